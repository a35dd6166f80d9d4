// Hit tests against point sampling: the fills against the coverage rasterizer's image of
// the finely flattened outline, strokes against the distance from the stroked path.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "render/QvxCoverageRasterizer.h"
#include "render/QvxScale9Mapping.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "tests/render/DisplayTestSupport.h"
#include "tests/render/MeshTestSupport.h"
#include "tests/support/KernelFixture.h"

using namespace displaytest;

namespace
{
class ShapeHitTestTest : public KernelTest
{
};

constexpr int kPixel = 10; // twips per sampled pixel

// Group one: a blob with a bulging top (a curve that turns in y), a right side curved
// monotonically, and a triangular hole of the same fill. Group two: an overlapping square.
void AddBlob(StyledShape* s)
{
    const QvxPathEdgeDelta outer[] = {
        {500, -400, 500, 400, 0},   // top: control (500, -400), anchor (1000, 0)
        {300, 500, -300, 500, 0},   // right: control (1300, 500), anchor (1000, 1000)
        {-1000, 0, -1000, 0, 1},    // bottom
        {0, -1000, 0, -1000, 1},    // left
    };
    s->AddPath(1, 0, 0, 0, 0, outer, 4);
    const QvxPathEdgeDelta hole[] = {{400, 0, 400, 0, 1}, {-200, 400, -200, 400, 1}, {-200, -400, -200, -400, 1}};
    s->AddPath(0, 1, 0, 300, 300, hole, 3);
}

void AddSquare(StyledShape* s)
{
    s->AddRect(800, 800, 1400, 1400, 2);
}

// Coverage (0 to 255) of the pixels of a grid from (x0, y0) pixels on, by union of the
// shapes' even-odd images.
struct Coverage
{
    int x0, y0, width, height;
    std::vector<uint8_t> values;

    Coverage(int x, int y, int w, int h) : x0(x), y0(y), width(w), height(h), values(size_t(w) * h, 0) {}
    uint8_t At(int x, int y) const { return values[size_t(y - y0) * width + (x - x0)]; }

    void Add(const QvxShapeBase* shape)
    {
        QvxFlatPathSet* set = new QvxFlatPathSet();
        shape->CollectPaths(set, 0.5f);
        QvxCoverageRasterizer* r = new QvxCoverageRasterizer();
        r->SetFillRule(kQvxFillEvenOdd);
        r->AddPathSetScaled(*set, 1.0f / kPixel, -1);
        if (r->SortCells())
        {
            std::vector<uint8_t> row(r->Width());
            for (uint32_t i = 0; i < r->RowCount(); ++i)
            {
                std::fill(row.begin(), row.end(), 0);
                r->SweepScanline(i, row.data(), 1);
                const int y = r->MinY() + int(i);
                for (uint32_t k = 0; k < row.size(); ++k)
                {
                    const int x = r->MinX() + int(k);
                    if (x >= x0 && x < x0 + width && y >= y0 && y < y0 + height)
                    {
                        uint8_t& v = values[size_t(y - y0) * width + (x - x0)];
                        v = std::max(v, row[k]);
                    }
                }
            }
        }
        delete r;
        delete set;
    }
};

float SegmentDistance(VPointF p, VPointF a, VPointF b)
{
    const float dx = b.x - a.x, dy = b.y - a.y;
    float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::max(0.0f, std::min(1.0f, t));
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}
}

TEST_F(ShapeHitTestTest, FillHitsAgreeWithTheRasterizedOutlineGroupByGroup)
{
    StyledShape* shape = new StyledShape();
    shape->Fills().PushBack(meshtest::Solid(0xFFFF0000));
    shape->Fills().PushBack(meshtest::Solid(0xFF00FF00));
    AddBlob(shape);
    shape->AddGroupMarker();
    AddSquare(shape);

    // The reference images of the two groups, each a shape of its own.
    StyledShape* blob = new StyledShape();
    StyledShape* square = new StyledShape();
    for (StyledShape* s : {blob, square})
    {
        s->Fills().PushBack(meshtest::Solid(0xFFFF0000));
        s->Fills().PushBack(meshtest::Solid(0xFF00FF00));
    }
    AddBlob(blob);
    AddSquare(square);
    Coverage image(-20, -40, 170, 190);
    image.Add(blob);
    image.Add(square);

    int inside = 0, outside = 0;
    for (int y = image.y0; y < image.y0 + image.height; ++y)
        for (int x = image.x0; x < image.x0 + image.width; ++x)
        {
            const uint8_t c = image.At(x, y);
            if (c != 0 && c != 255)
                continue; // an edge runs through the pixel
            const VPointF centre{(float(x) + 0.5f) * kPixel, (float(y) + 0.5f) * kPixel};
            const bool hit = shape->HitTest(centre, true, nullptr);
            EXPECT_EQ(hit, c == 255) << centre.x << "," << centre.y;
            (c == 255 ? inside : outside)++;
            if (::testing::Test::HasFailure())
                break;
        }
    EXPECT_GT(inside, 8000);
    EXPECT_GT(outside, 8000);
    blob->Release();
    square->Release();
    shape->Release();
}

