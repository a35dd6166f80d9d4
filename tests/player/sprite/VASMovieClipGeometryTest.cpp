// The geometry methods of MovieClip.prototype on nested, scaled and rotated clips: the
// expected values are computed here from the placement matrices the movie is written with.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "player/sprite/VASMovieClipMethods.h"
#include "render/QvxRendererState.h"
#include "script/vm/VASCallInfo.h"
#include "tests/player/MovieClipScript.h"
#include "tests/support/fakes/NullRenderer.h"
#include "tests/support/recording/RecordingRenderer.h"
#include "tests/support/swf/SwfShapeWriter.h"

using namespace clipscript;

namespace
{
class MovieClipGeometryTest : public MovieClipFixture
{
};

// A placement matrix as the SWF stores it: x' = a x + c y + tx, y' = b x + d y + ty (twips).
struct Placed
{
    double a, b, c, d, tx, ty;
    void Apply(double x, double y, double* ox, double* oy) const
    {
        *ox = a * x + c * y + tx;
        *oy = b * x + d * y + ty;
    }
};

double Number(const std::string& text)
{
    return std::strtod(text.c_str(), nullptr);
}
} // namespace

TEST_F(MovieClipGeometryTest, PointsMapThroughEveryPlacementOfNestedScaledAndRotatedClips)
{
    // p: scaled 2 x 0.5 and moved; c inside p: turned a quarter and moved.
    const Placed p{2.0, 0.0, 0.0, 0.5, 2000, 1000};
    const Placed c{0.0, 1.0, -1.0, 0.0, 200, -60};
    SwfMovie movie;
    EmptySprite(movie.tags, 1, 1);
    SwfTags inner;
    Place(inner, 1, 1, "c", true, c.a, c.d, true, c.b, c.c, int32_t(c.tx), int32_t(c.ty));
    inner.ShowFrame();
    movie.tags.AddSprite(2, 1, inner);
    Place(movie.tags, 1, 2, "p", true, p.a, p.d, false, 0, 0, int32_t(p.tx), int32_t(p.ty));
    ActionAssembler a;
    Assign(a, "pt", Value::Object({{"x", Item::Int(10)}, {"y", Item::Int(5)}}));
    Do(a, "p.c", "localToGlobal", {Value::Path("pt")});
    TracePath(a, "pt.x");
    TracePath(a, "pt.y");
    Do(a, "p.c", "globalToLocal", {Value::Path("pt")});
    TracePath(a, "pt.x");
    TracePath(a, "pt.y");
    // A point whose members are not both numbers stays as it is.
    Assign(a, "text", Value::Object({{"x", Item::String("10")}, {"y", Item::Int(5)}}));
    Do(a, "p.c", "localToGlobal", {Value::Path("text")});
    TracePath(a, "text.y");
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    double inP[2], onStage[2];
    c.Apply(10 * 20.0, 5 * 20.0, &inP[0], &inP[1]);
    p.Apply(inP[0], inP[1], &onStage[0], &onStage[1]);
    const Lines& traces = host.FirstStep().traces;
    ASSERT_EQ(traces.size(), 5u);
    EXPECT_NEAR(Number(traces[0]), onStage[0] / 20.0, 1e-3);
    EXPECT_NEAR(Number(traces[1]), onStage[1] / 20.0, 1e-3);
    EXPECT_NEAR(Number(traces[2]), 10.0, 1e-3) << "globalToLocal undoes localToGlobal";
    EXPECT_NEAR(Number(traces[3]), 5.0, 1e-3);
    EXPECT_EQ(traces[4], "5");
}

