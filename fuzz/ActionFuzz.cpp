// Runs arbitrary bytes as an action block: the first byte is the SWF version of the clip
// the block runs on, the rest are the actions. The clip is a fake movie root's level 0
// with a small script-time budget (endless loops stop at the first check), action
// tracing on and every message formatted. After the run nothing of the invocation may
// remain: no nesting, no call depth, no try blocks, and the clip is the target again.

#include <cstdint>
#include <cstdio>
#include <new>

#include "fuzz/FuzzSupport.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/stream/QvxStream.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASAtom.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/fakes/FakeScriptTarget.h"

namespace
{
// Formats each message into a bounded buffer and keeps nothing.
class DiscardingLog : public CapturingLog
{
public:
    void LogMessageVarg(uint32_t messageType, const char* format, va_list args) override
    {
        (void)messageType;
        char buffer[512];
        int n = vsnprintf(buffer, sizeof buffer, format, args);
        FuzzCheck(n >= 0);
    }
};

struct RuntimeHolder : VHeapObject
{
    RuntimeHolder(VMemoryHeap* heap, VASAtomTable* atoms, VASCycleCollector* collector)
        : runtime(heap, atoms, collector)
    {
    }
    VASRuntime runtime;
};
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    VHeapDesc desc;
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("ActionFuzz", desc);
    FuzzCheck(heap != nullptr);
    VASAtomTable* atoms = VASAtomTable::Create(heap);
    VASCycleCollector* collector = new (heap) VASCycleCollector();
    RuntimeHolder* holder = new (heap) RuntimeHolder(heap, atoms, collector);
    VASRuntime& runtime = holder->runtime;
    DiscardingLog* log = new DiscardingLog();
    {
        FakeScriptRoot root(&runtime, log);
        root.flags |= VASScriptRoot::kFlagActionLog;
        root.actionBudget = VASScriptRoot::kScriptTimeCheckActions;
        VASRunContext ctx;
        ctx.SetLookup(&runtime, data[0]);
        VASScriptObject* global = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        runtime.SetGlobal(global);
        global->ReleaseChecked();
        {
            FakeScriptTarget clip(&root, "_level0", kVASObjectSprite, data[0]);
            clip.environment = &ctx;
            clip.frameCount = 3;
            clip.loadedFrames = 1;
            root.levels.push_back(&clip);
            ctx.Init(&clip);

            VASActionData* actions = VASActionData::Create();
            QvxStream stream(data + 1, size - 1, nullptr, nullptr);
            FuzzCheck(actions->ReadFromStream(&stream, uint32_t(size - 1)));
            VASActionBlock* block = new (heap) VASActionBlock(&runtime, actions);
            actions->Release();
            block->Run(ctx);
            block->Release();

            FuzzCheck(ctx.Nesting() == 0);
            FuzzCheck(root.callDepth == 0);
            FuzzCheck(ctx.GetTryCount() == 0);
            FuzzCheck(ctx.GetTarget() == &clip);

            ctx.GetStack().Pop(ctx.GetStack().GetTopIndex());
            for (uint32_t r = 0; r < 4; ++r)
                ctx.GetGlobalRegister(r).SetUndefined();
            ctx.GetPendingException().SetUnset();
            ctx.SetTarget(nullptr);
            runtime.SetGlobal(nullptr);
            root.levels.clear();
        }
        collector->Collect(nullptr);
    }
    delete holder;
    collector->Release();
    atoms->Release();
    log->Release();
    heap->Release();
    return 0;
}
