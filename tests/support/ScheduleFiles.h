/*
 * Crosses lock statuses, auto lock settings and section lists into a table of schedule texts, then
 * adds two special cases by hand. A test places one entry in the configuration folder, stamps the
 * file, works with the window, stamps again and compares. The first stamp has to follow the
 * placing, because placing writes or removes the file itself.
 */
#ifndef VEKTEST_SCHEDULEFILES_H
#define VEKTEST_SCHEDULEFILES_H

// Lock schedule files of every kind a Shell Settings window must open and
// leave alone when nobody edits it, and a stamp telling whether a file was
// written since.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/VEKTestHarness.h"

namespace vektest {

struct UntouchedSchedule {
    std::string what;
    // False stands for a missing file; xml is then ignored.
    bool present;
    std::string xml;
};

inline std::vector<UntouchedSchedule> UntouchedSchedules()
{
    const struct {
        const char* what;
        const char* xml;
    } sections[] = {
        {"no sections", ""},
        {"one-hour sections", "<Section day=\"0\" start=\"8\" end=\"9\"/><Section day=\"0\" start=\"9\" end=\"10\"/>"},
        {"longer sections", "<Section day=\"0\" start=\"8\" end=\"12\"/><Section day=\"2\" start=\"13\" end=\"17\"/>"
                            "<Section day=\"6\" start=\"23\" end=\"24\"/>"},
    };
    // The loops give 4 x 2 x 3 = 24 cases, and the two added after them make 26.
    std::vector<UntouchedSchedule> cases;
    for (int status = 0; status <= 3; ++status)
        for (int autoLock = 0; autoLock <= 1; ++autoLock)
            for (const auto& s : sections) {
                // manualLock follows the status: 1 for status 1, otherwise 0, whatever autoLock
                // is.
                const std::string flags = "autoLock=\"" + std::to_string(autoLock) + "\" lockStatus=\"" +
                                          std::to_string(status) + "\" manualLock=\"" +
                                          (status == 1 ? "1" : "0") + "\"";
                cases.push_back({"status " + std::to_string(status) + ", auto lock " + std::to_string(autoLock) +
                                     ", " + s.what,
                                 true,
                                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LockSchedule version=\"1\" " + flags +
                                     ">" + s.xml + "</LockSchedule>\n"});
            }
    cases.push_back({"a section outside the week among good ones", true,
                     "<LockSchedule version=\"1\" autoLock=\"1\" lockStatus=\"2\"><Section day=\"1\" start=\"3\" "
                     "end=\"5\"/><Section day=\"9\" start=\"3\" end=\"4\"/></LockSchedule>"});
    cases.push_back({"no file", false, ""});
    return cases;
}

// Puts the case's file in place (or removes it).
inline bool PlaceSchedule(const UntouchedSchedule& c)
{
    const std::string path = ConfigPath("LockSchedule.xml");
    // A file that is already gone counts as removed, so this case can follow itself or an empty
    // folder.
    if (!c.present)
        return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    return WriteFile(path, c.xml);
}

// A save replaces the file (new inode) and sets its modification time.
struct FileStamp {
    bool exists = false;
    ino_t inode = 0;
    long long mtimeNs = 0;

    static FileStamp Of(const std::string& path)
    {
        FileStamp stamp;
        struct stat st;
        // A failed stat keeps the defaults, so two stamps of a missing file are equal, while a
        // file that appears or vanishes makes them differ.
        if (::stat(path.c_str(), &st) == 0) {
            stamp.exists = true;
            stamp.inode = st.st_ino;
            // Widened before multiplying so that the product is computed in 64 bits; 2 s and 5 ns
            // give 2000000005.
            stamp.mtimeNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
        }
        return stamp;
    }
    // Both values are needed: a write in place keeps the inode, and a new file may be given a
    // freed inode number again.
    bool operator==(const FileStamp& o) const { return exists == o.exists && inode == o.inode && mtimeNs == o.mtimeNs; }
};

} // namespace vektest

#endif
