/*
 * Checks the state a movie root keeps for its characters: default values, path references, the
 * list of top-most characters and the drag record. The tests share the fixture's root, level0, log
 * and runtime, and build further characters with Make. No movie is loaded, so the root has no
 * level 0 of its own and the characters hang on the fixture's level0 instead.
 */
#include "player/movieroot/QvxMovieRoot.h"

#include <gtest/gtest.h>

#include <vector>

#include "script/vm/QvxCharacterPathRef.h"
#include "tests/player/ScriptCharacterFixture.h"

TEST_F(ScriptCharacterTest, NewRootStandsWithoutAMovie)
{
    EXPECT_EQ(root->GetFlags(), 0x40180u);
    EXPECT_EQ(root->GetFieldOfView(), 55.0f);
    EXPECT_EQ(root->GetLevel(0), nullptr);
    EXPECT_EQ(root->GetPerspectiveMatrix3D(), nullptr);
    EXPECT_EQ(root->GetCachedLog(), log);
    EXPECT_EQ(root->GetRuntime()->GetRoot(), root);
    // The counter starts at 1, so these two values hold only while nothing has asked this root for
    // a name before.
    EXPECT_EQ(root->GenerateInstanceName(), Atom("instance1"));
    EXPECT_EQ(root->GenerateInstanceName(), Atom("instance2"));
    EXPECT_EQ(QvxScriptCharacter::LookupBuiltinMemberId(Runtime(), Atom("_Alpha")), 6u)
        << "the runtime's start-up filled the member table";
    EXPECT_FALSE(root->CheckDisplayChanged(true));
    // Hiding a shown level marks the display as changed. Once the change has been reported, the
    // next query answers false.
    level0->SetVisible(false);
    EXPECT_TRUE(root->CheckDisplayChanged(true));
    EXPECT_FALSE(root->CheckDisplayChanged(false));
}

TEST_F(ScriptCharacterTest, PathReferencesResolveToTheirLivingCharacter)
{
    TestScriptCharacter* c = Make(level0, VRectF(), kVASObjectSprite, "a");
    QvxCharacterPathRef* ref = c->GetPathRef();
    EXPECT_EQ(root->ResolvePathRef(ref), static_cast<VASScriptTarget*>(c));
    c->OnRemoved();
    EXPECT_EQ(root->ResolvePathRef(ref), nullptr) << "without level 0 no path is resolved";
}

TEST_F(ScriptCharacterTest, TopMostListKeepsDisplayOrder)
{
    TestScriptCharacter* level1 = Make(nullptr, VRectF());
    level1->level = 1;
    TestScriptCharacter* a = Make(level0, VRectF());
    TestScriptCharacter* b = Make(level0, VRectF());
    TestScriptCharacter* a1 = Make(a, VRectF());
    TestScriptCharacter* inLevel1 = Make(level1, VRectF());
    // Order comes from level, then depth, then parent before child: b (5) precedes a (10), a1
    // follows its parent a, and inLevel1 comes last in spite of its depth 0.
    a->SetDepth(10);
    b->SetDepth(5);
    a1->SetDepth(1);
    inLevel1->SetDepth(0);
    struct Row
    {
        std::vector<QvxCharacter*> adds;
        std::vector<QvxCharacter*> expected;
    } rows[] = {
        {{a, b}, {b, a}},
        {{a1, a, b}, {b, a, a1}},
        {{inLevel1, a1, b}, {b, a1, inLevel1}},
        {{a, a, level0}, {a}},
    };
    for (const Row& row : rows)
    {
        for (QvxCharacter* c : row.adds)
            root->AddTopMost(c);
        std::vector<QvxCharacter*> order(root->GetTopMostList().Data(),
                                         root->GetTopMostList().Data() + root->GetTopMostList().Size());
        EXPECT_EQ(order, row.expected);
        for (QvxCharacter* c : row.expected)
        {
            // Read after all adds, so the difference of one is the reference that the removal
            // gives back. Emptying the list here also lets the next row start from nothing.
            const int32_t before = c->GetRefCount();
            root->RemoveTopMost(c);
            EXPECT_EQ(c->GetRefCount(), before - 1) << "the list holds a reference";
        }
        EXPECT_EQ(root->GetTopMostList().Size(), 0u);
    }
}

TEST_F(ScriptCharacterTest, DragRecordTakesTheConstraintRectangle)
{
    const float bounds[4] = {1, 2, 3, 4};
    root->StartDrag(level0, true, bounds);
    EXPECT_EQ(root->GetDragInfo().character, static_cast<VASScriptTarget*>(level0));
    EXPECT_TRUE(root->GetDragInfo().lockCenter);
    EXPECT_TRUE(root->GetDragInfo().constrain);
    EXPECT_EQ(root->GetDragInfo().bottom, 4.0f);
    root->StopDrag();
    EXPECT_EQ(root->GetDragInfo().character, nullptr);
}
