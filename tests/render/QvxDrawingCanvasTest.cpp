/*
 * Drives the drawing canvas with the calls that script drawing methods make and checks the
 * recorded shape, its bounds, drawing and hit tests. Clip turns pixels into twips (20 per pixel)
 * and decides when a pending path must be finished; Records reads the shape back as text. Edges
 * collect in a pending path and reach the shape when it is finished, so a test has to do that
 * before it compares records. Canvases and shapes are reference counted and given up with Release.
 */
#include "render/QvxDrawingCanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "render/shape/QvxShapePathIterator.h"
#include "tests/render/DisplayTestSupport.h"
#include "tests/support/KernelFixture.h"

using namespace displaytest;

namespace
{
class DrawingCanvasTest : public KernelTest
{
};

// The MovieClip drawing methods as they drive the canvas (coordinates in pixels).
struct Clip
{
    QvxDrawingCanvas* canvas;

    void moveTo(float x, float y)
    {
        // The old path has to be stored before the pen jumps, or its edges would run on into the
        // new one. False ends it without a group marker.
        canvas->FinishPath(false);
        canvas->MoveTo(x * 20.0f, y * 20.0f);
    }
    void lineTo(float x, float y) { canvas->LineTo(x * 20.0f, y * 20.0f); }
    void curveTo(float cx, float cy, float ax, float ay)
    {
        canvas->CurveTo(cx * 20.0f, cy * 20.0f, ax * 20.0f, ay * 20.0f);
    }
    void beginFill(uint32_t rgb, float alpha = 100.0f)
    {
        // True also ends the group, so fills drawn one after another are separated by a marker.
        // endFill followed by beginFill gets here twice, yet one marker results when nothing is
        // drawn in between.
        canvas->FinishPath(true);
        float a = alpha * 255.0f / 100.0f;
        // The clamp comes before the cast because converting a float outside the range of uint32_t
        // is undefined. Alpha 50 gives 127.5, cut to 0x7F.
        a = a < 0.0f ? 0.0f : a > 255.0f ? 255.0f : a;
        canvas->BeginFill(uint32_t(a) << 24 | (rgb & 0xFFFFFF));
    }
    void endFill()
    {
        canvas->FinishPath(true);
        canvas->ClearFill();
    }
    void lineStyle(float thickness, uint32_t rgb = 0, float alpha = 100.0f)
    {
        // A thickness of zero or less still draws: 0.05 pixel is 1 twip, while thickness 4 is 80
        // twips.
        const float width = (thickness > 0.0f ? thickness : 0.05f) * 20.0f;
        const uint32_t argb = uint32_t(alpha * 255.0f / 100.0f) << 24 | rgb;
        if (alpha == 0.0f)
        {
            if (!canvas->LacksLineStyle())
            {
                canvas->FinishPath(false);
                canvas->SetNoLine();
            }
            return;
        }
        // Must come before FinishPath: repeating the current style leaves the path open, so later
        // edges join the same record.
        if (canvas->IsSameLineStyle(width, argb, false, 0, 0, 0, 3.0f))
            return;
        canvas->FinishPath(false);
        canvas->SetLineStyle(width, argb, false, 0, 0, 0, 3.0f);
    }
    QvxFillStyle* lineGradientStyle()
    {
        canvas->FinishPath(true);
        return canvas->SetLineGradientStyle();
    }
    VRectF getBounds()
    {
        VRectF r;
        // Not a plain query: measuring finishes the pending path, closing it if it is filled, and
        // what is drawn next goes into a new group.
        canvas->ComputeBound(&r);
        return r;
    }
};

// The shape's records: "|" for a group marker, a path as "fill0 fill1 line @x,y" and
// its edges ("L dx,dy" or "C cdx,cdy,adx,ady") in twips.
std::string Records(const QvxDrawingCanvas* canvas)
{
    std::string out;
    QvxPathRecordIterator records(canvas->Shape());
    for (; records.HasRecord(); records.NextRecord())
    {
        if (!out.empty())
            out += " ";
        if (records.IsGroupMarker())
        {
            out += "|";
            continue;
        }
        // Style numbers count from 1 and 0 means none, so "1 0 0" is the first fill, no second
        // fill and no line.
        uint32_t f0, f1, line;
        records.ReadStyles(&f0, &f1, &line);
        out += std::to_string(f0) + " " + std::to_string(f1) + " " + std::to_string(line) + " @" +
               std::to_string(records.StartX()) + "," + std::to_string(records.StartY());
        QvxPathRecordEdgeIterator edges(records);
        QvxRawEdge raw;
        while (edges.NextRawEdge(&raw))
        {
            // A curve has four values, the control point's delta and then the anchor's, which is
            // measured from the control point; a line has two.
            out += raw.count == 4 ? " C" : " L";
            for (uint32_t i = 0; i < raw.count; ++i)
                out += (i ? "," : "") + std::to_string(raw.values[i]);
        }
    }
    return out;
}
}

