// The smallest host of the installed libraries: it builds against the
// installed headers, links both libraries and constructs window objects
// (no display needed until Init), then reports and exits.
//
//   vek-install-host --version   constructs an About dialog and a message box
//   vek-install-host --locale    prints the folder the library bound its text
//                                domain to and its translation of "Default Icon"
//   vek-install-host --api       uses the data classes, the log and both APIs as
//                                a host does, and prints "api ok" or what failed

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include <libintl.h>

#include <LibVEKGUI/LibVEKGUI.h>
#include <ipcapi/IPCAPI.h>
#include <vekdata/LockScheduleData.h>
#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKDataTools.h>
#include <vekdata/VEKLog.h>

namespace {

// A host's callback object: derives from the public base and overrides a slot.
class HostCallbacks : public IPCAPI::CTeacherAPICallbackBase {
public:
    void SearchProgramCallBack(std::string, std::string) override { ++calls; }
    int calls = 0;
};

int UseTheApi()
{
    LibVEKData::CVEKLog::SetCapture(true);
    LibVEKData::CVEKLog::WriteLine("install host", LibVEKData::LOG_LEVEL_ERROR, "api", false);
    if (LibVEKData::CVEKLog::GetCaptured().empty())
        return printf("api: the log kept nothing\n"), 1;

    LibVEKData::CTabNavigationData navigation;
    std::string text;
    if (navigation.LoadFromString("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TabNavigation version=\"1\"/>\n") !=
            0 ||
        navigation.Save2String(text) != 0 || text.find("TabNavigation") == std::string::npos)
        return printf("api: the tab navigation did not load and save\n"), 1;
    LibVEKData::CLockScheduleData schedule;
    schedule.SetAutoLock(1);
    if (schedule.Save2String(text) != 0 || text.find("LockSchedule") == std::string::npos)
        return printf("api: the lock schedule did not save\n"), 1;

    // The in-process teacher backend knows no students.
    HostCallbacks callbacks;
    IPCAPI::IPCTeacherAPI* teacher = IPCAPI::IPCTeacherAPI::GetInstance();
    teacher->SetTransport(IPCAPI::CreateLocalTeacherTransport());
    std::list<IPCAPI::tagStudent_t> students;
    int result = -1;
    if (teacher->GetStudentList(students, result) != 0 || !students.empty())
        return printf("api: the local teacher backend listed students\n"), 1;
    IPCAPI::IPCStudentAPI* student = IPCAPI::IPCStudentAPI::GetInstance();
    student->SetTransport(IPCAPI::CreateLocalStudentTransport());
    int operation = 0;
    if (student->SearchLocalProgram("", operation, 1) == 0)
        return printf("api: an empty search path was taken\n"), 1;
    return printf("api ok\n"), 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        LibVEKGUI::CAboutDlg about("Install check", "VEK host", "", "");
        LibVEKGUI::CMessageBox box;
        printf("vek-install-host %s %s\n", about.IsInitialized() ? "initialised" : "constructed",
               LibVEKData::CVEKDataTools::FileExist("/") == 1 ? "ok" : "broken");
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--locale") == 0) {
        setlocale(LC_ALL, "");
        // An empty icon is shown as the translated "Default Icon": the
        // library binds its domain and looks the text up right here.
        LibVEKGUI::CChangeIconDlg dialog("/nonexistent/", "", "", "Install check");
        std::string name, icon;
        dialog.FetchData(name, icon);
        const char* bound = bindtextdomain("libVEKGUI", NULL);
        printf("bound=%s\ntext=%s\n", bound != NULL ? bound : "", icon.c_str());
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--api") == 0)
        return UseTheApi();
    fprintf(stderr, "usage: %s --version|--locale|--api\n", argv[0]);
    return 2;
}
