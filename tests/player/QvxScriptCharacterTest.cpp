/*
 * Exercises script characters against a movie root: names and target paths, built-in members,
 * transforms, filters, dragging, clip events and removal. Tests make characters under level0 with
 * the fixture's Make, change them directly or through SetMember with a run context, then read back
 * flags, matrices, the path reference or the lists kept on the root. The root is shared by the
 * characters of a test, so order matters: a character is linked into the root before it joins the
 * play list, and a renderer state is installed before the filters that depend on it.
 */
#include "player/QvxScriptCharacter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "player/QvxTransformParts.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/objects/VASScriptObject.h"
#include "tests/player/ScriptCharacterFixture.h"
#include "tests/support/recording/RecordingRenderer.h"
#include "render/QvxRendererState.h"

namespace
{
const VRectF kBox{0, 0, 200, 100};

// An object of the Array type whose elements are plain members, so the character's
// reading of arrays is tested without the Array class.
class ArrayLike : public VASScriptObject
{
public:
    explicit ArrayLike(const VASLookupContext& lookup) : VASScriptObject(lookup) {}
    // The type number is what marks the object as an array; its elements and its length are set by
    // the test as ordinary members.
    int GetObjectType() const override { return kVASObjectArray; }
};
}

TEST_F(ScriptCharacterTest, NewCharacterStartsVisibleEnabledFollowingAndUnnamed)
{
    TestScriptCharacter* c = Make(level0, kBox);
    // The whole flag word is compared, so a change to any starting flag shows here.
    EXPECT_EQ(c->GetScriptFlags(), 0x5011u);
    EXPECT_TRUE(c->GetFlags() & kQvxCharacterIsScript);
    EXPECT_EQ(c->GetDepth(), -1);
    c->AssignInstanceName(Atom(""));
    EXPECT_TRUE(c->GetScriptFlags() & kQvxScriptNoName) << "an empty name is no name";
    c->AssignInstanceName(Atom("a"));
    EXPECT_FALSE(c->GetScriptFlags() & kQvxScriptNoName);
}

TEST_F(ScriptCharacterTest, TargetPathsFollowTheParentsAndLevels)
{
    level0->level = 0;
    TestScriptCharacter* a = Make(level0, kBox, kVASObjectSprite, "a");
    TestScriptCharacter* b = Make(a, kBox, kVASObjectScriptCharacter, "b");
    TestScriptCharacter* level3 = Make(nullptr, kBox);
    level3->level = 3;
    TestScriptCharacter* orphanParent = Make(nullptr, kBox, kVASObjectScriptCharacter);
    TestScriptCharacter* orphanChild = Make(orphanParent, kBox, kVASObjectScriptCharacter, "a");

    VString path;
    level0->AppendTargetPath(&path);
    EXPECT_STREQ(path.ToCStr(), "_level0");
    // The string still holds _level0 from the call above, yet the expected text is _level3 alone:
    // a level root replaces what is there instead of adding to it.
    level3->AppendTargetPath(&path);
    EXPECT_STREQ(path.ToCStr(), "_level3");
    // Each step down puts a dot and the character's name after its parent's path. That is why the
    // orphan's child, whose parent gives no text, ends up with a leading dot.
    EXPECT_STREQ(a->GetTargetPath().GetText(), "_level0.a");
    EXPECT_STREQ(b->GetTargetPath().GetText(), "_level0.a.b");
    EXPECT_STREQ(orphanChild->GetTargetPath().GetText(), ".a") << "a parentless non-sprite adds nothing";
    EXPECT_EQ(b->GetTargetPath(), Atom("_level0.a.b")) << "paths are interned atoms";
}

TEST_F(ScriptCharacterTest, AutomaticNamesCountFromOneAndRenamingKeepsThePlacedName)
{
    TestScriptCharacter* first = Make(level0, kBox);
    TestScriptCharacter* second = Make(level0, kBox);
    EXPECT_STREQ(first->GetName().GetText(), "instance1");
    EXPECT_STREQ(second->GetName().GetText(), "instance2");
    // The counter lives on the movie root. Two unnamed characters have used two numbers, and
    // level0 has used none.
    EXPECT_EQ(root->GetInstanceCounter(), 2u);

    TestScriptCharacter* c = Make(level0, kBox, kVASObjectSprite, "placed");
    QvxCharacterPathRef* ref = c->GetPathRef();
    ref->AddRef();  // as a script value holding the character would
    c->AssignInstanceName(Atom("renamed"));
    EXPECT_EQ(c->GetPathRef(), ref) << "a rename keeps the reference values hold";
    EXPECT_EQ(ref->instanceName, Atom("renamed"));
    // The reference holds two names: the target path follows the current one, while this one stays
    // as the character was first given it.
    EXPECT_EQ(ref->placedName, Atom("placed"));
    EXPECT_EQ(ref->MakeTargetPath(), Atom("_level0.renamed"));
    EXPECT_EQ(ref->character, static_cast<VASScriptTarget*>(c));
    ref->Release();
}

