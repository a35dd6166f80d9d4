#pragma once

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/stream/QvxStream.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/values/VASAtom.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"

// A running kernel and a movie instance's script memory: a child heap, its atom table
// and cycle collector, a runtime over them and a run context of SWF version 7 whose
// log captures.
class ScriptTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        VHeapDesc desc;
        heap = VMemory::GlobalHeap->CreateChildHeap("ScriptTest", desc);
        ASSERT_NE(heap, nullptr);
        atoms = VASAtomTable::Create(heap);
        ASSERT_NE(atoms, nullptr);
        collector = new (heap) VASCycleCollector();
        ASSERT_NE(collector, nullptr);
        runtime = new (heap) RuntimeHolder(heap, atoms, collector);
        ASSERT_NE(runtime, nullptr);
        log = new CapturingLog();
        new (m_contextStorage) VASRunContext();
        m_contextMade = true;
        ctx.SetLookup(&runtime->runtime, 7);
        ctx.SetLog(log);
    }
    void TearDown() override
    {
        if (m_contextMade)
            ctx.~VASRunContext();
        m_contextMade = false;
        if (runtime)
            delete runtime;
        if (collector)
            collector->Release();
        if (atoms)
            atoms->Release();
        if (log)
            log->Release();
        if (heap)
            heap->Release();
        KernelTest::TearDown();
    }

    VASRuntime& Runtime() { return runtime->runtime; }
    VASAtom Atom(const char* text) { return VASAtom(atoms->InternCStr(text)); }

    struct RuntimeHolder : VHeapObject
    {
        RuntimeHolder(VMemoryHeap* h, VASAtomTable* a, VASCycleCollector* c) : runtime(h, a, c) {}
        VASRuntime runtime;
    };

    VMemoryHeap* heap = nullptr;
    VASAtomTable* atoms = nullptr;
    VASCycleCollector* collector = nullptr;
    RuntimeHolder* runtime = nullptr;
    CapturingLog* log = nullptr;

private:
    // The context is made once the kernel runs: its value stack takes a page at once.
    alignas(VASRunContext) unsigned char m_contextStorage[sizeof(VASRunContext)];
    bool m_contextMade = false;

protected:
    VASRunContext& ctx = *reinterpret_cast<VASRunContext*>(m_contextStorage);
};

// An action block of the runtime over `bytes`, made in `heap`; the caller releases it.
inline VASActionBlock* MakeActionBlock(VASRuntime& runtime, VMemoryHeap* heap, const std::vector<uint8_t>& bytes)
{
    VASActionData* data = VASActionData::Create();
    QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
    EXPECT_TRUE(data->ReadFromStream(&stream, uint32_t(bytes.size())));
    VASActionBlock* block = new (heap) VASActionBlock(&runtime, data);
    data->Release();
    return block;
}

// The trace lines of the log in order, each without its line end.
inline std::vector<std::string> TraceLines(const CapturingLog& log)
{
    std::vector<std::string> out;
    for (const CapturingLog::Entry& e : log.entries)
        if (e.type == kQvxLogTrace)
            out.push_back(e.text.substr(0, e.text.size() && e.text.back() == '\n' ? e.text.size() - 1 : e.text.size()));
    return out;
}
