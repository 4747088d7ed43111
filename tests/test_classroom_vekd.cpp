// vekd and the classroom: the agent runs inside the real service when the
// student's classroom settings exist, and not otherwise.

#include <set>

#include <vekdata/SearchResultData.h>

#include "support/ClassroomSandbox.h"
#include "vekd/ServiceSandbox.h"

using namespace vektest;

namespace {

// Runs the classroom agent inside a real vekd process and watches it from the teacher's side. The
// fixture adds a service sandbox to the classroom room and starts the teacher. The test then
// starts vekd twice with the same settings path, before the file exists and after it is written,
// and a search has to find the student's one program.
class ClassroomVekdTest : public ClassroomTest {
protected:
    void SetUp() override
    {
        ClassroomTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        service.reset(new ServiceSandbox());
        ASSERT_TRUE(service->Start()) << service->Error();
        ASSERT_TRUE(room->StartTeacher());
    }

    void TearDown() override
    {
        // service is still empty when SetUp returned early; resetting an empty pointer does
        // nothing.
        probe.reset();
        room.reset();
        service.reset();
        ClassroomTest::TearDown();
    }

    std::unique_ptr<ServiceSandbox> service;
};

TEST_F(ClassroomVekdTest, AgentRunsInVekdWhenTheSettingsExist)
{
    std::string conf = room->Dir() + "/student.conf";
    ASSERT_TRUE(service->StartVekd({"--classroom-config=" + conf}));
    ASSERT_TRUE(WaitFor([&] {
        return service->VekdLog().find("classroom agent: no student settings, not started") != std::string::npos;
    }));
    service->StopVekd();

    std::string apps = room->Dir() + "/vekd-apps";
    ASSERT_EQ(0, RunCommand("mkdir -p " + ShellQuote(apps) + " && printf '#!/bin/sh\\n' >" + ShellQuote(apps + "/quiz") +
                            " && chmod 755 " + ShellQuote(apps + "/quiz")));
    // The command line stays the same for both starts, so it is the new file that makes the agent
    // run.
    ASSERT_TRUE(WriteFile(conf, room->Settings("s01", room->Certs().dir)));
    ASSERT_TRUE(service->StartVekd({"--classroom-config=" + conf}));
    ASSERT_TRUE(room->WaitOnline(1));
    probe.reset(new TeacherProbe());
    int op = 0;
    // clear=1 drops older records, so the single record checked below must come from this search.
    ASSERT_EQ(0, IPCAPI::IPCTeacherAPI::GetInstance()->SearchProgram(apps, op, 1));
    ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 10000));
    EXPECT_EQ(1, probe->Count("s01"));
    LibVEKData::CSearchResultData data;
    ASSERT_EQ(0, data.LoadFromFile(ConfigPath("SearchResult.xml")));
    ASSERT_EQ(1u, data.GetPApplicationInfoList()->size());
    EXPECT_EQ(apps + "/quiz", data.GetPApplicationInfoList()->front()->GetPath());

    // vekd leaves the classroom when it stops
    service->StopVekd();
    EXPECT_TRUE(WaitFor([&] { return room->Online().empty(); }));
}

} // namespace
