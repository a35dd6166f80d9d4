/*
 * Tests the character that is made for a definition with no instance class of its own. It takes
 * its bounds and point tests from the definition, hands mouse hits to a sprite above it, and is
 * what the definition makes once the player's loaders are registered. The test definition records
 * the arguments of its point test, so a check can tell what the character passed on.
 */
#include "player/QvxPlainCharacter.h"

#include <gtest/gtest.h>

#include "loader/movie/QvxCharacterDefinition.h"
#include "player/QvxPlayerTagLoaders.h"
#include "tests/player/ScriptCharacterFixture.h"

namespace
{
// A definition with stored and computed bounds of its own and a point test that records
// what it was asked.
class BoxDefinition : public QvxCharacterDefinition
{
public:
    // Differs from ComputeBounds in all four edges, so a result shows which of the two was asked.
    VRectF Bounds() override { return VRectF{0, 0, 100, 50}; }
    VRectF ComputeBounds() override { return VRectF{10, 10, 60, 30}; }
    bool HitTest(const VPointF& point, int testKind, QvxDisplayCharacter* character) override
    {
        lastKind = testKind;
        lastCharacter = character;
        return point.x >= 0 && point.x <= 100 && point.y >= 0 && point.y <= 50;
    }
    int lastKind = -1;
    QvxDisplayCharacter* lastCharacter = nullptr;

protected:
    ~BoxDefinition() override = default;
};

class PlainCharacterTest : public ScriptCharacterTest
{
protected:
    void SetUp() override
    {
        ScriptCharacterTest::SetUp();
        definition = new BoxDefinition();
    }
    void TearDown() override
    {
        // Gives up the fixture's own reference before the base class tears down.
        definition->Release();
        ScriptCharacterTest::TearDown();
    }
    BoxDefinition* definition = nullptr;
};
}

TEST_F(PlainCharacterTest, BoundsAndPointTestsComeFromTheDefinition)
{
    QvxPlainCharacter* shape = QvxPlainCharacter::MakeInstance(definition, level0, 7);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->GetDefinition(), definition);
    EXPECT_EQ(shape->GetId(), 7u);
    EXPECT_EQ(shape->GetParent(), level0);
    EXPECT_EQ(shape->GetCharacterType(), uint32_t(kQvxCharacterPlain));
    // x maps to 2x + 5, so the stored box of 0 to 100 becomes 5 to 205 and the computed box of 10
    // to 60 becomes 25 to 125; y is unchanged.
    VMatrix2D m;
    m.sx = 2;
    m.tx = 5;
    VRectF r;
    shape->GetBounds(&r, m);
    EXPECT_EQ(r.left, 5.0f);
    EXPECT_EQ(r.right, 205.0f);
    EXPECT_EQ(r.bottom, 50.0f);
    shape->GetRectBounds(&r, m);
    EXPECT_EQ(r.left, 25.0f);
    EXPECT_EQ(r.right, 125.0f);
    EXPECT_TRUE(shape->PointTest(VPointF{10, 10}, 3));
    EXPECT_EQ(definition->lastKind, 1) << "only the exact-test bit reaches the definition";
    EXPECT_EQ(definition->lastCharacter, shape);
    shape->Release();
}

TEST_F(PlainCharacterTest, MouseTargetIsTheNearestButtonLikeSpriteAbove)
{
    TestScriptCharacter* sprite = Make(level0, VRectF());
    QvxPlainCharacter* shape = QvxPlainCharacter::MakeInstance(definition, sprite, 3);
    ASSERT_NE(shape, nullptr);
    // The shape sits 1000 to the right: x 1010 is 10 in its own space and hits, while x 10 is -990
    // and misses.
    VMatrix2D m;
    m.tx = 1000;
    shape->SetMatrix(m);
    const VPointF inside{1010, 10};
    const VPointF outside{10, 10};
    struct Row
    {
        bool button;
        bool anySprite;
        bool exclude;
        bool mask;
        VPointF point;
        bool hit;
    } rows[] = {
        {true, false, false, false, inside, true},   {false, false, false, false, inside, false},
        {false, true, false, false, inside, true},   {true, false, true, false, inside, false},
        {true, false, false, true, inside, false},   {true, false, false, false, outside, false},
    };
    for (const Row& row : rows)
    {
        sprite->actsAsButton = row.button;
        // A nonzero clip depth makes the shape a mask, which takes no mouse hits; 0 undoes that
        // for the next row.
        shape->SetClipDepth(row.mask ? 5 : 0);
        QvxCharacter* target = shape->FindTopMostMouseTarget(row.point, row.exclude ? sprite : nullptr, row.anySprite);
        EXPECT_EQ(target, row.hit ? static_cast<QvxCharacter*>(sprite) : nullptr)
            << row.button << row.anySprite << row.exclude << row.mask;
    }
    shape->Release();
}

TEST_F(PlainCharacterTest, DefinitionsWithoutAnInstanceClassMakePlainCharactersOnceThePlayerIsRegistered)
{
    // BoxDefinition does not override MakeInstance, so the call below runs the inherited one,
    // which relies on this registration.
    Qvx_RegisterPlayerTagLoaders();
    QvxCharacter* made = definition->MakeInstance(level0, 17, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetCharacterType(), uint32_t(kQvxCharacterPlain));
    EXPECT_EQ(made->GetId(), 17u);
    EXPECT_EQ(made->GetParent(), static_cast<QvxCharacter*>(level0));
    EXPECT_EQ(made->GetDefinition(), static_cast<QvxCharacterDefinition*>(definition));
    made->Release();
}
