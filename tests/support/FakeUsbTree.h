/*
 * Turns a table of USB nodes into real files and links in a temporary folder, so that code working
 * on sysfs can be run without devices or root rights. The tree's constructor walks the table,
 * stores each node's device path and writes its attribute files; path lookups by kernel name then
 * answer from those stored paths. A snapshot reads the tree back as a map, so two of them, taken
 * before and after a run, show what changed. Check Ok() before using a tree, since a failed step
 * leaves it partly built. The folder lives as long as the tree object. Program runs are
 * independent of the tree and need just a writable work folder.
 */
#ifndef VEKTEST_FAKEUSBTREE_H
#define VEKTEST_FAKEUSBTREE_H

// A sysfs tree of one USB bus laid out as the kernel does it (device folders
// under devices/, links under bus/usb/devices/), and a way to run a program
// with its output captured. Header only: used by the USB storage tests.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vektest {

// One row of the bus. In a kernel name such as 1-4.1:1.0, 1 is the bus, 4.1 the port chain (port 1
// of the hub on port 4), and 1.0 after the colon the configuration and interface number.
struct FakeUsbNode {
    std::string name;   // kernel name: usb1, 1-4.1, 1-4.1:1.0
    std::string parent; // device it hangs under, "" for the root hub
    bool isInterface;
    // Two hex digits as text, without a newline. A device value of 00 means that the class is
    // given by each interface, so the drives in the table show as storage on their interface rows,
    // not on their device rows.
    std::string cls;    // bDeviceClass or bInterfaceClass
    std::string subclass;
    std::string protocol;
    std::string what;
};

// Root hub, keyboard, flash drive, keyboard with a card reader, a hub with a
// UAS disk behind it, a mouse.
inline const std::vector<FakeUsbNode>& FakeUsbNodes()
{
    // A parent must stand before its children: AddNode builds a child's path from the parent's
    // stored one, and an unknown parent yields an empty prefix, which would put the child directly
    // under sys/.
    static const std::vector<FakeUsbNode> nodes = {
        {"usb1", "", false, "09", "00", "03", "root hub"},
        {"1-0:1.0", "usb1", true, "09", "00", "00", "root hub interface"},
        {"1-1", "usb1", false, "00", "00", "00", "keyboard"},
        {"1-1:1.0", "1-1", true, "03", "01", "01", "keyboard interface"},
        {"1-2", "usb1", false, "00", "00", "00", "flash drive"},
        {"1-2:1.0", "1-2", true, "08", "06", "50", "flash drive interface (usb-storage)"},
        {"1-3", "usb1", false, "00", "00", "00", "keyboard with card reader"},
        {"1-3:1.0", "1-3", true, "03", "01", "01", "its keyboard interface"},
        {"1-3:1.1", "1-3", true, "08", "06", "50", "its card reader interface"},
        {"1-4", "usb1", false, "09", "00", "01", "hub"},
        {"1-4:1.0", "1-4", true, "09", "00", "00", "hub interface"},
        {"1-4.1", "1-4", false, "00", "00", "00", "UAS disk behind the hub"},
        {"1-4.1:1.0", "1-4.1", true, "08", "06", "62", "UAS disk interface"},
        {"1-5", "usb1", false, "00", "00", "00", "mouse"},
        {"1-5:1.0", "1-5", true, "03", "01", "02", "mouse interface"},
    };
    return nodes;
}

inline bool WriteTextFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

