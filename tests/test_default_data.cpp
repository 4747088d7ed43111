// The factory data we ship: data/DefaultConfig.xml and the icons it names.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <map>
#include <set>
#include <string>

#include <vekdata/VEKData.h>

#include "support/VEKTestHarness.h"

using namespace LibVEKData;

namespace {

// Each test parses the XML from the source tree afresh, then walks its two levels, categories and
// the programs under them. One test checks the written form and the field rules, one follows icon
// paths to their drawings and rendered pictures, and one pins programs to categories by path. The
// installed icon directory is never read: its prefix is only cut off to get a base name, which is
// looked up in the source and build trees, so the build must have rendered the icons first.
const std::string kIconsDir = "/etc/VEK/icons/";

class DefaultDataTest : public vektest::VEKTest {
protected:
    void SetUp() override
    {
        VEKTest::SetUp();
        // A fatal failure here makes googletest skip the test body, which is why the tests
        // dereference the category list without checking it.
        ASSERT_EQ(0, m_Defaults.LoadFromFile(VEK_SOURCE_DIR "/data/DefaultConfig.xml"));
        ASSERT_NE(nullptr, m_Defaults.GetPCategoryInfoList());
    }

    // "/etc/VEK/icons/x.png" -> "x", or "" when the icon is not one of ours.
    static std::string OurIcon(const std::string& icon)
    {
        const std::string suffix = ".png";
        // The prefix has 15 characters and the suffix 4, so a name needs at least 20:
        // "/etc/VEK/icons/.png" has 19 and gives "". The size test also keeps the suffix offset
        // below from wrapping.
        if (icon.compare(0, kIconsDir.size(), kIconsDir) != 0 || icon.size() <= kIconsDir.size() + suffix.size() ||
            icon.compare(icon.size() - suffix.size(), suffix.size(), suffix) != 0)
            return "";
        return icon.substr(kIconsDir.size(), icon.size() - kIconsDir.size() - suffix.size());
    }

    CDefaultConfigData m_Defaults;
};

TEST_F(DefaultDataTest, LoadsAndIsWhatTheWriterProduces)
{
    std::string text;
    ASSERT_EQ(0, m_Defaults.Save2String(text));
    // Compares the whole text, so a hand edit that changes only spacing or attribute order fails
    // too.
    EXPECT_EQ(vektest::ReadFile(VEK_SOURCE_DIR "/data/DefaultConfig.xml"), text);
    std::set<std::string> categories;
    for (const CCategory* category : *m_Defaults.GetPCategoryInfoList()) {
        categories.insert(category->GetName());
        EXPECT_FALSE(category->GetPApplicationInfoList()->empty()) << category->GetName();
        for (const CApplicationInfo* app : *category->GetPApplicationInfoList()) {
            std::string error;
            EXPECT_EQ(0, CVEKDataTools::IsInputValid(app->GetName(), error)) << error;
            EXPECT_EQ('/', app->GetPath()[0]) << app->GetPath();
            EXPECT_EQ(1, app->GetEnable()) << app->GetName();
        }
    }
    // A set counts 0 or 1, so this asks only for presence; further categories are allowed.
    for (const char* name : {"Office", "Internet", "Education", "Graphics", "Multimedia", "Accessories", "Games"})
        EXPECT_EQ(1u, categories.count(name)) << name;
}

// Every icon is one of our drawings, rendered by the build, and no two
// programs look alike, nor like a category.
TEST_F(DefaultDataTest, EveryProgramHasAnIconOfItsOwnDrawnByUs)
{
    // Shared by categories and programs, so a clash between the two kinds is caught as well.
    std::map<std::string, std::string> ownerOfIcon;
    auto check = [&](const std::string& owner, const std::string& icon) {
        SCOPED_TRACE(owner + ": " + icon);
        const std::string name = OurIcon(icon);
        // Leaves only the lambda, so the remaining icons are still checked.
        ASSERT_FALSE(name.empty());
        EXPECT_TRUE(g_file_test((VEK_SOURCE_DIR "/data/svg/icons/" + name + ".svg").c_str(), G_FILE_TEST_IS_REGULAR));
        GdkPixbuf* rendered =
            gdk_pixbuf_new_from_file((VEK_BINARY_DIR "/data/icons/" + name + ".png").c_str(), NULL);
        ASSERT_NE(nullptr, rendered);
        EXPECT_EQ(48, gdk_pixbuf_get_width(rendered));
        EXPECT_EQ(48, gdk_pixbuf_get_height(rendered));
        g_object_unref(rendered);
        // For a name already present, emplace changes nothing and returns the existing entry,
        // which lets the message name the earlier owner.
        auto taken = ownerOfIcon.emplace(name, owner);
        EXPECT_TRUE(taken.second) << "also the icon of " << taken.first->second;
    };
    for (const CCategory* category : *m_Defaults.GetPCategoryInfoList()) {
        check("category " + category->GetName(), category->GetCategoryIcon());
        for (const CApplicationInfo* app : *category->GetPApplicationInfoList())
            check(app->GetName(), app->GetCustomIcon());
    }
}

// The desktop's own tools (Xfce's on Debian 12, GTK like the shell), each where
// a teacher looks for it.
TEST_F(DefaultDataTest, OffersTheDesktopToolsInSensibleCategories)
{
    const struct {
        const char* category;
        const char* path;
    } expected[] = {
        {"Office", "/usr/bin/lowriter"},        {"Office", "/usr/bin/atril"},
        {"Internet", "/usr/bin/firefox-esr"},   {"Graphics", "/usr/bin/ristretto"},
        {"Multimedia", "/usr/bin/parole"},      {"Accessories", "/usr/bin/mousepad"},
        {"Accessories", "/usr/bin/galculator"}, {"Accessories", "/usr/bin/thunar"},
    };
    // Keyed by path, so a program listed twice fails, even within one category.
    std::map<std::string, std::string> categoryOfPath;
    for (const CCategory* category : *m_Defaults.GetPCategoryInfoList())
        for (const CApplicationInfo* app : *category->GetPApplicationInfoList())
            EXPECT_TRUE(categoryOfPath.emplace(app->GetPath(), category->GetName()).second) << app->GetPath();
    for (const auto& entry : expected) {
        SCOPED_TRACE(entry.path);
        // Must stop before the lookup below, since operator[] would insert an empty category for a
        // missing path.
        ASSERT_EQ(1u, categoryOfPath.count(entry.path));
        EXPECT_EQ(entry.category, categoryOfPath[entry.path]);
    }
    // GNOME's counterparts are gone where Xfce has its own.
    for (const char* replaced : {"/usr/bin/gedit", "/usr/bin/gnome-calculator"})
        EXPECT_EQ(0u, categoryOfPath.count(replaced)) << replaced;
}

} // namespace
