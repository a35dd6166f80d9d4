/*
 * Exercises the movie byte stream over its two sources: a block in memory, and a file read through
 * a small buffer. Bit fields, aligned numbers, records and strings are written with a helper and
 * read back, and the position is checked along with the value, since the next read depends on it.
 * The tag tests follow the pairing of EnterTag with LeaveTag, where leaving goes to the tag's end
 * however much was read. Further tests cover reads past the data, offsets shifted by a base,
 * sharing the file with another reader, and the trace output that the parse options switch on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/QvxParseOptions.h"
#include "loader/stream/QvxStream.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
// Supplies the log that the tag and trace tests inspect. Tests that expect no messages pass null
// to the stream in its place.
class QvxStreamTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        log = new CapturingLog;
    }
    void TearDown() override
    {
        // The fixture's reference goes before the base class tears down, the reverse of the order
        // in SetUp.
        log->Release();
        KernelTest::TearDown();
    }

    CapturingLog* log = nullptr;
};

// A stream over a file in memory, for the paths that refill the 512-byte buffer.
struct FileStream
{
    FileStream(const std::vector<uint8_t>& bytes, QvxLogState* log, QvxParseOptions* options = nullptr)
        : file(new MemoryFile(bytes)), stream(file, log, options)
    {
        // Drops the reference gained by creating the file. The raw pointer is still used by a test
        // after this, which works because the stream holds a reference of its own for as long as
        // the struct lives.
        file->Release();
    }
    // Declared ahead of the stream because members are initialized in declaration order and the
    // stream's initializer uses this pointer.
    MemoryFile* file;
    QvxStream stream;
};
}

TEST_F(QvxStreamTest, BitFieldsReadMostSignificantBitFirst)
{
    // Each case reads fields of the given widths (negative: signed) from the bytes.
    struct Case
    {
        std::vector<uint8_t> bytes;
        std::vector<int> widths;
        // Kept as 64-bit numbers so that one list can hold both 0xFFFFFFFF from an unsigned read
        // and -1 from a signed read of the same bits.
        std::vector<int64_t> expected;
    } cases[] = {
        {{0xA5}, {1, 1, 1, 1, 4}, {1, 0, 1, 0, 5}},
        {{0xA5}, {-1, -1, -2, -4}, {-1, 0, -2, 5}},
        {{0x12, 0x34, 0x56, 0x78}, {32}, {0x12345678}},
        {{0xFF, 0xFF, 0xFF, 0xFF}, {-32}, {-1}},
        {{0x80, 0x00, 0x00, 0x00}, {-32}, {INT32_MIN}},
        {{0xFF, 0xFF, 0xFF, 0xFF}, {32}, {0xFFFFFFFF}},
        {{0x12, 0x34, 0x56}, {4, 12, 8}, {0x1, 0x234, 0x56}},
        {{0xF0, 0x0F}, {3, 10, 3}, {7, 0x201, 7}},
        {{0x7F, 0xFF}, {-16}, {0x7FFF}},
        {{0x80, 0x00}, {-16}, {-32768}},
        {{0xC0}, {0, 2, 0, -0}, {0, 3, 0, 0}},
        {{0b10110000}, {-3}, {-3}},
        {{0b01110000}, {-3}, {3}},
        {{0x01, 0x80}, {7, -2}, {0, -1}},
        {{0x00, 0x00, 0x01, 0xFF, 0xFF}, {-23, -17}, {0, -1}},
    };
    // As a worked case, F0 0F is 1111 0000 0000 1111; widths 3, 10 and 3 split it into 111,
    // 1000000001 and 111, which are 7, 0x201 and 7. A signed field takes its top bit as the sign,
    // so 101 in three bits is -3 and 011 is 3.
    for (const Case& c : cases)
    {
        QvxStream stream(c.bytes.data(), c.bytes.size(), nullptr, nullptr);
        for (size_t i = 0; i < c.widths.size(); ++i)
        {
            int w = c.widths[i];
            // Each branch widens from its own return type, so a signed result keeps its sign and
            // an unsigned one fills with zeros.
            int64_t got = w < 0 ? int64_t(stream.ReadSignedBits(-w)) : int64_t(stream.ReadBits(w));
            EXPECT_EQ(got, c.expected[i]) << "case starting 0x" << std::hex << int(c.bytes[0]) << " field " << i;
        }
        EXPECT_FALSE(stream.IsPastEnd());
    }
}

TEST_F(QvxStreamTest, SignedBitsOfWidthOneAreZeroOrMinusOne)
{
    uint8_t byte = 0x80;
    QvxStream stream(&byte, 1, nullptr, nullptr);
    // With a single bit the sign is the whole value, hence -1 for a one and 0 for a zero.
    EXPECT_EQ(stream.ReadSignedBits(1), -1);
    EXPECT_EQ(stream.ReadSignedBits(1), 0);
    EXPECT_EQ(stream.ReadBits(0), 0u);
    EXPECT_EQ(stream.ReadBits(6), 0u);
    // Widths 1, 1, 0 and 6 use up exactly one byte, and the zero-width read in the middle takes
    // nothing.
    EXPECT_EQ(stream.Tell(), 1);
}

TEST_F(QvxStreamTest, FixedWidthsAreLittleEndianAndDropPartialBits)
{
    SwfWriter w;
    w.Bits(5, 3); // three bits that the aligned read must skip
    w.U8(0xFE);
    w.U16(0x8001);
    w.U32(0x80000002);
    w.U8(0x80);
    w.U16(0xFFFE);
    w.U32(0xFFFFFFFD);
    w.Float(-2.5f);
    std::vector<uint8_t> bytes = w.Take();
    QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
    EXPECT_EQ(stream.ReadBits(3), 5u);
    // The values have their top bit set in each width, so reading them as unsigned and then as
    // signed shows a wrong extension in either direction. This first aligned read also has to drop
    // the five bits left over from the 3-bit field.
    EXPECT_EQ(stream.ReadU8(), 0xFE);
    EXPECT_EQ(stream.ReadU16(), 0x8001);
    EXPECT_EQ(stream.ReadU32(), 0x80000002u);
    EXPECT_EQ(stream.ReadS8(), -128);
    EXPECT_EQ(stream.ReadS16(), -2);
    EXPECT_EQ(stream.ReadS32(), -3);
    EXPECT_EQ(stream.ReadFloat(), -2.5f);
    EXPECT_EQ(stream.Tell(), int64_t(bytes.size()));
    EXPECT_FALSE(stream.IsPastEnd());
}

TEST_F(QvxStreamTest, RectanglesReadInFileOrderAndStoreMinMax)
{
    struct Case
    {
        // The file order is both x values and then both y values, while the rectangle stores left,
        // top, right, bottom; a reader that copied straight through would swap two of them.
        int32_t xMin, xMax, yMin, yMax;
        // Field width handed to the writer; -1 leaves the choice to it.
        int bits;
        // The record is a 5-bit width and four fields of that width, rounded up to whole bytes.
        // For 11000 a signed field needs 15 bits, so 5 + 4 * 15 = 65 bits, which take 9 bytes; at
        // width 31 it is 129 bits and 17 bytes.
        int64_t bytesUsed;
    } cases[] = {
        {0, 11000, 0, 8000, -1, 9},
        {-20, 20, -40, 40, -1, 5},
        {0, 0, 0, 0, 0, 1},
        {-1073741824, 1073741823, 0, 1, 31, 17},
        {-1, 0, -1, 0, 1, 2},
    };
    for (const Case& c : cases)
    {
        SwfWriter w;
        w.Rect(c.xMin, c.xMax, c.yMin, c.yMax, c.bits);
        // A marker behind the record: the aligned read finds it only if the rectangle used exactly
        // the expected number of bits.
        w.U8(0x5A);
        std::vector<uint8_t> bytes = w.Take();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        VRectF r;
        stream.ReadRectangle(&r);
        EXPECT_EQ(r.left, float(c.xMin));
        EXPECT_EQ(r.top, float(c.yMin));
        EXPECT_EQ(r.right, float(c.xMax));
        EXPECT_EQ(r.bottom, float(c.yMax));
        EXPECT_EQ(stream.ReadU8(), 0x5A) << c.xMax;
        EXPECT_EQ(stream.Tell(), c.bytesUsed + 1);
    }
}

TEST_F(QvxStreamTest, EmptyRectangleConsumesFiveBits)
{
    uint8_t bytes[] = {0x00, 0x00};
    QvxStream stream(bytes, 2, nullptr, nullptr);
    // Starts from nonzero sides so that a read that left the rectangle alone for a zero width
    // would show.
    VRectF r{1, 2, 3, 4};
    stream.ReadRectangle(&r);
    EXPECT_EQ(r.left, 0.0f);
    EXPECT_EQ(r.bottom, 0.0f);
    EXPECT_EQ(stream.Tell(), 1); // the byte being read bit-wise
}

TEST_F(QvxStreamTest, MatricesFillScaleRotateAndTranslation)
{
    struct Case
    {
        bool hasScale;
        int32_t sx, sy;
        bool hasRotate;
        // The first rotate value lands in shy and the second in shx, as the last case shows:
        // 0x4000 becomes shy 0.25 and 0x2000 becomes shx 0.125. Scale and rotate values are
        // divided by 65536, so 0x18000 is 1.5, and the translation is taken undivided.
        int32_t r0, r1, tx, ty;
        VMatrix2D expected;
    } cases[] = {
        {false, 0, 0, false, 0, 0, 0, 0, VMatrix2D()},
        {true, 0x20000, 0x8000, false, 0, 0, 0, 0, VMatrix2D{2.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f}},
        {false, 0, 0, true, 0x10000, -0x10000, 0, 0, VMatrix2D{1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 0.0f}},
        {false, 0, 0, false, 0, 0, -200, 4000, VMatrix2D{1.0f, 0.0f, -200.0f, 0.0f, 1.0f, 4000.0f}},
        {true, -0x10000, 0x18000, true, 0x4000, 0x2000, 7, -7,
         VMatrix2D{-1.0f, 0.125f, 7.0f, 0.25f, 1.5f, -7.0f}},
    };
    for (const Case& c : cases)
    {
        SwfWriter w;
        w.Matrix(c.hasScale, c.sx, c.sy, c.hasRotate, c.r0, c.r1, c.tx, c.ty);
        std::vector<uint8_t> bytes = w.Take();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        VMatrix2D m;
        // A stale translation that the read must replace even when the record holds none, as in
        // the first case.
        m.tx = 99.0f;
        stream.ReadAffineMatrix(&m);
        EXPECT_EQ(m.sx, c.expected.sx);
        EXPECT_EQ(m.shx, c.expected.shx);
        EXPECT_EQ(m.tx, c.expected.tx);
        EXPECT_EQ(m.shy, c.expected.shy);
        EXPECT_EQ(m.sy, c.expected.sy);
        EXPECT_EQ(m.ty, c.expected.ty);
        EXPECT_LE(stream.Tell(), int64_t(bytes.size()));
    }
}

TEST_F(QvxStreamTest, IdentityMatrixConsumesSevenBits)
{
    // The byte 0x01 is a clear scale flag, a clear rotate flag and a 5-bit translation width of 0.
    // That makes seven bits, with the single one bit left behind the record.
    uint8_t bytes[] = {0x01, 0xFF};
    QvxStream stream(bytes, 2, nullptr, nullptr);
    VMatrix2D m;
    stream.ReadAffineMatrix(&m);
    EXPECT_EQ(m.sx, 1.0f);
    EXPECT_EQ(m.tx, 0.0f);
    EXPECT_EQ(stream.ReadBits(1), 1u); // the eighth bit of the first byte
}

TEST_F(QvxStreamTest, ColorTransformsKeepDefaultsForAbsentParts)
{
    // has-add, has-mult, 4-bit size, then the values.
    SwfWriter w;
    // The add flag comes first in the header, yet when both parts are present the multipliers
    // precede the added values, as the second record is laid out. Nine signed bits are just enough
    // here, since they reach from -256 to 255.
    w.Bits(1, 1);
    w.Bits(0, 1);
    w.Bits(9, 4);
    w.SBits(-255, 9);
    w.SBits(10, 9);
    w.SBits(255, 9);
    std::vector<uint8_t> rgbAddOnly = w.Take();
    w.Bits(1, 1);
    w.Bits(1, 1);
    w.Bits(11, 4);
    w.SBits(128, 11);
    w.SBits(256, 11);
    w.SBits(-256, 11);
    w.SBits(512, 11);
    w.SBits(1, 11);
    w.SBits(2, 11);
    w.SBits(3, 11);
    w.SBits(-4, 11);
    std::vector<uint8_t> rgbaBoth = w.Take();

    QvxStream first(rgbAddOnly.data(), rgbAddOnly.size(), nullptr, nullptr);
    VColorTransform c;
    // An RGB record has no alpha, so the read has to put this back to 0 and not leave what the
    // caller had there.
    c.alphaAdd = 77.0f;
    first.ReadColorTransformRgb(&c);
    EXPECT_EQ(c.redAdd, -255.0f);
    EXPECT_EQ(c.greenAdd, 10.0f);
    EXPECT_EQ(c.blueAdd, 255.0f);
    EXPECT_EQ(c.alphaAdd, 0.0f);
    EXPECT_EQ(c.redMultiply, 1.0f);
    EXPECT_EQ(c.alphaMultiply, 1.0f);

    QvxStream second(rgbaBoth.data(), rgbaBoth.size(), nullptr, nullptr);
    // Reuses the transform filled by the first read, so each of the eight values checked must
    // really be replaced. Multipliers are in 1/256 units: 128 gives 0.5 and 512 gives 2.0.
    second.ReadColorTransformRgba(&c);
    EXPECT_EQ(c.redMultiply, 0.5f);
    EXPECT_EQ(c.greenMultiply, 1.0f);
    EXPECT_EQ(c.blueMultiply, -1.0f);
    EXPECT_EQ(c.alphaMultiply, 2.0f);
    EXPECT_EQ(c.redAdd, 1.0f);
    EXPECT_EQ(c.greenAdd, 2.0f);
    EXPECT_EQ(c.blueAdd, 3.0f);
    EXPECT_EQ(c.alphaAdd, -4.0f);
}

TEST_F(QvxStreamTest, ColorsAreRgbWithOpaqueAlphaOrRgba)
{
    uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    QvxStream stream(bytes, sizeof bytes, nullptr, nullptr);
    // The packed value holds alpha in its top byte. Three file bytes 11 22 33 get an alpha of FF,
    // while in the four-byte form the alpha comes last in the file and moves to the front, giving
    // 0x77445566.
    EXPECT_EQ(stream.ReadColorRgb().argb, 0xFF112233u);
    EXPECT_EQ(stream.ReadColorRgba().argb, 0x77445566u);
}

TEST_F(QvxStreamTest, StringsCountedAndTerminated)
{
    SwfWriter w;
    w.ShortString("prefix");
    w.U8(0);
    w.String("hello");
    w.String("");
    w.ShortString("heap");
    w.String("text");
    std::vector<uint8_t> bytes = w.Take();
    QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
    VString s;
    EXPECT_TRUE(stream.ReadCountedString(s));
    EXPECT_EQ(s, "prefix");
    // A count of zero answers false and empties the string, which still held the previous text.
    // The terminated form differs: an empty string there is a success.
    EXPECT_FALSE(stream.ReadCountedString(s));
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_TRUE(stream.ReadCString(s));
    EXPECT_EQ(s, "hello");
    EXPECT_TRUE(stream.ReadCString(s));
    EXPECT_EQ(s, "");
    // The Alloc forms return a block from the given heap that the caller has to free.
    char* counted = stream.ReadCountedStringAlloc(VMemory::GlobalHeap);
    ASSERT_NE(counted, nullptr);
    EXPECT_STREQ(counted, "heap");
    VMemory::Free(counted);
    char* text = stream.ReadCStringAlloc(VMemory::GlobalHeap);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "text");
    VMemory::Free(text);
    EXPECT_EQ(stream.Tell(), int64_t(bytes.size()));
}

TEST_F(QvxStreamTest, LongStringsSpanBufferRefills)
{
    std::string longText(3000, 'x');
    // A repeating alphabet makes a lost or repeated buffer visible: 512 is not a multiple of 26,
    // so the letters would no longer line up.
    for (size_t i = 0; i < longText.size(); ++i)
        longText[i] = char('a' + i % 26);
    // The longest text that a one-byte count can describe.
    std::string counted(255, 'q');
    SwfWriter w;
    w.Bytes(std::vector<uint8_t>(500, 1));
    w.String(longText);
    w.Bytes(std::vector<uint8_t>(100, 1));
    w.ShortString(counted);
    w.U8(0xCC);
    FileStream fs(w.Take(), nullptr);
    fs.stream.Seek(500);
    VString s;
    EXPECT_TRUE(fs.stream.ReadCString(s));
    EXPECT_EQ(std::string(s.ToCStr()), longText);
    // The 3000 characters and the terminator are both consumed, which puts the position at 3501.
    // The filler behind them runs to 3601, where the counted string starts.
    EXPECT_EQ(fs.stream.Tell(), 500 + 3001);
    fs.stream.Seek(500 + 3001 + 100 + 0);
    EXPECT_TRUE(fs.stream.ReadCountedString(s));
    EXPECT_EQ(std::string(s.ToCStr()), counted);
    EXPECT_EQ(fs.stream.ReadU8(), 0xCC);
}

TEST_F(QvxStreamTest, ReadsPastTheEndYieldZerosAndKeepAdvancing)
{
    std::vector<uint8_t> bytes = {0x01, 0x02, 0x03};
    QvxStream memory(bytes.data(), bytes.size(), nullptr, nullptr);
    FileStream file(bytes, nullptr);
    // Both sources go through the same steps, because the end is known at once for a block but is
    // found by reading for a file. The expected positions are the sums of what was asked for: 2,
    // then 6, 10, 11 after the one zero that ends the string, and 1011 after the block.
    for (QvxStream* stream : {&memory, &file.stream})
    {
        EXPECT_EQ(stream->ReadU16(), 0x0201);
        EXPECT_FALSE(stream->IsPastEnd());
        // One real byte, then zeros.
        EXPECT_EQ(stream->ReadU32(), 0x03u);
        EXPECT_TRUE(stream->IsPastEnd());
        EXPECT_EQ(stream->Tell(), 6);
        EXPECT_EQ(stream->ReadU32(), 0u);
        EXPECT_EQ(stream->Tell(), 10);
        VString s("old");
        EXPECT_TRUE(stream->ReadCString(s));
        EXPECT_TRUE(s.IsEmpty());
        uint8_t block[1000];
        // The nonzero fill proves that the unread part of the buffer is cleared by the read,
        // although the returned count of real bytes is 0.
        memset(block, 0xAA, sizeof block);
        EXPECT_EQ(stream->ReadBytes(block, sizeof block), 0u);
        EXPECT_EQ(block[999], 0);
        EXPECT_EQ(stream->Tell(), 1011);
        // Back inside the data everything reads again.
        EXPECT_EQ(stream->Seek(1), 1);
        EXPECT_EQ(stream->ReadU16(), 0x0302);
        stream->ClearPastEnd();
        EXPECT_FALSE(stream->IsPastEnd());
    }
}

TEST_F(QvxStreamTest, BlockReadsCrossTheBufferAndTheFile)
{
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 13);
    FileStream fs(bytes, nullptr);
    EXPECT_EQ(fs.stream.ReadU8(), bytes[0]);
    std::vector<uint8_t> out(4000);
    // One byte has already been taken, so this read starts inside the buffered data, runs through
    // several buffers of 512 bytes and ends at 4001.
    EXPECT_EQ(fs.stream.ReadBytes(out.data(), out.size()), 4000u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + 1));
    EXPECT_EQ(fs.stream.Tell(), 4001);
    EXPECT_EQ(fs.stream.ReadU32(), uint32_t(bytes[4001] | bytes[4002] << 8 | bytes[4003] << 16 | bytes[4004] << 24));
    // After the 4-byte read the position is 4005, so 995 of the 5000 bytes remain. The count
    // reports these, while the position moves by the full 2000 to 6005.
    EXPECT_EQ(fs.stream.ReadBytes(out.data(), 2000), 995u);
    EXPECT_TRUE(fs.stream.IsPastEnd());
    EXPECT_EQ(fs.stream.Tell(), 6005);
}

TEST_F(QvxStreamTest, TagHeadersShortAndLongForms)
{
    SwfTags tags;
    tags.Add(9, std::vector<uint8_t>(3, 0));
    tags.Add(12, std::vector<uint8_t>(62, 0)); // 0x3e: still the short form
    tags.AddRawHeader(26, 2, true);            // long form with a small length
    tags.AddRaw({7, 7});
    tags.Add(1001, std::vector<uint8_t>(63, 0));
    std::vector<uint8_t> bytes = tags.Data();

    struct Expected
    {
        uint32_t code;
        // Each offset follows from the one before. Tag 12 starts at 5, has a 2-byte header and 62
        // bytes, and ends at 69. Tag 26 has the long header of 6 bytes, so its data starts at 75
        // although it holds just 2 bytes. A length of 63 no longer fits the short form, so tag
        // 1001 also starts its data 6 bytes in, at 83.
        int64_t offset, length, dataOffset;
    } expected[] = {{9, 0, 3, 2}, {12, 5, 62, 7}, {26, 69, 2, 75}, {1001, 77, 63, 83}};
    QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
    for (const Expected& e : expected)
    {
        QvxTagInfo info;
        EXPECT_EQ(stream.EnterTag(&info), e.code);
        EXPECT_EQ(info.TagType, e.code);
        EXPECT_EQ(info.TagOffset, e.offset);
        EXPECT_EQ(info.TagLength, e.length);
        EXPECT_EQ(info.TagDataOffset, e.dataOffset);
        EXPECT_EQ(stream.Tell(), e.dataOffset);
        EXPECT_EQ(stream.TagEndOffset(), e.dataOffset + e.length);
        stream.LeaveTag();
    }
    EXPECT_EQ(stream.Tell(), int64_t(bytes.size()));
    EXPECT_FALSE(stream.IsPastEnd());
}

TEST_F(QvxStreamTest, LeaveTagLandsOnNextHeaderAfterShortOrLongReads)
{
    SwfTags tags;
    tags.Add(2, {1, 2, 3, 4, 5, 6});
    tags.Add(3, {9});
    tags.Add(4, {});
    std::vector<uint8_t> bytes = tags.Data();
    FileStream fs(bytes, nullptr);
    QvxTagInfo info;
    EXPECT_EQ(fs.stream.EnterTag(&info), 2u);
    fs.stream.ReadU16(); // fewer bytes than the tag holds
    fs.stream.LeaveTag();
    EXPECT_EQ(fs.stream.EnterTag(&info), 3u);
    // Takes four bytes where the tag has one, and the three bits after it leave a partly used
    // byte. LeaveTag has to go backwards and drop those bits, or the next header would be read
    // from the wrong place.
    fs.stream.ReadU32(); // beyond the tag, into the next header
    fs.stream.ReadBits(3);
    fs.stream.LeaveTag();
    EXPECT_EQ(fs.stream.Tell(), info.TagDataOffset + 1);
    EXPECT_EQ(fs.stream.EnterTag(&info), 4u);
    fs.stream.LeaveTag();
}

TEST_F(QvxStreamTest, LongTagLengthPastEndIsCut)
{
    // A length whose top bit is set: it must not become negative and walk backwards.
    SwfTags tags;
    tags.Add(9, {1, 2, 3});
    tags.AddRawHeader(12, 0xFFFFFFF0u, true);
    tags.AddRaw({1, 2, 3, 4, 5});
    std::vector<uint8_t> bytes = tags.Data();
    QvxStream stream(bytes.data(), bytes.size(), log, nullptr);
    std::vector<int64_t> lengths;
    // Each pass must end further on than the last. The assertion stops the test at the first step
    // that does not, where the loop would otherwise run without end.
    int64_t previous = -1;
    while (stream.Tell() < int64_t(bytes.size()))
    {
        QvxTagInfo info;
        stream.EnterTag(&info);
        lengths.push_back(info.TagLength);
        stream.LeaveTag();
        ASSERT_GT(stream.Tell(), previous);
        previous = stream.Tell();
    }
    // The second header is at 5 and takes 6 bytes, so its data begins at 11 of 16. The huge
    // declared length is cut to the 5 bytes there are.
    EXPECT_EQ(lengths, (std::vector<int64_t>{3, 5}));
    EXPECT_EQ(stream.Tell(), int64_t(bytes.size()));
    EXPECT_TRUE(log->Has(kQvxLogWarning, "tag 12 at offset 5"));
}

TEST_F(QvxStreamTest, NestedTagPassingItsSpriteEndIsCut)
{
    SwfTags inner;
    inner.AddRawHeader(26, 60, false); // declares 60 bytes, the sprite holds 6
    inner.AddRaw({1, 2, 3, 4});
    SwfTags tags;
    tags.AddSprite(1, 1, inner);
    tags.Add(9, {0, 0, 0});
    std::vector<uint8_t> bytes = tags.Data();
    QvxStream stream(bytes.data(), bytes.size(), log, nullptr);
    QvxTagInfo sprite;
    ASSERT_EQ(stream.EnterTag(&sprite), 39u);
    // Passes the sprite's 2-byte id and 2-byte frame count, which stand in front of its nested
    // tags.
    stream.ReadU32();
    QvxTagInfo nested;
    EXPECT_EQ(stream.EnterTag(&nested), 26u);
    // The nested tag is held to the sprite's end, and not just to the end of the file. Leaving it
    // and then the sprite therefore arrives at tag 9.
    EXPECT_EQ(nested.TagDataOffset + nested.TagLength, sprite.TagDataOffset + sprite.TagLength);
    stream.LeaveTag();
    stream.LeaveTag();
    QvxTagInfo after;
    EXPECT_EQ(stream.EnterTag(&after), 9u);
    EXPECT_TRUE(log->Has(kQvxLogWarning, "its enclosing tag"));
}

TEST_F(QvxStreamTest, ThirdNestedTagLevelIsRefusedSafely)
{
    SwfTags innermost;
    innermost.Add(1, {});
    SwfTags inner;
    inner.AddSprite(2, 1, innermost);
    inner.Add(1, {});
    SwfTags tags;
    tags.AddSprite(1, 1, inner);
    tags.Add(9, {0, 0, 0});
    std::vector<uint8_t> bytes = tags.Data();
    QvxStream stream(bytes.data(), bytes.size(), log, nullptr);
    QvxTagInfo outer, middle, refused;
    ASSERT_EQ(stream.EnterTag(&outer), 39u);
    stream.ReadU32();
    ASSERT_EQ(stream.EnterTag(&middle), 39u);
    stream.ReadU32();
    // Two levels can be open at once. A third one is answered with code 0 and length 0, and the
    // stream is moved to the end of the middle tag, so a loop over that tag's contents finishes.
    EXPECT_EQ(stream.EnterTag(&refused), 0u);
    EXPECT_EQ(refused.TagLength, 0);
    EXPECT_EQ(stream.Tell(), middle.TagDataOffset + middle.TagLength);
    EXPECT_EQ(stream.GetTagDepth(), 2);
    EXPECT_TRUE(log->Has(kQvxLogError, "nested too deep"));
    // A refused tag still takes its LeaveTag, so callers can pair the calls without looking at the
    // result. This one must not close the middle tag, hence the unchanged depth.
    stream.LeaveTag(); // the refused one
    EXPECT_EQ(stream.GetTagDepth(), 2);
    stream.LeaveTag();
    QvxTagInfo next;
    EXPECT_EQ(stream.EnterTag(&next), 1u);
    stream.LeaveTag();
    stream.LeaveTag();
    EXPECT_EQ(stream.EnterTag(&next), 9u);
}

TEST_F(QvxStreamTest, CountingTagsOfATruncatedFileEnds)
{
    // Tag headers that run into the end of the data read as zeros; the position still
    // moves, so a loop to a declared end that lies far behind the data finishes.
    SwfTags tags;
    tags.Add(9, {1, 2, 3});
    std::vector<uint8_t> bytes = tags.Data();
    bytes.push_back(0x3F); // half a tag word
    FileStream fs(bytes, nullptr);
    // Declares an end far beyond the six bytes the file holds.
    fs.stream.SetStreamEnd(100000);
    int count = 0;
    while (fs.stream.Tell() < 100000)
    {
        fs.stream.OpenTag();
        fs.stream.LeaveTag();
        ++count;
    }
    // A tag header takes at least two bytes, so 100000 bytes allow no more than 50000 passes.
    EXPECT_LE(count, 50000);
    EXPECT_TRUE(fs.stream.IsPastEnd());
}

TEST_F(QvxStreamTest, OffsetBaseShiftsEveryOffset)
{
    SwfTags tags;
    tags.Add(9, {1, 2, 3});
    tags.Add(1, {});
    MemoryFile* file = new MemoryFile(tags.Data());
    QvxStream stream(nullptr, nullptr, nullptr);
    // With a base of 8, file position 0 is reported as stream position 8. The first tag's header
    // is then at 8, its data at 10 and its end at 13.
    stream.Init(file, nullptr, nullptr, 8);
    file->Release();
    QvxTagInfo info;
    EXPECT_EQ(stream.EnterTag(&info), 9u);
    EXPECT_EQ(info.TagOffset, 8);
    EXPECT_EQ(info.TagDataOffset, 10);
    stream.LeaveTag();
    EXPECT_EQ(stream.Tell(), 13);
    EXPECT_EQ(stream.Seek(10), 10);
    EXPECT_EQ(stream.ReadU8(), 1);
    // A target in front of the base has no place in the file. The seek answers with a negative
    // number and leaves the position at 11.
    EXPECT_LT(stream.Seek(7), 0);
    EXPECT_EQ(stream.Tell(), 11);
    // The file's own position excludes the base: 11 - 8 = 3.
    EXPECT_EQ(stream.SyncFilePosition(), 3);
}

TEST_F(QvxStreamTest, SyncAndMovedFileLetAnotherReaderContinue)
{
    std::vector<uint8_t> bytes(2000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    FileStream fs(bytes, nullptr);
    fs.stream.ReadU16();
    // The stream has buffered ahead of the two bytes it handed out. Syncing puts the file back to
    // where the stream logically stands, so another reader can start there.
    EXPECT_EQ(fs.stream.SyncFilePosition(), 2);
    // Another reader takes 1000 bytes from the file.
    std::vector<uint8_t> other(1000);
    fs.file->ReadBytes(other.data(), 1000);
    // Tells the stream that its buffer no longer matches the file. The next read then continues
    // from the file's place, 2 + 1000 = 1002; without this call it would still give byte 2.
    fs.stream.MarkFileMoved();
    EXPECT_EQ(fs.stream.ReadU8(), uint8_t(1002));
    EXPECT_EQ(fs.stream.Tell(), 1003);
}

TEST_F(QvxStreamTest, TagBytesDumpAsHexRows)
{
    SwfTags tags;
    std::vector<uint8_t> body;
    for (int i = 0; i < 18; ++i)
        body.push_back(uint8_t('A' + i));
    // An unprintable byte, which the text column has to show as a dot.
    body[1] = 0x05;
    tags.Add(200, body);
    std::vector<uint8_t> bytes = tags.Data();
    QvxParseOptions* options = new QvxParseOptions(kQvxParseTraceTags);
    QvxStream stream(bytes.data(), bytes.size(), log, options);
    QvxTagInfo info;
    stream.EnterTag(&info);
    // Entering the tag has already logged its header line, so the log is emptied to leave the dump
    // alone in it.
    log->entries.clear();
    stream.TraceTagBytes();
    EXPECT_EQ(stream.Tell(), int64_t(bytes.size()));
    // Sixteen bytes fill a row and are followed by their text. The two left over, 0x51 and 0x52,
    // make a short row with no text column.
    EXPECT_EQ(log->Text(kQvxLogParse),
              "41 05 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50    A.CDEFGHIJKLMNOP\n51 52 \n");
    stream.LeaveTag();
    options->Release();

    QvxStream quiet(bytes.data(), bytes.size(), log, nullptr);
    quiet.EnterTag(&info);
    log->entries.clear();
    // With no options nothing is written, but the position still goes to the end of the tag, so
    // tracing does not change what is parsed next.
    quiet.TraceTagBytes();
    EXPECT_EQ(quiet.Tell(), int64_t(bytes.size()));
    EXPECT_TRUE(log->entries.empty());
}

TEST_F(QvxStreamTest, TagBytesDumpOfATagLongerThanTheMovieShowsOnlyTheBytesThere)
{
    // A long tag header declaring 2 GB, then three bytes. A stream over a block knows
    // where the data ends and shortens the tag; one over a file learns it only by
    // reading: its dump must end with the data (it went on through billions of zeros
    // before) and leave the stream at the tag's declared end.
    const std::vector<uint8_t> bytes = {0x3F, 0x32, 0xF0, 0xFF, 0xFF, 0x7F, 0x41, 0x42, 0x43};
    QvxParseOptions* options = new QvxParseOptions(kQvxParseTraceTags);
    auto dump = [&](QvxStream& stream, int64_t tagLength) {
        QvxTagInfo info;
        stream.EnterTag(&info);
        // A failed assertion leaves only this lambda, so the second dump still runs.
        ASSERT_EQ(info.TagLength, tagLength);
        log->entries.clear();
        stream.TraceTagBytes();
        EXPECT_EQ(log->Text(kQvxLogParse), "41 42 43 \n");
        EXPECT_EQ(stream.Tell(), info.TagDataOffset + info.TagLength);
        stream.LeaveTag();
    };
    QvxStream block(bytes.data(), bytes.size(), log, options);
    dump(block, 3);
    FileStream fs(bytes, log, options);
    dump(fs.stream, 0x7FFFFFF0);
    options->Release();
}

TEST_F(QvxStreamTest, TracesFollowTheParseOptions)
{
    SwfTags tags;
    tags.Add(9, {1, 2, 3});
    std::vector<uint8_t> bytes = tags.Data();
    // Two of the trace bits are set and the action bit is not, so the three queries below show
    // that each looks at its own bit.
    QvxParseOptions* options = new QvxParseOptions(kQvxParseTraceTags | kQvxParseTraceShapes);
    QvxStream stream(bytes.data(), bytes.size(), log, options);
    EXPECT_TRUE(stream.IsParseTraceOn());
    EXPECT_FALSE(stream.IsActionTraceOn());
    EXPECT_TRUE(stream.IsShapeTraceOn());
    QvxTagInfo info;
    stream.EnterTag(&info);
    EXPECT_EQ(log->Text(kQvxLogParse), "---------------Tag type = 9, Tag length = 3, offset = 0\n");
    // Coordinates are in twentieths of a pixel and are printed in pixels: 11000 / 20 = 550 and
    // 8000 / 20 = 400.
    stream.TraceRectangle(VRectF{0, 0, 11000, 8000});
    EXPECT_TRUE(log->Has(kQvxLogParse, "xmin = 0, ymin = 0, xmax = 550, ymax = 400\n"));
    VMatrix2D matrix;
    matrix.tx = 40.0f;
    char text[512];
    matrix.Format(text);
    log->entries.clear();
    stream.TraceMatrix(matrix);
    EXPECT_EQ(log->Text(kQvxLogParse), text);
    options->Release();

    // Without options the parse trace is dropped, while warnings and errors still reach the log,
    // so its text is just those two letters.
    QvxStream silent(bytes.data(), bytes.size(), log, nullptr);
    log->entries.clear();
    silent.TraceParse("x");
    silent.LogWarning("w");
    silent.LogError("e");
    EXPECT_EQ(log->Text(), "we");
}

TEST_F(QvxStreamTest, MemoryStreamSeeksInsideAndPastItsBlock)
{
    std::vector<uint8_t> bytes = {1, 2, 3, 4};
    QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
    // A negative target is refused, but one beyond the block is accepted. Reads there give zeros
    // and move on, and seeking back inside makes the data readable again.
    EXPECT_EQ(stream.Seek(-1), -1);
    EXPECT_EQ(stream.Seek(100), 100);
    EXPECT_EQ(stream.ReadU8(), 0);
    EXPECT_EQ(stream.Tell(), 101);
    EXPECT_EQ(stream.Seek(3), 3);
    EXPECT_EQ(stream.ReadU8(), 4);
    EXPECT_EQ(stream.Seek(0), 0);
    EXPECT_EQ(stream.ReadU32(), 0x04030201u);
    // A null block counts as empty whatever length is given with it.
    QvxStream empty(nullptr, 10, nullptr, nullptr);
    EXPECT_EQ(empty.ReadU16(), 0);
    EXPECT_TRUE(empty.IsPastEnd());
}

TEST_F(QvxStreamTest, ReadingZeroBytesIntoNoBufferDoesNothing)
{
    FileStream s({1, 2, 3}, log);
    EXPECT_EQ(s.stream.ReadBytes(nullptr, 0), 0u);
    // The first byte is still the next one, so the empty read did not move the position.
    EXPECT_EQ(s.stream.ReadU8(), 1u);
}
