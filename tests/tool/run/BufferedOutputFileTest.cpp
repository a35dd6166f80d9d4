#include "tool/run/BufferedOutputFile.h"

#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
class BufferedOutputFileTest : public KernelTest
{
};

constexpr int64_t kWindow = BufferedOutputFile::kWindow;

// One step a writer takes: seek to `seekTo` (from the start; -1: stay), then write
// `count` bytes of `fill`.
struct Step
{
    int64_t seekTo;
    int32_t count;
    uint8_t fill;
};

// Runs the steps on `file`, keeping every answer it gives.
void RunSteps(VFile* file, const std::vector<Step>& steps, std::vector<int64_t>* answers)
{
    for (const Step& step : steps)
    {
        if (step.seekTo >= 0)
            answers->push_back(file->SetPosition64(step.seekTo, kFileOriginStart));
        const std::vector<uint8_t> bytes(size_t(step.count), step.fill);
        answers->push_back(file->WriteBytes(bytes.data(), step.count));
        answers->push_back(file->GetPosition64());
        answers->push_back(file->GetSize64());
    }
}
} // namespace

// Whatever order the writes come in (patches inside the window, behind it, past the end,
// writes larger than the window), the file ends up with the bytes a plain file gets, and
// the position and size answered along the way are the plain file's.
TEST_F(BufferedOutputFileTest, EndsWithThePlainFilesBytesWhateverTheOrderOfWrites)
{
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"header patched inside the window", {{-1, 8, 'H'}, {-1, 500, 'b'}, {-1, 2, 'E'}, {4, 4, 'L'}}},
        {"header patched after the window moved on",
         {{-1, 8, 'H'}, {-1, 100000, 'b'}, {-1, 100000, 'c'}, {-1, 100000, 'd'}, {4, 4, 'L'}}},
        {"write larger than the window", {{-1, 10, 'a'}, {-1, int32_t(kWindow) + 17, 'B'}, {-1, 3, 'c'}, {2, 2, 'P'}}},
        {"seek past the end leaves a hole", {{-1, 10, 'a'}, {40, 5, 'z'}, {-1, 5, 'y'}, {0, 1, 'S'}}},
        {"hole after the window moved on", {{-1, 300, 'a'}, {kWindow + 10, 5, 'z'}, {kWindow + 100, 5, 'q'}}},
        {"overwrite inside, then append", {{-1, 300, 'a'}, {100, 50, 'm'}, {-1, 10, 'n'}, {-1, 0, 'x'}, {300, 20, 'e'}}},
        {"window filled exactly, then one more", {{-1, int32_t(kWindow), 'w'}, {-1, 1, 'o'}, {kWindow - 1, 2, 'p'}}},
        // The window grows through every size with its pending bytes kept, each piece
        // different, and is patched near its start on the way.
        {"window grown piece by piece", [] {
             std::vector<Step> steps;
             for (int i = 0; i < 70; ++i)
             {
                 steps.push_back({-1, 4999, uint8_t('A' + i % 50)});
                 if (i % 9 == 8)
                     steps.push_back({int64_t(i) * 7, 3, uint8_t('a' + i % 20)});
             }
             return steps;
         }()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryFile* plain = new MemoryFile;
        std::vector<int64_t> plainAnswers;
        RunSteps(plain, c.steps, &plainAnswers);

        MemoryFile* wrapped = new MemoryFile;
        BufferedOutputFile* buffered = new BufferedOutputFile(wrapped);
        std::vector<int64_t> bufferedAnswers;
        RunSteps(buffered, c.steps, &bufferedAnswers);
        EXPECT_EQ(bufferedAnswers, plainAnswers);
        EXPECT_TRUE(buffered->FlushBuffers());
        EXPECT_EQ(wrapped->Bytes(), plain->Bytes());
        EXPECT_EQ(buffered->CloseFile(), VFileCloseResult::Closed);
        EXPECT_EQ(wrapped->Bytes(), plain->Bytes());
        buffered->Release();
        wrapped->Release();
        plain->Release();
    }
}