// A file that can't be opened reads as an empty string, the same as an empty file.
inline std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void RemoveTree(const std::string& path)
{
    // FTW_DEPTH hands over a folder's contents before the folder itself, because remove() needs it
    // empty. FTW_PHYS keeps the walk from following links, so the links are removed and not their
    // targets. A failed remove() returns nonzero, which ends the walk and leaves the rest in
    // place.
    nftw(path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

class FakeUsbTree {
public:
    FakeUsbTree()
    {
        // Must be a writable array, as mkdtemp replaces the X's in place. When it fails, m_Root
        // stays empty and m_Ok false, and the destructor then removes nothing.
        char dir[] = "/tmp/vektest-usb-XXXXXX";
        if (mkdtemp(dir) == nullptr)
            return;
        m_Root = dir;
        const std::string bus = Sys() + "/bus/usb";
        // Here drivers_probe is a plain file: text written to it triggers no probing but stays
        // there and appears in the next snapshot.
        m_Ok = MakeDirs(bus + "/devices") && MakeDirs(bus + "/drivers") && WriteTextFile(bus + "/drivers_probe", "");
        for (const FakeUsbNode& node : FakeUsbNodes())
            m_Ok = m_Ok && AddNode(node);
    }
    ~FakeUsbTree()
    {
        if (!m_Root.empty())
            RemoveTree(m_Root);
    }
    // The destructor deletes the folder, so a copy would remove it while the other object still
    // uses it.
    FakeUsbTree(const FakeUsbTree&) = delete;
    FakeUsbTree& operator=(const FakeUsbTree&) = delete;

    bool Ok() const { return m_Ok; }
    std::string Root() const { return m_Root; }
    std::string Sys() const { return m_Root + "/sys"; }
    // "/devices/pci0000:00/.../1-4/1-4.1", as udev names it under /sys.
    std::string DevPath(const std::string& name) const
    {
        auto it = m_DevPaths.find(name);
        return it == m_DevPaths.end() ? std::string() : it->second;
    }
    // An unknown name has an empty device path, so the result is then the sys folder itself.
    std::string PathOf(const std::string& name) const { return Sys() + DevPath(name); }

    // Every file and link under sys/: path relative to sys -> content or link target.
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> out;
        // Keys begin with a slash, for example "/bus/usb/drivers_probe". Empty folders leave no
        // entry.
        Walk(Sys(), "", out);
        return out;
    }

private:
    static bool MakeDirs(const std::string& path)
    {
        std::string partial;
        std::stringstream parts(path);
        std::string part;
        while (std::getline(parts, part, '/')) {
            if (part.empty())
                continue;
            partial += "/" + part;
            // Existing folders are accepted, since paths share their leading parts. The path is
            // rebuilt from the root, so it has to be absolute.
            if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
        return true;
    }

    static std::string RelativeUp(const std::string& devPath)
    {
        std::string up;
        for (char c : devPath)
            if (c == '/')
                up += "../";
        return up;
    }

    bool AddNode(const FakeUsbNode& node)
    {
        // For 1-4.1 the parent's stored path ends in /usb1/1-4, which gives
        // /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4.1.
        const std::string devPath = (node.parent.empty() ? std::string("/devices/pci0000:00/0000:00:14.0")
                                                         : DevPath(node.parent)) +
                                    "/" + node.name;
        m_DevPaths[node.name] = devPath;
        const std::string dir = Sys() + devPath;
        if (!MakeDirs(dir))
            return false;
        bool ok = WriteTextFile(dir + "/authorized", "1\n");
        if (node.isInterface) {
            ok = ok && WriteTextFile(dir + "/bInterfaceClass", node.cls + "\n") &&
                 WriteTextFile(dir + "/bInterfaceSubClass", node.subclass + "\n") &&
                 WriteTextFile(dir + "/bInterfaceProtocol", node.protocol + "\n") &&
                 WriteTextFile(dir + "/uevent", "DEVTYPE=usb_interface\nINTERFACE=" + Decimal(node.cls) + "/" +
                                                    Decimal(node.subclass) + "/" + Decimal(node.protocol) +
                                                    "\nMODALIAS=usb:v1234p5678d0100dc00dsc00dp00ic" + node.cls +
                                                    "isc" + node.subclass + "ip" + node.protocol + "in00\n");
        } else {
            ok = ok && WriteTextFile(dir + "/bDeviceClass", node.cls + "\n") &&
                 WriteTextFile(dir + "/uevent", "DEVTYPE=usb_device\nPRODUCT=1234/5678/100\nTYPE=" +
                                                    Decimal(node.cls) + "/0/0\n");
            // Only root hubs carry the bus-wide defaults; they must never change.
            if (node.parent.empty())
                ok = ok && WriteTextFile(dir + "/authorized_default", "1\n") &&
                     WriteTextFile(dir + "/interface_authorized_default", "1\n");
        }
        // One "../" for each path part leads from the device folder back to sys/:
        // /devices/pci0000:00/0000:00:14.0/usb1 has four. Relative targets keep the links inside
        // the temporary tree.
        const std::string up = RelativeUp(devPath);
        ok = ok && symlink((up + "bus/usb").c_str(), (dir + "/subsystem").c_str()) == 0;
        ok = ok && symlink(("../../.." + devPath).c_str(), (Sys() + "/bus/usb/devices/" + node.name).c_str()) == 0;
        return ok;
    }

    static std::string Decimal(const std::string& hex) { return std::to_string(strtol(hex.c_str(), nullptr, 16)); }

    static void Walk(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& out)
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (struct dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            closedir(d);
        }
        for (const std::string& name : names) {
            const std::string path = dir + "/" + name;
            struct stat st;
            // lstat looks at the link itself. Following links would loop, because each device's
            // subsystem link leads to bus/usb, whose devices folder links back to the devices.
            if (lstat(path.c_str(), &st) != 0)
                continue;
            if (S_ISLNK(st.st_mode)) {
                char target[4096];
                ssize_t n = readlink(path.c_str(), target, sizeof target);
                // readlink adds no terminating zero, so the length comes from its return value; a
                // failed call gives an empty target.
                out[rel + "/" + name] = "-> " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
            } else if (S_ISDIR(st.st_mode)) {
                Walk(path, rel + "/" + name, out);
            } else {
                out[rel + "/" + name] = ReadTextFile(path);
            }
        }
    }

    std::string m_Root;
    bool m_Ok = false;
    std::map<std::string, std::string> m_DevPaths;
};

struct ProgramResult {
    int status = -1; // exit code, or -1 when it could not run or was killed
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH and the sbin folders) with output into
// files of workDir, waiting for exactly that child.
inline std::string FindProgram(const std::string& name)
{
    std::string path = getenv("PATH") ? getenv("PATH") : "";
    path += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::stringstream dirs(path);
    std::string dir;
    // The first match wins, so PATH goes before the added folders. Empty parts are skipped, which
    // also covers an unset PATH. The name is joined to a folder in each case, so pass a bare
    // program name, not a path.
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return dir + "/" + name;
    return std::string();
}

inline ProgramResult RunProgram(const std::vector<std::string>& argv, const std::string& workDir,
                                const std::vector<std::string>& env = {})
{
    ProgramResult result;
    // An empty argv throws std::out_of_range here, before anything is started.
    const std::string program = FindProgram(argv.at(0));
    if (program.empty()) {
        result.err = argv[0] + " not found";
        return result;
    }
    const std::string outPath = workDir + "/program.out";
    const std::string errPath = workDir + "/program.err";
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e)
        envStrings.push_back(*e);
    // The list has to be complete before pointers into it are taken below, as growing the vector
    // may move its strings.
    envStrings.insert(envStrings.end(), env.begin(), env.end());
    std::vector<char*> envp;
    for (const std::string& e : envStrings)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    // Argument and environment arrays are ready by now, so the child needs no memory allocation,
    // which could deadlock if another thread held the allocator's lock at the fork.
    pid_t pid = fork();
    if (pid < 0)
        return result;
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        // _exit skips the exit handlers and stdio buffers copied from the test process. The caller
        // sees 126 when a redirection file couldn't be opened and 127 when execve failed.
        if (out < 0 || err < 0 || in < 0)
            _exit(126);
        // With /dev/null as input, a program that reads stdin gets end of file instead of waiting
        // for a terminal.
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        execve(program.c_str(), args.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait, which is then repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read after the child has ended, so what it wrote is complete. The file names are fixed, so
    // runs at the same time need different work folders.
    result.out = ReadTextFile(outPath);
    result.err = ReadTextFile(errPath);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

} // namespace vektest

#endif
