#include "player/QvxViewport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "player/movieroot/QvxMovieRoot.h"
#include "script/vm/VASCallInfo.h"
#include "tests/player/DisplayTestFixture.h"

namespace
{
QvxViewport Viewport(int32_t width, int32_t height, int32_t left = 0, int32_t top = 0, float scale = 1.0f,
                     float aspect = 1.0f)
{
    QvxViewport v;
    v.bufferWidth = left + width;
    v.bufferHeight = top + height;
    v.left = left;
    v.top = top;
    v.width = width;
    v.height = height;
    v.scale = scale;
    v.aspectRatio = aspect;
    return v;
}

bool AllFinite(const QvxViewState& s)
{
    const float values[] = {s.x0, s.y0, s.x1, s.y1, s.scaleX, s.scaleY, s.offsetX, s.offsetY, s.pixelScale,
                            s.viewMatrix.sx, s.viewMatrix.shx, s.viewMatrix.tx, s.viewMatrix.shy, s.viewMatrix.sy,
                            s.viewMatrix.ty};
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

const VRectF kStage550x400{0.0f, 0.0f, 11000.0f, 8000.0f};

int g_stageResizeCalls = 0;
void CountStageResize(const VASCallInfo& info)
{
    (void)info;
    ++g_stageResizeCalls;
}
}  // namespace

// The worked cases of a 550 x 400 movie: the stage fills the height or the width, the
// centring of no scale truncates to whole pixels, and a zero width gives scale 0.
TEST(ViewportTest, ScaleModesGiveTheVisibleRectScalesAndOffsetsOfTheWorkedCases)
{
    struct Row
    {
        const char* what;
        QvxViewport viewport;
        uint32_t mode;
        float x0, y0, x1, y1, scaleX, scaleY, offsetX, offsetY;
    } rows[] = {
        {"show all fills the height", Viewport(1100, 400), 1, -5500, 0, 16500, 8000, 1.0f, 1.0f, -275, 0},
        {"no border fills the width", Viewport(1100, 400), 3, 0, 2000, 11000, 6000, 0.5f, 0.5f, 0, 100},
        {"no scale centres on whole pixels", Viewport(551, 400), 0, 0, 0, 11020, 8000, 1.0f, 1.0f, 0, 0},
        {"exact fit stretches", Viewport(1100, 200), 2, 0, 0, 11000, 8000, 0.5f, 2.0f, 0, 0},
    };
    for (const Row& row : rows)
    {
        QvxViewState s;
        Qvx_ComputeView(row.viewport, row.mode, 0, &kStage550x400, &s);
        EXPECT_EQ(s.x0, row.x0) << row.what;
        EXPECT_EQ(s.y0, row.y0) << row.what;
        EXPECT_EQ(s.x1, row.x1) << row.what;
        EXPECT_EQ(s.y1, row.y1) << row.what;
        EXPECT_FLOAT_EQ(s.scaleX, row.scaleX) << row.what;
        EXPECT_FLOAT_EQ(s.scaleY, row.scaleY) << row.what;
        EXPECT_EQ(s.offsetX, row.offsetX) << row.what;
        EXPECT_EQ(s.offsetY, row.offsetY) << row.what;
        const float larger = std::max(1.0f / row.scaleX, 1.0f / row.scaleY);
        EXPECT_FLOAT_EQ(s.pixelScale, larger) << row.what;
    }
}

// Division by a zero size used to reach the matrices; now the axis gets scale 0, the pixel
// scale takes 0.005 for it and every value stays finite.
TEST(ViewportTest, ZeroSizesGiveScaleZeroAndFiniteValuesInsteadOfDividingByZero)
{
    {
        QvxViewState s;
        Qvx_ComputeView(Viewport(0, 400), 2, 0, &kStage550x400, &s);
        EXPECT_EQ(s.scaleX, 0.0f);
        EXPECT_EQ(s.scaleY, 1.0f);
        EXPECT_EQ(s.pixelScale, std::max(1.0f / s.scaleY, 0.005f));
        EXPECT_TRUE(AllFinite(s));
    }
    const VRectF emptyStage{0.0f, 0.0f, 0.0f, 0.0f};
    struct Row
    {
        QvxViewport viewport;
        const VRectF* stage;
    } rows[] = {
        {Viewport(0, 400), &kStage550x400}, {Viewport(400, 0), &kStage550x400}, {Viewport(0, 0), &kStage550x400},
        {Viewport(300, 200), &emptyStage},  {Viewport(0, 0), &emptyStage},
        {Viewport(300, 200, 0, 0, 1.0f, 0.0f), &kStage550x400},
    };
    for (const Row& row : rows)
        for (uint32_t mode = 0; mode < 4; ++mode)
        {
            QvxViewState s;
            Qvx_ComputeView(row.viewport, mode, 0, row.stage, &s);
            EXPECT_TRUE(AllFinite(s)) << "mode " << mode << " viewport " << row.viewport.width << "x"
                                      << row.viewport.height;
            EXPECT_GT(s.pixelScale, 0.0f) << "mode " << mode;
            const float px = s.scaleX != 0.0f ? 1.0f / s.scaleX : 0.005f;
            const float py = s.scaleY != 0.0f ? 1.0f / s.scaleY : 0.005f;
            EXPECT_FLOAT_EQ(s.pixelScale, std::max(px, py)) << "mode " << mode;
        }
}

// Under no scale the alignment places a 301 x 201 pixel window on the 550 x 400 stage: a
// centred axis truncates (5500 - 3010) / 20 = 124.5 and (4000 - 2010) / 20 = 99.5 pixels.
TEST(ViewportTest, NineAlignmentsPlaceTheNoScaleWindow)
{
    const float left = 0.0f, centreX = 124.0f * 20.0f, right = 11000.0f - 6020.0f;
    const float top = 0.0f, centreY = 99.0f * 20.0f, bottom = 8000.0f - 4020.0f;
    struct Row
    {
        uint32_t alignment;
        float x0, y0;
    } rows[] = {
        {0, centreX, centreY}, {1, centreX, top},  {2, centreX, bottom}, {3, left, centreY}, {4, right, centreY},
        {5, left, top},        {6, right, top},    {7, left, bottom},    {8, right, bottom},
    };
    for (const Row& row : rows)
    {
        QvxViewState s;
        Qvx_ComputeView(Viewport(301, 201), 0, row.alignment, &kStage550x400, &s);
        EXPECT_EQ(s.x0, row.x0) << "alignment " << row.alignment;
        EXPECT_EQ(s.y0, row.y0) << "alignment " << row.alignment;
        EXPECT_EQ(s.x1, row.x0 + 6020.0f) << "alignment " << row.alignment;
        EXPECT_EQ(s.y1, row.y0 + 4020.0f) << "alignment " << row.alignment;
        EXPECT_EQ(s.offsetX, row.x0 / 20.0f);
        EXPECT_EQ(s.offsetY, row.y0 / 20.0f);
    }
    // An unknown alignment leaves the origin where it was and still sizes the window.
    QvxViewState s;
    s.x0 = 100.0f;
    s.y0 = 60.0f;
    Qvx_ComputeView(Viewport(301, 201), 0, 9, &kStage550x400, &s);
    EXPECT_EQ(s.x0, 100.0f);
    EXPECT_EQ(s.y0, 60.0f);
    EXPECT_EQ(s.x1, 6120.0f);
}

// Whatever the mode, the view matrix takes the visible rect's corners onto the viewport's;
// show all keeps the whole stage inside the viewport, no border covers the viewport with
// the stage, and exact fit maps stage corners onto viewport corners.
TEST(ViewportTest, ViewMatrixMapsVisibleCornersOntoViewportForRandomViewports)
{
    std::mt19937 random(47);
    std::uniform_int_distribution<int32_t> size(1, 2000);
    std::uniform_int_distribution<int32_t> place(-300, 300);
    std::uniform_int_distribution<int32_t> stage(1, 1500);
    std::uniform_real_distribution<float> factor(0.25f, 4.0f);
    for (int i = 0; i < 400; ++i)
    {
        const QvxViewport v = Viewport(size(random), size(random), place(random), place(random), factor(random),
                                       i % 3 == 0 ? factor(random) : 1.0f);
        const VRectF frame{0.0f, 0.0f, float(stage(random) * 20), float(stage(random) * 20)};
        const uint32_t mode = uint32_t(i % 4);
        QvxViewState s;
        Qvx_ComputeView(v, mode, uint32_t(i % 9), &frame, &s);
        ASSERT_TRUE(AllFinite(s));
        VPointF topLeft, bottomRight;
        s.viewMatrix.TransformPoint(topLeft, VPointF{s.x0, s.y0});
        s.viewMatrix.TransformPoint(bottomRight, VPointF{s.x1, s.y1});
        const double tolerance = 0.001 * std::max(1.0, std::fabs(double(v.left) + v.width) / 1000.0);
        EXPECT_NEAR(topLeft.x, v.left, tolerance) << "case " << i;
        EXPECT_NEAR(topLeft.y, v.top, tolerance) << "case " << i;
        EXPECT_NEAR(bottomRight.x, v.left + v.width, tolerance) << "case " << i;
        EXPECT_NEAR(bottomRight.y, v.top + v.height, tolerance) << "case " << i;

        VPointF stageTopLeft, stageBottomRight;
        s.viewMatrix.TransformPoint(stageTopLeft, VPointF{frame.left, frame.top});
        s.viewMatrix.TransformPoint(stageBottomRight, VPointF{frame.right, frame.bottom});
        const double slack = 0.01;
        const bool touchesX = std::fabs(stageTopLeft.x - v.left) < slack &&
                              std::fabs(stageBottomRight.x - (v.left + v.width)) < slack;
        const bool touchesY = std::fabs(stageTopLeft.y - v.top) < slack &&
                              std::fabs(stageBottomRight.y - (v.top + v.height)) < slack;
        if (mode == 1)
        {
            EXPECT_GE(stageTopLeft.x, v.left - slack) << "show all keeps the stage inside, case " << i;
            EXPECT_GE(stageTopLeft.y, v.top - slack) << "case " << i;
            EXPECT_LE(stageBottomRight.x, v.left + v.width + slack) << "case " << i;
            EXPECT_LE(stageBottomRight.y, v.top + v.height + slack) << "case " << i;
            EXPECT_TRUE(touchesX || touchesY) << "show all fills one axis, case " << i;
        }
        else if (mode == 3)
        {
            EXPECT_LE(stageTopLeft.x, v.left + slack) << "no border covers the viewport, case " << i;
            EXPECT_LE(stageTopLeft.y, v.top + slack) << "case " << i;
            EXPECT_GE(stageBottomRight.x, v.left + v.width - slack) << "case " << i;
            EXPECT_GE(stageBottomRight.y, v.top + v.height - slack) << "case " << i;
            EXPECT_TRUE(touchesX || touchesY) << "no border fills one axis, case " << i;
        }
        else if (mode == 2)
        {
            EXPECT_TRUE(touchesX && touchesY) << "exact fit, case " << i;
        }
        else
        {
            // No scale: one stage twip is a viewport pixel / 20 x scale (x aspect).
            EXPECT_NEAR(s.viewMatrix.sx * 20.0f * v.scale * v.aspectRatio, 1.0f, 1e-4) << "case " << i;
            EXPECT_NEAR(s.viewMatrix.sy * 20.0f * v.scale, 1.0f, 1e-4) << "case " << i;
        }
    }
}

TEST_F(DisplayTest, RootTakesTheViewportAndAnswersVisibleRectInPixels)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    root->SetViewScaleMode(QvxMovieRoot::kScaleShowAll);
    root->SetViewport(Viewport(1100, 400));
    float rect[4];
    root->GetVisibleFrameRectPixels(rect);
    EXPECT_EQ(rect[0], -275.0f);
    EXPECT_EQ(rect[1], 0.0f);
    EXPECT_EQ(rect[2], 825.0f);
    EXPECT_EQ(rect[3], 400.0f);
    EXPECT_EQ(root->GetViewOffsetX(), -275.0f);
    EXPECT_TRUE(root->CheckDisplayChanged(true));
    // The same viewport again changes nothing the host must redraw for.
    root->SetViewport(Viewport(1100, 400));
    EXPECT_FALSE(root->CheckDisplayChanged(true));
}

