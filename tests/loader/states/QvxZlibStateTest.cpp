/*
 * Checks that InflateWrapper unpacks a zlib block from a stream into a buffer of fixed size and
 * leaves the stream right behind the block. The result and the log answer different questions: the
 * result tells whether the buffer was filled, the log whether zlib met an error, so a full buffer
 * can come with a report. Helpers make repeatable bytes and compress them, and the tests put known
 * values or a further tag behind the block to show where reading stopped. Buffers are often preset
 * to 0xAA, so that bytes the wrapper failed to write stand out.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <vector>

#include "kernel/file/VFile.h"
#include "loader/states/QvxZlibState.h"
#include "loader/stream/QvxStream.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
// Makes a repeatable pattern, each value cut to its low 8 bits: byte 7 is 217 + 1 = 218, and byte
// 100 is 3100 + 14 = 3114, which leaves 42. The i / 7 term keeps the pattern from repeating every
// 256 bytes.
std::vector<uint8_t> Pixels(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i * 31 + i / 7);
    return bytes;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& bytes)
{
    // The size goes in as the room available, the worst case from compressBound, and comes back as
    // the length written, to which the vector is then cut.
    uLongf size = compressBound(bytes.size());
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, bytes.data(), bytes.size(), 6);
    out.resize(size);
    return out;
}

class QvxZlibStateTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        zlib = new QvxZlibState;
        log = new CapturingLog;
    }
    void TearDown() override
    {
        zlib->Release();
        log->Release();
        KernelTest::TearDown();
    }

    QvxZlibState* zlib = nullptr;
    CapturingLog* log = nullptr;
};
}

TEST_F(QvxZlibStateTest, WrapperFillsTheBufferAndStandsAfterTheBlock)
{
    std::vector<uint8_t> pixels = Pixels(3000);
    SwfWriter w;
    // Moves the block away from the start of the stream, so its position has to come from the
    // stream.
    w.U16(7);
    w.Bytes(Compress(pixels));
    w.U32(0xCAFEBABE);
    std::vector<uint8_t> bytes = w.Take();
    QvxStream stream(bytes.data(), bytes.size(), log, nullptr);
    EXPECT_EQ(stream.ReadU16(), 7);
    std::vector<uint8_t> out(3000);
    EXPECT_TRUE(zlib->InflateWrapper(&stream, out.data(), out.size()));
    EXPECT_EQ(out, pixels);
    // Reads correctly only if the wrapper took the whole block, check value included, and not one
    // byte more.
    EXPECT_EQ(stream.ReadU32(), 0xCAFEBABEu);
    EXPECT_TRUE(log->entries.empty());
}

TEST_F(QvxZlibStateTest, PartialInflateFailsAndZeroesTheRest)
{
    // The block holds fewer bytes than the caller asks for: no heap garbage may remain.
    std::vector<uint8_t> pixels = Pixels(1000);
    SwfTags tags;
    tags.Add(20, Compress(pixels));
    tags.Add(1, {});
    std::vector<uint8_t> bytes = tags.Data();
    QvxStream stream(bytes.data(), bytes.size(), log, nullptr);
    QvxTagInfo info;
    stream.EnterTag(&info);
    std::vector<uint8_t> out(1500, 0xAA);
    EXPECT_FALSE(zlib->InflateWrapper(&stream, out.data(), out.size()));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), out.begin()));
    // Bytes 1000 to 1499 have no data in the block and must have been changed from 0xAA to zero.
    for (size_t i = 1000; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0) << i;
    // The block itself is sound (it ended early): zlib reports nothing, the result does.
    EXPECT_TRUE(log->entries.empty());
    // Nothing beyond the tag was taken for compressed data.
    EXPECT_LE(stream.Tell(), stream.TagEndOffset());
    stream.LeaveTag();
    // The following tag is found intact, with its code 1, after the failed inflate.
    EXPECT_EQ(stream.EnterTag(&info), 1u);
}

TEST_F(QvxZlibStateTest, TruncatedBlockIsReadOnlyToTheEndOfItsTag)
{
    std::vector<uint8_t> pixels = Pixels(5000);
    std::vector<uint8_t> packed = Compress(pixels);
    packed.resize(packed.size() / 2);
    SwfTags tags;
    tags.Add(20, packed);
    // These bytes lie directly behind the cut block and would be taken for compressed data if
    // reading went past the tag.
    tags.Add(9, std::vector<uint8_t>(300, 0x33));
    std::vector<uint8_t> bytes = tags.Data();
    QvxStream stream(bytes.data(), bytes.size(), log, nullptr);
    QvxTagInfo info;
    stream.EnterTag(&info);
    std::vector<uint8_t> out(5000, 0xAA);
    EXPECT_FALSE(zlib->InflateWrapper(&stream, out.data(), out.size()));
    // Half a block cannot supply all 5000 bytes, so the end of the buffer shows the zero fill.
    EXPECT_EQ(out.back(), 0);
    EXPECT_EQ(stream.Tell(), stream.TagEndOffset());
}

TEST_F(QvxZlibStateTest, CorruptBlockIsReported)
{
    // The first two bytes are a valid zlib header. In the next one the low three bits are all set,
    // which announces a last block of the type deflate reserves, so inflating fails before it
    // gives any output.
    std::vector<uint8_t> bytes = {0x78, 0x9C, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    QvxStream stream(bytes.data(), bytes.size(), log, nullptr);
    std::vector<uint8_t> out(64, 0xAA);
    EXPECT_FALSE(zlib->InflateWrapper(&stream, out.data(), out.size()));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[63], 0);
    EXPECT_EQ(log->Count(kQvxLogError), 1u);
}

TEST_F(QvxZlibStateTest, LongerBlockFillsTheBufferAndIsReported)
{
    std::vector<uint8_t> pixels = Pixels(4000);
    std::vector<uint8_t> bytes = Compress(pixels);
    QvxStream stream(bytes.data(), bytes.size(), log, nullptr);
    std::vector<uint8_t> out(100);
    // The buffer is full after 100 of the 4000 bytes, which counts as success. The surplus shows
    // up only in the log, as zlib's -5 (Z_BUF_ERROR): no room for more output.
    EXPECT_TRUE(zlib->InflateWrapper(&stream, out.data(), out.size()));
    EXPECT_TRUE(std::equal(out.begin(), out.end(), pixels.begin()));
    EXPECT_TRUE(log->Has(kQvxLogError, "returned -5"));
}

TEST_F(QvxZlibStateTest, InflatingFileComesFromTheState)
{
    std::vector<uint8_t> pixels = Pixels(100);
    MemoryFile* source = new MemoryFile(Compress(pixels));
    VFile* file = zlib->CreateInflatingFile(source);
    // The inflating file is read after this release, so it must hold the source by itself.
    source->Release();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->IsOpen());
    std::vector<uint8_t> out(100);
    EXPECT_EQ(file->ReadBytes(out.data(), 100), 100);
    EXPECT_EQ(out, pixels);
    file->Release();
}

// Inside a tag the compressed bytes are read in large pieces; whatever zlib leaves of the
// last piece is given back, so the bytes behind the block are read next, however many
// pieces the block took.
TEST_F(QvxZlibStateTest, BlockOfAnyLengthInATagLeavesTheStreamRightBehindIt)
{
    // The sizes lie on both sides of one 4096-byte piece and run up to many pieces. At size 10 the
    // block and the values behind it fit into a single piece, so the wrapper has to give bytes
    // back.
    for (size_t size : {size_t(10), size_t(4000), size_t(4096), size_t(9000), size_t(50000)})
    {
        SCOPED_TRACE(size);
        // Noise: the compressed block is about as long as the pixels.
        std::vector<uint8_t> pixels(size);
        // Seeding with the size gives each size its own noise, the same in every run.
        uint32_t state = uint32_t(size);
        for (uint8_t& b : pixels)
        {
            state = state * 1103515245u + 12345u;
            // Takes bits 16 to 23, since the low bits of such a generator repeat after a short
            // cycle.
            b = uint8_t(state >> 16);
        }
        SwfWriter body;
        body.Bytes(Compress(pixels));
        body.U32(0xCAFEBABE);
        body.U32(0x0BADF00D);
        SwfTags tags;
        tags.Add(20, body.Take());
        tags.Add(1, {});
        std::vector<uint8_t> bytes = tags.Data();
        QvxStream stream(bytes.data(), bytes.size(), log, nullptr);
        QvxTagInfo info;
        stream.EnterTag(&info);
        std::vector<uint8_t> out(size, 0xAA);
        EXPECT_TRUE(zlib->InflateWrapper(&stream, out.data(), out.size()));
        EXPECT_TRUE(out == pixels);
        EXPECT_EQ(stream.ReadU32(), 0xCAFEBABEu);
        EXPECT_EQ(stream.ReadU32(), 0x0BADF00Du);
        // The two values are the last 8 bytes of the tag, so after them the stream must stand
        // exactly at its end.
        EXPECT_EQ(stream.Tell(), stream.TagEndOffset());
        EXPECT_TRUE(log->entries.empty());
        stream.LeaveTag();
        EXPECT_EQ(stream.EnterTag(&info), 1u);
    }
}

// The check value at the end of a block is compared by the wrapper itself: its answer,
// its report and where it leaves the stream must be zlib's own, for right and wrong
// check values, wherever the value falls among the pieces read (32 bytes at a time
// outside a tag, up to 4096 inside one).
TEST_F(QvxZlibStateTest, CheckValueIsJudgedAsZlibJudgesItWhereverItFalls)
{
    struct Case
    {
        bool inTag;
        // The 11 bytes are 2 of zlib header, 5 of stored-block header and 4 of check value. Sizes
        // 18 to 56 give blocks of 29 to 67 bytes, whose check value starts at offsets 25 to 63 and
        // so crosses the piece limits at 32 and 64. The other two ranges move it across 4096 and
        // 8192 in the same way.
        size_t firstSize, lastSize; // stored blocks: the compressed length is size + 11
    } cases[] = {
        {false, 18, 56},
        {true, 4080, 4100},
        {true, 8170, 8185},
    };
    for (const Case& c : cases)
    {
        for (size_t size = c.firstSize; size <= c.lastSize; ++size)
        {
            // -1 leaves the block whole; 0 to 3 choose which of the four check bytes is damaged.
            for (int damaged = -1; damaged < 4; ++damaged)
            {
                SCOPED_TRACE(testing::Message() << "size " << size << " in tag " << c.inTag << " damaged byte "
                                                << damaged);
                const std::vector<uint8_t> pixels = Pixels(size);
                uLongf length = compressBound(pixels.size());
                std::vector<uint8_t> block(length);
                // Level 0 stores the bytes without compressing them, so the size alone fixes where
                // the check value falls.
                compress2(block.data(), &length, pixels.data(), pixels.size(), 0);
                block.resize(length);
                // Flipping one bit always changes the byte, so the check value is certain to be
                // wrong.
                if (damaged >= 0)
                    block[block.size() - 4 + size_t(damaged)] ^= 0x40;

                // zlib's own answer over the whole block.
                std::vector<uint8_t> reference(size);
                // Zeroing the structure selects zlib's default allocator and must come before
                // inflateInit.
                z_stream z{};
                ASSERT_EQ(inflateInit(&z), Z_OK);
                z.next_in = block.data();
                z.avail_in = uInt(block.size());
                z.next_out = reference.data();
                z.avail_out = uInt(reference.size());
                // One call is enough: all input is there, the output fits exactly, and comparing
                // the check value needs no further room.
                const int zlibResult = inflate(&z, Z_SYNC_FLUSH);
                const size_t zlibUsed = block.size() - z.avail_in;
                inflateEnd(&z);
                ASSERT_EQ(zlibResult, damaged >= 0 ? Z_DATA_ERROR : Z_STREAM_END);

                SwfWriter body;
                body.U16(5);
                body.Bytes(block);
                body.U32(0xCAFEBABE);
                std::vector<uint8_t> bytes;
                if (c.inTag)
                {
                    SwfTags tags;
                    tags.Add(20, body.Take());
                    bytes = tags.Data();
                }
                else
                    bytes = body.Take();
                QvxStream stream(bytes.data(), bytes.size(), log, nullptr);
                QvxTagInfo info;
                if (c.inTag)
                    stream.EnterTag(&info);
                EXPECT_EQ(stream.ReadU16(), 5);
                const int64_t start = stream.Tell();
                // The log is shared by all the cases, so it is emptied for the count of 1 below to
                // mean this case alone.
                log->entries.clear();
                std::vector<uint8_t> out(size, 0xAA);
                // True for damaged blocks as well, because all the pixels are out before the check
                // value is reached.
                EXPECT_TRUE(zlib->InflateWrapper(&stream, out.data(), out.size()));
                EXPECT_TRUE(out == pixels);
                EXPECT_EQ(stream.Tell(), start + int64_t(zlibUsed));
                if (zlibResult == Z_STREAM_END)
                    EXPECT_TRUE(log->entries.empty()) << log->Text();
                else
                {
                    EXPECT_EQ(log->Count(kQvxLogError), 1u);
                    // -3 is zlib's Z_DATA_ERROR, the same answer the reference run gave.
                    EXPECT_TRUE(log->Has(kQvxLogError, "Inflate() returned -3")) << log->Text();
                }
                // Holds for damaged blocks too: a wrong check value is consumed in full, so
                // whatever follows the block can still be read.
                EXPECT_EQ(stream.ReadU32(), 0xCAFEBABEu);
            }
        }
    }
}
