#include "tool/reports/GeneratedFileList.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"

namespace
{
class GeneratedFileListTest : public KernelTest
{
};
} // namespace

TEST_F(GeneratedFileListTest, ListsTheFilesThatExistInWritingOrder)
{
    TempDir dir;
    dir.WriteFile("b.tga", "x");
    dir.WriteFile("a.tga", "y");
    dir.WriteFile("sub/movie.qvx", "z");
    {
        GeneratedFileList list;
        list.Add((dir / "b.tga").c_str());
        list.Add("");
        list.Add((dir / "a.tga").c_str());
        // A measuring file of -info and an output removed after a failed write are gone.
        list.Add((dir / "movie.qvx$$$").c_str());
        list.Add((dir / "sub/movie.qvx").c_str());
        const std::string path = dir / "movie.lst";

        testing::internal::CaptureStdout();
        EXPECT_TRUE(list.Write(path.c_str(), false));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Saving list of generated files as '" + path + "'\n");
        EXPECT_EQ(ReadFileText(path), dir / "b.tga\n" + dir / "a.tga\n" + dir / "sub/movie.qvx\n");

        // Quiet: nothing on standard output; a file that cannot be opened is an error.
        const std::string bad = dir / "missing/movie.lst";
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(list.Write(bad.c_str(), true));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Error: Can't open destination file '" + bad + "' to write to: No such file or directory\n");
    }
}
