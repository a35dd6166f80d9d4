// After start-up the tag tables answer for exactly the codes the system handles, whether
// the loader fills an entry itself or a part above it registers the loader.

#include "loader/tags/QvxTagLoaderTables.h"

#include <gtest/gtest.h>

#include <vector>

#include "fonts/QvxFontTagLoaders.h"
#include "player/QvxPlayerTagLoaders.h"
#include "render/shape/QvxShapeTagLoaders.h"
#include "script/vm/actions/VASActionTagLoaders.h"
#include "tests/support/KernelFixture.h"
#include "text/QvxTextTagLoaders.h"

namespace
{
class QvxTagLoaderTablesTest : public KernelTest
{
};

} // namespace

// The converter keeps exactly the tags that have a loader in the movies it writes, so a
// code lost (or gained) by the registration at start-up changes every output.
TEST_F(QvxTagLoaderTablesTest, EveryHandledCodeHasALoaderAndNoOtherDoes)
{
    // The whole set of handled codes. A loader added or removed anywhere has to be matched here,
    // because the loop below also fails for a code that has a loader but is not listed.
    const uint32_t handled[] = {0,  2,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 24,
                                26, 28, 32, 33, 34, 35, 36, 37, 39, 43, 45, 46, 48, 56, 57, 59, 60, 62, 63, 66, 69,
                                70, 71, 74, 75, 77, 78, 83, 84, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007,
                                1008, 1009};
    // Covers codes 0 to 1100, which takes in the gap between 84 and 1000 and the codes just past
    // 1009. A handled code above 1100 would need a larger vector, since the index is not checked.
    std::vector<bool> expected(1101, false);
    for (uint32_t code : handled)
        expected[code] = true;
    for (uint32_t code = 0; code < expected.size(); ++code)
    {
        // The two lookups are checked side by side so that they cannot disagree: a code reported
        // as having a loader must also give a non-null one.
        EXPECT_EQ(Qvx_HasTagLoader(code), expected[code]) << "code " << code;
        EXPECT_EQ(Qvx_FindTagLoader(code) != nullptr, expected[code]) << "code " << code;
    }
    // Codes far beyond both tables, up to the largest 32-bit value, must be answered with false
    // and not used as an index.
    for (uint32_t code : {5000u, 65535u, 0xFFFFFFFFu})
        EXPECT_FALSE(Qvx_HasTagLoader(code)) << code;
}

TEST_F(QvxTagLoaderTablesTest, RegisteredCodesDispatchToTheLoaderOfTheirOwnPart)
{
    struct Case
    {
        uint32_t code;
        QvxTagLoader loader;
    };
    // Several codes may share one loader, as the four shape codes do, while PlaceObject and its
    // two later forms each have their own. Comparing the function pointers catches a code
    // registered with the wrong loader, which the test above would accept.
    const Case cases[] = {
        {kQvxTagDefineShape, ShapeLoader},
        {kQvxTagDefineShape2, ShapeLoader},
        {kQvxTagDefineShape3, ShapeLoader},
        {kQvxTagDefineShape4, ShapeLoader},
        {kQvxTagDefineMorphShape, ShapeMorphLoader},
        {kQvxTagDefineMorphShape2, ShapeMorphLoader},
        {kQvxTagDefineFont, Qvx_DefineFontTagLoader},
        {kQvxTagDefineFont2, Qvx_DefineFontTagLoader},
        {kQvxTagDefineFont3, Qvx_DefineFontTagLoader},
        {kQvxTagDefineCompactedFont, Qvx_DefineFontTagLoader},
        {kQvxTagDefineFontInfo, Qvx_DefineFontInfoLoader},
        {kQvxTagDefineFontInfo2, Qvx_DefineFontInfoLoader},
        {kQvxTagFontTextureInfo, Qvx_FontTextureInfoTagLoader},
        {kQvxTagDefineText, Qvx_StaticTextTagLoader},
        {kQvxTagDefineText2, Qvx_StaticTextTagLoader},
        {kQvxTagDefineEditText, Qvx_EditTextTagLoader},
        {kQvxTagCsmTextSettings, Qvx_CSMTextSettingsTagLoader},
        {kQvxTagDefineSprite, Qvx_DefineSpriteTagLoader},
        {kQvxTagDefineButton, Qvx_DefineButtonTagLoader},
        {kQvxTagDefineButton2, Qvx_DefineButtonTagLoader},
        {kQvxTagPlaceObject, Qvx_PlaceObjectTagLoader},
        {kQvxTagPlaceObject2, Qvx_PlaceObject2TagLoader},
        {kQvxTagPlaceObject3, Qvx_PlaceObject3TagLoader},
        {kQvxTagRemoveObject, Qvx_RemoveObjectTagLoader},
        {kQvxTagRemoveObject2, Qvx_RemoveObject2TagLoader},
        {kQvxTagSetBackgroundColor, Qvx_SetBackgroundColorTagLoader},
        {kQvxTagDoAction, Qvx_DoActionTagLoader},
        {kQvxTagDoInitAction, Qvx_DoInitActionTagLoader},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qvx_FindTagLoader(c.code), c.loader) << "tag code " << c.code;
}

TEST_F(QvxTagLoaderTablesTest, RegistrationRefusesCodesOutsideTheTables)
{
    // These sit right at the edges of the two ranges: 85 follows the last low code 84, while 999
    // and 1010 enclose 1000 to 1009. A refused registration must also leave the lookup unchanged.
    for (uint32_t code : {85u, 999u, 1010u, 0xFFFFFFFFu})
    {
        EXPECT_FALSE(Qvx_RegisterTagLoader(code, Qvx_EmptyTagLoader)) << code;
        EXPECT_FALSE(Qvx_HasTagLoader(code)) << code;
    }
}
