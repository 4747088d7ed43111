// What the classroom refuses: clients without a certificate of the room,
// students writing as others or as the teacher, reading what is not for
// them, taking another's session, and answers that are broken, too big,
// repeated or not asked for. Nothing of theirs may reach the teacher's
// result file or callbacks, and the honest students are not disturbed.

#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include <vekdata/SearchResultData.h>

#include "support/ClassroomSandbox.h"

using namespace vektest;

namespace {

std::string AnswerXml(const std::string& run, int op, const std::string& path, const std::string& name = "Forged")
{
    IPCAPI::ClassroomAnswer answer;
    answer.run = run;
    answer.op = op;
    answer.programs.emplace_back(name, path, "", 1);
    return IPCAPI::EncodeAnswer(answer);
}

class ClassroomRefusalTest : public ClassroomTest {
protected:
    void TearDown() override
    {
        probe.reset();
        raw.clear();
        ClassroomTest::TearDown();
    }

    // A raw client with a student's certificate that says it is online and
    // listens to the teacher's requests.
    RawClient* RawStudent(const std::string& name, const std::string& clientId = "")
    {
        raw.emplace_back(new RawClient(room->Certs().dir, name, clientId.empty() ? name : clientId, room->Port()));
        RawClient* client = raw.back().get();
        EXPECT_TRUE(client->WaitConnected()) << name;
        client->Subscribe(room->Topic("teacher/search"));
        IPCAPI::tagStudent_t me;
        me.strName = name;
        me.strStatus = "online";
        client->Publish(IPCAPI::StudentTopic(Classroom::kRoom, name, "presence"), IPCAPI::EncodePresence(me), true);
        return client;
    }

    // The request a student saw last.
    IPCAPI::ClassroomRequest RequestSeenBy(RawClient* client)
    {
        IPCAPI::ClassroomRequest request;
        std::vector<std::string> seen;
        EXPECT_TRUE(WaitFor([&] { return !(seen = client->On(room->Topic("teacher/search"))).empty(); }, 10000));
        if (!seen.empty()) {
            EXPECT_TRUE(IPCAPI::DecodeSearchRequest(seen.back(), request));
        }
        return request;
    }

    int StartSearch()
    {
        int op = 0;
        EXPECT_EQ(0, IPCAPI::IPCTeacherAPI::GetInstance()->SearchProgram(room->SearchPath(), op, 0));
        return op;
    }

    std::set<std::string> PathsInResultFile() const
    {
        LibVEKData::CSearchResultData data;
        std::set<std::string> paths;
        if (data.LoadFromFile(ConfigPath("SearchResult.xml")) == 0)
            for (const LibVEKData::CApplicationInfo* info : *data.GetPApplicationInfoList())
                paths.insert(info->GetPath());
        return paths;
    }

    std::vector<std::unique_ptr<RawClient>> raw;
};

TEST_F(ClassroomRefusalTest, ClientsWithoutTheRoomsCertificateCannotConnect)
{
    ASSERT_TRUE(room->StartTeacher());
    struct Case {
        const char* what;
        std::string certDir;
        std::string name;
        std::string caFile;
    } cases[] = {
        {"no certificate", room->Certs().dir, "", room->Certs().dir + "/ca.crt"},
        {"certificate of another CA", room->Certs().otherDir, "s01", room->Certs().dir + "/ca.crt"},
        {"teacher of another CA", room->Certs().otherDir, "teacher", room->Certs().dir + "/ca.crt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(BrokerAccepts(c.certDir, c.name, c.caFile, room->Port()));
    }
    // the same attempt with the room's own certificate does get in
    EXPECT_TRUE(BrokerAccepts(room->Certs().dir, "s01", room->Certs().dir + "/ca.crt", room->Port()));
    EXPECT_TRUE(room->Online().empty());
}

// Students who write as another student or as the teacher, read others'
// answers, or try to take over another's session.
TEST_F(ClassroomRefusalTest, StudentsCannotSpeakForOthersNorListenToThem)
{
    ASSERT_TRUE(room->StartAgent("s01"));
    ASSERT_TRUE(room->StartAgent("s02"));
    ASSERT_TRUE(room->StartTeacher());
    ASSERT_TRUE(room->WaitOnline(2));
    RawClient* mallory = RawStudent("s03");
    mallory->Subscribe(room->Topic("student/#"));
    RawClient* thief = RawStudent("s04", "s01"); // s04's certificate, s01's client id
    ASSERT_TRUE(room->WaitOnline(4));
    EXPECT_EQ((std::vector<std::string>{"s01", "s02", "s03", "s04"}), room->Online()) << "s01 was not taken over";
    probe.reset(new TeacherProbe());

    room->Signal("s01", SIGSTOP); // listed and silent while the others try
    int op = StartSearch();
    IPCAPI::ClassroomRequest request = RequestSeenBy(mallory);
    ASSERT_EQ(op, request.op);
    std::string s01Answer = IPCAPI::StudentTopic(Classroom::kRoom, "s01", "answer");
    mallory->Publish(s01Answer, AnswerXml(request.run, op, "/forged/by-s03"));
    thief->Publish(s01Answer, AnswerXml(request.run, op, "/forged/by-s04"));
    IPCAPI::ClassroomRequest fake = request;
    fake.op = op + 1000;
    fake.path = "/forged/request";
    mallory->Publish(room->Topic("teacher/search"), IPCAPI::EncodeSearchRequest(fake));
    mallory->Publish(room->Topic("teacher/cancel"), IPCAPI::EncodeCancel(request.run, op));
    // their own answers are fine
    mallory->Publish(IPCAPI::StudentTopic(Classroom::kRoom, "s03", "answer"), AnswerXml(request.run, op, "/opt/s03"));
    thief->Publish(IPCAPI::StudentTopic(Classroom::kRoom, "s04", "answer"), AnswerXml(request.run, op, "/opt/s04"));
    ASSERT_TRUE(WaitFor([&] { return probe->Calls().size() == 3; }, 10000));
    EXPECT_EQ(0, probe->Count("s01"));
    EXPECT_EQ(0, probe->Ends());

    room->Signal("s01", SIGCONT);
    ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 10000));
    for (const char* student : {"s01", "s02", "s03", "s04"})
        EXPECT_EQ(1, probe->Count(student)) << student;
    std::set<std::string> paths = PathsInResultFile();
    EXPECT_EQ(0u, paths.count("/forged/by-s03"));
    EXPECT_EQ(0u, paths.count("/forged/by-s04"));
    EXPECT_EQ(1u, paths.count(room->SearchPath() + "/bin/tool-s01")) << "the real s01 answered";

