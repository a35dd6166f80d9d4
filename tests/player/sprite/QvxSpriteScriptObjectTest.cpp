/*
 * Checks the script object that stands for a sprite: the MovieClip prototype behind it, its
 * button-handler bits, its way back to the sprite and its renderer record. Two button facts are
 * kept apart throughout: a bit mask fed by members assigned on the object itself, and a flag
 * raised by handlers found along a class prototype chain. The tests of such an object typically
 * take a character from the fixture, aim a run context at it, build the object through a shared
 * helper and release it themselves at the end.
 */
#include "player/sprite/QvxSpriteScriptObject.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "player/sprite/VASMovieClipPrototype.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "tests/player/ScriptCharacterFixture.h"

namespace
{
class SpriteScriptObjectTest : public ScriptCharacterTest
{
protected:
    // A script object of `sprite` with the runtime's MovieClip prototype.
    QvxSpriteScriptObject* MakeObject(TestScriptCharacter* sprite, VASScriptObject* prototype = nullptr)
    {
        // A null prototype selects the runtime's shared MovieClip one; a caller passes its own
        // only to test how the prototype chain affects the object.
        if (!prototype)
            prototype = Runtime()->GetPrototype(kVASBuiltinMovieClip);
        QvxSpriteScriptObject* object = QvxSpriteScriptObject::Create(sprite, Runtime(), prototype);
        // gtest's ASSERT macros return without a value, so they cannot stand in a function that
        // returns a pointer. This check only records the failure, and callers assert on the result
        // again before using it.
        EXPECT_NE(object, nullptr);
        return object;
    }
};

// Gathers the names a member visit reports and ignores values and attributes. The names form a
// set, so a count of 1 proves that a name was reported, not that it was reported only once.
class NameCollector : public VASMemberVisitor
{
public:
    void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) override
    {
        (void)value;
        (void)attributes;
        names.insert(name.GetText());
    }
    std::set<std::string> names;
};

TEST_F(SpriteScriptObjectTest, RuntimeStartUpBuildsTheMovieClipPrototypeWithItsSixMembers)
{
    VASScriptObject* prototype = Runtime()->GetPrototype(kVASBuiltinMovieClip);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(prototype->GetObjectType(), kVASObjectMovieClip);
    EXPECT_EQ(prototype->GetPrototype(), Runtime()->GetPrototype(kVASBuiltinObject));

    const VASLookupContext lookup{Runtime(), 7};
    struct Row
    {
        // The value column is compared only in boolean rows; for the unset members it is a filler.
        const char* name;
        int type;
        bool value;
    };
    const Row rows[] = {
        {"useHandCursor", kVASTypeBoolean, true}, {"enabled", kVASTypeUnset, false},
        {"scale9Grid", kVASTypeUnset, false},     {"tabIndex", kVASTypeUnset, false},
        {"trackAsMenu", kVASTypeUnset, false},    {"transform", kVASTypeUnset, false},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        VASVariant value;
        // The lookup must succeed for the unset members too: being present with no value is
        // different from being absent, and the members are declared on the prototype either way.
        ASSERT_TRUE(prototype->FindMember(lookup, Atom(row.name), &value));
        EXPECT_EQ(value.GetType(), row.type);
        EXPECT_EQ(value.GetAttributes(), kVASAttrDontEnum | kVASAttrDontDelete);
        if (row.type == kVASTypeBoolean)
        {
            EXPECT_EQ(value.GetBool(), row.value);
        }
        // DontDelete keeps them.
        EXPECT_FALSE(prototype->DeleteMember(lookup, Atom(row.name)));
    }

    // _global.MovieClip is the constructor the prototype is linked to.
    VASVariant constructor;
    // The link is checked in both directions: the constructor's "prototype" must be this very
    // object, and the prototype's "constructor" must lead back to the same function. Comparing
    // addresses rules out an equal-looking copy.
    ASSERT_TRUE(Runtime()->GetGlobal()->GetMemberRaw(lookup, Atom("MovieClip"), &constructor));
    ASSERT_EQ(constructor.GetType(), kVASTypeFunction);
    VASVariant linked;
    ASSERT_TRUE(constructor.GetObject()->GetMemberRaw(lookup, Atom("prototype"), &linked));
    EXPECT_EQ(linked.GetObject(), prototype);
    VASVariant back;
    ASSERT_TRUE(prototype->GetMemberRaw(lookup, Atom("constructor"), &back));
    EXPECT_EQ(back.GetObject(), constructor.GetObject());
}