namespace
{
double Quantized(double v)
{
    return double(int32_t(v * 65536.0)) / 65536.0;
}

struct Box
{
    double xMin, xMax, yMin, yMax;
};

// The box (pixels) around a rectangle's corners (twips) mapped through `first`, then
// `second` (if any).
Box MappedRect(double left, double top, double right, double bottom, const Placed& first, const Placed* second)
{
    Box box{1e300, -1e300, 1e300, -1e300};
    const double corners[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    for (const auto& corner : corners)
    {
        double x, y;
        first.Apply(corner[0], corner[1], &x, &y);
        if (second)
            second->Apply(x, y, &x, &y);
        box.xMin = std::min(box.xMin, x / 20);
        box.xMax = std::max(box.xMax, x / 20);
        box.yMin = std::min(box.yMin, y / 20);
        box.yMax = std::max(box.yMax, y / 20);
    }
    return box;
}

// The box around a w x h pixel rectangle at the origin mapped through `first`, then
// `second` (if any).
Box MappedBox(double w, double h, const Placed& first, const Placed* second)
{
    return MappedRect(0, 0, w * 20, h * 20, first, second);
}

// Traces the four members of what clip.method(args) answers.
void TraceBox(ActionAssembler& a, const std::string& clip, const char* method, const std::vector<Value>& args)
{
    Assign(a, "b", Value::Path("null"));
    a.Push({Item::String("b")});
    Call(a, clip, method, args);
    a.SetVariable();
    for (const char* member : {"xMin", "xMax", "yMin", "yMax"})
        TracePath(a, std::string("b.") + member);
}

void TraceBounds(ActionAssembler& a, const std::string& clip, const std::vector<Value>& args)
{
    TraceBox(a, clip, "getBounds", args);
}

void TraceRect(ActionAssembler& a, const std::string& clip, const std::vector<Value>& args)
{
    TraceBox(a, clip, "getRect", args);
}

void ExpectBox(const Lines& traces, size_t at, const Box& box, const char* what)
{
    SCOPED_TRACE(what);
    ASSERT_GE(traces.size(), at + 4);
    EXPECT_NEAR(Number(traces[at]), box.xMin, 0.05);
    EXPECT_NEAR(Number(traces[at + 1]), box.xMax, 0.05);
    EXPECT_NEAR(Number(traces[at + 2]), box.yMin, 0.05);
    EXPECT_NEAR(Number(traces[at + 3]), box.yMax, 0.05);
}

void FillRect(ActionAssembler& a, const std::string& clip, int x, int y, int w, int h)
{
    Do(a, clip, "beginFill", {Item::Int(0xFF)});
    Do(a, clip, "moveTo", {Item::Int(x), Item::Int(y)});
    Do(a, clip, "lineTo", {Item::Int(x + w), Item::Int(y)});
    Do(a, clip, "lineTo", {Item::Int(x + w), Item::Int(y + h)});
    Do(a, clip, "lineTo", {Item::Int(x), Item::Int(y + h)});
    Do(a, clip, "endFill", {});
}
} // namespace

TEST_F(MovieClipGeometryTest, BoundsAndHitTestsFollowNestedScaledAndRotatedPlacements)
{
    const double pi = 3.14159265358979;
    const Placed p{2.0, 0.0, 0.0, 0.5, 2000, 1000};
    const double cs = Quantized(std::cos(pi / 6)), sn = Quantized(std::sin(pi / 6));
    const Placed c{cs, sn, -sn, cs, 200, -60};
    const double w = 40, h = 20;
    SwfMovie movie;
    EmptySprite(movie.tags, 1, 1);
    SwfTags inner;
    Place(inner, 1, 1, "c", true, c.a, c.d, true, c.b, c.c, int32_t(c.tx), int32_t(c.ty));
    inner.ShowFrame();
    movie.tags.AddSprite(2, 1, inner);
    Place(movie.tags, 1, 2, "p", true, p.a, p.d, false, 0, 0, int32_t(p.tx), int32_t(p.ty));

    // The points tested: the rectangle's centre on the stage, and a point inside the
    // stage box around the turned rectangle but outside the rectangle itself.
    double cx, cy;
    c.Apply(w / 2 * 20, h / 2 * 20, &cx, &cy);
    p.Apply(cx, cy, &cx, &cy);
    const Box global = MappedBox(w, h, c, &p);
    const double ox = global.xMin + 0.5, oy = global.yMin + 0.5;

    ActionAssembler a;
    FillRect(a, "p.c", 0, 0, int(w), int(h));
    TraceBounds(a, "p.c", {});
    TraceBounds(a, "p.c", {Value::Path("_root")});
    TraceBounds(a, "p.c", {Value::Path("p")});
    TraceBounds(a, "p.c", {Item::String("nowhere")});
    TraceCall(a, "p.c", "hitTest", {Item::Double(cx / 20), Item::Double(cy / 20)});
    TraceCall(a, "p.c", "hitTest", {Item::Double(ox), Item::Double(oy)});
    // Clips on the stage, one over the rectangle's stage box and one away from it.
    Do(a, "this", "createEmptyMovieClip", {Item::String("near"), Item::Int(5)});
    FillRect(a, "near", int(global.xMax) - 2, int(global.yMax) - 2, 10, 10);
    Do(a, "this", "createEmptyMovieClip", {Item::String("far"), Item::Int(6)});
    FillRect(a, "far", int(global.xMax) + 20, int(global.yMax) + 20, 10, 10);
    TraceCall(a, "p.c", "hitTest", {Value::Path("near")});
    TraceCall(a, "p.c", "hitTest", {Value::Path("far")});
    // An empty clip's bounds are a single point: it hits nothing.
    Do(a, "this", "createEmptyMovieClip", {Item::String("empty"), Item::Int(7)});
    TraceCall(a, "empty", "hitTest", {Item::Int(0), Item::Int(0)});
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    const Lines& traces = host.FirstStep().traces;
    ASSERT_EQ(traces.size(), 21u);
    ExpectBox(traces, 0, Box{0, w, 0, h}, "own coordinates");
    ExpectBox(traces, 4, global, "stage coordinates");
    ExpectBox(traces, 8, MappedBox(w, h, c, nullptr), "the parent's coordinates");
    ExpectBox(traces, 12, Box{0, 0, 0, 0}, "no such target");
    EXPECT_EQ(traces[16], "true") << "the centre";
    // Whether the corner point lies in the turned rectangle, from the matrices.
    double lx = ox * 20 - p.tx, ly = oy * 20 - p.ty;
    lx /= p.a;
    ly /= p.d;
    lx -= c.tx;
    ly -= c.ty;
    const double rx = (cs * lx + sn * ly) / (cs * cs + sn * sn), ry = (-sn * lx + cs * ly) / (cs * cs + sn * sn);
    const bool inside = rx >= 0 && rx <= w * 20 && ry >= 0 && ry <= h * 20;
    ASSERT_FALSE(inside) << "the test point must lie outside the turned rectangle";
    EXPECT_EQ(traces[17], "false") << "the box tested is the clip's own, turned with it";
    EXPECT_EQ(traces[18], "true");
    EXPECT_EQ(traces[19], "false");
    EXPECT_EQ(traces[20], "false");
}

TEST_F(MovieClipGeometryTest, SetMaskTakesASpriteAndAnythingElseDropsTheMask)
{
    SwfMovie movie;
    movie.frameCount = 5;
    ActionAssembler first;
    for (const char* name : {"a", "m", "n"})
        Do(first, "this", "createEmptyMovieClip", {Item::String(name), Item::Int(name[0])});
    Do(first, "a", "setMask", {Value::Path("m")});
    DoAction(movie.tags, first);
    movie.tags.ShowFrame();
    // No argument changes nothing.
    ActionAssembler second;
    Do(second, "a", "setMask", {});
    DoAction(movie.tags, second);
    movie.tags.ShowFrame();
    // A path text names a clip too.
    ActionAssembler byText;
    Do(byText, "a", "setMask", {Item::String("n")});
    DoAction(movie.tags, byText);
    movie.tags.ShowFrame();
    ActionAssembler nowhere;
    Do(nowhere, "a", "setMask", {Item::String("nowhere")});
    DoAction(movie.tags, nowhere);
    movie.tags.ShowFrame();
    ActionAssembler null;
    Do(null, "a", "setMask", {Value::Path("m")});
    Do(null, "a", "setMask", {Item::Null()});
    DoAction(movie.tags, null);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxSprite* a = Clip("a");
    QvxSprite* m = Clip("m");
    QvxSprite* n = Clip("n");
    ASSERT_TRUE(a && m && n);
    EXPECT_EQ(a->GetMask(), m);
    EXPECT_TRUE(m->IsUsedAsMask());
    host.Step();
    EXPECT_EQ(a->GetMask(), m);
    host.Step();
    EXPECT_EQ(a->GetMask(), n);
    EXPECT_FALSE(m->IsUsedAsMask()) << "the old mask is let go";
    host.Step();
    EXPECT_EQ(a->GetMask(), nullptr) << "nothing resolvable drops the mask";
    host.Step();
    EXPECT_EQ(a->GetMask(), nullptr) << "null drops the mask";
}

namespace
{
// clip.hitTest(x, y, shapeFlag) called as a script would.
bool HitTestAt(QvxSprite* clip, double x, double y, bool shapeFlag)
{
    VASRunContext* ctx = clip->GetOwnRunContext();
    VASVariant result;
    ctx->GetStack().Push(VASVariant(shapeFlag));
    ctx->GetStack().Push(VASVariant(y));
    ctx->GetStack().Push(VASVariant(x));
    const uint32_t first = ctx->GetStack().GetTopIndex();
    {
        VASCallInfo info(&result, static_cast<VASScriptTarget*>(clip), *ctx, 3, first);
        VAS_MovieClipHitTest(info);
    }
    for (int i = 0; i < 3; ++i)
        ctx->GetStack().Pop();
    return result.GetType() == kVASTypeBoolean && result.ToBoolean(*ctx);
}

// (x, y, z, w) x m, the translation in the fourth row.
void RowTimes(const double in[4], const VMatrix4x4& m, double out[4])
{
    for (int j = 0; j < 4; ++j)
        out[j] = in[0] * m.m[j] + in[1] * m.m[4 + j] + in[2] * m.m[8 + j] + in[3] * m.m[12 + j];
}
} // namespace

// A clip turned about its vertical axis is hit where the ray through the stage point meets
// its plane: each grid point of the clip's plane is projected to the stage here, from the
// clip's turn and placement and the stage's view and perspective, and hitTest must answer
// whether it lies in the clip's rectangle.
TEST_F(MovieClipGeometryTest, HitTestOnA3DClipFollowsTheRayThroughItsPlane)
{
    const int32_t tx = 4000, ty = 3000; // twips
    SwfMovie movie;
    EmptySprite(movie.tags, 1, 1);
    Place(movie.tags, 1, 1, "c", false, 1, 1, false, 0, 0, tx, ty);
    ActionAssembler a;
    FillRect(a, "c", 0, 0, 100, 50);
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));
    QvxSprite* c = Clip("c");
    ASSERT_NE(c, nullptr);
    QvxMovieRoot* root = host.Root();

    // The stage seen from the front as a renderer would build it, and c turned by 60
    // degrees about its y axis.
    const VRectF frame = root->GetVisibleFrameRect();
    ASSERT_GT(frame.right - frame.left, 0.0f);
    NullRenderer* projector = new NullRenderer;
    VMatrix4x4 view, perspective;
    projector->MakeViewAndPerspective(&view, &perspective, frame, 55.0f, false);
    projector->Release();
    root->SetPerspective3D(perspective);
    root->SetView3D(view);
    const double cs = 0.5, sn = 0.8660254037844386;
    VMatrix4x4 turned;
    turned.SetIdentity();
    turned.m[0] = float(cs);
    turned.m[2] = float(-sn);
    turned.m[8] = float(sn);
    turned.m[10] = float(cs);
    ASSERT_TRUE(c->SetMatrix3D(&turned));

    int hits = 0, misses = 0, differFrom2D = 0;
    for (int gx = -40; gx <= 140; gx += 10)
        for (int gy = -20; gy <= 70; gy += 10)
        {
            const double lx = gx * 20.0, ly = gy * 20.0;
            // On the plane: turned about y, then placed.
            const double world[4] = {cs * lx + tx, ly + ty, -sn * lx, 1.0};
            double eye[4], clip[4];
            RowTimes(world, view, eye);
            RowTimes(eye, perspective, clip);
            ASSERT_GT(clip[3], 0.0) << "in front of the eye";
            const double nx = clip[0] / clip[3], ny = clip[1] / clip[3];
            const double sx = (frame.left + (nx + 1.0) / 2.0 * (frame.right - frame.left)) / 20.0;
            const double sy = (frame.top + (1.0 - ny) / 2.0 * (frame.bottom - frame.top)) / 20.0;
            // Points on the rectangle's edges are left out: rounding decides them.
            if (gx == 0 || gx == 100 || gy == 0 || gy == 50)
                continue;
            const bool inside = gx > 0 && gx < 100 && gy > 0 && gy < 50;
            SCOPED_TRACE(testing::Message() << "plane point " << gx << "," << gy << " at " << sx << "," << sy);
            EXPECT_EQ(HitTestAt(c, sx, sy, true), inside);
            inside ? ++hits : ++misses;
            // Where the flat placement alone would put the point.
            const double fx = sx * 20.0 - tx, fy = sy * 20.0 - ty;
            const bool flatInside = fx > 0 && fx < 2000 && fy > 0 && fy < 1000;
            differFrom2D += flatInside != inside;
        }
    EXPECT_GT(hits, 10);
    EXPECT_GT(misses, 10);
    EXPECT_GT(differFrom2D, 5) << "the grid must tell the ray from the flat placement";
}

