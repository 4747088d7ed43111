// The owned lists of the data classes when they hold a null or one element
// twice: a host may put either there, and the owner must neither free an
// element twice nor lose the null in a copy.

#include <iterator>
#include <list>
#include <memory>
#include <utility>

#include <gtest/gtest.h>

#include <vekdata/VEKData.h>

using namespace LibVEKData;

namespace {

// Fills list with element, null, element and checks what a copy of owner
// made of it; then owner goes, freeing element once.
template <typename Owner, typename Element>
void CheckCopyOfOddList(std::unique_ptr<Owner> owner, Element* element, std::list<Element*>& (*listOf)(Owner&))
{
    std::list<Element*>& list = listOf(*owner);
    list.push_back(element);
    list.push_back(nullptr);
    list.push_back(element);
    Owner copy(*owner);
    std::list<Element*>& copied = listOf(copy);
    ASSERT_EQ(3u, copied.size());
    EXPECT_NE(element, copied.front());
    EXPECT_EQ(nullptr, *std::next(copied.begin()));
    EXPECT_NE(copied.front(), copied.back()); // the copy owns two elements
    EXPECT_TRUE(copied.front()->IsEqual(*element));

    Owner assigned;
    assigned = *owner;
    EXPECT_EQ(3u, listOf(assigned).size());
    EXPECT_EQ(nullptr, *std::next(listOf(assigned).begin()));
    owner.reset();
}

ApplicationInfoList& ProgramsOf(CCategory& c) { return *c.GetPApplicationInfoList(); }
ApplicationInfoList& ResultsOf(CSearchResultData& d) { return *d.GetPApplicationInfoList(); }
CategoryInfoList& CategoriesOf(CTabNavigationData& d) { return *d.GetPCategoryInfoList(); }
LockTimeSectionList& SectionsOf(CLockScheduleData& d) { return *d.GetPAutomaticLockTimeList(); }

} // namespace

TEST(DataListsTest, NullAndTwiceListedElementsAreCopiedAndFreedOnce)
{
    {
        SCOPED_TRACE("category");
        std::unique_ptr<CCategory> owner(new CCategory);
        CApplicationInfo* app = new CApplicationInfo("Writer", "/usr/bin/lowriter", "", 1);
        CheckCopyOfOddList(std::move(owner), app, ProgramsOf);
    }
    {
        SCOPED_TRACE("search results");
        std::unique_ptr<CSearchResultData> owner(new CSearchResultData);
        CApplicationInfo* app = new CApplicationInfo("Calc", "/usr/bin/localc", "", 1);
        CheckCopyOfOddList(std::move(owner), app, ResultsOf);
    }
    {
        SCOPED_TRACE("tab navigation");
        std::unique_ptr<CTabNavigationData> owner(new CTabNavigationData);
        CCategory* category = new CCategory;
        category->SetName("Office");
        CheckCopyOfOddList(std::move(owner), category, CategoriesOf);
    }
    {
        SCOPED_TRACE("lock schedule");
        std::unique_ptr<CLockScheduleData> owner(new CLockScheduleData);
        CLockTimeSection* section = new CLockTimeSection(0, 8, 9);
        CheckCopyOfOddList(std::move(owner), section, SectionsOf);
    }
}
