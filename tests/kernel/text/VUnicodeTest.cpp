#include "kernel/text/VUnicode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

// The space set, the case tables and their bit sets in one table-driven pass: every
// character of the Basic Multilingual Plane is classified, so a wrong bit in a page or a
// wrong page index shows up as a mismatch with the pair tables.
TEST(VUnicodeTest, CaseTablesAndSpaceSetAgreeForEveryCharacter)
{
    size_t upperCount = 0;
    size_t lowerCount = 0;
    const VUnicodePair* toUpper = VUnicode::GetToUpperTable(&upperCount);
    const VUnicodePair* toLower = VUnicode::GetToLowerTable(&lowerCount);
    ASSERT_EQ(upperCount, 636u);
    ASSERT_EQ(lowerCount, 673u);

    const auto byKey = [](const VUnicodePair& a, const VUnicodePair& b) { return a.key < b.key; };
    EXPECT_TRUE(std::is_sorted(toUpper, toUpper + upperCount, byKey));
    EXPECT_TRUE(std::is_sorted(toLower, toLower + lowerCount, byKey));

    const std::set<uint32_t> spaces = {0x0009, 0x000A, 0x000B, 0x000C, 0x000D, 0x0020, 0x00A0, 0x1680,
                                       0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007,
                                       0x2008, 0x2009, 0x200A, 0x200B, 0x2028, 0x2029, 0x202F, 0x3000};
    ASSERT_EQ(spaces.size(), 24u);

    size_t u = 0;
    size_t l = 0;
    for (uint32_t c = 0; c <= 0xFFFF; ++c)
    {
        const bool hasUpper = u < upperCount && toUpper[u].key == c;
        const bool hasLower = l < lowerCount && toLower[l].key == c;
        ASSERT_EQ(VUnicode::IsLower(c), hasUpper) << std::hex << c;
        ASSERT_EQ(VUnicode::IsUpper(c), hasLower) << std::hex << c;
        ASSERT_EQ(VUnicode::ToUpper(c), hasUpper ? toUpper[u].value : c) << std::hex << c;
        ASSERT_EQ(VUnicode::ToLower(c), hasLower ? toLower[l].value : c) << std::hex << c;
        ASSERT_EQ(VUnicode::IsSpace(c), spaces.count(c) == 1) << std::hex << c;
        u += hasUpper;
        l += hasLower;
    }
    EXPECT_EQ(u, upperCount);
    EXPECT_EQ(l, lowerCount);
}

// Spot values at run boundaries and the irregular mappings, written from the Unicode
// data rather than from the run list.
TEST(VUnicodeTest, CaseMappingMatchesKnownLetters)
{
    struct Row
    {
        uint32_t c;
        uint32_t upper;
        uint32_t lower;
    };
    const Row rows[] = {
        {'a', 'A', 'a'},       {'Z', 'Z', 'z'},       {'@', '@', '@'},       {0x00DF, 0x00DF, 0x00DF},
        {0x00E0, 0x00C0, 0x00E0}, {0x00F7, 0x00F7, 0x00F7}, {0x00FF, 0x0178, 0x00FF}, {0x0178, 0x0178, 0x00FF},
        {0x0130, 0x0130, 0x0130}, {0x0131, 0x0131, 0x0131}, {0x0149, 0x0149, 0x0149}, {0x017F, 0x017F, 0x017F},
        {0x01C4, 0x01C4, 0x01C6}, {0x01C5, 0x01C5, 0x01C5}, {0x01C6, 0x01C4, 0x01C6}, {0x01DD, 0x018E, 0x01DD},
        {0x0253, 0x0181, 0x0253}, {0x03C2, 0x03A3, 0x03C2}, {0x03C3, 0x03A3, 0x03C3}, {0x03A3, 0x03A3, 0x03C3},
        {0x0386, 0x0386, 0x03AC}, {0x03CC, 0x038C, 0x03CC}, {0x0451, 0x0401, 0x0451}, {0x0430, 0x0410, 0x0430},
        {0x0561, 0x0531, 0x0561}, {0x10A0, 0x10A0, 0x10D0}, {0x10D0, 0x10D0, 0x10D0}, {0x1E01, 0x1E00, 0x1E01},
        {0x1F51, 0x1F59, 0x1F51}, {0x1F52, 0x1F52, 0x1F52}, {0x1FE5, 0x1FEC, 0x1FE5}, {0x1F7D, 0x1FFB, 0x1F7D},
        {0x2170, 0x2160, 0x2170}, {0x24D0, 0x24B6, 0x24D0}, {0xFF41, 0xFF21, 0xFF41}, {0xFF3A, 0xFF3A, 0xFF5A},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << std::hex << row.c);
        EXPECT_EQ(VUnicode::ToUpper(row.c), row.upper);
        EXPECT_EQ(VUnicode::ToLower(row.c), row.lower);
    }
}

// Characters beyond 16 bits must not be folded onto their low 16 bits: U+1FF41 would
// become U+FF21 and U+13000 would count as the ideographic space.
TEST(VUnicodeTest, CharactersAboveSixteenBitsAreNotTruncated)
{
    const uint32_t wide[] = {0x1FF41, 0x1FF21, 0x10061, 0x10041, 0x13000, 0x10020, 0x110009, 0x7FFFFFFF};
    for (uint32_t c : wide)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c);
        EXPECT_EQ(VUnicode::ToUpper(c), c);
        EXPECT_EQ(VUnicode::ToLower(c), c);
        EXPECT_FALSE(VUnicode::IsSpace(c));
        EXPECT_FALSE(VUnicode::IsLower(c));
        EXPECT_FALSE(VUnicode::IsUpper(c));
    }
}

