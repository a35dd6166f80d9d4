#pragma once

#include <atomic>
#include <cstddef>

#include <gtest/gtest.h>

#include "kernel/VKernel.h"
#include "kernel/heap/VHeapEngine.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/heap/VSystemAllocator.h"

// The description the converter starts the kernel with: the heap "Global".
VHeapDesc GlobalHeapDesc();

// A system allocator for tests: the standard heap set-up over aligned C-runtime memory,
// counting what is outstanding, with failures on request.
class TestSystemAllocator : public VSystemAllocator
{
public:
    bool CreateHeaps(const VHeapDesc& desc) override { return StandardCreateHeaps(desc); }
    void DestroyHeaps() override { VKernel::DestroyGlobalHeap(); }

    void* Alloc(size_t size, size_t alignment) override;
    void Free(void* p, size_t size, size_t alignment) override;
    void* Realloc(void* p, size_t oldSize, size_t newSize, size_t alignment) override;

    // Blocks and bytes handed out and not given back.
    size_t OutstandingBlocks() const { return m_blocks.load(); }
    size_t OutstandingBytes() const { return m_bytes.load(); }
    size_t AllocCalls() const { return m_allocCalls.load(); }
    // The next `n` allocations succeed, every later one fails (negative: never fail).
    void FailAfter(long n) { m_failAfter.store(n); }
    // Pages (4096-byte requests) start on a 4096-byte boundary.
    void AlignPagesToBoundary(bool on) { m_alignPages = on; }

private:
    bool MayAllocate();

    std::atomic<size_t> m_blocks{0};
    std::atomic<size_t> m_bytes{0};
    std::atomic<size_t> m_allocCalls{0};
    std::atomic<long> m_failAfter{-1};
    bool m_alignPages = false;
};

// Base of tests that need a running kernel: SetUp starts it on a TestSystemAllocator
// with the "Global" description, TearDown shuts it down and reports blocks that the
// test left in the heaps. When the kernel runs already (KernelEnvironment), the test
// uses it as it is.
class KernelTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    TestSystemAllocator& Allocator() { return m_allocator; }
    // Used bytes of every heap (kept-apart ones included) but the profiler server's.
    static size_t TotalUsed();

    // Tests may change these in their constructor.
    VHeapEngineMode m_mode = VHeapEngine::DefaultMode();
    bool m_checkLeaks = true;

private:
    TestSystemAllocator m_allocator;
    bool m_started = false;
    size_t m_usedAtStart = 0;
    VHeapEngineMode m_previousMode = VHeapEngineMode::Pages;
};

// A global environment that keeps one kernel running for the whole test program:
//   static const bool registered = KernelEnvironment::Register();
class KernelEnvironment : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;
    static bool Register();

private:
    TestSystemAllocator m_allocator;
};