    // the real students never saw the forged request or the forged cancel
    for (const char* student : {"s01", "s02"}) {
        std::string log = room->AgentLog(student);
        EXPECT_EQ(std::string::npos, log.find("/forged/request")) << student;
        EXPECT_EQ(std::string::npos, log.find("cancelled by the teacher")) << student;
    }
    // and s03 heard nothing of what the students said
    for (const auto& message : mallory->Messages())
        EXPECT_EQ(0u, message.first.find(room->Topic("teacher/"))) << message.first;
}

// Broken, too big, repeated or unasked answers are dropped with a log line
// and do not disturb the honest student.
TEST_F(ClassroomRefusalTest, BadAnswersAreDropped)
{
    ASSERT_TRUE(room->StartAgent("s02"));
    ASSERT_TRUE(room->StartTeacher("SearchTimeout=1.5\nMaxAnswerBytes=65536\n"));
    RawClient* odd = RawStudent("s03");
    ASSERT_TRUE(room->WaitOnline(2));
    probe.reset(new TeacherProbe());

    std::string big(70000, 'x');
    struct Case {
        const char* what;
        std::function<std::string(const IPCAPI::ClassroomRequest&)> payload;
        bool twice;
        int answersFromS03;
        const char* errorLine; // or null
    } cases[] = {
        {"not XML", [](const IPCAPI::ClassroomRequest&) { return std::string("<answer run="); }, false, 0,
         "SearchProgram: malformed answer dropped"},
        {"wrong document", [](const IPCAPI::ClassroomRequest&) { return std::string("<presence name=\"s03\"/>"); },
         false, 0, "SearchProgram: malformed answer dropped"},
        {"relative path in a record",
         [](const IPCAPI::ClassroomRequest& r) { return AnswerXml(r.run, r.op, "bin/tool"); }, false, 0,
         "SearchProgram: malformed answer dropped"},
        {"control character in a name",
         [](const IPCAPI::ClassroomRequest& r) {
             std::string xml = AnswerXml(r.run, r.op, "/opt/x", "bad_name");
             return xml.replace(xml.find("bad_name"), 8, "bad&#x1;name");
         }, false, 0,
         "SearchProgram: malformed answer dropped"},
        {"too big", [&big](const IPCAPI::ClassroomRequest& r) { return AnswerXml(r.run, r.op, "/opt/" + big); }, false,
         0, "SearchProgram: answer too big, dropped"},
        {"repeated", [](const IPCAPI::ClassroomRequest& r) { return AnswerXml(r.run, r.op, "/opt/s03"); }, true, 1,
         nullptr},
        {"another teacher's run",
         [](const IPCAPI::ClassroomRequest& r) { return AnswerXml("0123456789abcdef", r.op, "/opt/s03"); }, false, 0,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        probe->Clear();
        ClearLog();
        unlink(ConfigPath("SearchResult.xml").c_str());
        int op = StartSearch();
        IPCAPI::ClassroomRequest request;
        ASSERT_TRUE(WaitFor([&] {
            std::vector<std::string> seen = odd->On(room->Topic("teacher/search"));
            return !seen.empty() && IPCAPI::DecodeSearchRequest(seen.back(), request) && request.op == op;
        }));
        std::string payload = c.payload(request);
        std::string topic = IPCAPI::StudentTopic(Classroom::kRoom, "s03", "answer");
        odd->Publish(topic, payload);
        if (c.twice)
            odd->Publish(topic, payload);
        ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 10000));
        RunUntilIdle();
        EXPECT_EQ(1, probe->Count("s02"));
        EXPECT_EQ(c.answersFromS03, probe->Count("s03"));
        if (c.errorLine) {
            EXPECT_TRUE(HasErrorLine(c.errorLine));
        }
        // an answer that counted ends the search at once, any other waits for the time-out
        EXPECT_EQ(c.answersFromS03 ? 0 : 1, CountLine("SearchProgram: time-out, students did not answer"));
        EXPECT_EQ(c.answersFromS03 == 1, PathsInResultFile().count("/opt/s03") == 1);
    }
}

