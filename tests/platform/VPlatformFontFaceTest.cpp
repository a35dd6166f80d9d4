#include "platform/VPlatformFontFace.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace
{
const char* const kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

// A font file opens and reads its glyphs (through a link too); a FIFO, a link to one, a
// device and a directory at the path are refused at once instead of holding the caller
// for ever.
TEST(VPlatformFontFaceTest, OnlyARegularFontFileOpensAndAFifoIsRefusedAtOnce)
{
    TempDir dir;
    ASSERT_EQ(RunProgram("/usr/bin/mkfifo", {dir / "pipe.ttf"}).exitCode, 0);
    fs::create_symlink(dir / "pipe.ttf", dir / "link.ttf");
    fs::create_symlink(kSans, dir / "sans.ttf");
    for (const std::string& path : {dir / "pipe.ttf", dir / "link.ttf", std::string("/dev/zero"), dir.Path()})
    {
        VPlatformFontFace face;
        EXPECT_FALSE(face.Open(path.c_str(), 0)) << path;
    }
    VPlatformFontFace face;
    ASSERT_TRUE(face.Open((dir / "sans.ttf").c_str(), 0));
    EXPECT_STREQ(face.FamilyName(), "DejaVu Sans");
    const uint32_t glyph = face.GlyphIndexOf('A');
    ASSERT_NE(glyph, 0u);
    int32_t advance = 0;
    EXPECT_TRUE(face.Advance(glyph, &advance));
    EXPECT_GT(advance, 0);
}
