/*
 * Writes morph shape tags byte by byte, reads them back through the real definition and checks
 * styles, paired render paths, hit tests and drawing. Build turns a MorphTag into a tag stream,
 * ReadMorph parses it into a definition that the test must release, and Polygon and Square supply
 * outlines with known points. A definition has one set of render paths, refilled for the ratio at
 * hand, so checks on RenderPaths and RenderShape belong directly after the Display or
 * ComputeBoundAt they are about. The bounds in the tag are fixed and independent of the outlines.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "render/fill/QvxGradientDef.h"
#include "render/shape/QvxMorphCharacterDef.h"
#include "tests/render/ShapeTestSupport.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/ShapeLoadTestContext.h"

namespace
{
class MorphCharacterDefTest : public KernelTest
{
};

// Ingredients of one tag, 46 for DefineMorphShape or 84 for DefineMorphShape2. `start` and `end`
// write the two outlines and must both be set, as Build calls them unconditionally and an empty
// std::function would throw.
struct MorphTag
{
    int code = 46;
    std::vector<uint8_t> fills;  // count included
    std::vector<uint8_t> lines;  // count included
    std::function<void(SwfShapeWriter&)> start;
    std::function<void(SwfShapeWriter&)> end;
    int64_t offsetAdjust = 0;    // added to the end-edge offset
    int64_t offset = -1;         // the end-edge offset itself when not negative
};

std::vector<uint8_t> Build(const MorphTag& m)
{
    // The start edges go to a writer of their own because the offset field comes before them and
    // needs their length.
    SwfWriter edges;
    SwfShapeWriter s(edges);
    m.start(s);
    std::vector<uint8_t> startEdges = edges.Take();
    SwfWriter w;
    w.U16(5);
    // Start bounds 0..100 and end bounds 0..200, in x and y, whatever outlines the tag holds.
    w.Rect(0, 100, 0, 100);
    w.Rect(0, 200, 0, 200);
    if (m.code == 84)
    {
        w.Rect(10, 90, 10, 90);
        w.Rect(10, 190, 10, 190);
        w.U8(0);
    }
    // Counted from just behind the offset field to the end edges. With the solid styles of tag 46
    // that is 10 bytes of fills and 13 of lines plus the start edges.
    int64_t offset = int64_t(m.fills.size() + m.lines.size() + startEdges.size()) + m.offsetAdjust;
    // A value from 0 up overrides the computed one. Being 64 bits wide, `offset` can hold
    // 0xFFFFFFFF without turning negative.
    w.U32(uint32_t(m.offset >= 0 ? m.offset : offset));
    w.Bytes(m.fills);
    w.Bytes(m.lines);
    w.Bytes(startEdges);
    SwfShapeWriter e(w);
    m.end(e);
    SwfTags tags;
    tags.Add(uint16_t(m.code), w.Take(), true);
    return tags.Data();
}

// Draws open zigzags, one per entry of `pathEdges`, starting at x 0, 1000, 2000 and so on. Edges
// go up and down by turns: {3} with step 10 runs (0, 0), (10, -10), (20, 0), (30, -10).
std::function<void(SwfShapeWriter&)> Polygon(std::vector<int> pathEdges, int step)
{
    return [pathEdges, step](SwfShapeWriter& s) {
        s.Begin(1, 1);
        int x = 0;
        for (int count : pathEdges)
        {
            SwfShapeWriter::Change c;
            c.move = true;
            c.x = x;
            c.fill0 = 1;
            c.line = 1;
            s.StyleChange(c);
            for (int i = 0; i < count; ++i)
                s.Line(step, i % 2 ? step : -step);
            x += 1000;
        }
        s.End();
    };
}

// One solid fill, opaque red at the start and half-transparent blue at the end. Colours are
// written as RGBA and compared as ARGB: 0x0000FF80 reads back as 0x800000FF.
std::vector<uint8_t> SolidMorphFills()
{
    SwfWriter w;
    w.U8(1);
    w.U8(0);
    w.Rgba(0xFF0000FF);
    w.Rgba(0x0000FF80);
    return w.Take();
}

// One line style, 20 twips wide at the start and 21 at the end. The odd sum makes the halfway
// width 20.5, which shows the rounding. `flags` has an effect for tag 84 alone.
std::vector<uint8_t> MorphLines(int code, uint16_t flags = 0x20)
{
    SwfWriter w;
    w.U8(1);
    w.U16(20);
    w.U16(21);
    if (code == 84)
    {
        w.U16(flags);
        // The miter limit follows only when these two bits are 0x20. It is 8.8 fixed point, so
        // 0x0200 is 2.0.
        if ((flags & 0x30) == 0x20)
            w.U16(0x0200);
    }
    w.Rgba(0x112233FF);
    w.Rgba(0x445566FF);
    return w.Take();
}

// Reads the first tag of the stream. The definition is returned even if Read fails, so failing
// tests can look at what was kept; the caller releases it.
QvxMorphCharacterDef* ReadMorph(ShapeLoadTestContext& load, bool* ok = nullptr)
{
    QvxTagInfo info;
    uint32_t code = load.Stream()->EnterTag(&info);
    // Takes the character id, 5, off the stream: Read expects to start behind it.
    load.Stream()->ReadU16();
    QvxMorphCharacterDef* def = new QvxMorphCharacterDef();
    bool read = def->Read(&load, code);
    if (ok)
        *ok = read;
    load.Stream()->LeaveTag();
    return def;
}

std::vector<uint32_t> EdgeCounts(const QvxMorphCharacterDef* def)
{
    std::vector<uint32_t> counts;
    for (const QvxMorphRenderPath& p : def->RenderPaths())
        counts.push_back(p.edges.Size());
    return counts;
}

TEST_F(MorphCharacterDefTest, DefineMorphShapeReadsStylesOutlinesAndLaysOutPaths)
{
    for (int code : {46, 84})
    {
        MorphTag m;
        m.code = code;
        m.fills = SolidMorphFills();
        m.lines = MorphLines(code);
        m.start = Polygon({3}, 10);
        m.end = Polygon({1, 2}, 20);
        ShapeLoadTestContext load(Build(m));
        bool ok = false;
        QvxMorphCharacterDef* def = ReadMorph(load, &ok);
        EXPECT_TRUE(ok) << code;
        EXPECT_EQ(load.Log()->Count(kQvxLogWarning), 0u) << code;
        ASSERT_EQ(def->StartFills().Size(), 1u);
        EXPECT_EQ(def->StartFills()[0].Color(), 0xFFFF0000u);
        EXPECT_EQ(def->EndFills()[0].Color(), 0x800000FFu);
        ASSERT_EQ(def->StartLines().Size(), 1u);
        EXPECT_EQ(def->StartLines()[0].Width(), 20);
        EXPECT_EQ(def->EndLines()[0].Width(), 21);
        EXPECT_EQ(def->StartLines()[0].Color(), 0xFF112233u);
        // DefineMorphShape2 with a miter join reads the miter limit; DefineMorphShape never.
        EXPECT_EQ(def->StartLines()[0].MiterLimit(), code == 84 ? 2.0f : 1.0f);
        EXPECT_EQ(def->EndLines()[0].MiterLimit(), code == 84 ? 2.0f : 1.0f);
        // A start path of 3 edges paired with end paths of 1 and 2.
        EXPECT_EQ(EdgeCounts(def), (std::vector<uint32_t>{1, 2})) << code;
        EXPECT_EQ(def->RenderShape().Fills().Size(), 1u);
        EXPECT_EQ(def->RenderShape().Lines().Size(), 1u);
        // The outer bounds count in both versions: the narrower rectangles of tag 84 would give 90
        // and 190.
        EXPECT_EQ(def->StartShape()->BoundsField().right, 100.0f);
        EXPECT_EQ(def->EndShape()->BoundsField().right, 200.0f);
        uint32_t groups, paths;
        def->EndShape()->GetPathSizes(&groups, &paths);
        EXPECT_EQ(paths, 2u);
        EXPECT_EQ(def->TypeCode(), 0x8500);
        def->Release();
    }
}

// The first edges pair up. With the end outline used up, the other 4 edges of the 5-edge path and
// the path of 2 get render paths of their own, hence 1, 4, 2.
TEST_F(MorphCharacterDefTest, OutlinesOfDifferentEdgeCountsEndTheLayout)
{
    MorphTag m;
    m.fills = SolidMorphFills();
    m.lines = MorphLines(46);
    m.start = Polygon({5, 2}, 10);
    m.end = Polygon({1}, 10);
    ShapeLoadTestContext load(Build(m));
    QvxMorphCharacterDef* def = ReadMorph(load);
    EXPECT_EQ(EdgeCounts(def), (std::vector<uint32_t>{1, 4, 2}));
    def->Release();
}

TEST_F(MorphCharacterDefTest, EndEdgesBeforeThePositionEndTheTagQuietly)
{
    MorphTag m;
    m.fills = SolidMorphFills();
    m.lines = MorphLines(46);
    m.start = Polygon({3}, 10);
    m.end = Polygon({3}, 10);
    // Offset 1 points into the fill styles, long before the position reached after the start
    // edges.
    m.offset = 1;
    ShapeLoadTestContext load(Build(m));
    bool ok = false;
    QvxMorphCharacterDef* def = ReadMorph(load, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(load.Log()->Count(kQvxLogWarning), 0u);
    EXPECT_EQ(def->StartFills().Size(), 1u);
    EXPECT_TRUE(def->RenderPaths().IsEmpty());
    EXPECT_TRUE(def->RenderShape().Fills().IsEmpty());
    EXPECT_FALSE(def->HitTest(VPointF{5, 5}, 0, nullptr));
    def->Release();
}

TEST_F(MorphCharacterDefTest, EndEdgesPastTheTagAreACorruptShape)
{
    // 1000 lies beyond this small tag; 0xFFFFFFFF would wrap around to a small position if it were
    // added in 32 bits.
    for (int64_t offset : {int64_t(1000), int64_t(0xFFFFFFFF)})
    {
        MorphTag m;
        m.fills = SolidMorphFills();
        m.lines = MorphLines(46);
        m.start = Polygon({3}, 10);
        m.end = Polygon({3}, 10);
        m.offset = offset;
        ShapeLoadTestContext load(Build(m));
        bool ok = true;
        QvxMorphCharacterDef* def = ReadMorph(load, &ok);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(load.Log()->Has(kQvxLogWarning, "Corrupted shape"));
        EXPECT_TRUE(def->RenderPaths().IsEmpty());
        def->Release();
    }
}

TEST_F(MorphCharacterDefTest, HostileStyleCountsAllocateNothing)
{
    MorphTag m;
    SwfWriter fills;
    // A count byte of 0xFF announces a 16-bit count, here 65535 fills that the few remaining bytes
    // cannot hold. Read fails and leaves the fill array empty instead of sized to the count.
    fills.U8(0xFF);
    fills.U16(0xFFFF);
    m.fills = fills.Take();
    m.start = Polygon({1}, 10);
    m.end = Polygon({1}, 10);
    ShapeLoadTestContext load(Build(m));
    bool ok = true;
    QvxMorphCharacterDef* def = ReadMorph(load, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(def->StartFills().IsEmpty());
    def->Release();
}

TEST_F(MorphCharacterDefTest, GradientMorphFillsGetTwoDefinitionsAndFocalPoints)
{
    for (int code : {46, 84})
    {
        SwfWriter fills;
        fills.U8(1);
        // A focal gradient. Each record holds the start ratio and colour, then the end ratio and
        // colour, so record 0 goes from red at 0 to green at 10 and record 1 from blue at 255 to
        // black at 200.
        fills.U8(0x13);
        fills.Matrix(false, 0, 0, false, 0, 0, 40, 0);
        fills.Matrix(false, 0, 0, false, 0, 0, 80, 0);
        fills.U8(0x12); // two records, linear RGB
        fills.U8(0);
        fills.Rgba(0xFF0000FF);
        fills.U8(10);
        fills.Rgba(0x00FF00FF);
        fills.U8(255);
        fills.Rgba(0x0000FFFF);
        fills.U8(200);
        fills.Rgba(0x000000FF);
        // Focal points for start and end in 8.8 fixed point: 64 / 256 is 0.25 and -128 / 256 is
        // -0.5.
        fills.S16(64);
        fills.S16(-128);
        MorphTag m;
        m.code = code;
        m.fills = fills.Take();
        m.lines = MorphLines(code, 0x10);
        m.start = Polygon({2}, 10);
        m.end = Polygon({2}, 10);
        ShapeLoadTestContext load(Build(m));
        QvxMorphCharacterDef* def = ReadMorph(load);
        const QvxFillStyle& a = def->StartFills()[0];
        const QvxFillStyle& b = def->EndFills()[0];
        ASSERT_NE(a.Gradient(), nullptr);
        ASSERT_NE(b.Gradient(), nullptr);
        EXPECT_NE(a.Gradient(), b.Gradient());
        EXPECT_EQ(a.Gradient()->RecordCount(), 2);
        EXPECT_TRUE(a.Gradient()->LinearRgb());
        EXPECT_EQ(a.Gradient()->Record(1).ratio, 255);
        EXPECT_EQ(b.Gradient()->Record(0).ratio, 10);
        EXPECT_EQ(a.Gradient()->FocalPoint(), 0.25f);
        EXPECT_EQ(b.Gradient()->FocalPoint(), -0.5f);
        EXPECT_EQ(a.Matrix().tx, 40.0f);
        EXPECT_EQ(b.Matrix().tx, 80.0f);
        // Morph gradients have no generated image: it is made when first displayed.
        EXPECT_TRUE(load.deferredGradients.empty());
        EXPECT_EQ(def->RenderShape().Fills()[0].Type(), 0x13);
        EXPECT_EQ(def->RenderShape().Fills()[0].Gradient(), nullptr);
        def->Release();
    }
}
}

#include "render/mesh/QvxFlatPathSet.h"

namespace
{
TEST_F(MorphCharacterDefTest, CollectPathsGivesOnePathPerRenderPath)
{
    MorphTag m;
    m.fills = SolidMorphFills();
    m.lines = MorphLines(46);
    m.start = Polygon({3}, 10);
    m.end = Polygon({1, 2}, 20);
    ShapeLoadTestContext load(Build(m));
    QvxMorphCharacterDef* def = ReadMorph(load);
    QvxFlatPathSet* set = new QvxFlatPathSet();
    def->CollectPaths(set, 1.0f);
    ASSERT_EQ(set->PathCount(), 2u);
    EXPECT_EQ(set->Path(0).leftFill, 0);
    EXPECT_EQ(set->Path(0).lineStyle, 0);
    EXPECT_EQ(set->Tolerance(), 1.0f);
    delete set;
    // Before a display the render paths have no extent: nothing is hit.
    EXPECT_FALSE(def->HitTest(VPointF{0, 0}, 1, nullptr));
    def->Release();
}
}

#include <cmath>

#include "tests/render/DisplayTestSupport.h"

namespace
{
// A filled square of `size` twips at (x, y), as one path.
std::function<void(SwfShapeWriter&)> Square(int x, int y, int size)
{
    // Closed, in the order right, down, left, up. After edge 1 the pen is at the corner opposite
    // (x, y), after edge 3 back at (x, y), which the drawing test relies on.
    return [x, y, size](SwfShapeWriter& s) {
        s.Begin(1, 1);
        SwfShapeWriter::Change c;
        c.move = true;
        c.x = x;
        c.y = y;
        c.fill0 = 1;
        c.line = 1;
        s.StyleChange(c);
        s.Line(size, 0);
        s.Line(0, size);
        s.Line(-size, 0);
        s.Line(0, -size);
        s.End();
    };
}

// A plain character showing a morph definition at its ratio.
class MorphCharacter : public QvxCharacter
{
public:
    MorphCharacter(QvxMorphCharacterDef* def, float ratio) : m_def(def) { SetRatio(ratio); }
    void Display(QvxDisplayPass* pass) override { m_def->Display(pass, this); }

private:
    ~MorphCharacter() override = default;
    // Not owned: no reference is taken, so the definition must outlive its characters.
    QvxMorphCharacterDef* m_def;
};

QvxMorphCharacterDef* SquareMorph(ShapeLoadTestContext& load)
{
    return ReadMorph(load);
}

// The square moves from (0, 0) to (200, 100) and grows from 100 to 300. Its end reaches x 500,
// beyond the tag's end bounds of 200, so bounds and path checks cannot be mixed up.
MorphTag SquareTag()
{
    MorphTag m;
    m.fills = SolidMorphFills();
    m.lines = MorphLines(46);
    m.start = Square(0, 0, 100);
    m.end = Square(200, 100, 300);
    return m;
}
}

TEST_F(MorphCharacterDefTest, MorphDrawsAtRatiosZeroHalfAndOneThroughOneCacheEntryEach)
{
    ShapeLoadTestContext load(Build(SquareTag()));
    QvxMorphCharacterDef* def = SquareMorph(load);
    displaytest::Display d;
    QvxDisplayPass* pass = d.NewPass();
    // Expected state at each ratio. At 0.5 each colour channel is halfway and rounded up: alpha
    // 255 and 128 give 191.5, so 0xC0, and red 255 to 0 gives 127.5, so 0x80.
    struct Case
    {
        float ratio;
        float startX, startY, lastX, lastY;
        const char* fill;
        uint16_t width;
    };
    // Colours 0xFFFF0000 to 0x800000FF, widths 20 to 21 (20.5 rounds up).
    const Case cases[] = {{0.0f, 0, 0, 0, 0, "SetSolidFill ffff0000", 20},
                          {0.5f, 100, 50, 100, 50, "SetSolidFill c0800080", 21},
                          {1.0f, 200, 100, 200, 100, "SetSolidFill 800000ff", 21}};
    for (const Case& k : cases)
    {
        MorphCharacter* c = new MorphCharacter(def, k.ratio);
        d.renderer->ClearCalls();
        c->Display(pass);
        EXPECT_EQ(d.renderer->CountCalls(k.fill), 1u) << k.ratio;
        EXPECT_EQ(def->RenderShape().Lines()[0].Width(), k.width) << k.ratio;
        ASSERT_EQ(def->RenderPaths().Size(), 1u);
        const QvxMorphRenderPath& path = def->RenderPaths()[0];
        EXPECT_EQ(path.startX, k.startX) << k.ratio;
        EXPECT_EQ(path.startY, k.startY) << k.ratio;
        ASSERT_EQ(path.edges.Size(), 4u);
        // At ratio 0.5 the side is 200 and the path starts at (100, 50), so edge 1 ends at (300,
        // 250).
        const float size = 100.0f + 200.0f * k.ratio;
        EXPECT_FLOAT_EQ(path.edges[1].anchorX, k.startX + size) << k.ratio;
        EXPECT_FLOAT_EQ(path.edges[1].anchorY, k.startY + size) << k.ratio;
        EXPECT_FLOAT_EQ(path.edges[3].anchorX, k.lastX) << k.ratio;
        VRectF b = def->RenderShape().BoundsField();
        // Blended from the tag's bounds, 150 at ratio 0.5, not measured from the path, which
        // reaches 300.
        EXPECT_FLOAT_EQ(b.right, 100.0f + 100.0f * k.ratio) << k.ratio;
        c->Release();
    }
    d.cache->EndDisplay();
    EXPECT_EQ(d.Cache()->EntryCount(), 3u);
    MorphCharacter* again = new MorphCharacter(def, 0.5f);
    again->Display(pass);
    EXPECT_EQ(d.Cache()->EntryCount(), 3u) << "a ratio drawn before is found in the cache";
    again->Release();
    delete pass;
    def->Release();
}

TEST_F(MorphCharacterDefTest, SplitPathsContinueWhereTheirFirstPartEnded)
{
    MorphTag m;
    m.fills = SolidMorphFills();
    m.lines = MorphLines(46);
    m.start = Polygon({3}, 10);
    m.end = Polygon({1, 2}, 20);
    ShapeLoadTestContext load(Build(m));
    QvxMorphCharacterDef* def = ReadMorph(load);
    VRectF bounds;
    // ComputeBoundAt fills the render paths for a ratio without a display and measures their
    // edges: 30 at the start, not the 100 in the tag.
    def->ComputeBoundAt(0.0f, &bounds);
    ASSERT_EQ(def->RenderPaths().Size(), 2u);
    // The start outline's second and third edges follow its first, not its start point.
    EXPECT_EQ(def->RenderPaths()[1].startX, 10.0f);
    EXPECT_EQ(def->RenderPaths()[1].startY, -10.0f);
    EXPECT_EQ(def->RenderPaths()[1].edges[1].anchorX, 30.0f);
    EXPECT_EQ(bounds.left, 0.0f);
    EXPECT_EQ(bounds.right, 30.0f);
    def->ComputeBoundAt(1.0f, &bounds);
    EXPECT_EQ(def->RenderPaths()[1].startX, 1000.0f);
    EXPECT_EQ(def->RenderPaths()[1].edges[1].anchorX, 1040.0f);
    EXPECT_EQ(bounds.right, 1040.0f);
    def->Release();
}

TEST_F(MorphCharacterDefTest, HitTestsUseTheCharactersOwnRatioWhateverWasDrawnLast)
{
    MorphTag m = SquareTag();
    m.end = Square(120, 120, 70);
    ShapeLoadTestContext load(Build(m));
    QvxMorphCharacterDef* def = SquareMorph(load);
    displaytest::Display d;
    QvxDisplayPass* pass = d.NewPass();
    MorphCharacter* atStart = new MorphCharacter(def, 0.0f);
    MorphCharacter* atEnd = new MorphCharacter(def, 1.0f);
    struct Case
    {
        float x, y;
        bool startHit, endHit;
    };
    // The squares cover 0..100 and 120..190. (105, 105) is within the end bounds but in neither
    // square, so it tells the exact test from the bounds test.
    const Case cases[] = {{50, 50, true, false}, {150, 150, false, true}, {105, 105, false, false}};
    // Each display leaves the shared render paths at the ratio of `last`. Asking for both
    // characters afterwards shows that HitTest goes by the character passed in.
    for (MorphCharacter* last : {atStart, atEnd})
    {
        last->Display(pass);
        for (const Case& k : cases)
        {
            EXPECT_EQ(def->HitTest(VPointF{k.x, k.y}, 1, atStart), k.startHit) << k.x;
            EXPECT_EQ(def->HitTest(VPointF{k.x, k.y}, 1, atEnd), k.endHit) << k.x;
        }
        // The bounds test alone (bounds 0..100 at the start, 0..200 at the end).
        EXPECT_FALSE(def->HitTest(VPointF{150, 150}, 0, atStart));
        EXPECT_TRUE(def->HitTest(VPointF{150, 150}, 0, atEnd));
    }
    delete pass;
    atStart->Release();
    atEnd->Release();
    def->Release();
}

namespace
{
TEST_F(MorphCharacterDefTest, GradientMorphMakesItsImageOnFirstDisplayAndKeepsItWhileTheRatioStays)
{
    // A radial gradient whose stops stay at 0 and 255; the matrix and the colours change, red to
    // green and blue to black.
    SwfWriter fills;
    fills.U8(1);
    fills.U8(0x12);
    fills.Matrix(false, 0, 0, false, 0, 0, 40, 0);
    fills.Matrix(false, 0, 0, false, 0, 0, 80, 0);
    fills.U8(0x02);
    fills.U8(0);
    fills.Rgba(0xFF0000FF);
    fills.U8(0);
    fills.Rgba(0x00FF00FF);
    fills.U8(255);
    fills.Rgba(0x0000FFFF);
    fills.U8(255);
    fills.Rgba(0x000000FF);
    MorphTag m = SquareTag();
    m.fills = fills.Take();
    ShapeLoadTestContext load(Build(m));
    QvxMorphCharacterDef* def = ReadMorph(load);
    displaytest::Display d;
    displaytest::ImageStates images(d);
    QvxDisplayPass* pass = d.NewPass();
    pass->SetResourceCache(images.cache);

    MorphCharacter* half = new MorphCharacter(def, 0.5f);
    half->Display(pass);
    ASSERT_EQ(displaytest::CountUploads(d.renderer), 1u);
    QvxResource* image = def->RenderShape().Fills()[0].Image().GetResource();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(d.renderer->LiveTextures().size(), 1u);
    const std::string textured =
        "SetTexturedFill {Texture#" + std::to_string(d.renderer->LiveTextures()[0]->GetTextureId());
    EXPECT_EQ(d.renderer->CountCalls(textured), 1u);

    half->Display(pass);
    EXPECT_EQ(displaytest::CountUploads(d.renderer), 1u) << "the same blend keeps its image";
    EXPECT_EQ(def->RenderShape().Fills()[0].Image().GetResource(), image);
    EXPECT_EQ(d.renderer->CountCalls(textured), 2u);

    MorphCharacter* end = new MorphCharacter(def, 1.0f);
    end->Display(pass);
    // A new ratio changes the blended colours, so a second image is uploaded and the fill's
    // gradient now has the end colours.
    EXPECT_EQ(displaytest::CountUploads(d.renderer), 2u);
    EXPECT_NE(def->RenderShape().Fills()[0].Image().GetResource(), nullptr);
    EXPECT_EQ(def->RenderShape().Fills()[0].Gradient()->Record(0).color, 0xFF00FF00u);

    end->Release();
    half->Release();
    delete pass;
    def->Release();
}
}

