#pragma once

#include "script/vm/objects/VASScriptObject.h"
#include "tests/script/vm/ScriptFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"

// ScriptTest with a movie to run in: a fake movie root, an empty global object and a
// level-0 clip that is the run context's target, all gone again after each test.
class ScriptLevelTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        root = new FakeScriptRoot(&Runtime(), log);
        VASScriptObject* global = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        Runtime().SetGlobal(global);
        global->ReleaseChecked();
        level0 = new FakeScriptTarget(root, "_level0");
        level0->environment = &ctx;
        root->levels.push_back(level0);
        ctx.Init(level0);
    }
    void TearDown() override
    {
        ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
        ctx.SetTarget(nullptr);
        Runtime().SetGlobal(nullptr);
        delete level0;
        collector->Collect(nullptr);
        delete root;
        ScriptTest::TearDown();
    }

    FakeScriptRoot* root = nullptr;
    FakeScriptTarget* level0 = nullptr;
};
