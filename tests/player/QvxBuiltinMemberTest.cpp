/*
 * Checks the table of built-in script members against names spelled out by hand. The array index
 * is the member id, so one loop compares each id's name and its case-folding flag, and a shorter
 * second list ties named enumerators to their text. Another test checks the TextField prototype
 * list entry by entry, order included. The last test goes the other way, from an interned name
 * back to its id through the script character's lookup.
 */
#include "player/QvxBuiltinMember.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "tests/player/ScriptCharacterFixture.h"

namespace
{
// The names scripts write, at their ids. Written out here on purpose: a name or an id
// changed in the member table, and nowhere else, shows up as a difference.
const char* const kScriptNames[] = {
    "_x", "_y", "_xscale", "_yscale", "_currentframe", "_totalframes", "_alpha", "_visible", "_width",
    "_height", "_rotation", "_target", "_framesloaded", "_name", "_droptarget", "_url", "_highquality",
    "_focusrect", "_soundbuftime", "_quality", "_xmouse", "_ymouse", "_parent", "blendMode", "cacheAsBitmap",
    "filters", "enabled", "trackAsMenu", "_lockroot", "tabEnabled", "tabIndex", "useHandCursor", "menu",
    "focusEnabled", "tabChildren", "transform", "scale9Grid", "hitArea", "text", "textWidth", "textHeight",
    "textColor", "length", "html", "htmlText", "styleSheet", "autoSize", "wordWrap", "multiline", "border",
    "variable", "selectable", "embedFonts", "antiAliasType", "hscroll", "scroll", "maxscroll", "maxhscroll",
    "background", "backgroundColor", "borderColor", "bottomScroll", "type", "maxChars", "condenseWhite",
    "mouseWheelEnabled", "password", "shadowStyle", "shadowColor", "hitTestDisable", "noTranslate",
    "caretIndex", "numLines", "verticalAutoSize", "fontScaleFactor", "verticalAlign", "textAutoSize",
    "useRichTextClipboard", "alwaysShowSelection", "selectionBeginIndex", "selectionEndIndex",
    "selectionBkgColor", "selectionTextColor", "inactiveSelectionBkgColor", "inactiveSelectionTextColor",
    "noAutoSelection", "disableIME", "topmostLevel", "noAdvance", "focusGroupMask", "autoFit", "blurX",
    "blurY", "blurStrength", "outline", "fauxBold", "fauxItalic", "restrict", "shadowAlpha", "shadowAngle",
    "shadowBlurX", "shadowBlurY", "shadowDistance", "shadowHideObject", "shadowKnockOut", "shadowQuality",
    "shadowStrength", "shadowOutline", "_z", "_zscale", "_xrotation", "_yrotation", "_matrix3d", "_perspfov",
    "$version",
};
// The array takes its length from its initializer, and the loops below index it by id up to
// kQvxMemberCount. If the count grows without a name being added here, the build stops instead of
// a loop reading past the end.
static_assert(std::size(kScriptNames) == kQvxMemberCount, "one script name per built-in member id");

// Ids the player, buttons and text fields name in code, with the text each stands for.
struct NamedId
{
    QvxBuiltinMember id;
    const char* name;
};
// The loop over plain numbers can't tell whether an enumerator still has the right value; these
// pairs can. If two of these enumerators swapped values while the table stayed put, both rows
// would fail.
const NamedId kNamedIds[] = {
    {kQvxMemberX, "_x"},           {kQvxMemberY, "_y"},
    {kQvxMemberAlpha, "_alpha"},   {kQvxMemberYMouse, "_ymouse"},
    {kQvxMemberParent, "_parent"}, {kQvxMemberFilters, "filters"},
    {kQvxMemberUseHandCursor, "useHandCursor"}, {kQvxMemberScale9Grid, "scale9Grid"},
    {kQvxMemberText, "text"},      {kQvxMemberHitTestDisable, "hitTestDisable"},
    {kQvxMemberDisableIme, "disableIME"}, {kQvxMemberRestrict, "restrict"},
    {kQvxMemberShadowStrength, "shadowStrength"}, {kQvxMemberZ, "_z"},
    {kQvxMemberVersion, "$version"},
};
} // namespace

TEST(BuiltinMemberTable, NameChangedOrMovedInTheTableDiffersFromWhatScriptsWrite)
{
    for (uint32_t id = 0; id < kQvxMemberCount; ++id)
    {
        EXPECT_STREQ(QvxBuiltinMemberName(id), kScriptNames[id]) << "id " << id;
        // Underscore properties fold case, except _parent and _lockroot.
        const bool folds = kScriptNames[id][0] == '_' && id != kQvxMemberParent && id != kQvxMemberLockRoot;
        // By this rule "_x" must fold and "blendMode" must not; "$version" starts with a dollar
        // sign, so it must not fold either.
        EXPECT_EQ(kQvxBuiltinMembers[id].foldsCase, folds) << kScriptNames[id];
    }
    for (const NamedId& row : kNamedIds)
        EXPECT_STREQ(QvxBuiltinMemberName(row.id), row.name) << row.id;
    // kQvxMemberCount is one past the last id. Both it and kQvxMemberNone must give an empty
    // string and not null, which EXPECT_STREQ tells apart.
    EXPECT_STREQ(QvxBuiltinMemberName(kQvxMemberCount), "");
    EXPECT_STREQ(QvxBuiltinMemberName(kQvxMemberNone), "");
}

TEST(BuiltinMemberTable, TextFieldPrototypeMembersAreTheNamesScriptsFindThereInOrder)
{
    // The TextField prototype adds these in this order, which for..in shows.
    static const char* const kPrototypeNames[] = {
        "scroll", "hscroll", "maxscroll", "maxhscroll", "background", "backgroundColor", "border", "borderColor",
        "bottomScroll", "mouseWheelEnabled", "antiAliasType", "autoSize", "condenseWhite", "embedFonts", "html",
        "htmlText", "length", "maxChars", "multiline", "password", "restrict", "selectable", "styleSheet",
        "tabIndex", "text", "textColor", "textHeight", "textWidth", "type", "variable", "wordWrap",
    };
    // This check is fatal because the loop below takes its bound from the names and would read
    // past the member list if that were shorter.
    ASSERT_EQ(std::size(kQvxTextFieldPrototypeMembers), std::size(kPrototypeNames));
    for (size_t i = 0; i < std::size(kPrototypeNames); ++i)
        EXPECT_STREQ(QvxBuiltinMemberName(kQvxTextFieldPrototypeMembers[i]), kPrototypeNames[i]) << i;
}

TEST_F(ScriptCharacterTest, BuiltinMemberLookupByNameMissesNoId)
{
    // Each name has to lead back to its own id, so this also fails if two ids share a name: one
    // lookup can answer only one of them.
    for (uint32_t id = 0; id < kQvxMemberCount; ++id)
        EXPECT_EQ(QvxScriptCharacter::LookupBuiltinMemberId(Runtime(), Atom(kScriptNames[id])), id)
            << kScriptNames[id];
}
