/*
 * Checks what a character works out from its chain of parents: the scale-9 mapping, the effective
 * blend mode and the 2D and 3D world matrices. Each test links boxes through the parent argument,
 * gives them matrices or blend modes, asks for the results and compares them with numbers worked
 * out by hand. The boxes are reference-counted, so each test releases its own, children before
 * parents.
 */
#include "player/QvxCharacter.h"

#include <gtest/gtest.h>

#include "render/QvxScale9Mapping.h"
#include "tests/support/KernelFixture.h"

namespace
{
class CharacterTest : public KernelTest
{
};

class Box : public QvxCharacter
{
public:
    explicit Box(QvxCharacter* parent = nullptr, uint32_t blend = 0) : QvxCharacter(parent) { SetBlendMode(blend); }
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override
    {
        matrix.TransformRectBounds(*out, VRectF{0, 0, 900, 600});
    }

private:
    ~Box() override = default;
};

VMatrix2D Place(float sx, float tx)
{
    VMatrix2D m;
    m.sx = sx;
    m.tx = tx;
    return m;
}
}

TEST_F(CharacterTest, Scale9MappingComesFromTheNearestGridWithTheMatricesBetween)
{
    Box* root = new Box();
    Box* grid = new Box(root);
    Box* middle = new Box(grid);
    Box* leaf = new Box(middle);
    root->SetMatrix(Place(5.0f, 1.0f));
    grid->SetMatrix(Place(3.0f, 10.0f));
    middle->SetMatrix(Place(2.0f, 7.0f));
    leaf->SetMatrix(Place(0.5f, 3.0f));
    EXPECT_EQ(leaf->CreateScale9GridInfo(1.0f), nullptr) << "no grid anywhere";

    // Edges here, but sizes in the mapping: its width is 800 - 100 = 700 and its height 550 - 50 =
    // 500.
    const VRectF cells{100, 50, 800, 550};
    grid->SetScale9Grid(&cells);
    EXPECT_TRUE(grid->GetFlags() & kQvxCharacterScale9);
    QvxScale9Mapping* mapping = leaf->CreateScale9GridInfo(2.5f);
    ASSERT_NE(mapping, nullptr);
    // Left, top, width and height.
    EXPECT_EQ(mapping->Grid().left, 100.0f);
    EXPECT_EQ(mapping->Grid().right, 700.0f);
    EXPECT_EQ(mapping->Grid().bottom, 500.0f);
    // This is the grid character's own matrix; the root's scale of 5 above it does not enter the
    // mapping.
    EXPECT_EQ(mapping->Outer().sx, 3.0f);
    EXPECT_EQ(mapping->Outer().tx, 10.0f);
    // leaf first, then middle: x -> 2 (0.5 x + 3) + 7.
    EXPECT_EQ(mapping->Inner().sx, 1.0f);
    EXPECT_EQ(mapping->Inner().tx, 13.0f);
    float k[19];
    mapping->KeyValues(k);
    EXPECT_EQ(k[14], 2.5f) << "the scale value";
    EXPECT_EQ(k[17], 900.0f) << "the grid character's own bounds";
    mapping->Release();

    // The grid character itself: no matrices between.
    mapping = grid->CreateScale9GridInfo(1.0f);
    ASSERT_NE(mapping, nullptr);
    EXPECT_EQ(mapping->Inner().sx, 1.0f);
    EXPECT_EQ(mapping->Inner().tx, 0.0f);
    mapping->Release();
    leaf->Release();
    middle->Release();
    grid->Release();
    root->Release();
}

TEST_F(CharacterTest, EffectiveBlendModeIsTheFirstAboveNormalUpTheParents)
{
    struct Case
    {
        uint32_t root, parent, own, expected;
    };
    // Modes 0 and 1 are both passed over: {0, 5, 1, 5} skips the own 1 for the parent's 5, and {2,
    // 1, 0, 2} climbs to the root. In {7, 5, 0, 5} the nearer parent wins.
    const Case cases[] = {{0, 0, 0, 0}, {0, 5, 1, 5}, {7, 5, 0, 5}, {7, 2, 9, 9}, {2, 1, 0, 2}};
    for (const Case& c : cases)
    {
        Box* root = new Box(nullptr, c.root);
        Box* parent = new Box(root, c.parent);
        Box* own = new Box(parent, c.own);
        EXPECT_EQ(own->GetEffectiveBlendMode(), c.expected) << c.root << c.parent << c.own;
        own->Release();
        parent->Release();
        root->Release();
    }
}

TEST_F(CharacterTest, WorldMatricesApplyTheLowestLevelFirst)
{
    Box* root = new Box();
    Box* child = new Box(root);
    root->SetMatrix(Place(2.0f, 100.0f));
    child->SetMatrix(Place(3.0f, 10.0f));
    VMatrix2D world;
    child->ComputeWorldMatrix(&world);
    VPointF p;
    world.TransformPoint(p, VPointF{1.0f, 0.0f});
    // The child turns 1 into 13 and the root turns that into 126. The reverse order would give 3 *
    // 102 + 10 = 316.
    EXPECT_EQ(p.x, 2.0f * (3.0f + 10.0f) + 100.0f);

    VMatrix4x4 own;
    own.m[14] = 50.0f;
    ASSERT_TRUE(child->SetMatrix3D(&own));
    EXPECT_TRUE(child->Has3DTransform(false));
    EXPECT_FALSE(root->Has3DTransform(true));
    VMatrix4x4 world3D;
    child->ComputeWorldMatrix3D(&world3D);
    // Row vectors: translations in the last row.
    EXPECT_EQ(world3D.m[12], 2.0f * 10.0f + 100.0f);
    // The root has only a 2D matrix, so the child's z offset passes through it unchanged.
    EXPECT_EQ(world3D.m[14], 50.0f);
    EXPECT_EQ(world3D.m[0], 6.0f);
    ASSERT_TRUE(child->SetMatrix3D(nullptr));
    EXPECT_FALSE(child->Has3DTransform(true));
    child->Release();
    root->Release();
}