namespace
{
// A DefineShape4 of the rectangle (twips) outlined by a line `lineWidth` twips wide, with
// the two bounds records an authoring tool writes: the shape's, grown by half the line,
// and the edges'.
std::vector<uint8_t> OutlinedRect(uint16_t id, int32_t left, int32_t top, int32_t right, int32_t bottom,
                                  uint16_t lineWidth)
{
    SwfWriter shape;
    shape.U16(id);
    const int32_t half = lineWidth / 2;
    shape.Rect(left - half, right + half, top - half, bottom + half);
    shape.Rect(left, right, top, bottom);
    shape.U8(0); // no scaling strokes, no winding rule
    shape.Bytes(SwfShapeWriter::FillArray({}, 83));
    SwfWriter line; // LINESTYLE2: round caps and joins, no fill, opaque black
    line.U16(lineWidth);
    line.U16(0);
    line.Rgba(0x000000FF);
    shape.Bytes(SwfShapeWriter::LineArray({line.Take()}));
    SwfShapeWriter edges(shape);
    edges.Begin(0, 1);
    SwfShapeWriter::Change start;
    start.move = true;
    start.x = left;
    start.y = top;
    start.line = 1;
    edges.StyleChange(start);
    edges.Box(right - left, bottom - top);
    edges.End();
    return shape.Take();
}

} // namespace

