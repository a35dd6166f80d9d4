/*
 * Checks, byte for byte, the tags that an exporter writes for a movie: exporter info, external
 * images, image regions, gradients, sounds, font textures and imports. A test fills a plain
 * struct, passes it to a Build function that writes a TagBody, and compares the result with a
 * literal byte list or with the same fields written through SwfWriter. Headers come from WriteTag
 * or WriteTagHeader into a MemoryFile, so body layout and header form are checked apart. The
 * import test also reads: it writes a movie to disk, parses its import tags through SwfSourceFile
 * and rebuilds them.
 */
#include "tool/writer/ExporterTags.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/swf/SwfWriter.h"
#include "tool/run/SwfSourceFile.h"
#include "tool/writer/ExportTables.h"
#include "tool/writer/ExportedImage.h"
#include "tool/writer/ExportedSound.h"

namespace
{
// BytesOf shows a body alone and Written shows it behind its tag header, so a test can tell a
// wrong layout from a wrong header.
class ExporterTagsTest : public KernelTest
{
protected:
    static std::vector<uint8_t> BytesOf(const TagBody& body)
    {
        return std::vector<uint8_t>(body.Data(), body.Data() + body.Size());
    }
    // The tag as written to a file: header and body.
    static std::vector<uint8_t> Written(uint32_t code, const TagBody& body)
    {
        MemoryFile* file = new MemoryFile();
        EXPECT_TRUE(WriteTag(file, code, body));
        // The bytes are copied out before Release, since the file may be gone afterwards.
        std::vector<uint8_t> bytes = file->Bytes();
        file->Release();
        return bytes;
    }
};
} // namespace

TEST_F(ExporterTagsTest, ExporterInfoOfAMovieWithoutActionsHasThirteenBytes)
{
    TagBody body;
    // Two bytes of 0x036F, four of flags, two for the argument 13, a lone length byte 0 for the
    // empty prefix, length 1 and 'a' for the name, and a 16-bit offset count of 0: 2 + 4 + 2 + 1 +
    // 2 + 2 = 13.
    BuildExporterInfo(body, 0, 13, "", "a", VArray<TagRecord>());
    EXPECT_EQ(BytesOf(body), (std::vector<uint8_t>{0x6F, 0x03, 0, 0, 0, 0, 13, 0, 0, 1, 'a', 0, 0}));
    // A short header is one word: the code shifted left by six, with the body length in the low
    // six bits. 64000 | 13 is 0xFA0D, stored low byte first, so the first byte is 0x0D.
    EXPECT_EQ(Written(kQvxTagExporterInfo, body)[0], uint8_t((1000 << 6 | 13) & 0xFF));

    // With flags, a prefix and action offsets: the layout the loader's tests expect.
    VArray<TagRecord> actions;
    // The record arguments are code, tag offset, body length and body offset. A 3-byte body starts
    // after a 2-byte header at 100 + 2, while a 70-byte body needs the 6-byte header and starts at
    // 200 + 6. The expected list holds these body offsets, not the tag offsets.
    actions.PushBack(MakeTagRecord(12, 100, 3, 102));
    actions.PushBack(MakeTagRecord(59, 200, 70, 206));
    TagBody full;
    BuildExporterInfo(full, kExporterFlagFonts | kExporterFlagGlyphsStripped, 14, "pre", "movie", actions);
    EXPECT_EQ(BytesOf(full), ExporterInfoBody(0x036F, 0x11, 14, "pre", "movie", {102, 206}));
}

