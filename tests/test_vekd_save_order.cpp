// Many callers saving both policy files through vekd at once: every caller
// gets the answer its own text deserves, each file goes through the stored
// texts in the order vekd granted the saves and ends with the last one, no
// reader ever sees a torn file, and the signals and log lines are one per
// save, as when the saves are made one after the other.

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>

#include "support/VEKTestHarness.h"
#include "vekd/ServiceSandbox.h"

using namespace vektest;

namespace {

const char kSavePolicy[] = "org.vek.student.save-policy";
const std::string kInvalidArgument = "org.vek.Student1.Error.InvalidArgument";
const int kClients = 50;
const int kCallsEach = 4;

enum File { TAB_NAV, SCHEDULE };
const char* const kFileNames[] = {"TabNavigation.xml", "LockSchedule.xml"};
const char* const kMethods[] = {"SaveTabNavPolicy", "SaveSchedulePolicy"};
const char* const kSignals[] = {"TabNavPolicyChanged", "SchedulePolicyChanged"};

// As the data classes write them, so that the stored file is the text itself.
std::string TabNavText(const std::string& category)
{
    LibVEKData::CTabNavigationData data;
    EXPECT_EQ(0, data.LoadFromString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TabNavigation version=\"1\">\n"
                                     "  <Category name=\"" +
                                     category + "\" icon=\"\" />\n</TabNavigation>\n"));
    std::string out;
    data.Save2String(out);
    return out;
}

std::string ScheduleText(int day, int hour)
{
    LibVEKData::CLockScheduleData data;
    EXPECT_EQ(0, data.LoadFromString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LockSchedule version=\"1\" "
                                     "autoLock=\"0\" lockStatus=\"3\" manualLock=\"0\"><Section day=\"" +
                                     std::to_string(day) + "\" start=\"" + std::to_string(hour) + "\" end=\"" +
                                     std::to_string(hour + 1) + "\"/></LockSchedule>\n"));
    std::string out;
    data.Save2String(out);
    return out;
}

// One call: which file, its text, whether vekd must store it, and the answer it got.
struct Save {
    File file;
    std::string text;
    bool valid;
    bool answered = false;
    std::string error; // "" when stored
};

struct Client {
    GDBusConnection* connection = nullptr;
    std::string name;
    std::vector<Save> saves;
    size_t next = 0; // the call in flight, or the one to send
};

int g_Answered = 0;

void SendNext(Client* client);

void OnAnswer(GObject* source, GAsyncResult* res, gpointer data)
{
    Client* client = static_cast<Client*>(data);
    Save& save = client->saves[client->next];
    GError* error = nullptr;
    GVariant* value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, &error);
    if (value != nullptr) {
        g_variant_unref(value);
    } else {
        gchar* remote = g_dbus_error_get_remote_error(error);
        save.error = remote != nullptr ? remote : std::string("(local) ") + error->message;
        g_free(remote);
        g_error_free(error);
    }
    save.answered = true;
    ++g_Answered;
    ++client->next;
    SendNext(client);
}

// Each caller waits for its answer before its next call, as a program does.
void SendNext(Client* client)
{
    if (client->next >= client->saves.size())
        return;
    const Save& save = client->saves[client->next];
    g_dbus_connection_call(client->connection, "org.vek.Student1", "/org/vek/Student1", "org.vek.Student1",
                           kMethods[save.file], g_variant_new("(s)", save.text.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, 120000, nullptr, OnAnswer, client);
}

void OnPolicySignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
                    gpointer data)
{
    int* counts = static_cast<int*>(data);
    for (int file : {TAB_NAV, SCHEDULE})
        if (g_strcmp0(signal, kSignals[file]) == 0)
            ++counts[file];
}

class VekdSaveOrderTest : public VekdTest {};

