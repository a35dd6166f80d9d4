/*
 * Checks flash.geom.Transform on clips in a small character tree, with scripts on one side and the
 * native characters on the other. A test usually sets a matrix or colour transform on a character,
 * runs ActionScript source through Run and compares the text it returns, or assigns from the
 * script and inspects the character. Run's result lists the traced values and then the value of
 * the last expression, parted by "|". Script names live on _global, so a variable set in one Run
 * is still there in the next one of the same test. Characters measure in twips and scripts in
 * pixels, 20 to 1.
 */
#include <cmath>

#include "kernel/math/VMatrix2D.h"
#include "player/QvxCharacter.h"
#include "script/classes/VASBuiltinClasses.h"
#include "script/vm/VASClassServices.h"
#include "tests/player/ScriptCharacterFixture.h"
#include "tests/script/classes/GeomScriptFixture.h"

namespace
{
// Formats as the script engine does, so that computed expectations match the script's text
// exactly.
std::string F(float value)
{
    char buffer[32];
    return VAS_NumberToString(double(value), buffer, sizeof buffer, 10);
}

// The translation is in twips: 210 reads as 10.5 in a script. The shears keep their defaults.
VMatrix2D Scale(float sx, float sy, float tx, float ty)
{
    VMatrix2D m;
    m.sx = sx;
    m.sy = sy;
    m.tx = tx;
    m.ty = ty;
    return m;
}
}  // namespace

// A movie root without a movie: level 0 runs the scripts, "mc" names a clip inside it
// (content 0..200 x 0..100 twips) and "parent" a clip that holds "child".
class VASTransformTest : public ScriptCharacterTest
{
protected:
    void SetUp() override
    {
        ScriptCharacterTest::SetUp();
        // Saved before the builtin services are registered over them, so that TearDown can put
        // them back.
        m_savedServices = VAS_GetClassServices();
        VAS_RegisterBuiltinClassServices();
        // The movie root of the player has no class factories yet: build the geometry
        // classes on its flash.geom directly.
        for (uint32_t id : {uint32_t(kVASBuiltinMatrix), uint32_t(kVASBuiltinPoint), uint32_t(kVASBuiltinRectangle),
                            uint32_t(kVASBuiltinColorTransform), uint32_t(kVASBuiltinTransform)})
            ASSERT_FALSE(VAS_GetBuiltinClassFactory(id)(Runtime()).IsEmpty());
        level0->level = 0;
        mc = Make(level0, VRectF{0, 0, 200, 100}, kVASObjectSprite, "mc");
        parent = Make(level0, VRectF{0, 0, 20, 20}, kVASObjectSprite, "parent");
        child = Make(parent, VRectF{0, 0, 20, 20}, kVASObjectSprite, "child");
        m_ctx = new VASRunContext();
        m_ctx->Init(level0);
        // Binds each clip to its own name on _global, which is how the scripts find mc, parent and
        // child.
        for (TestScriptCharacter* c : {mc, parent, child})
        {
            VASVariant value;
            value.SetCharacter(c);
            Runtime()->GetGlobal()->SetMemberRaw(m_ctx->GetLookup(), Atom(c->GetName().GetText()), value, 0);
        }
    }
    void TearDown() override
    {
        // The context is missing when an assertion stops SetUp early. Otherwise its stack is
        // emptied and its target released before it is deleted, all of it before the base class
        // tears down.
        if (m_ctx)
        {
            m_ctx->GetStack().Pop(m_ctx->GetStack().GetTopIndex());
            m_ctx->SetTarget(nullptr);
            delete m_ctx;
        }
        VAS_SetClassServices(m_savedServices);
        ScriptCharacterTest::TearDown();
    }

    // Script characters keep no variables without a sprite's object: the scripts' names
    // live on _global.
    std::string Run(const std::string& source)
    {
        return GeomScript::Run(*m_ctx, Runtime(), heap, log, source, true);
    }

    // A property as scripts read it (_x, _xscale, _alpha ...), as text.
    std::string Property(TestScriptCharacter* c, int number)
    {
        // Reads the property from the character itself, past the Transform, so that a test sees
        // the effect of an assignment on the clip.
        VASVariant value;
        if (!c->GetProperty(number, &value, false))
            return "<none>";
        char buffer[32];
        return VAS_NumberToString(value.ToNumber(*m_ctx), buffer, sizeof buffer, 10);
    }

