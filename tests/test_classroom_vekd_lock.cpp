// The teacher locks a student that runs the real vekd: the agent inside
// vekd, python3-dbusmock's logind template as the session manager, and a
// separate student-side process on libvek.so printing its callbacks (the
// program of the lock tests). The teacher's callbacks follow. Runs where the
// build has vekd's lock control and that program; skipped otherwise.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <ipcapi/IPCTeacherAPI.h>
#include <vekdata/Category.h>
#include <vekdata/TabNavigationData.h>

#include "support/ClassroomSandbox.h"
#include "vekd/ServiceSandbox.h"

using namespace vektest;

namespace {

#ifdef VEK_LOCK_CLIENT

class Watch : public IPCAPI::CTeacherAPICallbackBase {
public:
    Watch() { m_pTeacherAPI->RegisterCallBack(this); }
    ~Watch() override { m_pTeacherAPI->UnRegisterCallBack(this); }
    void ManualLockRemotStudentCallBack(std::string student, int result) override { Add("lock " + student, result); }
    void ManualUnLockRemotStudentCallBack(std::string student, int result) override
    {
        Add("unlock " + student, result);
    }
    void DeployTabNavPolicyCallBack(std::string student, bool ok) override { Add("tabnav " + student, ok); }
    void NotifyStudentStatusChanged(std::string student, int status) override { Add("status " + student, status); }
    int Last(const std::string& what) const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto it = m_Last.find(what);
        return it == m_Last.end() ? -1 : it->second;
    }

private:
    void Add(const std::string& what, int value)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Last[what] = value;
    }
    mutable std::mutex m_Mutex;
    std::map<std::string, int> m_Last;
};

class ClassroomVekdLockTest : public ClassroomTest {
protected:
    void SetUp() override
    {
        ClassroomTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        service.reset(new ServiceSandbox());
        ASSERT_TRUE(service->Start()) << service->Error();
        dir = service->Dir();
        // systemd's own bus policy for logind: root owns and calls it, as vekd does
        std::filesystem::copy_file("/usr/share/dbus-1/system.d/org.freedesktop.login1.conf",
                                   dir + "/policy/org.freedesktop.login1.conf");
        Reply reload = CallOn(service->Connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "ReloadConfig", nullptr);
        ASSERT_EQ("", reload.error) << reload.message;
        ASSERT_TRUE(logind.Start(
            {PythonForDbusmock(), "-m", "dbusmock", "--system", "--template", "logind", "-l", dir + "/logind.log"},
            {{"DBUS_SYSTEM_BUS_ADDRESS", service->Bus().Address()}}, dir + "/logind.out", dir + "/logind.err"));
        ASSERT_TRUE(WaitFor([&] { return NameHasOwner(service->Connection(), "org.freedesktop.login1"); }, 20000));
        std::remove((std::string(VEK_CONFIG_DIR) + "LockSchedule.xml").c_str());
        std::remove((std::string(VEK_CONFIG_DIR) + "ClassroomPolicies.state").c_str());
    }

    void TearDown() override
    {
        client.Stop();
        if (service)
            service->StopVekd();
        logind.Stop();
        room.reset();
        service.reset();
        ClassroomTest::TearDown();
    }

    int LogindCalls(const std::string& method) const
    {
        int n = 0;
        std::istringstream in(ReadFile(dir + "/logind.log"));
        for (std::string stamp, call; in >> stamp && std::getline(in, call);)
            n += call == " " + method;
        return n;
    }

    int ClientCount(const std::string& line) const
    {
        int n = 0;
        std::istringstream in(ReadFile(dir + "/client.out"));
        for (std::string l; std::getline(in, l);)
            n += l == line;
        return n;
    }

    std::unique_ptr<ServiceSandbox> service;
    ChildProcess logind, client;
    std::string dir;
};

TEST_F(ClassroomVekdLockTest, TeacherLocksAndUnlocksAStudentRunningVekd)
{
    Watch watch;
    ASSERT_TRUE(room->StartTeacher());
    std::string conf = room->Dir() + "/student.conf";
    ASSERT_TRUE(WriteFile(conf, room->Settings("s01", room->Certs().dir)));
    ASSERT_TRUE(service->StartVekd({"--classroom-config=" + conf})) << service->Error();
    ASSERT_TRUE(room->WaitOnline(1));
    ASSERT_TRUE(client.Start({VEK_LOCK_CLIENT},
                             {{"DBUS_SYSTEM_BUS_ADDRESS", service->Bus().Address()},
                              {"VEK_STUDENT_BACKEND", "service"},
                              {"VEK_LOG_FILE", dir + "/client.log"}},
                             dir + "/client.out", dir + "/client.err"));
    ASSERT_TRUE(WaitFor([&] { return ClientCount("ready locked=0 result=0") == 1; }, 20000))
        << ReadFile(dir + "/client.out") << ReadFile(dir + "/client.err");

    int op = 0;
    ASSERT_EQ(0, IPCAPI::IPCTeacherAPI::GetInstance()->ManualLockRemotStudent("s01", op));
    EXPECT_TRUE(WaitFor([&] { return watch.Last("lock ") == 0 && watch.Last("lock s01") == 0; }, 10000))
        << service->VekdLog();
    EXPECT_TRUE(WaitFor([&] { return LogindCalls("LockSessions") == 1 && ClientCount("lock 1") == 1; }, 10000))
        << ReadFile(dir + "/client.out");
    EXPECT_TRUE(WaitFor([&] { return watch.Last("status s01") == IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND; }, 10000));

    // vekd restarted while locked by the teacher: still locked, still shown so
    service->StopVekd();
    EXPECT_TRUE(WaitFor([&] { return watch.Last("status s01") == IPCAPI::STUDENT_STATUS_OFFLINE; }, 10000));
    ASSERT_TRUE(service->StartVekd({"--classroom-config=" + conf})) << service->Error();
    EXPECT_TRUE(WaitFor([&] { return watch.Last("status s01") == IPCAPI::STUDENT_STATUS_LOCKED_BY_HAND; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return LogindCalls("LockSessions") == 2; }, 10000));

    // a deploy through vekd's own save, then unlock all
    LibVEKData::CTabNavigationData tabnav;
    LibVEKData::CCategory* category = new LibVEKData::CCategory;
    category->SetName("Physics");
    tabnav.GetPCategoryInfoList()->push_back(category);
    std::string text;
    tabnav.Save2String(text);
    ASSERT_EQ(0, IPCAPI::IPCTeacherAPI::GetInstance()->DeployTabNavPolicy(text, op));
    EXPECT_TRUE(WaitFor([&] { return watch.Last("tabnav ") == 1; }, 10000)) << service->VekdLog();
    EXPECT_EQ(text, ReadFile(std::string(VEK_CONFIG_DIR) + "TabNavigation.xml"));

    ASSERT_EQ(0, IPCAPI::IPCTeacherAPI::GetInstance()->ManualUnLockRemotStudent("", op));
    EXPECT_TRUE(WaitFor([&] { return watch.Last("unlock ") == 0; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return LogindCalls("UnlockSessions") >= 1; }, 10000));
    EXPECT_TRUE(WaitFor([&] { return watch.Last("status s01") == IPCAPI::STUDENT_STATUS_ONLINE; }, 10000));
}

#else

TEST(ClassroomVekdLockTest, TeacherLocksAndUnlocksAStudentRunningVekd)
{
    GTEST_SKIP() << "this build has no vekd lock control or no student-side lock client";
}

#endif

} // namespace
