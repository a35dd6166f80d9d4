#include "platform/VPlatformPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

// Resolving follows every link on the way, takes ".." after the link (not before it, as
// the spelling alone would), takes a missing tail as written, and refuses what cannot be
// followed: a link that leads nowhere (it could be made to lead anywhere later) and a
// step through a file.
TEST(VPlatformPathTest, ResolveFollowsLinksTakesAMissingTailAsWrittenAndRefusesDanglingLinks)
{
    TempDir temp;
    const std::string root = fs::canonical(temp.Path()).string();
    temp.WriteFile("outside.txt", "x");
    temp.WriteFile("movie/inside.txt", "x");
    fs::create_directories(root + "/movie/sub");
    fs::create_directories(root + "/elsewhere/deep");
    fs::create_symlink(root + "/elsewhere/deep", root + "/movie/jump");
    fs::create_symlink(root + "/nowhere", root + "/movie/dangling");
    struct Row
    {
        std::string path;
        bool resolves;
        std::string resolved;
    };
    const Row rows[] = {
        {root + "/movie/sub/../inside.txt", true, root + "/movie/inside.txt"},
        {root + "/movie/./sub/", true, root + "/movie/sub"},
        {root + "/movie/jump/../x.txt", true, root + "/elsewhere/x.txt"},
        {root + "/movie/missing/../../outside.txt", true, root + "/outside.txt"},
        {root + "/movie/missing/more.txt", true, root + "/movie/missing/more.txt"},
        {root + "/movie/dangling", false, ""},
        {root + "/movie/dangling/x.txt", false, ""},
        {root + "/movie/inside.txt/x", false, ""},
        {"/../..", true, "/"},
        {std::string(5000, 'a'), false, ""},
    };
    for (const Row& row : rows)
    {
        std::string out;
        EXPECT_EQ(VPlatformPath::Resolve(row.path.c_str(), &out), row.resolves) << row.path;
        if (row.resolves)
            EXPECT_EQ(out, row.resolved) << row.path;
    }
    // A relative path starts at the working directory.
    std::string here;
    ASSERT_TRUE(VPlatformPath::Resolve("missing-name", &here));
    EXPECT_EQ(here, (fs::canonical(fs::current_path()) / "missing-name").string());
    EXPECT_EQ(VPlatformPath::Spelled((root + "/movie/jump/../x.txt").c_str()), root + "/movie/x.txt");
}

// A folder holds itself and what lies below it, never a sibling whose name it begins.
TEST(VPlatformPathTest, IsInsideTakesWholeStepsOnly)
{
    EXPECT_TRUE(VPlatformPath::IsInside("/a/b", "/a/b"));
    EXPECT_TRUE(VPlatformPath::IsInside("/a/b/c", "/a/b"));
    EXPECT_FALSE(VPlatformPath::IsInside("/a/bc", "/a/b"));
    EXPECT_FALSE(VPlatformPath::IsInside("/a", "/a/b"));
    EXPECT_TRUE(VPlatformPath::IsInside("/etc/passwd", "/"));
}