    TestScriptCharacter* mc = nullptr;
    TestScriptCharacter* parent = nullptr;
    TestScriptCharacter* child = nullptr;

private:
    // Owned by the fixture: made in SetUp, deleted in TearDown.
    VASRunContext* m_ctx = nullptr;
    VASClassServices m_savedServices;
};

// t.matrix hands out one object and refills it at each read, while the concatenated form makes a
// new object each time.
TEST_F(VASTransformTest, MatrixIsOneObjectRefreshedOnEachReadAndConcatenatedFormsAreNew)
{
    mc->SetMatrix(Scale(1, 1, 210, 40));
    EXPECT_EQ(Run("t = new flash.geom.Transform(mc); m = t.matrix; trace(m === t.matrix); "
                  "trace(t.concatenatedMatrix === t.concatenatedMatrix); trace(m.tx); m.ty"),
              "true|false|10.5|2");
    // A matrix kept from an earlier read follows the character on the next read.
    mc->SetMatrix(Scale(1, 1, 100, 0));
    // The first trace still shows the old 10.5, because moving the character does not touch the
    // object. The bare read of t.matrix refreshes it, and m, being the same object, then shows 100
    // / 20 = 5.
    EXPECT_EQ(Run("trace(m.tx); t.matrix; m.tx"), "10.5|5");
}

TEST_F(VASTransformTest, ConcatenatedMatrixAppliesTheParentsAfterTheCharacter)
{
    // The child's 10 pixels are doubled by the parent to 20. In the opposite order the offset
    // would stay 10, so the result tells the two orders apart.
    parent->SetMatrix(Scale(2, 2, 0, 0));
    child->SetMatrix(Scale(1, 1, 200, 0));
    EXPECT_EQ(Run("t = new flash.geom.Transform(child); trace(t.matrix.tx); c = t.concatenatedMatrix; "
                  "trace(c.a); c.tx"),
              "10|2|20");
}

TEST_F(VASTransformTest, PixelBoundsRoundHalfUpThenCutTowardZero)
{
    struct Row
    {
        float left;   // content left edge, twips
        std::string x;  // pixelBounds.x
    };
    // The second row separates truncation from rounding down: -1 + 0.5 is -0.5, which truncates to
    // 0 but would round down to -1.
    const Row rows[] = {
        {210, F(std::trunc(210.0f / 20.0f + 0.5f))},  // 10.5 px: 11
        {-20, "0"},                                   // -1 px: trunc(-0.5) is 0
        {-10, "0"},                                   // -0.5 px
        {-30, "-1"},                                  // -1.5 px: trunc(-1) is -1
    };
    for (const Row& row : rows)
    {
        // The content is 200 by 100 twips in each row, so width and height stay 10 and 5. They are
        // not the difference of rounded edges: with a left edge of -20 the edges become 0 and 9,
        // yet the width is 10.
        mc->bounds = VRectF{row.left, 0, row.left + 200, 100};
        mc->SetMatrix(VMatrix2D());
        EXPECT_EQ(Run("t = new flash.geom.Transform(mc); b = t.pixelBounds; trace(b === t.pixelBounds); "
                      "trace(b.x); trace(b.width); b.height"),
                  "true|" + row.x + "|10|5")
            << row.left;
    }
}

TEST_F(VASTransformTest, AssigningAMatrixMovesAndScalesTheCharacter)
{
    EXPECT_EQ(Run("t = new flash.geom.Transform(mc); t.matrix = new flash.geom.Matrix(2, 0, 0, 2, 5, 5); t.matrix.a"),
              "2");
    // The script's 5 pixels arrive as 100 twips, and the properties follow: a scale of 2 reads as
    // 200 percent.
    EXPECT_EQ(mc->GetMatrix().tx, 100.0f);
    EXPECT_EQ(Property(mc, kQvxMemberXScale), "200");
    EXPECT_EQ(Property(mc, kQvxMemberX), "5");
    EXPECT_EQ(Property(mc, kQvxMemberRotation), "0");
    // Only a Matrix is taken; the name never becomes an own member.
    EXPECT_EQ(Run("t.matrix = {a: 3, tx: 9}; t.matrix = 7; t.matrix.tx"), "5");
    EXPECT_EQ(Property(mc, kQvxMemberXScale), "200");
    // A quarter turn reads back as a rotation of 90 degrees.
    Run("t.matrix = new flash.geom.Matrix(0, 1, -1, 0, 0, 0)");
    EXPECT_EQ(Property(mc, kQvxMemberRotation), "90");
    // Later property writes start from the new matrix.
    VASVariant scale(50.0);
    // Setting one scale rebuilds the matrix from its parts. Rotation 90 and an X scale of 100 must
    // come from the matrix just assigned; a kept 200 would mean that the parts were stale.
    ASSERT_TRUE(mc->SetProperty(kQvxMemberYScale, scale, false));
    EXPECT_EQ(Property(mc, kQvxMemberRotation), "90");
    EXPECT_EQ(Property(mc, kQvxMemberXScale), "100");
}

