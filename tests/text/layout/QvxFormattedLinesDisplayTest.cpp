/*
 * Draws a buffer of laid-out lines through a renderer that records its calls, and checks from the
 * record which glyphs came from the raster batch, which were drawn as shapes, and when the batch
 * was built again. The fixture owns a rig with the renderer and font cache, the line buffer, and
 * an optional highlight list; Frame() draws them once through a new pass. A test usually draws one
 * frame, clears the record, changes one thing, draws again and compares build counts and cache
 * ids. Coordinates are in twips, 20 to a device pixel at scale 1.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fonts/glyphs/QvxGlyphBatchPackage.h"
#include "kernel/math/VMatrix4x4.h"
#include "player/QvxCharacter.h"
#include "render/QvxDrawingCanvas.h"
#include "render/shape/QvxPathShape.h"
#include "tests/support/KernelFixture.h"
#include "tests/text/LineDisplayRig.h"
#include "text/QvxTextImage.h"
#include "text/edit/QvxHighlightList.h"
#include "text/layout/QvxFormattedLines.h"

namespace
{
using namespace linedisplay;

class LineDisplayTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        rig = std::make_unique<Rig>();
        lines = std::make_unique<QvxFormattedLines>();
        lines->SetViewRect(VRectF{0.0f, 0.0f, 4000.0f, 2000.0f});
    }
    void TearDown() override
    {
        // The buffer goes before the rig, because its glyph package belongs to the rig's batch
        // manager and is given back when the buffer is destroyed.
        lines.reset();
        highlights.reset();
        rig.reset();
        KernelTest::TearDown();
    }

    // One frame drawn through a new pass; the owner of the highlights marks them drawn.
    void Frame(const VMatrix2D& matrix = VMatrix2D(), float scale = 1.0f, bool staticHint = false, float stageX = 0.0f,
               bool withFontCache = true)
    {
        // Each frame has its own pass, so what carries over from one frame to the next lies in the
        // buffer, the highlights and the rig, not in the pass.
        QvxDisplayPass* pass = rig->NewPass(scale, stageX, 0.0f, withFontCache);
        lines->Display(pass, matrix, VColorTransform(), staticHint, params, highlights.get());
        delete pass;
        if (highlights)
            highlights->SetClean(true);
    }
    // The id stands for the renderer's cache of one package, so comparing it across two frames
    // tells a kept package from a new one. The result is 0 when nothing was drawn since the last
    // clear.
    uint32_t CacheIdOfLastDraw() const
    {
        std::vector<RecordedGlyphBatch> drawn = rig->renderer->GlyphBatches();
        return drawn.empty() ? 0 : drawn.back().cacheId;
    }
    // Counts the batches of the package that hold something to draw; a buffer without a handle or
    // package gives 0. An unchanged frame should make exactly this many batch draws.
    uint32_t WrittenBatches() const
    {
        QvxGlyphBatchHandle* handle = lines->GetGlyphBatch();
        uint32_t n = 0;
        if (handle && handle->package)
            for (uint32_t i = 0; i < handle->package->batches.Size(); ++i)
                n += handle->package->batches[i].written != 0;
        return n;
    }
    size_t CallsContaining(const std::string& text) const
    {
        size_t n = 0;
        for (const std::string& call : rig->renderer->Calls())
            n += call.find(text) != std::string::npos;
        return n;
    }

public:
    // These are public because the table of changes in a test below reaches them through a
    // LineDisplayTest reference. A test body is in a derived class, where protected access through
    // a base reference doesn't compile.
    std::unique_ptr<Rig> rig;
    std::unique_ptr<QvxFormattedLines> lines;
    std::unique_ptr<QvxHighlightList> highlights;
    QvxGlyphParams params;
};

TEST_F(LineDisplayTest, UnchangedFrameVerifiesOnceAndDrawsEachBatchWithoutUploadOrRebuild)
{
    rig->AddPlainLine(*lines, 0, 0, 5, 20.0f);
    // The second line continues the text at character 5, one line height down. Its 4 glyphs and
    // the 5 above make the 9 quads expected in a single package.
    rig->AddPlainLine(*lines, 5, kLineHeight, 4, 20.0f);
    Frame();
    ASSERT_EQ(lines->GetBatchBuildCount(), 1u);
    ASSERT_NE(lines->GetGlyphBatch(), nullptr);
    ASSERT_NE(lines->GetGlyphBatch()->package, nullptr);
    EXPECT_FALSE(lines->GetGlyphBatch()->package->incomplete);
    EXPECT_EQ(lines->GetGlyphBatch()->package->quads.Size(), 9u);
    const uint32_t firstCache = CacheIdOfLastDraw();

    for (int frame = 0; frame < 3; ++frame)
    {
        rig->renderer->ClearCalls();
        rig->renderer->ClearGlyphBatches();
        Frame();
        EXPECT_EQ(lines->GetBatchBuildCount(), 1u) << "frame " << frame;
        // The first frame builds and doesn't verify; each later one verifies once. Frame index 0
        // of this loop is therefore the first verification.
        EXPECT_EQ(lines->GetBatchVerifyCount(), uint32_t(frame + 1));
        EXPECT_EQ(rig->renderer->GlyphBatches().size(), WrittenBatches());
        EXPECT_EQ(CacheIdOfLastDraw(), firstCache) << "the renderer's batch cache is kept";
        EXPECT_EQ(rig->renderer->CountCalls("Texture#"), 0u) << "nothing uploaded";
        EXPECT_EQ(rig->renderer->CountCalls("DrawIndexedTriangleList"), 0u) << "no vector glyph";
    }
    EXPECT_EQ(rig->Manager()->LiveBatchCount(), 1u);
}

TEST_F(LineDisplayTest, ChangesThatInvalidateTheBatchRebuildItAndOthersDoNot)
{
    struct Row
    {
        const char* name;
        // Gets the test, the matrix and the stage scale by reference, so that a row can change
        // whichever of them the second frame is drawn with.
        std::function<void(LineDisplayTest&, VMatrix2D&, float&)> change;
        bool rebuilds;
    };
    const Row rows[] = {
        {"highlight added", [](LineDisplayTest& t, VMatrix2D&, float&) {
             QvxHighlightRange range;
             range.start = 1;
             range.length = 2;
             range.flags = QvxHighlightRange::kTextColor;
             range.textColor = 0xFFFF0000u;
             t.highlights->Add(range);
             t.highlights->AdjustForComposition(nullptr);
         }, true},
        {"horizontal scroll", [](LineDisplayTest& t, VMatrix2D&, float&) { t.lines->SetHScroll(60); }, true},
        {"stage scale", [](LineDisplayTest&, VMatrix2D&, float& scale) { scale = 2.0f; }, true},
        {"line taken for change", [](LineDisplayTest& t, VMatrix2D&, float&) { t.lines->GetLine(0); }, true},
        {"glyph parameters", [](LineDisplayTest& t, VMatrix2D&, float&) { t.params.text.flags |= kQvxGlyphExactSize; },
         true},
        {"text scaled", [](LineDisplayTest&, VMatrix2D& m, float&) { m.sx = m.sy = 1.5f; }, true},
        {"text moved", [](LineDisplayTest&, VMatrix2D& m, float&) { m.tx += 333.0f; }, false},
        {"nothing", [](LineDisplayTest&, VMatrix2D&, float&) {}, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new buffer for each row starts the build count at 0 again. Replacing the old buffer
        // gives back its package, and that is why one live batch is expected at the end of every
        // row.
        lines = std::make_unique<QvxFormattedLines>();
        lines->SetViewRect(VRectF{0.0f, 0.0f, 4000.0f, 2000.0f});
        // The list exists but is empty from the first frame on, so the highlight row changes its
        // content and not whether there is one.
        highlights = std::make_unique<QvxHighlightList>();
        params = QvxGlyphParams();
        rig->AddPlainLine(*lines, 0, 0, 5, 20.0f);
        VMatrix2D matrix;
        float scale = 1.0f;
        Frame(matrix, scale);
        // The id is taken before the change. It must differ afterwards exactly in the rows that
        // rebuild; a move alone goes into the draw matrix and leaves the package as it is.
        const uint32_t before = CacheIdOfLastDraw();
        row.change(*this, matrix, scale);
        rig->renderer->ClearGlyphBatches();
        Frame(matrix, scale);
        EXPECT_EQ(lines->GetBatchBuildCount(), row.rebuilds ? 2u : 1u);
        ASSERT_EQ(rig->renderer->GlyphBatches().size(), 1u);
        EXPECT_EQ(CacheIdOfLastDraw() != before, row.rebuilds) << "a new package gets a new renderer cache";
        EXPECT_TRUE(RecordingRenderer::Text(rig->renderer->GlyphBatches()[0].matrix) == RecordingRenderer::Text(matrix))
            << "drawn with the text matrix of the frame";
        EXPECT_EQ(rig->Manager()->LiveBatchCount(), 1u) << "one package per buffer";
    }
    lines.reset();
    EXPECT_EQ(rig->Manager()->LiveBatchCount(), 0u) << "the buffer gives its package back";
}

TEST_F(LineDisplayTest, StillTextTurnsStaticAndMovesByWholePixelsUntilTheLimit)
{
    // A threshold of 3 keeps the test short: the third still frame with the hint is the one that
    // turns the text static.
    rig->fontCache->staticFrameThreshold = 3;
    rig->AddPlainLine(*lines, 0, 0, 3, 20.0f);
    VMatrix2D matrix;
    matrix.tx = 1000.0f;
    // Frames without the hint never count.
    for (int i = 0; i < 5; ++i)
        Frame(matrix, 1.0f, false);
    EXPECT_EQ(lines->GetStaticFrameCount(), 0u);
    EXPECT_FALSE(lines->GetFlags() & QvxFormattedLines::kStatic);
    EXPECT_EQ(lines->GetBatchBuildCount(), 1u);

    // Three unchanged frames with the hint: built once more on entering static mode.
    for (int i = 0; i < 3; ++i)
    {
        // Checked before each draw, so all three frames start out non-static and the change must
        // happen inside the last one.
        EXPECT_FALSE(lines->GetGlyphParams().isStatic);
        Frame(matrix, 1.0f, true);
    }
    EXPECT_TRUE(lines->GetFlags() & QvxFormattedLines::kStatic);
    EXPECT_TRUE(lines->GetGlyphParams().isStatic);
    EXPECT_EQ(lines->GetBatchBuildCount(), 2u);

    // The text moves 14 twips (0.7 px) while the stage moves back by 0.7 px: on the device
    // nothing moved, and the batch moves by the change snapped to a whole pixel (20 twips).
    rig->renderer->ClearGlyphBatches();
    // On the device the text was at 1000 / 20 = 50 px. Now it is at 1014 / 20 - 0.7, again 50 px,
    // so the static batch may be kept.
    VMatrix2D moved = matrix;
    moved.tx += 14.0f;
    Frame(moved, 1.0f, true, -0.7f);
    EXPECT_EQ(lines->GetBatchBuildCount(), 2u);
    ASSERT_EQ(rig->renderer->GlyphBatches().size(), 1u);
    // The change of 14 twips is 0.7 px and rounds to 1 px, so the batch is drawn at 1000 + 20 and
    // its glyphs stay on the pixel grid.
    EXPECT_FLOAT_EQ(rig->renderer->GlyphBatches()[0].matrix.tx, 1020.0f);

    // The same move on an unmoved stage is 0.7 px on the device, past the 0.3 limit.
    rig->renderer->ClearGlyphBatches();
    Frame(moved, 1.0f, true, 0.0f);
    EXPECT_EQ(lines->GetBatchBuildCount(), 3u);
    ASSERT_EQ(rig->renderer->GlyphBatches().size(), 1u);
    // After the rebuild the exact position is used again, without snapping, and the text has to
    // earn the static state anew.
    EXPECT_FLOAT_EQ(rig->renderer->GlyphBatches()[0].matrix.tx, 1014.0f);
    EXPECT_FALSE(lines->GetFlags() & QvxFormattedLines::kStatic);
}

TEST_F(LineDisplayTest, GlyphsTheRasterCacheCannotHoldAreDrawnAsVectorShapes)
{
    struct Row
    {
        const char* name;
        bool fontCache;
        bool failTextures;
        std::vector<float> sizes;
        float textScale;
        uint32_t raster;  // entries left flagged raster
        uint32_t vector;  // glyphs drawn as shapes
    };
    // In each row raster and vector add up to the number of sizes: a glyph is drawn one way or the
    // other, never both and never dropped.
    const Row rows[] = {
        {"small glyphs", true, false, {20, 20, 20}, 1.0f, 3, 0},
        {"large glyphs", true, false, {20, 100, 20, 120}, 1.0f, 2, 2},
        // Half a pixel drawn 40 times larger would fit a raster slot.
        {"size truncating to 0 is never raster", true, false, {0.5f, 0.5f}, 40.0f, 0, 2},
        {"no texture for the package", true, true, {20, 20, 20}, 1.0f, 0, 3},
        {"no font cache", false, false, {20, 20}, 1.0f, 0, 2},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The buffer must be gone before its rig is replaced, since it may still hold a package
        // from that rig.
        lines.reset();
        rig = std::make_unique<Rig>();
        lines = std::make_unique<QvxFormattedLines>();
        lines->SetViewRect(VRectF{0.0f, 0.0f, 4000.0f, 2000.0f});
        // Set before the first frame, so that the package never gets a texture and its glyphs have
        // to fall back to shapes.
        rig->renderer->FailTextureCreation(row.failTextures);
        std::vector<EntrySpec> entries;
        for (float size : row.sizes)
            entries.push_back(EntrySpec{3, size, 0});
        QvxLayoutLine* line = rig->AddLine(*lines, 0, 0, entries);
        VMatrix2D matrix;
        matrix.sx = matrix.sy = row.textScale;
        rig->renderer->ClearCalls();
        Frame(matrix, 1.0f, false, 0.0f, row.fontCache);
        // Display leaves its choice in the entries' flags, so they are read after the frame. The
        // line still belongs to the buffer.
        uint32_t raster = 0;
        for (uint32_t i = 0; i < line->GetGlyphCount(); ++i)
            raster += (line->GetGlyphs()[i].flags & QvxLayoutGlyph::kRaster) != 0;
        EXPECT_EQ(raster, row.raster);
        EXPECT_EQ(rig->renderer->CountCalls("DrawIndexedTriangleList"), row.vector);
        // Drawn a second time, the shapes come from the caches and the batch is kept.
        rig->renderer->ClearCalls();
        Frame(matrix, 1.0f, false, 0.0f, row.fontCache);
        EXPECT_EQ(rig->renderer->CountCalls("DrawIndexedTriangleList"), row.vector);
    }
}

TEST_F(LineDisplayTest, MissingGlyphIsAHairlineBoxInItsColour)
{
    rig->AddLine(*lines, 0, 0, {{2, 20.0f, 0}, {QvxLayoutGlyph::kNoGlyph, 20.0f, 0}});
    VMatrix2D matrix;
    matrix.tx = 500.0f;
    rig->renderer->ClearCalls();
    Frame(matrix);
    const std::vector<std::vector<int16_t>> uploads = rig->renderer->XY16Uploads();
    // Five points that close a rectangle, which is why the strip below has 4 segments. They are
    // font units with y pointing up as negative: at 20 px the width of 448 units comes to 448 *
    // 400 / 1024 = 175 twips.
    const std::vector<int16_t> box = {32, 32, 480, 32, 480, -656, 32, -656, 32, 32};
    // One upload means that only the box went through as geometry; the ordinary glyph in front of
    // it is raster.
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0], box);
    EXPECT_EQ(rig->renderer->CountCalls("DrawLineStrip 0 4"), 1u);
    EXPECT_TRUE(rig->renderer->HasCall("SetLineColor ff102030"));
    // At the second entry's pen (x 200, baseline 320), in font units of a 20 px glyph.
    VMatrix2D expected;
    const float g = 20.0f * 20.0f / 1024.0f;
    expected.sx = expected.sy = g;
    // The matrix starts at 500 and the first entry advances by 200, which puts the pen at 700.
    expected.tx = 700.0f;
    expected.ty = float(kBaseline);
    EXPECT_TRUE(rig->renderer->HasCall("SetMatrix " + RecordingRenderer::Text(expected)));
}

// Paths (rectangles) of the decoration canvas, and its bounds.
uint32_t CanvasPieces(QvxDrawingCanvas* canvas)
{
    // A missing canvas counts as no pieces, so a style that draws nothing can be compared with 0
    // without a check by the caller.
    if (!canvas || !canvas->Shape())
        return 0;
    uint32_t records = 0, markers = 0;
    canvas->Shape()->GetPathSizes(&records, &markers);
    return records - markers;
}

TEST_F(LineDisplayTest, UnderlineStylesDrawTheirPieces)
{
    // One device pixel is 20 twips; the line's five glyphs make a run of 1000 twips whose
    // underline lies at baseline + (height - baseline) / 2 = 360.
    struct Row
    {
        uint8_t style;
        uint32_t pieces;
        float right;
        float bottom;
    };
    // With a pixel of 20 twips, style 3 starts dashes at 0, 80, and so on up to 960, which makes
    // 13, the last cut at 1000. Style 4 starts them every 40 and gets 25, the last ending at 980.
    // In style 5 the lower squares start at 20 and end at 1000, and the two rows of 20 reach from
    // 360 to 400.
    const Row rows[] = {
        {0, 0, 0.0f, 0.0f},
        {1, 1, 1000.0f, 380.0f},  // one pixel thick
        {2, 1, 1000.0f, 400.0f},  // two
        {3, 13, 1000.0f, 380.0f}, // 40-twip dashes every 80 from 0 to 960
        {4, 25, 980.0f, 380.0f},  // 20-twip dashes every 40, the last from 960
        {5, 50, 1000.0f, 400.0f}, // 25 squares every 40 and 25 more below, offset by 20
        {6, 0, 0.0f, 0.0f},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(int(row.style));
        lines = std::make_unique<QvxFormattedLines>();
        lines->SetViewRect(VRectF{0.0f, 0.0f, 4000.0f, 2000.0f});
        highlights = std::make_unique<QvxHighlightList>();
        rig->AddPlainLine(*lines, 0, 0, 5, 20.0f);
        QvxHighlightRange range;
        range.start = 0;
        range.length = 5;
        // The style number sits in the low bits of the flags, beside the bit for the colour. The
        // row with style 0 shows that a colour alone doesn't make an underline where the format
        // has none.
        range.flags = uint8_t(row.style | QvxHighlightRange::kUnderlineColor);
        range.underlineColor = 0xFF00FF00u;
        highlights->Add(range);
        highlights->AdjustForComposition(nullptr);
        Frame();
        QvxDrawingCanvas* canvas = lines->GetDecorationCanvas();
        EXPECT_EQ(CanvasPieces(canvas), row.pieces);
        // Styles that draw nothing have no bounds or fill to look at.
        if (row.pieces == 0)
            continue;
        ASSERT_NE(canvas, nullptr);
        VRectF bounds;
        canvas->ComputeBound(&bounds);
        EXPECT_FLOAT_EQ(bounds.left, 0.0f);
        EXPECT_FLOAT_EQ(bounds.top, 360.0f);
        EXPECT_FLOAT_EQ(bounds.right, row.right);
        EXPECT_FLOAT_EQ(bounds.bottom, row.bottom);
        EXPECT_EQ(canvas->CurrentFill().Color(), 0xFF00FF00u);
        // Kept while nothing changes; a scroll makes it again.
        Frame();
        // The same pointer after a second frame shows that the canvas was kept, not made again
        // with equal content.
        EXPECT_EQ(lines->GetDecorationCanvas(), canvas);
    }
}

TEST_F(LineDisplayTest, UnderlineRunIsCutAtTheViewAndAtColourChanges)
{
    // Eight underlined glyphs from x -300 (scrolled by 300) in a view 700 wide: the
    // entries ending at or left of 0 are left out, the run stops at the entry starting at
    // 700 and is clipped to [0, 700].
    lines->SetViewRect(VRectF{0.0f, 0.0f, 700.0f, 2000.0f});
    lines->SetHScroll(300);
    // Here the underline comes from the entries' own flag, as from a text format, and not from a
    // highlight.
    std::vector<EntrySpec> entries(8, EntrySpec{4, 20.0f, QvxLayoutGlyph::kUnderline});
    rig->AddLine(*lines, 0, 0, entries);
    Frame();
    QvxDrawingCanvas* canvas = lines->GetDecorationCanvas();
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(CanvasPieces(canvas), 1u);
    VRectF bounds;
    canvas->ComputeBound(&bounds);
    // Entry 0 spans -300 to -100 and is left out. Entry 1 spans -100 to 100 and is cut at 0.
    // Entries 2 to 4 follow up to 700, where entry 5 starts and ends the run.
    EXPECT_FLOAT_EQ(bounds.left, 0.0f);
    EXPECT_FLOAT_EQ(bounds.right, 700.0f);
    EXPECT_EQ(canvas->CurrentFill().Color(), kTextColor) << "a format's underline takes the text colour";

    // A highlight that colours the underline of character 3 (x 300 to 500) splits the run
    // in three.
    highlights = std::make_unique<QvxHighlightList>();
    QvxHighlightRange range;
    range.start = 3;
    range.length = 1;
    range.flags = QvxHighlightRange::kUnderlineColor;
    range.underlineColor = 0xFFFF0000u;
    highlights->Add(range);
    highlights->AdjustForComposition(nullptr);
    Frame();
    // The pieces are 0 to 300 in the text colour, 300 to 500 in the highlight's red and 500 to 700
    // in the text colour again. The highlight carries no style, so it recolours the underline that
    // is already there.
    EXPECT_EQ(CanvasPieces(lines->GetDecorationCanvas()), 3u);
}

TEST_F(LineDisplayTest, ClipMaskOfAWideViewIsDrawnScaled)
{
    // A 40000-twip wide view 300 high whose first line (400 high) reaches below it: its
    // large glyph goes to the vector pass, which clips to the view.
    lines->SetViewRect(VRectF{0.0f, 0.0f, 40000.0f, 300.0f});
    rig->AddLine(*lines, 0, 0, {{5, 100.0f, 0}});
    rig->renderer->ClearCalls();
    Frame();
    const std::vector<std::vector<int16_t>> uploads = rig->renderer->XY16Uploads();
    ASSERT_FALSE(uploads.empty());
    // Vertices are 16-bit, so the width of 40000 can't be uploaded directly. The quad stops at
    // 32767 and the matrix stretches it by 40000 / 32767, about 1.22. The height of 300 fits and
    // isn't scaled.
    const std::vector<int16_t> quad = {0, 0, 32767, 0, 0, 300, 32767, 300};
    // The quad comes first among the uploads: the mask has to be in place before the glyph it
    // clips is drawn.
    EXPECT_EQ(uploads[0], quad);
    VMatrix2D expected;
    expected.sx = 40000.0f / 32767.0f;
    EXPECT_TRUE(rig->renderer->HasCall("SetMatrix " + RecordingRenderer::Text(expected)));
    EXPECT_EQ(rig->renderer->CountCalls("BeginMask 0"), 1u);
    EXPECT_EQ(rig->renderer->CountCalls("DisableMask"), 1u) << "no mask was active before";

    // A view the line fits in needs no mask.
    lines->SetViewRect(VRectF{0.0f, 0.0f, 40000.0f, 3000.0f});
    // Taking the line marks it as changed, so the frame is worked out anew for the larger view.
    lines->GetLine(0);
    rig->renderer->ClearCalls();
    Frame();
    EXPECT_EQ(rig->renderer->CountCalls("BeginMask"), 0u);
}

TEST_F(LineDisplayTest, GlyphStraddlingTheViewEdgePushesTheClipMaskOnceUnlessTheTextFits)
{
    for (bool fits : {false, true})
    {
        SCOPED_TRACE(fits);
        // A new buffer for each pass, so that neither flags nor cached batches carry over from the
        // other case.
        lines = std::make_unique<QvxFormattedLines>();
        lines->SetViewRect(VRectF{0.0f, 0.0f, 1900.0f, 2000.0f});
        if (fits)
            lines->AddFlags(QvxFormattedLines::kTextFits);
        // Large glyphs 1000 twips apart: the second straddles the right edge at 1900.
        std::vector<EntrySpec> entries(3, EntrySpec{9, 100.0f, 0});
        QvxLayoutLine* line = rig->AddLine(*lines, 0, 0, entries);
        // The glyphs now start at 0, 1000 and 2000. The second ends at 2000, past the edge at
        // 1900, and the third lies wholly outside.
        for (uint32_t i = 0; i < 3; ++i)
            line->GetGlyphs()[i].SetAdvance(1000);
        rig->renderer->ClearCalls();
        Frame();
        const size_t masks = rig->renderer->CountCalls("BeginMask");
        EXPECT_EQ(masks, fits ? 0u : 1u);
        // The mask's quad is one triangle list; each glyph another.
        EXPECT_EQ(rig->renderer->CountCalls("DrawIndexedTriangleList") - masks, 2u)
            << "the third starts right of the view";
    }
}

TEST_F(LineDisplayTest, CollapsedMatrixDrawsAtTheSmallestTextScale)
{
    rig->AddPlainLine(*lines, 0, 0, 3, 20.0f);
    VMatrix2D collapsed;
    collapsed.sx = collapsed.sy = 0.0f;
    Frame(collapsed);
    // The scale is held at 0.001 at least. Dividing by a scale of 0 would give infinite or NaN
    // quads, which the loop below looks for.
    EXPECT_FLOAT_EQ(lines->GetCachedTextScale(), 0.001f);
    for (const RecordedGlyphBatch& batch : rig->renderer->GlyphBatches())
        for (const QvxGlyphQuad& quad : batch.quads)
        {
            EXPECT_TRUE(std::isfinite(quad.screen.left) && std::isfinite(quad.screen.right));
            EXPECT_TRUE(std::isfinite(quad.screen.top) && std::isfinite(quad.screen.bottom));
        }
    // Drawn again unchanged, the batch is kept.
    Frame(collapsed);
    // A collapsed matrix must compare equal to itself in the next frame, or the batch would be
    // built in every frame.
    EXPECT_EQ(lines->GetBatchBuildCount(), 1u);
}

}  // namespace

namespace
{
// A character whose content is the line buffer, so that it can be drawn as a mask.
class LinesCharacter : public QvxCharacter
{
public:
    explicit LinesCharacter(QvxFormattedLines* lines) : m_lines(lines) {}
    void Display(QvxDisplayPass* pass) override
    {
        m_lines->Display(pass, VMatrix2D(), VColorTransform(), false, QvxGlyphParams(), nullptr);
    }
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override
    {
        // The bounds are the view rectangle put through the matrix, not the extent of the text
        // inside it.
        matrix.TransformRectBounds(*out, m_lines->GetViewRect());
    }

private:
    // Private because the character is reference counted. It is made with new and given up with
    // Release, and a delete or an instance on the stack doesn't compile.
    ~LinesCharacter() override = default;
    QvxFormattedLines* m_lines;
};

TEST_F(LineDisplayTest, InsideAMaskOnlyVectorGlyphsAreDrawn)
{
    rig->AddPlainLine(*lines, 0, 0, 2, 20.0f);
    Frame();
    ASSERT_EQ(lines->GetBatchBuildCount(), 1u);
    rig->renderer->ClearCalls();
    rig->renderer->ClearGlyphBatches();
    LinesCharacter* mask = new LinesCharacter(lines.get());
    QvxDisplayPass* pass = rig->NewPass();
    // Pushing the mask draws the character's content into it, so the two shape draws counted below
    // come from here.
    pass->PushMask(mask);
    pass->PopMask();
    delete pass;
    // Gives up the creator's reference after the pass is gone, so the character outlives its use
    // as a mask.
    mask->Release();
    EXPECT_TRUE(rig->renderer->GlyphBatches().empty()) << "no raster glyph in a mask";
    EXPECT_EQ(rig->renderer->CountCalls("DrawIndexedTriangleList"), 2u);
    EXPECT_EQ(lines->GetBatchBuildCount(), 1u) << "nothing built for the mask";
    // Outside the mask again, the batch is built anew.
    Frame();
    // Two plain frames in a row would have kept the batch. It is the drawing inside the mask
    // between them that costs one more build.
    EXPECT_EQ(lines->GetBatchBuildCount(), 2u);
}

TEST_F(LineDisplayTest, InlineImageIsDrawnThroughItsDrawingWithItsOwnFill)
{
    QvxDrawingCanvas* canvas = new QvxDrawingCanvas();
    // The path is a closed rectangle, 300 wide, from y -200 to 0, so the image stands on the
    // baseline like a glyph.
    canvas->BeginFill(0xFF00FF00u);
    canvas->MoveTo(0, -200);
    canvas->LineTo(300, -200);
    canvas->LineTo(300, 0);
    canvas->LineTo(0, 0);
    canvas->LineTo(0, -200);
    canvas->CommitPath();
    QvxTextImage* image = new QvxTextImage();
    image->drawing = canvas->Shape();
    // The image needs its own reference to the shape, taken before the canvas is released below;
    // otherwise the shape could go away with the canvas.
    image->drawing->AddRef();
    image->width = 300;
    image->height = 200;
    canvas->Release();

    // A glyph, then the image.
    QvxLayoutLine* line = lines->CreateLine(0, 2, 3, false);
    line->SetLength(2);
    line->SetHeight(kLineHeight);
    line->SetBaseline(kBaseline);
    line->SetWidth(2 * kAdvance);
    QvxLayoutGlyph* g = line->GetGlyphs();
    // The flags are only added to further down, so the entry is reset first to start from none.
    g[0] = QvxLayoutGlyph{};
    g[0].SetIndex(2);
    g[0].SetAdvance(kAdvance);
    g[0].SetSize(20.0f);
    g[0].SetCharCount(1);
    g[0].flags |= QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kFontRef | QvxLayoutGlyph::kColorRef;
    g[1] = QvxLayoutGlyph{};
    // An entry without a glyph would be drawn as the hairline box; the image reference in its
    // flags is what makes it an image instead.
    g[1].SetIndex(QvxLayoutGlyph::kNoGlyph);
    g[1].SetAdvance(340);
    g[1].SetCharCount(1);
    g[1].flags |= QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kImageRef;
    QvxLayoutRef* refs = line->GetFormatRefs();
    // The line will release the font it is given, and the rig keeps its own reference, so one is
    // added for the line.
    rig->resolved->AddRef();
    // References are stored in the order in which the entries' flags call for them. Entry 0 takes
    // font and colour, refs 0 and 1, and entry 1 takes ref 2. Adding or dropping a flag shifts all
    // that follow.
    refs[0].font = rig->resolved;
    refs[1].color = kTextColor;
    refs[2].image = image;  // the line takes the one reference

    rig->renderer->ClearCalls();
    Frame();
    EXPECT_EQ(rig->renderer->CountCalls("DrawIndexedTriangleList"), 1u) << "the image; the glyph is raster";
    EXPECT_TRUE(rig->renderer->HasCall("SetSolidFill ff00ff00"));
    EXPECT_EQ(rig->renderer->CountCalls("DrawLineStrip"), 0u) << "an image is no missing glyph";
}
}  // namespace

namespace
{
TEST(LinePerspectiveStepTest, RatioTakesTheNearestPowerOfTheSquareRootOfTwo)
{
    const float root2 = std::sqrt(2.0f);
    struct Row
    {
        float ratio;
        float step;
    };
    // Not a number and ratios below 1 give 1, so text is never rastered smaller than without
    // perspective. The nearest step is found by plain distance: the middle of 1 and 1.414 is
    // 1.207, which puts 1.2 below it and 1.25 above. Huge ratios stop at the 31st power, about
    // 46341.
    const Row rows[] = {
        {std::nanf(""), 1.0f}, {0.25f, 1.0f}, {1.0f, 1.0f}, {1.2f, 1.0f}, {1.25f, root2},
        {3.0f, 2.0f * root2}, {4.0f, 4.0f}, {1e12f, std::pow(root2, 31.0f)},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(QvxFormattedLines::PerspectiveScaleStep(row.ratio), row.step, row.step * 1e-5f) << row.ratio;
    // Either side of the middle between 2 and 2.83.
    const float middle = (2.0f + 2.0f * root2) / 2.0f;
    // The middle is about 2.414. The middle by ratio would be about 2.378, so these two checks
    // also tell the two ways of rounding apart.
    EXPECT_NEAR(QvxFormattedLines::PerspectiveScaleStep(middle - 0.001f), 2.0f, 1e-5f);
    EXPECT_NEAR(QvxFormattedLines::PerspectiveScaleStep(middle + 0.001f), 2.0f * root2, 1e-5f);
}

// A character placed in 3D whose perspective halves w: what it shows is twice as wide and
// twice as high.
class PerspectiveCharacter : public QvxCharacter
{
public:
    PerspectiveCharacter()
    {
        VMatrix4x4 identity;
        // The 3D matrix changes nothing by itself; it puts the character in 3D, which the test
        // relies on when it asks for In3D().
        SetMatrix3D(&identity);
        VMatrix4x4 perspective;
        // A point's w becomes 0.5, and dividing by it doubles x and y.
        perspective.m[15] = 0.5f;
        SetPerspective(&perspective);
    }
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override
    {
        matrix.TransformRectBounds(*out, VRectF{0.0f, 0.0f, 100.0f, 100.0f});
    }

private:
    ~PerspectiveCharacter() override = default;
};

TEST_F(LineDisplayTest, PerspectiveTextIsRasteredAtItsShownSize)
{
    rig->AddPlainLine(*lines, 0, 0, 3, 10.0f);
    for (bool scales : {false, true})
    {
        SCOPED_TRACE(scales);
        // Switches the scaling for perspective on or off; the off case shows that the text scale
        // then stays at 1.
        rig->fontCache->secondFlag = scales ? 1 : 0;
        // The buffer is shared by both cases, so its line is marked as changed to keep the second
        // from drawing the first one's batch.
        lines->GetLine(0);
        rig->renderer->ClearCalls();
        rig->renderer->ClearGlyphBatches();
        PerspectiveCharacter* character = new PerspectiveCharacter();
        QvxDisplayPass* pass = rig->NewPass();
        QvxCharacterState saved;
        VMatrix2D m2;
        VMatrix4x4 m3;
        VColorTransform ct;
        // Puts the pass into the state it has while it draws the character. It must be matched by
        // the restore below, before the pass is deleted.
        pass->ApplyCharacterState(&saved, character, &m2, &m3, &ct);
        ASSERT_TRUE(pass->In3D());
        lines->Display(pass, VMatrix2D(), VColorTransform(), false, params, nullptr);
        pass->RestoreCharacterState(saved);
        delete pass;
        character->Release();

        // Shown twice as wide and twice as high, the text covers 2 * 2 = 4 times the area, and 4
        // is itself one of the steps.
        const float f = scales ? 4.0f : 1.0f;
        EXPECT_NEAR(lines->GetCachedTextScale(), f, 1e-4f);
        const std::vector<RecordedGlyphBatch> drawn = rig->renderer->GlyphBatches();
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_NEAR(drawn[0].matrix.sx, f, 1e-4f);
        VMatrix4x4 shrunk;
        // The batch matrix enlarges by 4 and the world matrix shrinks by 0.25, which cancel out:
        // the text keeps its size on the stage and only its raster gets finer.
        shrunk.m[0] = shrunk.m[5] = 0.25f;
        VMatrix4x4 world;
        EXPECT_EQ(rig->renderer->HasCall("SetWorldMatrix3D " + RecordingRenderer::Text(shrunk)), scales);
        if (scales)
        {
            // After the text, the world matrix the pass had is put back.
            const std::vector<std::string> calls = rig->renderer->Calls();
            const std::string shrinking = "SetWorldMatrix3D " + RecordingRenderer::Text(shrunk);
            std::string next;
            bool seen = false;
            // Finds the first world matrix set after the shrinking one. Repeated shrinking calls
            // are passed over, and once next is filled later calls don't replace it.
            for (const std::string& call : calls)
            {
                if (call == shrinking)
                    seen = true;
                else if (seen && next.empty() && call.rfind("SetWorldMatrix3D", 0) == 0)
                    next = call;
            }
            EXPECT_EQ(next, "SetWorldMatrix3D " + RecordingRenderer::Text(world));
        }
    }
}
}  // namespace