TEST_F(VekdSaveOrderTest, ConcurrentCallersGetTheirOwnOutcomesAndEachFileFollowsTheGrantOrder)
{
    ASSERT_NO_FATAL_FAILURE(StartVekdAllowing({kSavePolicy}));
    const std::string before[] = {TabNavText("Before"), ScheduleText(6, 22)};
    for (int file : {TAB_NAV, SCHEDULE})
        ASSERT_TRUE(WriteFile(ConfigPath(kFileNames[file]), before[file]));

    // every caller saves both files in turn; some of the texts are not policies at all
    std::vector<Client> clients(kClients);
    std::map<std::string, int> validTexts[2]; // text -> how often it may be stored
    int validCount[2] = {0, 0}, invalidCount[2] = {0, 0};
    for (int c = 0; c < kClients; ++c) {
        for (int j = 0; j < kCallsEach; ++j) {
            const File file = (c + j) % 2 == 0 ? TAB_NAV : SCHEDULE;
            const bool valid = (c * 7 + j) % 5 != 0;
            std::string text;
            if (!valid)
                text = file == TAB_NAV ? "<TabNavigation version=\"1\"><Category name=\"c" + std::to_string(c)
                                       : "<LockSchedule version=\"1\" autoLock=\"";
            else if (file == TAB_NAV)
                text = TabNavText("client " + std::to_string(c) + " call " + std::to_string(j));
            else
                text = ScheduleText(c % 7, (c + j) % 23);
            clients[c].saves.push_back(Save{file, text, valid, false, std::string()});
            ++(valid ? validCount : invalidCount)[file];
            if (valid)
                ++validTexts[file][text];
        }
    }

    int signals[2] = {0, 0};
    guint subscription = g_dbus_connection_signal_subscribe(sandbox->Connection(), nullptr, "org.vek.Student1",
                                                            nullptr, "/org/vek/Student1", nullptr,
                                                            G_DBUS_SIGNAL_FLAGS_NONE, OnPolicySignal, signals, nullptr);
    for (Client& client : clients) {
        client.connection = sandbox->Bus().Connect();
        ASSERT_NE(nullptr, client.connection);
        client.name = g_dbus_connection_get_unique_name(client.connection);
    }

    // A reader beside the writers: every state of a file it sees is whole, one
    // of the stored texts, and the states come in the order they were stored.
    std::atomic<bool> stop{false};
    std::vector<std::string> seen[2];
    std::vector<std::string> torn;
    std::thread reader([&] {
        while (!stop.load()) {
            for (int file : {TAB_NAV, SCHEDULE}) {
                const std::string now = ReadFile(ConfigPath(kFileNames[file]));
                if (now == before[file] || (!seen[file].empty() && seen[file].back() == now))
                    continue;
                if (validTexts[file].count(now) == 0)
                    torn.push_back(now);
                else
                    seen[file].push_back(now);
            }
        }
    });

    g_Answered = 0;
    for (Client& client : clients)
        SendNext(&client);
    const bool allAnswered = WaitFor([] { return g_Answered == kClients * kCallsEach; }, 120000);
    stop.store(true);
    reader.join();
    ASSERT_TRUE(allAnswered) << g_Answered << " of " << kClients * kCallsEach << " answered";

    // each caller's own outcome
    for (int c = 0; c < kClients; ++c) {
        for (int j = 0; j < kCallsEach; ++j) {
            const Save& save = clients[c].saves[j];
            SCOPED_TRACE("client " + std::to_string(c) + " call " + std::to_string(j));
            EXPECT_EQ(save.valid ? std::string() : kInvalidArgument, save.error);
        }
    }
    EXPECT_TRUE(torn.empty()) << torn.size() << " states no caller sent, the first:\n" << torn.front();

    // The order vekd granted the saves in: its line for each call, written as
    // the save takes its place in its file's queue. A caller's calls come one
    // after the other, so its n-th line is its n-th call.
    std::vector<const Save*> granted[2];
    std::map<std::string, Client*> byName;
    std::map<std::string, size_t> callsOf;
    for (Client& client : clients)
        byName[client.name] = &client;
    const std::string log = sandbox->VekdLog();
    for (size_t at = 0, end; at < log.size(); at = end + 1) {
        end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        const std::string line = log.substr(at, end - at);
        const size_t sender = line.find(" sender=");
        if (sender == std::string::npos || (line.find("] vekd: SaveTabNavPolicy |") == std::string::npos &&
                                            line.find("] vekd: SaveSchedulePolicy |") == std::string::npos))
            continue;
        auto client = byName.find(line.substr(sender + 8));
        ASSERT_NE(byName.end(), client) << line;
        const Save& save = client->second->saves.at(callsOf[client->first]++);
        EXPECT_NE(std::string::npos, line.find(kMethods[save.file])) << line;
        granted[save.file].push_back(&save);
    }

    for (int file : {TAB_NAV, SCHEDULE}) {
        SCOPED_TRACE(kFileNames[file]);
        ASSERT_EQ(size_t(validCount[file] + invalidCount[file]), granted[file].size());
        // the texts stored, in the order granted: what the file went through
        std::vector<std::string> stored;
        for (const Save* save : granted[file])
            if (save->valid)
                stored.push_back(save->text);
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(stored.back(), ReadFile(ConfigPath(kFileNames[file])));
        size_t next = 0;
        for (const std::string& state : seen[file]) {
            while (next < stored.size() && stored[next] != state)
                ++next;
            if (next == stored.size()) {
                ADD_FAILURE() << "a state seen out of the order granted:\n" << state;
                break;
            }
        }
        // one signal for every stored save, one line for every refused text
        EXPECT_TRUE(WaitFor([&] { return signals[file] >= validCount[file]; }, 20000));
        EXPECT_EQ(validCount[file], signals[file]);
        const std::string refusal = std::string("vekd: policy not stored: the text is not a valid ") + kFileNames[file];
        int refusals = 0;
        for (size_t at = log.find(refusal); at != std::string::npos; at = log.find(refusal, at + 1))
            ++refusals;
        EXPECT_EQ(invalidCount[file], refusals);
    }

    g_dbus_connection_signal_unsubscribe(sandbox->Connection(), subscription);
    for (Client& client : clients) {
        g_dbus_connection_close_sync(client.connection, nullptr, nullptr);
        g_object_unref(client.connection);
    }
}

} // namespace
