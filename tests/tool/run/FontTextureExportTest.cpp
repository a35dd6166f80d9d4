/*
 * Checks how packed font textures are gathered into a table, written as image files and read back
 * by a loader. Test fonts are built in memory, loaded as font resources and packed into textures;
 * FontTextureExport::AddFont then files each font under its texture's id. The tests look at that
 * table, pass its holder and key to ImageExport, and compare the pixels read back with the packed
 * ones. The last test goes the whole way round, through a movie whose tag names the written file.
 * Packing has to come before AddFont, and WriteImage before the lookup of a file name in the image
 * table.
 */
#include "tool/run/FontTextureExport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontTagReaders.h"
#include "fonts/QvxFontTextureBuilder.h"
#include "fonts/QvxSwfTypeface.h"
#include "fonts/glyphs/QvxGlyphPackConfig.h"
#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "kernel/file/VOsFile.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/states/QvxZlibState.h"
#include "tests/fonts/FontLoadTestContext.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "tests/support/swf/SwfWriter.h"
#include "tool/MovieExporter.h"
#include "tool/formats/DdsFileFormat.h"
#include "tool/formats/TgaFileFormat.h"
#include "tool/reports/GeneratedFileList.h"
#include "tool/run/ImageExport.h"
#include "tool/writer/ExportedMovieWriter.h"
#include "tool/writer/ExporterTags.h"

namespace
{
// Builds count letters from 'a' on, each a square standing on the line y = 0, plus a space without
// contours, so the font has count + 1 glyphs. Sides grow by 40 a letter: for count 3 they are 300,
// 340 and 380, which keeps the letters' shapes different from each other. The space is there to
// show what happens to a glyph that has nothing to draw.
SwfTestFont SquaresFont(uint16_t id, uint32_t count)
{
    SwfTestFont font;
    font.id = id;
    font.name = "Squares" + std::to_string(id);
    for (uint32_t i = 0; i < count; ++i)
    {
        SwfTestGlyph g;
        g.code = uint16_t('a' + i);
        g.advance = 600;
        const int32_t side = 300 + int32_t(i) * 40;
        g.contours.push_back(SwfTestGlyph::Polygon({{0, -side}, {side, -side}, {side, 0}, {0, 0}}));
        font.glyphs.push_back(g);
    }
    SwfTestGlyph space;
    space.code = ' ';
    space.advance = 200;
    font.glyphs.push_back(space);
    return font;
}

// An 8-bit TGA file is read as alpha; other TGA files keep their own format.
QvxImage* ReadBack(const std::string& path, bool dds, uint32_t tgaFormat)
{
    // The file object is counted, so it is released whether or not it opened. A file that can't be
    // opened gives a null image; otherwise the caller owns the image returned and releases it.
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
    QvxImage* image = nullptr;
    if (file->IsOpen())
        image = dds ? QvxImage::ReadDds(file) : QvxImage::ReadTga(file, tgaFormat == Image_A8 ? uint32_t(Image_A8) : 0u);
    file->Release();
    return image;
}

class FontTextureExportTest : public KernelTest
{
protected:
    void TearDown() override
    {
        // Fonts go first, then the contexts they were read with, and the base class's TearDown
        // comes last, after the fixture has let go of its objects.
        for (QvxFontResource* f : m_fonts)
            f->Release();
        m_fonts.clear();
        m_contexts.clear();
        KernelTest::TearDown();
    }

    // The fixture keeps the reference and drops it in TearDown, so tests use the pointer without
    // releasing it. The font has no texture glyphs until it goes through Pack.
    QvxFontResource* MakeFont(const SwfTestFont& font)
    {
        QvxFontResource* resource = ReadTestFontResource(font, m_contexts);
        m_fonts.push_back(resource);
        return resource;
    }

    // Packs the fonts as binding would, with the given separate-textures flag.
    void Pack(std::vector<QvxFontResource*> fonts, bool separate)
    {
        QvxGlyphPackConfig* config = new QvxGlyphPackConfig;
        config->SetSeparateTextures(separate);
        // The target holds only a pointer to this counter, so the counter has to outlive the
        // PackMovieFonts call. The keys the tests expect in the table start at 0x60000, not in
        // this range.
        uint32_t counter = 0x90000;
        QvxFontTextureTarget target;
        target.idCounter = &counter;
        QvxFontTextureBuilder::PackMovieFonts(fonts.data(), uint32_t(fonts.size()), config, target);
        config->Release();
    }

