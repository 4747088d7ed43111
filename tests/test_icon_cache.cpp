// The process-wide icon cache: one decode per unchanged file, a fresh decode
// when the file changes, bounded size, remembered failures, and pictures
// decoded on workers that reach their owner on the main thread, or never once
// the owner cancelled.

#include <fcntl.h>
#include <sys/stat.h>

#include <vector>

#include "foundation/IconCache.h"
#include "support/VEKTestHarness.h"

using namespace vektest;
namespace IconCache = LibVEKGUI::IconCache;

namespace {

// Paints a picture in one colour and saves it as PNG. The colour reads as red, green, blue, alpha
// from the high byte down, so 0x336699ff is an opaque blue. Save errors come back as false,
// without detail.
bool WriteImage(const std::string& path, int width, int height, guint32 rgba)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, rgba);
    gboolean saved = gdk_pixbuf_save(pixbuf, path.c_str(), "png", NULL, NULL);
    g_object_unref(pixbuf);
    return saved != FALSE;
}

// Sets access and modification time to a whole second, which lets a test give two versions of a
// file the very same mtime. The ASSERT leaves only this helper, so the calling test goes on after
// a failure.
void SetMtime(const std::string& path, time_t seconds)
{
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

// Keeps facts about a delivery instead of the picture, so no reference to a pixbuf outlives the
// callback.
struct Delivery {
    std::string file;
    bool hasPicture;
    bool onMainThread;
};

// Set in SetUp to the thread that runs the test; Record and CountDestroy compare their own thread
// with it.
GThread* g_MainThread = NULL;
std::vector<Delivery> g_Deliveries;

void Record(GdkPixbuf* pixbuf, const std::string& file, gpointer)
{
    g_Deliveries.push_back(Delivery{file, pixbuf != NULL, g_thread_self() == g_MainThread});
}

int g_Destroyed = 0;
bool g_DestroyedOffMain = false;

void CountDestroy(gpointer)
{
    ++g_Destroyed;
    // Once true this stays true until it is reset, so a single call on a wrong thread is not
    // hidden by later correct ones.
    g_DestroyedOffMain = g_DestroyedOffMain || g_thread_self() != g_MainThread;
}

// Workers hit the cache without the main loop running, so nothing is
// delivered while this waits.
bool WaitForHits(unsigned long hits)
{
    gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    // The count is the cache's running total, not the hits since the call, so callers add what
    // they expect to the total they had before.
    while (IconCache::GetStats().hits < hits) {
        if (g_get_monotonic_time() > deadline)
            return false;
        // Sleeping instead of running the main loop is what keeps finished requests queued and
        // undelivered.
        g_usleep(1000);
    }
    return true;
}

class IconCacheTest : public VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        // each test has a fresh folder whose files may repeat names, sizes
        // and mtimes of the last one
        IconCache::Clear();
        savedCapacity = IconCache::Capacity();
        g_MainThread = g_thread_self();
        g_Deliveries.clear();
        g_Destroyed = 0;
        g_DestroyedOffMain = false;
        dir = ConfigPath("cache/");
        // mkdir fails on an existing folder, so this also proves that no files of an earlier test
        // are left in it.
        ASSERT_EQ(0, mkdir(dir.c_str(), 0755));
    }
    // Both limits belong to the whole process. They are put back here because a test that lowers
    // them would otherwise make the following tests evict early.
    void TearDown() override
    {
        IconCache::SetCapacity(savedCapacity);
        IconCache::SetByteCapacity(savedBytes);
        IconCache::Clear();
        VEKTest::TearDown();
    }
    // Writes a square picture into the test's folder and returns its path; a name used before is
    // overwritten. A failed write is reported, but the path is still returned.
    std::string Png(const std::string& name, int size = 64, guint32 rgba = 0x336699ff)
    {
        std::string path = dir + name;
        EXPECT_TRUE(WriteImage(path, size, size, rgba));
        return path;
    }
    std::string dir;
    std::size_t savedCapacity = 0;
    // Read when the fixture is constructed, which googletest does anew for each test, so it holds
    // the limit from before the test body changes it.
    std::size_t savedBytes = IconCache::ByteCapacity();
};