// Stage hears of a scale-mode change only when the visible rect moved; the queued entry
// is a native call on level 0 at level 4 that runs the registered broadcast.
TEST_F(DisplayTest, ScaleModeChangeQueuesStageNotificationOnlyWhenVisibleRectChanges)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    QvxMovieRoot::SetStageResizeNative(&CountStageResize);
    g_stageResizeCalls = 0;
    root->SetViewport(Viewport(1100, 400));
    Drain();
    g_stageResizeCalls = 0;
    QvxDeferredActions& queue = root->GetActionQueue();
    struct Row
    {
        uint32_t mode;
        bool rectMoves;
    } rows[] = {
        {QvxMovieRoot::kScaleShowAll, false}, {QvxMovieRoot::kScaleExactFit, true},
        {QvxMovieRoot::kScaleExactFit, false}, {QvxMovieRoot::kScaleNoBorder, true},
        {QvxMovieRoot::kScaleNoBorder, false}, {QvxMovieRoot::kScaleShowAll, true},
    };
    for (const Row& row : rows)
    {
        root->SetViewScaleMode(row.mode);
        EXPECT_EQ(queue.QueuedCount(4), row.rectMoves ? 1u : 0u) << "mode " << row.mode;
        Drain();
        EXPECT_EQ(g_stageResizeCalls, row.rectMoves ? 1 : 0) << "mode " << row.mode;
        g_stageResizeCalls = 0;
    }
    // Exact fit shows the whole stage whatever the size: a new size is no news. Under no
    // scale a move of the viewport is, though the visible rect stays.
    root->SetViewScaleMode(QvxMovieRoot::kScaleExactFit);
    Drain();
    root->SetViewport(Viewport(1000, 300));
    EXPECT_EQ(queue.QueuedCount(4), 0u);
    root->SetViewScaleMode(QvxMovieRoot::kScaleNone);
    Drain();
    root->SetViewport(Viewport(1000, 300, 40, 0));
    EXPECT_EQ(queue.QueuedCount(4), 1u);
    Drain();
    g_stageResizeCalls = 0;
    QvxMovieRoot::SetStageResizeNative(nullptr);
    // Without a registered broadcast the queued entry runs as a no-op.
    root->SetViewport(Viewport(900, 300, 40, 0));
    EXPECT_EQ(queue.QueuedCount(4), 1u);
    Drain();
    EXPECT_EQ(g_stageResizeCalls, 0);
}

