/*
 * Checks the byte layout of compact fonts at its lowest level: variable-length integers, packed
 * edge records, the cursor that reads them and the header parser. The integer tests compare the
 * encoder's bytes with literal ones and then read those literals back through a cursor, so an
 * encoder and a decoder that share a mistake cannot pass. Edge records are encoded and decoded
 * directly in a local buffer. Malformed input has to end in a failed cursor or in a header that
 * opens as 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fonts/compact/QvxCompactFontFormat.h"
#include "tests/support/KernelFixture.h"

namespace
{
// The encoder returns how many bytes it wrote, at most the 4 that out holds. The vector keeps just
// those, so comparing it checks the length along with the content.
std::vector<uint8_t> Bytes(uint32_t (*encode)(int32_t, uint8_t*), int32_t value)
{
    uint8_t out[4];
    uint32_t n = encode(value, out);
    return std::vector<uint8_t>(out, out + n);
}

std::vector<uint8_t> UBytes(uint32_t (*encode)(uint32_t, uint8_t*), uint32_t value)
{
    uint8_t out[4];
    uint32_t n = encode(value, out);
    return std::vector<uint8_t>(out, out + n);
}

using Flat = QvxCompactFlatBytes;

class QvxCompactFontFormatTest : public KernelTest
{
protected:
    // Copies the bytes into the storage type that the cursor and the header read from; they do not
    // take a vector.
    Flat Store(const std::vector<uint8_t>& bytes)
    {
        Flat flat;
        flat.Bytes().Resize(uint32_t(bytes.size()));
        for (size_t i = 0; i < bytes.size(); ++i)
            flat.Bytes()[uint32_t(i)] = bytes[i];
        return flat;
    }
};

// The value is doubled and the low bit says whether a second byte follows, least significant byte
// first. 63 gives 126 = 0x7E in one byte; 64 no longer fits seven signed bits and gives 64 * 2 + 1
// = 0x0081, stored as 81 00. The table holds both sides of that switch and both ends of the 15-bit
// range.
TEST_F(QvxCompactFontFormatTest, SInt15FormsMatchTheFormatByteForByte)
{
    struct Case
    {
        int32_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {0, {0x00}},         {-64, {0x80}},         {63, {0x7E}},          {64, {0x81, 0x00}},
        {-65, {0x7F, 0xFF}}, {-16384, {0x01, 0x80}}, {16383, {0xFF, 0x7F}}, {-1, {0xFE}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Bytes(QvxCompact::EncodeSInt15, c.value), c.bytes) << c.value;
        Flat flat = Store(c.bytes);
        QvxCompactCursor<Flat> cursor(flat, 0, flat.Size());
        EXPECT_EQ(cursor.SInt15(), c.value);
        EXPECT_FALSE(cursor.Failed());
        EXPECT_EQ(cursor.Position(), c.bytes.size());
    }
}

// UInt15 keeps one length bit: 127 is 127 * 2 = 0xFE, 128 is 128 * 2 + 1 = 0x0101. UInt30 keeps
// the number of extra bytes in its two low bits: 0x4000 is 0x4000 * 4 + 2 = 0x010002, stored as 02
// 00 01. Each pair of rows sits on either side of a change of length.
TEST_F(QvxCompactFontFormatTest, UInt15AndUInt30UseTheFewestBytes)
{
    struct Case
    {
        uint32_t value;
        std::vector<uint8_t> bytes;
    };
    Case uint15[] = {{0, {0x00}}, {127, {0xFE}}, {128, {0x01, 0x01}}, {32767, {0xFF, 0xFF}}};
    for (const Case& c : uint15)
    {
        EXPECT_EQ(UBytes(QvxCompact::EncodeUInt15, c.value), c.bytes) << c.value;
        Flat flat = Store(c.bytes);
        QvxCompactCursor<Flat> cursor(flat, 0, flat.Size());
        EXPECT_EQ(cursor.UInt15(), c.value);
    }
    Case uint30[] = {
        {63, {0xFC}},
        {64, {0x01, 0x01}},
        {0x3FFF, {0xFD, 0xFF}},
        {0x4000, {0x02, 0x00, 0x01}},
        {0x3FFFFF, {0xFE, 0xFF, 0xFF}},
        {0x400000, {0x03, 0x00, 0x00, 0x01}},
        {0x3FFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : uint30)
    {
        EXPECT_EQ(UBytes(QvxCompact::EncodeUInt30, c.value), c.bytes) << c.value;
        Flat flat = Store(c.bytes);
        QvxCompactCursor<Flat> cursor(flat, 0, flat.Size());
        EXPECT_EQ(cursor.UInt30(), c.value);
        EXPECT_EQ(cursor.Position(), c.bytes.size());
    }
}

// The code takes the low 4 bits and two 6-bit values follow: 4 + (0x3F << 4) + (0x1F << 10) =
// 0x7FF4, stored as F4 7F. -1 has to come back sign-extended from its 6 bits, while 31 is the
// largest positive value they hold.
TEST_F(QvxCompactFontFormatTest, LineOfCode4PacksValuesFromTheLowBitsUp)
{
    uint8_t record[QvxCompact::kMaxEdgeBytes];
    ASSERT_EQ(QvxCompact::EncodeLine(-1, 31, record), 2u);
    EXPECT_EQ(record[0], 0xF4);
    EXPECT_EQ(record[1], 0x7F);
    int32_t values[4];
    ASSERT_EQ(QvxCompact::DecodeEdgeValues(record, values), 2);
    EXPECT_EQ(values[0], -1);
    EXPECT_EQ(values[1], 31);
}

// An n-bit field holds -2^(n-1) to 2^(n-1) - 1, so 12 bits end at 2047 and -2048, and one step
// further moves to the next code. A zero-length line counts as vertical, code 2.
TEST_F(QvxCompactFontFormatTest, EncodingPicksTheShortestCodeAtEveryRangeLimit)
{
    struct Case
    {
        int32_t v[4];
        bool curve;
        uint32_t code;
    } cases[] = {
        // Horizontal and vertical lines: 12 bits, then 20.
        {{2047, 0}, false, 0},   {{-2048, 0}, false, 0}, {{2048, 0}, false, 1},  {{-2049, 0}, false, 1},
        {{0, 2047}, false, 2},   {{0, -2049}, false, 3}, {{0, 0}, false, 2},
        // Lines: 6, 10, 14, 18 bits.
        {{31, -32}, false, 4},   {{32, 1}, false, 5},    {{-512, 511}, false, 5}, {{-513, 1}, false, 6},
        {{8191, 1}, false, 6},   {{8192, 1}, false, 7},  {{-32767, 32767}, false, 7},
        // Curves: 5 to 19 bits by the extreme of the four values.
        {{15, -16, 1, 1}, true, 8},       {{16, 0, 0, 1}, true, 9},        {{-64, 63, 1, 1}, true, 9},
        {{0, 0, 0, 64}, true, 10},        {{-256, 255, 1, 1}, true, 10},   {{1023, 1, 1, 1}, true, 11},
        {{1024, 1, 1, 1}, true, 12},      {{-4096, 1, 1, 1}, true, 12},    {{4096, 1, 1, 1}, true, 13},
        {{-16384, 1, 1, 16383}, true, 13}, {{16384, 1, 1, 1}, true, 14},    {{-65536, 1, 1, 65535}, true, 14},
        {{65536, 1, 1, 1}, true, 15},     {{-262144, 1, 1, 262143}, true, 15},
    };
    for (const Case& c : cases)
    {
        uint8_t record[QvxCompact::kMaxEdgeBytes];
        uint32_t size = c.curve ? QvxCompact::EncodeCurve(c.v[0], c.v[1], c.v[2], c.v[3], record)
                                : QvxCompact::EncodeLine(c.v[0], c.v[1], record);
        EXPECT_EQ(record[0] & 15u, c.code) << c.v[0] << "," << c.v[1] << "," << c.v[2] << "," << c.v[3];
        EXPECT_EQ(size, QvxCompact::EdgeRecordBytes(c.code));
        int32_t values[4];
        int count = QvxCompact::DecodeEdgeValues(record, values);
        // Codes 0 and 1 store just the x difference and codes 2 and 3 just the y difference, so
        // the single decoded value is compared with the matching half of the input.
        if (c.code < 2)
            EXPECT_EQ(values[0], c.v[0]);
        else if (c.code < 4)
            EXPECT_EQ(values[0], c.v[1]);
        else
            for (int i = 0; i < count; ++i)
                EXPECT_EQ(values[i], c.v[i]) << "code " << c.code << " value " << i;
    }
}

// A reader steps over a record knowing just its first 4 bits. Code 9 holds four 7-bit values: 4 +
// 28 = 32 bits, 4 bytes.
TEST_F(QvxCompactFontFormatTest, RecordSizesFollowFromTheCodeAlone)
{
    const uint32_t expected[16] = {2, 3, 2, 3, 2, 3, 4, 5, 3, 4, 5, 6, 7, 8, 9, 10};
    for (uint32_t code = 0; code < 16; ++code)
    {
        uint32_t bits = 4 + uint32_t(QvxCompact::EdgeValueBits(code)) * uint32_t(QvxCompact::EdgeValueCount(code));
        EXPECT_EQ(QvxCompact::EdgeRecordBytes(code), expected[code]);
        EXPECT_EQ(QvxCompact::EdgeRecordBytes(code), (bits + 7) / 8) << code;
    }
}

TEST_F(QvxCompactFontFormatTest, CursorReadsZerosAndFailsPastItsLimit)
{
    Flat flat = Store({0x01, 0x02, 0x03});
    QvxCompactCursor<Flat> cursor(flat, 0, 2);
    EXPECT_EQ(cursor.U16(), 0x0201);
    EXPECT_FALSE(cursor.Failed());
    // The third byte is in the storage but beyond the limit of 2, so the read gives 0 and the
    // position stays where it was.
    EXPECT_EQ(cursor.U8(), 0);
    EXPECT_TRUE(cursor.Failed());
    EXPECT_EQ(cursor.Position(), 2u);

    // A two-byte SInt15 whose second byte lies past the limit.
    Flat odd = Store({0x81});
    QvxCompactCursor<Flat> sint(odd, 0, odd.Size());
    // The set low bit of 0x81 asks for a second byte, which the limit of 1 refuses.
    sint.SInt15();
    EXPECT_TRUE(sint.Failed());

    // A cursor that starts past its limit fails at once.
    QvxCompactCursor<Flat> late(flat, 5, 3);
    EXPECT_TRUE(late.Failed());
}

TEST_F(QvxCompactFontFormatTest, HeaderShorterThanItsFieldsOpensAsNothing)
{
    // name "A", flags, N = 256, metrics, G = 0, D = 0, K = 0: 1 + 1 + 18 + 1 bytes.
    std::vector<uint8_t> good = {'A', 0, 0x01, 0x00, 0x00, 0x01, 10, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00};
    QvxCompactHeader header;
    Flat whole = Store(good);
    // With no glyphs, data or kerning pairs the header is the whole string, so the returned offset
    // equals its 21 bytes.
    EXPECT_EQ(header.Open(whole), good.size());
    EXPECT_EQ(header.nominalSize, 256);
    EXPECT_EQ(header.ascent, 10);

    // Each row breaks one length rule. The glyph count 0x1FFFFFFF at 8 bytes an info makes
    // 0xFFFFFFF8 bytes, so adding the offset of the infos would wrap a 32-bit sum; the row must
    // still be refused. The last row announces kerning pairs with no bytes after the count.
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"fewer than 15 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 14)},
        {"no kerning count", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"no NUL after the name", std::vector<uint8_t>(20, 'x')},
        {"data size past the end", {'A', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0}},
        {"glyph infos past the end", {'A', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0, 0, 0}},
        {"kerning pairs past the end", {'A', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x04}},
    };
    for (const Case& c : cases)
    {
        Flat flat = Store(c.bytes);
        QvxCompactHeader h;
        // A refused header must also leave its counts at zero, so that a caller who ignores the
        // result finds no glyphs to read.
        EXPECT_EQ(h.Open(flat), 0u) << c.what;
        EXPECT_EQ(h.glyphCount, 0u) << c.what;
        EXPECT_EQ(h.nominalSize, 0u) << c.what;
    }
}
} // namespace
