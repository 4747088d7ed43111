// Loading and saving the tab-navigation file against plain pugixml.
//
//   bench/xml_bench [--reps N] [--rounds N] [--programs N,N,...]
//
// For each size (default 1,000, the count that makes a file of about 1 MB,
// 10,000 and 100,000 programs, 50 to a category) it writes the file once,
// then runs rounds (default 7) of fresh child processes, one per contender,
// ours and its peer taking turns to go first:
//   load: CTabNavigationData::LoadFromFile against pugixml's load_file of the
//         same file (default options, the tree only), against load_file plus
//         making the same objects from the tree without any checks (through
//         the classes' public constructor, as a program outside libvek
//         would), and against load_file plus the same objects with their
//         texts copied once, straight from the tree into the members;
//   save: CTabNavigationData::Save2File against building the same document
//         with pugixml from plain structs, save_file to a temporary name,
//         fsync and rename over the file.
// Each child does its work N times (default 21, half of it at 100,000) and
// reports its first time and the median of the last two thirds (once the
// heap has grown to what the work needs), and for the saves the page faults
// of all its runs; a process of its own
// keeps one contender's heap from shaping the other's. The medians of the
// rounds are printed with the lowest and highest in brackets; ratios are
// taken within each round. Files are in the private tmpfs on the
// configuration folder (BenchSandbox.h), so neither the disk nor the real
// files are touched.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKLog.h>

#include "libvek/data/XmlSupport.h"

#include "BenchSandbox.h"
#include "PerfSupport.h"

using namespace vekbench;

namespace {

// The last category takes the remainder, so 120 programs give categories of 50, 50 and 20.
const int PER_CATEGORY = 50;

struct Program {
    std::string name, path, icon;
    int enable;
};
struct Category {
    std::string name, icon;
    std::vector<Program> programs;
};

// The same count always gives the same data. Program 0 opens the first category because 0 % 50 is
// 0, so back() never meets an empty vector; program 50 opens "Category 2" with the icon
// category1.png. A count of zero or less returns an empty vector.
std::vector<Category> MakeData(int programs)
{
    std::vector<Category> all;
    for (int n = 0; n < programs; ++n) {
        if (n % PER_CATEGORY == 0) {
            int c = n / PER_CATEGORY;
            all.push_back(Category{
                "Category " + std::to_string(c + 1), "/etc/VEK/icons/category" + std::to_string(c % 40) + ".png", {}});
        }
        // The last field is 0 for n = 3, 7, 11 and so on and 1 otherwise, so both values of enable
        // reach the file. Icon names repeat after 300 programs while names and paths stay unique.
        all.back().programs.push_back(
            Program{"Program " + std::to_string(n + 1), "/usr/lib/programs/bin/program-" + std::to_string(n + 1),
                    "/usr/share/icons/hicolor/48x48/apps/program" + std::to_string(n % 300) + ".png", n % 4 != 3});
    }
    return all;
}

// Copies the structs into the library's own objects. The list, the categories and the programs are
// made with new and handed on as raw pointers; nothing is freed here, so the caller must not put
// them into a second container.
void Fill(LibVEKData::CTabNavigationData& tabs, const std::vector<Category>& data)
{
    LibVEKData::CategoryInfoList* list = new LibVEKData::CategoryInfoList();
    for (const Category& c : data) {
        LibVEKData::CCategory* category = new LibVEKData::CCategory();
        category->SetName(c.name);
        category->SetCategoryIcon(c.icon);
        for (const Program& p : c.programs)
            category->GetPApplicationInfoList()->push_back(
                new LibVEKData::CApplicationInfo(p.name, p.path, p.icon, p.enable));
        list->push_back(category);
    }
    tabs.SetPCategoryInfoList(list);
}

// The same document as Save2File writes, built straight from the structs.
bool BareSave(const std::vector<Category>& data, const std::string& path)
{
    pugi::xml_document doc;
    // Nodes are written in the order they are appended, so the declaration has to come before the
    // root. With one present, pugixml does not add its default declaration, which carries no
    // encoding.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    pugi::xml_node root = doc.append_child("TabNavigation");
    root.append_attribute("version") = 1;
    for (const Category& c : data) {
        pugi::xml_node category = root.append_child("Category");
        category.append_attribute("name") = c.name.c_str();
        category.append_attribute("icon") = c.icon.c_str();
        for (const Program& p : c.programs) {
            pugi::xml_node program = category.append_child("Program");
            // Attribute order is part of the output: Measure compares the two saved files byte for
            // byte, so a swapped or added attribute here makes it report a difference.
            program.append_attribute("name") = p.name.c_str();
            program.append_attribute("path") = p.path.c_str();
            program.append_attribute("icon") = p.icon.c_str();
            program.append_attribute("enable") = p.enable;
        }
    }
    // The temporary file sits in the same folder as the target, because rename replaces a file in
    // one step only within one file system.
    std::string temp = path + ".new";
    if (!doc.save_file(temp.c_str(), "  ", pugi::format_indent, pugi::encoding_utf8))
        return false;
    // save_file has closed its own stream by now, so the file is opened again just to get a
    // descriptor; fsync flushes the file's data even through a read-only one.
    int fd = open(temp.c_str(), O_RDONLY);
    if (fd < 0)
        return false;
    // The result is kept so that the descriptor is closed either way. A failed sync skips the
    // rename and leaves the old target in place.
    bool synced = fsync(fd) == 0;
    close(fd);
    return synced && rename(temp.c_str(), path.c_str()) == 0;
}

// pugixml's tree turned into the same objects LoadFromFile makes, without
// any of its checks: what loading needs at the least.
int BareLoadIntoObjects(const std::string& path)
{
    // Returns the number of programs made, or -1 when the file cannot be read or parsed.
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str()))
        return -1;
    LibVEKData::CTabNavigationData tabs;
    LibVEKData::CategoryInfoList* list = new LibVEKData::CategoryInfoList();
    int programs = 0;
    // document_element skips the declaration node. A missing root or child is a null node in
    // pugixml, so the loop just ends; a missing attribute reads as an empty string or 0.
    for (pugi::xml_node c = doc.document_element().child("Category"); c; c = c.next_sibling("Category")) {
        LibVEKData::CCategory* category = new LibVEKData::CCategory();
        category->SetName(c.attribute("name").value());
        category->SetCategoryIcon(c.attribute("icon").value());
        for (pugi::xml_node p = c.child("Program"); p; p = p.next_sibling("Program")) {
            category->GetPApplicationInfoList()->push_back(
                new LibVEKData::CApplicationInfo(p.attribute("name").value(), p.attribute("path").value(),
                                                 p.attribute("icon").value(), p.attribute("enable").as_int()));
            ++programs;
        }
        list->push_back(category);
    }
    tabs.SetPCategoryInfoList(list);
    return programs;
}