TEST_F(ExporterTagsTest, HeaderIsShortUpToSixtyTwoBodyBytesAndLongFromSixtyThree)
{
    struct Case
    {
        uint32_t length;
        std::vector<uint8_t> header;
    };
    // Length 62 (0x3E) still fits in the low six bits. The value 63 (0x3F) marks the long form, so
    // a body of exactly 63 bytes already needs the 32-bit length behind the word, low byte first:
    // 0x12345 becomes 45 23 01 00.
    const Case cases[] = {
        {0, {0x00, 0xFA}},                     // 1000 << 6
        {62, {0x3E, 0xFA}},
        {63, {0x3F, 0xFA, 63, 0, 0, 0}},
        {0x12345, {0x3F, 0xFA, 0x45, 0x23, 0x01, 0}},
    };
    for (const Case& c : cases)
    {
        MemoryFile* file = new MemoryFile();
        EXPECT_TRUE(WriteTagHeader(file, 1000, c.length));
        EXPECT_EQ(file->Bytes(), c.header) << c.length;
        EXPECT_EQ(TagHeaderSize(c.length), c.header.size());
        file->Release();
    }
}

TEST_F(ExporterTagsTest, ExternalImage2WithLongNamesUsesTheLongHeader)
{
    ExportedImage image;
    image.exportName = VString(std::string(200, 'e').c_str());
    image.fileName = VString(std::string(60, 'f').c_str());
    image.formatCode = 14;
    image.width = 300;
    image.height = 7;
    TagBody body;
    BuildExternalImage2(body, 0x60003, image, true);
    // The id takes 4 bytes, format, width and height 3 x 2, the names 1 + 200 and 1 + 60 with
    // their length bytes, and the closing byte 1, which makes 273.
    ASSERT_EQ(body.Size(), 273u);
    SwfWriter expected;
    expected.U32(0x60003);
    expected.U16(14);
    expected.U16(300);
    expected.U16(7);
    expected.ShortString(std::string(200, 'e'));
    expected.ShortString(std::string(60, 'f'));
    expected.U8(1);
    EXPECT_EQ(BytesOf(body), expected.Data());
    const std::vector<uint8_t> written = Written(kQvxTagDefineExternalImage2, body);
    EXPECT_EQ(written.size(), 6u + 273u);
    EXPECT_EQ(written[0] & 0x3F, 0x3F);
}

TEST_F(ExporterTagsTest, RegionGradientAndSoundTagsHaveTheirLayouts)
{
    ExportedImage packed;
    packed.textureId = 0x90002;
    packed.x1 = 4;
    packed.y1 = 5;
    packed.x2 = 36;
    packed.y2 = 21;
    TagBody region;
    BuildImageRegion(region, 7, packed);
    // Each field is 16 bits wide, so only the low half of the texture id 0x90002 appears, as 2 0.
    EXPECT_EQ(BytesOf(region), (std::vector<uint8_t>{7, 0, 2, 0, 4, 0, 5, 0, 36, 0, 21, 0}));

    ExportedImage gradient;
    gradient.formatCode = 13;
    gradient.width = 256;
    gradient.fileName = "m_G1.tga";
    TagBody gradientBody;
    BuildGradientImage(gradientBody, 0x50001, gradient);
    // Id, format and width take 2 bytes each and the name's length byte 1, which gives the 7. The
    // id 0x50001 is cut to 1, and the width 256 is stored as 0 1.
    EXPECT_EQ(gradientBody.Size(), 7u + 8u);
    EXPECT_EQ(BytesOf(gradientBody), (std::vector<uint8_t>{1, 0, 13, 0, 0, 1, 8, 'm', '_', 'G', '1', '.', 't', 'g', 'a'}));

    ExportedSound sound;
    sound.fileName = "s.wav";
    sound.exportName = "x";
    sound.formatCode = kSoundFormatWav;
    sound.bits = 16;
    sound.channels = 2;
    sound.sampleRate = 44100;
    sound.sampleCount = 66150;
    sound.seekSamples = 1105;
    sound.firstFrame = 1;
    sound.lastFrame = 18;
    TagBody event;
    BuildExternalSound(event, 9, sound);
    // An event sound has its id and export name in the body but not the frame range. Four 16-bit
    // fields, three 32-bit fields and two length bytes give the 22 bytes besides the text.
    SwfWriter e;
    e.U16(9);
    e.U16(20);
    e.U16(16);
    e.U16(2);
    e.U32(44100);
    e.U32(66150);
    e.U32(1105);
    e.ShortString("x");
    e.ShortString("s.wav");
    EXPECT_EQ(BytesOf(event), e.Data());
    EXPECT_EQ(event.Size(), 22u + 1u + 5u);

    TagBody stream;
    BuildExternalStreamSound(stream, sound);
    // A stream sound has neither id nor export name, but ends its numbers with the first and last
    // frame: 3 x 2 + 5 x 4 + 1 length byte = 27, plus 5 for "s.wav". StreamSoundTagSize counts the
    // body without its header.
    SwfWriter s;
    s.U16(20);
    s.U16(16);
    s.U16(2);
    s.U32(44100);
    s.U32(66150);
    s.U32(1105);
    s.U32(1);
    s.U32(18);
    s.ShortString("s.wav");
    EXPECT_EQ(BytesOf(stream), s.Data());
    EXPECT_EQ(stream.Size(), StreamSoundTagSize(sound));
    EXPECT_EQ(StreamSoundTagSize(sound), 27u + 5u);
}