// Icons name the student's files; the teacher keeps one only where the
// same name is a plain, small file here too (the list window reads it whole).
TEST_F(ClassroomRefusalTest, IconsTheTeacherCannotShowAreLeftOut)
{
    ASSERT_TRUE(room->StartTeacher());
    RawClient* student = RawStudent("s03");
    ASSERT_TRUE(room->WaitOnline(1));
    probe.reset(new TeacherProbe());
    std::string fifo = room->Dir() + "/pipe.png", big = room->Dir() + "/big.png";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    ASSERT_TRUE(WriteFile(big, std::string(2 << 20, 'x')));
    std::string shown = ConfigPath("icons/games.png");
    struct Case {
        std::string icon;
        std::string stored;
    } cases[] = {{shown, shown}, {"/dev/zero", ""}, {fifo, ""}, {big, ""}, {"/nowhere/x.png", ""}, {"", ""}};

    int op = StartSearch();
    IPCAPI::ClassroomRequest request = RequestSeenBy(student);
    IPCAPI::ClassroomAnswer answer;
    answer.run = request.run;
    answer.op = op;
    int n = 0;
    for (const Case& c : cases)
        answer.programs.emplace_back("P", "/opt/p" + std::to_string(n++), c.icon, 1);
    student->Publish(IPCAPI::StudentTopic(Classroom::kRoom, "s03", "answer"), IPCAPI::EncodeAnswer(answer));
    ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 10000));

    LibVEKData::CSearchResultData data;
    ASSERT_EQ(0, data.LoadFromFile(ConfigPath("SearchResult.xml")));
    std::map<std::string, std::string> icons;
    for (const LibVEKData::CApplicationInfo* info : *data.GetPApplicationInfoList())
        icons[info->GetPath()] = info->GetCustomIcon();
    n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.icon);
        EXPECT_EQ(c.stored, icons["/opt/p" + std::to_string(n++)]);
    }
}

// A student that was not listed when the search started (here: it never
// announced itself) hears the request but its answer does not count, nor
// reach the file.
TEST_F(ClassroomRefusalTest, UnlistedStudentCannotAddToTheCount)
{
    ASSERT_TRUE(room->StartAgent("s02"));
    ASSERT_TRUE(room->StartTeacher("SearchTimeout=20\n"));
    ASSERT_TRUE(room->WaitOnline(1));
    RawClient unlisted(room->Certs().dir, "s05", "s05", room->Port());
    ASSERT_TRUE(unlisted.WaitConnected());
    unlisted.Subscribe(room->Topic("teacher/search"));
    probe.reset(new TeacherProbe());
    room->Signal("s02", SIGSTOP);
    int op = StartSearch();
    IPCAPI::ClassroomRequest request = RequestSeenBy(&unlisted);
    ASSERT_EQ(op, request.op);
    unlisted.Publish(IPCAPI::StudentTopic(Classroom::kRoom, "s05", "answer"), AnswerXml(request.run, op, "/opt/s05"));
    ASSERT_TRUE(WaitFor([] { return HasErrorLine("SearchProgram: answer from a student that was not asked, dropped"); },
                        10000));
    EXPECT_EQ(0, probe->Ends());
    room->Signal("s02", SIGCONT);
    ASSERT_TRUE(WaitFor([&] { return probe->Ends() == 1; }, 10000));
    EXPECT_EQ(0, probe->Count("s05"));
    EXPECT_EQ(1, probe->Count("s02"));
    EXPECT_EQ(0u, PathsInResultFile().count("/opt/s05"));
}

} // namespace