TEST_F(SpriteScriptObjectTest, PrototypeMembersAreHiddenFromEnumerationButVisibleWithDontEnum)
{
    VASScriptObject* prototype = Runtime()->GetPrototype(kVASBuiltinMovieClip);
    ASSERT_NE(prototype, nullptr);
    const VASLookupContext lookup{Runtime(), 7};
    NameCollector plain;
    prototype->VisitMembers(lookup, plain, 0, nullptr);
    // gtest evaluates the streamed message only when the check fails, so begin() is dereferenced
    // only when the set holds a name to show.
    EXPECT_TRUE(plain.names.empty()) << *plain.names.begin();

    NameCollector all;
    // With DontEnum members asked for, the five unset members must still be reported although
    // placeholders are excluded, so an unset value does not make a member a placeholder. Further
    // names in the set do not fail the test.
    prototype->VisitMembers(lookup, all, kVASVisitDontEnum | kVASVisitNoPlaceholders, nullptr);
    for (const char* name : {"useHandCursor", "enabled", "scale9Grid", "tabIndex", "trackAsMenu", "transform"})
        EXPECT_EQ(all.names.count(name), 1u) << name;
}

TEST_F(SpriteScriptObjectTest, NewMovieClipMakesAMovieClipObjectOfNoSprite)
{
    const VASLookupContext lookup{Runtime(), 7};
    VASVariant constructor;
    ASSERT_TRUE(Runtime()->GetGlobal()->GetMemberRaw(lookup, Atom("MovieClip"), &constructor));
    // The cast has no check of its own; it rests on the global MovieClip being a function, which
    // the start-up test asserts.
    VASCallable* function = static_cast<VASCallable*>(constructor.GetObject());
    VASRunContext ctx;
    ctx.SetLookup(Runtime(), 7);
    ctx.Init(level0);
    VASScriptObject* made = function->CreateNewObject(ctx);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetObjectType(), kVASObjectMovieClip);
    EXPECT_EQ(made->GetPrototype(), Runtime()->GetPrototype(kVASBuiltinMovieClip));
    // An object made by script has the MovieClip type and prototype but no sprite behind it, so
    // code that asks for the owner has to accept null here.
    EXPECT_EQ(made->GetOwnerCharacter(), nullptr);
    made->ReleaseChecked();
}

TEST_F(SpriteScriptObjectTest, AssigningANewButtonHandlerSetsItsBitAndDeletingClearsIt)
{
    TestScriptCharacter* clip = Make(level0, VRectF(), kVASObjectSprite, "clip");
    struct Row
    {
        const char* name;
        uint16_t bit;
    };
    // The twelve button names take one bit each, doubling from 0x1 for onPress to 0x800 for
    // onDragOutAux. The rows with 0 must leave the mask untouched.
    const Row rows[] = {
        {"onPress", 0x1},
        {"onRelease", 0x2},
        {"onReleaseOutside", 0x4},
        {"onRollOver", 0x8},
        {"onRollOut", 0x10},
        {"onDragOver", 0x20},
        {"onDragOut", 0x40},
        {"onPressAux", 0x80},
        {"onReleaseAux", 0x100},
        {"onReleaseOutsideAux", 0x200},
        {"onDragOverAux", 0x400},
        {"onDragOutAux", 0x800},
        {"onLoad", 0},       // a handler, but no button's
        {"onEnterFrame", 0},
        {"on", 0},           // too short
        {"press", 0},
    };
    VASRunContext ctx;
    ctx.SetLookup(Runtime(), 7);
    ctx.Init(clip);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A fresh object for each row starts with an empty mask, so the comparison below shows
        // that the name sets exactly its own bit and no other.
        QvxSpriteScriptObject* object = MakeObject(clip);
        ASSERT_NE(object, nullptr);
        // A plain number serves as the handler: the bit follows from the member's name, not from
        // the value being callable.
        VASVariant handler(1.0);
        EXPECT_TRUE(object->SetMember(ctx, Atom(row.name), handler, 0));
        EXPECT_EQ(object->GetButtonHandlerMask(), row.bit);
        if (row.bit)
        {
            // Deleting first also makes the name new again, which the raw assignment below needs
            // in order to set the bit a second time.
            EXPECT_TRUE(object->DeleteMember(ctx.GetLookup(), Atom(row.name)));
            EXPECT_EQ(object->GetButtonHandlerMask(), 0);
            // SetMemberRaw counts as an assignment too.
            EXPECT_TRUE(object->SetMemberRaw(ctx.GetLookup(), Atom(row.name), handler, 0));
            EXPECT_EQ(object->GetButtonHandlerMask(), row.bit);
        }
        // The flag stays false even when the mask is not 0: after onPress the mask is 0x1, yet no
        // class prototype has supplied a handler.
        EXPECT_FALSE(object->HasButtonHandlers());
        object->ReleaseChecked();
    }
}