// The point of the buffer: a file written in small pieces with its header patched at the
// end reaches the wrapped file in one write and no seek.
TEST_F(BufferedOutputFileTest, SmallWritesAndAHeaderPatchReachTheFileAsOneWrite)
{
    MemoryFile* wrapped = new MemoryFile;
    BufferedOutputFile* buffered = new BufferedOutputFile(wrapped);
    const uint8_t row[100] = {};
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(buffered->WriteBytes(row, 100), 100);
    ASSERT_EQ(buffered->GetSize64(), 100000);
    ASSERT_EQ(buffered->SetPosition64(4, kFileOriginStart), 4);
    const uint8_t length[4] = {0xA0, 0x86, 0x01, 0x00};
    ASSERT_EQ(buffered->WriteBytes(length, 4), 4);
    EXPECT_TRUE(wrapped->writes.empty());
    EXPECT_EQ(buffered->CloseFile(), VFileCloseResult::Closed);
    EXPECT_EQ(wrapped->writes, std::vector<int32_t>{100000});
    EXPECT_EQ(wrapped->seeks, 0);
    ASSERT_EQ(wrapped->Bytes().size(), 100000u);
    EXPECT_EQ(wrapped->Bytes()[4], 0xA0);
    EXPECT_EQ(wrapped->Bytes()[5], 0x86);
    buffered->Release();
    wrapped->Release();
}

// A full disk is not lost in the buffer: the flush and the close fail, the error is the
// wrapped file's, and later writes are refused.
TEST_F(BufferedOutputFileTest, FailedWriteOfTheWindowFailsFlushAndCloseAndLaterWrites)
{
    for (bool flushFirst : {true, false})
    {
        SCOPED_TRACE(flushFirst);
        MemoryFile* wrapped = new MemoryFile;
        wrapped->writeLimit = 10;
        BufferedOutputFile* buffered = new BufferedOutputFile(wrapped);
        const uint8_t bytes[64] = {};
        ASSERT_EQ(buffered->WriteBytes(bytes, 64), 64);
        if (flushFirst)
        {
            EXPECT_FALSE(buffered->FlushBuffers());
            EXPECT_EQ(buffered->GetLastError(), kFileErrorDiskFull);
            EXPECT_EQ(buffered->WriteBytes(bytes, 1), -1);
        }
        EXPECT_EQ(buffered->CloseFile(), VFileCloseResult::Failed);
        EXPECT_EQ(buffered->GetLastError(), kFileErrorDiskFull);
        buffered->Release();
        wrapped->Release();
    }
}

// Destroying an open buffered file writes what it holds before the wrapped file closes.
TEST_F(BufferedOutputFileTest, ReleasedWhileOpenStillWritesTheWindow)
{
    MemoryFile* wrapped = new MemoryFile;
    BufferedOutputFile* buffered = new BufferedOutputFile(wrapped);
    ASSERT_EQ(buffered->WriteBytes("abc", 3), 3);
    buffered->Release();
    EXPECT_EQ(wrapped->Bytes(), (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_FALSE(wrapped->IsOpen());
    wrapped->Release();
}

// A long output goes out in whole windows, one after the other, with no seek between.
TEST_F(BufferedOutputFileTest, LongOutputIsWrittenInWholeWindowsWithoutSeeks)
{
    MemoryFile* wrapped = new MemoryFile;
    BufferedOutputFile* buffered = new BufferedOutputFile(wrapped);
    const uint8_t row[100] = {};
    for (int i = 0; i < 6000; ++i)
        ASSERT_EQ(buffered->WriteBytes(row, 100), 100);
    EXPECT_EQ(buffered->CloseFile(), VFileCloseResult::Closed);
    const std::vector<int32_t> expected = {int32_t(kWindow) - int32_t(kWindow % 100),
                                           int32_t(kWindow) - int32_t(kWindow % 100),
                                           600000 - 2 * (int32_t(kWindow) - int32_t(kWindow % 100))};
    EXPECT_EQ(wrapped->writes, expected);
    EXPECT_EQ(wrapped->seeks, 0);
    EXPECT_EQ(wrapped->Bytes().size(), 600000u);
    buffered->Release();
    wrapped->Release();
}