TEST_F(ExporterTagsTest, FontTextureInfoListsGlyphsAndPairsOfEachFont)
{
    FontTextureEntry texture;
    texture.width = 512;
    texture.height = 256;
    for (int i = 0; i < 3; ++i)
    {
        TexGlyphUv g;
        // All coordinates are sums of powers of two, which a float holds exactly, so comparing raw
        // bytes is reliable.
        g.left = 0.25f * float(i);
        g.top = 0.5f;
        g.right = g.left + 0.125f;
        g.bottom = 0.75f;
        g.originX = g.left;
        g.originY = 0.625f;
        texture.glyphs.PushBack(g);
    }
    FontTextureFont font;
    font.fontId = 3;
    for (uint32_t i = 0; i < 3; ++i)
        font.pairs.PushBack(FontGlyphPair{10 + i, i});
    // A pair that points past the glyph list is left out.
    font.pairs.PushBack(FontGlyphPair{40, 9});
    texture.fonts.PushBack(font);

    TagBody body;
    BuildFontTextureInfo(body, 0x60004, 13, "m_F4.tga", texture, 3, 48);
    SwfWriter w;
    w.U32(0x60004);
    w.U16(13);
    w.ShortString("m_F4.tga");
    w.U16(512);
    w.U16(256);
    w.U8(3);
    w.U16(48);
    w.U16(3);
    for (const TexGlyphUv& g : texture.glyphs)
        for (float f : {g.left, g.top, g.right, g.bottom, g.originX, g.originY})
            w.Float(f);
    // One font follows: its id 3, then the number of pairs kept, which is 3 and not 4 because
    // index 9 lies beyond the three glyphs. The count has to match the pairs written after it.
    w.U16(1);
    w.U16(3);
    w.U16(3);
    for (uint16_t i = 0; i < 3; ++i)
    {
        w.U16(10 + i);
        w.U16(i);
    }
    EXPECT_EQ(BytesOf(body), w.Data());
}

TEST_F(ExporterTagsTest, CountedStringsLongerThan255BytesAreCutAtACharacterBoundary)
{
    struct Case
    {
        std::string text;
        size_t kept;
    };
    // "é" is two bytes: 127 of them are 254 bytes, the 128th would end at byte 256.
    std::string accents;
    for (int i = 0; i < 130; ++i)
        accents += "\xC3\xA9";
    // The length is a single byte, so 255 is the most that fits. The accents alone stop at 254
    // because byte 255 would be half a character; a leading "a" shifts them by one, and 1 + 127 x
    // 2 fills 255 exactly.
    const Case cases[] = {
        {std::string(255, 'a'), 255},
        {std::string(300, 'a'), 255},
        {accents, 254},
        {"a" + accents, 255},
        {"", 0},
    };
    for (const Case& c : cases)
    {
        TagBody body;
        body.CountedString(c.text.c_str());
        ASSERT_EQ(body.Size(), 1 + c.kept);
        EXPECT_EQ(body.Data()[0], c.kept);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.Data() + 1), c.kept), c.text.substr(0, c.kept));
        EXPECT_EQ(body.WasCut(), c.text.size() > 255);
    }
}