TEST_F(DisplayTest, SetView3DGivesEveryLevelItsOwn3DMatrix)
{
    SwfTags tags;
    tags.ShowFrame();
    Start(tags);
    QvxSprite* level2 = AddLevel(2);
    EXPECT_EQ(level0->GetMatrix3D(), nullptr);
    VMatrix4x4 view;
    view.m[14] = -500.0f;
    root->SetView3D(view);
    for (QvxSprite* level : {level0, level2})
    {
        ASSERT_NE(level->GetMatrix3D(), nullptr);
        EXPECT_EQ(level->GetMatrix3D()->m[0], 1.0f);
        EXPECT_EQ(level->GetMatrix3D()->m[14], 0.0f) << "each level's own matrix starts as the identity";
    }
    ASSERT_NE(root->GetViewMatrix3D(), nullptr);
    EXPECT_EQ(root->GetViewMatrix3D()->m[14], -500.0f);
}

// A click on a level pushed back in 3D hits its plane where the eye's ray crosses it: the
// world point lies farther from the centre than the screen point by (d + depth) / d, d
// being the eye's distance at which 55 degrees span the stage's height.
TEST_F(DisplayTest, HitTest3DOnA3DLevelAnswersTheWorldPoint)
{
    using namespace displaytest;
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 11000, 8000));
    AddPlace(tags, Placement{1, 1});
    tags.ShowFrame();
    Start(tags);
    root->SetViewport(Viewport(550, 400));
    root->Display();
    const float depth = 400.0f; // twips away from the eye
    VMatrix4x4 own;
    own.m[14] = -depth;
    level0->SetMatrix3D(&own);

    const double halfHeight = 4000.0;
    const double distance = halfHeight / std::tan(55.0 * 3.14159265358979 / 360.0);
    const double stretch = (distance + depth) / distance;
    struct Row
    {
        float x, y; // viewport pixels
    } rows[] = {{275.0f, 200.0f}, {100.0f, 50.0f}, {400.0f, 300.0f}};
    for (const Row& row : rows)
    {
        float out[3] = {};
        ASSERT_TRUE(root->HitTest3D(out, row.x, row.y, 0)) << row.x << "," << row.y;
        EXPECT_NEAR(out[0], 275.0 + (row.x - 275.0) * stretch, 0.05) << row.x;
        EXPECT_NEAR(out[1], 200.0 + (row.y - 200.0) * stretch, 0.05) << row.y;
        EXPECT_NEAR(out[2], -depth, 0.5);
    }
    // Near the corner the ray crosses the pushed-back plane beyond the rectangle: no hit.
    float out[3] = {};
    EXPECT_FALSE(root->HitTest3D(out, 545.0f, 395.0f, 0));
    level0->SetMatrix3D(nullptr);
    EXPECT_TRUE(root->HitTest3D(out, 100.0f, 50.0f, 0));
    EXPECT_EQ(out[0], 100.0f) << "a flat level answers the point itself";
    EXPECT_EQ(out[1], 50.0f);
    EXPECT_EQ(out[2], 0.0f);
}

