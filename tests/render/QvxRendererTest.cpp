// What the renderer interface does for a host renderer that keeps its defaults.

#include "render/QvxRenderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/NullRenderer.h"

namespace
{
// Keeps what DrawColorMatrix is given; everything else is the null renderer's.
class MatrixKeeper : public NullRenderer
{
public:
    void DrawColorMatrix(QvxRenderTarget* source, const VRectF& sourceRect, const VRectF& destBounds,
                         const float (&matrix)[20], bool last) override
    {
        Drawn drawn;
        drawn.source = source;
        drawn.sourceRect = sourceRect;
        drawn.destBounds = destBounds;
        drawn.matrix.assign(matrix, matrix + 20);
        drawn.last = last;
        draws.push_back(drawn);
    }
    struct Drawn
    {
        QvxRenderTarget* source;
        VRectF sourceRect;
        VRectF destBounds;
        std::vector<float> matrix;
        bool last;
    };
    std::vector<Drawn> draws;
};

class Target : public QvxRenderTarget
{
};

class QvxRendererTest : public KernelTest
{
};
} // namespace

// A kept filter image drawn through the default goes out as one final colour matrix from
// the image onto the bounds, whose entries are the colour transform's: each colour's
// multiplier (times the alpha multiplier) on the diagonal, the adds (times the alpha
// multiplier, in 0..1) as offsets, and nothing that mixes channels.
TEST_F(QvxRendererTest, KeptImageDrawnByTheDefaultIsAColourMatrixOfTheTransform)
{
    struct Case
    {
        VColorTransform transform;
        float expected[20];
    };
    VColorTransform tinted;
    tinted.redMultiply = 0.5f;
    tinted.greenMultiply = 0.25f;
    tinted.blueMultiply = 2.0f;
    tinted.alphaMultiply = 0.5f;
    tinted.redAdd = 51.0f;
    tinted.greenAdd = -102.0f;
    tinted.blueAdd = 0.0f;
    tinted.alphaAdd = 255.0f;
    const Case cases[] = {
        {VColorTransform(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {tinted, {0.25f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1.0f, 0, 0, 0, 0, 0.5f, 0.1f, -0.2f, 0, 0.5f}},
    };
    for (const Case& c : cases)
    {
        MatrixKeeper* renderer = new MatrixKeeper;
        Target* image = new Target;
        const VRectF source{0, 0, 34, 24};
        const VRectF dest{860, -140, 1540, 340};
        renderer->DrawCachedImage(image, source, dest, c.transform);
        ASSERT_EQ(renderer->draws.size(), 1u);
        const MatrixKeeper::Drawn& drawn = renderer->draws[0];
        EXPECT_EQ(drawn.source, image);
        EXPECT_EQ(drawn.sourceRect.right, 34.0f);
        EXPECT_EQ(drawn.sourceRect.bottom, 24.0f);
        EXPECT_EQ(drawn.destBounds.left, 860.0f);
        EXPECT_EQ(drawn.destBounds.bottom, 340.0f);
        EXPECT_TRUE(drawn.last) << "drawn onto what lies below, not into another target";
        for (int i = 0; i < 20; ++i)
            EXPECT_NEAR(drawn.matrix[size_t(i)], c.expected[i], 1e-6f) << "entry " << i;
        image->Release();
        renderer->Release();
    }
}
