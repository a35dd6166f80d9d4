/*
 * Checks a read-only file that decompresses zlib data from another file while offering ordinary
 * positions and seeks. The fixture compresses a known pattern, places it in a memory file and
 * compares what is read with slices of the pattern. Short backward moves are served from recently
 * decompressed bytes, longer ones start over, and the source's read and seek counts tell the two
 * apart. Further tests cover where the source is left, damaged data and a source that is not open.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include <vector>

#include "kernel/file/VInflatingFile.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"

namespace
{
// Bytes that do not repeat within the history, so a misplaced copy shows.
std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> bytes(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i)
    {
        // Unsigned arithmetic wraps by definition, so the bytes are the same in each run. They
        // come from bits 16 to 23 because the lowest bits of such a generator repeat after a few
        // steps.
        x = x * 1103515245u + 12345u;
        bytes[i] = uint8_t(x >> 16);
    }
    return bytes;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& bytes)
{
    // compressBound gives the worst case; compress2 then overwrites `size` with the length really
    // used, to which the vector is cut.
    uLongf size = compressBound(bytes.size());
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, bytes.data(), bytes.size(), 9);
    out.resize(size);
    return out;
}

class VInflatingFileTest : public KernelTest
{
protected:
    // The compressed form of `plain` behind `prefix` bytes, with `suffix` after it; the
    // inflating file starts at the compressed data.
    void Make(const std::vector<uint8_t>& plain, size_t prefix = 0, std::vector<uint8_t> suffix = {})
    {
        std::vector<uint8_t> bytes(prefix, 0xEE);
        std::vector<uint8_t> packed = Compress(plain);
        // An offset in the source file, counted from its start and so including the prefix.
        compressedEnd = prefix + packed.size();
        bytes.insert(bytes.end(), packed.begin(), packed.end());
        bytes.insert(bytes.end(), suffix.begin(), suffix.end());
        source = new MemoryFile(bytes);
        // Must come before the inflating file is made, which takes the source's current position
        // as the start of its data.
        source->SetPosition64(int64_t(prefix), kFileOriginStart);
        file = new VInflatingFile(source);
    }
    void TearDown() override
    {
        // The inflating file still repositions the source when it is destroyed; the fixture holds
        // its own reference to the source and drops it afterwards.
        if (file)
            file->Release();
        if (source)
            source->Release();
        KernelTest::TearDown();
    }

    // Returns only the bytes delivered, so an empty result can mean either the end of the data or
    // a failure.
    std::vector<uint8_t> Read(int32_t n)
    {
        std::vector<uint8_t> out(static_cast<size_t>(n));
        int32_t got = file->ReadBytes(out.data(), n);
        out.resize(got > 0 ? size_t(got) : 0);
        return out;
    }

    MemoryFile* source = nullptr;
    VInflatingFile* file = nullptr;
    size_t compressedEnd = 0;
};

// Does no clamping: from + n must not exceed the size of `v`.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t n)
{
    return std::vector<uint8_t>(v.begin() + long(from), v.begin() + long(from + n));
}
}

TEST_F(VInflatingFileTest, ShortBackwardSeekIsServedFromHistory)
{
    std::vector<uint8_t> plain = Pattern(5000);
    Make(plain);
    ASSERT_EQ(Read(100), Slice(plain, 0, 100));
    size_t reads = source->reads.size();
    EXPECT_EQ(file->SetPosition(50, kFileOriginStart), 50);
    EXPECT_EQ(Read(10), Slice(plain, 50, 10));
    EXPECT_EQ(source->reads.size(), reads);
    // A read served only in part by the history moves only as far as it copied.
    EXPECT_EQ(file->GetPosition(), 60);
    EXPECT_EQ(Read(10), Slice(plain, 60, 10));
    // The earlier reads reached 100, so from position 70 the first 30 bytes are old ones and the
    // other 70 are new; the join between them must not show.
    EXPECT_EQ(Read(100), Slice(plain, 70, 100));
    EXPECT_EQ(file->GetPosition(), 170);
}

TEST_F(VInflatingFileTest, BackwardSeeksOfTwoKilobytesNeverDecompressAgain)
{
    std::vector<uint8_t> plain = Pattern(100000);
    Make(plain);
    size_t at = 0;
    int32_t sizes[] = {1500, 1, 700, 5000, 2048, 333};
    // The margin of 6000 is more than the largest read of 5000, so each read can be served in
    // full.
    for (int i = 0; at + 6000 < plain.size(); ++i)
    {
        int32_t n = sizes[i % 6];
        ASSERT_EQ(Read(n), Slice(plain, at, size_t(n)));
        at += size_t(n);
        // Back by up to 2048 bytes: served without touching the source again.
        int seeks = source->seeks;
        // Near the start there are fewer than 2048 bytes to go back. After the first read `at` is
        // 1500, so the move goes to 0; after the third it is 2201 and the move goes to 153.
        size_t back = at < 2048 ? at : 2048;
        ASSERT_EQ(file->SetPosition(int32_t(at - back), kFileOriginStart), int32_t(at - back));
        ASSERT_EQ(Read(int32_t(back)), Slice(plain, at - back, back));
        // A restart would have to seek the source back to the start of its data, so an unchanged
        // count proves that the bytes came from the history.
        ASSERT_EQ(source->seeks, seeks) << at;
        ASSERT_EQ(file->GetPosition64(), int64_t(at));
    }
}

TEST_F(VInflatingFileTest, SeekFurtherBackRestartsFromTheStart)
{
    std::vector<uint8_t> plain = Pattern(30000);
    // The prefix of 13 bytes makes the data start at a nonzero offset, so restarting at the
    // source's own start would read the filler bytes instead.
    Make(plain, 13);
    ASSERT_EQ(Read(20000), Slice(plain, 0, 20000));
    int seeks = source->seeks;
    EXPECT_EQ(file->SetPosition(0, kFileOriginStart), 0);
    EXPECT_EQ(source->seeks, seeks + 1); // back to the start of the compressed data
    EXPECT_EQ(Read(10), Slice(plain, 0, 10));
    EXPECT_EQ(file->SetPosition(5000, kFileOriginStart), 5000);
    EXPECT_EQ(Read(10), Slice(plain, 5000, 10));
    // Unlike the stdio and buffered files, which answer the distance, Skip here answers the new
    // position: 5010 + 1000.
    EXPECT_EQ(file->Skip(1000), 6010);
    EXPECT_EQ(Read(10), Slice(plain, 6010, 10));
}

TEST_F(VInflatingFileTest, SizeIsFullLengthAndPositionStays)
{
    std::vector<uint8_t> plain = Pattern(12345);
    Make(plain);
    ASSERT_EQ(Read(100).size(), 100u);
    // The source does not state the unpacked length, so it has to be found by decompressing to the
    // end; the position must then be back at 100.
    EXPECT_EQ(file->GetSize(), 12345);
    EXPECT_EQ(file->GetPosition(), 100);
    EXPECT_EQ(Read(5), Slice(plain, 100, 5));
    EXPECT_EQ(file->GetRemaining(), 12345 - 105);
    EXPECT_EQ(file->SetPosition(-10, kFileOriginEnd), 12335);
    // Only 10 bytes remain after 12335, so the request for 100 is cut short.
    EXPECT_EQ(Read(100), Slice(plain, 12335, 10));
    EXPECT_EQ(file->SetPosition(0, kFileOriginEnd), 12345);
    // A seek beyond the end stops there and answers the position reached, not the one asked for.
    EXPECT_EQ(file->SetPosition(20000, kFileOriginStart), 12345);
}

TEST_F(VInflatingFileTest, CloseLeavesSourceRightAfterTheCompressedData)
{
    std::vector<uint8_t> plain = Pattern(9000);
    // The three bytes behind the data are there to be read ahead by the inflating file, which must
    // not leave the source beyond them.
    Make(plain, 5, {0xAB, 0xCD, 0xEF});
    ASSERT_EQ(Read(9000).size(), 9000u);
    EXPECT_EQ(file->GetSize(), 9000);
    EXPECT_EQ(file->CloseFile(), VFileCloseResult::Closed);
    EXPECT_FALSE(file->IsOpen());
    // Closing the inflating file closes its source too, in contrast to merely releasing it.
    EXPECT_FALSE(source->IsOpen());
    EXPECT_EQ(source->Position(), int64_t(compressedEnd));
}

TEST_F(VInflatingFileTest, DestructionLeavesSourceRightAfterTheCompressedDataAndOpen)
{
    std::vector<uint8_t> plain = Pattern(9000);
    Make(plain, 5, {0xAB, 0xCD, 0xEF});
    ASSERT_EQ(Read(9000).size(), 9000u);
    file->Release();
    // Stops TearDown from releasing it again.
    file = nullptr;
    ASSERT_TRUE(source->IsOpen());
    EXPECT_EQ(source->GetPosition64(), int64_t(compressedEnd));
    // Whoever owns the source can carry on with whatever follows the compressed data, here 0xAB.
    uint8_t next = 0;
    EXPECT_EQ(source->ReadBytes(&next, 1), 1);
    EXPECT_EQ(next, 0xAB);
}

TEST_F(VInflatingFileTest, CorruptStreamStopsTheFile)
{
    // 20000 good bytes, flushed to a byte boundary, then a block of the invalid type 3.
    std::vector<uint8_t> plain = Pattern(20000);
    std::vector<uint8_t> packed(40000);
    z_stream zs{};
    ASSERT_EQ(deflateInit(&zs, 9), Z_OK);
    zs.next_in = plain.data();
    zs.avail_in = uInt(plain.size());
    zs.next_out = packed.data();
    zs.avail_out = uInt(packed.size());
    // A full flush puts out all pending data and ends on a byte boundary, so the bytes appended
    // below begin a new block.
    ASSERT_EQ(deflate(&zs, Z_FULL_FLUSH), Z_OK);
    packed.resize(packed.size() - zs.avail_out);
    deflateEnd(&zs);
    // The low three bits of 0x07 are the block header: 1 for the last block, then 3 as its type,
    // which deflate does not define.
    packed.push_back(0x07);
    packed.push_back(0x00);

    source = new MemoryFile(packed);
    file = new VInflatingFile(source);
    std::vector<uint8_t> out = Read(50000);
    // Everything decompressed before the damage is still delivered, though the read asked for
    // more.
    EXPECT_EQ(out, plain);
    EXPECT_EQ(file->GetLastError(), 1);
    EXPECT_EQ(Read(100).size(), 0u);
    // After the error even a seek to the start does not restart; it answers the position where the
    // file stopped.
    EXPECT_EQ(file->SetPosition(0, kFileOriginStart), 20000);
    EXPECT_EQ(file->GetPosition(), 20000);
    EXPECT_EQ(file->GetSize(), 0);
}

TEST_F(VInflatingFileTest, UnopenedSourceGivesFileWithoutState)
{
    source = new MemoryFile(Pattern(10));
    source->CloseFile();
    file = new VInflatingFile(source);
    EXPECT_FALSE(file->IsOpen());
    uint8_t byte;
    EXPECT_EQ(file->ReadBytes(&byte, 1), -1);
    // The position is -1 here, while a VClosedFile answers 0, so callers cannot treat the two
    // alike.
    EXPECT_EQ(file->GetPosition(), -1);
    EXPECT_EQ(file->SetPosition(0, kFileOriginStart), -1);
    EXPECT_EQ(file->GetSize(), 0);
    EXPECT_EQ(file->GetPath(), nullptr);
    EXPECT_EQ(file->CloseFile(), VFileCloseResult::NotOpen);
}

TEST_F(VInflatingFileTest, IsReadOnly)
{
    Make(Pattern(10));
    EXPECT_FALSE(file->CanWrite());
    // A refused write answers 0 here, not the -1 that closed files give.
    EXPECT_EQ(file->WriteBytes("x", 1), 0);
    EXPECT_STREQ(file->GetPath(), "memory");
}
