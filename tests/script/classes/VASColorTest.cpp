// Color in a playing movie: the packed RGB and the percentage object against the clip's
// colour transform, the weak target, and the type check.

#include <gtest/gtest.h>

#include <algorithm>

#include "kernel/math/VColorTransform.h"
#include "tests/script/classes/NativeClassFixture.h"

using namespace clipscript;

namespace
{
// Gives each test an opened movie with two clips and the Color constructor. Tests write a colour
// transform straight into the clip and read it through script, or the other way round.
class ColorTest : public NativeClassTest
{
protected:
    // "mc": a timeline clip; "gone": a clip made by script (which a script can remove).
    void SetUp() override
    {
        NativeClassTest::SetUp();
        SwfMovie movie;
        EmptySprite(movie.tags, 1, 1);
        Place(movie.tags, 1, 1, "mc");
        ActionAssembler a;
        // The action runs in the first frame and creates the clip at depth 5; the removal test
        // later makes its namesake at depth 6.
        Do(a, "this", "createEmptyMovieClip", {Item::String("gone"), Item::Int(5)});
        DoAction(movie.tags, a);
        // ShowFrame ends the frame, so the placement and the action above both belong to the first
        // one.
        movie.tags.ShowFrame();
        ASSERT_TRUE(Open(movie));
        mc = Clip("mc");
        ASSERT_NE(mc, nullptr);
        color = Global("Color");
        ASSERT_EQ(color.GetType(), kVASTypeFunction);
    }

    void TearDown() override
    {
        // Drops the constructor value before the base takes its environment down, so the fixture
        // no longer holds on to a script value by then.
        color = VASVariant();
        NativeClassTest::TearDown();
    }

    // Flattens the transform to multipliers first, then offsets, in the order ra ga ba aa rb gb bb
    // ab, so one vector comparison covers all eight.
    static std::vector<float> Fields(const VColorTransform& t)
    {
        return {t.redMultiply, t.greenMultiply, t.blueMultiply, t.alphaMultiply,
                t.redAdd,      t.greenAdd,      t.blueAdd,      t.alphaAdd};
    }

    // Borrowed from the open movie; the fixture never releases it.
    QvxSprite* mc = nullptr;
    VASVariant color;
};

// Collects own members in table order.
class OrderVisitor : public VASMemberVisitor
{
public:
    explicit OrderVisitor(VASRunContext& ctx) : m_ctx(ctx) {}
    // Appends "name=value" with one space between entries. The test splits the text at spaces
    // again, so names and values must not contain any.
    void Visit(const VASAtom& name, const VASVariant& value, uint8_t) override
    {
        names += std::string(names.empty() ? "" : " ") + name.GetText() + "=" + value.ToAtom(m_ctx).GetText();
    }
    std::string names;

private:
    VASRunContext& m_ctx;
};
} // namespace

TEST_F(ColorTest, SetRGBWritesOffsetsZeroesColourMultipliersAndKeepsAlpha)
{
    struct Case
    {
        double rgb;
        float alphaBefore;
        std::vector<float> expected; // ra ga ba aa rb gb bb ab
        int32_t getRGB;
    };
    // 258 is 0x000102, giving red 0, green 1, blue 2. -1 fills all three bytes, 2.9 truncates to
    // 2, and 0x1234567 loses its bits above the 24th, leaving 0x23, 0x45, 0x67.
    const Case cases[] = {
        {258, 0.5f, {0, 0, 0, 0.5f, 0, 1, 2, 0}, 258},
        {-1, 1.0f, {0, 0, 0, 1, 255, 255, 255, 0}, 0xFFFFFF},
        {2.9, 1.0f, {0, 0, 0, 1, 0, 0, 2, 0}, 2},
        {0x1234567, 1.0f, {0, 0, 0, 1, 0x23, 0x45, 0x67, 0}, 0x234567},
    };
    for (const Case& c : cases)
    {
        VColorTransform start;
        // The first case starts from 0.5 rather than 1, so a setRGB that reset alpha would be
        // caught.
        start.alphaMultiply = c.alphaBefore;
        start.alphaAdd = 0;
        mc->SetPlacementColorTransform(start);
        VASVariant object = New(color, {Str("mc")});
        EXPECT_TRUE(Call(object, "setRGB", {Num(c.rgb)}).IsUndefined());
        EXPECT_EQ(Fields(mc->GetColorTransform()), c.expected) << c.rgb;
        const VASVariant rgb = Call(object, "getRGB");
        // The result must be an integer value even where the colour was set from a fraction such
        // as 2.9.
        EXPECT_EQ(rgb.GetType(), kVASTypeInteger) << c.rgb;
        EXPECT_EQ(rgb.ToInt32(Ctx()), c.getRGB) << c.rgb;
    }
    EXPECT_TRUE(TakeScriptErrors().empty());
}

