/*
 * Checks UTF-8 decoding, encoding, conversion to and from 16-bit text, and character counting
 * against tables of hand-written expected values. Each test walks its table, puts the row's name
 * or input into the failure trace, and compares the results and, where there is one, the cursor or
 * output buffer. Decoding takes forms up to six bytes and values above U+10FFFF, while conversion
 * to 16-bit text turns such values into U+FFFD. Tests share no state; within a decode case the
 * steps depend on each other, because one cursor runs through them.
 */
#include "kernel/text/VUTF8.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
struct DecodeStep
{
    uint32_t codePoint;
    // Compared as well as the code point, since a decoder could give the right replacement
    // character and still skip or repeat a byte.
    size_t offsetAfter;  // cursor position after the call, from the start of the text
};

struct DecodeCase
{
    const char* name;
    std::string bytes;
    std::vector<DecodeStep> steps;  // the calls up to and including the first that answers 0
};

// Takes unsigned values because a braced list of char would reject constants such as 0xC3 as
// narrowing where char is signed.
std::string Bytes(std::initializer_list<unsigned> list)
{
    std::string s;
    for (unsigned b : list)
        s.push_back(static_cast<char>(b));
    return s;
}
}

// The whole decode policy in one table: every form length, each way a sequence can be
// malformed, where the cursor stops, and the end of text inside a sequence.
TEST(VUTF8Test, DecodePolicyHandlesEveryFormAndMalformedInput)
{
    // An overlong form is consumed whole and gives one U+FFFD: E0 9F BF carries 0x7FF, which fits
    // two bytes, so the cursor moves 3. A sequence broken by a wrong byte gives U+FFFD but leaves
    // that byte unread: after C3 41 the cursor is at 1 and the next call returns 0x41. C0 80
    // carries the value 0, yet gives U+FFFD, so it is not mistaken for the end of text.
    const DecodeCase cases[] = {
        {"ascii", "A", {{0x41, 1}, {0, 1}}},
        {"two bytes", Bytes({0xC3, 0xA9}), {{0xE9, 2}, {0, 2}}},
        {"largest two bytes", Bytes({0xDF, 0xBF}), {{0x7FF, 2}, {0, 2}}},
        {"overlong two bytes consumes both", Bytes({0xC0, 0x80}), {{0xFFFD, 2}, {0, 2}}},
        {"broken sequence rereads the byte", Bytes({0xC3, 0x41}), {{0xFFFD, 1}, {0x41, 2}, {0, 2}}},
        {"NUL inside a sequence ends the text", Bytes({0xE2, 0x82}), {{0, 2}, {0, 2}}},
        {"smallest three bytes", Bytes({0xE0, 0xA0, 0x80}), {{0x800, 3}, {0, 3}}},
        {"overlong three bytes", Bytes({0xE0, 0x9F, 0xBF}), {{0xFFFD, 3}, {0, 3}}},
        {"private use", Bytes({0xEE, 0x80, 0x80}), {{0xE000, 3}, {0, 3}}},
        {"high surrogate", Bytes({0xED, 0xA0, 0x80}), {{0xFFFD, 3}, {0, 3}}},
        {"low surrogate", Bytes({0xED, 0xBF, 0xBF}), {{0xFFFD, 3}, {0, 3}}},
        {"U+FFFE", Bytes({0xEF, 0xBF, 0xBE}), {{0xFFFD, 3}, {0, 3}}},
        {"U+FFFF", Bytes({0xEF, 0xBF, 0xBF}), {{0xFFFD, 3}, {0, 3}}},
        {"four bytes", Bytes({0xF0, 0x9F, 0x98, 0x80}), {{0x1F600, 4}, {0, 4}}},
        {"overlong four bytes", Bytes({0xF0, 0x8F, 0xBF, 0xBF}), {{0xFFFD, 4}, {0, 4}}},
        {"four bytes above U+10FFFF", Bytes({0xF4, 0x90, 0x80, 0x80}), {{0x110000, 4}, {0, 4}}},
        {"largest four bytes", Bytes({0xF7, 0xBF, 0xBF, 0xBF}), {{0x1FFFFF, 4}, {0, 4}}},
        {"four bytes cut by NUL", Bytes({0xF0, 0x9F, 0x98}), {{0, 3}, {0, 3}}},
        {"five bytes", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80}), {{0x200000, 5}, {0, 5}}},
        {"overlong five bytes", Bytes({0xF8, 0x87, 0xBF, 0xBF, 0xBF}), {{0xFFFD, 5}, {0, 5}}},
        {"six bytes", Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}), {{0x4000000, 6}, {0, 6}}},
        {"largest six bytes", Bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}), {{0x7FFFFFFF, 6}, {0, 6}}},
        {"overlong six bytes", Bytes({0xFC, 0x83, 0xBF, 0xBF, 0xBF, 0xBF}), {{0xFFFD, 6}, {0, 6}}},
        {"lone continuation byte", Bytes({0x80, 0x41}), {{0xFFFD, 1}, {0x41, 2}, {0, 2}}},
        {"byte FE", Bytes({0xFE}), {{0xFFFD, 1}, {0, 1}}},
        {"byte FF", Bytes({0xFF}), {{0xFFFD, 1}, {0, 1}}},
        {"broken sequence in the middle", Bytes({0xE2, 0x28, 0xA1}), {{0xFFFD, 1}, {0x28, 2}, {0xFFFD, 3}, {0, 3}}},
        {"empty", "", {{0, 0}, {0, 0}}},
    };
    for (const DecodeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The terminator supplied by c_str() is what ends decoding, including inside a cut
        // sequence.
        const char* const start = c.bytes.c_str();
        const char* cursor = start;
        for (const DecodeStep& step : c.steps)
        {
            // An answer of 0 leaves the cursor on the terminator, so calling again is harmless;
            // cases that list 0 twice check this.
            EXPECT_EQ(VUTF8::NextChar(&cursor), step.codePoint);
            EXPECT_EQ(static_cast<size_t>(cursor - start), step.offsetAfter);
        }
    }
}