TEST_F(IconCacheTest, ScalesAsTheFileLoaderDoes)
{
    // The box is square and the proportions are kept: 64x32 at 32 becomes 32x16, 20x80 at 24
    // becomes 6x24, and 16x16 at 32 is enlarged. Size 0 asks for the picture unscaled.
    struct Case {
        int width, height, size;
    } cases[] = {{64, 64, 32}, {64, 32, 32}, {20, 80, 24}, {16, 16, 32}, {50, 30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.size);
        std::string path = dir + "shape.png";
        ASSERT_TRUE(WriteImage(path, c.width, c.height, 0x804020ff));
        // All cases reuse one path, so each gets its own mtime, such as 1006464 for 64x64 and
        // 1006432 for 64x32. The cache then sees a changed file each time.
        SetMtime(path, 1000000 + c.width * 100 + c.height);
        GdkPixbuf* expected = c.size > 0 ? gdk_pixbuf_new_from_file_at_size(path.c_str(), c.size, c.size, NULL)
                                         : gdk_pixbuf_new_from_file(path.c_str(), NULL);
        GdkPixbuf* got = IconCache::Get(path, c.size);
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(gdk_pixbuf_get_width(expected), gdk_pixbuf_get_width(got));
        EXPECT_EQ(gdk_pixbuf_get_height(expected), gdk_pixbuf_get_height(got));
        g_object_unref(got);
        g_object_unref(expected);
    }
}

TEST_F(IconCacheTest, UnchangedFileIsDecodedOnceAndSizesAreKeptApart)
{
    std::string path = Png("games.png");
    GdkPixbuf* first = IconCache::Get(path, 32);
    GdkPixbuf* second = IconCache::Get(path, 32);
    ASSERT_NE(nullptr, first);
    // Equal pointers show that both callers share one pixbuf, each with its own reference to drop.
    EXPECT_EQ(first, second);
    EXPECT_EQ(1u, IconCache::GetStats().decodes);
    EXPECT_EQ(1u, IconCache::GetStats().hits);

    // The requested size is part of what identifies an entry, so the same file at 24 costs a
    // second decode.
    GdkPixbuf* small = IconCache::Get(path, 24);
    ASSERT_NE(nullptr, small);
    EXPECT_EQ(24, gdk_pixbuf_get_width(small));
    EXPECT_EQ(2u, IconCache::GetStats().decodes);

    // the caller's reference is its own: dropping all of them leaves the entry
    g_object_unref(first);
    g_object_unref(second);
    g_object_unref(small);
    GdkPixbuf* again = IconCache::Get(path, 32);
    EXPECT_EQ(32, gdk_pixbuf_get_width(again));
    EXPECT_EQ(2u, IconCache::GetStats().decodes);
    g_object_unref(again);
}

TEST_F(IconCacheTest, ChangedFileIsDecodedAgain)
{
    struct Case {
        const char* what;
        int newSize; // 0: same bytes
        time_t newMtime; // 0: same time
    } cases[] = {{"new mtime, same bytes", 0, 2000000},
                 {"new content, same mtime", 48, 0},
                 // a one-colour picture of the same size: same bytes count, mtime put back
                 {"rewritten in place, same size and mtime", 64, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each round below expects exactly two decodes and one entry, which relies on Clear
        // resetting the counters along with the pictures.
        IconCache::Clear();
        std::string path = Png("office.png", 64, 0x112233ff);
        SetMtime(path, 1500000);
        GdkPixbuf* before = IconCache::Get(path, 0);
        ASSERT_NE(nullptr, before);

        if (c.newSize != 0) {
            ASSERT_TRUE(WriteImage(path, c.newSize, c.newSize, 0x445566ff));
            // Has to follow the write, which stamps the file with the current time.
            SetMtime(path, 1500000);
        }
        if (c.newMtime != 0)
            SetMtime(path, c.newMtime);
        GdkPixbuf* after = IconCache::Get(path, 0);
        ASSERT_NE(nullptr, after);
        // The test still holds its reference to the first picture, so the second cannot land at
        // the same address and the pointer comparison is reliable.
        EXPECT_NE(before, after);
        EXPECT_EQ(c.newSize != 0 ? c.newSize : 64, gdk_pixbuf_get_width(after));
        if (c.newSize != 0) {
            // The first byte is the red channel: 0x44 from the new colour, 0x11 from the old one.
            EXPECT_EQ(0x44, gdk_pixbuf_get_pixels(after)[0]) << "the old picture was kept";
        }
        EXPECT_EQ(2u, IconCache::GetStats().decodes);
        // The new picture takes the place of the outdated one instead of being stored beside it.
        EXPECT_EQ(1u, IconCache::GetStats().entries);
        g_object_unref(before);
        g_object_unref(after);
    }
}

TEST_F(IconCacheTest, LeastRecentlyUsedEntriesLeaveFirst)
{
    IconCache::SetCapacity(3);
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i)
        files.push_back(Png("icon" + std::to_string(i) + ".png", 16 + i));
    auto touch = [](const std::string& file) { g_object_unref(IconCache::Get(file, 16)); };

    touch(files[0]);
    touch(files[1]);
    touch(files[2]);
    touch(files[0]); // files[1] is now the oldest
    // The order from oldest to newest was 1, 2, 0; the fourth picture exceeds the capacity of
    // three and pushes out files[1].
    touch(files[3]);
    EXPECT_EQ(3u, IconCache::GetStats().entries);
    EXPECT_EQ(4u, IconCache::GetStats().decodes);

    touch(files[0]);
    touch(files[2]);
    touch(files[3]);
    // Still four, so the three files just touched were all in the cache; only files[1] needs a new
    // decode.
    EXPECT_EQ(4u, IconCache::GetStats().decodes);
    touch(files[1]);
    EXPECT_EQ(5u, IconCache::GetStats().decodes);

    // Lowering the capacity evicts at once, without waiting for the next Get.
    IconCache::SetCapacity(1);
    EXPECT_EQ(1u, IconCache::GetStats().entries);
}

