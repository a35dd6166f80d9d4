#include "platform/VPlatformFile.h"

#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

// The stream writes (and patches in place) the file whose path it reports, each call
// makes a file of its own beside the prefix, and a prefix in a missing directory or a
// buffer too small for the name makes nothing.
TEST(VPlatformFileTest, CreateUniqueOpenWritesANewFileOfItsOwnAtTheReportedPath)
{
    TempDir dir;
    const std::string prefix = dir / "movie.qvx";
    char first[4096];
    char second[4096];
    VPlatformFile::Error error = VPlatformFile::Error::IoError;
    VPlatformFile::Handle* a = VPlatformFile::CreateUniqueOpen(prefix.c_str(), first, sizeof first, &error);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(error, VPlatformFile::Error::None);
    VPlatformFile::Handle* b = VPlatformFile::CreateUniqueOpen(prefix.c_str(), second, sizeof second, &error);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(std::string(first), std::string(second));
    EXPECT_EQ(std::string(first).rfind(prefix, 0), 0u);

    EXPECT_EQ(VPlatformFile::Write(a, "first", 5, &error), 5u);
    EXPECT_TRUE(VPlatformFile::Seek(a, 0, 0, &error));
    EXPECT_EQ(VPlatformFile::Write(a, "F", 1, &error), 1u);
    EXPECT_TRUE(VPlatformFile::Close(a, &error));
    EXPECT_TRUE(VPlatformFile::Close(b, &error));
    EXPECT_EQ(ReadFileText(first), "First");
    EXPECT_EQ(ReadFileText(second), "");

    // A buffer too small for any name, and a directory that does not exist.
    char tiny[4];
    EXPECT_EQ(VPlatformFile::CreateUniqueOpen(prefix.c_str(), tiny, sizeof tiny, &error), nullptr);
    char path[4096];
    EXPECT_EQ(VPlatformFile::CreateUniqueOpen((dir / "missing/movie.qvx").c_str(), path, sizeof path, &error),
              nullptr);
    EXPECT_EQ(error, VPlatformFile::Error::NotFound);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
}

// A regular file opens; a link (even to a regular file), a directory and a missing path
// do not, each with its cause.
TEST(VPlatformFileTest, OpenReadNoFollowRefusesLinksAndDirectories)
{
    TempDir dir;
    dir.WriteFile("plain.txt", "text");
    fs::create_symlink(dir / "plain.txt", dir / "link.txt");
    fs::create_directory(dir / "sub");
    struct Row
    {
        const char* name;
        bool opens;
        VPlatformFile::Error error;
    };
    const Row rows[] = {
        {"plain.txt", true, VPlatformFile::Error::None},
        {"link.txt", false, VPlatformFile::Error::AccessDenied},
        {"sub", false, VPlatformFile::Error::AccessDenied},
        {"missing.txt", false, VPlatformFile::Error::NotFound},
    };
    for (const Row& row : rows)
    {
        VPlatformFile::Error error = VPlatformFile::Error::IoError;
        VPlatformFile::Handle* file = VPlatformFile::OpenReadNoFollow((dir / row.name).c_str(), &error);
        EXPECT_EQ(file != nullptr, row.opens) << row.name;
        EXPECT_EQ(error, row.error) << row.name;
        if (!file)
            continue;
        char bytes[8] = {};
        EXPECT_EQ(VPlatformFile::Read(file, bytes, sizeof bytes, &error), 4u);
        EXPECT_EQ(std::string(bytes), "text");
        EXPECT_TRUE(VPlatformFile::Close(file, &error));
    }
}