TEST(VUnicodeTest, IsAllSpaceRejectsNulAndOtherCharactersInRange)
{
    struct Row
    {
        const char* text;
        ptrdiff_t length;
        bool allSpace;
    };
    const Row rows[] = {
        {"", 0, true},
        {"x", 0, true},
        {" \t\r\n", 4, true},
        {" \xE3\x80\x80 ", 5, true},        // ideographic space
        {"\xE2\x80\x8B", 3, true},          // zero width space
        {"\xEF\xBB\xBF", 3, false},         // byte order mark
        {"\xC2\x85", 2, false},             // next line
        {" a", 2, false},
        {" a", 1, true},
        {"  \0 ", 4, false},
        {" \xC2", 2, false},                // cut sequence reaches the NUL
        {"  ", -1, true},
        {" x", -1, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << '"' << row.text << "\" " << row.length);
        EXPECT_EQ(VUnicode::IsAllSpace(row.text, row.length), row.allSpace);
    }
}

TEST(VUnicodeTest, LowerBoundFindsFirstEntryNotBelowKey)
{
    const VUnicodePair table[] = {{2, 0}, {4, 0}, {4, 1}, {9, 0}};
    struct Row
    {
        uint16_t key;
        size_t index;
    };
    const Row rows[] = {{0, 0}, {2, 0}, {3, 1}, {4, 1}, {5, 3}, {9, 3}, {10, 4}};
    for (const Row& row : rows)
        EXPECT_EQ(VUnicode::LowerBound(table, 0, 4, row.key, VUnicode::PairLess), row.index) << row.key;
    EXPECT_EQ(VUnicode::LowerBound(table, 2, 4, 0, VUnicode::PairLess), 2u);
    EXPECT_EQ(VUnicode::LowerBound(table, 1, 1, 9, VUnicode::PairLess), 1u);
}

// Letters, decimal digits and hexadecimal digits at block edges and at characters whose
// category is easy to get wrong (other numbers, letter numbers, marks), with two that
// only Unicode 14.0 made letters (U+0870, U+9FFF).
TEST(VUnicodeTest, LetterAndDigitClassesFollowUnicode14)
{
    struct Row
    {
        uint32_t c;
        bool letter;
        bool digit;
        bool hex;
    };
    const Row rows[] = {
        {'A', true, false, true},     {'F', true, false, true},     {'G', true, false, false},
        {'z', true, false, false},    {'f', true, false, true},     {'0', false, true, true},
        {'9', false, true, true},     {'_', false, false, false},   {'@', false, false, false},
        {0x00AA, true, false, false}, {0x00B5, true, false, false}, {0x00D7, false, false, false},
        {0x00B2, false, false, false}, {0x0221, true, false, false}, {0x0660, false, true, false},
        {0x0670, false, false, false}, {0x0870, true, false, false}, {0x0E50, false, true, false},
        {0x2160, false, false, false}, {0x3005, true, false, false}, {0x3007, false, false, false},
        {0x4E00, true, false, false}, {0x9FFF, true, false, false}, {0xA8D0, false, true, false},
        {0xAC00, true, false, false}, {0xD7A3, true, false, false}, {0xD7A4, false, false, false},
        {0xD800, false, false, false}, {0xE000, false, false, false}, {0xFF10, false, true, false},
        {0xFF21, true, false, false}, {0x1F600, false, false, false}, {0x10041, false, false, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << std::hex << row.c);
        EXPECT_EQ(VUnicode::IsLetter(row.c), row.letter);
        EXPECT_EQ(VUnicode::IsDecimalDigit(row.c), row.digit);
        EXPECT_EQ(VUnicode::IsLetterOrDigit(row.c), row.letter || row.digit);
        EXPECT_EQ(VUnicode::IsHexDigit(row.c), row.hex);
    }
}

// The letter-and-digit table is the union of the other two, the named tables answer as
// the functions do, and the sizes match the Unicode 14.0 database (48965 letters and 370
// decimal digits in the Basic Multilingual Plane), so a lost or doubled range shows.
TEST(VUnicodeTest, LetterDigitTableIsUnionOfLetterAndDigitTables)
{
    size_t letters = 0;
    size_t digits = 0;
    size_t hexDigits = 0;
    for (uint32_t c = 0; c <= 0xFFFF; ++c)
    {
        const bool letter = VUnicode::IsLetter(c);
        const bool digit = VUnicode::IsDecimalDigit(c);
        ASSERT_FALSE(letter && digit) << std::hex << c;
        ASSERT_EQ(VUnicode::IsLetterOrDigit(c), letter || digit) << std::hex << c;
        ASSERT_EQ(VUnicodeLetterTable.Contains(c), letter) << std::hex << c;
        ASSERT_EQ(VUnicodeDigitTable.Contains(c), digit) << std::hex << c;
        ASSERT_EQ(VUnicodeLetterDigitTable.Contains(c), letter || digit) << std::hex << c;
        ASSERT_EQ(VUnicodeHexDigitTable.Contains(c), VUnicode::IsHexDigit(c)) << std::hex << c;
        ASSERT_EQ(VUnicodeSpaceTable.Contains(c), VUnicode::IsSpace(c)) << std::hex << c;
        letters += letter;
        digits += digit;
        hexDigits += VUnicode::IsHexDigit(c);
    }
    EXPECT_EQ(letters, 48965u);
    EXPECT_EQ(digits, 370u);
    EXPECT_EQ(hexDigits, 22u);
}