TEST_F(VASTransformTest, AssigningAColorTransformTakesTheCharacterFromTheTimeline)
{
    // The starting state is asserted, so that the later check proves a change made by the
    // assignment.
    ASSERT_TRUE(mc->FollowsTimeline());
    // The four multipliers come first, then the four offsets. The alpha multiplier 0.5 reads back
    // as an _alpha of 50, and the red offset 10 is stored as it is, without a conversion to twips.
    EXPECT_EQ(Run("t = new flash.geom.Transform(mc); t.colorTransform = new flash.geom.ColorTransform(1, 1, 1, 0.5, "
                  "10, 0, 0, 0); c = t.colorTransform; trace(c.redOffset); c === t.colorTransform"),
              "10|true");
    EXPECT_FALSE(mc->FollowsTimeline());
    EXPECT_EQ(mc->GetColorTransform().redAdd, 10.0f);
    EXPECT_EQ(Property(mc, kQvxMemberAlpha), "50");
    // A plain object is ignored although it has a fitting member, so the alpha stays at 50.
    Run("t.colorTransform = {alphaMultiplier: 1}");
    EXPECT_EQ(Property(mc, kQvxMemberAlpha), "50");
}

TEST_F(VASTransformTest, ConcatenatedColorTransformAppliesTheCharacterFirst)
{
    VColorTransform outer;
    outer.redMultiply = 0.5f;
    outer.redAdd = 10;
    VColorTransform inner;
    inner.redMultiply = 2;
    inner.redAdd = 4;
    parent->SetColorTransform(outer);
    child->SetColorTransform(inner);
    // red = 0.5 * (2 * r + 4) + 10
    EXPECT_EQ(Run("c = (new flash.geom.Transform(child)).concatenatedColorTransform; trace(c.redMultiplier); "
                  "c.redOffset"),
              F(0.5f * 2.0f) + "|" + F(0.5f * 4.0f + 10.0f));
}

TEST_F(VASTransformTest, ARemovedClipReadsUndefinedAndIdentities)
{
    // The Transform is made and used while the clip is still there, so the next Run works with one
    // that has lost its character.
    EXPECT_EQ(Run("t = new flash.geom.Transform(mc); t.matrix.tx"), "0");
    mc->OnRemoved();
    // The clip's own values become undefined, while the concatenated ones fall back to identities.
    // The assigned scale of 2 leaves no trace in them.
    EXPECT_EQ(Run("trace(t.matrix); trace(t.colorTransform); trace(t.pixelBounds); t.matrix = "
                  "new flash.geom.Matrix(2, 0, 0, 2, 0, 0); trace(t.concatenatedMatrix); t.concatenatedColorTransform"),
              "undefined|undefined|undefined|(a=1, b=0, c=0, d=1, tx=0, ty=0)|(redMultiplier=1, greenMultiplier=1, "
              "blueMultiplier=1, alphaMultiplier=1, redOffset=0, greenOffset=0, blueOffset=0, alphaOffset=0)");
}

TEST_F(VASTransformTest, ConstructionNeedsACharacter)
{
    // Called as a function without a character it makes nothing; `new` keeps the object
    // the machine made, which has no character.
    EXPECT_EQ(Run("trace(flash.geom.Transform()); trace(flash.geom.Transform(5)); t = flash.geom.Transform(mc); "
                  "trace(t.matrix.a); t = new flash.geom.Transform(5); trace(t.matrix); t.concatenatedMatrix"),
              "undefined|undefined|1|undefined|(a=1, b=0, c=0, d=1, tx=0, ty=0)");
}

