#include "tool/run/SourceMovieBytes.h"

#include <zlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/file/VFile.h"
#include "platform/VPlatformFile.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfWriter.h"
#include "tool/run/ExportFileOpener.h"
#include "tool/run/SwfSourceFile.h"

#include <filesystem>

namespace
{
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes)
{
    uLongf size = compressBound(uLong(bytes.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, bytes.data(), uLong(bytes.size()), 9);
    out.resize(size);
    return out;
}

// A zlib stream of `bytes` made with a window of 2^windowBits bytes and, when given, a
// preset dictionary.
std::vector<uint8_t> DeflateWith(const std::vector<uint8_t>& bytes, int windowBits, const std::string& dictionary = "")
{
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
    if (!dictionary.empty())
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(dictionary.data()), uInt(dictionary.size()));
    std::vector<uint8_t> out(deflateBound(&z, uLong(bytes.size())) + 64);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = uInt(bytes.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// The stream with its two header bytes replaced, the header check made right.
std::vector<uint8_t> WithHeader(std::vector<uint8_t> stream, uint8_t cmf, uint8_t flg)
{
    stream[0] = cmf;
    stream[1] = uint8_t((flg & 0xE0) | (31 - (uint32_t(cmf) << 8 | (flg & 0xE0)) % 31) % 31);
    return stream;
}

// The bytes with the one at `at` changed by `flip`.
std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, size_t at, uint8_t flip)
{
    bytes[at] ^= flip;
    return bytes;
}

std::vector<uint8_t> Part(const std::vector<uint8_t>& bytes, size_t from, size_t to)
{
    return std::vector<uint8_t>(bytes.begin() + ptrdiff_t(from), bytes.begin() + ptrdiff_t(to));
}

std::vector<uint8_t> WithBytesAfter(std::vector<uint8_t> bytes, size_t count)
{
    bytes.insert(bytes.end(), count, 0xEE);
    return bytes;
}

// A movie file of `signature` whose header declares `declared` bytes, with `body` behind
// the header (deflated for 'C').
std::vector<uint8_t> MovieFile(char signature, uint32_t declared, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> file{uint8_t(signature), 'W', 'S', 8, uint8_t(declared), uint8_t(declared >> 8),
                              uint8_t(declared >> 16), uint8_t(declared >> 24)};
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// Everything a source reader gets from offset 8 on.
std::vector<uint8_t> ReadAll(SwfSourceFile& source)
{
    std::vector<uint8_t> out;
    uint8_t chunk[777];
    int32_t got;
    while ((got = source.ReadSome(chunk, int32_t(sizeof chunk))) > 0)
        out.insert(out.end(), chunk, chunk + got);
    return out;
}

class SourceMovieBytesTest : public KernelTest
{
protected:
    TempDir dir;
};
} // namespace

// Each kind of body must read the same through the shared bytes as from the disk; only
// a body whose zlib stream ends cleanly within the declared length is kept inflated.
TEST_F(SourceMovieBytesTest, SharedBytesReadLikeTheFileForEveryKindOfBody)
{
    SwfMovie movie;
    for (int i = 0; i < 40; ++i)
        movie.tags.Add(77, std::vector<uint8_t>(300 + i, uint8_t(i)));
    movie.tags.ShowFrame();
    movie.tags.End();
    const std::vector<uint8_t> plain = movie.Build('F');
    const std::vector<uint8_t> body(plain.begin() + 8, plain.end());
    const uint32_t length = uint32_t(plain.size());
    std::vector<uint8_t> deflated = Deflate(body);
    std::vector<uint8_t> cut(deflated.begin(), deflated.begin() + deflated.size() / 2);
    std::vector<uint8_t> damaged = deflated;
    damaged[damaged.size() / 2] ^= 0xFF;
    damaged[damaged.size() / 2 + 1] ^= 0x5A;

    struct Case
    {
        const char* name;
        std::vector<uint8_t> file;
        bool inflated;
    };
    const Case cases[] = {
        {"plain", plain, false},
        {"compressed", MovieFile('C', length, deflated), true},
        {"declares more than it has", MovieFile('C', length + 5000, deflated), true},
        {"runs on past its declared length", MovieFile('C', length - 100, deflated), false},
        {"cut short", MovieFile('C', length, cut), false},
        {"damaged", MovieFile('C', length, damaged), false},
        {"header only", MovieFile('C', length, {}), false},
        // The ends of the zlib stream: each is kept inflated exactly when zlib itself
        // ends the stream cleanly.
        {"check value wrong", MovieFile('C', length, Changed(deflated, deflated.size() - 1, 1)), false},
        {"check value cut", MovieFile('C', length, Part(deflated, 0, deflated.size() - 2)), false},
        {"check value missing", MovieFile('C', length, Part(deflated, 0, deflated.size() - 4)), false},
        {"bytes after the check value", MovieFile('C', length, WithBytesAfter(deflated, 9)), true},
        {"header check wrong", MovieFile('C', length, Changed(deflated, 1, 1)), false},
        {"not deflate", MovieFile('C', length, WithHeader(deflated, uint8_t((deflated[0] & 0xF0) | 7), deflated[1])),
         false},
        {"window over 32 KB",
         MovieFile('C', length, WithHeader(deflated, uint8_t((deflated[0] & 0x0F) | 0x80), deflated[1])), false},
        {"small window", MovieFile('C', length, DeflateWith(body, 9)), true},
        {"small window declared large", MovieFile('C', length, WithHeader(DeflateWith(body, 9), 0x78, 0x9C)), true},
        {"preset dictionary", MovieFile('C', length, DeflateWith(body, 15, "tags of a movie")), false},
        {"only two header bytes", MovieFile('C', length, Part(deflated, 0, 2)), false},
        {"one header byte", MovieFile('C', length, Part(deflated, 0, 1)), false},
    };
    for (const Case& c : cases)
    {
        const std::string path = dir / "movie.swf";
        ASSERT_TRUE(WriteBytesToFile(path, c.file));
        SourceMovieBytes* shared = SourceMovieBytes::Read(path.c_str());
        ASSERT_NE(shared, nullptr) << c.name;
        EXPECT_EQ(std::vector<uint8_t>(shared->FileBytes().begin(), shared->FileBytes().end()), c.file) << c.name;
        EXPECT_EQ(shared->HasInflatedBody(), c.inflated) << c.name;

        SwfSourceFile fromDisk, fromShared;
        ASSERT_EQ(fromDisk.Open(path.c_str()), SwfSourceFile::kOpened) << c.name;
        ASSERT_EQ(fromShared.Open(path.c_str(), shared), SwfSourceFile::kOpened) << c.name;
        EXPECT_EQ(fromShared.DeclaredLength(), fromDisk.DeclaredLength()) << c.name;
        EXPECT_EQ(ReadAll(fromShared), ReadAll(fromDisk)) << c.name;
        // Backward seeks land on the same bytes.
        for (int64_t at : {int64_t(length) - 3, int64_t(9), int64_t(400)})
        {
            uint8_t a = 0, b = 0;
            const bool diskOk = fromDisk.Seek(at) && fromDisk.ReadU8(&a);
            const bool sharedOk = fromShared.Seek(at) && fromShared.ReadU8(&b);
            EXPECT_EQ(sharedOk, diskOk) << c.name << " at " << at;
            EXPECT_EQ(b, a) << c.name << " at " << at;
        }
        fromShared.Close();
        shared->Release();
    }
}

// A small compressed file that claims nearly 4 GB must not make the reader allocate for
// the claim; the memory follows what the stream really yields.
TEST_F(SourceMovieBytesTest, HostileDeclaredLengthAllocatesOnlyWhatTheStreamYields)
{
    const std::string path = dir / "claims.swf";
    ASSERT_TRUE(WriteBytesToFile(path, MovieFile('C', 0xFFFFFFF0u, Deflate(std::vector<uint8_t>(5000, 7)))));
    SourceMovieBytes* shared = SourceMovieBytes::Read(path.c_str());
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(shared->HasInflatedBody()) << "a claim past the size limit is left to the streaming inflater";
    EXPECT_LE(shared->InflatedBody().Capacity(), 1u << 20);
    shared->Release();

    ASSERT_TRUE(WriteBytesToFile(path, MovieFile('C', 50u << 20, Deflate(std::vector<uint8_t>(5000, 7)))));
    shared = SourceMovieBytes::Read(path.c_str());
    ASSERT_NE(shared, nullptr);
    ASSERT_TRUE(shared->HasInflatedBody());
    EXPECT_EQ(shared->InflatedBody().Size(), 5000u);
    EXPECT_LE(shared->InflatedBody().Capacity(), 1u << 20) << "memory grew past what the stream yields";
    shared->Release();
}

// Bytes read for one path are never served for another, and a missing file gives none.
TEST_F(SourceMovieBytesTest, SharedBytesServeOnlyTheirOwnPath)
{
    SwfMovie movie;
    movie.tags.End();
    const std::string first = dir / "first.swf", second = dir / "second.swf";
    ASSERT_TRUE(movie.WriteFile(first, 'C'));
    movie.tags.Add(77, std::vector<uint8_t>(10, 1));
    ASSERT_TRUE(movie.WriteFile(second, 'C'));
    EXPECT_EQ(SourceMovieBytes::Read((dir / "missing.swf").c_str()), nullptr);

    SourceMovieBytes* shared = SourceMovieBytes::Read(first.c_str());
    ASSERT_NE(shared, nullptr);
    SwfSourceFile fromShared, fromDisk;
    ASSERT_EQ(fromShared.Open(second.c_str(), shared), SwfSourceFile::kOpened);
    ASSERT_EQ(fromDisk.Open(second.c_str()), SwfSourceFile::kOpened);
    EXPECT_EQ(ReadAll(fromShared), ReadAll(fromDisk));
    fromShared.Close();
    shared->Release();
}

// The first read asks for a block more than the file's size; files on either side of a
// block boundary (and an empty one) must still come back whole and unpadded.
TEST_F(SourceMovieBytesTest, FilesOfEverySizeAroundABlockAreReadWhole)
{
    for (size_t size : {size_t(0), size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(12288), size_t(70001)})
    {
        std::vector<uint8_t> file(size);
        for (size_t i = 0; i < size; ++i)
            file[i] = uint8_t(i * 7 + 3);
        const std::string path = dir / "sized.swf";
        ASSERT_TRUE(WriteBytesToFile(path, file));
        SourceMovieBytes* shared = SourceMovieBytes::Read(path.c_str());
        ASSERT_NE(shared, nullptr) << size;
        EXPECT_EQ(std::vector<uint8_t>(shared->FileBytes().begin(), shared->FileBytes().end()), file) << size;
        shared->Release();
    }
}

// The loader asks the opener for the movie's time twice per load; the shared movie
// answers with its file's time (as the disk gives it), and any other path still asks
// the disk.
TEST_F(SourceMovieBytesTest, SharedMovieAnswersItsFilesModificationTime)
{
    namespace fs = std::filesystem;
    const std::string shared = dir / "shared.swf", other = dir / "other.swf";
    ASSERT_TRUE(WriteBytesToFile(shared, MovieFile('F', 8, {})));
    ASSERT_TRUE(WriteBytesToFile(other, MovieFile('F', 8, {})));
    const auto base = fs::last_write_time(shared);
    fs::last_write_time(shared, base - std::chrono::hours(24 * 400));
    fs::last_write_time(other, base - std::chrono::hours(24 * 40));

    QvxFileOpener* disk = new QvxFileOpener;
    const int64_t sharedTime = disk->GetFileModifyTime(shared.c_str());
    const int64_t otherTime = disk->GetFileModifyTime(other.c_str());
    ASSERT_NE(sharedTime, otherTime);

    ExportFileOpener* opener = new ExportFileOpener;
    SourceMovieBytes* bytes = SourceMovieBytes::Read(shared.c_str());
    ASSERT_NE(bytes, nullptr);
    opener->SetSharedSource(bytes);
    EXPECT_EQ(opener->GetFileModifyTime(shared.c_str()), sharedTime);
    EXPECT_EQ(opener->GetFileModifyTime(other.c_str()), otherTime);
    EXPECT_EQ(opener->GetFileModifyTime((dir / "missing.swf").c_str()), -1);
    opener->SetSharedSource(nullptr);
    bytes->Release();
    opener->Release();
    disk->Release();
}

// A file the run examined when it began is read without examining it again; the bytes
// and time are those of the file as examined. Whatever changed since (the file grew,
// became a directory or went away) is not taken from that old examination: the caller is
// left to read the path itself.
TEST_F(SourceMovieBytesTest, FileExaminedBeforeIsReadAsItWasOrLeftToTheCaller)
{
    namespace fs = std::filesystem;
    enum class Change
    {
        None,
        GrewPastABlock,
        BecameADirectory,
        WentAway,
    };
    const std::vector<uint8_t> file = MovieFile('F', 8, {});
    const struct
    {
        Change change;
        bool read;
    } rows[] = {{Change::None, true},
                {Change::GrewPastABlock, false},
                {Change::BecameADirectory, false},
                {Change::WentAway, false}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(int(row.change));
        const std::string path = dir / "examined.swf";
        fs::remove_all(path);
        ASSERT_TRUE(WriteBytesToFile(path, file));
        VPlatformFile::Status status;
        ASSERT_EQ(VPlatformFile::Examine(path.c_str(), true, nullptr, &status), VPlatformFile::Kind::Regular);
        std::vector<uint8_t> now = file;
        if (row.change == Change::GrewPastABlock)
        {
            now.resize(file.size() + 8192, 0x5A);
            ASSERT_TRUE(WriteBytesToFile(path, now));
        }
        else if (row.change == Change::BecameADirectory)
        {
            fs::remove(path);
            fs::create_directory(path);
        }
        else if (row.change == Change::WentAway)
            fs::remove(path);

        SourceMovieBytes* shared = SourceMovieBytes::Read(path.c_str(), &status);
        EXPECT_EQ(shared != nullptr, row.read);
        if (!shared)
            continue;
        EXPECT_EQ(std::vector<uint8_t>(shared->FileBytes().begin(), shared->FileBytes().end()), now);
        EXPECT_EQ(shared->ModifyTime(), status.modifyTime);
        shared->Release();
    }
}

// Copies out of the bytes the run holds go straight to the destination; they must copy,
// stop at the end, leave the position and fail on a short write as a copy through a
// buffer from the disk does, for a plain and a compressed movie.
TEST_F(SourceMovieBytesTest, CopyFromHeldBytesMatchesACopyThroughTheDisk)
{
    std::vector<uint8_t> body(70000);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = uint8_t(i * 13 + i / 251);
    const uint32_t length = uint32_t(body.size() + 8);
    struct Copy
    {
        int64_t from;   // movie offset
        int64_t count;
        int64_t writeLimit; // the destination's, negative for none
    };
    const Copy copies[] = {{8, 100, -1},    {8, 70000, -1},  {30000, 50000, -1}, {69000, 5000, -1},
                           {70008, 10, -1}, {8, 40000, 20000}, {500, 0, -1}};
    for (const char signature : {'F', 'C'})
    {
        const std::string path = dir / "copied.swf";
        ASSERT_TRUE(WriteBytesToFile(path, MovieFile(signature, length, signature == 'C' ? Deflate(body) : body)));
        SourceMovieBytes* shared = SourceMovieBytes::Read(path.c_str());
        ASSERT_NE(shared, nullptr);
        for (const Copy& copy : copies)
        {
            SCOPED_TRACE(std::string(1, signature) + " from " + std::to_string(copy.from) + " count " +
                         std::to_string(copy.count));
            SwfSourceFile fromShared, fromDisk;
            ASSERT_EQ(fromShared.Open(path.c_str(), shared), SwfSourceFile::kOpened);
            ASSERT_EQ(fromDisk.Open(path.c_str()), SwfSourceFile::kOpened);
            ASSERT_TRUE(fromShared.Seek(copy.from));
            ASSERT_TRUE(fromDisk.Seek(copy.from));
            MemoryFile* sharedOut = new MemoryFile;
            MemoryFile* diskOut = new MemoryFile;
            sharedOut->writeLimit = diskOut->writeLimit = copy.writeLimit;
            const int64_t sharedCopied = fromShared.CopyTo(sharedOut, copy.count);
            EXPECT_EQ(sharedCopied, fromDisk.CopyTo(diskOut, copy.count));
            if (copy.writeLimit < 0)
                EXPECT_EQ(sharedCopied, std::min<int64_t>(copy.count, int64_t(length) - copy.from));
            else
                EXPECT_EQ(sharedCopied, -1);
            EXPECT_EQ(sharedOut->Bytes(), diskOut->Bytes());
            // After a failed write the position is of no use to anyone.
            if (copy.writeLimit < 0)
                EXPECT_EQ(fromShared.Tell(), fromDisk.Tell());
            sharedOut->Release();
            diskOut->Release();
        }
        shared->Release();
    }
}
