/*
 * Builds a small SWF movie in memory, compares it byte for byte with the sample file in the source
 * tree, and then runs the converter on a copy in a temporary directory. The movie builder is the
 * reference for the shipped file. When VARARERAZ_WRITE_SAMPLE is set, the shipped file is first
 * overwritten with the built bytes, so the comparison then only checks the round trip through the
 * disk.
 */
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfShapeWriter.h"
#include "tests/support/swf/SwfWriter.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace
{
// The sample movie the project ships (samples/sample.swf, converted by
// scripts/run-sample.sh): a red square shape, a 4 x 4 RGBA bitmap exported as "Checker",
// a sprite with a Stop action, a label and two frames.
std::vector<uint8_t> SampleMovie()
{
    SwfMovie movie;
    movie.version = 8;
    movie.frameCount = 2;

    movie.tags.Add(2, RedSquareShape(1));

    std::vector<uint8_t> pixels;
    for (int y = 0; y < 4; ++y)
    {
        for (int x = 0; x < 4; ++x)
        {
            // Odd x + y is a dark texel: (0,0) is light with blue 0x20, (1,0) is dark with blue
            // 0x80.
            const bool dark = ((x + y) & 1) != 0;
            const uint8_t v = dark ? 0x20 : 0xE0;
            pixels.insert(pixels.end(), {0xFF, v, v, uint8_t(dark ? 0x80 : 0x20)}); // A, R, G, B
        }
    }
    std::vector<uint8_t> packed(compressBound(uLong(pixels.size())));
    uLongf packedSize = uLongf(packed.size());
    // packedSize goes in as the capacity from compressBound and comes back as the real length,
    // which the resize below needs. The level matters: these bytes are part of the comparison with
    // the shipped file.
    compress2(packed.data(), &packedSize, pixels.data(), uLong(pixels.size()), 9);
    packed.resize(packedSize);
    SwfWriter bitmap;
    bitmap.U16(2);
    bitmap.U8(5);
    bitmap.U16(4);
    bitmap.U16(4);
    bitmap.Bytes(packed);
    movie.tags.Add(36, bitmap.Take());

    SwfTags spriteTags;
    // Action 7 is Stop; the zero byte ends the action list.
    spriteTags.Add(12, {0x07, 0x00});
    spriteTags.ShowFrame();
    movie.tags.AddSprite(3, 1, spriteTags);

    SwfWriter exports;
    exports.U16(1);
    exports.U16(2);
    exports.String("Checker");
    movie.tags.Add(56, exports.Take());
    movie.tags.Add(43, {'s', 't', 'a', 'r', 't', 0});
    movie.tags.ShowFrame();
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie.Build('F');
}
} // namespace

TEST(SampleMovieTest, ShippedSampleIsTheWrittenOneAndConverts)
{
    const std::string shipped = VARARERAZ_SOURCE_DIR "/samples/sample.swf";
    const std::vector<uint8_t> sample = SampleMovie();
    // Regenerate with VARARERAZ_WRITE_SAMPLE=1 after changing the movie above.
    if (std::getenv("VARARERAZ_WRITE_SAMPLE"))
        ASSERT_TRUE(WriteBytesToFile(shipped, sample));
    EXPECT_EQ(ReadBytesFromFile(shipped), sample);

    TempDir dir;
    ASSERT_TRUE(WriteBytesToFile(dir / "sample.swf", sample));
    ProgramResult r = RunConverter({"sample.swf", "-q", "-d", "export"}, dir.Path());
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.find("Error"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileText(dir / "export/sample.qvx").substr(0, 3), "QVX");
}