// getRect measures the shapes' edges without their lines (the edge bounds a DefineShape4
// carries); getBounds takes the lines' width in. Both follow the placement of the shape in the clip and, for another target,
// the clip's placement; a target that is no clip gives zeros.
TEST_F(MovieClipGeometryTest, GetRectLeavesOutTheLineWidthThatGetBoundsTakesIn)
{
    const int32_t left = 100, top = 200, right = 1100, bottom = 800;
    const uint16_t lineWidth = 160;
    const Placed shapeIn{2.0, 0.0, 0.0, 0.5, 300, -40};   // the shape in the clip: scaled
    const Placed clipOn{0.0, 1.0, -1.0, 0.0, 4000, 1000}; // the clip on the stage: turned
    SwfMovie movie;
    movie.tags.Add(83, OutlinedRect(1, left, top, right, bottom, lineWidth));
    SwfTags inner;
    Place(inner, 1, 1, "", true, shapeIn.a, shapeIn.d, false, 0, 0, int32_t(shapeIn.tx), int32_t(shapeIn.ty));
    inner.ShowFrame();
    movie.tags.AddSprite(2, 1, inner);
    Place(movie.tags, 1, 2, "c", true, clipOn.a, clipOn.d, true, clipOn.b, clipOn.c, int32_t(clipOn.tx),
          int32_t(clipOn.ty));
    ActionAssembler a;
    TraceRect(a, "c", {});
    TraceBounds(a, "c", {});
    TraceRect(a, "c", {Value::Path("_root")});
    TraceBounds(a, "c", {Value::Path("_root")});
    TraceRect(a, "c", {Item::String("nowhere")});
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    const double half = lineWidth / 2.0;
    const Lines& traces = host.FirstStep().traces;
    ASSERT_EQ(traces.size(), 20u);
    ExpectBox(traces, 0, MappedRect(left, top, right, bottom, shapeIn, nullptr), "getRect, own coordinates");
    ExpectBox(traces, 4, MappedRect(left - half, top - half, right + half, bottom + half, shapeIn, nullptr),
              "getBounds, own coordinates");
    ExpectBox(traces, 8, MappedRect(left, top, right, bottom, shapeIn, &clipOn), "getRect, stage coordinates");
    ExpectBox(traces, 12, MappedRect(left - half, top - half, right + half, bottom + half, shapeIn, &clipOn),
              "getBounds, stage coordinates");
    ExpectBox(traces, 16, Box{0, 0, 0, 0}, "no such target");
}