TEST_F(ColorTest, SetTransformChangesOnlyTheMembersGivenAndGetTransformReadsPercentages)
{
    VASVariant object = New(color, {ClipValue("mc")});
    struct Case
    {
        std::vector<std::pair<const char*, double>> members;
        std::vector<float> expected; // ra ga ba aa rb gb bb ab, from the identity
    };
    // Members ending in "a" are percentages, so 50 becomes 0.5 and 200 becomes 2. Those ending in
    // "b" are plain offsets, and 300 or -20 go in without clamping. The empty object leaves the
    // identity.
    const Case cases[] = {
        {{{"ra", 50}}, {0.5f, 1, 1, 1, 0, 0, 0, 0}},
        {{{"ab", -20}, {"gb", 300}}, {1, 1, 1, 1, 0, 300, 0, -20}},
        {{{"ba", 200}, {"aa", 25}, {"rb", 7}}, {1, 1, 2, 0.25f, 7, 0, 0, 0}},
        {{}, {1, 1, 1, 1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        // Each case must start from the identity, because members that are not given keep whatever
        // the previous case left.
        mc->SetPlacementColorTransform(VColorTransform());
        VASScriptObject* source = VASScriptObject::Create(Ctx());
        ASSERT_NE(source, nullptr);
        for (const auto& member : c.members)
            source->SetMemberRaw(Ctx().GetLookup(), Ctx().GetLookup().Intern(member.first), VASVariant(member.second),
                                 0);
        VASVariant value;
        value.SetObject(source);
        // The creator's reference is given up only after value refers to the object, which must
        // live on for the call below.
        source->ReleaseChecked();
        Call(object, "setTransform", {value});
        EXPECT_EQ(Fields(mc->GetColorTransform()), c.expected) << c.members.size();
    }

    // A member found on the prototype counts as given.
    mc->SetPlacementColorTransform(VColorTransform());
    VASScriptObject* base = VASScriptObject::Create(Ctx());
    // derived has base as its prototype and no member of its own, so "ra" can only be found
    // through the chain.
    VASScriptObject* derived = VASScriptObject::Create(Ctx().GetLookup(), base);
    base->SetMemberRaw(Ctx().GetLookup(), Ctx().GetLookup().Intern("ra"), VASVariant(int32_t(50)), 0);
    VASVariant derivedValue;
    derivedValue.SetObject(derived);
    base->ReleaseChecked();
    derived->ReleaseChecked();
    Call(object, "setTransform", {derivedValue});
    EXPECT_FLOAT_EQ(mc->GetColorTransform().redMultiply, 0.5f);
    EXPECT_EQ(Call(object, "getTransform").ToScriptable(Ctx()) != nullptr, true);
    // The stored 0.5 is turned back into a percentage, 50.
    EXPECT_EQ(Text(Member(Call(object, "getTransform"), "ra")), "50");

    // Not an object: nothing changes.
    Call(object, "setTransform", {Int(3)});
    // The multiplier is still 0.5 from the step before, so both a write and a reset to 1 would be
    // noticed.
    Call(object, "setTransform", {});
    EXPECT_FLOAT_EQ(mc->GetColorTransform().redMultiply, 0.5f);
}

TEST_F(ColorTest, GetTransformOfAnUntouchedClipHasExactlyTheEightKeys)
{
    VASVariant object = New(color, {Str("mc")});
    VASVariant transform = Call(object, "getTransform");
    VASScriptable* face = transform.ToScriptable(Ctx());
    ASSERT_NE(face, nullptr);
    OrderVisitor visitor(Ctx());
    // Visits the object's members and collects their text in visitor.names, which the loop below
    // takes apart.
    face->VisitMembers(Ctx().GetLookup(), visitor, 0, face);
    // Enumeration follows the member table, so the keys are compared as a set.
    std::vector<std::string> members;
    for (size_t start = 0; start < visitor.names.size();)
    {
        // The last entry has no space after it, so end becomes the text's size; start then lies
        // past the end and the loop stops.
        size_t end = visitor.names.find(' ', start);
        if (end == std::string::npos)
            end = visitor.names.size();
        members.push_back(visitor.names.substr(start, end - start));
        start = end + 1;
    }
    std::sort(members.begin(), members.end());
    // An untouched clip reads 100 for each multiplier and 0 for each offset, and the exact
    // comparison also rules out additional keys.
    EXPECT_EQ(members, (std::vector<std::string>{"aa=100", "ab=0", "ba=100", "bb=0", "ga=100", "gb=0", "ra=100",
                                                 "rb=0"}));
}

TEST_F(ColorTest, GetRGBReportsOnlyTheOffsetsCutToTheirLowByte)
{
    VASVariant object = New(color, {Str("mc")});
    VColorTransform t;
    // The multiplier is set to show that it has no influence on the packed colour.
    t.redMultiply = 0.5f;
    t.redAdd = 300.7f;   // 300 -> 0x2C
    t.greenAdd = -1.5f;  // -1 -> 0xFF
    t.blueAdd = 64.9f;   // 64
    mc->SetPlacementColorTransform(t);
    // The three bytes are packed as 0x2C << 16 | 0xFF << 8 | 0x40.
    EXPECT_EQ(Call(object, "getRGB").ToInt32(Ctx()), 0x2CFF40);
}

TEST_F(ColorTest, SettersStopTheClipFollowingItsTimeline)
{
    for (const char* method : {"setRGB", "setTransform"})
    {
        // Switched on again in each pass, since the setter of the previous pass has switched it
        // off.
        mc->SetFollowsTimeline(true);
        ASSERT_TRUE(mc->FollowsTimeline());
        VASVariant object = New(color, {Str("mc")});
        // setTransform gets back exactly what getTransform returned, so the clip must leave its
        // timeline even though no colour value changes.
        VASVariant argument = std::string(method) == "setRGB" ? Int(5) : Call(object, "getTransform");
        Call(object, method, {argument});
        EXPECT_FALSE(mc->FollowsTimeline()) << method;
    }
}

TEST_F(ColorTest, RemovedClipGivesUndefinedAndIgnoresSetters)
{
    QvxSprite* gone = Clip("gone");
    ASSERT_NE(gone, nullptr);
    VASVariant object = New(color, {Str("gone")});
    ASSERT_EQ(Call(object, "getRGB").ToInt32(Ctx()), 0);
    Call(ClipValue("gone"), "removeMovieClip");
    // Confirms that the first clip is gone before the name is used again; otherwise the rest would
    // prove nothing.
    ASSERT_EQ(Clip("gone"), nullptr);
    // A new clip under the same name is not the Color's target.
    Call(ClipValue(""), "createEmptyMovieClip", {Str("gone"), Int(6)});
    QvxSprite* again = Clip("gone");
    ASSERT_NE(again, nullptr);
    // The getters ignore the argument. Had setRGB followed the name instead of the original clip,
    // 0x102030 would show up in the new clip's transform.
    for (const char* method : {"getRGB", "getTransform", "setRGB", "setTransform"})
        EXPECT_TRUE(Call(object, method, {Int(0x102030)}).IsUndefined()) << method;
    EXPECT_TRUE(again->GetColorTransform().IsIdentity());
    EXPECT_TRUE(TakeScriptErrors().empty()) << "a lost target is silent";
}

TEST_F(ColorTest, PrototypeAnswersUndefinedQuietlyButAnotherThisIsAnError)
{
    // The prototype passes the check of `this` but has no clip, so it answers undefined in
    // silence. A plain object fails that check and logs the error.
    VASVariant prototype = Member(color, "prototype");
    for (const char* method : {"getRGB", "getTransform"})
        EXPECT_TRUE(Call(prototype, method).IsUndefined()) << method;
    EXPECT_TRUE(TakeScriptErrors().empty());

    VASVariant getRGB = Member(prototype, "getRGB");
    VASScriptObject* plain = VASScriptObject::Create(Ctx());
    EXPECT_TRUE(CallFunction(getRGB, plain, {}).IsUndefined());
    plain->ReleaseChecked();
    EXPECT_EQ(TakeScriptErrors(),
              std::vector<std::string>{"Error: Null or invalid 'this' is used for a method of Color class.\n"});
}

// Whether a Color has found its clip is read from getRGB: an integer when bound, undefined when
// not.
TEST_F(ColorTest, ConstructorTargets)
{
    struct Case
    {
        const char* label;
        VASVariant argument;
        bool bound;
        bool error;
    };
    // A string that names no clip is of an accepted type, so it leaves the Color unbound without
    // the type message. A number or undefined does log it.
    const Case cases[] = {
        {"clip value", ClipValue("mc"), true, false},
        {"path", Str("_level0.mc"), true, false},
        {"unknown path", Str("nothere"), false, false},
        {"number", Int(3), false, true},
        {"undefined", VASVariant(), false, true},
    };
    for (const Case& c : cases)
    {
        // Empties the list first, so that messages from an earlier case are not counted for this
        // one.
        TakeScriptErrors();
        VASVariant object = New(color, {c.argument});
        EXPECT_EQ(Call(object, "getRGB").GetType() == kVASTypeInteger, c.bound) << c.label;
        const std::vector<std::string> errors = TakeScriptErrors();
        // Searches for this one message rather than comparing the whole list, so other messages in
        // a case do not matter.
        const bool logged =
            std::find(errors.begin(), errors.end(), "Error: Invalid movie clip path; neither string nor object\n") !=
            errors.end();
        EXPECT_EQ(logged, c.error) << c.label;
    }
    // Without an argument there is no target and no message.
    VASVariant bare = New(color);
    EXPECT_TRUE(Call(bare, "getRGB").IsUndefined());
    EXPECT_TRUE(TakeScriptErrors().empty());
    // Called as a function it makes a Color; on a Color it rebinds that one.
    VASVariant made = CallFunction(color, nullptr, {Str("mc")});
    EXPECT_EQ(made.ToScriptable(Ctx())->GetObjectType(), kVASObjectColor);
    EXPECT_EQ(Call(made, "getRGB").GetType(), kVASTypeInteger);
    // With an existing Color as `this`, the call must return that same object and not a new one;
    // bare, unbound until now, then answers with an integer.
    VASVariant rebound = CallFunction(color, bare.ToScriptable(Ctx()), {Str("mc")});
    EXPECT_EQ(rebound.ToScriptable(Ctx()), bare.ToScriptable(Ctx()));
    EXPECT_EQ(Call(bare, "getRGB").GetType(), kVASTypeInteger);
}
