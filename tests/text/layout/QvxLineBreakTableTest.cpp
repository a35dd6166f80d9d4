#include "text/layout/QvxLineBreakTable.h"

#include <gtest/gtest.h>

namespace
{
TEST(QvxLineBreakTableTest, TableHoldsItsEntriesInAscendingOrder)
{
    const QvxLineBreakTable::Entry* entries = QvxLineBreakTable::Entries();
    ASSERT_EQ(QvxLineBreakTable::EntryCount(), 111u);
    uint32_t counts[4] = {};
    for (uint32_t i = 0; i < QvxLineBreakTable::EntryCount(); ++i)
    {
        if (i > 0)
        {
            EXPECT_LT(entries[i - 1].code, entries[i].code) << i;
        }
        ASSERT_GE(entries[i].flags, 1) << i;
        ASSERT_LE(entries[i].flags, 3) << i;
        ++counts[entries[i].flags];
        EXPECT_EQ(QvxLineBreakTable::FlagsOf(entries[i].code), entries[i].flags) << i;
    }
    EXPECT_EQ(counts[1], 83u);
    EXPECT_EQ(counts[2], 27u);
    EXPECT_EQ(counts[3], 1u);
    EXPECT_EQ(QvxLineBreakTable::FlagsOf(u'a'), 0);
    EXPECT_EQ(QvxLineBreakTable::FlagsOf(0xFFFF), 0);
    EXPECT_EQ(QvxLineBreakTable::FlagsOf(0), 0);
}

TEST(QvxLineBreakTableTest, BreakRulesAllowAndBarTheRightPairs)
{
    struct Case
    {
        uint32_t options;
        char16_t before;
        char16_t after;
        bool allowed;
    };
    const uint32_t both = 0x06;
    const Case cases[] = {
        {both, u' ', u'b', true},      // "a b": after the space
        {both, u'-', u'b', true},      // "a-b": after the hyphen
        {both, u'a', u'b', false},     // "ab"
        {both, 0, u'b', false},        // start of the paragraph
        {both, u'\t', u'b', true},
        {both, u'\r', u'b', true},
        {both, 0x3000, u'b', true},    // ideographic space
        {both, 0x4E00, 0x4E8C, true},  // between ideographs
        {both, 0x4E00, 0x3002, false}, // before the ideographic full stop (flag 0x01)
        {0x04, 0x4E00, 0x3002, true},  // without the table
        {both, 0x300C, 0x4E00, false}, // after the left corner bracket (flag 0x02)
        {both, u' ', 0x2122, false},   // trade mark sign barred at line start
        {both, 0xFFE0, u'a', false},   // cent sign: flags 0x03, barred at the end...
        {both, u' ', 0xFFE0, false},   // ...and at the start
        {both, 0xAC00, 0xAC01, false}, // Hangul written in words
        {0x02, 0xAC00, 0xAC01, true},  // Hangul as CJK without option 0x04
        {both, 0x1100, 0x4E00, true},  // a jamo before an ideograph: the ideograph breaks
        {both, u'a', 0xFF10, true},    // fullwidth digit is a CJK break character
        {both, u'a', 0xFFDD, false},   // past the fullwidth block
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsLineBreakAllowed(c.options, c.before, c.after), c.allowed)
            << std::hex << c.options << " " << int(c.before) << " " << int(c.after);
}

TEST(QvxLineBreakTableTest, CjkRangesAndTheHangulOption)
{
    struct Case
    {
        char16_t c;
        bool plain;
        bool hangulWords;
    };
    const Case cases[] = {
        {0x10FF, false, false}, {0x1100, true, false},  {0x11FF, true, false},  {0x2FFF, false, false},
        {0x3000, true, true},   {0x3130, true, false},  {0x318F, true, false},  {0x3190, true, true},
        {0xAC00, true, false},  {0xD7A3, true, false},  {0xD7A4, true, true},   {0xD7AF, true, true},
        {0xD7B0, false, false}, {0xF900, true, true},   {0xFAFF, true, true},   {0xFF00, true, true},
        {0xFFDC, true, true},   {0xFFDD, false, false}, {u'a', false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsCjkBreakChar(0x02, c.c), c.plain) << std::hex << int(c.c);
        EXPECT_EQ(IsCjkBreakChar(0x06, c.c), c.hangulWords) << std::hex << int(c.c);
    }
    EXPECT_TRUE(IsLineBreakBarred(0x02, 0x3002, QvxLineBreakTable::kNotAtLineStart));
    EXPECT_FALSE(IsLineBreakBarred(0x02, 0x3002, QvxLineBreakTable::kNotAtLineEnd));
    EXPECT_FALSE(IsLineBreakBarred(0x04, 0x3002, QvxLineBreakTable::kNotAtLineStart));
}
} // namespace