namespace
{
// Edges and line width of one side of a morph square (twips).
struct MorphSide
{
    int32_t left, top, right, bottom;
    uint16_t lineWidth;
};

// A DefineMorphShape body: a filled, outlined rectangle that grows from `start` to `end`.
std::vector<uint8_t> MorphRect(uint16_t id, const MorphSide& start, const MorphSide& end)
{
    auto edges = [](const MorphSide& side, bool styles) {
        SwfWriter w;
        SwfShapeWriter s(w);
        s.Begin(1, 1);
        SwfShapeWriter::Change c;
        c.move = true;
        c.x = side.left;
        c.y = side.top;
        if (styles)
        {
            c.fill0 = 1;
            c.line = 1;
        }
        s.StyleChange(c);
        s.Box(side.right - side.left, side.bottom - side.top);
        s.End();
        return w.Take();
    };
    SwfWriter styles;
    styles.U8(1); // one morph fill: solid red to blue
    styles.U8(0);
    styles.Rgba(0xFF0000FF);
    styles.Rgba(0x0000FFFF);
    styles.U8(1); // one morph line
    styles.U16(start.lineWidth);
    styles.U16(end.lineWidth);
    styles.Rgba(0x000000FF);
    styles.Rgba(0x000000FF);
    const std::vector<uint8_t> styleBytes = styles.Take();
    const std::vector<uint8_t> startEdges = edges(start, true);
    SwfWriter w;
    w.U16(id);
    for (const MorphSide* side : {&start, &end})
    {
        const int32_t half = side->lineWidth / 2;
        w.Rect(side->left - half, side->right + half, side->top - half, side->bottom + half);
    }
    w.U32(uint32_t(styleBytes.size() + startEdges.size()));
    w.Bytes(styleBytes);
    w.Bytes(startEdges);
    w.Bytes(edges(end, false));
    return w.Take();
}
} // namespace