TEST_F(ExporterTagsTest, ImportsAreRewrittenAsImportAssets2WithReservedBytesBeforeTheCount)
{
    TempDir dir;
    SwfMovie movie;
    SwfWriter plain;
    plain.String("lib.swf");
    plain.U16(2);
    plain.U16(1);
    plain.String("first");
    plain.U16(2);
    plain.String("second");
    movie.tags.Add(57, plain.Take());
    SwfWriter second;
    second.String("lib2.swf");
    second.U8(1);
    second.U8(0);
    second.U16(3);
    second.U16(7);
    second.String("only");
    // The count says 3 but the body holds one asset and the start of another.
    second.U16(8);
    movie.tags.Add(71, second.Take());
    movie.tags.End();
    const std::string path = dir / "imports.swf";
    // The file is written compressed ('C') while the offsets below are worked out on the
    // uncompressed build ('F'), so the source has to address its data by uncompressed position.
    ASSERT_TRUE(movie.WriteFile(path, 'C'));
    const std::vector<uint8_t> bytes = movie.Build('F');

    SwfSourceFile source;
    ASSERT_EQ(source.Open(path.c_str()), SwfSourceFile::kOpened);
    // The frame rectangle follows the 8-byte file header: five bits give the field width, then
    // come four fields, padded to a whole byte. Frame rate and frame count take 4 more bytes. With
    // 15-bit fields that is 8 + 9 + 4 = 21.
    const uint32_t bits = bytes[8] >> 3;
    int64_t at = 8 + (5 + 4 * bits + 7) / 8 + 4;
    std::vector<TagRecord> records;
    while (at + 2 <= int64_t(bytes.size()))
    {
        const uint32_t word = bytes[at] | bytes[at + 1] << 8;
        records.push_back(MakeTagRecord(word >> 6, at, word & 0x3F, at + 2));
        // This walk reads short headers only, so the bodies added above must stay below 63 bytes.
        at += 2 + (word & 0x3F);
    }
    ASSERT_EQ(records.size(), 3u);

    ImportAssetsTag tag;
    ASSERT_TRUE(ReadImportAssets(source, records[0], &tag));
    EXPECT_STREQ(tag.url.ToCStr(), "lib.swf");
    ASSERT_EQ(tag.assets.Size(), 2u);
    // Changing the URL between reading and building shows that the builder writes what the tag
    // holds now, not what the source file says.
    tag.url = "lib.qvx";
    TagBody body;
    BuildImportAssets2(body, tag);
    SwfWriter expected;
    expected.String("lib.qvx");
    expected.U8(1);
    expected.U8(0);
    expected.U16(2);
    expected.U16(1);
    expected.String("first");
    expected.U16(2);
    expected.String("second");
    EXPECT_EQ(BytesOf(body), expected.Data());

    // The same tag object is filled again, so a size of 1 also shows that the two assets of the
    // first read are gone.
    ASSERT_TRUE(ReadImportAssets(source, records[1], &tag));
    EXPECT_STREQ(tag.url.ToCStr(), "lib2.swf");
    ASSERT_EQ(tag.assets.Size(), 1u);
    EXPECT_EQ(tag.assets[0].id, 7u);
    TagBody cut;
    BuildImportAssets2(cut, tag);
    SwfWriter expectedCut;
    expectedCut.String("lib2.swf");
    expectedCut.U8(1);
    expectedCut.U8(0);
    // The rebuilt count is the number of assets actually read, 1, and not the 3 stated in the
    // source.
    expectedCut.U16(1);
    expectedCut.U16(7);
    expectedCut.String("only");
    EXPECT_EQ(BytesOf(cut), expectedCut.Data());

    // The End tag holds no URL.
    EXPECT_FALSE(ReadImportAssets(source, records[2], &tag));
}
