/*
 * Checks that QvxCharRangeSet keeps its ranges sorted and free of overlap while codes are added
 * and removed, and that lookups respect range ends. The first test runs one sequence of operations
 * on a single set and compares its complete contents after each step; the second probes codes on
 * both sides of each boundary.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/KernelFixture.h"
#include "text/QvxCharRangeSet.h"

namespace
{
class CharRangeSetTest : public KernelTest
{
protected:
    // "first+count:data" per range.
    static std::string Describe(const QvxCharRangeSet& set)
    {
        std::string out;
        for (uint32_t i = 0; i < set.RangeCount(); ++i)
        {
            const QvxCharRangeSet::Range& r = set.RangeAt(i);
            out += (out.empty() ? "" : " ") + std::to_string(r.first) + "+" + std::to_string(r.count) + ":" +
                   std::to_string(r.data);
        }
        return out;
    }
};

TEST_F(CharRangeSetTest, AddingOverwritesAndSplitsWhatItOverlapsAndKeepsTheOrder)
{
    struct Op
    {
        bool add;
        uint32_t first;
        // Wide enough for kToEnd, which only Remove receives. Add gets the count narrowed to 32
        // bits, so counts in add rows must fit there.
        int64_t count;
        uint32_t data;
        const char* after;
    };
    // Each row starts from the result of the row before, so the order matters. Adding 18+14 covers
    // codes 18 to 31: it cuts 16+4 to 16+2 and leaves 32+3 of 30+5. Removing 15+5 then covers 15
    // to 19, which shortens 14+2, deletes 16+2 and moves the start of 18+14 to 20+12.
    const Op ops[] = {
        {true, 10, 10, 1, "10+10:1"},
        {true, 30, 5, 2, "10+10:1 30+5:2"},
        {true, 0, 3, 3, "0+3:3 10+10:1 30+5:2"},
        {true, 14, 2, 4, "0+3:3 10+4:1 14+2:4 16+4:1 30+5:2"},       // inside one range: split
        {true, 18, 14, 5, "0+3:3 10+4:1 14+2:4 16+2:1 18+14:5 32+3:2"}, // across: both cut
        {false, 15, 5, 0, "0+3:3 10+4:1 14+1:4 20+12:5 32+3:2"},
        {false, 11, 1, 0, "0+3:3 10+1:1 12+2:1 14+1:4 20+12:5 32+3:2"}, // a hole: split
        {true, 0, 100, 6, "0+100:6"},                                   // covers every range
        {false, 50, QvxCharRangeSet::kToEnd, 0, "0+50:6"},
        {false, 0, 50, 0, ""},
    };
    QvxCharRangeSet set;
    for (const Op& op : ops)
    {
        if (op.add)
            ASSERT_TRUE(set.Add(op.first, uint32_t(op.count), op.data));
        else
            ASSERT_TRUE(set.Remove(op.first, op.count));
        EXPECT_EQ(Describe(set), op.after) << (op.add ? "add " : "remove ") << op.first << "+" << op.count;
    }
    EXPECT_TRUE(set.IsEmpty());
}

TEST_F(CharRangeSetTest, ContainsOnlyCodesInsideARangeAndAnEmptySetNone)
{
    QvxCharRangeSet set;
    EXPECT_FALSE(set.Contains(0));
    EXPECT_FALSE(set.Contains('a'));
    set.Add('a', 26);
    // In 32 bits, 0xFFFFFFFF + 10 would wrap to 9, so the count must be cut to 1 to keep the range
    // from ending before it starts.
    set.Add(0xFFFFFFFFu, 10);  // cut at the end of the code space
    struct Row
    {
        uint32_t code;
        bool in;
    } rows[] = {{'a' - 1, false}, {'a', true}, {'z', true}, {'z' + 1, false}, {0xFFFFFFFEu, false},
                {0xFFFFFFFFu, true}};
    for (const Row& row : rows)
        EXPECT_EQ(set.Contains(row.code), row.in) << row.code;
    EXPECT_EQ(set.RangeAt(1).count, 1u);
}
} // namespace