TEST_F(DrawingCanvasTest, DrawingSequencesGiveTheirRecordsAndGroups)
{
    struct Case
    {
        const char* what;
        std::function<void(Clip&)> draw;
        const char* records;
        uint32_t fills;
        uint32_t lines;
    };
    const Case cases[] = {
        {"a filled triangle is closed by a third edge",
         [](Clip& c) {
             c.beginFill(0xFF0000);
             c.moveTo(0, 0);
             c.lineTo(100, 0);
             c.lineTo(100, 100);
             c.endFill();
         },
         "1 0 0 @0,0 L2000,0 L0,2000 L-2000,-2000", 1, 0},
        {"a second fill after endFill starts a new group",
         [](Clip& c) {
             c.beginFill(0xFF0000);
             c.lineTo(10, 0);
             c.lineTo(10, 10);
             c.endFill();
             c.beginFill(0x00FF00, 50);
             c.moveTo(20, 0);
             c.lineTo(30, 0);
             c.lineTo(30, 10);
             c.endFill();
         },
         "1 0 0 @0,0 L200,0 L0,200 L-200,-200 | 2 0 0 @400,0 L200,0 L0,200 L-200,-200", 2, 0},
        {"the same line style twice is appended once",
         [](Clip& c) {
             c.lineStyle(2, 0x0000FF);
             c.moveTo(0, 0);
             c.lineTo(10, 0);
             c.lineStyle(2, 0x0000FF);
             c.lineTo(10, 10);
             c.lineStyle(3, 0x0000FF);
             c.lineTo(0, 10);
         },
         "0 0 1 @0,0 L200,0 L0,200 0 0 2 @200,200 L-200,0", 0, 2},
        {"a move ends an open path without closing it",
         [](Clip& c) {
             c.lineStyle(1);
             c.lineTo(10, 0);
             c.moveTo(0, 10);
             // Control 5,20 is 100,400 in twips, which is 100,200 from the start 0,200; the anchor
             // 200,200 is then 100,-200 from the control point.
             c.curveTo(5, 20, 10, 10);
         },
         "0 0 1 @0,0 L200,0 0 0 1 @0,200 C100,200,100,-200", 0, 1},
        {"getBounds while filling starts a new group for what follows",
         [](Clip& c) {
             c.beginFill(0xFF);
             c.lineTo(10, 0);
             c.lineTo(10, 10);
             VRectF b = c.getBounds();
             EXPECT_EQ(b.right, 200.0f);
             // The pen went back to the start 0,0 when the fill was closed, so this edge is 0,200
             // and the closing one 0,-200.
             c.lineTo(0, 10);
             c.endFill();
         },
         "1 0 0 @0,0 L200,0 L0,200 L-200,-200 | 1 0 0 @0,0 L0,200 L0,-200", 1, 0},
        {"moves alone leave no records",
         [](Clip& c) {
             c.moveTo(10, 10);
             c.moveTo(20, 20);
             c.endFill();
         },
         "", 0, 0},
        {"lineStyle with alpha 0 ends the line",
         [](Clip& c) {
             c.lineStyle(1);
             c.lineTo(10, 0);
             c.lineStyle(1, 0, 0);
             // Edges with neither fill nor line are recorded too, as a path with styles 0 0 0 that
             // starts where the pen stood.
             c.lineTo(10, 10);
             c.moveTo(0, 0);
         },
         "0 0 1 @0,0 L200,0 0 0 0 @200,0 L0,200", 0, 1},
    };
    for (const Case& k : cases)
    {
        QvxDrawingCanvas* canvas = new QvxDrawingCanvas();
        ASSERT_NE(canvas->Shape(), nullptr);
        Clip clip{canvas};
        k.draw(clip);
        // Cases that end on an edge still have a pending path, which Records would not see.
        canvas->FinishPath(false);
        EXPECT_EQ(Records(canvas), k.records) << k.what;
        EXPECT_EQ(canvas->Shape()->Fills().Size(), k.fills) << k.what;
        EXPECT_EQ(canvas->Shape()->Lines().Size(), k.lines) << k.what;
        canvas->Release();
    }
}