// Full-size pictures of a long list must not stay in memory by the
// thousand: the pixels kept are bounded too.
TEST_F(IconCacheTest, PixelMemoryIsBounded)
{
    const std::size_t picture = 64 * 64 * 4; // an RGBA 64 x 64 picture, no row padding
    // Room for two pictures of 16384 bytes each, so the third one loaded below forces the first
    // out.
    IconCache::SetByteCapacity(2 * picture);
    std::vector<std::string> files;
    for (int i = 0; i < 3; ++i)
        files.push_back(Png("full" + std::to_string(i) + ".png", 64));
    for (const std::string& file : files)
        g_object_unref(IconCache::Get(file, 0));
    EXPECT_EQ(2u, IconCache::GetStats().entries);
    EXPECT_EQ(2 * picture, IconCache::GetStats().bytes);
    g_object_unref(IconCache::Get(files[0], 0)); // the oldest went first
    EXPECT_EQ(4u, IconCache::GetStats().decodes);

    // larger than the whole budget: handed out, not kept
    GdkPixbuf* large = IconCache::Get(Png("large.png", 128), 0);
    ASSERT_NE(nullptr, large);
    EXPECT_EQ(128, gdk_pixbuf_get_width(large));
    g_object_unref(large);
    EXPECT_LE(IconCache::GetStats().bytes, 2 * picture);
    // The 128 x 128 picture needs 65536 bytes against a budget of 32768. Asking for it also
    // emptied the cache of the two smaller pictures.
    EXPECT_EQ(0u, IconCache::GetStats().entries);
}

TEST_F(IconCacheTest, FileThatDoesNotDecodeIsRememberedAndFallsBack)
{
    std::string bad = dir + "broken.png";
    ASSERT_TRUE(WriteFile(bad, "not a picture"));
    std::string fallback = Png("default.png", 48);
    std::string missing = dir + "missing.png";

    // The repeated rounds show that a failed decode is remembered: the broken file is asked for
    // six times but counted once.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(nullptr, IconCache::Get(bad, 32));
        EXPECT_EQ(nullptr, IconCache::Get(missing, 32));
        GdkPixbuf* shown = IconCache::GetOr(bad, fallback, 32);
        ASSERT_NE(nullptr, shown);
        EXPECT_EQ(32, gdk_pixbuf_get_width(shown));
        g_object_unref(shown);
        // An empty path leads to the fallback just as an undecodable file does.
        shown = IconCache::GetOr("", fallback, 32);
        EXPECT_NE(nullptr, shown);
        g_object_unref(shown);
    }
    // the broken file and the fallback, once each; a missing file is not read
    EXPECT_EQ(2u, IconCache::GetStats().decodes);

    // a file that appears later is read
    Png("missing.png", 40);
    GdkPixbuf* appeared = IconCache::Get(missing, 0);
    ASSERT_NE(nullptr, appeared);
    EXPECT_EQ(40, gdk_pixbuf_get_width(appeared));
    g_object_unref(appeared);
}