TEST_F(ScriptCharacterTest, RenamingAClipMovesThePathsOfEverythingBelowIt)
{
    level0->level = 0;
    TestScriptCharacter* a = Make(level0, kBox, kVASObjectSprite, "a");
    TestScriptCharacter* b = Make(a, kBox, kVASObjectSprite, "b");
    TestScriptCharacter* c = Make(b, kBox, kVASObjectScriptCharacter, "c");
    QvxCharacterPathRef* held = c->GetPathRef();
    held->AddRef();  // as a script value holding the character would
    // Reading the path before the rename gives c the chance to store it, and a stored path is what
    // would go stale when a clip two levels up changes its name.
    EXPECT_EQ(c->GetTargetPath(), Atom("_level0.a.b.c"));
    a->AssignInstanceName(Atom("z"));
    EXPECT_EQ(c->GetTargetPath(), Atom("_level0.z.b.c")) << "a deeper clip kept the path of before the rename";
    EXPECT_EQ(held->MakeTargetPath(), Atom("_level0.z.b.c"));
    VString path;
    c->AppendTargetPath(&path);
    EXPECT_STREQ(path.ToCStr(), "_level0.z.b.c");
    // Removal parts the reference from its character, so the path asked for next has to come from
    // what the reference itself still knows.
    c->OnRemoved();
    EXPECT_EQ(held->MakeTargetPath(), Atom("_level0.z.b.c")) << "a reference outliving its character keeps its path";
    held->Release();
}

TEST_F(ScriptCharacterTest, TakeOverPathRefMovesTheReferenceToTheNewCharacter)
{
    TestScriptCharacter* old = Make(level0, kBox, kVASObjectSprite, "clip");
    TestScriptCharacter* loaded = Make(level0, kBox);
    QvxCharacterPathRef* ref = old->GetPathRef();
    loaded->TakeOverPathRef(old);
    EXPECT_EQ(loaded->GetPathRef(), ref);
    EXPECT_EQ(ref->character, static_cast<VASScriptTarget*>(loaded));
    // The old character is left with no reference at all, so script values that held it through
    // the reference now reach the loaded one.
    EXPECT_EQ(old->GetExistingPathRef(), nullptr);
}

TEST_F(ScriptCharacterTest, BuiltinMemberLookupMatchesUnderscoreNamesWithoutCase)
{
    // 255 is the answer for a name that is no built-in member. Case is ignored for _x, _alpha and
    // _matrix3d, but _PARENT misses although _parent is found, so a leading underscore alone does
    // not decide it. Names without one, such as text and tabEnabled, must match exactly.
    struct Row
    {
        const char* name;
        uint32_t member;
    } rows[] = {
        {"_x", 0},          {"_X", 0},           {"_Alpha", 6},      {"_ALPHA", 6},  {"text", 38},
        {"TEXT", 255},      {"tabEnabled", 29},  {"TabEnabled", 255}, {"_parent", 22}, {"_PARENT", 255},
        {"$version", 114},  {"_Matrix3D", 112},  {"", 255},         {"_", 255},     {"useHandCursor", 31},
    };
    for (const Row& row : rows)
        EXPECT_EQ(QvxScriptCharacter::LookupBuiltinMemberId(Runtime(), Atom(row.name)), row.member) << row.name;
}

TEST_F(ScriptCharacterTest, ProtoMemberComparesByCaseOnlyFromVersionSeven)
{
    VASScriptObject* proto = VASScriptObject::Create(VASLookupContext{Runtime(), 7}, nullptr);
    ASSERT_NE(proto, nullptr);
    VASVariant value;
    value.SetObject(proto);
    struct Row
    {
        uint8_t version;
        const char* name;
        bool linked;
    } rows[] = {{6, "__PROTO__", true}, {6, "__proto__", true}, {7, "__PROTO__", false}, {7, "__proto__", true}};
    for (const Row& row : rows)
    {
        TestScriptCharacter* c = Make(level0, kBox, kVASObjectSprite, nullptr, row.version);
        VASRunContext ctx;
        // The row's version goes into both the character and the lookup, so the two agree on how
        // names compare.
        ctx.SetLookup(Runtime(), row.version);
        ctx.Init(c);
        c->SetMember(ctx, Atom(row.name), value, 0);
        EXPECT_EQ(c->GetPrototype() == proto, row.linked) << int(row.version) << " " << row.name;
        // Takes the link off again, so that no character from an earlier row still points at proto
        // when the test gives it up below.
        c->SetProtoLink(ctx.GetLookup(), nullptr);
    }
    proto->ReleaseChecked();
}