// A line style that no path has used gets the gradient fill in place. A used one must not change
// under its paths, so it is copied first and the copy becomes current.
TEST_F(DrawingCanvasTest, LineGradientStyleGivesTheFreshLineItsOwnFillOrCopiesAUsedOne)
{
    QvxDrawingCanvas* canvas = new QvxDrawingCanvas();
    Clip clip{canvas};
    clip.lineStyle(4, 0x123456);
    QvxFillStyle* fill = clip.lineGradientStyle();
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(canvas->Shape()->Lines().Size(), 1u);
    EXPECT_EQ(canvas->Shape()->Lines()[0].OwnFill(), fill);
    // A line with an own fill is never "the same" line style.
    EXPECT_FALSE(canvas->IsSameLineStyle(80.0f, 0xFF123456, false, 0, 0, 0, 3.0f));

    clip.lineTo(10, 0);
    fill = clip.lineGradientStyle();
    ASSERT_EQ(canvas->Shape()->Lines().Size(), 2u);
    EXPECT_EQ(canvas->Shape()->Lines()[1].OwnFill(), fill);
    EXPECT_EQ(canvas->Shape()->Lines()[1].Width(), 80);
    EXPECT_EQ(canvas->Builder().m_line, 2u);
    canvas->Release();
}

TEST_F(DrawingCanvasTest, ClearLeavesAnEmptyShapeAndUnstyledPaths)
{
    QvxDrawingCanvas* canvas = new QvxDrawingCanvas();
    Clip clip{canvas};
    clip.beginFill(0xFF0000);
    clip.lineStyle(1);
    clip.lineTo(10, 0);
    clip.lineTo(10, 10);
    canvas->Clear();
    EXPECT_EQ(Records(canvas), "");
    EXPECT_TRUE(canvas->Shape()->Fills().IsEmpty());
    EXPECT_EQ(canvas->CurrentFill().Color(), 0xFFFF0000u) << "the current records stay";
    // Fill and line set before Clear no longer apply to new paths, and the pen is back at 0,0: the
    // edge to 5,5 is 100,100 without styles.
    clip.lineTo(5, 5);
    canvas->FinishPath(false);
    EXPECT_EQ(Records(canvas), "0 0 0 @0,0 L100,100");
    canvas->Release();
}

TEST_F(DrawingCanvasTest, CoordinatesFromScriptsAreClampedBeforeTheyBecomeTwips)
{
    QvxDrawingCanvas* canvas = new QvxDrawingCanvas();
    canvas->SetLineStyle(20.0f, 0xFF000000, false, 0, 0, 0, 3.0f);
    const float nan = std::nanf("");
    // NaN becomes 0 and values too large are held to plus or minus kMaxCoordinate (m below), so
    // the path starts at 0,m.
    canvas->MoveTo(nan, 1e30f);
    canvas->LineTo(-1e30f, -INFINITY);
    // Fractions are cut toward zero: 3.9 gives 3 and -7.9 gives -7. From -m,-m the control point
    // 0,3 is m,m+3 away, and the anchor -7,m is -7,m-3 from there.
    canvas->CurveTo(nan, 3.9f, -7.9f, 1e12f);
    canvas->FinishPath(false);
    // The limit has to leave room for differences: an edge from m to -m is -2m and must still fit
    // in int32_t.
    const int32_t m = QvxDrawingCanvas::kMaxCoordinate;
    const std::string expected = "0 0 1 @0," + std::to_string(m) + " L" + std::to_string(-m) + "," +
                                 std::to_string(-2 * m) + " C" + std::to_string(m) + "," + std::to_string(m + 3) +
                                 ",-7," + std::to_string(m - 3);
    EXPECT_EQ(Records(canvas), expected);
    // Widths that are not numbers or beyond 16 bits.
    canvas->SetLineStyle(nan, 0xFF000000, false, 0, 0, 0, 3.0f);
    EXPECT_EQ(canvas->CurrentLine().Width(), 0);
    canvas->SetLineStyle(1e9f, 0xFF000000, false, 0, 0, 0, 3.0f);
    EXPECT_EQ(canvas->CurrentLine().Width(), 65535);
    VRectF b;
    canvas->ComputeBound(&b);
    EXPECT_EQ(b.bottom, float(m));
    canvas->Release();
}