    // Registers the two formats, then parses a command line made of a program name, the test's
    // options and a fixed ending, so that a test lists only the options it is about. What the
    // parser prints is captured and dropped; only its result is returned.
    static bool Parse(MovieExporter& exporter, std::vector<std::string> args)
    {
        exporter.AddImageFormat(kImageFormatTga, new TgaFileFormat);
        exporter.AddImageFormat(kImageFormatDds, new DdsFileFormat);
        // The entries point into the strings of args, which is a copy owned by this call and isn't
        // changed after this, so they stay valid through ParseArgs.
        std::vector<const char*> argv{"varareraz"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        argv.push_back("-x");
        argv.push_back("movie.swf");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = exporter.ParseArgs(int(argv.size()), argv.data());
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        return ok;
    }

    std::vector<QvxFontResource*> m_fonts;
    // Passed along with each font read, and kept until the fonts have been released.
    std::vector<std::unique_ptr<ShapeLoadTestContext>> m_contexts;
};

TEST_F(FontTextureExportTest, FontsSharingATextureMakeOneEntryWithEachFontsPairs)
{
    QvxFontResource* one = MakeFont(SquaresFont(1, 3));
    QvxFontResource* two = MakeFont(SquaresFont(2, 2));
    Pack({one, two}, false);
    FontTextureTable table;
    FontTextureExport::AddFont(&table, 1, one);
    FontTextureExport::AddFont(&table, 2, two);
    // Both fonts were packed into one texture, so the second AddFont joins the entry the first one
    // made instead of adding another.
    ASSERT_EQ(table.Size(), 1u);
    auto it = table.Begin();
    EXPECT_EQ(it.GetKey(), 0x60000u);
    const FontTextureEntry& entry = it.GetValue();
    ASSERT_NE(entry.holder, nullptr);
    EXPECT_EQ(entry.width, entry.holder->GetWidth());
    ASSERT_EQ(entry.fonts.Size(), 2u);
    // Three letters of the first font and two of the second; the two spaces take no place in the
    // texture's list. The glyphShapeCount below does count the space: 2 + 1 = 3 for the second
    // font.
    EXPECT_EQ(entry.glyphs.Size(), 5u);
    EXPECT_EQ(entry.fonts[0].fontId, 1u);
    EXPECT_EQ(entry.fonts[1].fontId, 2u);
    EXPECT_STREQ(entry.fonts[1].name.ToCStr(), "Squares2");
    EXPECT_EQ(entry.fonts[1].glyphShapeCount, 3u);
    // Every pair points at the font's own record; the space has none.
    QvxFontResource* fonts[] = {one, two};
    for (uint32_t f = 0; f < 2; ++f)
    {
        const FontTextureFont& user = entry.fonts[f];
        EXPECT_EQ(user.pairs.Size(), f == 0 ? 3u : 2u);
        // A pair joins two numberings: glyphIndex counts within the font, textureGlyphIndex within
        // the list shared by all fonts of the texture. Following both must lead to the same
        // rectangle and origin. The values are compared exactly, so they have to be carried over
        // without rounding.
        for (const FontGlyphPair& pair : user.pairs)
        {
            const QvxTexGlyph& g = fonts[f]->TexGlyphSet()->TexGlyphAt(pair.glyphIndex);
            const TexGlyphUv& uv = entry.glyphs[pair.textureGlyphIndex];
            EXPECT_EQ(std::make_tuple(uv.left, uv.top, uv.right, uv.bottom, uv.originX, uv.originY),
                      std::make_tuple(g.left, g.top, g.right, g.bottom, g.originX, g.originY));
        }
    }
}

TEST_F(FontTextureExportTest, SeparateTexturesMakeOneEntryPerFont)
{
    QvxFontResource* one = MakeFont(SquaresFont(1, 3));
    QvxFontResource* two = MakeFont(SquaresFont(2, 2));
    // With separate textures the same two fonts, which shared a texture in the test before, get
    // one each, and the keys follow on: 0x60000 and 0x60001.
    Pack({one, two}, true);
    FontTextureTable table;
    FontTextureExport::AddFont(&table, 1, one);
    FontTextureExport::AddFont(&table, 2, two);
    EXPECT_EQ(table.Size(), 2u);
    EXPECT_TRUE(table.Contains(0x60000u));
    EXPECT_TRUE(table.Contains(0x60001u));
    // A font without texture glyphs adds nothing.
    QvxFontResource* bare = MakeFont(SquaresFont(3, 1));
    FontTextureExport::AddFont(&table, 3, bare);
    EXPECT_EQ(table.Size(), 2u);
}

TEST_F(FontTextureExportTest, TexturesAreWrittenInTheFontImageFormat)
{
    // The format is the one the file must read back as, not the one asked for by name. Without -fi
    // the outcome is the same as with tga8. The options also shape the name: -upr raises the
    // extension too, and -p puts its prefix in place of the movie's name. DDS files carry mipmaps
    // unless -fnomipmap is given.
    struct Case
    {
        std::vector<std::string> args;
        std::string file;
        bool dds;
        uint32_t format;
        bool mipmaps;
    } cases[] = {
        {{"-fonts"}, "movie_F0.tga", false, Image_A8, false},
        {{"-fonts", "-fi", "tga8"}, "movie_F0.tga", false, Image_A8, false},
        {{"-fonts", "-fi", "tga24"}, "movie_F0.tga", false, Image_RGB, false},
        {{"-fonts", "-fi", "tga32", "-upr"}, "MOVIE_F0.TGA", false, Image_RGBA, false},
        {{"-fonts", "-fi", "dds"}, "movie_F0.dds", true, Image_A8, true},
        {{"-fonts", "-fi", "dds8", "-fnomipmap", "-p", "pre"}, "pre_F0.dds", true, Image_A8, false},
    };
    QvxFontResource* font = MakeFont(SquaresFont(1, 4));
    Pack({font}, false);
    FontTextureTable table;
    FontTextureExport::AddFont(&table, 1, font);
    ASSERT_EQ(table.Size(), 1u);
    // One packed texture serves all cases, and its pixels are what every file is measured against.
    QvxImage* texture = table.Begin().GetValue().holder->GetImage();
    for (const Case& c : cases)
    {
        TempDir dir;
        // Options, records and the file list start afresh for each case; otherwise the check for
        // exactly one listed path would count files of earlier cases.
        MovieExporter exporter;
        ASSERT_TRUE(Parse(exporter, c.args));
        ExportedImageTable images;
        GeneratedFileList files;
        ImageExport writer(&exporter, &images, &files);
        // The base name given here and the id make up the file name, since no export name is
        // passed: "movie" and 0x60000 give movie_F0.
        writer.BeginFile("movie", 1, nullptr);
        EXPECT_TRUE(writer.WriteImage(table.Begin().GetValue().holder, table.Begin().GetKey(),
                                      (dir.Path() + "/").c_str(), nullptr, nullptr));
        writer.EndFile();
        const std::string path = dir / c.file;
        ASSERT_EQ(files.Paths().Size(), 1u);
        EXPECT_EQ(std::string(files.Paths()[0].ToCStr()), path);
        const ExportedImage* record = images.Find(0x60000u);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(std::string(record->fileName.ToCStr()), c.file);
        EXPECT_EQ(record->formatCode, c.dds ? kImageFormatDds : kImageFormatTga);
        EXPECT_EQ(record->width, texture->GetWidth());
        QvxImage* back = ReadBack(path, c.dds, c.format);
        ASSERT_NE(back, nullptr) << c.file;
        EXPECT_EQ(back->GetFormat(), c.format) << c.file;
        EXPECT_EQ(back->GetMipLevels() > 1, c.mipmaps) << c.file;
        // The loop below walks both images by the texture's size, so a mismatch has to end the
        // test before any row is read.
        ASSERT_EQ(back->GetWidth(), texture->GetWidth());
        ASSERT_EQ(back->GetHeight(), texture->GetHeight());
        // The coverage survives: as alpha, or as every channel of the grey conversion.
        const uint32_t bpp = QvxImage::BytesPerPixel(back->GetFormat());
        // Mismatches are counted and reported once per file rather than once per pixel. The packed
        // texture has one byte per pixel, the file bpp of them: in an RGB file pixel 2 starts at
        // byte 6. Coverage sits in byte 3 of an RGBA pixel and is read from byte 0 in the other
        // formats.
        uint32_t differing = 0;
        for (uint32_t y = 0; y < texture->GetHeight(); ++y)
            for (uint32_t x = 0; x < texture->GetWidth(); ++x)
            {
                const uint8_t want = texture->Row(y)[x];
                const uint8_t* got = back->Row(y) + x * bpp;
                const uint8_t channel = back->GetFormat() == Image_RGBA ? got[3] : got[0];
                if (channel != want)
                    ++differing;
            }
        EXPECT_EQ(differing, 0u) << c.file;
        back->Release();
    }
}

TEST_F(FontTextureExportTest, FontTextureInfoReadBackGivesTheFontItsTextureGlyphs)
{
    const SwfTestFont source = SquaresFont(1, 4);
    QvxFontResource* font = MakeFont(source);
    Pack({font}, false);
    FontTextureTable table;
    FontTextureExport::AddFont(&table, 1, font);
    TempDir dir;
    MovieExporter exporter;
    ASSERT_TRUE(Parse(exporter, {"-fonts"}));
    ExportedImageTable images;
    GeneratedFileList files;
    ImageExport writer(&exporter, &images, &files);
    writer.BeginFile("movie", 1, nullptr);
    ASSERT_TRUE(writer.WriteImage(table.Begin().GetValue().holder, table.Begin().GetKey(), (dir.Path() + "/").c_str(),
                                  nullptr, nullptr));
    writer.EndFile();

    // The font tag, then the texture's tag as the exported movie carries it.
    const uint32_t key = table.Begin().GetKey();
    TagBody info;
    // The tag takes the file name from the record WriteImage left in the table, so the texture has
    // to be written first.
    BuildFontTextureInfo(info, key, kImageFormatTga, images.Find(key)->fileName.ToCStr(), table.Begin().GetValue(),
                         3, 48);
    SwfMovie movie;
    TagBody exporterInfo;
    BuildExporterInfo(exporterInfo, kExporterFlagFonts, kImageFormatTga, "", "movie", VArray<TagRecord>());
    movie.tags.Add(1000, std::vector<uint8_t>(exporterInfo.Data(), exporterInfo.Data() + exporterInfo.Size()), true);
    movie.tags.Add(48, source.DefineFont2(48), true);
    movie.tags.Add(1002, std::vector<uint8_t>(info.Data(), info.Data() + info.Size()), true);
    movie.tags.ShowFrame();
    movie.tags.End();
    // The movie goes into the directory that holds the texture, because its tag names the texture
    // by a bare file name.
    ASSERT_TRUE(WriteBytesToFile(dir / "movie.swf", movie.BuildWithSignature("QVX")));

    QvxLoader* loader = NewFileLoader();
    // The test keeps its own reference to the log up to the end, since the failure messages below
    // print its text. The image maker's reference is dropped as soon as the loader has it.
    CapturingLog* log = new CapturingLog;
    loader->PutState(0, log);
    QvxImageMaker* keeping = new QvxImageMaker(true);
    loader->PutState(0, keeping);
    keeping->Release();
    QvxMovieDefinition* definition = loader->LoadMovie((dir / "movie.swf").c_str(), 0);
    ASSERT_NE(definition, nullptr) << log->Text();

    // The cast relies on the visit being limited to fonts by kVisitFonts. The pointers collected
    // are not counted, so they are good only while the definition is held.
    struct Fonts : QvxResourceVisitor
    {
        void Visit(QvxMovieDefinition*, QvxResource* r, uint32_t, const char*) override
        {
            found.push_back(static_cast<QvxFontResource*>(r));
        }
        std::vector<QvxFontResource*> found;
    } fonts;
    definition->ForEachResource(&fonts, QvxMovieDefinition::kVisitFonts);
    ASSERT_EQ(fonts.found.size(), 1u) << log->Text();
    QvxFontResource* loaded = fonts.found[0];
    const QvxTexGlyphSet* set = loaded->TexGlyphSet();
    ASSERT_NE(set, nullptr) << log->Text();
    EXPECT_EQ(set->NominalSize(), 48u);
    EXPECT_EQ(set->TextureCount(), 1u);
    QvxImage* original = table.Begin().GetValue().holder->GetImage();
    // Four letters and the space. The space must come back without a texture as well, and then has
    // no image to compare.
    for (uint32_t g = 0; g < 5; ++g)
    {
        const QvxTexGlyph& want = font->TexGlyphSet()->TexGlyphAt(g);
        const QvxTexGlyph& got = set->TexGlyphAt(g);
        EXPECT_EQ(got.HasTexture(), want.HasTexture()) << g;
        EXPECT_EQ(std::make_tuple(got.left, got.top, got.right, got.bottom, got.originX, got.originY),
                  std::make_tuple(want.left, want.top, want.right, want.bottom, want.originX, want.originY))
            << g;
        if (!want.HasTexture())
            continue;
        // The texture is the file written for it, read back when the movie was bound.
        QvxImage* image = got.ResolveImage(loaded->Binding());
        ASSERT_NE(image, nullptr) << log->Text();
        ASSERT_EQ(image->GetWidth(), original->GetWidth());
        ASSERT_EQ(image->GetHeight(), original->GetHeight());
        // The image read back may have more than one byte per pixel, so its column is scaled by
        // the pixel size, while the packed original is indexed directly.
        uint32_t differing = 0;
        for (uint32_t y = 0; y < image->GetHeight(); ++y)
            for (uint32_t x = 0; x < image->GetWidth(); ++x)
                differing += image->Row(y)[x * QvxImage::BytesPerPixel(image->GetFormat())] != original->Row(y)[x];
        EXPECT_EQ(differing, 0u);
    }
    // The definition is released only after the last use of the font and its images, and the
    // loader is deleted last.
    definition->Release();
    log->Release();
    delete loader;
}
} // namespace
