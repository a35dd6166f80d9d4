/*
 * Runs tests on a kernel whose system memory comes from an allocator that counts blocks and
 * refuses requests on demand. KernelTest starts a kernel only when none is running, then compares
 * heap use before and after the test. KernelEnvironment instead starts one kernel that the
 * fixtures find running and leave running.
 */
#include "tests/support/KernelFixture.h"

#include "platform/VPlatformMemory.h"
#include "profiler/QvxKlyServer.h"
#include "sdk/SdkSystem.h"

VHeapDesc GlobalHeapDesc() { return SdkGlobalHeapDesc(); }

bool TestSystemAllocator::MayAllocate()
{
    // After FailAfter(2) two calls move the counter 2, 1, 0; the third finds 0 and fails, and the
    // counter stays there. A negative value skips the loop. A failed exchange reloads `left`, so
    // two threads cannot spend the same allowance.
    long left = m_failAfter.load();
    while (left >= 0)
    {
        if (left == 0)
            return false;
        if (m_failAfter.compare_exchange_weak(left, left - 1))
            return true;
    }
    return true;
}

void* TestSystemAllocator::Alloc(size_t size, size_t alignment)
{
    ++m_allocCalls;
    if (!MayAllocate())
        return nullptr;
    if (m_alignPages && size == 4096 && alignment < 4096)
        alignment = 4096;
    void* p = VPlatformMemory::AlignedAlloc(size, alignment);
    if (p)
    {
        ++m_blocks;
        m_bytes += size;
    }
    return p;
}

void TestSystemAllocator::Free(void* p, size_t size, size_t alignment)
{
    (void)alignment;
    if (!p)
        return;
    --m_blocks;
    m_bytes -= size;
    VPlatformMemory::AlignedFree(p);
}

void* TestSystemAllocator::Realloc(void* p, size_t oldSize, size_t newSize, size_t alignment)
{
    // A resize spends the same allowance as Alloc, but is not counted in m_allocCalls.
    if (!MayAllocate())
        return nullptr;
    void* q = VPlatformMemory::AlignedRealloc(p, oldSize, newSize, alignment);
    if (q)
    {
        // Adding before subtracting keeps the unsigned count from wrapping below zero in between.
        m_bytes += newSize;
        m_bytes -= oldSize;
    }
    return q;
}

size_t KernelTest::TotalUsed()
{
    if (!VMemory::GlobalHeap)
        return 0;
    VHeapTotals totals;
    size_t used = VMemory::GlobalHeap->FillRootTotals(&totals);
    // The profiler server keeps what it records until shutdown.
    if (QvxKlyServer* server = QvxKlyServer::Current())
        used -= server->Heap()->GetUsedSpace();
    return used;
}

void KernelTest::SetUp()
{
    if (!VKernel::InstalledAllocator)
    {
        m_previousMode = VHeapEngine::DefaultMode();
        VHeapEngine::SetDefaultMode(m_mode);
        ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), &m_allocator));
        StartSdkParts();
        m_started = true;
    }
    // Taken after startup, so what the kernel itself allocates is not blamed on the test.
    m_usedAtStart = TotalUsed();
}

void KernelTest::TearDown()
{
    // Must come before Shutdown: without a global heap TotalUsed returns 0.
    if (m_checkLeaks)
    {
        EXPECT_EQ(TotalUsed(), m_usedAtStart) << "bytes left in the heaps by the test";
    }
    if (!m_started)
        return;
    VKernel::Shutdown();
    m_started = false;
    VHeapEngine::SetDefaultMode(m_previousMode);
    EXPECT_EQ(m_allocator.OutstandingBlocks(), 0u) << "system blocks not given back at shutdown";
}

void KernelEnvironment::SetUp()
{
    ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), &m_allocator));
    StartSdkParts();
}

void KernelEnvironment::TearDown() { VKernel::Shutdown(); }

// GoogleTest takes ownership of the environment and deletes it.
bool KernelEnvironment::Register()
{
    ::testing::AddGlobalTestEnvironment(new KernelEnvironment);
    return true;
}