// A morph that was never drawn answers getBounds and getRect for its own ratio: the
// bounds are interpolated from the tag's, the edges from the two outlines.
TEST_F(MovieClipGeometryTest, UndrawnMorphBoundsFollowEachCharactersOwnRatio)
{
    const MorphSide start{0, 0, 400, 200, 40};
    const MorphSide end{200, 100, 1000, 700, 80};
    SwfMovie movie;
    movie.tags.Add(46, MorphRect(1, start, end));
    const struct Row
    {
        const char* clip;
        uint16_t ratio;
    } rows[] = {{"m0", 0}, {"m5", 32768}, {"m1", 65535}};
    uint16_t depth = 1;
    for (const Row& row : rows)
    {
        SwfTags inner;
        SwfWriter place; // PlaceObject2 with a character and a ratio
        place.U8(0x02 | 0x10);
        place.U16(1);
        place.U16(1);
        place.U16(row.ratio);
        inner.Add(26, place.Take());
        inner.ShowFrame();
        movie.tags.AddSprite(uint16_t(10 + depth), 1, inner);
        Place(movie.tags, depth, uint16_t(10 + depth), row.clip);
        ++depth;
    }
    ActionAssembler a;
    for (const Row& row : rows)
    {
        TraceRect(a, row.clip, {});
        TraceBounds(a, row.clip, {});
    }
    DoAction(movie.tags, a);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    const Lines& traces = host.FirstStep().traces;
    ASSERT_EQ(traces.size(), 24u);
    for (size_t i = 0; i < 3; ++i)
    {
        const double t = rows[i].ratio / 65535.0;
        auto mix = [t](double s, double e) { return (s + (e - s) * t) / 20; };
        SCOPED_TRACE(rows[i].clip);
        ExpectBox(traces, i * 8,
                  Box{mix(start.left, end.left), mix(start.right, end.right), mix(start.top, end.top),
                      mix(start.bottom, end.bottom)},
                  "getRect");
        const double hs = start.lineWidth / 2.0, he = end.lineWidth / 2.0;
        ExpectBox(traces, i * 8 + 4,
                  Box{mix(start.left - hs, end.left - he), mix(start.right + hs, end.right + he),
                      mix(start.top - hs, end.top - he), mix(start.bottom + hs, end.bottom + he)},
                  "getBounds");
    }
}

