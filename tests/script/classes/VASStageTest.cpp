#include <string>
#include <vector>

#include "player/QvxViewport.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "tests/script/classes/MovieClassFixture.h"

namespace
{
using Lines = std::vector<std::string>;

class StageTest : public MovieClassTest
{
protected:
    void Extensions(bool on)
    {
        VASVariant global;
        global.SetObject(Ctx().GetRuntime()->GetGlobal());
        Set(global, "qvxExtensions", VASVariant(on));
        ASSERT_EQ(Ctx().GetRuntime()->GetExtensionState() == 1, on);
    }

    // Stage with a recording onResize listener.
    VASVariant StageWithListener()
    {
        const VASVariant stage = Path("Stage");
        const VASVariant listener = New("Object");
        Set(listener, "onResize", Handler<7>());
        Call(stage, "addListener", {listener});
        return stage;
    }

    void SetViewportSize(int32_t width, int32_t height)
    {
        QvxViewport viewport = Root()->GetViewport();
        viewport.bufferWidth = width;
        viewport.bufferHeight = height;
        viewport.width = width;
        viewport.height = height;
        Root()->SetViewport(viewport);
    }

    // The rectangle's x, y, width and height as "x,y,w,h".
    std::string RectText(const VASVariant& rectangle)
    {
        if (rectangle.GetType() != kVASTypeObject)
            return Text(rectangle);
        return Text(Get(rectangle, "x")) + "," + Text(Get(rectangle, "y")) + "," + Text(Get(rectangle, "width")) +
               "," + Text(Get(rectangle, "height"));
    }
};
}  // namespace

// The size is the visible frame in whole pixels; scripts cannot write it.
TEST_F(StageTest, WidthAndHeightComeFromTheViewAndRefuseWrites)
{
    ASSERT_TRUE(OpenStill());
    const VASVariant stage = Path("Stage");
    EXPECT_EQ(Text(Get(stage, "width")), "550");
    EXPECT_EQ(Text(Get(stage, "height")), "400");
    Set(stage, "width", Num(100));
    Set(stage, "height", Num(100));
    EXPECT_EQ(Text(Get(stage, "width")), "550");
    EXPECT_EQ(Text(Get(stage, "height")), "400");

    Set(stage, "scaleMode", Str("noScale"));
    SetViewportSize(901, 333);
    EXPECT_EQ(Text(Get(stage, "width")), "901");
    EXPECT_EQ(Text(Get(stage, "height")), "333");
}

// The scale mode compares without regard to case; anything else is showAll. Assigning
// stores nothing of its own: the root's mode is what reads back.
TEST_F(StageTest, ScaleModeIsCaseInsensitiveAndFallsBackToShowAll)
{
    ASSERT_TRUE(OpenStill());
    const VASVariant stage = Path("Stage");
    EXPECT_EQ(Text(Get(stage, "scaleMode")), "showAll");
    struct Row
    {
        VASVariant value;
        const char* expected;
        uint32_t code;
    } rows[] = {
        {Str("EXACTFIT"), "exactFit", QvxMovieRoot::kScaleExactFit},
        {Str("noborder"), "noBorder", QvxMovieRoot::kScaleNoBorder},
        {Str("NoScale"), "noScale", QvxMovieRoot::kScaleNone},
        {Str("jkadskjasd"), "showAll", QvxMovieRoot::kScaleShowAll},
        {Str("exactFit "), "showAll", QvxMovieRoot::kScaleShowAll},
        {VASVariant(true), "showAll", QvxMovieRoot::kScaleShowAll},
    };
    for (const Row& row : rows)
    {
        Set(stage, "scaleMode", row.value);
        EXPECT_EQ(Text(Get(stage, "scaleMode")), row.expected) << Text(row.value);
        EXPECT_EQ(Root()->GetViewScaleMode(), row.code) << Text(row.value);
    }
}

// Selecting noScale tells the listeners at once, once; selecting it again, or another
// mode, does not.
TEST_F(StageTest, NoScaleBroadcastsOnResizeOnce)
{
    ASSERT_TRUE(OpenStill());
    const VASVariant stage = StageWithListener();
    Set(stage, "scaleMode", Str("noScale"));
    EXPECT_EQ(HeardEvents(), Lines{"handler()"});
    Set(stage, "scaleMode", Str("noScale"));
    Set(stage, "scaleMode", Str("exactFit"));
    host.Step();
    EXPECT_EQ(HeardEvents(), Lines{"handler()"}) << "nothing queued for an unchanged view either";
}

// The alignment reads the first two characters, upper-cased.
TEST_F(StageTest, AlignParsesTheFirstTwoCharacters)
{
    ASSERT_TRUE(OpenStill());
    const VASVariant stage = Path("Stage");
    EXPECT_EQ(Text(Get(stage, "align")), "");
    struct Row
    {
        VASVariant value;
        const char* expected;
    } rows[] = {
        {Str("tl"), "LT"}, {Str("x"), ""},    {Str(""), ""},     {Str("BR"), "RB"}, {Str("r"), "R"},
        {Str("lb"), "LB"}, {Str("Tx"), "T"},  {Str("b"), "B"},   {Str("rt"), "TR"}, {Str("bl"), "LB"},
        {Str("L"), "L"},   {VASVariant(true), "TR"},
    };
    for (const Row& row : rows)
    {
        Set(stage, "align", row.value);
        EXPECT_EQ(Text(Get(stage, "align")), row.expected) << Text(row.value);
    }
}