TEST(VUTF8Test, EncodeUsesTheShortestFormAtEveryBoundary)
{
    struct Row
    {
        uint32_t codePoint;
        std::string bytes;
    };
    // Rows sit on both sides of each change of length, for example 0x7FF in two bytes and 0x800 in
    // three. 0x80000000 needs more than 31 bits and has no form, so nothing is written and the
    // size is 0.
    const Row rows[] = {
        {0x41, "A"},
        {0x7F, Bytes({0x7F})},
        {0x80, Bytes({0xC2, 0x80})},
        {0x7FF, Bytes({0xDF, 0xBF})},
        {0x800, Bytes({0xE0, 0xA0, 0x80})},
        {0xFFFF, Bytes({0xEF, 0xBF, 0xBF})},
        {0x10000, Bytes({0xF0, 0x90, 0x80, 0x80})},
        {0x1FFFFF, Bytes({0xF7, 0xBF, 0xBF, 0xBF})},
        {0x200000, Bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {0x3FFFFFF, Bytes({0xFB, 0xBF, 0xBF, 0xBF, 0xBF})},
        {0x4000000, Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80})},
        {0x7FFFFFFF, Bytes({0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF})},
        {0x80000000, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.codePoint);
        char buffer[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
        // Starting at 1 shows that PutChar writes at the given position and advances it, rather
        // than writing at the start of the buffer.
        size_t position = 1;
        VUTF8::PutChar(buffer, &position, row.codePoint);
        EXPECT_EQ(position, 1 + row.bytes.size());
        EXPECT_EQ(VUTF8::GetEncodedSize(row.codePoint), row.bytes.size());
        EXPECT_EQ(std::string(buffer + 1, row.bytes.size()), row.bytes);
        // The longest form fills buffer[1] to buffer[6], so this guard byte is at most buffer[7],
        // the last element.
        EXPECT_EQ(buffer[1 + row.bytes.size()], 'x') << "wrote past its form";
        // Everything the decoder accepts comes back unchanged.
        if (!row.bytes.empty() && row.codePoint != 0xFFFF)
        {
            // U+FFFF is left out because the encoder writes it as EF BF BF but the decoder answers
            // U+FFFD for those bytes.
            const char* cursor = row.bytes.c_str();
            EXPECT_EQ(VUTF8::NextChar(&cursor), row.codePoint);
        }
    }
}

