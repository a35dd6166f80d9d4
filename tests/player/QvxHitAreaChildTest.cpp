// A child placed with the instance name "hitArea" becomes its parent's hit area by
// itself, and a re-placed hit area finds its owner again.

#include <gtest/gtest.h>

#include <string>

#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "tests/player/DisplayTestFixture.h"

using namespace displaytest;

namespace
{
constexpr uint32_t kEventRelease = 0x800;

// The owner (sprite 12, at (500, 500), a release handler) holds its own square at depth 1
// and, at depth 2, a clip of a 1000-twip square named `childName` at (3000, 2000) scale 2.
SwfTags OwnerMovie(const std::string& childName)
{
    SwfTags tags;
    tags.Add(2, RectShape(1, 0, 0, 1000, 1000));
    AddSprite(tags, 10, {Placement{1, 1}});
    AddSprite(tags, 12, {Placement{1, 1}, Placement{2, 10, childName, 2.0f, 2.0f, 3000, 2000}});
    AddPlace(tags, Placement{1, 12, "owner", 1.0f, 1.0f, 500, 500, 0, kEventRelease});
    tags.ShowFrame();
    return tags;
}
} // namespace

namespace
{
struct HitAreaRow
{
    const char* name;
    bool becomesHitArea;
};

class HitAreaChildTest : public DisplayTest, public ::testing::WithParamInterface<HitAreaRow>
{
};

INSTANTIATE_TEST_SUITE_P(Names, HitAreaChildTest,
                         ::testing::Values(HitAreaRow{"hitArea", true}, HitAreaRow{"area", false},
                                           HitAreaRow{"hitAreaX", false}),
                         [](const ::testing::TestParamInfo<HitAreaRow>& info) { return std::string(info.param.name); });
} // namespace

TEST_P(HitAreaChildTest, ChildNamedHitAreaBecomesItsParentsHitAreaAndNoOtherNameDoes)
{
    const HitAreaRow row = GetParam();
    Start(OwnerMovie(row.name));
    QvxSprite* owner = Clip(level0, "owner");
    ASSERT_NE(owner, nullptr);
    QvxSprite* child = Clip(owner, row.name);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(owner->GetHitArea(), row.becomesHitArea ? static_cast<QvxCharacter*>(child) : nullptr);
    EXPECT_EQ(child->GetHitAreaOwner(), row.becomesHitArea ? owner : nullptr);
    EXPECT_EQ(root->GetHitAreaHolders().Size(), row.becomesHitArea ? 1u : 0u);

    // Stage rectangles from the placements: the child's square inside the owner, and the
    // owner's own square.
    const float areaLeft = 500 + 3000, areaTop = 500 + 2000, areaRight = areaLeft + 2000, areaBottom = areaTop + 2000;
    const float ownLeft = 500, ownTop = 500, ownRight = 1500, ownBottom = 1500;
    for (float y = 137.0f; y < 8000.0f; y += 311.0f)
        for (float x = 119.0f; x < 11000.0f; x += 293.0f)
        {
            const bool inArea = x >= areaLeft && x <= areaRight && y >= areaTop && y <= areaBottom;
            const bool inOwn = x >= ownLeft && x <= ownRight && y >= ownTop && y <= ownBottom;
            // With a hit area only the area makes the owner the target. Without one the
            // owner's own shape does, and so do the shapes of the plain clip inside: a
            // clip that is no button never targets itself, its shapes answer the owner.
            const bool hit = row.becomesHitArea ? inArea : inOwn || inArea;
            EXPECT_EQ(root->FindMouseTarget(VPointF{x, y}, 0, false), hit ? owner : nullptr) << x << "," << y;
        }
}

TEST_F(DisplayTest, HitAreaPlacedAgainFindsItsOwner)
{
    Start(OwnerMovie("hitArea"));
    QvxSprite* owner = Clip(level0, "owner");
    ASSERT_NE(owner, nullptr);
    QvxSprite* area = Clip(owner, "hitArea");
    ASSERT_NE(area, nullptr);
    ASSERT_EQ(area->GetHitAreaOwner(), owner);
    // A character placed again under the same path starts without its back link.
    area->SetHitAreaOwner(nullptr);
    area->ReattachHitAreaOwners();
    EXPECT_EQ(area->GetHitAreaOwner(), owner);
    // A sprite that is nobody's hit area stays without an owner.
    QvxSprite* other = Clip(level0, "owner");
    other->ReattachHitAreaOwners();
    EXPECT_EQ(other->GetHitAreaOwner(), nullptr);
}