// The three rectangles exist only in extension mode; safeRect falls back to the visible
// rectangle while the host has set none.
TEST_F(StageTest, ExtensionRectanglesAndTheSafeRectFallback)
{
    ASSERT_TRUE(OpenStill());
    const VASVariant stage = Path("Stage");
    for (const char* name : {"visibleRect", "safeRect", "originalRect"})
        EXPECT_EQ(Get(stage, name).GetType(), kVASTypeUndefined) << name;
    Extensions(true);
    EXPECT_EQ(RectText(Get(stage, "visibleRect")), "0,0,550,400");
    EXPECT_EQ(RectText(Get(stage, "safeRect")), "0,0,550,400");
    EXPECT_EQ(RectText(Get(stage, "originalRect")), "0,0,550,400");
    Root()->SetSafeRect(VRectF{10.0f, 20.0f, 110.0f, 220.0f});
    EXPECT_EQ(RectText(Get(stage, "safeRect")), "10,20,100,200");
    Root()->SetSafeRect(VRectF{10.0f, 20.0f, 10.0f, 220.0f});
    EXPECT_EQ(RectText(Get(stage, "safeRect")), "0,0,550,400") << "an empty safe rectangle counts as none";
    EXPECT_NE(Get(stage, "visibleRect").GetObject(), Get(stage, "visibleRect").GetObject()) << "a new one each read";
}

// A viewport change the movie sees reaches the listeners with the queued actions: no
// arguments normally, the visible rectangle in extension mode.
TEST_F(StageTest, ViewportChangeBroadcastsOnResizeFromTheActionQueue)
{
    ASSERT_TRUE(OpenStill());
    StageWithListener();
    SetViewportSize(1100, 800);
    EXPECT_TRUE(HeardEvents().empty()) << "not inside the host's call";
    host.Step();
    EXPECT_EQ(HeardEvents(), Lines{"handler()"});
    Extensions(true);
    SetViewportSize(1100, 900);
    host.Step();
    ASSERT_EQ(HeardEvents().size(), 2u);
    EXPECT_EQ(HeardEvents()[1], "handler((x=0, y=-25, width=550, height=450))");
}

// A resize before any script touched Stage leaves the class unbuilt.
TEST_F(StageTest, ResizeBeforeAnyScriptTouchedStageBuildsNoClass)
{
    ASSERT_TRUE(OpenStill());
    VASRuntime* runtime = Ctx().GetRuntime();
    const VASAtom name = runtime->GetBuiltin(kVASBuiltinStage);
    VASVariant before;
    ASSERT_TRUE(runtime->GetGlobal()->GetMemberRaw(Ctx().GetLookup(), name, &before));
    ASSERT_EQ(before.GetType(), kVASTypeLazyClass);
    SetViewportSize(1100, 800);
    host.Step();
    VASVariant after;
    ASSERT_TRUE(runtime->GetGlobal()->GetMemberRaw(Ctx().GetLookup(), name, &after));
    EXPECT_EQ(after.GetType(), kVASTypeLazyClass);
}

// translateToScreen maps a level-0 pixel through the view; a non-object gives undefined
// and missing coordinates count as 0.
TEST_F(StageTest, TranslateToScreenMapsThroughTheView)
{
    ASSERT_TRUE(OpenStill());
    const VASVariant stage = Path("Stage");
    SetViewportSize(1100, 800);
    const VASVariant point = New("Object");
    Set(point, "x", Num(10));
    Set(point, "y", Num(20));
    const VASVariant screen = Call(stage, "translateToScreen", {point});
    ASSERT_EQ(screen.GetType(), kVASTypeObject);
    EXPECT_EQ(Text(Get(screen, "x")), "20");
    EXPECT_EQ(Text(Get(screen, "y")), "40");
    const VASVariant onlyY = New("Object");
    Set(onlyY, "y", Num(5));
    const VASVariant screenY = Call(stage, "translateToScreen", {onlyY});
    EXPECT_EQ(Text(Get(screenY, "x")), "0");
    EXPECT_EQ(Text(Get(screenY, "y")), "10");
    EXPECT_EQ(Call(stage, "translateToScreen", {Num(3)}).GetType(), kVASTypeUndefined);
    EXPECT_EQ(Call(stage, "translateToScreen").GetType(), kVASTypeUndefined);
}

// The names enumerate as members of the class object; showMenu is an ordinary member.
TEST_F(StageTest, PlaceholdersEnumerateAndShowMenuIsOrdinary)
{
    ASSERT_TRUE(OpenStill());
    const VASVariant stage = Path("Stage");
    VASScriptable* object = stage.ToScriptable(Ctx());
    ASSERT_NE(object, nullptr);
    for (const char* name : {"width", "height", "scaleMode", "align", "showMenu"})
        EXPECT_TRUE(object->HasMember(Ctx().GetLookup(), Str(name).GetAtom(), false)) << name;
    EXPECT_EQ(Text(Get(stage, "showMenu")), "true");
    Set(stage, "showMenu", VASVariant(false));
    EXPECT_EQ(Text(Get(stage, "showMenu")), "false");
}