TEST_F(SpriteScriptObjectTest, ReassigningAnExistingHandlerDoesNotRestoreAClearedBit)
{
    TestScriptCharacter* clip = Make(level0, VRectF(), kVASObjectSprite, "clip");
    VASRunContext ctx;
    ctx.SetLookup(Runtime(), 7);
    ctx.Init(clip);
    QvxSpriteScriptObject* object = MakeObject(clip);
    ASSERT_NE(object, nullptr);
    object->SetMember(ctx, Atom("onPress"), VASVariant(1.0), 0);
    object->SetMember(ctx, Atom("onRelease"), VASVariant(1.0), 0);
    // 0x1 for onPress and 0x2 for onRelease add up to 0x3; taking onPress away must leave 0x2.
    EXPECT_EQ(object->GetButtonHandlerMask(), 0x3);
    // Only a name that is new on the object sets a bit; deleting one leaves the other.
    EXPECT_TRUE(object->DeleteMember(ctx.GetLookup(), Atom("onPress")));
    EXPECT_EQ(object->GetButtonHandlerMask(), 0x2);
    // Deleting a name the object never had reports false and must not disturb the bits of other
    // handlers.
    EXPECT_FALSE(object->DeleteMember(ctx.GetLookup(), Atom("onRollOut")));
    EXPECT_EQ(object->GetButtonHandlerMask(), 0x2);
    object->ReleaseChecked();
}

TEST_F(SpriteScriptObjectTest, TheRootMovieOfALevelNeverTakesButtonBits)
{
    VASRunContext ctx;
    ctx.SetLookup(Runtime(), 7);
    ctx.Init(level0);
    // Precondition of the test: level0 is its own root movie. That is what sets it apart from the
    // clips of the other tests, where the same onPress assignment gives 0x1.
    ASSERT_EQ(level0->GetRootMovie(), static_cast<VASScriptTarget*>(level0));
    QvxSpriteScriptObject* object = MakeObject(level0);
    ASSERT_NE(object, nullptr);
    object->SetMember(ctx, Atom("onPress"), VASVariant(1.0), 0);
    EXPECT_EQ(object->GetButtonHandlerMask(), 0);
    object->ReleaseChecked();
}

TEST_F(SpriteScriptObjectTest, AClassPrototypeDefiningAButtonHandlerMarksTheObjectAsAButton)
{
    TestScriptCharacter* clip = Make(level0, VRectF(), kVASObjectSprite, "clip");
    const VASLookupContext lookup{Runtime(), 7};
    VASScriptObject* objectPrototype = Runtime()->GetPrototype(kVASBuiltinObject);

    // A class prototype whose parent (not itself) defines onRelease, hidden from
    // enumeration: the whole chain counts, DontEnum members included.
    VASScriptObject* base = VASScriptObject::Create(lookup, objectPrototype);
    ASSERT_NE(base, nullptr);
    base->SetMemberRaw(lookup, Atom("onRelease"), VASVariant(1.0), kVASAttrDontEnum);
    VASScriptObject* derived = VASScriptObject::Create(lookup, base);
    ASSERT_NE(derived, nullptr);
    VASScriptObject* plain = VASScriptObject::Create(lookup, objectPrototype);
    ASSERT_NE(plain, nullptr);
    // onLoad is a handler but not a button's, so this prototype serves as the negative case:
    // linking to it must not raise the flag.
    plain->SetMemberRaw(lookup, Atom("onLoad"), VASVariant(1.0), 0);

    // At construction.
    QvxSpriteScriptObject* atConstruction = MakeObject(clip, derived);
    ASSERT_NE(atConstruction, nullptr);
    EXPECT_TRUE(atConstruction->HasButtonHandlers());
    // The inherited onRelease raises the flag but adds no bit, since nothing was assigned on the
    // object itself.
    EXPECT_EQ(atConstruction->GetButtonHandlerMask(), 0);

    // Through a later link; a prototype without handlers leaves the byte as it was.
    QvxSpriteScriptObject* linkedLater = MakeObject(clip, plain);
    ASSERT_NE(linkedLater, nullptr);
    EXPECT_FALSE(linkedLater->HasButtonHandlers());
    // Relinking has to search the new chain again: the object began with the plain prototype and
    // its flag was false until this call.
    linkedLater->SetProtoLink(lookup, derived);
    EXPECT_TRUE(linkedLater->HasButtonHandlers());

    // A movie-clip prototype is not searched: its handlers are the clip's own business.
    VASScriptObject* movieClipPrototype = Runtime()->GetPrototype(kVASBuiltinMovieClip);
    movieClipPrototype->SetMemberRaw(lookup, Atom("onPress"), VASVariant(1.0), 0);
    QvxSpriteScriptObject* ofMovieClip = MakeObject(clip, movieClipPrototype);
    ASSERT_NE(ofMovieClip, nullptr);
    EXPECT_FALSE(ofMovieClip->HasButtonHandlers());
    // The prototype belongs to the runtime and not to this test, so the added member is taken out
    // again. It was set without DontDelete, so unlike the built-in six it can be deleted.
    movieClipPrototype->DeleteMember(lookup, Atom("onPress"));

    // The objects go before the prototypes they link to, and derived before its parent base. The
    // MovieClip prototype is not released, because the test did not create it.
    ofMovieClip->ReleaseChecked();
    linkedLater->ReleaseChecked();
    atConstruction->ReleaseChecked();
    plain->ReleaseChecked();
    derived->ReleaseChecked();
    base->ReleaseChecked();
}

