/*
 * Runs the block bit reader beside the stream class on the same bytes and the same field widths,
 * so the two must agree on bit order and sign extension. The later tests pin down what the
 * comparison leaves open: where the byte and bit indexes stand after a read, what comes back past
 * the end of the block, and that matrix and colour records start on a byte boundary. Each test
 * builds its own reader over a local array or vector, which has to outlive it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "loader/stream/QvxBitReader.h"
#include "loader/stream/QvxStream.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
class QvxBitReaderTest : public KernelTest
{
};
}

TEST_F(QvxBitReaderTest, ReadsTheSameFieldsAsTheStream)
{
    std::vector<uint8_t> bytes = {0xA5, 0x3C, 0xFF, 0x00, 0x81, 0x7E, 0x12, 0x34, 0x56, 0x78, 0x9A};
    // Field widths of every size, crossing byte boundaries at every bit position.
    std::vector<int> widths = {3, 1, 7, 9, 0, 16, 2, 5, 13, 4, 8, 12};
    // The widths add up to 80 bits, ten of the eleven bytes, so the past-end check after the loop
    // must still be false.
    QvxBitReader reader(bytes.data(), bytes.size());
    QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
    for (int w : widths)
        EXPECT_EQ(reader.ReadBits(w), stream.ReadBits(w)) << w;
    EXPECT_FALSE(reader.IsPastEnd());

    QvxBitReader wide(bytes.data(), bytes.size());
    QvxStream wideStream(bytes.data(), bytes.size(), nullptr, nullptr);
    // A negative width asks for a signed read of that many bits. The leading 5 puts the 32-bit
    // field across five bytes.
    for (int w : {5, 32, 1, -32, -7, -1, 1})
        EXPECT_EQ(w < 0 ? uint32_t(wide.ReadSignedBits(-w)) : wide.ReadBits(w),
                  w < 0 ? uint32_t(wideStream.ReadSignedBits(-w)) : wideStream.ReadBits(w))
            << w;
}

TEST_F(QvxBitReaderTest, IndexesAdvanceWhenAByteIsUsedUpExactly)
{
    uint8_t bytes[] = {0xFF, 0xFF, 0xFF};
    QvxBitReader reader(bytes, sizeof bytes);
    reader.ReadBits(8);
    EXPECT_EQ(reader.GetByteIndex(), 1u);
    EXPECT_EQ(reader.GetBitIndex(), 0);
    reader.ReadBits(3);
    EXPECT_EQ(reader.GetBitIndex(), 3);
    reader.ReadBits(5);
    EXPECT_EQ(reader.GetByteIndex(), 2u);
    EXPECT_EQ(reader.GetBitIndex(), 0);
    reader.Align();
    EXPECT_EQ(reader.GetByteIndex(), 2u);
    reader.ReadBits(1);
    reader.Align();
    EXPECT_EQ(reader.GetByteIndex(), 3u);
}

TEST_F(QvxBitReaderTest, ReadingPastTheBlockYieldsZerosAndIsReported)
{
    uint8_t bytes[] = {0xFF};
    QvxBitReader reader(bytes, sizeof bytes);
    // Eight one bits are followed by four supplied zeros: 1111 1111 0000 is 0xFF0.
    EXPECT_EQ(reader.ReadBits(12), 0xFF0u);
    EXPECT_TRUE(reader.IsPastEnd());
    EXPECT_EQ(reader.ReadBits(32), 0u);
}

TEST_F(QvxBitReaderTest, RecordsAlignFirst)
{
    SwfWriter w;
    w.Bits(1, 3);
    w.Align();
    w.Matrix(true, 0x30000, 0x10000, true, 0x100, -0x100, -5, 6); // 83 bits: the last byte is padded
    w.Bits(1, 1);
    w.Bits(1, 1);
    w.Bits(10, 4);
    for (int v : {64, 128, -256, 255, 1, -2, 3, 4})
        w.SBits(v, 10);
    std::vector<uint8_t> bytes = w.Take();
    QvxBitReader reader(bytes.data(), bytes.size());
    // Leaves the reader inside the first byte, so the matrix comes out right only if its read
    // aligns first.
    reader.ReadBits(3);
    VMatrix2D m;
    reader.ReadAffineMatrix(&m);
    EXPECT_EQ(m.sx, 3.0f);
    EXPECT_EQ(m.sy, 1.0f);
    EXPECT_EQ(m.shy, 0x100 / 65536.0f);
    EXPECT_EQ(m.shx, -0x100 / 65536.0f);
    EXPECT_EQ(m.tx, -5.0f);
    EXPECT_EQ(m.ty, 6.0f);
    reader.ReadBits(1); // padding: the matrix does not align at its end
    VColorTransform c;
    reader.ReadColorTransformRgba(&c);
    // Multipliers are divided by 256, so 64 gives 0.25, while the added terms are taken as whole
    // numbers.
    EXPECT_EQ(c.redMultiply, 0.25f);
    EXPECT_EQ(c.greenMultiply, 0.5f);
    EXPECT_EQ(c.blueMultiply, -1.0f);
    EXPECT_EQ(c.alphaMultiply, 255 / 256.0f);
    EXPECT_EQ(c.redAdd, 1.0f);
    EXPECT_EQ(c.greenAdd, -2.0f);
    EXPECT_EQ(c.blueAdd, 3.0f);
    EXPECT_EQ(c.alphaAdd, 4.0f);
    EXPECT_FALSE(reader.IsPastEnd());
}
