#pragma once

#include <gtest/gtest.h>

#include "loader/states/QvxLogState.h"
#include "player/QvxScriptCharacter.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "script/vm/VASRuntime.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fakes/TestScriptCharacter.h"

// A movie root without a movie (its own heap, a capturing log) and a level-0 sprite
// standing at its top; characters made by the test are released before the root.
class ScriptCharacterTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        VHeapDesc desc;
        heap = VMemory::GlobalHeap->CreateChildHeap("ScriptCharacterTest", desc);
        ASSERT_NE(heap, nullptr);
        root = QvxMovieRoot::Create(heap);
        ASSERT_NE(root, nullptr);
        log = new CapturingLog();
        root->PutState(kQvxStateLog, log);
        level0 = Make(nullptr, VRectF());
    }
    void TearDown() override
    {
        for (auto it = m_made.rbegin(); it != m_made.rend(); ++it)
        {
            (*it)->UnlinkFromMovieRoot();
            (*it)->QvxCharacter::Release();
        }
        m_made.clear();
        if (root)
            root->Release();
        if (log)
            log->Release();
        if (heap)
            heap->Release();
        KernelTest::TearDown();
    }

    // A character the fixture releases; named when `name` is given.
    TestScriptCharacter* Make(QvxCharacter* parent, const VRectF& bounds, int objectType = kVASObjectSprite,
                              const char* name = nullptr, uint8_t version = 7)
    {
        TestScriptCharacter* c = TestScriptCharacter::Create(root, parent, bounds, objectType, version);
        EXPECT_NE(c, nullptr);
        m_made.push_back(c);
        if (name)
            c->AssignPlacedName(Atom(name));
        return c;
    }
    VASAtom Atom(const char* text) { return VASAtom(root->GetAtomTable()->InternCStr(text)); }
    VASRuntime* Runtime() { return root->GetRuntime(); }

    VMemoryHeap* heap = nullptr;
    QvxMovieRoot* root = nullptr;
    CapturingLog* log = nullptr;
    TestScriptCharacter* level0 = nullptr;

private:
    std::vector<TestScriptCharacter*> m_made;
};
