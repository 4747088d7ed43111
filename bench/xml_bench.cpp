// Loading and saving the tab-navigation file against plain pugixml.
//
//   bench/xml_bench [--reps N] [--programs N,N,...]
//
// For each size (default 1,000, the count that makes a file of about 1 MB,
// 10,000 and 100,000 programs, 50 to a category) it writes the file once,
// then alternates, N times (default 21):
//   load: CTabNavigationData::LoadFromFile against pugixml's load_file of the
//         same file (default options, the tree only), and against load_file
//         plus making the same objects from the tree without any checks;
//   save: CTabNavigationData::Save2File against building the same document
//         with pugixml from plain structs, save_file to a temporary name,
//         fsync and rename over the file.
// Medians are printed. Files are in the private tmpfs on the configuration
// folder (BenchSandbox.h), so neither the disk nor the real files are touched.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include <vekdata/TabNavigationData.h>
#include <vekdata/VEKLog.h>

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

// The result says whether the work was right, not whether it was fast: false when a first save
// fails, when the two files differ, or when the first load finds another number of programs. The
// ratios are only printed.
bool Measure(int programs, int reps)
{
    const std::string ours = std::string(VEK_CONFIG_DIR) + "TabNavigation.xml";
    const std::string bare = std::string(VEK_CONFIG_DIR) + "TabNavigation-bare.xml";
    std::vector<Category> data = MakeData(programs);
    LibVEKData::CTabNavigationData tabs;
    Fill(tabs, data);
    if (tabs.Save2File(ours) != 0 || !BareSave(data, bare)) {
        std::fprintf(stderr, "xml_bench: cannot write the files\n");
        return false;
    }
    bool same = ReadAll(ours) == ReadAll(bare);

    std::vector<double> loadOurs, loadBare, loadObjects, saveOurs, saveBare;
    int loaded = 0;
    for (int rep = 0; rep < reps; ++rep) {
        // Each round runs all five operations in turn, so a slow spell of the machine falls on all
        // of them and not on one side of a ratio.
        Clock::time_point start = Clock::now();
        {
            // The inner block ends before the clock is read, so freeing the objects counts as part
            // of the load. The two rival loads are timed the same way, destruction included.
            LibVEKData::CTabNavigationData fresh;
            fresh.LoadFromFile(ours);
            // Counting only in the first round keeps this walk out of the other samples; with
            // three or more rounds the median hardly notices it.
            if (rep == 0 && fresh.GetPCategoryInfoList() != NULL)
                for (const LibVEKData::CCategory* category : *fresh.GetPCategoryInfoList())
                    loaded += (int)category->GetPApplicationInfoList()->size();
        }
        loadOurs.push_back(Ms(Clock::now() - start));

        start = Clock::now();
        {
            pugi::xml_document doc;
            doc.load_file(ours.c_str());
        }
        loadBare.push_back(Ms(Clock::now() - start));

        start = Clock::now();
        BareLoadIntoObjects(ours);
        loadObjects.push_back(Ms(Clock::now() - start));

        start = Clock::now();
        tabs.Save2File(ours);
        saveOurs.push_back(Ms(Clock::now() - start));

        start = Clock::now();
        BareSave(data, bare);
        saveBare.push_back(Ms(Clock::now() - start));
    }
    double lo = Median(loadOurs), lb = Median(loadBare), so = Median(saveOurs), sb = Median(saveBare);
    std::printf("%7d programs, %8ld bytes, %d reps%s\n", programs, FileSize(ours), reps,
                same ? "" : " (the two saved files DIFFER)");
    if (loaded != programs)
        std::printf("  LoadFromFile found %d programs instead of %d\n", loaded, programs);
    std::printf("  load: LoadFromFile %8.2f ms   pugixml load_file          %8.2f ms   ratio %.2f\n", lo, lb,
                lb > 0 ? lo / lb : 0);
    double lj = Median(loadObjects);
    std::printf("  load: LoadFromFile %8.2f ms   load_file + same objects   %8.2f ms   ratio %.2f\n", lo, lj,
                lj > 0 ? lo / lj : 0);
    std::printf("  save: Save2File    %8.2f ms   build + save_file + fsync  %8.2f ms   ratio %.2f\n", so, sb,
                sb > 0 ? so / sb : 0);
    return same && loaded == programs;
}

} // namespace

int main(int argc, char** argv)
{
    int reps = 21;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option given last without its value fails this test and ends in the usage message.
        // atoi turns a non-number into 0, which the check on reps below refuses.
        if (arg == "--reps" && i + 1 < argc) {
            reps = std::atoi(argv[++i]);
        } else if (arg == "--programs" && i + 1 < argc) {
            sizes = ParseSizes(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: xml_bench [--reps N] [--programs N,N,...]\n");
            return 2;
        }
    }
    if (reps < 1) {
        std::fprintf(stderr, "usage: xml_bench [--reps N] [--programs N,N,...]\n");
        return 2;
    }
    // Has to come before the first save, since every path used here is built from VEK_CONFIG_DIR.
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
        // Scales the probe up to 1,048,576 bytes: a probe of 200,000 bytes gives 5,242 programs,
        // the fraction being cut off. If the probe has no size, 8,000 stands in.
        int megabyte = perThousand > 0 ? (int)(1000.0 * 1048576 / perThousand) : 8000;
        sizes = {1000, megabyte, 10000, 100000};
    }
    std::printf("tab-navigation file, medians, files on tmpfs\n");
    bool ok = true;
    // Measure stands left of the &&, so a failed size does not stop the later ones. From 100,000
    // programs on, a quarter of the rounds are run but at least three: 21 become 5, and 8 become
    // 3.
    for (int programs : sizes)
        ok = Measure(programs, programs >= 100000 ? std::max(3, reps / 4) : reps) && ok;
    return ok ? 0 : 1;
}
