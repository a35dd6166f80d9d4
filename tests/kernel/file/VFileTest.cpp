/*
 * Checks the OS file, the stdio file and the closed file against the interface they share:
 * opening, transfers, seeks, closing, status and copying. Files on disk live in a temporary
 * directory owned by the fixture, while copy tests use in-memory files that can fail on purpose.
 * Handles are held by a scope guard, so a test that reads a file back by path first ends the scope
 * that wrote it. Failed transfers and seeks answer -1, which the tests keep apart from the 0 of an
 * end of file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "kernel/file/VClosedFile.h"
#include "kernel/file/VOsFile.h"
#include "kernel/file/VStdioFile.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TempDir.h"

namespace
{
// Releases a file at the end of a scope.
template <class T>
struct Held
{
    explicit Held(T* f) : file(f) {}
    ~Held()
    {
        if (file)
            file->Release();
    }
    T* operator->() const { return file; }
    T* file;
};

class VFileTest : public KernelTest
{
protected:
    TempDir dir;
};

// Reads from the current position, not from the start. The loop stops on 0 and on -1 alike, so a
// read error looks like a shorter file.
std::string ReadAll(VFile* file)
{
    std::string out;
    char buffer[256];
    int32_t got;
    while ((got = file->ReadBytes(buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(got));
    return out;
}
}

TEST_F(VFileTest, MissingFileGivesClosedFileWithNotFound)
{
    Held<VOsFile> file(new VOsFile((dir / "missing.swf").c_str(), kFileOpenRead));
    // The constructor cannot return a failure, so the object stays usable and answers as a closed
    // file: transfers and seeks give -1, position and size give 0.
    EXPECT_FALSE(file->IsOpen());
    EXPECT_EQ(file->GetLastError(), kFileErrorNotFound);
    char byte;
    EXPECT_EQ(file->ReadBytes(&byte, 1), -1);
    EXPECT_EQ(file->WriteBytes(&byte, 1), -1);
    EXPECT_EQ(file->GetPosition64(), 0);
    EXPECT_EQ(file->GetSize64(), 0);
    EXPECT_EQ(file->SetPosition64(0, kFileOriginStart), -1);
    EXPECT_EQ(file->GetPath(), nullptr);

    // Create also hands back an object for a missing file, so callers must ask IsOpen rather than
    // test for null.
    Held<VStdioFile> stdio(VStdioFile::Create((dir / "missing.swf").c_str(), kFileOpenRead));
    EXPECT_FALSE(stdio->IsOpen());
    EXPECT_EQ(stdio->GetLastError(), kFileErrorNotFound);
}

TEST_F(VFileTest, ClosedFileAnswersEveryOperationSafely)
{
    Held<VClosedFile> file(new VClosedFile);
    char byte = 0;
    EXPECT_FALSE(file->IsOpen());
    EXPECT_FALSE(file->CanWrite());
    EXPECT_FALSE(file->FlushBuffers());
    EXPECT_FALSE(file->Resize(1));
    EXPECT_EQ(file->CloseFile(), VFileCloseResult::NotOpen);
    EXPECT_EQ(file->GetPosition(), 0);
    EXPECT_EQ(file->GetSize(), 0);
    EXPECT_EQ(file->GetRemaining(), 0);
    // Skip answers 0 here, whereas an absolute seek on the same file answers -1.
    EXPECT_EQ(file->Skip(5), 0);
    EXPECT_EQ(file->GetLastError(), kFileErrorNotFound);
    EXPECT_EQ(file->ReadBytes(&byte, 1), -1);
    EXPECT_EQ(file->WriteBytes(&byte, 1), -1);
    EXPECT_EQ(file->SetPosition(0, kFileOriginStart), -1);
    // The file is its own source; the copy must fail with -1 without depending on what the source
    // would deliver.
    EXPECT_EQ(file->CopyFrom(file.file, 1), -1);
}

TEST_F(VFileTest, OpenFlagsChooseRuntimeModes)
{
    // The order of precedence matters: truncate selects a "w" mode, create without truncate
    // selects an "a" mode, and only then do plain write and read count. Write alone gives "r+b",
    // which keeps the contents and needs an existing file. Buffering does not alter the mode.
    struct Case
    {
        uint32_t flags;
        const char* mode;
    } cases[] = {
        {kFileOpenRead | kFileOpenTruncate, "w+b"},
        {kFileOpenWrite | kFileOpenTruncate | kFileOpenCreate, "wb"},
        {kFileOpenRead | kFileOpenCreate, "a+b"},
        {kFileOpenWrite | kFileOpenCreate, "ab"},
        {kFileOpenWrite, "r+b"},
        {kFileOpenRead | kFileOpenWrite, "r+b"},
        {kFileOpenRead, "rb"},
        {kFileOpenRead | kFileOpenBuffered, "rb"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(VStdioFile::ModeForFlags(c.flags), c.mode) << c.flags;
}

TEST_F(VFileTest, TruncateReplacesAndCreateWithoutTruncateAppends)
{
    std::string path = dir / "out.bin";
    {
        // Opening with 14 empties an existing file, while 10 keeps it and writes at the end. The
        // file therefore goes from "hello" to "helloworld" and then to just "x".
        Held<VOsFile> file(new VOsFile(path.c_str(), 14));
        ASSERT_TRUE(file->IsOpen());
        EXPECT_TRUE(file->CanWrite());
        EXPECT_EQ(file->WriteBytes("hello", 5), 5);
        EXPECT_EQ(file->CloseFile(), VFileCloseResult::Closed);
    }
    {
        Held<VOsFile> file(new VOsFile(path.c_str(), 10));
        EXPECT_EQ(file->WriteBytes("world", 5), 5);
    }
    // The second file was never closed explicitly; leaving the scope released it, so its bytes are
    // on disk before this read.
    EXPECT_EQ(ReadFileText(path), "helloworld");
    {
        Held<VOsFile> file(new VOsFile(path.c_str(), 14));
        EXPECT_EQ(file->WriteBytes("x", 1), 1);
    }
    EXPECT_EQ(ReadFileText(path), "x");
}

TEST_F(VFileTest, ShortReadAtEndOfFileIsNoError)
{
    dir.WriteFile("five.bin", "12345");
    Held<VStdioFile> file(VStdioFile::Create((dir / "five.bin").c_str(), kFileOpenRead));
    char buffer[16];
    // Asking for more than is left answers the 5 bytes there are and sets no error; only the next
    // read answers 0.
    EXPECT_EQ(file->ReadBytes(buffer, 16), 5);
    EXPECT_EQ(file->GetLastError(), 0);
    EXPECT_EQ(file->ReadBytes(buffer, 16), 0);
    EXPECT_EQ(file->GetLastError(), 0);
    EXPECT_EQ(file->GetRemaining(), 0);
}

TEST_F(VFileTest, StdioPositionsSizesAndSeeks)
{
    dir.WriteFile("ten.bin", "0123456789");
    Held<VStdioFile> file(VStdioFile::Create((dir / "ten.bin").c_str(), kFileOpenRead));
    char buffer[4] = {};
    EXPECT_EQ(file->GetSize(), 10);
    EXPECT_EQ(file->ReadBytes(buffer, 3), 3);
    // Asked again after a read because finding the size may involve moving in the file; the
    // position must still be 3 afterwards.
    EXPECT_EQ(file->GetSize(), 10);
    EXPECT_EQ(file->GetPosition(), 3);
    EXPECT_EQ(file->GetRemaining(), 7);
    // Answers the distance moved, 4, not the new position, 7.
    EXPECT_EQ(file->Skip(4), 4);
    EXPECT_EQ(file->SetPosition(-2, kFileOriginEnd), 8);
    EXPECT_EQ(file->ReadBytes(buffer, 2), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(file->SetPosition(1, kFileOriginStart), 1);
    EXPECT_EQ(file->SetPosition(2, kFileOriginCurrent), 3);
    // A stdio file cannot be resized, and the refusal is reported as an I/O error.
    EXPECT_FALSE(file->Resize(2));
    EXPECT_EQ(file->GetLastError(), kFileErrorIO);
}

// The C library demands a seek or flush between reading and writing on one stream, but callers
// here do without. After reading "bc" the position is 3, so "XY" replaces "de" and the file
// becomes "abcXYf".
TEST_F(VFileTest, ReadAfterWriteAndWriteAfterReadMeetAtThePosition)
{
    Held<VStdioFile> file(VStdioFile::Create((dir / "rw.bin").c_str(), kFileOpenRead | kFileOpenWrite |
                                                                         kFileOpenTruncate | kFileOpenCreate));
    ASSERT_TRUE(file->IsOpen());
    EXPECT_EQ(file->WriteBytes("abcdef", 6), 6);
    EXPECT_EQ(file->SetPosition(1, kFileOriginStart), 1);
    char two[2];
    EXPECT_EQ(file->ReadBytes(two, 2), 2);
    EXPECT_EQ(std::string(two, 2), "bc");
    EXPECT_EQ(file->WriteBytes("XY", 2), 2);
    EXPECT_EQ(file->SetPosition(0, kFileOriginStart), 0);
    EXPECT_EQ(ReadAll(file.file), "abcXYf");
}

TEST_F(VFileTest, PositionsBeyondTwoGigabytesAreNotWrapped)
{
    // A sparse file: one byte written three gigabytes in.
    std::string path = dir / "large.bin";
    // 3221225472, above the 2147483647 that a signed 32-bit position can hold.
    const int64_t far = int64_t(3) << 30;
    {
        Held<VStdioFile> file(VStdioFile::Create(path.c_str(), 14));
        ASSERT_EQ(file->SetPosition64(far, kFileOriginStart), far);
        ASSERT_EQ(file->WriteBytes("z", 1), 1);
        EXPECT_EQ(file->GetPosition64(), far + 1);
        // The 32-bit call answers -1 when the position does not fit, instead of a wrapped number;
        // GetSize below does the same.
        EXPECT_EQ(file->GetPosition(), -1);
    }
    VFileStat stat;
    // The size is looked up by path once the scope has closed the writer, so the last byte is
    // already on disk.
    ASSERT_TRUE(VStdioFile::GetFileStat(&stat, path.c_str()));
    EXPECT_EQ(stat.size, far + 1);
    Held<VOsFile> file(new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered));
    EXPECT_EQ(file->GetSize64(), far + 1);
    EXPECT_EQ(file->GetSize(), -1);
    // The size is far + 1, so one back from the end is the byte written at `far`.
    EXPECT_EQ(file->SetPosition64(-1, kFileOriginEnd), far);
    char byte = 0;
    EXPECT_EQ(file->ReadBytes(&byte, 1), 1);
    EXPECT_EQ(byte, 'z');
    EXPECT_EQ(file->GetPosition64(), far + 1);
}

TEST_F(VFileTest, PathsAreUtf8)
{
    // The name holds characters of two, three and four UTF-8 bytes. The last needs a surrogate
    // pair in UTF-16, so a conversion limited to single 16-bit units would fail here.
    std::string path = dir / "b\xC3\xA4r-\xE2\x82\xAC-\xF0\x9F\x98\x80.swf";
    dir.WriteFile("b\xC3\xA4r-\xE2\x82\xAC-\xF0\x9F\x98\x80.swf", "FWS");
    Held<VOsFile> file(new VOsFile(path.c_str(), kFileOpenRead));
    ASSERT_TRUE(file->IsOpen());
    EXPECT_STREQ(file->GetPath(), path.c_str());
    EXPECT_EQ(ReadAll(file.file), "FWS");
}

// On Linux, fopen can open a directory for reading and only the later read fails, so a successful
// fopen alone is not enough to call the file open.
TEST_F(VFileTest, DirectoryCannotBeOpenedAsFile)
{
    Held<VOsFile> file(new VOsFile(dir.Path().c_str(), kFileOpenRead));
    EXPECT_FALSE(file->IsOpen());
    Held<VStdioFile> stdio(VStdioFile::Create(dir.Path().c_str(), kFileOpenRead));
    EXPECT_FALSE(stdio->IsOpen());
    EXPECT_EQ(stdio->GetLastError(), kFileErrorAccessDenied);
}

TEST_F(VFileTest, CloseAnswersOnceThenNothingIsOpenAndIsNoTruthValue)
{
    // "Not open" (0) and "failed" (4096) must not read as false and true.
    static_assert(!std::is_convertible<VFileCloseResult, bool>::value, "close result tested as a boolean");
    static_assert(!std::is_convertible<VFileCloseResult, int32_t>::value, "close result compared with a number");
    dir.WriteFile("a.bin", "a");
    Held<VStdioFile> stdio(VStdioFile::Create((dir / "a.bin").c_str(), kFileOpenRead));
    EXPECT_EQ(stdio->CloseFile(), VFileCloseResult::Closed);
    EXPECT_FALSE(stdio->IsOpen());
    // A second close does nothing and says so, which lets callers tell it from a close that
    // failed.
    EXPECT_EQ(stdio->CloseFile(), VFileCloseResult::NotOpen);

    Held<VOsFile> file(new VOsFile((dir / "a.bin").c_str(), kFileOpenRead | kFileOpenBuffered));
    EXPECT_EQ(file->CloseFile(), VFileCloseResult::Closed);
    EXPECT_EQ(file->CloseFile(), VFileCloseResult::NotOpen);
    // Once closed, the OS file answers with the same error as a file that was never found.
    EXPECT_EQ(file->GetLastError(), kFileErrorNotFound);
}

TEST_F(VFileTest, FileStatusReportsSizeAndTimes)
{
    dir.WriteFile("s.bin", "1234567");
    VFileStat stat;
    ASSERT_TRUE(VStdioFile::GetFileStat(&stat, (dir / "s.bin").c_str()));
    EXPECT_EQ(stat.size, 7);
    // Only a lower bound is checked, since the exact time depends on when the test runs.
    EXPECT_GT(stat.modifyTime, 1500000000);
    EXPECT_GT(stat.accessTime, 1500000000);
    EXPECT_FALSE(VStdioFile::GetFileStat(&stat, (dir / "none.bin").c_str()));
}

// Both kinds of slash count, and the later one wins. A separator at the very start is not cut off,
// so "/name.swf" stays whole, while "dir/" leaves an empty tail.
TEST_F(VFileTest, FileNameTailTakesThePartAfterTheLastSeparator)
{
    struct Case
    {
        const char* path;
        const char* tail;
    } cases[] = {
        {"dir/sub/name.swf", "name.swf"}, {"dir\\sub\\name.swf", "name.swf"}, {"dir/sub\\name.swf", "name.swf"},
        {"/name.swf", "/name.swf"},       {"name.swf", "name.swf"},           {"dir/", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(VFile::GetFileNameTail(c.path), c.tail) << c.path;
}

TEST_F(VFileTest, CopyFromShortSourceCopiesWhatThereIs)
{
    std::vector<uint8_t> bytes(40000);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 7);
    Held<MemoryFile> source(new MemoryFile(bytes));
    Held<MemoryFile> target(new MemoryFile());
    // The source ends long before 100000 bytes; the answer is the number copied, in chunks of
    // 16384, 16384 and 7232 bytes.
    EXPECT_EQ(target->CopyFrom(source.file, 100000), 40000);
    EXPECT_EQ(target->Bytes(), bytes);
    // Chunks of at most 16384 bytes.
    for (int32_t n : target->writes)
        EXPECT_LE(n, 16384);
    EXPECT_EQ(target->CopyFrom(source.file, 0), 0);
}

TEST_F(VFileTest, CopyFromFailedWriteAnswersMinusOne)
{
    Held<MemoryFile> source(new MemoryFile(std::vector<uint8_t>(30000, 1)));
    Held<MemoryFile> target(new MemoryFile());
    target->writeLimit = 20000; // the second chunk is written short
    // The first chunk takes 16384 of the 20000 bytes allowed, leaving 3616 for a second chunk of
    // 13616. The answer is -1, not the partial count, so a caller cannot learn from it how much
    // arrived.
    EXPECT_EQ(target->CopyFrom(source.file, 30000), -1);

    Held<MemoryFile> again(new MemoryFile(std::vector<uint8_t>(100, 1)));
    dir.WriteFile("ro.bin", "x");
    Held<VOsFile> readOnly(new VOsFile((dir / "ro.bin").c_str(), kFileOpenRead));
    // Here the target refuses writing altogether, which gives the same answer as running out of
    // space.
    EXPECT_EQ(readOnly->CopyFrom(again.file, 100), -1);
}
