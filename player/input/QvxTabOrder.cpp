/*
 * Sorts the characters that tab navigation walks, and gives back the references that focus groups
 * and move requests hold. Sort numbers the entries as collected, then runs a quicksort with the
 * comparison for tab indexes or for positions; short ranges finish in an insertion sort. Sorting
 * moves raw character pointers and leaves reference counts alone.
 */
#include "player/input/QvxTabOrder.h"

#include "player/QvxScriptCharacter.h"
#include "script/vm/QvxCharacterPathRef.h"

void QvxFocusGroup::ClearTabList()
{
    for (uint32_t i = tabList.Size(); i-- > 0;)
        tabList[i]->Release();
    tabList.Clear();
    // Cleared with the list, so that kTabListBuilt does not stand for an emptied one.
    flags = 0;
}

QvxFocusGroup::~QvxFocusGroup()
{
    ClearTabList();
    if (modalClip)
        modalClip->Release();
}

QvxFocusMoveRequest::~QvxFocusMoveRequest()
{
    if (current)
        current->Release();
}

namespace
{
using Entry = QvxTabOrder::Entry;
using Less = bool (*)(const Entry&, const Entry&);

void Swap(Entry& a, Entry& b)
{
    Entry t = a;
    a = b;
    b = t;
}

void InsertionSort(Entry* entries, uint32_t count, Less less)
{
    for (uint32_t i = 1; i < count; ++i)
    {
        Entry moving = entries[i];
        uint32_t j = i;
        while (j > 0 && less(moving, entries[j - 1]))
        {
            entries[j] = entries[j - 1];
            --j;
        }
        entries[j] = moving;
    }
}

// The pivot leaves the range after each partition and every index stays within
// [first, last], so neither termination nor the bounds depend on the comparison being
// consistent. The smaller side recurses, the larger one loops: the depth stays
// logarithmic.
void QuickSort(Entry* entries, uint32_t first, uint32_t last, Less less)
{
    while (last > first && last - first + 1 >= 10)
    {
        const uint32_t middle = first + (last - first) / 2;
        Swap(entries[middle], entries[last]);
        const Entry pivot = entries[last];
        uint32_t store = first;
        // Entries in [first, store) compared less than the pivot, those in [store, k) did not.
        for (uint32_t k = first; k < last; ++k)
        {
            if (less(entries[k], pivot))
            {
                Swap(entries[k], entries[store]);
                ++store;
            }
        }
        Swap(entries[store], entries[last]);
        const uint32_t leftCount = store - first;
        const uint32_t rightCount = last - store;
        if (leftCount < rightCount)
        {
            if (leftCount > 1)
                QuickSort(entries, first, store - 1, less);
            first = store + 1;
        }
        else
        {
            if (rightCount > 1)
                QuickSort(entries, store + 1, last, less);
            if (store == first)
                return;
            last = store - 1;
        }
    }
    // Ranges of nine entries or fewer end here.
    if (last > first)
        InsertionSort(entries + first, last - first + 1, less);
}

float Absolute(float value)
{
    return value < 0.0f ? -value : value;
}
} // namespace

bool QvxTabOrder::ByPosition(const Entry& a, const Entry& b)
{
    const float centreYa = (a.rect.top + a.rect.bottom) * 0.5f;
    const float centreYb = (b.rect.top + b.rect.bottom) * 0.5f;
    // Any one match is enough: spans 0 to 400 and 300 to 410 are far apart at top and centre, but
    // their bottoms differ by 10, so they share a row.
    const bool oneRow = Absolute(a.rect.top - b.rect.top) <= 20.0f ||
                        Absolute(a.rect.bottom - b.rect.bottom) <= 20.0f || Absolute(centreYa - centreYb) <= 20.0f;
    if (oneRow)
    {
        const float centreXa = (a.rect.left + a.rect.right) * 0.5f;
        const float centreXb = (b.rect.left + b.rect.right) * 0.5f;
        return centreXa < centreXb || (centreXa == centreXb && a.order < b.order);
    }
    // No tie-break is needed: centres this close would have made one row.
    return centreYa < centreYb;
}

void QvxTabOrder::Sort(Entry* entries, uint32_t count, bool byTabIndex)
{
    // Numbered before sorting because the partition swaps can reorder equal entries; the
    // comparisons settle ties by this number.
    for (uint32_t i = 0; i < count; ++i)
        entries[i].order = i;
    // Also keeps count - 1 from wrapping round on an empty list.
    if (count < 2)
        return;
    QuickSort(entries, 0, count - 1, byTabIndex ? &ByTabIndex : &ByPosition);
}
