#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "script/vm/VASCallInfo.h"
#include "script/vm/values/VASVariant.h"

class QvxLogState;
class VASRunContext;
class VASScriptObject;

// Array.prototype.sort and sortOn, the sort constants of the Array class object, and the
// text collation that String.prototype.localeCompare shares.
//
// A sort never works inside the array it sorts: the elements are copied into private
// storage holding counted references that no script can reach, ordered there by an
// in-place quicksort with a failure check (an inconsistent compare function ends the
// sort, keeping the order reached), and written back when the sort is over. A compare
// function may therefore empty, splice, refill or re-sort the array (or its `this`, the
// scratch array the sort made through _global.Array) without freeing or moving what the
// sort is looking at; what the array holds afterwards is the sort's result.

// The flags of sort and sortOn.
enum : uint32_t
{
    kVASSortCaseInsensitive = 0x01,
    kVASSortDescending = 0x02,
    kVASSortUniqueSort = 0x04,
    kVASSortReturnIndexedArray = 0x08,
    kVASSortNumeric = 0x10,
    kVASSortLocale = 0x400,
};

// The collation of texts that does not depend on the machine's locale: the two UTF-8
// texts are compared code point by code point after folding each through the kernel's
// lower-case map; when they are equal so, a case-sensitive comparison breaks the tie by
// the unfolded code points, a case-insensitive one answers 0. A text that is a prefix of
// the other comes first. An embedded NUL is a character like any other. -1, 0 or 1.
int VAS_CollateText(const char* a, size_t aSize, const char* b, size_t bSize, bool ignoreCase);
int VAS_CollateText(const VASAtom& a, const VASAtom& b, bool ignoreCase);

// The element comparison of one sort (or of one field of sortOn): a user compare
// function called with `this` = the sort's scratch array, or the flags' numeric, text,
// case-insensitive or collated comparison; DESCENDING negates (saturating, so the most
// negative integer becomes the largest).
class VASArraySortComparator
{
public:
    // What a comparison learns of a value that no script can change (a primitive): its
    // text and its number, made once per sort.
    struct Key
    {
        VASAtom text;
        double number = 0.0;
        uint8_t state = 0;
    };

    VASArraySortComparator(VASRunContext& ctx, VASScriptObject* scratch, uint32_t flags, const VASClosureRef& function);

    // The comparison of two values; the keys (null: none kept) cache what primitives
    // convert to.
    int32_t Compare(const VASVariant& a, Key* aKey, const VASVariant& b, Key* bKey);
    uint32_t GetFlags() const { return m_flags; }
    bool HasFunction() const { return !m_function.IsEmpty(); }

private:
    int32_t CallFunction(const VASVariant& a, const VASVariant& b);
    bool ReadNumber(const VASVariant& value, Key* key, double* out);
    VASAtom ReadText(const VASVariant& value, Key* key);

    VASRunContext& m_ctx;
    VASScriptObject* m_scratch;
    uint32_t m_flags;
    VASClosureRef m_function;
};

// The comparisons a sort makes between two counts of its work.
constexpr uint32_t kVASSortWorkChunk = 4096;

// The quicksort of the elements [0, count) of `e` with the comparison
// `compare(a, b)` (negative: a before b). Ranges of 10 and more are split around a
// median-of-three pivot; shorter ones are sorted by insertion; the larger part of a split
// waits on a bounded stack. False when the partition scans ran off their range: the
// comparison is inconsistent and the elements stay in the order reached.
//
// The comparisons are counted here, in a local count, and told to
// `compare.CountWork(kVASSortWorkChunk)` once per chunk, so a cheap comparison pays
// nothing to be counted. When that answers true (the script time is out) every
// comparison after it answers "before", which runs the next partition scan off its range
// at once: the sort ends with false, and the caller abandons it.
//
// The elements may be positions into other storage or the sorted items themselves (which
// keeps the scans on neighbouring memory); either way the same comparisons and swaps run.
template <class T, class Compare>
bool VAS_QuickSort(T* e, uint32_t count, Compare& compare)
{
    using std::swap;
    uint32_t uncounted = 0;
    bool stopped = false;
    auto before = [&](const T& a, const T& b) {
        if (++uncounted == kVASSortWorkChunk)
        {
            uncounted = 0;
            stopped = stopped || compare.CountWork(kVASSortWorkChunk);
        }
        return stopped || compare(a, b) < 0;
    };
    struct Range
    {
        int64_t start;
        int64_t end;
    };
    // The smaller part of a split is sorted first, so at most one waiting range per
    // halving: 33 for 32-bit counts.
    Range stack[40];
    int top = 0;
    int64_t start = 0;
    int64_t end = count;
    for (;;)
    {
        int64_t n = end - start;
        if (n >= 10)
        {
            int64_t mid = start + n / 2;
            swap(e[start], e[mid]);
            if (before(e[end - 1], e[start + 1]))
                swap(e[end - 1], e[start + 1]);
            if (before(e[start], e[start + 1]))
                swap(e[start], e[start + 1]);
            if (before(e[end - 1], e[start]))
                swap(e[end - 1], e[start]);
            // The pivot stays at `start` until the scans meet: they swap only elements
            // above it (i > start and j >= i).
            const T& pivot = e[start];
            int64_t i = start + 1;
            int64_t j = end - 1;
            for (;;)
            {
                do
                {
                    if (++i >= end)
                        return false;
                } while (before(e[i], pivot));
                // Below the range is still inside the elements; below 0 is not.
                do
                {
                    if (--j < 0)
                        return false;
                } while (before(pivot, e[j]));
                if (i > j)
                {
                    swap(e[start], e[j]);
                    break;
                }
                swap(e[i], e[j]);
            }
            int64_t leftEnd = j;
            int64_t rightStart = i;
            bool leftLarger = leftEnd - start > end - rightStart;
            Range larger = leftLarger ? Range{start, leftEnd} : Range{rightStart, end};
            if (larger.end - larger.start >= 2)
            {
                if (top == int(sizeof stack / sizeof stack[0]))
                    return false;
                stack[top++] = larger;
            }
            if (leftLarger)
                start = rightStart;
            else
                end = leftEnd;
            continue;
        }
        for (int64_t k = start + 1; k < end; ++k)
            for (int64_t m = k; m > start && before(e[m], e[m - 1]); --m)
                swap(e[m], e[m - 1]);
        if (top == 0)
            return true;
        --top;
        start = stack[top].start;
        end = stack[top].end;
    }
}

// The natives of sort and sortOn.
void VAS_ArraySort(const VASCallInfo& info);
void VAS_ArraySortOn(const VASCallInfo& info);
// sort and sortOn, for the Array prototype.
extern const VASMethodEntry kVASArraySortMethods[];
// CASEINSENSITIVE, DESCENDING, UNIQUESORT, RETURNINDEXEDARRAY, NUMERIC and LOCALE as
// integers on the Array class object, DontEnum and DontDelete.
void VAS_InstallArraySortConstants(const VASLookupContext& lookup, VASScriptObject* constructor);
