#include "platform/VPlatformFontCatalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

// A folder named by the host is read with its sub-folders, but a FIFO in it (which the
// font library would wait on for ever) is passed over, and a FIFO named as a font file is
// refused: the fonts beside it are still found.
TEST(VPlatformFontCatalogTest, AFifoAmongOrAsTheHostsFontFilesIsPassedOverWithoutWaiting)
{
    TempDir dir;
    fs::create_directories(dir / "fonts/nested");
    ASSERT_EQ(RunProgram("/usr/bin/mkfifo", {dir / "fonts/a-pipe.ttf", dir / "lone.ttf"}).exitCode, 0);
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", dir / "fonts/nested/sans.ttf");

    VPlatformFontCatalog catalog;
    EXPECT_FALSE(catalog.AddFile((dir / "lone.ttf").c_str()));
    EXPECT_FALSE(catalog.AddDirectory((dir / "lone.ttf").c_str()));
    EXPECT_TRUE(catalog.AddDirectory((dir / "fonts").c_str()));
    int32_t index = -1;
    const char* file = catalog.FindFace("DejaVu Sans", false, false, &index);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string(file), dir / "fonts/nested/sans.ttf");
    EXPECT_EQ(index, 0);
}
