#include "platform/VPlatformFile.h"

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
