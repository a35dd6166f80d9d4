/*
 * Checks a buffering wrapper around another file, mostly over an in-memory file that records the
 * reads, writes and seeks reaching it. The tests compare the logical position seen by the caller
 * with what the wrapped file was asked to do, and limit its writes to make flushes fail. Because
 * written bytes wait in the buffer, an error can surface later than the write that caused it. The
 * last test uses buffering through an OS file instead.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "kernel/file/VBufferedFile.h"
#include "kernel/file/VOsFile.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TempDir.h"

namespace
{
// Byte i holds i modulo 256, so a byte read back tells its own offset in inputs of up to 256
// bytes.
std::vector<uint8_t> Counting(size_t n)
{
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(i);
    return bytes;
}

class VBufferedFileTest : public KernelTest
{
protected:
    // The fixture keeps its own reference to the memory file, so tests can still inspect it after
    // the buffered file is gone.
    void Make(std::vector<uint8_t> bytes)
    {
        memory = new MemoryFile(std::move(bytes));
        buffered = new VBufferedFile(memory);
    }
    void TearDown() override
    {
        if (buffered)
            buffered->Release();
        if (memory)
            memory->Release();
        KernelTest::TearDown();
    }

    MemoryFile* memory = nullptr;
    VBufferedFile* buffered = nullptr;
};
}

TEST_F(VBufferedFileTest, SeekInsideBufferNeedsNoReadOfWrappedFile)
{
    Make(Counting(100));
    uint8_t bytes[10];
    ASSERT_EQ(buffered->ReadBytes(bytes, 10), 10);
    EXPECT_EQ(memory->reads.size(), 1u);
    // Counted after the first read, so only seeks caused by the moves below would show.
    int seeks = memory->seeks;

    EXPECT_EQ(buffered->SetPosition(2, kFileOriginStart), 2);
    uint8_t one = 0;
    EXPECT_EQ(buffered->ReadBytes(&one, 1), 1);
    EXPECT_EQ(one, 2);
    // Position 2 plus the byte just read gives 3, and 3 back from there is 0, still inside the
    // buffered range.
    EXPECT_EQ(buffered->SetPosition(-3, kFileOriginCurrent), 0);
    EXPECT_EQ(buffered->ReadBytes(&one, 1), 1);
    EXPECT_EQ(one, 0);
    EXPECT_EQ(buffered->GetPosition(), 1);
    EXPECT_EQ(memory->reads.size(), 1u);
    EXPECT_EQ(memory->seeks, seeks);
}

TEST_F(VBufferedFileTest, LargeReadGoesStraightToWrappedFile)
{
    Make(Counting(20000));
    std::vector<uint8_t> out(5000);
    ASSERT_EQ(buffered->ReadBytes(out.data(), 5000), 5000);
    ASSERT_EQ(memory->reads.size(), 1u);
    // One recorded read of exactly the requested length shows that the bytes were not fetched in
    // buffer-sized pieces.
    EXPECT_EQ(memory->reads[0], 5000);
    EXPECT_EQ(out[4999], uint8_t(4999));
    EXPECT_EQ(buffered->GetPosition(), 5000);
}

TEST_F(VBufferedFileTest, ReadsAcrossBufferRefillsKeepTheOrder)
{
    std::vector<uint8_t> bytes = Counting(30000);
    Make(bytes);
    std::vector<uint8_t> out;
    uint8_t chunk[3000];
    // Small and large requests are mixed so that they meet the buffer's end at varying offsets.
    // One cycle is 10214 bytes, so if reads are served in full, the third cycle ends with a
    // request for 3000 bytes that finds only 2358.
    int32_t sizes[] = {1, 700, 3000, 2, 2999, 512, 3000};
    size_t next = 0;
    while (out.size() < bytes.size())
    {
        int32_t want = sizes[next++ % 7];
        int32_t got = buffered->ReadBytes(chunk, want);
        ASSERT_GT(got, 0);
        out.insert(out.end(), chunk, chunk + got);
        EXPECT_EQ(buffered->GetPosition64(), int64_t(out.size()));
        EXPECT_EQ(buffered->GetRemaining(), int64_t(bytes.size() - out.size()));
    }
    EXPECT_EQ(out, bytes);
    // At the end of the file a read answers 0, not the -1 of a failure.
    EXPECT_EQ(buffered->ReadBytes(chunk, 10), 0);
}

TEST_F(VBufferedFileTest, WrittenEndCountsBeforeAnythingIsFlushed)
{
    Make({});
    EXPECT_EQ(buffered->WriteBytes("12345", 5), 5);
    EXPECT_TRUE(memory->writes.empty());
    // The size counts the five bytes still in the buffer, while the wrapped file has seen no
    // write.
    EXPECT_EQ(buffered->GetSize(), 5);
    EXPECT_EQ(buffered->GetPosition(), 5);
    // Moving away forces the pending bytes out. The position becomes 15, beyond the end, but the
    // wrapped file still holds only five bytes, since moving alone does not extend it.
    EXPECT_EQ(buffered->Skip(10), 10);
    EXPECT_EQ(std::string(memory->Bytes().begin(), memory->Bytes().end()), "12345");
    EXPECT_EQ(buffered->GetPosition(), 15);
}

// Reading 4 of 10 bytes leaves the logical position at 4, though the buffer may have read further.
// The write must replace bytes 4 and 5, so reading from 3 gives 3, a, b, 6.
TEST_F(VBufferedFileTest, DirectionChangesSeeWrittenBytesAndOverwriteAtPosition)
{
    Make(Counting(10));
    uint8_t bytes[4];
    ASSERT_EQ(buffered->ReadBytes(bytes, 4), 4);
    // Writing after reading goes to the logical position, not where the buffer read to.
    EXPECT_EQ(buffered->WriteBytes("ab", 2), 2);
    EXPECT_EQ(buffered->SetPosition(3, kFileOriginStart), 3);
    ASSERT_EQ(buffered->ReadBytes(bytes, 4), 4);
    EXPECT_EQ(bytes[0], 3);
    EXPECT_EQ(bytes[1], 'a');
    EXPECT_EQ(bytes[2], 'b');
    EXPECT_EQ(bytes[3], 6);
}

TEST_F(VBufferedFileTest, FailedWriteOfPendingBytesIsReported)
{
    Make({});
    memory->writeLimit = 3;
    // The write only fills the buffer, so it succeeds with no error set; the limit of 3 is met at
    // the flush.
    EXPECT_EQ(buffered->WriteBytes("12345", 5), 5);
    EXPECT_EQ(buffered->GetLastError(), 0);
    EXPECT_FALSE(buffered->FlushBuffers());
    EXPECT_EQ(buffered->GetLastError(), kFileErrorDiskFull);
    // Closing after a failed flush must still report the loss and keep the disk-full error, not
    // answer that it closed.
    EXPECT_EQ(buffered->CloseFile(), VFileCloseResult::Failed);
    EXPECT_EQ(buffered->GetLastError(), kFileErrorDiskFull);
}

TEST_F(VBufferedFileTest, FailedWriteAtCloseIsReported)
{
    Make({});
    memory->writeLimit = 0;
    EXPECT_EQ(buffered->WriteBytes("12345", 5), 5);
    // Nothing was flushed before, so the result of the close is the caller's only sign that the
    // five bytes were lost.
    EXPECT_EQ(buffered->CloseFile(), VFileCloseResult::Failed);
}

TEST_F(VBufferedFileTest, WriteThatNeedsTheFullBufferFlushedFailsWhenThatWriteFails)
{
    Make({});
    memory->writeLimit = 100;
    std::vector<uint8_t> big(8000, 7);
    EXPECT_EQ(buffered->WriteBytes(big.data(), 8000), 8000);
    // The first 8000 bytes were accepted while still pending. Another 1000 do not fit beside them,
    // so the buffer must be flushed first; only 100 bytes get through and this write answers -1.
    EXPECT_EQ(buffered->WriteBytes(big.data(), 1000), -1);
    EXPECT_EQ(buffered->GetLastError(), kFileErrorDiskFull);
}

TEST_F(VBufferedFileTest, DestructionWritesPendingBytes)
{
    memory = new MemoryFile();
    buffered = new VBufferedFile(memory);
    EXPECT_EQ(buffered->WriteBytes("abc", 3), 3);
    buffered->Release();
    // Cleared so that TearDown does not release the file a second time.
    buffered = nullptr;
    EXPECT_EQ(std::string(memory->Bytes().begin(), memory->Bytes().end()), "abc");
}

TEST_F(VBufferedFileTest, BufferedOsFileReadsAFileInSmallPieces)
{
    TempDir dir;
    std::string content(20000, 0);
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = char('a' + i % 26);
    dir.WriteFile("data.bin", content);
    VOsFile* file = new VOsFile((dir / "data.bin").c_str(), kFileOpenRead | kFileOpenBuffered);
    ASSERT_TRUE(file->IsOpen());
    std::string out;
    char piece[512];
    int32_t got;
    // 20000 bytes in pieces of 512 take 39 full reads and one of 32 bytes; the following read
    // answers 0 and ends the loop.
    while ((got = file->ReadBytes(piece, sizeof piece)) > 0)
        out.append(piece, size_t(got));
    EXPECT_EQ(out, content);
    // A seek from the end must use the file's real size, not the place up to which the buffer has
    // read.
    EXPECT_EQ(file->SetPosition(-26, kFileOriginEnd), 20000 - 26);
    EXPECT_EQ(file->ReadBytes(piece, 1), 1);
    EXPECT_EQ(piece[0], content[20000 - 26]);
    file->Release();
}
