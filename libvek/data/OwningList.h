#ifndef LIBVEK_DATA_OWNINGLIST_H
#define LIBVEK_DATA_OWNINGLIST_H

// The lists of the data classes hold pointers to objects the class owns
// (categories, programs, lock sections). One set of rules for all of them:
// copies are deep, comparisons go element by element, and every element is
// freed when the list is emptied, replaced or destroyed. A null element copies
// and compares as null; an element listed twice is freed once.

#include <algorithm>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace LibVEKData {
namespace detail {

// The elements of list, sorted, each once (null left out).
template <typename T> std::vector<T*> DistinctElements(const std::list<T*>& list)
{
    std::vector<T*> items;
    items.reserve(list.size());
    for (T* item : list)
        if (item != nullptr)
            items.push_back(item);
    std::sort(items.begin(), items.end(), std::less<T*>());
    items.erase(std::unique(items.begin(), items.end()), items.end());
    return items;
}

// Frees the elements of list that keep (sorted) does not hold, each once.
// A sorted copy rather than a hash set: one allocation for the whole list.
template <typename T> void DeleteElements(const std::list<T*>& list, const std::vector<T*>& keep = std::vector<T*>())
{
    // A loaded list is mostly in the order its elements were allocated:
    // ascending addresses hold no element twice.
    if (keep.empty() &&
        std::adjacent_find(list.begin(), list.end(), [](T* a, T* b) { return !std::less<T*>()(a, b); }) == list.end()) {
        for (T* item : list)
            delete item;
        return;
    }
    for (T* item : DistinctElements(list))
        if (!std::binary_search(keep.begin(), keep.end(), item, std::less<T*>()))
            delete item;
}

template <typename T> struct OwningListDeleter {
    void operator()(std::list<T*>* list) const
    {
        DeleteElements(*list);
        delete list;
    }
};

// A list whose elements go with it, until it is handed on with release().
template <typename T> using OwnedList = std::unique_ptr<std::list<T*>, OwningListDeleter<T>>;

template <typename T> void FreeOwningList(std::list<T*>* list) { OwningListDeleter<T>()(list); }

// The list owns item from here on, even when appending it fails.
template <typename T> void AppendOwned(std::list<T*>& list, std::unique_ptr<T> item)
{
    list.push_back(item.get());
    item.release();
}

template <typename T> OwnedList<T> CopyOwningList(const std::list<T*>& from)
{
    OwnedList<T> to(new std::list<T*>);
    for (const T* item : from) {
        if (item == nullptr)
            to->push_back(nullptr);
        else
            AppendOwned(*to, std::unique_ptr<T>(new T(*item)));
    }
    return to;
}

// owned takes fresh over, a list that shares no element with it; the old
// elements are freed.
template <typename T> void AdoptOwningList(std::list<T*>*& owned, OwnedList<T> fresh)
{
    std::list<T*>* old = owned;
    owned = fresh.release();
    FreeOwningList(old);
}

// owned becomes a deep copy of from; unchanged when the copy fails.
template <typename T> void AssignOwningList(std::list<T*>*& owned, const std::list<T*>& from)
{
    if (&from != owned)
        AdoptOwningList(owned, CopyOwningList(from));
}

// owned takes incoming and its elements over (null: a new empty list). Of the
// old elements, those the caller moved into incoming stay alive.
template <typename T> void ReplaceOwningList(std::list<T*>*& owned, std::list<T*>* incoming)
{
    if (incoming == owned)
        return;
    const std::vector<T*> keep = incoming != nullptr ? DistinctElements(*incoming) : std::vector<T*>();
    std::list<T*>* next = (incoming != nullptr) ? incoming : new std::list<T*>;
    DeleteElements(*owned, keep);
    delete owned;
    owned = next;
}

// 1 when both hold equal elements (their IsEqual) in the same order, 0 otherwise.
template <typename T> int IsEqualOwningList(const std::list<T*>& mine, const std::list<T*>& theirs)
{
    if (mine.size() != theirs.size())
        return 0;
    auto other = theirs.begin();
    for (const T* item : mine) {
        const T* counterpart = *other++;
        if (item == nullptr || counterpart == nullptr) {
            if (item != counterpart)
                return 0;
            continue;
        }
        if (!item->IsEqual(*counterpart))
            return 0;
    }
    return 1;
}

} // namespace detail
} // namespace LibVEKData

#endif
