/*
 * Drives the kernel through startup, failed startup, restart and shutdown, and checks what is left
 * in its static state after each. Startup takes a heap description and a system allocator,
 * StartSdkParts then brings up the profiler server in a heap of its own, and Shutdown clears the
 * installed allocator, the global heap and the registry. The tests use no fixture, so this state
 * carries over from one to the next and a test that starts the kernel has to shut it down. The
 * allocator's count of outstanding blocks shows whether memory came back.
 */
#include "kernel/VKernel.h"

#include <gtest/gtest.h>

#include <string>

#include "kernel/heap/VHeapRegistry.h"
#include "kernel/heap/VMemoryHeapImpl.h"
#include "profiler/QvxKlyServer.h"
#include "sdk/SdkSystem.h"
#include "tests/support/KernelFixture.h"

namespace
{
// The cast gives access to RefCount, which the tests use to see how many holders the global heap
// has.
VMemoryHeapImpl* Global() { return static_cast<VMemoryHeapImpl*>(VMemory::GlobalHeap); }

// An allocator that keeps the base's CreateHeaps, which sets nothing up.
class NoHeapsAllocator : public TestSystemAllocator
{
public:
    // The qualified call skips the override in TestSystemAllocator and goes straight to the base.
    bool CreateHeaps(const VHeapDesc& desc) override { return VSystemAllocator::CreateHeaps(desc); }
};
}

TEST(VKernelTest, SecondStartupChangesNothingAndMakesNoSecondServer)
{
    TestSystemAllocator first;
    TestSystemAllocator second;
    ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), &first));
    StartSdkParts();
    VMemoryHeap* global = VMemory::GlobalHeap;
    QvxKlyServer* server = QvxKlyServer::Current();
    ASSERT_NE(server, nullptr);

    VHeapDesc other = GlobalHeapDesc();
    other.limit = 0x1000;
    // Starting a running kernel answers true but ignores both arguments: the second allocator is
    // never called, and the limit read back below is still 0, not 0x1000.
    EXPECT_TRUE(VKernel::Startup(other, &second));
    StartSdkParts();
    EXPECT_EQ(VKernel::InstalledAllocator, &first);
    EXPECT_EQ(VMemory::GlobalHeap, global);
    EXPECT_EQ(QvxKlyServer::Current(), server);
    EXPECT_EQ(second.AllocCalls(), 0u);
    VHeapDescRecord record;
    global->GetDesc(&record);
    EXPECT_EQ(record.desc.limit, 0u);
    VKernel::Shutdown();
}

TEST(VKernelTest, ShutdownWithoutStartupDoesNothing)
{
    VKernel::Shutdown();
    EXPECT_EQ(VKernel::InstalledAllocator, nullptr);
    EXPECT_EQ(VMemory::GlobalHeap, nullptr);
}

TEST(VKernelTest, RestartBuildsFreshRegistryAndGlobalHeapAndReturnsEverything)
{
    TestSystemAllocator allocator;
    // One allocator serves all three rounds, so a block kept by an earlier round would still show
    // in its count later.
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), &allocator));
        StartSdkParts();
        ASSERT_NE(VHeapRegistry::Instance, nullptr);
        void* p = VMemory::Alloc(100);
        void* q = VMemory::Alloc(5000);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(q, nullptr);
        VMemory::Free(p);
        VMemory::Free(q);
        VKernel::Shutdown();
        EXPECT_EQ(VKernel::InstalledAllocator, nullptr);
        EXPECT_EQ(VMemory::GlobalHeap, nullptr);
        EXPECT_EQ(VHeapRegistry::Instance, nullptr);
        EXPECT_EQ(QvxKlyServer::Current(), nullptr);
        EXPECT_EQ(allocator.OutstandingBlocks(), 0u) << "round " << round;
    }
}