TEST_F(IconCacheTest, RequestsAreDeliveredOnTheMainThread)
{
    std::vector<std::string> files;
    for (int i = 0; i < 20; ++i)
        files.push_back(Png("async" + std::to_string(i) + ".png", 32 + i));
    std::string bad = dir + "async-bad.png";
    ASSERT_TRUE(WriteFile(bad, "GIF89a but not really"));

    IconCache::Requests requests;
    for (const std::string& file : files)
        requests.Request(file, 24, Record, NULL, CountDestroy);
    requests.Request(bad, 24, Record, NULL, CountDestroy);
    requests.Request(files[0], 24, Record, NULL, CountDestroy);
    // Twenty files, the broken one and the repeated files[0]. A duplicate counts as a request of
    // its own and gets its own delivery.
    EXPECT_EQ(22, requests.Pending());

    ASSERT_TRUE(WaitFor([&] { return requests.Pending() == 0; }));
    ASSERT_EQ(22u, g_Deliveries.size());
    for (const Delivery& delivery : g_Deliveries) {
        SCOPED_TRACE(delivery.file);
        EXPECT_TRUE(delivery.onMainThread);
        // A failed decode is delivered too, with a null picture, so the owner hears about every
        // request it made.
        EXPECT_EQ(delivery.file != bad, delivery.hasPicture);
    }
    // files[0] twice, decoded once
    EXPECT_EQ(21u, IconCache::GetStats().decodes);
    // The destroy function runs once per request, including the failed and the repeated one.
    EXPECT_EQ(22, g_Destroyed);
    EXPECT_FALSE(g_DestroyedOffMain);
}

TEST_F(IconCacheTest, NoDeliveryAfterCancelOrDestruction)
{
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i) {
        files.push_back(Png("late" + std::to_string(i) + ".png"));
        // Loading every picture beforehand turns the later requests into cache hits, which
        // WaitForHits can count while the main loop stands still.
        g_object_unref(IconCache::Get(files.back(), 24));
    }
    std::string sentinel = Png("sentinel.png");
    g_object_unref(IconCache::Get(sentinel, 24));
    unsigned long hits = IconCache::GetStats().hits;

    struct Way {
        const char* what;
        bool destroy;
    } ways[] = {{"Cancel", false}, {"destruction", true}};
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        g_Deliveries.clear();
        g_Destroyed = 0;
        auto* requests = new IconCache::Requests();
        for (const std::string& file : files)
            requests->Request(file, 24, Record, NULL, CountDestroy);
        // every picture is found and waits for the main loop
        hits += files.size();
        // Waits until the workers have found all ten pictures, so the cancel or delete below meets
        // results that are ready but not yet delivered. The first round waits for 10 hits, the
        // second for 21, as the sentinel added one.
        ASSERT_TRUE(WaitForHits(hits));

        IconCache::Requests* later = requests;
        if (way.destroy) {
            delete requests;
            later = new IconCache::Requests();
        } else {
            // The object stays usable after Cancel: the sentinel is requested through it next.
            requests->Cancel();
            EXPECT_EQ(0, requests->Pending());
        }
        // Its delivery shows that the main loop has run, so a dropped request would have had its
        // chance to appear. It passes no destroy function, which keeps g_Destroyed counting the
        // ten dropped requests alone.
        later->Request(sentinel, 24, Record, NULL);
        ++hits;
        ASSERT_TRUE(WaitFor([&] { return later->Pending() == 0; }));
        RunUntilIdle();
        ASSERT_EQ(1u, g_Deliveries.size());
        EXPECT_EQ(sentinel, g_Deliveries[0].file);
        // what was handed over with the dropped requests is still freed, on the main thread
        EXPECT_TRUE(WaitFor([&] { return g_Destroyed == (int)files.size(); }));
        EXPECT_FALSE(g_DestroyedOffMain);
        // After Cancel this is the original object, after destruction its replacement, so each is
        // deleted once.
        delete later;
    }
}

} // namespace
