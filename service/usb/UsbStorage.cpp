/*
 * Blocks or allows USB mass storage by three means: a modprobe blacklist, a udev rule and the
 * sysfs "authorized" flag of the storage interfaces now plugged in. ChangeUsbStoragePolicy takes a
 * snapshot, checks for likely failures, applies the policy and calls the caller's commit; if
 * either fails it restores the snapshot and reads the machine again to see whether that worked.
 * The steps collect their errors in a Problems list and carry on where they can. A device pulled
 * out on the way is not an error. Nothing is remembered between calls: the state is read from the
 * machine each time.
 */
#include "UsbStorage.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include <vekdata/VEKLog.h>

#include "UsbStorageFiles.h"

namespace vekd {

namespace {

using LibVEKData::CVEKLog;

// bInterfaceClass of mass storage; usb-storage and uas both bind to it.
const char kMassStorageClass[] = "08";

// Every failure is collected so that one bad interface does not leave the
// others unblocked; the caller gets them all.
class Problems {
public:
    void Add(const std::string& what) { m_List.push_back(what); }
    // The error number is a parameter so that it is fixed before the strings are built here, which
    // may change errno.
    void AddErrno(const std::string& what, const std::string& path, int err)
    {
        Add(what + " " + path + ": " + strerror(err));
    }
    bool Empty() const { return m_List.empty(); }
    // Joins the entries with "; " and gives an empty string when there are none.
    std::string Joined() const
    {
        std::string out;
        for (const std::string& line : m_List)
            out += (out.empty() ? "" : "; ") + line;
        return out;
    }

private:
    std::vector<std::string> m_List;
};

// Owns one descriptor and closes it at the end of the scope; -1 means none. Copying is off because
// two owners would close the same number twice, the second time perhaps after another file had
// been given it.
class Fd {
public:
    explicit Fd(int fd = -1) : m_Fd(fd) {}
    ~Fd()
    {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int Get() const { return m_Fd; }
    // Gives up ownership so the caller can close the descriptor itself and see the result of
    // close(), which the destructor ignores.
    int Release()
    {
        int fd = m_Fd;
        m_Fd = -1;
        return fd;
    }

private:
    int m_Fd;
};

// Tests the characters from "from" up to but not including "to"; "to" must not exceed the length.
// An empty range fails, so a name with a missing number, such as "1-:1.0", is rejected.
bool AllDigits(const std::string& s, std::size_t from, std::size_t to)
{
    if (from >= to)
        return false;
    for (std::size_t i = from; i < to; ++i)
        if (!isdigit(static_cast<unsigned char>(s[i])))
            return false;
    return true;
}

// Interface names are BUS-PORT[.PORT...]:CONFIG.INTERFACE ("1-0:1.0" for a
// root hub). Device names (usb1, 1-4, 1-4.1) and anything else do not match,
// so no name can carry a path component.
bool IsInterfaceName(const std::string& name)
{
    // "1-4.1:1.0" has its dash at 1 and its colon at 5: bus "1", ports "4" and "1", configuration
    // "1", interface "0". "usb1" has no dash and ends here.
    const std::size_t dash = name.find('-');
    const std::size_t colon = name.find(':');
    if (dash == std::string::npos || colon == std::string::npos || colon < dash)
        return false;
    if (!AllDigits(name, 0, dash))
        return false;
    std::size_t start = dash + 1;
    for (;;) {
        std::size_t dot = name.find('.', start);
        // A dot past the colon belongs to CONFIG.INTERFACE. In "1-4:1.0" the first dot is at 5 and
        // the colon at 3, so the port part ends at the colon.
        std::size_t end = (dot == std::string::npos || dot > colon) ? colon : dot;
        if (!AllDigits(name, start, end))
            return false;
        if (end == colon)
            break;
        start = end + 1;
    }
    const std::size_t dot = name.find('.', colon);
    if (dot == std::string::npos)
        return false;
    // A further dash, colon or dot falls into one of the digit ranges and fails there.
    return AllDigits(name, colon + 1, dot) && AllDigits(name, dot + 1, name.size());
}

// write() may take only part of the data, so it is repeated from where it stopped. On false, errno
// holds the reason; empty data succeeds without a write.
bool WriteAll(int fd, const std::string& data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno. Callers return errno as their result, and a 0 left
            // there would read as success.
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads a small attribute or file; 0 or the errno.
int ReadAt(int dirFd, const char* name, std::string& out)
{
    // O_NOFOLLOW makes the open fail when the name itself is a symbolic link. In that case, as
    // with other open failures, out keeps its old content.
    Fd fd(openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno;
    out.clear();
    char buffer[4096];
    for (;;) {
        ssize_t n = read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return 0;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// sysfs values end with a newline, so "08\n" has to become "08" before it is compared. The casts
// are needed because isspace is undefined for negative char values.
std::string Trimmed(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

// An existing attribute only: sysfs files are never created.
int WriteAttributeAt(int dirFd, const char* name, const std::string& value, int flags = 0)
{
    Fd fd(openat(dirFd, name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | flags));
    if (fd.Get() < 0)
        return errno;
    if (!WriteAll(fd.Get(), value))
        return errno;
    // Closed by hand so that an error reported only at close is returned too. Release() keeps the
    // destructor from closing the number again.
    if (close(fd.Release()) != 0)
        return errno;
    return 0;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// mkostemp requires the six X at the very end and replaces them.
const char kTempSuffix[] = ".XXXXXX";

// ".<name>.XXXXXX" as mkostemp fills it in: the temporary files of
// InstallFile, and nothing else.
bool IsTempFileOf(const std::string& entry, const std::string& name)
{
    const std::string prefix = "." + name + ".";
    // sizeof counts 8 characters with the NUL, so 6 are left. For the name "a.rules" the prefix
    // ".a.rules." has 9, and only entries of exactly 15 characters can match.
    const std::size_t random = sizeof kTempSuffix - 2; // without the dot and the NUL
    if (entry.size() != prefix.size() + random || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i)
        if (!isalnum(static_cast<unsigned char>(entry[i])))
            return false;
    return true;
}

// A kill between creating a temporary file and its rename leaves it: the
// next change and every start of the service take it away.
void RemoveTempFilesAt(int dirFd, const std::string& name)
{
    // Opened anew instead of using dirFd: closedir closes the descriptor it was given, and dirFd
    // belongs to the caller.
    int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return;
    DIR* dir = fdopendir(listFd);
    if (dir == NULL) {
        // fdopendir takes over the descriptor only when it succeeds.
        close(listFd);
        return;
    }
    // Names are collected first and removed after the listing, so the folder does not change while
    // readdir walks through it. A file that cannot be removed is passed over.
    std::vector<std::string> stale;
    while (struct dirent* entry = readdir(dir))
        if (IsTempFileOf(entry->d_name, name))
            stale.push_back(entry->d_name);
    closedir(dir);
    for (const std::string& entry : stale)
        unlinkat(dirFd, entry.c_str(), 0);
}

// Writes dir/name through a temporary file and a rename, so udev and kmod
// never read half a file. An identical file is left as it is.
void InstallFile(const std::string& dir, const std::string& name, const std::string& content, Problems& problems)
{
    const std::string path = dir + "/" + name;
    Fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Get() < 0) {
        problems.AddErrno("cannot open folder", dir, errno);
        return;
    }
    // Done before the comparison, so leftovers go even when the file itself is already right.
    RemoveTempFilesAt(dirFd.Get(), name);
    std::string existing;
    // A file that is missing or cannot be read counts as different and is written anew.
    if (ReadAt(dirFd.Get(), name.c_str(), existing) == 0 && existing == content)
        return;

    // A leading dot and a suffix keep udev (*.rules) and kmod (*.conf) from
    // reading the temporary file.
    std::string temp = dir + "/." + name + kTempSuffix;
    // mkostemp writes the final name into its argument, so it needs a writable, NUL-terminated
    // copy. The temporary file sits in the target folder because rename works only within one file
    // system.
    std::vector<char> buffer(temp.begin(), temp.end());
    buffer.push_back('\0');
    Fd fd(mkostemp(buffer.data(), O_CLOEXEC));
    if (fd.Get() < 0) {
        problems.AddErrno("cannot create a temporary file for", path, errno);
        return;
    }
    temp = buffer.data();
    int err = 0;
    // mkostemp creates the file with mode 0600; 0644 lets other users read it. The fsync comes
    // before the rename, so that after a crash the final name does not stand for a file whose
    // content was not yet on disk.
    if (fchmod(fd.Get(), 0644) != 0 || !WriteAll(fd.Get(), content) || fsync(fd.Get()) != 0)
        err = errno;
    // The first error is the one reported; a close error counts only when nothing failed before
    // it.
    if (close(fd.Release()) != 0 && err == 0)
        err = errno;
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0) {
        // At this point the rename has not happened, so the temporary file is still there and the
        // old file is unchanged.
        unlink(temp.c_str());
        problems.AddErrno("cannot write", path, err);
        return;
    }
    fsync(dirFd.Get()); // the rename or unlink itself must survive a crash
}

void RemoveFile(const std::string& dir, const std::string& name, Problems& problems)
{
    const std::string path = dir + "/" + name;
    Fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Get() < 0) {
        // No folder, no file: nothing is left to remove.
        if (errno != ENOENT)
            problems.AddErrno("cannot open folder", dir, errno);
        return;
    }
    // A file that is already gone counts as removed, so allowing storage twice succeeds both
    // times.
    if (unlinkat(dirFd.Get(), name.c_str(), 0) != 0) {
        if (errno != ENOENT)
            problems.AddErrno("cannot remove", path, errno);
        return;
    }
    fsync(dirFd.Get());
}

struct Interface {
    std::string name;
    std::string path; // resolved, under <sysfsRoot>/devices/
};

// The class-08 interfaces now present, resolved through the bus's links and
// kept only when they resolve to a device folder of this sysfs tree.
std::vector<Interface> MassStorageInterfaces(const std::string& sysfsRoot, Problems& problems)
{
    std::vector<Interface> found;
    char resolved[PATH_MAX];
    // The links below are resolved in full, so the root has to be as well, or a root that is
    // itself a link would match none of them.
    if (realpath(sysfsRoot.c_str(), resolved) == NULL) {
        problems.AddErrno("cannot resolve sysfs root", sysfsRoot, errno);
        return found;
    }
    const std::string root = resolved;
    // For the root "/sys" this gives "/sys/devices/". A root of "/" is dropped, as it would give
    // "//devices/", which no resolved path starts with.
    const std::string devicesPrefix = (root == "/" ? std::string() : root) + "/devices/";
    const std::string busDir = sysfsRoot + "/bus/usb";
    const std::string listDir = busDir + "/devices";

    DIR* dir = opendir(listDir.c_str());
    if (dir == NULL) {
        // A kernel without USB support has no bus/usb: nothing to block.
        if (errno != ENOENT || IsDirectory(busDir))
            problems.AddErrno("cannot list", listDir, errno);
        return found;
    }
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (IsInterfaceName(name))
            names.push_back(name);
    }
    closedir(dir);
    // SameMachine compares two lists position by position, and readdir promises no order.
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string link = listDir + "/" + name;
        if (realpath(link.c_str(), resolved) == NULL) {
            // Unplugged while we looked.
            if (errno != ENOENT)
                problems.AddErrno("cannot resolve", link, errno);
            continue;
        }
        const std::string path = resolved;
        const std::size_t slash = path.rfind('/');
        // The resolved path must lie below devices/ and end in the interface's own name. Only such
        // paths are returned, and the "authorized" flags are written through them.
        if (path.compare(0, devicesPrefix.size(), devicesPrefix) != 0 || path.substr(slash + 1) != name) {
            problems.Add("refusing " + link + ": it leads to " + path + ", not to a device of " + root);
            continue;
        }
        Fd deviceFd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (deviceFd.Get() < 0) {
            if (errno != ENOENT)
                problems.AddErrno("cannot open", path, errno);
            continue;
        }
        std::string interfaceClass;
        // Read through the open folder, so the attribute belongs to the device that was opened.
        // ENOENT is taken as an interface that has gone, and it is skipped.
        int err = ReadAt(deviceFd.Get(), "bInterfaceClass", interfaceClass);
        if (err == ENOENT)
            continue;
        if (err != 0) {
            problems.AddErrno("cannot read", path + "/bInterfaceClass", err);
            continue;
        }
        if (Trimmed(interfaceClass) == kMassStorageClass)
            found.push_back(Interface{name, path});
    }
    return found;
}

// A stick pulled out while we work takes its folder with it (the kernel
// answers ENODEV for the attributes of a device on its way out): that
// interface is simply no longer there, as when it is not listed.
bool Vanished(const Interface& intf, int err)
{
    struct stat st;
    // ENODEV is enough by itself. ENOENT counts only when the device folder is gone too: an
    // attribute missing from a folder that still exists is a real error.
    return err == ENODEV || (err == ENOENT && stat(intf.path.c_str(), &st) != 0 && errno == ENOENT);
}

void SetAuthorizedTo(const Interface& intf, const std::string& value, Problems& problems)
{
    Fd deviceFd(open(intf.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // When the folder cannot be opened, its errno goes through the same test as a failed write, so
    // a device unplugged before the open is passed over as well.
    int err = deviceFd.Get() < 0 ? errno : WriteAttributeAt(deviceFd.Get(), "authorized", value);
    if (err != 0 && !Vanished(intf, err))
        problems.AddErrno("cannot write", intf.path + "/authorized", err);
}

void SetAuthorized(const std::vector<Interface>& interfaces, bool authorized, Problems& problems)
{
    for (const Interface& intf : interfaces)
        SetAuthorizedTo(intf, authorized ? "1" : "0", problems);
}

// Authorising an interface does not bind a driver again; the bus is asked to.
void Reprobe(const std::string& sysfsRoot, const std::vector<Interface>& interfaces, Problems& problems)
{
    // With nothing to probe, a missing or unreadable bus folder is no error.
    if (interfaces.empty())
        return;
    const std::string busDir = sysfsRoot + "/bus/usb";
    Fd busFd(open(busDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (busFd.Get() < 0) {
        problems.AddErrno("cannot open", busDir, errno);
        return;
    }
    for (const Interface& intf : interfaces) {
        int err = WriteAttributeAt(busFd.Get(), "drivers_probe", intf.name + "\n", O_APPEND);
        // ENOENT is passed on purpose, even when err is ENODEV: Vanished takes ENODEV as proof,
        // but here it is the bus that answers, so the device's own folder has to be looked at.
        if (err != 0 && !((err == ENODEV || err == ENOENT) && Vanished(intf, ENOENT)))
            problems.AddErrno("cannot write " + intf.name + " to", busDir + "/drivers_probe", err);
    }
}

bool CheckFolderSetting(const char* what, const std::string& value, Problems& problems)
{
    // A relative path would depend on the folder the service happens to run in.
    if (value.empty() || value[0] != '/') {
        problems.Add(std::string(what) + " is not an absolute path: \"" + value + "\"");
        return false;
    }
    return true;
}

} // namespace

// Returns 0, or -1 with all the problems joined in error. A failure may leave the change half
// done: nothing is undone here, that is left to ChangeUsbStoragePolicy.
int ApplyUsbStoragePolicy(bool enabled, const UsbPaths& paths, std::string& error)
{
    error.clear();
    Problems problems;
    bool settingsOk = CheckFolderSetting("sysfs root", paths.sysfsRoot, problems);
    // The call stands left of the && so that it runs even after an earlier check failed, and all
    // bad settings are reported together.
    settingsOk = CheckFolderSetting("udev rules folder", paths.udevRulesDir, problems) && settingsOk;
    settingsOk = CheckFolderSetting("modprobe folder", paths.modprobeDir, problems) && settingsOk;

    std::size_t changed = 0;
    if (settingsOk) {
        if (!enabled) {
            // The blacklist and the rule first: a stick plugged in meanwhile is caught by them.
            InstallFile(paths.modprobeDir, usbfiles::kBlacklistName, usbfiles::kBlacklist, problems);
            InstallFile(paths.udevRulesDir, usbfiles::kRuleName, usbfiles::kRule, problems);
            std::vector<Interface> interfaces = MassStorageInterfaces(paths.sysfsRoot, problems);
            SetAuthorized(interfaces, false, problems);
            changed = interfaces.size();
        } else {
            // The files go before the flags are set, so a stick plugged in meanwhile is not
            // blocked by a rule about to be removed.
            RemoveFile(paths.udevRulesDir, usbfiles::kRuleName, problems);
            RemoveFile(paths.modprobeDir, usbfiles::kBlacklistName, problems);
            std::vector<Interface> interfaces = MassStorageInterfaces(paths.sysfsRoot, problems);
            SetAuthorized(interfaces, true, problems);
            // Comes after the flags, because a driver cannot bind to an interface that is not yet
            // authorised.
            Reprobe(paths.sysfsRoot, interfaces, problems);
            changed = interfaces.size();
        }
    }

    const char* action = enabled ? "allowing" : "blocking";
    if (!problems.Empty()) {
        error = std::string(action) + " USB storage failed: " + problems.Joined();
        CVEKLog::WriteLine("vekd: " + error, LibVEKData::LOG_LEVEL_ERROR, "", false);
        return -1;
    }
    CVEKLog::WriteLine(std::string("vekd: ") + (enabled ? "allowed" : "blocked") + " USB storage on " +
                           std::to_string(changed) + " interface(s)",
                       LibVEKData::LOG_LEVEL_INFO, "", false);
    return 0;
}

namespace {

// A file of ours in a folder: whether it is there, and what it holds.
struct FileState {
    // Tells an empty file from a missing one; both have empty content.
    bool present = false;
    std::string content;
};

// 0, or the errno (ENOENT when the folder or file is missing, which counts as absent).
int ReadFileState(const std::string& dir, const std::string& name, FileState& state)
{
    // Starts from "absent", so nothing of an earlier read stays in the result.
    state = FileState();
    Fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Get() < 0)
        return errno == ENOENT ? 0 : errno;
    int err = ReadAt(dirFd.Get(), name.c_str(), state.content);
    if (err == ENOENT)
        return 0;
    // On errors other than ENOENT the file is marked absent, but the returned code says that this
    // is not known.
    state.present = err == 0;
    return err;
}

// What the machine holds now: the two files and every storage interface's flag.
struct Snapshot {
    FileState rule, blacklist;
    std::vector<std::pair<Interface, std::string>> authorized; // trimmed value
};

// Returns whether the problem list is empty, so it must be given an empty one for the answer to
// speak of this snapshot. What could be read is filled in even when it returns false.
bool TakeSnapshot(const UsbPaths& paths, Snapshot& snapshot, Problems& problems)
{
    if (int err = ReadFileState(paths.udevRulesDir, usbfiles::kRuleName, snapshot.rule))
        problems.AddErrno("cannot read", paths.udevRulesDir + "/" + usbfiles::kRuleName, err);
    if (int err = ReadFileState(paths.modprobeDir, usbfiles::kBlacklistName, snapshot.blacklist))
        problems.AddErrno("cannot read", paths.modprobeDir + "/" + usbfiles::kBlacklistName, err);
    for (const Interface& intf : MassStorageInterfaces(paths.sysfsRoot, problems)) {
        Fd deviceFd(open(intf.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::string value;
        int err = deviceFd.Get() < 0 ? errno : ReadAt(deviceFd.Get(), "authorized", value);
        if (err != 0) {
            if (!Vanished(intf, err))
                problems.AddErrno("cannot read", intf.path + "/authorized", err);
            // An interface whose flag could not be read is left out; it is reported as a problem
            // unless it was unplugged.
            continue;
        }
        snapshot.authorized.emplace_back(intf, Trimmed(value));
    }
    return problems.Empty();
}

bool SameMachine(const Snapshot& a, const Snapshot& b)
{
    // Both lists are sorted by name, so equal positions can be compared. An interface plugged in
    // or pulled out between the snapshots counts as a difference.
    if (a.rule.present != b.rule.present || a.rule.content != b.rule.content ||
        a.blacklist.present != b.blacklist.present || a.blacklist.content != b.blacklist.content ||
        a.authorized.size() != b.authorized.size())
        return false;
    for (std::size_t i = 0; i < a.authorized.size(); ++i)
        if (a.authorized[i].first.name != b.authorized[i].first.name ||
            a.authorized[i].second != b.authorized[i].second)
            return false;
    return true;
}

UsbMachineState StateOf(const Snapshot& snapshot)
{
    // With no interface present both stay true and the files decide alone: none gives Allowed,
    // both give Blocked, just one gives Mixed. Both files with the flags "0" and "1" give Mixed as
    // well.
    bool allOn = true, allOff = true;
    for (const auto& entry : snapshot.authorized) {
        allOn = allOn && entry.second == "1";
        allOff = allOff && entry.second == "0";
    }
    const bool files = snapshot.rule.present && snapshot.blacklist.present;
    const bool noFiles = !snapshot.rule.present && !snapshot.blacklist.present;
    if (noFiles && allOn)
        return UsbMachineState::Allowed;
    if (files && allOff)
        return UsbMachineState::Blocked;
    return UsbMachineState::Mixed;
}

// What could go wrong before anything is changed is looked at first, so that
// the common failures leave the machine untouched.
void CheckBeforeChange(bool enabled, const UsbPaths& paths, const Snapshot& snapshot, Problems& problems)
{
    // Blocking creates files, so both folders must exist and be writable. Allowing only removes
    // them, and RemoveFile accepts a missing folder, so they are not checked then.
    if (!enabled) {
        for (const std::string& dir : {paths.modprobeDir, paths.udevRulesDir}) {
            Fd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (dirFd.Get() < 0)
                problems.AddErrno("cannot open folder", dir, errno);
            else if (faccessat(dirFd.Get(), ".", W_OK, AT_EACCESS) != 0)
                problems.AddErrno("cannot write to folder", dir, errno);
        }
        return;
    }
    // Reprobe does nothing without interfaces, so drivers_probe is not needed.
    if (snapshot.authorized.empty())
        return;
    const std::string probe = paths.sysfsRoot + "/bus/usb/drivers_probe";
    // Opened with the flags Reprobe uses but not written to: this shows whether the write would be
    // permitted without probing anything.
    Fd fd(open(probe.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_APPEND));
    if (fd.Get() < 0)
        problems.AddErrno("cannot open", probe, errno);
}

void RestoreFile(const std::string& dir, const char* name, const FileState& state, Problems& problems)
{
    // A file that was absent before is removed again; one that was present gets its old content
    // back, which need not be the content this service writes.
    if (state.present)
        InstallFile(dir, name, state.content, problems);
    else
        RemoveFile(dir, name, problems);
}

// Puts back what the snapshot holds; interfaces authorised again are probed.
void Restore(const UsbPaths& paths, const Snapshot& snapshot, Problems& problems)
{
    // Files first, then flags, as in ApplyUsbStoragePolicy, so a stick plugged in meanwhile
    // already meets the restored files.
    RestoreFile(paths.modprobeDir, usbfiles::kBlacklistName, snapshot.blacklist, problems);
    RestoreFile(paths.udevRulesDir, usbfiles::kRuleName, snapshot.rule, problems);
    std::vector<Interface> probe;
    for (const auto& entry : snapshot.authorized) {
        // Writes back the value that was read, so interfaces that differed from each other before
        // the change differ again. Only those set to "1" are probed, and one plugged in after the
        // snapshot is not touched.
        SetAuthorizedTo(entry.first, entry.second, problems);
        if (entry.second == "1")
            probe.push_back(entry.first);
    }
    Reprobe(paths.sysfsRoot, probe, problems);
}

} // namespace

const char* UsbStateName(UsbMachineState state)
{
    switch (state) {
    case UsbMachineState::Allowed:
        return "allowed";
    case UsbMachineState::Blocked:
        return "blocked";
    case UsbMachineState::Mixed:
        break;
    }
    // Mixed ends up here, and so would a value outside the enum.
    return "partly blocked";
}

// The state comes from whatever could be read, so look at error first: only when it is empty does
// the state describe the whole machine.
UsbMachineState ReadUsbStorageState(const UsbPaths& paths, std::string& error)
{
    Problems problems;
    Snapshot snapshot;
    TakeSnapshot(paths, snapshot, problems);
    error = problems.Joined();
    return StateOf(snapshot);
}

void RemoveStaleUsbTempFiles(const UsbPaths& paths)
{
    const std::pair<std::string, const char*> files[] = {{paths.udevRulesDir, usbfiles::kRuleName},
                                                         {paths.modprobeDir, usbfiles::kBlacklistName}};
    for (const auto& file : files) {
        // Folders that are not absolute paths are passed over without a message, as are folders
        // that cannot be opened.
        if (file.first.empty() || file.first[0] != '/')
            continue;
        Fd dirFd(open(file.first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dirFd.Get() >= 0)
            RemoveTempFilesAt(dirFd.Get(), file.second);
    }
}

// Changes the policy as a whole or tries to put everything back. commit runs only after the
// machine has been changed; when it returns false, its text becomes the error and the change is
// undone. An empty commit counts as agreement. In the result, done means the new policy is in
// force, and restored means the machine is as it was before.
UsbChange ChangeUsbStoragePolicy(bool enabled, const UsbPaths& paths, const std::function<bool(std::string&)>& commit)
{
    UsbChange change;
    const char* action = enabled ? "allowing" : "blocking";
    Problems problems;
    bool settingsOk = CheckFolderSetting("sysfs root", paths.sysfsRoot, problems);
    settingsOk = CheckFolderSetting("udev rules folder", paths.udevRulesDir, problems) && settingsOk;
    settingsOk = CheckFolderSetting("modprobe folder", paths.modprobeDir, problems) && settingsOk;
    Snapshot before;
    // The checks need a complete snapshot, and so would a later restore, so a failed read already
    // ends the change here.
    if (settingsOk && TakeSnapshot(paths, before, problems))
        CheckBeforeChange(enabled, paths, before, problems);
    if (!problems.Empty()) {
        change.restored = true; // nothing was changed
        change.now = StateOf(before);
        change.error = std::string(action) + " USB storage failed before anything was changed: " + problems.Joined();
        CVEKLog::WriteLine("vekd: " + change.error, LibVEKData::LOG_LEVEL_ERROR, "", false);
        return change;
    }

    std::string applyError;
    if (ApplyUsbStoragePolicy(enabled, paths, applyError) == 0) {
        // applyError is empty at this point, since applying clears it and succeeded, so commit can
        // put its own reason there.
        if (!commit || commit(applyError)) {
            change.done = true;
            change.now = enabled ? UsbMachineState::Allowed : UsbMachineState::Blocked;
            return change;
        }
    }
    // Half done: back to where the machine was.
    Problems restoring;
    Restore(paths, before, restoring);
    Snapshot after;
    Problems reading;
    TakeSnapshot(paths, after, reading);
    change.now = StateOf(after);
    // Judged by what the machine holds now. A restore step may report an error and still leave
    // everything as before, and that counts as restored; a second reading with errors does not.
    change.restored = reading.Empty() && SameMachine(before, after);
    change.error = applyError;
    if (change.restored) {
        change.error += "; the machine was put back as it was (" + std::string(UsbStateName(change.now)) + ")";
    } else {
        change.error += "; putting the machine back failed too";
        if (!restoring.Empty())
            change.error += ": " + restoring.Joined();
        change.error += "; USB storage is now " + std::string(UsbStateName(change.now));
    }
    CVEKLog::WriteLine("vekd: " + change.error, LibVEKData::LOG_LEVEL_ERROR, "", false);
    return change;
}

} // namespace vekd