TEST_F(DisplayTest, TranslateToScreenMapsMoviePixelsThroughTheView)
{
    using namespace displaytest;
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 200, 200));
    AddSprite(tags, 2, {Placement{1, 1}});
    AddPlace(tags, Placement{1, 2, "box", 2.0f, 2.0f, 1000, 400});
    tags.ShowFrame();
    Start(tags);
    root->SetViewScaleMode(QvxMovieRoot::kScaleExactFit);
    root->SetViewport(Viewport(1100, 200)); // x doubles, y halves
    VPointF out;
    root->TranslateLocalPointToScreen(&out, VPointF{10.0f, 10.0f}, VMatrix2D());
    EXPECT_FLOAT_EQ(out.x, 20.0f);
    EXPECT_FLOAT_EQ(out.y, 5.0f);
    VRectF rect;
    root->TranslateLocalRectToScreen(&rect, VRectF{10.0f, 20.0f, 30.0f, 40.0f}, VMatrix2D());
    EXPECT_FLOAT_EQ(rect.left, 20.0f);
    EXPECT_FLOAT_EQ(rect.top, 10.0f);
    EXPECT_FLOAT_EQ(rect.right, 60.0f);
    EXPECT_FLOAT_EQ(rect.bottom, 20.0f);
    // A point of the clip: (5, 5) pixels is (1000 + 200, 400 + 200) twips on the stage.
    ASSERT_TRUE(root->TranslateToScreen("box", VPointF{5.0f, 5.0f}, &out, VMatrix2D()));
    EXPECT_FLOAT_EQ(out.x, 1200.0f / 20.0f * 2.0f);
    EXPECT_FLOAT_EQ(out.y, 600.0f / 20.0f * 0.5f);
    EXPECT_FALSE(root->TranslateToScreen("nothing", VPointF{5.0f, 5.0f}, &out, VMatrix2D()));
}