TEST_F(ScriptCharacterTest, WorldAndLevelTransformsComposeUpTheParents)
{
    TestScriptCharacter* parent = Make(level0, kBox);
    TestScriptCharacter* child = Make(parent, kBox);
    VMatrix2D stage;
    stage.tx = 1000;
    level0->SetMatrix(stage);
    VMatrix2D pm;
    pm.sx = 2;
    pm.tx = 100;
    parent->SetMatrix(pm);
    VMatrix2D cm;
    cm.tx = 10;
    child->SetMatrix(cm);

    VMatrix2D world;
    child->ComputeWorldMatrix(&world);
    // The child's offset is scaled by the parent before the parent's own move is added: 10 x 2 +
    // 100 = 120, and the stage makes it 1120. Composed the other way round, the first two would
    // give (10 + 100) x 2 = 220.
    EXPECT_EQ(world.tx, 1120.0f) << "child, then parent (x2 +100), then the stage (+1000)";
    EXPECT_EQ(world.sx, 2.0f);
    VMatrix2D levelMatrix;
    child->ComputeLevelMatrix(&levelMatrix);
    EXPECT_EQ(levelMatrix.tx, 120.0f) << "the level's own placement is left out";
    level0->ComputeLevelMatrix(&levelMatrix);
    EXPECT_EQ(levelMatrix.tx, 0.0f) << "a level root's level matrix is the identity";

    VColorTransform pc;
    pc.alphaMultiply = 0.5f;
    pc.redAdd = 4;
    parent->SetColorTransform(pc);
    VColorTransform cc;
    cc.alphaMultiply = 0.5f;
    cc.alphaAdd = 10;
    cc.redAdd = 8;
    child->SetColorTransform(cc);
    // The child's transform is applied first and the parent's to its result. The alpha multipliers
    // give 0.5 x 0.5 = 0.25, the alpha offset gives 10 x 0.5 = 5, and red, whose multiplier is
    // left at 1, gives 8 + 4 = 12.
    VColorTransform wc;
    child->ComputeWorldColorTransform(&wc);
    EXPECT_EQ(wc.alphaMultiply, 0.25f);
    EXPECT_EQ(wc.alphaAdd, 5.0f) << "the child's offset passes through the parent's multiplier";
    EXPECT_EQ(wc.redAdd, 12.0f);
    // wc still holds the child's result here, so an identity also shows that the call overwrites
    // its output instead of combining with it.
    level0->ComputeWorldColorTransform(&wc);
    EXPECT_TRUE(wc.IsIdentity());
}

TEST_F(ScriptCharacterTest, EffectiveBlendModeSkipsModesZeroToTwo)
{
    TestScriptCharacter* parent = Make(level0, kBox);
    TestScriptCharacter* child = Make(parent, kBox);
    // The search goes from the child upwards and stops at the first mode above 2: a child of 2
    // under a parent of 3 gives 3. When neither child nor parent has such a mode, the level's own
    // comes back as it is, even a low one: 2, 1, 1 gives 2 and 0, 1, 2 gives 0.
    struct Row
    {
        uint32_t level, parent, child, effective;
    } rows[] = {{0, 3, 2, 3}, {0, 3, 0, 3}, {0, 3, 5, 5}, {0, 1, 2, 0}, {2, 1, 1, 2}, {4, 0, 0, 4}};
    for (const Row& row : rows)
    {
        level0->SetBlendMode(row.level);
        parent->SetBlendMode(row.parent);
        child->SetBlendMode(row.child);
        EXPECT_EQ(child->GetEffectiveBlendMode(), row.effective)
            << row.level << "/" << row.parent << "/" << row.child;
    }
}

TEST_F(ScriptCharacterTest, HitCacheAnswersOnlyTheExactPoint)
{
    TestScriptCharacter* c = Make(level0, kBox);
    // 0, 0 is the point that zeroed coordinates would match, so the flags must say whether there
    // is an answer at all.
    EXPECT_FALSE(c->HasCachedHitTest(0, 0)) << "nothing cached yet";
    c->SetCachedHitTest(1.5f, 2.25f, true);
    EXPECT_TRUE(c->HasCachedHitTest(1.5f, 2.25f));
    EXPECT_TRUE(c->CachedHitResult());
    // nextafter gives the closest neighbouring float, so even the smallest tolerance in the
    // comparison would fail here.
    EXPECT_FALSE(c->HasCachedHitTest(std::nextafter(1.5f, 2.0f), 2.25f));
    EXPECT_FALSE(c->HasCachedHitTest(1.5f, std::nextafter(2.25f, 0.0f)));
    c->SetCachedHitTest(1.5f, 2.25f, false);
    EXPECT_TRUE(c->HasCachedHitTest(1.5f, 2.25f));
    EXPECT_FALSE(c->CachedHitResult());
    // A cached miss has a flag of its own that takes the place of the hit flag. Either flag means
    // the cache holds an answer; with neither, it is empty.
    EXPECT_EQ(c->GetFlags() & (kQvxCharacterHitCached | kQvxCharacterHitMiss), uint32_t(kQvxCharacterHitMiss));
    c->ClearCachedHitTest();
    EXPECT_FALSE(c->HasCachedHitTest(1.5f, 2.25f));
}

TEST_F(ScriptCharacterTest, AlphaBelowOneThousandthWithSmallOffsetHidesByAlpha)
{
    TestScriptCharacter* c = Make(level0, kBox);
    // Hiding needs both a multiplier closer to 0 than 0.001 and an offset closer to 0 than 1,
    // whatever their signs. 0.0005 with 0.5 hides, but an offset of exactly 1 or a multiplier of
    // exactly 0.001 does not.
    struct Row
    {
        float multiply, add;
        bool hidden;
    } rows[] = {{0.0005f, 0.5f, true}, {0.0005f, 1.0f, false}, {-0.0005f, -0.5f, true}, {0.001f, 0.0f, false},
                {0.0f, 0.0f, true},     {1.0f, 0.0f, false}};
    for (const Row& row : rows)
    {
        VColorTransform cx;
        cx.alphaMultiply = row.multiply;
        cx.alphaAdd = row.add;
        c->SetColorTransformNotify(cx);
        EXPECT_EQ((c->GetScriptFlags() & kQvxScriptInvisibleByAlpha) != 0, row.hidden)
            << row.multiply << " + " << row.add;
    }
}