// The same with each text copied once, from the tree straight into the
// object's member: the least copying the objects allow.
int BareLoadIntoObjectsInPlace(const std::string& path)
{
    pugi::xml_document doc;
    if (!doc.load_file(path.c_str()))
        return -1;
    typedef LibVEKData::detail::ProgramFields Fields;
    LibVEKData::CTabNavigationData tabs;
    LibVEKData::CategoryInfoList* list = new LibVEKData::CategoryInfoList();
    int programs = 0;
    for (pugi::xml_node c = doc.document_element().child("Category"); c; c = c.next_sibling("Category")) {
        LibVEKData::CCategory* category = new LibVEKData::CCategory();
        category->SetName(c.attribute("name").value());
        category->SetCategoryIcon(c.attribute("icon").value());
        for (pugi::xml_node p = c.child("Program"); p; p = p.next_sibling("Program")) {
            LibVEKData::CApplicationInfo* app = new LibVEKData::CApplicationInfo();
            Fields::Name(*app).assign(p.attribute("name").value());
            Fields::Path(*app).assign(p.attribute("path").value());
            Fields::Icon(*app).assign(p.attribute("icon").value());
            Fields::Enable(*app) = p.attribute("enable").as_int();
            category->GetPApplicationInfoList()->push_back(app);
            ++programs;
        }
        list->push_back(category);
    }
    tabs.SetPCategoryInfoList(list);
    return programs;
}

// Gives -1 when stat fails, which main catches by testing for a size above zero.
long FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long)st.st_size : -1;
}

// A file that cannot be opened gives the same empty text as an empty file, so Measure compares
// only after both saves have reported success.
std::string ReadAll(const std::string& path)
{
    std::string text;
    FILE* file = fopen(path.c_str(), "rb");
    if (file == NULL)
        return text;
    char chunk[65536];
    size_t n;
    // Appending by count keeps NUL bytes and a short last chunk: 150,000 bytes arrive as 65,536,
    // 65,536 and 18,928.
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    fclose(file);
    return text;
}