TEST(VKernelTest, GlobalHeapIdIsAlwaysOne)
{
    TestSystemAllocator allocator;
    VHeapDesc desc = GlobalHeapDesc();
    desc.heapId = 7;
    ASSERT_TRUE(VKernel::Startup(desc, &allocator));
    VHeapDescRecord record;
    VMemory::GlobalHeap->GetDesc(&record);
    // The 7 asked for above is replaced, while the other fields of the description are kept.
    EXPECT_EQ(record.desc.heapId, 1u);
    EXPECT_EQ(record.desc.granularity, 0x4000u);
    EXPECT_EQ(record.desc.threshold, 0x40000u);
    EXPECT_EQ(record.parent, nullptr);
    EXPECT_STREQ(record.name, "Global");
    EXPECT_STREQ(VMemory::GlobalHeap->GetName(), "Global");
    VKernel::Shutdown();
}

TEST(VKernelTest, StandardSetUpWhileGlobalHeapExistsAnswersFalseAndKeepsIt)
{
    TestSystemAllocator allocator;
    ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), &allocator));
    VMemoryHeap* global = VMemory::GlobalHeap;
    // A second set-up must not replace the heap in use, because live blocks belong to it.
    EXPECT_FALSE(allocator.CreateHeaps(GlobalHeapDesc()));
    EXPECT_EQ(VMemory::GlobalHeap, global);
    EXPECT_EQ(VKernel::CreateGlobalHeap(GlobalHeapDesc()), nullptr);
    VKernel::Shutdown();
}

TEST(VKernelTest, CreateGlobalHeapWithoutRegistryIsRefused)
{
    // This holds only if the tests run before it in the same process shut the kernel down.
    EXPECT_EQ(VHeapRegistry::Instance, nullptr);
    EXPECT_EQ(VKernel::CreateGlobalHeap(GlobalHeapDesc()), nullptr);
    VKernel::DestroyGlobalHeap(); // no registry: nothing to do
}

TEST(VKernelTest, FailingHeapSetUpStopsStartupWithAMessage)
{
    struct Case
    {
        const char* what;
        long allocations; // allowed before the allocator fails
        bool baseCreateHeaps;
    };
    // The first case fails on the first allocation. In the second the allocation count plays no
    // part, and the failure comes from the base CreateHeaps.
    const Case cases[] = {
        {"allocator gives nothing", 0, false},
        {"allocator has no heap set-up", -1, true},
    };
    for (const Case& c : cases)
    {
        TestSystemAllocator plain;
        NoHeapsAllocator noHeaps;
        // Both allocators are built in each pass and one is bound by reference, so the override in
        // NoHeapsAllocator still takes effect.
        TestSystemAllocator& allocator = c.baseCreateHeaps ? noHeaps : plain;
        allocator.FailAfter(c.allocations);
        // Capturing has to begin before Startup, because the message is written during that call.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(VKernel::Startup(GlobalHeapDesc(), &allocator)) << c.what;
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("could not create the heap \"Global\""), std::string::npos) << c.what;
        // A failed startup must undo all it did, down to the last block, or the successful start
        // after the loop would meet leftovers.
        EXPECT_EQ(VKernel::InstalledAllocator, nullptr) << c.what;
        EXPECT_EQ(VMemory::GlobalHeap, nullptr) << c.what;
        EXPECT_EQ(VHeapRegistry::Instance, nullptr) << c.what;
        EXPECT_EQ(QvxKlyServer::Current(), nullptr) << c.what;
        EXPECT_EQ(allocator.OutstandingBlocks(), 0u) << c.what;
    }
    // The kernel can still start afterwards.
    TestSystemAllocator good;
    EXPECT_TRUE(VKernel::Startup(GlobalHeapDesc(), &good));
    VKernel::Shutdown();
}