TEST_F(VASTransformTest, ReplacedColorTransformConstructorStillGivesAWorkingColorTransform)
{
    mc->SetMatrix(Scale(1, 1, 0, 0));
    VColorTransform cx;
    cx.greenAdd = 7;
    mc->SetColorTransform(cx);
    for (const char* replacement : {"Array", "Object"})
    {
        // The scripts' constructor is replaced, yet the read still gives an object with the clip's
        // green offset and a toString method.
        EXPECT_EQ(Run(std::string("flash.geom.ColorTransform = ") + replacement +
                      "; t = new flash.geom.Transform(mc); c = t.colorTransform; trace(c.greenOffset); "
                      "c.toString == undefined"),
                  "7|false")
            << replacement;
    }
}

TEST_F(VASTransformTest, PrototypeCarriesTheNamesAndTakesWritesWithoutEffect)
{
    // The write is dropped without an error, the delete is refused, and reads give undefined
    // because the prototype has no character behind it.
    EXPECT_EQ(Run("pr = flash.geom.Transform.prototype; pr.matrix = new flash.geom.Matrix(); trace(pr.matrix); "
                  "trace(delete pr.matrix); pr.concatenatedMatrix"),
              "undefined|false|undefined");
    VASScriptObject* prototype = Runtime()->GetPrototype(kVASBuiltinTransform);
    ASSERT_NE(prototype, nullptr);
    const VASLookupContext lookup{Runtime(), 8};
    for (const char* name : {"matrix", "colorTransform", "pixelBounds"})
    {
        VASVariant* slot = prototype->FindOwnSlot(lookup, Atom(name));
        ASSERT_NE(slot, nullptr) << name;
        // These names take assignments, so they lack the read-only flag that the concatenated ones
        // carry below. The comparison is exact.
        EXPECT_EQ(slot->GetAttributes(), kVASAttrDontDelete) << name;
    }
    for (const char* name : {"concatenatedMatrix", "concatenatedColorTransform"})
    {
        VASVariant* slot = prototype->FindOwnSlot(lookup, Atom(name));
        ASSERT_NE(slot, nullptr) << name;
        EXPECT_EQ(slot->GetAttributes(), kVASAttrDontDelete | kVASAttrReadOnly) << name;
    }
}

TEST_F(VASTransformTest, HeldObjectsOutliveADroppedTransformAndCyclesAreCollected)
{
    mc->SetMatrix(Scale(1, 1, 40, 0));
    // A matrix kept from a read stays valid when its Transform is gone.
    Run("t = new flash.geom.Transform(mc); m = t.matrix; t = undefined");
    Runtime()->GetCollector()->Collect(nullptr);
    EXPECT_EQ(Run("m.tx"), "2");
    // A Transform reachable only through a cycle with its own objects is reclaimed.
    Run("t = new flash.geom.Transform(mc); c = t.colorTransform; c.owner = t; b = t.pixelBounds; b.owner = t; "
        "t.matrix.owner = t; t = undefined; c = undefined; b = undefined; m = undefined");
    VASCycleCollector::Totals totals;
    ASSERT_TRUE(Runtime()->GetCollector()->Collect(&totals));
    // The Transform, its three objects (and what they hold) are freed.
    EXPECT_GE(totals.objectsFreed, 4u);
}

TEST_F(VASTransformTest, TheTransformServiceBindsANewTransformToTheClip)
{
    mc->SetMatrix(Scale(3, 3, 60, 0));
    // A context of its own, apart from the fixture's, to call the service as native code does.
    VASRunContext ctx;
    ctx.Init(level0);
    VASScriptObject* transform = VAS_NewTransform(ctx, mc);
    ASSERT_NE(transform, nullptr);
    EXPECT_EQ(transform->GetObjectType(), kVASObjectTransform);
    VASVariant matrix;
    ASSERT_TRUE(transform->GetMember(ctx, Atom("matrix"), &matrix));
    VASVariant a, tx;
    ASSERT_TRUE(matrix.ToObject(ctx)->GetMember(ctx, Atom("a"), &a));
    ASSERT_TRUE(matrix.ToObject(ctx)->GetMember(ctx, Atom("tx"), &tx));
    EXPECT_EQ(a.ToNumber(ctx), 3.0);
    EXPECT_EQ(tx.ToNumber(ctx), 3.0);
    // The service returned a reference that belongs to the caller, so it is given back here. The
    // target is then cleared before the local context is destroyed, as TearDown does for the
    // fixture's.
    transform->ReleaseChecked();
    ctx.SetTarget(nullptr);
}
