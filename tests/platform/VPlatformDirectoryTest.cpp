/*
 * Checks directory queries and creation against a temporary directory that holds one plain file:
 * existence is true for directories alone, and creation makes a single new level.
 */
#include "platform/VPlatformDirectory.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(VPlatformDirectoryTest, CreateMakesOneLevelAndRefusesFilesAndMissingParents)
{
    TempDir dir;
    dir.WriteFile("file");
    EXPECT_TRUE(VPlatformDirectory::Exists(dir.Path().c_str()));
    EXPECT_FALSE(VPlatformDirectory::Exists((dir / "file").c_str()));
    EXPECT_FALSE(VPlatformDirectory::Exists((dir / "missing").c_str()));
    EXPECT_FALSE(VPlatformDirectory::Exists(""));
    EXPECT_FALSE(VPlatformDirectory::Exists(nullptr));

    EXPECT_TRUE(VPlatformDirectory::Create((dir / "new").c_str()));
    EXPECT_TRUE(VPlatformDirectory::Exists((dir / "new").c_str()));
    EXPECT_FALSE(VPlatformDirectory::Create((dir / "new").c_str()));
    EXPECT_FALSE(VPlatformDirectory::Create((dir / "file").c_str()));
    // Neither a nor a/b exists, so this would need two levels; creation fails instead of making
    // the parent a first.
    EXPECT_FALSE(VPlatformDirectory::Create((dir / "a/b").c_str()));
    EXPECT_FALSE(VPlatformDirectory::Create(""));
}