TEST_F(ScriptCharacterTest, FocusGroupMaskZeroTakesTheParentsMask)
{
    TestScriptCharacter* parent = Make(level0, kBox);
    TestScriptCharacter* child = Make(parent, kBox);
    Runtime()->SetExtensionState(1);
    VASRunContext ctx;
    ctx.Init(parent);
    parent->SetMember(ctx, Atom("focusGroupMask"), VASVariant(4.0), 0);
    EXPECT_EQ(parent->GetFocusGroupMask(), 4u);
    root->SetControllerFocusGroup(1, 2);
    // The child's own mask is 0, so the parent's 4 is used. Group 2 asks for 1 << 2 = 4, which is
    // set; group 0 asks for 1 << 0 = 1, which is not.
    EXPECT_TRUE(child->AllowsFocusGroup(1)) << "controller 1 is in group 2, bit 2 of the parent's mask";
    EXPECT_FALSE(child->AllowsFocusGroup(0)) << "controller 0 is in group 0";
    EXPECT_EQ(child->GetFocusGroupMask(), 4u) << "the resolved mask is kept";
}

TEST_F(ScriptCharacterTest, DeletingUseHandCursorDropsItsSettingButPropertiesStay)
{
    TestScriptCharacter* c = Make(level0, kBox);
    VASRunContext ctx;
    ctx.Init(c);
    c->SetMember(ctx, Atom("useHandCursor"), VASVariant(true), 0);
    // Setting the member to true raises both bits, which are clear in a new character's flags.
    // Deleting it must clear both, so that the character is back where it was before a script
    // touched it.
    EXPECT_EQ(c->GetScriptFlags() & 0x600u, 0x600u);
    EXPECT_TRUE(c->DeleteMember(ctx.GetLookup(), Atom("useHandCursor")));
    EXPECT_EQ(c->GetScriptFlags() & 0x600u, 0u);
    EXPECT_FALSE(c->DeleteMember(ctx.GetLookup(), Atom("_x")));
    EXPECT_TRUE(c->HasMember(ctx.GetLookup(), Atom("_X"), false));
}