// The examination made on opening reports the file that was opened, a link followed to
// its target, with the kind, identity, size and time that separate queries by path give;
// a directory and a missing path still open nothing. One direct read asking for more
// than the file holds returns all of it, and the next returns nothing.
TEST(VPlatformFileTest, OpenExaminedReportsTheOpenedFileAndADirectReadTakesItWhole)
{
    TempDir dir;
    const std::string text(10000, 'x');
    dir.WriteFile("plain.bin", text + "end");
    fs::create_symlink(dir / "plain.bin", dir / "link.bin");
    fs::create_directory(dir / "sub");
    struct Row
    {
        const char* name;
        bool opens;
        VPlatformFile::Error error;
    };
    const Row rows[] = {
        {"plain.bin", true, VPlatformFile::Error::None},
        {"link.bin", true, VPlatformFile::Error::None},
        {"sub", false, VPlatformFile::Error::AccessDenied},
        {"missing.bin", false, VPlatformFile::Error::NotFound},
    };
    VPlatformFile::Identity target;
    ASSERT_EQ(VPlatformFile::GetKind((dir / "plain.bin").c_str(), false, &target), VPlatformFile::Kind::Regular);
    VPlatformFile::Status targetStatus;
    ASSERT_TRUE(VPlatformFile::GetStatus((dir / "plain.bin").c_str(), &targetStatus));
    for (const Row& row : rows)
    {
        VPlatformFile::Error error = VPlatformFile::Error::IoError;
        VPlatformFile::Kind kind = VPlatformFile::Kind::Other;
        VPlatformFile::Identity identity;
        VPlatformFile::Status status;
        VPlatformFile::Handle* file =
            VPlatformFile::OpenExamined((dir / row.name).c_str(), "rb", &error, &kind, &identity, &status);
        EXPECT_EQ(file != nullptr, row.opens) << row.name;
        EXPECT_EQ(error, row.error) << row.name;
        if (!file)
            continue;
        EXPECT_EQ(kind, VPlatformFile::Kind::Regular) << row.name;
        EXPECT_EQ(identity.device, target.device) << row.name;
        EXPECT_EQ(identity.inode, target.inode) << row.name;
        EXPECT_EQ(status.size, int64_t(text.size() + 3)) << row.name;
        EXPECT_EQ(status.modifyTime, targetStatus.modifyTime) << row.name;
        std::string bytes(20000, '\0');
        EXPECT_EQ(VPlatformFile::ReadDirect(file, &bytes[0], bytes.size(), &error), text.size() + 3) << row.name;
        EXPECT_EQ(error, VPlatformFile::Error::None);
        EXPECT_EQ(bytes.substr(0, text.size() + 3), text + "end") << row.name;
        EXPECT_EQ(VPlatformFile::ReadDirect(file, &bytes[0], bytes.size(), &error), 0u) << row.name;
        EXPECT_TRUE(VPlatformFile::Close(file, &error));
    }
}

// An unbuffered stream writes, seeks back, patches and reads its bytes as a buffered
// one does: nothing is lost or reordered on the way to the file.
TEST(VPlatformFileTest, UnbufferedStreamWritesPatchesAndReadsItsBytesInOrder)
{
    TempDir dir;
    const std::string path = dir / "out.bin";
    VPlatformFile::Error error = VPlatformFile::Error::IoError;
    VPlatformFile::Kind kind = VPlatformFile::Kind::Missing;
    VPlatformFile::Identity identity;
    VPlatformFile::Handle* file = VPlatformFile::OpenExamined(path.c_str(), "w+b", &error, &kind, &identity, nullptr);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(kind, VPlatformFile::Kind::Regular);
    VPlatformFile::SetUnbuffered(file);
    const std::string body = std::string(70000, 'a') + "tail";
    EXPECT_EQ(VPlatformFile::Write(file, body.data(), body.size(), &error), body.size());
    EXPECT_TRUE(VPlatformFile::Seek(file, 0, 0, &error));
    EXPECT_EQ(VPlatformFile::Write(file, "HEAD", 4, &error), 4u);
    EXPECT_TRUE(VPlatformFile::Seek(file, int64_t(body.size()) - 4, 0, &error));
    char back[5] = {};
    EXPECT_EQ(VPlatformFile::Read(file, back, 4, &error), 4u);
    EXPECT_EQ(std::string(back), "tail");
    EXPECT_TRUE(VPlatformFile::Close(file, &error));
    EXPECT_EQ(ReadFileText(path), "HEAD" + body.substr(4));
    VPlatformFile::Identity after;
    ASSERT_EQ(VPlatformFile::GetKind(path.c_str(), true, &after), VPlatformFile::Kind::Regular);
    EXPECT_EQ(after.inode, identity.inode);
    EXPECT_EQ(after.device, identity.device);
}