TEST_F(SpriteScriptObjectTest, TheObjectFindsItsSpriteThroughThePathReferenceOnlyWhileItLives)
{
    TestScriptCharacter* clip = Make(level0, VRectF(), kVASObjectSprite, "clip");
    QvxSpriteScriptObject* object = MakeObject(clip);
    ASSERT_NE(object, nullptr);
    QvxCharacterPathRef* ref = object->GetSpritePathRef();
    ASSERT_NE(ref, nullptr);
    // The object holds the same reference record as the clip, not one of its own, so clearing the
    // record's character once is seen through both.
    EXPECT_EQ(ref, clip->GetPathRef());
    EXPECT_EQ(object->GetOwnerCharacter(), static_cast<VASScriptTarget*>(clip));
    // The reference outlives the sprite's presence: cleared, the object names no one.
    ref->character = nullptr;
    EXPECT_EQ(object->GetOwnerCharacter(), nullptr);
    // The record is shared with the clip, so the pointer is put back before the object is released
    // and the fixture goes on using the clip.
    ref->character = clip;
    object->ReleaseChecked();
}

TEST_F(SpriteScriptObjectTest, RendererMembersFillTheRendererRecordAndStayReadable)
{
    TestScriptCharacter* clip = Make(level0, VRectF(), kVASObjectSprite, "clip");
    VASRunContext ctx;
    ctx.SetLookup(Runtime(), 7);
    ctx.Init(clip);
    QvxSpriteScriptObject* object = MakeObject(clip);
    ASSERT_NE(object, nullptr);
    // The record does not exist until a renderer member is assigned, so null means that none has
    // been set.
    EXPECT_EQ(object->GetRendererData(), nullptr);

    VASVariant text;
    text.SetAtom(Atom("glow"));
    object->SetMember(ctx, Atom("rendererString"), text, 0);
    // The pointer is fetched once and read again after the later assignments, so the test also
    // expects the record to be filled in place rather than replaced.
    const QvxSpriteRendererData* data = object->GetRendererData();
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->string.GetText(), "glow");
    EXPECT_EQ(data->flags, QvxSpriteRendererData::kHasString);

    text.SetAtom(Atom("2.5"));
    // The value is the text "2.5", which must be converted to the number 2.5. The flags
    // accumulate: the string's bit stays set when the float's is added.
    object->SetMember(ctx, Atom("rendererFloat"), text, 0);
    EXPECT_FLOAT_EQ(data->number, 2.5f);
    EXPECT_EQ(data->flags, QvxSpriteRendererData::kHasString | QvxSpriteRendererData::kHasFloat);

    // Not an array: the matrix stays unset.
    object->SetMember(ctx, Atom("rendererMatrix"), VASVariant(3.0), 0);
    EXPECT_EQ(data->matrixCount, 0u);

    VASVariant back;
    // Filling the record must not swallow the assignment: the script still reads "glow" back as an
    // ordinary member.
    ASSERT_TRUE(object->GetMember(ctx, Atom("rendererString"), &back));
    EXPECT_STREQ(back.ToAtom(ctx).GetText(), "glow");
    object->ReleaseChecked();
}
} // namespace
