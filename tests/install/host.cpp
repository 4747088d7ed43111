// The smallest host of the installed libraries: it builds against the
// installed headers, links both libraries and constructs window objects
// (no display needed until Init), then reports and exits.
//
//   vek-install-host --version   constructs an About dialog and a message box
//   vek-install-host --locale    prints the folder the library bound its text
//                                domain to and its translation of "Default Icon"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

#include <libintl.h>

#include <LibVEKGUI/LibVEKGUI.h>
#include <vekdata/VEKDataTools.h>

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
    fprintf(stderr, "usage: %s --version|--locale\n", argv[0]);
    return 2;
}
