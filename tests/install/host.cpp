// The smallest host of the installed libraries: it builds against the
// installed headers, links both libraries and constructs a window object
// (no display needed until Init), then reports and exits.

#include <cstdio>
#include <cstring>

#include <LibVEKGUI/LibVEKGUI.h>
#include <vekdata/VEKDataTools.h>

int main(int argc, char** argv)
{
    if (argc < 2 || strcmp(argv[1], "--version") != 0) {
        fprintf(stderr, "usage: %s --version\n", argv[0]);
        return 2;
    }
    LibVEKGUI::CAboutDlg about("Install check", "VEK host", "", "");
    LibVEKGUI::CMessageBox box;
    printf("vek-install-host %s %s\n", about.IsInitialized() ? "initialised" : "constructed",
           LibVEKData::CVEKDataTools::FileExist("/") == 1 ? "ok" : "broken");
    return 0;
}