TEST_F(ShapeHitTestTest, StrokeHitsAgreeWithTheDistanceFromTheStrokedPath)
{
    StyledShape* shape = new StyledShape();
    shape->Lines().PushBack(meshtest::Line(100, 0xFF000000)); // round caps and joins
    const std::vector<VPointF> points = {{0, 0}, {1000, 0}, {1000, 800}, {300, 500}};
    std::vector<QvxPathEdgeDelta> edges;
    for (size_t i = 1; i < points.size(); ++i)
    {
        const int32_t dx = int32_t(points[i].x - points[i - 1].x), dy = int32_t(points[i].y - points[i - 1].y);
        edges.push_back({dx, dy, dx, dy, 1});
    }
    shape->AddPath(0, 0, 1, 0, 0, edges.data(), uint32_t(edges.size()));

    int inside = 0, outside = 0;
    for (int y = -120; y <= 920; y += 20)
        for (int x = -120; x <= 1120; x += 20)
        {
            const VPointF p{float(x) + 0.5f, float(y) + 0.5f};
            float d = 1e9f;
            for (size_t i = 1; i < points.size(); ++i)
                d = std::min(d, SegmentDistance(p, points[i - 1], points[i]));
            // Round joins and caps are flattened to 20 twips: leave the band around the
            // outline to the flattening.
            if (std::fabs(d - 50.0f) < 25.0f)
                continue;
            const bool hit = shape->HitTest(p, true, nullptr);
            EXPECT_EQ(hit, d < 50.0f) << p.x << "," << p.y;
            (d < 50.0f ? inside : outside)++;
            if (::testing::Test::HasFailure())
                return shape->Release(), void();
        }
    EXPECT_GT(inside, 50);
    EXPECT_GT(outside, 1000);
    shape->Release();
}

TEST_F(ShapeHitTestTest, HitTestsFollowTheScale9GridAndKeepTheCharactersLastResult)
{
    // A 900-twip square under a grid of 300 from each side, its sprite stretched 3 times
    // wide: the corner cells keep their size, the centre stretches.
    GroupCharacter* sprite = new GroupCharacter();
    sprite->bounds = VRectF{0, 0, 900, 900};
    const VRectF grid{300, 300, 600, 600};
    sprite->SetScale9Grid(&grid);
    VMatrix2D wide;
    wide.sx = 3.0f;
    sprite->SetMatrix(wide);
    // A frame: the square with a hole over the grid's centre cell.
    StyledShape* shape = new StyledShape();
    shape->Fills().PushBack(meshtest::Solid(0xFFFF0000));
    shape->AddRect(0, 0, 900, 900, 1);
    shape->AddRect(300, 300, 600, 600, 1);
    shape->ValidateBounds();
    ShapeCharacter* c = new ShapeCharacter(shape, sprite);
    c->SetFlags(c->GetFlags() | kQvxCharacterScale9);

    // Under the grid the left band keeps 300 twips in the stretched parent, a third of
    // that in the shape's own coordinates, and the hole widens to meet it.
    QvxScale9Mapping* mapping = c->CreateScale9GridInfo(1.0f);
    ASSERT_NE(mapping, nullptr);
    mapping->Setup();
    float x = 300.0f, y = 450.0f;
    mapping->MapPoint(&x, &y);
    mapping->Release();
    EXPECT_NEAR(x, 100.0f, 0.5f);
    EXPECT_TRUE(shape->HitTest(VPointF{50, 450}, true, c));
    EXPECT_FALSE(shape->HitTest(VPointF{200, 450}, true, c));
    EXPECT_TRUE(shape->HitTest(VPointF{850, 450}, true, c));
    EXPECT_FALSE(shape->HitTest(VPointF{750, 450}, true, c));

    // Without a grid the character keeps the result for exactly the last point.
    ShapeCharacter* plain = new ShapeCharacter(shape);
    EXPECT_TRUE(shape->HitTest(VPointF{200, 450}, true, plain)) << "the frame itself, without the grid";
    EXPECT_TRUE(shape->HitTest(VPointF{100, 100}, true, plain));
    EXPECT_TRUE(plain->HasCachedHitTest(100, 100));
    EXPECT_FALSE(plain->HasCachedHitTest(100, 101));
    plain->SetCachedHitTest(100, 100, false);
    EXPECT_FALSE(shape->HitTest(VPointF{100, 100}, true, plain)) << "the kept result answers";
    EXPECT_TRUE(shape->HitTest(VPointF{100, 102}, true, plain));
    plain->Release();
    c->Release();
    shape->Release();
    sprite->Release();
}