TEST_F(ScriptCharacterTest, ThreeDMembersBuildTheMatrixOnlyWhenFinite)
{
    TestScriptCharacter* c = Make(level0, kBox);
    Runtime()->SetExtensionState(1);
    VASRunContext ctx;
    ctx.Init(c);
    // The first 3D member set creates the matrix. _z lands in element 14; _zscale is a percentage
    // and lands in element 10, so 200 gives 2.0. The second set must also leave the first one's
    // 100 in place.
    c->SetMember(ctx, Atom("_z"), VASVariant(100.0), 0);
    ASSERT_NE(c->GetMatrix3D(), nullptr);
    EXPECT_EQ(c->GetMatrix3D()->m[14], 100.0f);
    c->SetMember(ctx, Atom("_zscale"), VASVariant(200.0), 0);
    EXPECT_EQ(c->GetMatrix3D()->m[10], 2.0f);
    EXPECT_EQ(c->GetMatrix3D()->m[14], 100.0f);

    // 1e300 is finite as a double but too large for a float, so the element becomes infinite only
    // when the matrix is built. The new matrix is then dropped whole and the last good one stays.
    c->SetMember(ctx, Atom("_zscale"), VASVariant(1e300), 0);
    EXPECT_EQ(c->GetMatrix3D()->m[10], 2.0f) << "a matrix with an infinite element is not kept";
    c->SetMember(ctx, Atom("_z"), VASVariant(1e300), 0);
    EXPECT_EQ(c->GetMatrix3D()->m[14], 100.0f);

    // 450 - 360 = 90. The kept parts still carry the scale of 1e300 set above even though the
    // matrix refused it, so the checks from here on read the parts and not the matrix.
    c->SetMember(ctx, Atom("_xrotation"), VASVariant(450.0), 0);
    ASSERT_NE(c->GetKeptTransformParts(), nullptr);
    EXPECT_EQ(c->GetKeptTransformParts()->xRotation, 90.0) << "angles are brought into -180 to 180";
    c->SetMember(ctx, Atom("_z"), VASVariant(-std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(c->GetKeptTransformParts()->z, 0.0) << "an infinite depth is 0";
    // Infinite input is treated differently by member: a depth is stored as 0, while a scale
    // leaves the earlier value, here 1e300, as it was.
    c->SetMember(ctx, Atom("_zscale"), VASVariant(std::numeric_limits<double>::infinity()), 0);
    EXPECT_EQ(c->GetKeptTransformParts()->zScale, 1e300) << "an infinite scale says nothing";
}

TEST_F(ScriptCharacterTest, Matrix3DTakesTheFirstSixteenNumberElements)
{
    TestScriptCharacter* c = Make(level0, kBox);
    Runtime()->SetExtensionState(1);
    VASRunContext ctx;
    ctx.Init(c);
    ArrayLike* array = new (Runtime()->GetHeap()) ArrayLike(ctx.GetLookup());
    ASSERT_NE(array, nullptr);
    // Twenty elements are offered and sixteen are used. The string at index 5 does not shift the
    // others: element 6 still gets 7, and element 5 keeps the 1 that an identity matrix has on its
    // diagonal.
    for (int i = 0; i < 20; ++i)
    {
        char name[8];
        snprintf(name, sizeof(name), "%d", i);
        if (i == 5)
            array->SetMember(ctx, Atom(name), VASVariant(Atom("7")), 0);  // a string is skipped
        else
            array->SetMember(ctx, Atom(name), VASVariant(double(i + 1)), 0);
    }
    // The length has to be set by hand, because ArrayLike adds nothing that would keep it in step
    // with the elements.
    array->SetMember(ctx, Runtime()->GetBuiltin(kVASBuiltinLength), VASVariant(20.0), 0);
    VASVariant value;
    value.SetObject(array);
    c->SetMember(ctx, Atom("_matrix3d"), value, 0);
    ASSERT_NE(c->GetMatrix3D(), nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(c->GetMatrix3D()->m[i], i == 5 ? 1.0f : float(i + 1)) << i;

    c->SetMember(ctx, Atom("_matrix3d"), VASVariant(3.0), 0);
    EXPECT_EQ(c->GetMatrix3D(), nullptr) << "a value that is no object removes the matrix";
    // Empties the value first, so it does not go on pointing at the array after the test has given
    // it up.
    value.SetUndefined();
    array->ReleaseChecked();
}

TEST_F(ScriptCharacterTest, PlayListKeepsTheCharacterListOrder)
{
    // The character list is newest first: made in order 0..4 it reads 4 3 2 1 0.
    struct Row
    {
        std::vector<int> adds;
        std::vector<int> removes;
        // Order follows the character list and not the calls: adding 0, 4, 2 reads 4, 2, 0. A
        // second add of 3 leaves one entry, and removing 2 when it never joined changes nothing.
        std::vector<int> expected;
    } rows[] = {
        {{0, 1, 2, 3, 4}, {}, {4, 3, 2, 1, 0}},
        {{0, 4, 2}, {}, {4, 2, 0}},
        {{2, 0, 4, 3}, {}, {4, 3, 2, 0}},
        {{0, 1, 2, 3, 4}, {4}, {3, 2, 1, 0}},
        {{0, 1, 2, 3, 4}, {0, 2}, {4, 3, 1}},
        {{1, 3}, {3, 1}, {}},
        {{1, 3}, {2}, {3, 1}},
        {{3, 3, 1}, {}, {3, 1}},
    };
    for (const Row& row : rows)
    {
        std::vector<TestScriptCharacter*> c;
        for (int i = 0; i < 5; ++i)
        {
            c.push_back(Make(level0, kBox));
            // The play list takes its order from the character list, so each character is linked
            // there before any joins the play list.
            c.back()->LinkIntoMovieRoot();
        }
        for (int i : row.adds)
            c[size_t(i)]->AddToPlayList();
        for (int i : row.removes)
            c[size_t(i)]->RemoveFromPlayList();
        std::vector<int> order;
        // Five members can give at most five entries, so the limit of 10 is reached only if the
        // links form a ring; the test then fails on the order instead of running forever.
        for (QvxScriptCharacter* p = root->GetPlayListHead(); p && order.size() < 10; p = p->GetNextInPlayList())
            for (int i = 0; i < 5; ++i)
                if (p == c[size_t(i)])
                    order.push_back(i);
        EXPECT_EQ(order, row.expected);
        // Some characters are still in the play list here, so unlinking from the root must take
        // them out of both lists. The rows share one root, and a leftover would spoil the next
        // row.
        for (TestScriptCharacter* x : c)
            x->UnlinkFromMovieRoot();
        EXPECT_EQ(root->GetPlayListHead(), nullptr);
        EXPECT_EQ(root->GetCharacterListHead(), nullptr);
    }
}

TEST_F(ScriptCharacterTest, PlayListStaysLinkedWhenMembersLeaveAndRejoin)
{
    // Each step adds (+) or removes (-) one character and then reads the list; a link left
    // stale by an earlier step shows as a lost or repeated member.
    std::vector<TestScriptCharacter*> c;
    for (int i = 0; i < 5; ++i)
    {
        c.push_back(Make(level0, kBox));
        c.back()->LinkIntoMovieRoot();
    }
    for (TestScriptCharacter* x : c)
        x->AddToPlayList();
    // Each expected list is the result of that step and all the steps before it. Among them, 3
    // leaves from the middle and returns between 4 and 2, 4 leaves from the head, 0 leaves from
    // the tail, and near the end the list runs empty and then takes a member again.
    struct Step
    {
        char op;
        int index;
        std::vector<int> expected;
    } steps[] = {
        {'-', 3, {4, 2, 1, 0}}, {'+', 3, {4, 3, 2, 1, 0}}, {'-', 2, {4, 3, 1, 0}}, {'-', 4, {3, 1, 0}},
        {'+', 2, {3, 2, 1, 0}}, {'-', 0, {3, 2, 1}},      {'+', 4, {4, 3, 2, 1}},   {'-', 1, {4, 3, 2}},
        {'-', 3, {4, 2}},       {'-', 4, {2}},            {'+', 0, {2, 0}},         {'-', 2, {0}},
        {'-', 0, {}},           {'+', 1, {1}},
    };
    for (const Step& step : steps)
    {
        if (step.op == '+')
            c[size_t(step.index)]->AddToPlayList();
        else
            c[size_t(step.index)]->RemoveFromPlayList();
        std::vector<int> order;
        for (QvxScriptCharacter* p = root->GetPlayListHead(); p && order.size() < 10; p = p->GetNextInPlayList())
            for (int i = 0; i < 5; ++i)
                if (p == c[size_t(i)])
                    order.push_back(i);
        EXPECT_EQ(order, step.expected) << "after " << step.op << step.index;
    }
    for (TestScriptCharacter* x : c)
        x->UnlinkFromMovieRoot();
    EXPECT_EQ(root->GetPlayListHead(), nullptr);
}

TEST_F(ScriptCharacterTest, RemovedOrRebuildingCharactersDoNotJoinThePlayList)
{
    TestScriptCharacter* c = Make(level0, kBox);
    c->LinkIntoMovieRoot();
    // The flag is set by hand, so the refusal is tied to it and not to the rest of a removal. Each
    // flag is cleared before the next case, and the last add, made with neither set, must succeed;
    // that shows it was the flags that kept the character out.
    c->SetFlags(c->GetFlags() | kQvxCharacterUnloading);
    c->AddToPlayList();
    EXPECT_EQ(root->GetPlayListHead(), nullptr);
    c->SetFlags(c->GetFlags() & ~kQvxCharacterUnloading);
    root->SetFlags(QvxMovieRoot::kFlagRebuildPlayList);
    c->AddToPlayList();
    EXPECT_EQ(root->GetPlayListHead(), nullptr);
    root->ClearFlags(QvxMovieRoot::kFlagRebuildPlayList);
    c->AddToPlayList();
    EXPECT_EQ(root->GetPlayListHead(), c);
}

TEST_F(ScriptCharacterTest, FiltersWithAnExtraPassRendererAddAColourMatrixAndOrderTheFilteredList)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxRendererState* state = new QvxRendererState(0, 0, 0);
    state->SetRenderer(renderer);
    // The state goes onto the root before any filters are set, because what SetFilters builds
    // depends on whether the renderer supports filters and wants an extra pass.
    root->PutState(kQvxStateRenderer, state);
    renderer->SetFilterSupport(true);
    renderer->SetExtraFilterPass(true);

    TestScriptCharacter* parent = Make(level0, kBox);
    TestScriptCharacter* child = Make(parent, kBox);
    QvxFilterDesc blur;
    blur.kindFlags = kQvxFilterBlur;
    blur.blurX = 4.0f;
    parent->SetFilters(&blur, 1);
    child->SetFilters(&blur, 1);
    ASSERT_NE(child->GetFilterRecord(), nullptr);
    const QvxCharacterFilters& record = *child->GetFilterRecord();
    ASSERT_EQ(record.filters.Size(), 2u);
    EXPECT_EQ(record.filters[1].Kind(), kQvxFilterColorMatrix);
    // Marks the last filter as one the character added itself and not one the caller gave, so it
    // can be left out again when the list is rebuilt.
    EXPECT_TRUE(record.lastAdded);
    EXPECT_TRUE(record.hasFilters);
    ASSERT_EQ(record.effective.Size(), 1u);
    EXPECT_EQ(record.effective[0].Kind(), kQvxFilterColorMatrix);
    // The parent got its filters first and still comes second, so the list is ordered by ancestry
    // and not by the order of the calls.
    ASSERT_EQ(root->GetPrePassList().Size(), 2u);
    EXPECT_EQ(root->GetPrePassList()[0], child) << "a character comes before its ancestors";
    EXPECT_EQ(root->GetPrePassList()[1], parent);

    // A blur of at most one pixel needs no extra pass.
    QvxFilterDesc faint = blur;
    faint.blurX = faint.blurY = 1.0f;
    parent->SetFilters(&faint, 1);
    EXPECT_EQ(parent->GetFilterRecord()->filters.Size(), 1u);
    EXPECT_FALSE(parent->GetFilterRecord()->lastAdded);

    // Refreshing hands the list without the added filter back.
    child->RefreshFilters();
    // If the added colour matrix were taken for one of the caller's filters, the refresh would add
    // another and the count would be 3.
    EXPECT_EQ(child->GetFilterRecord()->filters.Size(), 2u);

    child->SetFilters(nullptr, 0);
    // Clearing the filters takes the child off the pre-pass list but keeps its record, now with an
    // empty list. The parent stays listed, since even its faint blur is still a filter.
    EXPECT_EQ(root->GetPrePassList().Size(), 1u);
    EXPECT_EQ(child->GetFilterRecord()->filters.Size(), 0u);
    // Takes the state off the root before the test lets go of the state and its renderer.
    root->PutState(kQvxStateRenderer, nullptr);
    state->Release();
    renderer->Release();
}

TEST_F(ScriptCharacterTest, FiltersWithoutRendererSupportStayOffThePrePass)
{
    TestScriptCharacter* c = Make(level0, kBox);
    QvxFilterDesc glow;
    glow.kindFlags = kQvxFilterGlow;
    c->SetFilters(&glow, 1);
    ASSERT_NE(c->GetFilterRecord(), nullptr);
    EXPECT_TRUE(c->GetFilterRecord()->hasFilters) << "without a renderer state filters are assumed";
    // Two questions get different answers when no renderer state is installed: the character
    // counts as having filters, but it does not join the pre-pass list.
    EXPECT_EQ(root->GetPrePassList().Size(), 0u);
}

TEST_F(ScriptCharacterTest, RemovalUnloadsOnceAndForgetsTheCharacter)
{
    TestScriptCharacter* c = Make(level0, kBox, kVASObjectSprite, "gone");
    // Puts the character into everything on the root that can hold one here, namely the character
    // list, the play list, the drag and the topmost list, so that one removal has to clear them
    // all.
    c->LinkIntoMovieRoot();
    c->AddToPlayList();
    root->StartDrag(c, false, nullptr);
    QvxCharacterPathRef* ref = c->GetPathRef();
    c->SetTopmostFlag(true);
    ASSERT_TRUE(root->AddTopMost(c));
    c->OnRemoved();
    // Calling it again must do nothing more; the single kUnload in events would otherwise appear
    // twice.
    c->OnRemoved();
    EXPECT_EQ(c->events, std::vector<uint32_t>{VASEventId::kUnload});
    EXPECT_TRUE(c->GetFlags() & kQvxCharacterUnloaded);
    EXPECT_TRUE(c->GetFlags() & kQvxCharacterUnloading);
    EXPECT_EQ(ref->character, nullptr);
    EXPECT_EQ(root->GetDragInfo().character, nullptr);
    EXPECT_EQ(root->GetPlayListHead(), nullptr);
    EXPECT_EQ(root->GetCharacterListHead(), nullptr);
    EXPECT_EQ(root->GetTopMostList().Size(), 0u);
}

TEST_F(ScriptCharacterTest, SetFollowsTimelineKeepsThePartsOnlyWhileDetached)
{
    TestScriptCharacter* c = Make(level0, kBox);
    VMatrix2D m;
    m.tx = 60;
    c->SetMatrix(m);
    // Leaving the timeline splits the current matrix into kept parts, so the tx of 60 turns up as
    // x.
    c->SetFollowsTimeline(false);
    ASSERT_NE(c->GetKeptTransformParts(), nullptr);
    EXPECT_EQ(c->GetKeptTransformParts()->x, 60);
    EXPECT_FALSE(c->FollowsTimeline());
    c->SetFollowsTimeline(true);
    EXPECT_NE(c->GetKeptTransformParts(), nullptr) << "without continueAnimation the parts stay";
    // This flag decides what a return to the timeline does. With it set, a detached character
    // counts as reclaimable and loses its parts on the way back; without it they stay, as just
    // checked.
    root->SetFlags(QvxMovieRoot::kFlagTimelineReclaims);
    c->SetFollowsTimeline(false);
    EXPECT_TRUE(c->IsTimelineReclaimable());
    c->SetFollowsTimeline(true);
    EXPECT_EQ(c->GetKeptTransformParts(), nullptr);
}

TEST_F(ScriptCharacterTest, DraggedCharacterFollowsTheMouseInsideTheConstraint)
{
    TestScriptCharacter* parent = Make(level0, kBox);
    TestScriptCharacter* c = Make(parent, kBox);
    VMatrix2D pm;
    pm.sx = 2;
    pm.sy = 2;
    pm.tx = 100;
    parent->SetMatrix(pm);
    QvxDragInfo drag;
    drag.character = c;
    drag.constrain = true;
    drag.left = 0;
    drag.top = 0;
    drag.right = 200;
    drag.bottom = 1000;
    // The offset is in the parent's space. It is added after the mouse point has been brought
    // there, so the parent's scale of 2 does not touch it.
    drag.offsetX = 20;
    root->SetDragInfo(drag);
    root->SetMousePosition(0, VPointF{700, 300});
    c->FollowMouseDrag();
    // (700 - 100) / 2 + 20 = 320, clamped to 200; 300 / 2 = 150.
    EXPECT_EQ(c->GetMatrix().tx, 200.0f);
    EXPECT_EQ(c->GetMatrix().ty, 150.0f);
    // A drag sets the position by hand, so it also detaches the character from its timeline.
    EXPECT_FALSE(c->FollowsTimeline());
}

TEST_F(ScriptCharacterTest, ScreenCornersMapDeviceCoordinatesOntoTheVisibleFrame)
{
    // Content bounds of -1 to 1 under no 3D matrices are device coordinates already.
    TestScriptCharacter* c = Make(level0, VRectF{-1, -1, 1, 1});
    root->SetVisibleFrameRect(VRectF{0, 0, 2000, 1000});  // 100 x 50 pixels
    VPointF corners[4];
    c->GetScreenCorners3D(corners);
    // Device y runs up while pixel y runs down, so the corner at -1, -1 lands at the lower left:
    // (-1 + 1) / 2 x 100 = 0 across, and 50 down.
    const VPointF expected[4] = {{0, 50}, {100, 50}, {100, 0}, {0, 0}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(corners[i].x, expected[i].x) << i;
        EXPECT_EQ(corners[i].y, expected[i].y) << i;
    }
    // A stage view that doubles x moves the right corners out of the frame.
    VMatrix4x4 view;
    view.m[0] = 2;
    root->SetView3D(view);
    c->GetScreenCorners3D(corners);
    // x is now -2 and 2, which gives (2 + 1) / 2 x 100 = 150 and (-2 + 1) / 2 x 100 = -50. Corners
    // outside the frame are reported as they are, without clamping.
    EXPECT_EQ(corners[1].x, 150.0f);
    EXPECT_EQ(corners[0].x, -50.0f);
}

TEST_F(ScriptCharacterTest, FocusRectFallsBackToTheRootMovie)
{
    TestScriptCharacter* c = Make(level0, kBox);
    EXPECT_TRUE(c->GetFocusRect()) << "nothing set anywhere";
    level0->SetFocusRectFlag(false);
    EXPECT_FALSE(c->GetFocusRect()) << "the root movie's explicit setting";
    c->SetFocusRectFlag(true);
    EXPECT_TRUE(c->GetFocusRect());
    // 0x100 says a setting was made and 0x80 holds its value: true gives 0x180, false gives 0x100.
    // With neither bit set, the question goes to the root movie.
    EXPECT_EQ(c->GetScriptFlags() & 0x180u, 0x180u);
    // The root movie is turned back to true, so the false at the end can only come from the
    // character's own setting.
    level0->SetFocusRectFlag(true);
    c->SetFocusRectFlag(false);
    EXPECT_EQ(c->GetScriptFlags() & 0x180u, 0x100u);
    EXPECT_FALSE(c->GetFocusRect());
}

TEST_F(ScriptCharacterTest, CopyPlacementTakesDepthTransformsAndParts)
{
    TestScriptCharacter* old = Make(level0, kBox);
    TestScriptCharacter* loaded = Make(level0, kBox);
    old->SetDepth(7);
    // A multiplier of 0 with no offset is a case that hides by alpha, so the flag on the loaded
    // character shows whether the copy works it out afresh.
    VColorTransform cx;
    cx.alphaMultiply = 0.0f;
    old->SetColorTransform(cx);
    VMatrix2D m;
    m.tx = 33;
    old->SetMatrix(m);
    // Setting the rotation gives the old character kept parts, so that there is something for the
    // copy to carry over.
    old->SetProperty(kQvxMemberRotation, VASVariant(45.0), false);
    loaded->CopyPlacementFrom(old);
    EXPECT_EQ(loaded->GetDepth(), 7);
    EXPECT_TRUE(loaded->GetScriptFlags() & kQvxScriptInvisibleByAlpha) << "the colour change is noticed";
    EXPECT_EQ(loaded->GetMatrix().tx, 33.0f);
    ASSERT_NE(loaded->GetKeptTransformParts(), nullptr);
    EXPECT_EQ(loaded->GetKeptTransformParts()->rotation, 45.0);
}

namespace
{
// The handler is a plain function with no link to the test, so it counts its calls in a global,
// which the test sets to 0 before the first run.
int g_handlerCalls = 0;
void CountHandlerCall(const VASCallInfo&) { ++g_handlerCalls; }
}

TEST_F(ScriptCharacterTest, ClipEventHandlersRunThroughTheCharacterAndAreCopiedAndCleared)
{
    TestScriptCharacter* a = Make(level0, kBox, kVASObjectSprite, "a");
    TestScriptCharacter* b = Make(level0, kBox, kVASObjectSprite, "b");
    // Level 0's run context comes with a playing movie; until then the test hands one in.
    VASRunContext ctx;
    ctx.SetLookup(Runtime(), 7);
    ctx.Init(level0);
    VASVariant handler;
    ASSERT_TRUE(handler.InitNativeFunction(ctx.GetLookup(), CountHandlerCall));
    const VASEventId load(VASEventId::kLoad), enterFrame(VASEventId::kEnterFrame);
    EXPECT_EQ(a->GetEventHandlers(), nullptr) << "the table comes with the first handler";
    EXPECT_TRUE(a->AddClipEventHandlers(VASEventId(VASEventId::kLoad | VASEventId::kEnterFrame), handler));
    EXPECT_TRUE(a->HasEventHandler(load));
    EXPECT_TRUE(a->HasEventHandler(enterFrame));
    // The handler was added under two events joined in one id, and each of them finds it. Asking
    // with the joined id finds nothing, because a lookup is for a single event.
    EXPECT_FALSE(a->HasEventHandler(VASEventId(VASEventId::kLoad | VASEventId::kEnterFrame)));

    g_handlerCalls = 0;
    EXPECT_TRUE(a->RunEventHandlers(ctx, enterFrame));
    EXPECT_EQ(g_handlerCalls, 1);
    EXPECT_FALSE(b->RunEventHandlers(ctx, enterFrame));
    EXPECT_FALSE(a->ExecuteEvent(enterFrame)) << "nothing runs without a run context above the character";
    EXPECT_EQ(g_handlerCalls, 1);

    EXPECT_TRUE(b->CopyEventHandlers(a->GetEventHandlers()));
    a->ClearEventHandlers();
    EXPECT_EQ(a->GetEventHandlers(), nullptr);
    EXPECT_FALSE(a->RunEventHandlers(ctx, load));
    EXPECT_TRUE(b->RunEventHandlers(ctx, load)) << "the copy survives clearing its source";
    EXPECT_EQ(g_handlerCalls, 2);
    // Copying from null counts as success and leaves the character with no handlers.
    EXPECT_TRUE(b->CopyEventHandlers(nullptr));
    EXPECT_FALSE(b->HasEventHandler(load));
}

TEST_F(ScriptCharacterTest, MovieRootKeepsKeyTrackersPerControllerAndItsHostValueBridge)
{
    // Held by reference, so the key press and the reset act on the root's own trackers. A key
    // pressed on controller 0 must not show on controller 1.
    QvxKeyTrackerSet& keys = root->GetKeyTrackers();
    keys.Get(0)->KeyDown(65, 'a', 0);
    EXPECT_TRUE(keys.Get(0)->IsKeyDown(65));
    EXPECT_FALSE(keys.Get(1)->IsKeyDown(65));
    keys.ResetAll();
    EXPECT_FALSE(keys.Get(0)->IsKeyDown(65));
    EXPECT_EQ(root->GetHostValueBridge().GetRoot(), static_cast<VASScriptRoot*>(root));
}
