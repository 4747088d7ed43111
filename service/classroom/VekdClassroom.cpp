// The classroom agent as one of vekd's optional agents.

#include "VekdClassroom.h"

#include <cstdio>
#include <memory>

#include "libvek/wire/Classroom.h"
#include <vekdata/VEKDataTools.h>
#include <vekdata/VEKLog.h>

#include "ClassroomAgent.h"

namespace vekd {

namespace {

gchar* g_ConfigPath = nullptr;
std::unique_ptr<ClassroomAgent> g_Agent;

GOptionGroup* Options()
{
    static GOptionEntry entries[] = {
        {"classroom-config", 0, 0, G_OPTION_ARG_FILENAME, &g_ConfigPath,
         "Classroom settings of this student (default /etc/VEK/ClassroomStudent.conf)", "FILE"},
        {nullptr, 0, 0, G_OPTION_ARG_NONE, nullptr, nullptr, nullptr}};
    GOptionGroup* group = g_option_group_new("classroom", "Classroom agent", "Classroom agent options", nullptr, nullptr);
    g_option_group_add_entries(group, entries);
    return group;
}

bool Start(std::string& error)
{
    std::string path = g_ConfigPath ? g_ConfigPath : IPCAPI::ClassroomStudentConfigPath();
    if (!LibVEKData::CVEKDataTools::FileExist(path)) {
        // not every student machine is in a classroom
        LibVEKData::CVEKLog::WriteLine("classroom agent: no student settings, not started",
                                       LibVEKData::LOG_LEVEL_INFO, path, false);
        return true;
    }
    IPCAPI::ClassroomConfig config;
    bool ok = IPCAPI::LoadClassroomConfig(path, config, error);
    std::unique_ptr<ClassroomAgent> agent;
    if (ok) {
        agent.reset(new ClassroomAgent(config));
        ok = agent->Start(error);
    }
    if (!ok) {
        // vekd logs it; its stderr (the journal) hears it too
        fprintf(stderr, "vekd: classroom agent not started: %s\n", error.c_str());
        return false;
    }
    g_Agent = std::move(agent);
    return true;
}

void Stop()
{
    g_Agent.reset();
}

} // namespace

const Agent& ClassroomVekdAgent()
{
    static const Agent agent = {"classroom", Options, Start, Stop};
    return agent;
}

} // namespace vekd