// What one contender does once; the number of programs it loaded (or 0 for
// a save), -1 on failure.
int RunOnce(const std::string& kind, const std::string& path, LibVEKData::CTabNavigationData& tabs,
            const std::vector<Category>& data)
{
    if (kind == "ours") {
        LibVEKData::CTabNavigationData fresh;
        if (fresh.LoadFromFile(path) != 0)
            return -1;
        int loaded = 0;
        for (const LibVEKData::CCategory* category : *fresh.GetPCategoryInfoList())
            loaded += (int)category->GetPApplicationInfoList()->size();
        return loaded;
    }
    if (kind == "tree") {
        pugi::xml_document doc;
        return doc.load_file(path.c_str()) ? 0 : -1;
    }
    if (kind == "objects")
        return BareLoadIntoObjects(path);
    if (kind == "in-place")
        return BareLoadIntoObjectsInPlace(path);
    if (kind == "save-ours")
        return tabs.Save2File(path) == 0 ? 0 : -1;
    if (kind == "save-bare")
        return BareSave(data, path) ? 0 : -1;
    return -1;
}

long MinorFaults()
{
    struct rusage usage;
    return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : 0;
}

// The child: "FIRST-MS WARM-MS RESULT FAULTS" on stdout, FAULTS the page
// faults of all the runs together. Ours counts what it loaded
// inside the timed part, as the peers count what they make: one walk over
// the categories, microseconds at most.
int ChildMain(const std::string& kind, const std::string& path, int programs, int reps)
{
    LibVEKData::CVEKLog::SetLogFile("/dev/null");
    std::vector<Category> data;
    LibVEKData::CTabNavigationData tabs;
    if (kind.compare(0, 5, "save-") == 0) {
        data = MakeData(programs);
        Fill(tabs, data);
    }
    std::vector<double> times;
    int result = 0;
    const long faultsBefore = MinorFaults();
    for (int rep = 0; rep < reps; ++rep) {
        Clock::time_point start = Clock::now();
        int r = RunOnce(kind, path, tabs, data);
        times.push_back(Ms(Clock::now() - start));
        if (rep == 0 || r < 0)
            result = r;
    }
    const long faults = MinorFaults() - faultsBefore;
    // warm: the heap has grown to what one run needs after the first few
    const double first = times.front();
    times.erase(times.begin(), times.begin() + (long)(times.size() / 3));
    std::printf("%.6f %.6f %d %ld\n", first, Median(times), result, faults);
    return result < 0 ? 1 : 0;
}

struct ChildResult {
    double first = 0, warm = 0;
    int result = -1;
    long faults = 0;
};

