// The converter program with the font-texture, gradient and font-compaction options,
// its exported movies read back through the loader.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "fonts/QvxCompactFlatTypeface.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxTexGlyphSet.h"
#include "fonts/QvxTypeface.h"
#include "kernel/VOsFile.h"
#include "loader/QvxFileOpener.h"
#include "loader/QvxLoader.h"
#include "loader/QvxMovieData.h"
#include "loader/QvxMovieDefinition.h"
#include "loader/QvxMovieLoadData.h"
#include "loader/QvxResourceBinding.h"
#include "loader/QvxZlibState.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxJpegSystem.h"
#include "tests/support/CapturingLog.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/SwfFontWriter.h"
#include "tests/support/SwfShapeWriter.h"
#include "tests/support/SwfWriter.h"
#include "tests/support/TempDir.h"
#include "tests/tool/ImageExportTestSupport.h"

namespace
{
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

// DefineShape3 with two gradient fills of one ramp and a radial one.
std::vector<uint8_t> GradientShape(uint16_t id)
{
    SwfWriter w;
    w.U16(id);
    w.Rect(0, 400, 0, 400);
    w.U8(3);
    for (int i = 0; i < 3; ++i)
    {
        w.U8(i == 2 ? 0x12 : 0x10);
        w.Matrix(false, 0, 0, false, 0, 0, 0, 0);
        w.U8(2);
        w.U8(0);
        w.Rgba(0xFF0000FF);
        w.U8(255);
        w.Rgba(i == 2 ? 0x00FF00FF : 0x0000FFFF);
    }
    w.U8(0);
    SwfShapeWriter s(w);
    s.Begin(2, 0);
    SwfShapeWriter::Change c;
    c.move = true;
    c.fill0 = 1;
    s.StyleChange(c);
    s.Line(400, 0);
    s.Line(0, 400);
    s.Line(-400, 0);
    s.Line(0, -400);
    s.End();
    return w.Take();
}

// Two fonts (DefineFont2 and DefineFont3) and a shape with gradient fills.
std::vector<uint8_t> Movie()
{
    SwfMovie movie;
    movie.tags.Add(48, Font(1, "One", 5).DefineFont2(48), true);
    movie.tags.Add(75, Font(2, "Two", 3).DefineFont2(75), true);
    movie.tags.Add(32, GradientShape(3), true);
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie.Build();
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

[[maybe_unused]] bool Exists(const std::string& path) { return std::ifstream(path).good(); }

struct FontVisitor : QvxResourceVisitor
{
    void Visit(QvxMovieDefinition*, QvxResource* r, uint32_t id, const char*) override
    {
        fonts[id] = static_cast<QvxFontResource*>(r);
    }
    std::map<uint32_t, QvxFontResource*> fonts;
};

class TextureExportProgramTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        QvxFileOpener* opener = new QvxFileOpener;
        QvxZlibState* zlib = new QvxZlibState;
        QvxJpegSystem* jpeg = QvxJpegSystem::Create();
        m_loader = new QvxLoader(opener, zlib, jpeg);
        opener->Release();
        zlib->Release();
        jpeg->Release();
        m_log = new CapturingLog;
        m_loader->PutState(0, m_log);
        QvxImageMaker* keeping = new QvxImageMaker(true);
        m_loader->PutState(0, keeping);
        keeping->Release();
    }
    void TearDown() override
    {
        for (QvxMovieDefinition* d : m_loaded)
            d->Release();
        m_log->Release();
        delete m_loader;
        KernelTest::TearDown();
    }

    // Converts movie.swf of a fresh directory with the options into out/.
    ProgramResult Convert(const TempDir& dir, std::vector<std::string> args)
    {
        EXPECT_TRUE(WriteBytesToFile(dir / "movie.swf", Movie()));
        args.insert(args.begin(), {"-q", "-d", "out/"});
        args.push_back("movie.swf");
        return RunConverter(args, dir.Path());
    }

    // The exported movie read back through the loader.
    QvxMovieDefinition* Load(const std::string& path)
    {
        QvxMovieDefinition* d = m_loader->LoadMovie(path.c_str(), 0);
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
    std::vector<QvxMovieDefinition*> m_loaded;
};

TEST_F(TextureExportProgramTest, FontsAreCompactedOrStrippedOfTheirShapes)
{
    {
        TempDir dir;
        ProgramResult r = Convert(dir, {"-fc", "-fcl", "512", "-fcm"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const std::string qvx = dir / "out/movie.qvx";
        std::vector<uint32_t> fontTags;
        for (uint32_t c : TagCodes(qvx))
            if (c == 48 || c == 75 || c == 1005)
                fontTags.push_back(c);
        EXPECT_EQ(fontTags, (std::vector<uint32_t>{1005, 1005}));
        QvxMovieDefinition* definition = Load(qvx);
        ASSERT_NE(definition, nullptr) << m_log->Text();
        FontVisitor visitor;
        definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitFonts);
        ASSERT_EQ(visitor.fonts.size(), 2u);
        EXPECT_EQ(visitor.fonts[1]->Typeface()->GlyphCount(), 5u);
        EXPECT_EQ(visitor.fonts[2]->Typeface()->GlyphCount(), 3u);
        EXPECT_STREQ(visitor.fonts[2]->Typeface()->Name(), "Two");
        QvxShapeBase* shape = visitor.fonts[1]->Typeface()->GlyphShapeAt(4);
        EXPECT_NE(shape, nullptr);
        if (shape)
            shape->Release();
    }
    {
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
            QvxShapeBase* shape = font->Typeface()->GlyphShapeAt(0);
            EXPECT_EQ(shape, nullptr) << id;
            if (shape)
                shape->Release();
        }
    }
}
} // namespace
