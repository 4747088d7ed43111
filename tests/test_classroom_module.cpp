// A host of libvek.so loads the classroom client (libmosquitto and the TLS
// libraries with it) only when it reaches a configured classroom, from beside
// libvek.so, and says in words when the module is not there.

#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "support/ClassroomSandbox.h"

using namespace vektest;

namespace {

class ClassroomModuleTest : public VEKTest {
protected:
    struct Run {
        std::string out;
        bool ok = false;
    };

    // The client's answer; libraryDir, when set, is searched first for libvek.so.1.
    Run RunClient(const std::string& libraryDir, const char* option = nullptr)
    {
        Run run;
        unlink(LogFile().c_str());
        gchar** env = g_environ_setenv(g_get_environ(), "VEK_LOG_FILE", LogFile().c_str(), TRUE);
        if (!libraryDir.empty())
            env = g_environ_setenv(env, "LD_LIBRARY_PATH", libraryDir.c_str(), TRUE);
        const gchar* argv[] = {VEK_TEACHER_CLIENT, option, nullptr};
        gchar* out = nullptr;
        gchar* err = nullptr;
        int status = -1;
        run.ok = g_spawn_sync(nullptr, const_cast<gchar**>(argv), env, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                              &status, nullptr) &&
            WIFEXITED(status) && WEXITSTATUS(status) == 0;
        run.out = std::string(out != nullptr ? out : "") + (err != nullptr ? err : "");
        if (WIFSIGNALED(status))
            run.out += "\nended by signal " + std::to_string(WTERMSIG(status));
        g_free(out);
        g_free(err);
        g_strfreev(env);
        return run;
    }

    std::string LogFile() const { return HomeDir() + "/client.log"; }

    // Lines of the client's log file with this marker ("L2": level 2, "T5": tag 5) and text.
    int ClientLines(const std::string& marker, const std::string& text)
    {
        int count = 0;
        std::istringstream lines(ReadFile(LogFile()));
        std::string line;
        while (std::getline(lines, line))
            if (line.find(" " + marker + " [") != std::string::npos && line.find("] " + text) != std::string::npos)
                ++count;
        return count;
    }

    // Sound teacher settings for a broker nobody runs.
    void WriteSettings()
    {
        const ClassroomCertificates& certs = ClassroomCertificates::Get();
        ASSERT_TRUE(certs.ok);
        std::string key = ConfigPath("teacher.key");
        ASSERT_EQ(0, RunCommand("cp " + ShellQuote(certs.dir + "/teacher.key") + " " + ShellQuote(key)));
        ASSERT_EQ(0, chmod(key.c_str(), 0600));
        ASSERT_TRUE(WriteFile(ConfigPath("ClassroomTeacher.conf"),
                              "[Classroom]\nBrokerHost=127.0.0.1\nBrokerPort=" + std::to_string(FreeLoopbackPort()) +
                                  "\nRoom=r1\nName=teacher\nCAFile=" + certs.dir + "/ca.crt\nCertFile=" + certs.dir +
                                  "/teacher.crt\nKeyFile=" + key + "\nConnectWait=0.2\n"));
    }
};

TEST_F(ClassroomModuleTest, TheClientComesWithTheClassroomOnly)
{
    // no settings: nothing to load
    Run plain = RunClient("");
    ASSERT_TRUE(plain.ok) << plain.out;
    EXPECT_NE(std::string::npos, plain.out.find("before=0\n")) << plain.out;
    EXPECT_NE(std::string::npos, plain.out.find("problem=no classroom is configured (")) << plain.out;
    EXPECT_NE(std::string::npos, plain.out.find("after=0\n")) << plain.out;

    // settings: the module is loaded at the first call, not at start
    WriteSettings();
    Run configured = RunClient("");
    ASSERT_TRUE(configured.ok) << configured.out << ReadFile(LogFile());
    EXPECT_NE(std::string::npos, configured.out.find("before=0\n")) << configured.out;
    EXPECT_NE(std::string::npos, configured.out.find("after=1\n")) << configured.out;
    EXPECT_NE(std::string::npos, configured.out.find("problem=the classroom broker cannot be reached ("))
        << configured.out;
    EXPECT_EQ(
        1,
        ClientLines("T" + std::to_string(LibVEKData::CVEKLogData::TAG_TRANSPORT), "classroom teacher backend started"))
        << ReadFile(LogFile());
}

// OpenSSL's exit handler used to free its locks under the link's thread while
// that was still making its TLS context: a SIGSEGV in about a third of runs.
TEST_F(ClassroomModuleTest, AHostMayExitWhileTheLinkStartsTls)
{
    WriteSettings();
    for (int i = 0; i < 40; ++i) {
        Run run = RunClient("", "--exit-at-once");
        ASSERT_TRUE(run.ok) << "run " << i << ": " << run.out;
    }
}

TEST_F(ClassroomModuleTest, AMissingModuleIsSaidInWords)
{
    WriteSettings();
    // libvek.so alone in a folder of its own: its module is looked for there
    const std::string dir = HomeDir() + "/lib";
    ASSERT_EQ(0, g_mkdir_with_parents(dir.c_str(), 0755));
    ASSERT_EQ(0, RunCommand("cp " + ShellQuote(VEK_LIBVEK) + " " + ShellQuote(dir + "/libvek.so.1")));
    Run run = RunClient(dir);
    ASSERT_TRUE(run.ok) << run.out;
    EXPECT_NE(std::string::npos,
              run.out.find("problem=the classroom module cannot be loaded (" + dir + "/vek-1/classroom.so"))
        << run.out;
    EXPECT_NE(std::string::npos, run.out.find("after=0\n")) << run.out;
    EXPECT_EQ(1, ClientLines("L2", "classroom: the classroom module cannot be loaded, no students can be searched"))
        << ReadFile(LogFile());
}

} // namespace