// Runs this program again as a child for one contender.
bool RunChild(const std::string& kind, const std::string& path, int programs, int reps, ChildResult& out)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return false;
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        dup2(pipeFds[1], 1);
        close(pipeFds[0]);
        close(pipeFds[1]);
        const std::string count = std::to_string(programs), times = std::to_string(reps);
        execl("/proc/self/exe", "xml_bench", "--child", kind.c_str(), path.c_str(), count.c_str(), times.c_str(),
              (char*)NULL);
        _exit(127);
    }
    close(pipeFds[1]);
    std::string text;
    char chunk[256];
    ssize_t n;
    while ((n = read(pipeFds[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, (size_t)n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        std::sscanf(text.c_str(), "%lf %lf %d %ld", &out.first, &out.warm, &out.result, &out.faults) == 4;
}

// "1.23 [1.20 to 1.31]"
std::string Spread(std::vector<double> values, const char* format)
{
    std::sort(values.begin(), values.end());
    auto shown = [format](double value) {
        char text[32];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    return shown(Median(values)) + " [" + shown(values.front()) + " to " + shown(values.back()) + "]";
}

bool Measure(int programs, int reps, int rounds)
{
    const std::string ours = std::string(VEK_CONFIG_DIR) + "TabNavigation.xml";
    const std::string bare = std::string(VEK_CONFIG_DIR) + "TabNavigation-bare.xml";
    {
        std::vector<Category> data = MakeData(programs);
        LibVEKData::CTabNavigationData tabs;
        Fill(tabs, data);
        if (tabs.Save2File(ours) != 0 || !BareSave(data, bare)) {
            std::fprintf(stderr, "xml_bench: cannot write the files\n");
            return false;
        }
    }
    bool same = ReadAll(ours) == ReadAll(bare);

    // the load contenders, then the save pair; the peer goes first in odd rounds
    const char* loads[] = {"ours", "tree", "objects", "in-place"};
    const int kLoads = 4;
    std::vector<double> warm[kLoads], first[kLoads], warmRatio[kLoads], firstRatio[kLoads];
    std::vector<double> saveOurs, saveBare, saveRatio, faultsOurs, faultsBare;
    bool ok = true;
    int loaded = -1;
    for (int round = 0; round < rounds && ok; ++round) {
        ChildResult load[kLoads];
        for (int k = 0; k < kLoads && ok; ++k) {
            const int which = (round % 2 == 0) ? k : (kLoads - 1 - k);
            ok = RunChild(loads[which], ours, programs, reps, load[which]);
        }
        ChildResult save[2];
        for (int k = 0; k < 2 && ok; ++k) {
            const int which = (round % 2 == 0) ? k : 1 - k;
            ok =
                RunChild(which == 0 ? "save-ours" : "save-bare", which == 0 ? ours : bare, programs, reps, save[which]);
        }
        if (!ok)
            break;
        loaded = load[0].result;
        for (int k = 0; k < kLoads; ++k) {
            warm[k].push_back(load[k].warm);
            first[k].push_back(load[k].first);
            warmRatio[k].push_back(load[0].warm / load[k].warm);
            firstRatio[k].push_back(load[0].first / load[k].first);
        }
        saveOurs.push_back(save[0].warm);
        saveBare.push_back(save[1].warm);
        saveRatio.push_back(save[0].warm / save[1].warm);
        faultsOurs.push_back((double)save[0].faults);
        faultsBare.push_back((double)save[1].faults);
    }
    if (!ok) {
        std::fprintf(stderr, "xml_bench: a child failed at %d programs\n", programs);
        return false;
    }
    std::printf("%7d programs, %8ld bytes, %d rounds of %d reps%s\n", programs, FileSize(ours), rounds, reps,
                same ? "" : " (the two saved files DIFFER)");
    if (loaded != programs)
        std::printf("  LoadFromFile found %d programs instead of %d\n", loaded, programs);
    const char* names[] = {"LoadFromFile", "load_file", "load_file + same objects", "+ objects, texts copied once"};
    std::printf("  %-30s %-34s %-26s | %-34s %s\n", "load (ms, ratio: ours / this)", "warm", "ratio",
                "first in process", "ratio");
    for (int k = 0; k < kLoads; ++k)
        std::printf("  %-30s %-34s %-26s | %-34s %s\n", names[k], Spread(warm[k], "%.3f").c_str(),
                    k == 0 ? "" : Spread(warmRatio[k], "%.3f").c_str(), Spread(first[k], "%.3f").c_str(),
                    k == 0 ? "" : Spread(firstRatio[k], "%.3f").c_str());
    std::printf("  %-30s %-34s %-26s | page faults of the %d saves\n", "save (ms, ratio: ours / this)", "warm", "ratio",
                reps);
    std::printf("  %-30s %-34s %-26s | %s\n", "Save2File", Spread(saveOurs, "%.3f").c_str(), "",
                Spread(faultsOurs, "%.0f").c_str());
    std::printf("  %-30s %-34s %-26s | %s\n", "build + save_file + fsync", Spread(saveBare, "%.3f").c_str(),
                Spread(saveRatio, "%.3f").c_str(), Spread(faultsBare, "%.0f").c_str());
    return same && loaded == programs;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::string(argv[1]) == "--child")
        return ChildMain(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    int reps = 21, rounds = 7;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--reps" && i + 1 < argc) {
            reps = std::atoi(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--programs" && i + 1 < argc) {
            sizes = ParseSizes(argv[++i]);
        } else {
            reps = 0;
            break;
        }
    }
    if (reps < 2 || rounds < 1) {
        std::fprintf(stderr, "usage: xml_bench [--reps N (at least 2)] [--rounds N] [--programs N,N,...]\n");
        return 2;
    }
    if (!EnterPrivateConfig()) {
        std::fprintf(stderr, "xml_bench: cannot set up a private %s\n", VEK_CONFIG_DIR);
        return 1;
    }
    LibVEKData::CVEKLog::SetLogFile("/dev/null");
    if (sizes.empty()) {
        // the count for a file of about 1 MB, from the size of a small one
        const std::string probe = std::string(VEK_CONFIG_DIR) + "probe.xml";
        LibVEKData::CTabNavigationData tabs;
        Fill(tabs, MakeData(1000));
        tabs.Save2File(probe);
        long perThousand = FileSize(probe);
        unlink(probe.c_str());
        int megabyte = perThousand > 0 ? (int)(1000.0 * 1048576 / perThousand) : 8000;
        sizes = {1000, megabyte, 10000, 100000};
    }
    std::printf("tab-navigation file, files on tmpfs; medians of the rounds [lowest to highest]\n");
    bool ok = true;
    for (int programs : sizes)
        ok = Measure(programs, programs >= 100000 ? std::max(3, reps / 2) : reps, rounds) && ok;
    return ok ? 0 : 1;
}