TEST(VKernelTest, ProfilerServerLivesInKeptApartHeapTiedToIt)
{
    TestSystemAllocator allocator;
    ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), &allocator));
    StartSdkParts();
    QvxKlyServer* server = QvxKlyServer::Current();
    ASSERT_NE(server, nullptr);
    // The owner is looked up from the server's own address, which proves that the object lies in
    // the heap it reports.
    VMemoryHeap* kly = VMemory::GlobalHeap->FindOwnerHeap(server);
    ASSERT_NE(kly, nullptr);
    EXPECT_EQ(kly, server->Heap());
    VHeapDescRecord record;
    kly->GetDesc(&record);
    EXPECT_STREQ(record.name, "KLY");
    EXPECT_EQ(record.parent, VMemory::GlobalHeap);
    EXPECT_EQ(record.desc.flags, 0x1000u);
    EXPECT_EQ(record.desc.reserve, 0x40000u);
    EXPECT_EQ(record.desc.threshold, 0xFFFFFFFFu);
    EXPECT_EQ(record.desc.limit, 0x100000u);
    EXPECT_EQ(record.desc.heapId, 0u);
    EXPECT_GT(kly->GetUsedSpace(), 0u);
    // Kept apart: the global heap's own totals leave the server out.
    EXPECT_EQ(VMemory::GlobalHeap->GetTotalUsedSpace(), 0u);
    // One reference is the global heap's own and the other goes away with the server's heap, as
    // the drop to 1 further down shows.
    EXPECT_EQ(Global()->RefCount(), 2);

    // Another holder keeps the server alive past ReleaseGlobal, but it is no longer
    // current; its last release frees it, which releases its heap.
    server->AddRef();
    QvxKlyServer::ReleaseGlobal();
    EXPECT_EQ(QvxKlyServer::Current(), nullptr);
    EXPECT_EQ(Global()->RefCount(), 2);
    // The address still resolves to the same heap, so the server's memory has not been freed while
    // the extra reference is held.
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(server), kly);
    server->Release();
    EXPECT_EQ(Global()->RefCount(), 1);
    VKernel::Shutdown();
    EXPECT_EQ(allocator.OutstandingBlocks(), 0u);
}

TEST(VKernelTest, ServerHeldPastShutdownDoesNotStopTheNextStartupMakingOne)
{
    TestSystemAllocator allocator;
    ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), &allocator));
    StartSdkParts();
    // This reference is not given back, so the server is still held when Shutdown runs. Current
    // must become null all the same, since StartSdkParts keeps a current server if it finds one.
    QvxKlyServer::Current()->AddRef();
    VKernel::Shutdown();
    EXPECT_EQ(QvxKlyServer::Current(), nullptr);
    ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), &allocator));
    StartSdkParts();
    EXPECT_NE(QvxKlyServer::Current(), nullptr);
    VKernel::Shutdown();
}

namespace
{
// Each hook appends its name and whether the global heap still exists, so one string shows both
// the order and the timing.
std::string g_hookTrace;
void FirstHook() { g_hookTrace += VMemory::GlobalHeap ? "first+heap " : "first-heap "; }
void SecondHook() { g_hookTrace += VMemory::GlobalHeap ? "second+heap " : "second-heap "; }
} // namespace

TEST(VKernelTest, ShutdownHooksRunLastFirstWhileTheHeapsStandAndOnlyOnce)
{
    TestSystemAllocator allocator;
    EXPECT_FALSE(VKernel::AddShutdownHook(FirstHook)) << "no hook without a running kernel";
    ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), &allocator));
    EXPECT_TRUE(VKernel::AddShutdownHook(FirstHook));
    EXPECT_TRUE(VKernel::AddShutdownHook(SecondHook));
    EXPECT_FALSE(VKernel::AddShutdownHook(nullptr));
    // The trace is global, so it is emptied just before Shutdown to hold the calls of this run
    // alone.
    g_hookTrace.clear();
    VKernel::Shutdown();
    // First was added before Second, so Second runs first. The plus signs show that both ran
    // before the global heap was taken down.
    EXPECT_EQ(g_hookTrace, "second+heap first+heap ");

    // The hooks were forgotten: the next run shuts down without them.
    ASSERT_TRUE(VKernel::Startup(GlobalHeapDesc(), &allocator));
    g_hookTrace.clear();
    VKernel::Shutdown();
    EXPECT_EQ(g_hookTrace, "");
    EXPECT_EQ(allocator.OutstandingBlocks(), 0u);
}
