/*
 * Checks the quicksort on plain pointers and on a paged array, each time with a less-than function
 * passed in. Integer input is compared with std::sort, the paged array is checked for order
 * between neighbours, and input with NaN only for keeping its elements.
 */
#include "render/QvxQuickSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "kernel/containers/VPagedArray.h"
#include "tests/support/KernelFixture.h"

class QuickSortTest : public KernelTest
{
};

TEST_F(QuickSortTest, SortsLikeTheLibraryOnEveryInputShape)
{
    // A fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937 rng(3);
    for (uint32_t n : {0u, 1u, 2u, 9u, 10u, 11u, 64u, 1000u, 5000u})
        for (int shape = 0; shape < 5; ++shape)
        {
            std::vector<int> v(n);
            for (uint32_t i = 0; i < n; ++i)
            {
                switch (shape)
                {
                case 0: v[i] = int(rng() % 1000000); break;
                case 1: v[i] = int(rng() % 3); break;                // many duplicates
                case 2: v[i] = int(i); break;                        // sorted
                case 3: v[i] = int(n - i); break;                    // reversed
                // For n = 10 this gives 10 1 8 3 6 5 4 7 2 9: falling at even indices, rising at
                // odd ones.
                default: v[i] = int(i % 2 ? i : n - i); break;      // organ pipe
                }
            }
            std::vector<int> expected = v;
            std::sort(expected.begin(), expected.end());
            int* data = v.data();
            QvxQuickSort(data, n, [](int a, int b) { return a < b; });
            EXPECT_EQ(v, expected) << "n " << n << " shape " << shape;
        }
}

TEST_F(QuickSortTest, SortsPagedArrays)
{
    VPagedArray<float, 64, 4> pages;
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; ++i)
        pages.PushBack(float(rng() % 10000) * 0.5f);
    QvxQuickSort(pages, pages.Size(), [](float a, float b) { return a < b; });
    for (uint32_t i = 1; i < pages.Size(); ++i)
        EXPECT_LE(pages[i - 1], pages[i]);
}

// NaN compares false both ways and so seems equal to both 1 and 2, which are not equal to each
// other. A scan that relies on a comparison to stop can then run too far.
TEST_F(QuickSortTest, NaNKeysStayInsideTheArray)
{
    // Not a strict weak order: the result is unspecified, but no element may be lost
    // or written outside the range (the sanitizers watch the latter).
    std::vector<float> v;
    std::mt19937 rng(9);
    for (int i = 0; i < 2000; ++i)
        v.push_back(i % 7 == 0 ? std::nanf("") : float(rng() % 100));
    size_t nans = std::count_if(v.begin(), v.end(), [](float f) { return std::isnan(f); });
    float* data = v.data();
    QvxQuickSort(data, uint32_t(v.size()), [](float a, float b) { return a < b; });
    EXPECT_EQ(size_t(std::count_if(v.begin(), v.end(), [](float f) { return std::isnan(f); })), nans);
}
