// The classroom settings file, the key check, the payload decoders and the
// teacher's choice of backend.

#include <sys/stat.h>
#include <unistd.h>

#include "support/ClassroomSandbox.h"

using namespace vektest;

namespace {

// Checks, one test each, how a settings file is parsed, which private key files are accepted, how
// messages survive encoding and decoding, and which teacher backend a settings file leads to. The
// tests work on real files placed under ConfigPath, since the code under test takes paths and
// looks at file modes. kMinimal is the base text of the parsing tests: it loads as it stands, and
// single lines are swapped in or added to see what changes. The refusal tests also contain an
// accepted case, so a check that rejects everything would fail too.
const char* const kMinimal =
    "[Classroom]\nBrokerHost=10.0.0.1\nRoom=r101\nName=s01\nCAFile=/c/ca.crt\nCertFile=/c/s01.crt\nKeyFile=/c/s01.key\n";

class ClassroomConfigTest : public VEKTest {
protected:
    // Returns the path so that a call can sit directly inside LoadClassroomConfig(...). The write
    // is checked with EXPECT because a fatal ASSERT needs a function returning void. Every call
    // uses the same file name, so each text takes the place of the one before.
    std::string Write(const std::string& text)
    {
        std::string path = ConfigPath("Classroom.conf");
        EXPECT_TRUE(WriteFile(path, text));
        return path;
    }
};

TEST_F(ClassroomConfigTest, MinimalFileTakesTheDefaults)
{
    IPCAPI::ClassroomConfig config;
    std::string error;
    ASSERT_TRUE(IPCAPI::LoadClassroomConfig(Write(kMinimal), config, error)) << error;
    EXPECT_EQ("10.0.0.1", config.brokerHost);
    EXPECT_EQ(8883, config.brokerPort);
    EXPECT_EQ("r101", config.room);
    EXPECT_EQ("s01", config.name);
    EXPECT_EQ("/c/s01.key", config.keyFile);
    EXPECT_EQ(30000, config.searchTimeoutMs);
    EXPECT_EQ(10, config.keepAliveSeconds);
    EXPECT_EQ(10000, config.connectTimeoutMs);
    EXPECT_EQ(5000, config.maxAnswerRecords);
    EXPECT_EQ(64L << 20, config.maxResultBytes);
}

TEST_F(ClassroomConfigTest, ValuesAreChecked)
{
    struct Case {
        const char* extra;
        bool ok;
        int timeoutMs;
    } cases[] = {
        {"SearchTimeout=0.25\n", true, 250},
        {"SearchTimeout=45\nBrokerPort=1883\n", true, 45000},
        {"SearchTimeout=0\n", false, 0},
        {"SearchTimeout=soon\n", false, 0},
        {"BrokerPort=70000\n", false, 0},
        {"BrokerPort=88.5\n", false, 0},
        {"KeepAlive=2\n", false, 0},
        {"MaxAnswerBytes=10\n", false, 0},
        {"ConnectTimeout=2.5\nMaxAnswerRecords=100\nMaxResultBytes=100000\n", true, 30000},
        {"ConnectTimeout=0\n", false, 0},
        {"MaxAnswerRecords=0\n", false, 0},
        {"MaxAnswerRecords=1.5\n", false, 0},
        // more than loading a result file allows
        {"MaxResultBytes=67108865\n", false, 0},
        {"Room=r/101\n", false, 0}, // would reach into other topics
        {"Name=s+01\n", false, 0}, // an MQTT wildcard
        {"Name=\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        // a later key of the same name wins in the key file format, so the
        // case's line replaces the minimal one
        std::string text = kMinimal;
        std::string key = std::string(c.extra).substr(0, std::string(c.extra).find('='));
        size_t at = text.find("\n" + key + "=");
        if (at != std::string::npos)
            text.erase(at + 1, text.find('\n', at + 1) - at);
        IPCAPI::ClassroomConfig config;
        std::string error;
        EXPECT_EQ(c.ok, IPCAPI::LoadClassroomConfig(Write(text + c.extra), config, error)) << error;
        if (c.ok) {
            EXPECT_EQ(c.timeoutMs, config.searchTimeoutMs);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
    IPCAPI::ClassroomConfig config;
    std::string error;
    EXPECT_FALSE(IPCAPI::LoadClassroomConfig(Write("[Other]\nBrokerHost=x\n"), config, error));
    EXPECT_FALSE(IPCAPI::LoadClassroomConfig(ConfigPath("missing.conf"), config, error));
}

TEST_F(ClassroomConfigTest, KeyReadableByOthersIsRefused)
{
    std::string key = ConfigPath("s01.key");
    ASSERT_TRUE(WriteFile(key, "key"));
    struct Case {
        mode_t mode;
        bool ok;
    } cases[] = {{0600, true}, {0400, true}, {0640, false}, {0644, false}, {0602, false}};
    for (const Case& c : cases) {
        // The trace prints the mode in decimal: 0640 shows up as 416.
        SCOPED_TRACE(c.mode);
        // chmod sets the exact bits, whereas a mode given at creation would be cut down by the
        // umask.
        ASSERT_EQ(0, chmod(key.c_str(), c.mode));
        std::string error;
        EXPECT_EQ(c.ok, IPCAPI::CheckPrivateKeyFile(key, error)) << error;
    }
    std::string link = ConfigPath("link.key");
    ASSERT_EQ(0, symlink(key.c_str(), link.c_str()));
    // The loop left the key at 0602. With an accepted mode back on the target, a refusal can only
    // come from the link itself.
    ASSERT_EQ(0, chmod(key.c_str(), 0600));
    std::string error;
    EXPECT_FALSE(IPCAPI::CheckPrivateKeyFile(link, error)) << "a symbolic link is not followed";
    EXPECT_FALSE(IPCAPI::CheckPrivateKeyFile(ConfigPath("none.key"), error));
}

TEST_F(ClassroomConfigTest, PayloadsRoundTripAndStrangersAreRejected)
{
    IPCAPI::tagStudent_t student{"s01", "10.0.0.5", "02:00:00:00:00:05", "anna", "7b", "online"};
    IPCAPI::tagStudent_t back;
    ASSERT_TRUE(IPCAPI::DecodePresence(IPCAPI::EncodePresence(student), back));
    EXPECT_EQ(student.strMAC, back.strMAC);
    EXPECT_EQ(student.strLoginName, back.strLoginName);

    IPCAPI::ClassroomAnswer answer;
    answer.run = "00ff";
    answer.op = 12;
    answer.programs.emplace_back("Wörter & Sätze", "/opt/w \"x\"", "/opt/w.png", 0);
    IPCAPI::ClassroomAnswer decoded;
    std::string error;
    ASSERT_TRUE(IPCAPI::DecodeAnswer(IPCAPI::EncodeAnswer(answer), decoded, error)) << error;
    ASSERT_EQ(1u, decoded.programs.size());
    EXPECT_EQ("Wörter & Sätze", decoded.programs.front().GetName());
    EXPECT_EQ("/opt/w \"x\"", decoded.programs.front().GetPath());
    EXPECT_EQ(0, decoded.programs.front().GetEnable());

    const char* badRequests[] = {
        "",
        "<search run=\"ab\" op=\"0\" path=\"/x\" clear=\"0\"/>", // op 0 means none
        "<search run=\"ab\" op=\"1\" path=\"\" clear=\"0\"/>",
        "<search run=\"xyz\" op=\"1\" path=\"/x\" clear=\"0\"/>", // run is hexadecimal
        "<search run=\"ab\" op=\"1\" path=\"/x\" clear=\"2\"/>",
        "<search run=\"ab\" op=\"1x\" path=\"/x\" clear=\"0\"/>",
        "<search run=\"ab\" op=\"1\" path=\"/x\" clear=\"0\"/><search/>",
        "<cancel run=\"ab\" op=\"1\"/>",
        "<search run=\"ab\" op=\"1\" path=\"/x\" clear=\"0\" lang=\"\"/>",
        "<search run=\"ab\" op=\"1\" path=\"/x\" clear=\"0\" lang=\"de::en\"/>",
        "<search run=\"ab\" op=\"1\" path=\"/x\" clear=\"0\" lang=\"de en\"/>",
        "<search run=\"ab\" op=\"1\" path=\"/x\" clear=\"0\" lang=\"../de\"/>",
    };
    for (const char* payload : badRequests) {
        SCOPED_TRACE(payload);
        IPCAPI::ClassroomRequest request;
        EXPECT_FALSE(IPCAPI::DecodeSearchRequest(payload, request));
    }
    IPCAPI::ClassroomRequest request;
    EXPECT_TRUE(IPCAPI::DecodeSearchRequest("<search run=\"ab\" op=\"7\" path=\"/x\" clear=\"1\"/>", request));
    EXPECT_EQ(7, request.op);
    EXPECT_EQ(1, request.clear);
    EXPECT_TRUE(request.languages.empty()) << "a request without lang asks for the untranslated names";

    // the teacher's languages travel in order
    IPCAPI::ClassroomRequest german;
    german.run = "ab";
    german.op = 8;
    german.path = "/opt";
    german.languages = {"de_DE.UTF-8", "de_DE", "de", "sr@latin"};
    const std::string payload = IPCAPI::EncodeSearchRequest(german);
    EXPECT_NE(std::string::npos, payload.find("lang=\"de_DE.UTF-8:de_DE:de:sr@latin\"")) << payload;
    IPCAPI::ClassroomRequest germanBack;
    ASSERT_TRUE(IPCAPI::DecodeSearchRequest(payload, germanBack)) << payload;
    EXPECT_EQ(german.languages, germanBack.languages);
    german.languages.clear();
    EXPECT_EQ(std::string::npos, IPCAPI::EncodeSearchRequest(german).find("lang")) << "old students see no change";
}

// Without the teacher's settings file the backend is the old one: no
// students, no search, and the log says why; with a sound file it is the
// broker's (whose list is empty while no broker answers).
TEST_F(ClassroomConfigTest, TeacherBackendFollowsTheSettingsFile)
{
    std::string path = ConfigPath("ClassroomTeacher.conf");
    // No file has been written at path yet; that absence selects the old backend.
    std::shared_ptr<IPCAPI::ITeacherTransport> plain = IPCAPI::CreateTeacherTransportFor(path);
    ASSERT_TRUE(plain);
    EXPECT_EQ(1, CountLine("classroom: no teacher settings, no students can be searched"));
    std::list<IPCAPI::tagStudent_t> students;
    int result = -1, op = 0;
    EXPECT_EQ(0, plain->GetStudentList(students, result));
    EXPECT_TRUE(students.empty());
    EXPECT_NE(0, plain->SearchProgram("/opt", op, 0));

    const ClassroomCertificates& certs = ClassroomCertificates::Get();
    ASSERT_TRUE(certs.ok);
    std::string key = ConfigPath("teacher.key");
    // Works on a copy, so the mode changes below leave the certificate directory's own key alone.
    ASSERT_EQ(0, RunCommand("cp " + ShellQuote(certs.dir + "/teacher.key") + " " + ShellQuote(key)));
    int port = FreeLoopbackPort(); // nobody listens there
    std::string settings = "[Classroom]\nBrokerHost=127.0.0.1\nBrokerPort=" + std::to_string(port) +
                           "\nRoom=r1\nName=teacher\nCAFile=" + certs.dir + "/ca.crt\nCertFile=" + certs.dir +
                           "/teacher.crt\nKeyFile=" + key + "\nConnectWait=0.2\n";
    ASSERT_TRUE(WriteFile(path, settings));

    struct Case {
        mode_t keyMode;
        const char* line;
    } cases[] = {{0644, "classroom teacher backend not started"}, {0600, "classroom teacher backend started"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keyMode);
        // Without this, lines from the earlier round would still be in the log that CountLine
        // looks through.
        ClearLog();
        ASSERT_EQ(0, chmod(key.c_str(), c.keyMode));
        std::shared_ptr<IPCAPI::ITeacherTransport> backend = IPCAPI::CreateTeacherTransportFor(path);
        ASSERT_TRUE(backend);
        EXPECT_EQ(1, CountLine(c.line));
        students.clear();
        EXPECT_EQ(0, backend->GetStudentList(students, result));
        EXPECT_TRUE(students.empty());
        EXPECT_NE(0, backend->SearchProgram("/opt", op, 0)) << "nobody to send it to";
    }
}

} // namespace