// A FIFO without a writer would hold a blocking open for ever, and a device, a directory
// or a link to any of them is no file to read: every open by path refuses them at once
// (a write mode on a FIFO without a reader fails as well), whatever the mode.
TEST(VPlatformFileTest, OnlyRegularFilesOpenAndNothingWaitsOnAFifoOrDevice)
{
    TempDir dir;
    ASSERT_EQ(RunProgram("/usr/bin/mkfifo", {dir / "pipe"}).exitCode, 0);
    fs::create_symlink(dir / "pipe", dir / "pipe-link");
    fs::create_directory(dir / "sub");
    for (const std::string& path : {dir / "pipe", dir / "pipe-link", std::string("/dev/zero"), dir / "sub"})
    {
        for (const char* mode : {"rb", "r+b", "ab", "a+b", "wb", "w+b"})
        {
            VPlatformFile::Error error = VPlatformFile::Error::None;
            VPlatformFile::Handle* file = VPlatformFile::Open(path.c_str(), mode, &error);
            EXPECT_EQ(file, nullptr) << path << " opened with " << mode;
            EXPECT_NE(error, VPlatformFile::Error::None) << path << " " << mode;
            if (mode[0] == 'r')
                EXPECT_EQ(error, VPlatformFile::Error::AccessDenied) << path << " " << mode;
            if (file)
                VPlatformFile::Close(file, &error);
        }
        VPlatformFile::Error error = VPlatformFile::Error::None;
        EXPECT_EQ(VPlatformFile::OpenRead(path.c_str(), &error), nullptr) << path;
        EXPECT_EQ(error, VPlatformFile::Error::AccessDenied) << path;
        EXPECT_EQ(VPlatformFile::OpenReadNoFollow(path.c_str(), &error), nullptr) << path;
        EXPECT_EQ(error, VPlatformFile::Error::AccessDenied) << path;
    }
    EXPECT_EQ(VPlatformFile::GetKind((dir / "pipe").c_str(), true, nullptr), VPlatformFile::Kind::Other);
}

// A write mode empties a regular file (only once it is known to be one) and an update
// mode keeps its bytes; a new file is made by both.
TEST(VPlatformFileTest, WriteModesEmptyAndUpdateModesKeepARegularFile)
{
    TempDir dir;
    struct Row
    {
        const char* mode;
        std::string after;
    };
    const Row rows[] = {{"wb", "new"}, {"w+b", "new"}, {"r+b", "newtents"}, {"ab", "contentsnew"}};
    for (const Row& row : rows)
    {
        dir.WriteFile("file.bin", "contents");
        VPlatformFile::Error error = VPlatformFile::Error::IoError;
        VPlatformFile::Handle* file = VPlatformFile::Open((dir / "file.bin").c_str(), row.mode, &error);
        ASSERT_NE(file, nullptr) << row.mode;
        EXPECT_EQ(VPlatformFile::Write(file, "new", 3, &error), 3u) << row.mode;
        EXPECT_TRUE(VPlatformFile::Close(file, &error));
        EXPECT_EQ(ReadFileText(dir / "file.bin"), row.after) << row.mode;
    }
    VPlatformFile::Error error = VPlatformFile::Error::IoError;
    VPlatformFile::Handle* made = VPlatformFile::Open((dir / "made.bin").c_str(), "wb", &error);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(VPlatformFile::Close(made, &error));
    EXPECT_TRUE(fs::is_regular_file(dir / "made.bin"));
}
