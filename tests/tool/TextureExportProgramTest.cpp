// The converter program with the font-texture, gradient and font-compaction options,
// its exported movies read back through the loader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "fonts/compact/QvxCompactFlatTypeface.h"
#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "kernel/file/VOsFile.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceBinding.h"
#include "loader/states/QvxZlibState.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "tests/support/swf/SwfShapeWriter.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/tool/ImageExportTestSupport.h"

namespace
{
// Makes a font of triangles for the codes from 'a' upward. The side grows by 50 per glyph, so no
// two glyphs of a font are alike: with 5 glyphs the sides run from 300 to 500.
SwfTestFont Font(uint16_t id, const std::string& name, uint32_t glyphs)
{
    SwfTestFont font;
    font.id = id;
    font.name = name;
    for (uint32_t i = 0; i < glyphs; ++i)
    {
        SwfTestGlyph g;
        g.code = uint16_t('a' + i);
        g.advance = 700;
        const int32_t side = 300 + int32_t(i) * 50;
        g.contours.push_back(SwfTestGlyph::Polygon({{0, -side}, {side, -side}, {side / 2, 0}}));
        font.glyphs.push_back(g);
    }
    return font;
}

// Two fonts (DefineFont2 and DefineFont3) and a shape with gradient fills.
std::vector<uint8_t> Movie()
{
    // The tests rely on these ids and counts: font 1 has 5 glyphs, font 2 has 3, and the shape's
    // fills give the three gradient tags expected below. The fonts come before the shape, and the
    // font test checks that their order survives the export.
    SwfMovie movie;
    movie.tags.Add(48, Font(1, "One", 5).DefineFont2(48), true);
    movie.tags.Add(75, Font(2, "Two", 3).DefineFont2(75), true);
    movie.tags.Add(32, GradientSquareShape(3), true);
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie.Build();
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    // A file that cannot be opened yields an empty vector rather than an error, so callers check
    // the exit code or the file first.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

// Collects the fonts of a movie by id. The cast in Visit has no check of its own, so the visitor
// must only be passed with kVisitFonts. It takes no references; the tests use the pointers while
// m_loaded still holds the movie definition.
struct FontVisitor : QvxResourceVisitor
{
    void Visit(QvxMovieDefinition*, QvxResource* r, uint32_t id, const char*) override
    {
        fonts[id] = static_cast<QvxFontResource*>(r);
    }
    std::map<uint32_t, QvxFontResource*> fonts;
};

// Gives each test a loader whose log can be read, and runs the converter on the movie built above.
// Tests call Convert first and then Load on the result; definitions from Load belong to the
// fixture and must not be released by the test.
class TextureExportProgramTest : public KernelTest
{
protected:
    void SetUp() override
    {
        // The kernel fixture is set up first and torn down last, so the loader, the log and the
        // movies live entirely within it.
        KernelTest::SetUp();
        m_loader = NewFileLoader();
        m_log = new CapturingLog;
        m_loader->PutState(0, m_log);
        QvxImageMaker* keeping = new QvxImageMaker(true);
        m_loader->PutState(0, keeping);
        // The test's own reference is dropped at once because the loader state keeps the image
        // maker. The log's reference is kept until TearDown, since tests read its text in failure
        // messages.
        keeping->Release();
    }
    void TearDown() override
    {
        // The movies go before the log and the loader they were loaded with, in the reverse order
        // of their making.
        for (QvxMovieDefinition* d : m_loaded)
            d->Release();
        m_log->Release();
        delete m_loader;
        KernelTest::TearDown();
    }

    // Converts movie.swf of a fresh directory with the options into out/.
    ProgramResult Convert(const TempDir& dir, std::vector<std::string> args)
    {
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void.
        EXPECT_TRUE(WriteBytesToFile(dir / "movie.swf", Movie()));
        // The common options go in front and the input last, so {"-fonts"} becomes -q -d out/
        // -fonts movie.swf.
        args.insert(args.begin(), {"-q", "-d", "out/"});
        args.push_back("movie.swf");
        return RunConverter(args, dir.Path());
    }

    // The exported movie read back through the loader.
    QvxMovieDefinition* Load(const std::string& path)
    {
        QvxMovieDefinition* d = m_loader->LoadMovie(path.c_str(), 0);
        // A failed load returns null and is not recorded, so TearDown can release every entry
        // without a check.
        if (d)
            m_loaded.push_back(d);
        return d;
    }

    // The codes of the exported movie's tags, in order.
    static std::vector<uint32_t> TagCodes(const std::string& path)
    {
        std::vector<uint32_t> codes;
        for (const QvxTagInfo& info : imgtest::TagInfosOf(ReadBytes(path)))
            codes.push_back(info.TagType);
        return codes;
    }

    QvxLoader* m_loader = nullptr;
    CapturingLog* m_log = nullptr;
    // One reference per successful Load, released in TearDown.
    std::vector<QvxMovieDefinition*> m_loaded;
};

TEST_F(TextureExportProgramTest, FontsShareOneTextureWhoseTagFollowsTheLastFontAndReadsBackIntoTheirGlyphSets)
{
    TempDir dir;
    ProgramResult r = Convert(dir, {"-fonts"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string qvx = dir / "out/movie.qvx";
    ASSERT_TRUE(Exists(dir / "out/movie_F0.tga")) << r.out << r.err;
    // Without -fs both fonts share a texture, so there must be no second file.
    EXPECT_FALSE(Exists(dir / "out/movie_F1.tga"));
    std::vector<uint32_t> codes = TagCodes(qvx);
    std::vector<uint32_t> fontTags;
    // Only font tags (48, 75) and texture tags (1002) are kept, so other tags in between do not
    // disturb the order check. The result shows one texture tag, after the last font that uses it.
    for (uint32_t c : codes)
        if (c == 48 || c == 75 || c == 1002)
            fontTags.push_back(c);
    EXPECT_EQ(fontTags, (std::vector<uint32_t>{48, 75, 1002}));

    QvxMovieDefinition* definition = Load(qvx);
    ASSERT_NE(definition, nullptr) << m_log->Text();
    FontVisitor visitor;
    definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitFonts);
    ASSERT_EQ(visitor.fonts.size(), 2u);
    // Set by the first glyph seen. Every later glyph, in either font, must resolve to the same
    // image object, which makes 5 + 3 = 8 glyphs on one texture.
    QvxImage* texture = nullptr;
    for (auto& [id, font] : visitor.fonts)
    {
        const QvxTexGlyphSet* set = font->TexGlyphSet();
        ASSERT_NE(set, nullptr) << id;
        EXPECT_EQ(set->NominalSize(), 48u);
        EXPECT_EQ(set->Pad(), 3u);
        for (uint32_t g = 0; g < font->Typeface()->GlyphCount(); ++g)
        {
            const QvxTexGlyph& glyph = set->TexGlyphAt(g);
            QvxImage* image = glyph.ResolveImage(font->Binding());
            ASSERT_NE(image, nullptr) << id << " glyph " << g;
            if (!texture)
                texture = image;
            EXPECT_EQ(image, texture);
            // Every glyph has ink inside its box.
            const int x1 = int(glyph.left * image->GetWidth() + 0.5f), x2 = int(glyph.right * image->GetWidth() + 0.5f);
            // Glyph boxes are fractions of the texture size. Adding 0.5 before the cast rounds to
            // the nearest pixel: 0.25 of 1024 gives 256.5, which is cut to 256. The right and
            // bottom edges are exclusive in the loops below.
            const int y1 = int(glyph.top * image->GetHeight() + 0.5f), y2 = int(glyph.bottom * image->GetHeight() + 0.5f);
            // Counts the pixels that are not zero. Asking for more than 20 rules out a box that
            // only touches the edge of a neighbour or lies on an empty part of the texture.
            uint32_t ink = 0;
            for (int y = y1; y < y2; ++y)
                for (int x = x1; x < x2; ++x)
                    ink += image->Row(uint32_t(y))[x] != 0;
            EXPECT_GT(ink, 20u) << id << " glyph " << g;
        }
    }
}

TEST_F(TextureExportProgramTest, TextureOptionsShapeTheFilesAndTheTags)
{
    // One option set with what it must produce. nominal and pad are the exact values expected in
    // each texture tag, after any correction: asking for size 24 stores 16, and asking for 2
    // stores 4. maxWidth and maxHeight are upper bounds only, as a texture may come out smaller
    // than the limit.
    struct Case
    {
        std::vector<std::string> args;
        std::vector<std::string> files;
        uint32_t textureTags;
        uint32_t nominal, pad;
        uint32_t maxWidth, maxHeight;
        std::string err;
    } cases[] = {
        {{"-fonts", "-fs"}, {"movie_F0.tga", "movie_F1.tga"}, 2, 48, 3, 1024, 1024, ""},
        {{"-fonts", "-fns", "24", "-fpp", "2", "-fts", "64x32"}, {"movie_F0.tga"}, 1, 16, 2, 64, 32,
         "Warning: Glyph size is corrected to 16\n"},
        {{"-fonts", "-fns", "2"}, {"movie_F0.tga"}, 1, 4, 3, 1024, 1024, "Warning: Glyph size is corrected to 4\n"},
        {{"-fonts", "-fi", "dds", "-fnomipmap"}, {"movie_F0.dds"}, 1, 48, 3, 1024, 1024, ""},
        {{"-fonts", "-p", "pre", "-upr"}, {"PRE_F0.TGA"}, 1, 48, 3, 1024, 1024, ""},
    };
    for (const Case& c : cases)
    {
        std::string what;
        for (const std::string& a : c.args)
            what += a + " ";
        SCOPED_TRACE(what);
        TempDir dir;
        ProgramResult r = Convert(dir, c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // An empty c.err is found in any text, so only the rows with a warning put a condition on
        // the error output.
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        for (const std::string& f : c.files)
            EXPECT_TRUE(Exists(dir / ("out/" + f))) << f;
        // -upr changes the movie's own name as well as the image names, while the -p prefix shows
        // up only in the image name: PRE_F0.TGA lies beside MOVIE.QVX.
        const std::string qvx = dir / (what.find("-upr") != std::string::npos ? "out/MOVIE.QVX" : "out/movie.qvx");
        const std::vector<uint8_t> bytes = ReadBytes(qvx);
        uint32_t tags = 0;
        for (const QvxTagInfo& info : imgtest::TagInfosOf(bytes))
        {
            if (info.TagType != 1002)
                continue;
            ++tags;
            // id, format, name, width, height, pad, nominal size.
            size_t at = size_t(info.TagDataOffset) + 6;
            // Skips the name, which is stored as a length byte followed by its characters: a
            // length of 8 moves on by 9. The fields below are read relative to this point, so this
            // step must come first.
            at += 1 + bytes[at];
            // Sixteen-bit values are stored low byte first: 0x00, 0x04 reads as 1024.
            const uint32_t width = bytes[at] | bytes[at + 1] << 8, height = bytes[at + 2] | bytes[at + 3] << 8;
            EXPECT_LE(width, c.maxWidth);
            EXPECT_LE(height, c.maxHeight);
            EXPECT_EQ(bytes[at + 4], c.pad);
            EXPECT_EQ(uint32_t(bytes[at + 5] | bytes[at + 6] << 8), c.nominal);
        }
        // Only the -fs row expects 2, one texture for each font; the others put both fonts on one.
        EXPECT_EQ(tags, c.textureTags);
        QvxMovieDefinition* definition = Load(qvx);
        ASSERT_NE(definition, nullptr) << m_log->Text();
        FontVisitor visitor;
        definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitFonts);
        for (auto& [id, font] : visitor.fonts)
        {
            ASSERT_NE(font->TexGlyphSet(), nullptr) << id;
            // Getting an image for glyph 0 shows that the exported file can be found and read
            // under its written name, whether prefixed, in upper case or as DDS.
            EXPECT_NE(font->TexGlyphSet()->TexGlyphAt(0).ResolveImage(font->Binding()), nullptr) << m_log->Text();
        }
    }
}

TEST_F(TextureExportProgramTest, GradientImagesAreWrittenOncePerRampAndEveryFillGetsItsTag)
{
    TempDir dir;
    ProgramResult r = Convert(dir, {"-gradients", "-grs", "32"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Exists(dir / "out/movie_G0.tga"));
    // The second fill uses the same ramp as the first, so no G1 file is written. Its number is
    // still used up, and the third fill's file is G2 rather than G1.
    EXPECT_FALSE(Exists(dir / "out/movie_G1.tga"));
    EXPECT_TRUE(Exists(dir / "out/movie_G2.tga"));
    const std::string qvx = dir / "out/movie.qvx";
    uint32_t gradientTags = 0;
    for (uint32_t c : TagCodes(qvx))
        gradientTags += c == 1003;
    // Three tags for two files: the fill that shares an image still has a tag of its own.
    EXPECT_EQ(gradientTags, 3u);

    QvxMovieDefinition* definition = Load(qvx);
    ASSERT_NE(definition, nullptr) << m_log->Text();
    // Each gradient id resolves to the image read from its file.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> sizes;
    // Gradient ids start at 0x50000 and count the fills, so the low digits match the file numbers:
    // 0x50002 belongs to G2. The id 0x50001 has no file of its own and must still resolve.
    for (uint32_t id : {0x50000u, 0x50001u, 0x50002u})
    {
        QvxResourceHandle handle;
        ASSERT_TRUE(definition->MovieData()->LoadData()->HandleById(&handle, id)) << std::hex << id;
        QvxResource* resource = handle.Resolve(definition->Binding());
        ASSERT_TRUE(QvxBitmapResource::IsImageResource(resource)) << std::hex << id << m_log->Text();
        QvxImageInfo* info = static_cast<QvxBitmapResource*>(resource)->GetImageInfo();
        ASSERT_NE(info, nullptr);
        sizes[id] = {info->GetWidth(), info->GetHeight()};
    }
    EXPECT_EQ(sizes[0x50000], std::make_pair(256u, 1u));
    EXPECT_EQ(sizes[0x50001], std::make_pair(256u, 1u));
    // -grs 32 sets the size of this square image only; the two ramp images above stay 256 x 1.
    EXPECT_EQ(sizes[0x50002], std::make_pair(32u, 32u));
}

TEST_F(TextureExportProgramTest, GradientsOfEveryInputGoToTheDirectoryOfTheFirstThatHasAny)
{
    TempDir dir;
    std::filesystem::create_directories(dir / "a");
    std::filesystem::create_directories(dir / "b");
    ASSERT_TRUE(WriteBytesToFile(dir / "a/one.swf", Movie()));
    ASSERT_TRUE(WriteBytesToFile(dir / "b/two.swf", Movie()));
    // No -d is given, so each movie is written beside its input. The gradient images are the
    // exception and all go to a/, the directory of the first input that has any.
    ProgramResult r = RunConverter({"-q", "-gradients", "a/one.swf", "b/two.swf"}, dir.Path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(Exists(dir / "a/one_G0.tga"));
    // The image moves to the other directory but keeps the name of its own movie, so the files of
    // two inputs do not collide there.
    EXPECT_TRUE(Exists(dir / "a/two_G0.tga"));
    EXPECT_FALSE(Exists(dir / "b/two_G0.tga"));
    EXPECT_TRUE(Exists(dir / "b/two.qvx"));
}

TEST_F(TextureExportProgramTest, FontsAreCompactedOrStrippedOfTheirShapes)
{
    {
        TempDir dir;
        ProgramResult r = Convert(dir, {"-fc", "-fcl", "512", "-fcm"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string qvx = dir / "out/movie.qvx";
        std::vector<uint32_t> fontTags;
        // Looking for 48 and 75 as well as 1005 makes a font that was left uncompacted show up in
        // the list.
        for (uint32_t c : TagCodes(qvx))
            if (c == 48 || c == 75 || c == 1005)
                fontTags.push_back(c);
        EXPECT_EQ(fontTags, (std::vector<uint32_t>{1005, 1005}));
        QvxMovieDefinition* definition = Load(qvx);
        ASSERT_NE(definition, nullptr) << m_log->Text();
        FontVisitor visitor;
        definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitFonts);
        ASSERT_EQ(visitor.fonts.size(), 2u);
        // The map's operator[] would add a null entry for an id that is not there, so 1 and 2 must
        // stay the font ids used in Movie().
        EXPECT_EQ(visitor.fonts[1]->Typeface()->GlyphCount(), 5u);
        EXPECT_EQ(visitor.fonts[2]->Typeface()->GlyphCount(), 3u);
        EXPECT_STREQ(visitor.fonts[2]->Typeface()->Name(), "Two");
        // Glyph 4 is the last of the five. GlyphShapeAt hands over a reference that the caller
        // releases, and the null check lets the test go on after a failed EXPECT.
        QvxShapeBase* shape = visitor.fonts[1]->Typeface()->GlyphShapeAt(4);
        EXPECT_NE(shape, nullptr);
        if (shape)
            shape->Release();
    }
    {
        // A directory of its own keeps this run from finding files of the compaction run above.
        TempDir dir;
        ProgramResult r = Convert(dir, {"-strip_font_shapes"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        QvxMovieDefinition* definition = Load(dir / "out/movie.qvx");
        ASSERT_NE(definition, nullptr) << m_log->Text();
        FontVisitor visitor;
        definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitFonts);
        ASSERT_EQ(visitor.fonts.size(), 2u);
        for (auto& [id, font] : visitor.fonts)
        {
            // Stripping keeps the fonts themselves, as the count above shows, but leaves their
            // glyphs without a shape. A shape that turns up anyway is released, so the failure
            // does not also leak it.
            QvxShapeBase* shape = font->Typeface()->GlyphShapeAt(0);
            EXPECT_EQ(shape, nullptr) << id;
            if (shape)
                shape->Release();
        }
    }
}
} // namespace