// A drawn morph keeps the shape it was drawn with: a frame script that steps it to
// another ratio still reads the drawn bounds and hit tests until it is drawn again.
TEST_F(MovieClipGeometryTest, MorphSteppedInsideAFrameKeepsItsDrawnBoundsUntilDrawnAgain)
{
    const MorphSide start{0, 0, 400, 200, 40};
    const MorphSide end{200, 100, 1000, 700, 80};
    SwfMovie movie;
    movie.frameCount = 3;
    movie.tags.Add(46, MorphRect(1, start, end));
    SwfTags inner; // frame 1 places the morph at ratio 0, frame 2 moves it to ratio 1
    for (const uint16_t ratio : {uint16_t(0), uint16_t(65535)})
    {
        SwfWriter place;
        place.U8(ratio == 0 ? 0x02 | 0x10 : 0x01 | 0x10);
        place.U16(1);
        if (ratio == 0)
            place.U16(1);
        place.U16(ratio);
        inner.Add(26, place.Take());
        inner.ShowFrame();
    }
    movie.tags.AddSprite(20, 2, inner);
    Place(movie.tags, 1, 20, "m");
    ActionAssembler first;
    Do(first, "m", "stop", {});
    DoAction(movie.tags, first);
    movie.tags.ShowFrame();
    // Only the end shape covers (45, 30).
    auto traceShape = [](ActionAssembler& a) {
        TraceBounds(a, "m", {});
        TraceCall(a, "m", "hitTest", {Item::Int(45), Item::Int(30), Item::Bool(true)});
    };
    ActionAssembler second;
    traceShape(second);
    Do(second, "m", "gotoAndStop", {Item::Int(2)});
    traceShape(second);
    DoAction(movie.tags, second);
    movie.tags.ShowFrame();
    ActionAssembler third;
    traceShape(third);
    Do(third, "this", "stop", {});
    DoAction(movie.tags, third);
    movie.tags.ShowFrame();
    ASSERT_TRUE(Open(movie));

    auto box = [](const MorphSide& side) {
        const double half = side.lineWidth / 2.0;
        return Box{(side.left - half) / 20, (side.right + half) / 20, (side.top - half) / 20,
                   (side.bottom + half) / 20};
    };
    // The host draws on a recording renderer.
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxRendererState* rendering = new QvxRendererState(0, 0, 0);
    rendering->SetRenderer(renderer);
    renderer->Release();
    host.Root()->PutState(kQvxStateRenderer, rendering);
    rendering->Release();
    host.Root()->Display();
    ASSERT_GT(renderer->Calls().size(), 2u) << "the morph is drawn";
    const Lines stepped = host.Step().traces;
    ASSERT_EQ(stepped.size(), 10u);
    ExpectBox(stepped, 0, box(start), "drawn at the start");
    EXPECT_EQ(stepped[4], "false");
    ExpectBox(stepped, 5, box(start), "stepped to the end, not drawn yet");
    EXPECT_EQ(stepped[9], "false") << "the end shape is not drawn yet";
    host.Root()->Display();
    const Lines drawn = host.Step().traces;
    ASSERT_EQ(drawn.size(), 5u);
    ExpectBox(drawn, 0, box(end), "drawn at the end");
    EXPECT_EQ(drawn[4], "true");
}