// A high half followed by a low half is joined: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, four bytes. A half without its partner is written as its own three-byte form, D83D as
// ED A0 BD.
TEST(VUTF8Test, WideTextWritesASurrogatePairAsOneCharacterAndStopsAtNul)
{
    const struct
    {
        const char* name;
        // A hex escape swallows every hex digit after it, so a letter such as 'a' behind one needs
        // a separate literal. The row with a NUL inside passes its length, or the string would end
        // there.
        std::u16string units;
        // Counts 16-bit units, so a count of 1 can split a pair. -1 means up to the NUL; other
        // negative counts give empty text.
        ptrdiff_t count;
        std::string bytes;
    } rows[] = {
        {"a pair", u"\xD83D\xDE00", -1, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"the first pair", u"\xD800\xDC00", -1, Bytes({0xF0, 0x90, 0x80, 0x80})},
        {"the last pair", u"\xDBFF\xDFFF", -1, Bytes({0xF4, 0x8F, 0xBF, 0xBF})},
        {"a pair among letters", u"a\xD83D\xDE00z", -1, Bytes({'a', 0xF0, 0x9F, 0x98, 0x80, 'z'})},
        {"a lone high half", u"\xD83D" u"a", -1, Bytes({0xED, 0xA0, 0xBD, 'a'})},
        {"a lone high half at the end", u"\xD83D", -1, Bytes({0xED, 0xA0, 0xBD})},
        {"a lone low half", u"\xDE00", -1, Bytes({0xED, 0xB8, 0x80})},
        {"halves the wrong way round", u"\xDE00\xD83D", -1, Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD})},
        {"a high half before a pair", u"\xD83D\xD83D\xDE00", -1, Bytes({0xED, 0xA0, 0xBD, 0xF0, 0x9F, 0x98, 0x80})},
        {"a pair cut by the count", u"\xD83D\xDE00", 1, Bytes({0xED, 0xA0, 0xBD})},
        {"a pair within the count", u"\xD83D\xDE00z", 2, Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {"units of 1, 2 and 3 bytes", u"a\xE9\x20AC", -1, Bytes({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC})},
        {"never past a NUL", std::u16string(u"a\xE9\x20AC\0z", 5), 5, Bytes({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC})},
        {"a count of 2", u"a\xE9\x20AC", 2, Bytes({'a', 0xC3, 0xA9})},
        {"a count of 0", u"a\xE9", 0, ""},
        {"a negative count", u"a\xE9", -2, ""},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        char out[16];
        // The fill leaves no zero in the buffer, so the text compares equal only if EncodeWide
        // writes its own terminator, even for empty output.
        std::memset(out, 'x', sizeof out);
        VUTF8::EncodeWide(out, row.units.c_str(), row.count);
        EXPECT_EQ(std::string(out), row.bytes);
        // For a count of -2 only the written text is checked, not the length.
        if (row.count >= -1)
            EXPECT_EQ(VUTF8::GetEncodedLengthOfWide(row.units.c_str(), row.count), row.bytes.size());
    }
}

TEST(VUTF8Test, DecodeToWideWritesCharactersAboveSixteenBitsAsPairs)
{
    const struct
    {
        const char* name;
        std::string text;
        // Counts characters, not units: 1 on a four-byte character yields two units. A count past
        // the end stops at the NUL.
        ptrdiff_t charCount;
        std::u16string units;
    } rows[] = {
        {"a four-byte character", "\xF0\x9F\x98\x80", -1, u"\xD83D\xDE00"},
        {"the first and the last", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", -1, u"\xD800\xDC00\xDBFF\xDFFF"},
        {"a count of characters, not units", "\xF0\x9F\x98\x80z", 1, u"\xD83D\xDE00"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", -1, u"\xFFFD"},
        {"a five-byte form", "\xF8\x88\x80\x80\x80", -1, u"\xFFFD"},
        {"letters", "a\xC3\xA9z", 2, u"a\xE9"},
        {"a count of 0", "abc", 0, u""},
        {"a negative count", "abc", -3, u""},
        {"a count past the end", "ab", 10, u"ab"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Nonzero filler again makes the comparison depend on a written terminator, which the
        // returned length does not include.
        char16_t out[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        EXPECT_EQ(VUTF8::GetWideLength(row.text.c_str(), row.charCount), row.units.size());
        EXPECT_EQ(VUTF8::DecodeToWide(out, row.text.c_str(), row.charCount), row.units.size());
        EXPECT_EQ(std::u16string(out), row.units);
    }
    // A character above U+FFFF goes to 16 bits and back whole.
    char16_t wide[4];
    VUTF8::DecodeToWide(wide, "\xF0\x9F\x98\x80");
    char back[8];
    VUTF8::EncodeWide(back, wide);
    EXPECT_EQ(std::string(back), "\xF0\x9F\x98\x80");
}

TEST(VUTF8Test, CountsAndOffsetsRespectTheByteLimit)
{
    const char* text = "h\xC3\xA9x";  // h, e-acute (2 bytes), x
    struct Row
    {
        ptrdiff_t byteLength;
        size_t count;
    };
    // A character counts when its first byte lies below the limit. With limit 2, h starts at 0 and
    // e-acute at 1, so the count is 2 although e-acute ends at 3.
    const Row counts[] = {{-1, 3}, {0, 0}, {-5, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {100, 3}};
    for (const Row& row : counts)
    {
        SCOPED_TRACE(row.byteLength);
        EXPECT_EQ(VUTF8::GetCharCount(text, row.byteLength), row.count);
    }

    struct OffsetRow
    {
        ptrdiff_t index;
        ptrdiff_t byteLength;
        size_t offset;
    };
    // An index beyond the text or the limit stops after the last character that starts inside it:
    // index 5 with limit 2 gives 3, past the limit itself. Negative indexes give 0.
    const OffsetRow offsets[] = {
        {0, -1, 0}, {-1, -1, 0}, {1, -1, 1}, {2, -1, 3}, {3, -1, 4}, {10, -1, 4},
        {5, 2, 3},  {5, 1, 1},   {2, 0, 0},  {2, -4, 0},
    };
    for (const OffsetRow& row : offsets)
    {
        SCOPED_TRACE(testing::Message() << row.index << " " << row.byteLength);
        EXPECT_EQ(VUTF8::GetByteOffset(row.index, text, row.byteLength), row.offset);
    }
}