TEST_F(DrawingCanvasTest, CanvasDrawsThroughTheCacheAndHitTestsItsFillsAndLines)
{
    Display d;
    QvxDrawingCanvas* canvas = new QvxDrawingCanvas();
    Clip clip{canvas};
    QvxDisplayPass* pass = d.NewPass();
    // Nothing but moves: nothing drawn.
    clip.moveTo(5, 5);
    canvas->Display(pass, VMatrix2D(), VColorTransform(), 0, false);
    EXPECT_EQ(d.renderer->CountCalls("Draw"), 0u);

    clip.beginFill(0xFF0000);
    clip.moveTo(0, 0);
    clip.lineTo(100, 0);
    clip.lineTo(100, 100);
    clip.lineTo(0, 100);
    clip.endFill();
    clip.lineStyle(10, 0x0000FF);
    // At thickness 10 the stroke is 200 twips wide, so around y 4000 it covers 3900 to 4100.
    clip.moveTo(0, 200);
    clip.lineTo(100, 200);
    canvas->Display(pass, VMatrix2D(), VColorTransform(), 0, false);
    EXPECT_EQ(d.Cache()->EntryCount(), 1u);
    EXPECT_EQ(d.renderer->CountCalls("SetSolidFill ffff0000"), 1u);
    EXPECT_GE(d.renderer->CountCalls("DrawIndexedTriangleList"), 2u) << "the fill and the line";
    canvas->Display(pass, VMatrix2D(), VColorTransform(), 0, false);
    EXPECT_EQ(d.Cache()->EntryCount(), 1u);

    EXPECT_TRUE(canvas->HitTest(VPointF{1000, 1000}, true, nullptr));
    EXPECT_TRUE(canvas->HitTest(VPointF{1000, 4050}, true, nullptr)) << "on the line";
    // This point lies between the square, which ends at y 2000, and the stroke: the exact test
    // misses it, while the bounds test below hits.
    EXPECT_FALSE(canvas->HitTest(VPointF{1000, 3000}, true, nullptr));
    EXPECT_TRUE(canvas->HitTest(VPointF{1000, 3000}, false, nullptr)) << "inside the bounds";

    // Drawing more changes the shape: its old meshes go with the frame's end.
    clip.lineTo(200, 200);
    canvas->Display(pass, VMatrix2D(), VColorTransform(), 0, false);
    d.cache->EndDisplay();
    EXPECT_EQ(d.Cache()->EntryCount(), 1u);
    delete pass;
    canvas->Release();
}

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"

// The path is in twips and the bitmap in pixels, so the fill matrix scales by 20 and a 30 by 10
// image spans 600 by 200.
TEST_F(DrawingCanvasTest, ImageRectangleIsOneClippedBitmapPathOfTheImagesSize)
{
    QvxImageHolder* holder = new QvxImageHolder(nullptr, 30, 10);
    QvxBitmapResource* bitmap = new QvxBitmapResource(holder, 1);
    StyledShape* shape = new StyledShape();
    ASSERT_TRUE(shape->BuildImageRectangle(bitmap, false));
    ASSERT_EQ(shape->Fills().Size(), 1u);
    EXPECT_EQ(shape->Fills()[0].Type(), kQvxFillClippedBitmapHard);
    EXPECT_EQ(shape->Fills()[0].Matrix().sx, 20.0f);
    EXPECT_EQ(shape->ScaleValue(), 0.0f);
    EXPECT_TRUE(shape->Flags() & kQvxShapeImageRect);
    EXPECT_TRUE(shape->Flags() & kQvxShapeBoundsValid);
    VRectF b;
    shape->ComputeBound(&b);
    EXPECT_EQ(b.right, 600.0f);
    EXPECT_EQ(b.bottom, 200.0f);
    EXPECT_TRUE(shape->HitTest(VPointF{599, 199}, true, nullptr));
    EXPECT_FALSE(shape->HitTest(VPointF{601, 100}, true, nullptr));
    // Something that is no image makes nothing.
    StyledShape* other = new StyledShape();
    EXPECT_FALSE(other->BuildImageRectangle(nullptr, true));
    other->Release();
    shape->Release();
    bitmap->Release();
    holder->Release();
}
