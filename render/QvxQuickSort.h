#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

// The one sort of mesh generation: the tessellator's scan lines, chains and pieces, the
// anti-aliasing generator's edges and the rasterizer's arrays all go through it.
//
// Quicksort with the median of the first, middle and last element as pivot; ranges of
// fewer than 10 elements are finished by insertion sort; the larger part of a partition
// is pushed on an explicit stack while the smaller one is sorted next, so the stack
// never holds more than log2(count) ranges. `less` is a strict less-than. Not stable.
//
// `Array` is anything indexed by uint32_t that yields element references: a pointer, a
// VArray or a VPagedArray. The scans are bounded by the range ends, so a comparison that
// is not a strict weak order (NaN keys) leaves the order unspecified but never reads or
// writes outside [0, count).
namespace QvxSortDetail
{
constexpr uint32_t kInsertionBelow = 10;

template <class Array, class Less>
void InsertionSort(Array& a, uint32_t lo, uint32_t hi, Less& less)
{
    using T = std::remove_reference_t<decltype(a[0])>;
    for (uint32_t i = lo + 1; i <= hi; ++i)
    {
        T value = a[i];
        uint32_t j = i;
        while (j > lo && less(value, a[j - 1]))
        {
            a[j] = a[j - 1];
            --j;
        }
        a[j] = value;
    }
}
}

template <class Array, class Less>
void QvxQuickSort(Array& a, uint32_t count, Less less)
{
    using T = std::remove_reference_t<decltype(a[0])>;
    using std::swap;
    if (count < 2)
        return;

    struct Range
    {
        uint32_t lo, hi;
    };
    Range stack[64];
    uint32_t depth = 0;
    uint32_t lo = 0;
    uint32_t hi = count - 1;
    for (;;)
    {
        if (hi - lo + 1 < QvxSortDetail::kInsertionBelow)
        {
            QvxSortDetail::InsertionSort(a, lo, hi, less);
            if (depth == 0)
                return;
            --depth;
            lo = stack[depth].lo;
            hi = stack[depth].hi;
            continue;
        }

        // Median of three: afterwards a[lo] <= a[mid] <= a[hi].
        uint32_t mid = lo + (hi - lo) / 2;
        if (less(a[mid], a[lo]))
            swap(a[mid], a[lo]);
        if (less(a[hi], a[mid]))
        {
            swap(a[hi], a[mid]);
            if (less(a[mid], a[lo]))
                swap(a[mid], a[lo]);
        }
        // The pivot waits at hi - 1; a[lo] and a[hi] are already on their sides.
        swap(a[mid], a[hi - 1]);
        T pivot = a[hi - 1];
        uint32_t i = lo;
        uint32_t j = hi - 1;
        for (;;)
        {
            do
                ++i;
            while (i < hi - 1 && less(a[i], pivot));
            do
                --j;
            while (j > lo && less(pivot, a[j]));
            if (i >= j)
                break;
            swap(a[i], a[j]);
        }
        swap(a[i], a[hi - 1]);

        // Left part [lo, i - 1], right part [i + 1, hi]; the pivot sits at i.
        uint32_t leftCount = i - lo;
        uint32_t rightCount = hi - i;
        Range left{lo, i > lo ? i - 1 : lo};
        Range right{i + 1 <= hi ? i + 1 : hi, hi};
        if (leftCount <= 1 && rightCount <= 1)
        {
            if (depth == 0)
                return;
            --depth;
            lo = stack[depth].lo;
            hi = stack[depth].hi;
            continue;
        }
        Range smaller = leftCount < rightCount ? left : right;
        Range larger = leftCount < rightCount ? right : left;
        uint32_t smallerCount = leftCount < rightCount ? leftCount : rightCount;
        if (smallerCount <= 1)
        {
            lo = larger.lo;
            hi = larger.hi;
            continue;
        }
        stack[depth++] = larger;
        lo = smaller.lo;
        hi = smaller.hi;
    }
}
