/*
 * Drives the memory heaps through long, seeded mixes of allocating, reallocating and freeing, and
 * checks that no block is lost or damaged. Each block carries a byte pattern made from its seed,
 * which is read back before the block is freed. One test keeps its own ledger of used space and
 * block counts and compares it with the heaps after each step. The other two run several threads,
 * which report through an atomic flag, and expect an empty heap once they have joined. Blocks are
 * freed before their heaps are released, and each test runs once per engine mode.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "kernel/heap/VMemoryHeapImpl.h"
#include "tests/support/KernelFixture.h"

namespace
{
class HeapStressTest : public KernelTest, public testing::WithParamInterface<VHeapEngineMode>
{
protected:
    // googletest runs the constructor before SetUp, so the mode is already chosen when set-up
    // begins.
    HeapStressTest() { m_mode = GetParam(); }
};

std::string ModeName(const testing::TestParamInfo<VHeapEngineMode>& info)
{
    return info.param == VHeapEngineMode::Pages ? "Pages" : "Direct";
}

struct Live
{
    unsigned char* p;
    size_t size;
    VMemoryHeap* heap;
    unsigned char seed;
};

// Byte i holds seed + i * 13 modulo 256: with seed 250, byte 1 is 263 - 256 = 7. As 13 is odd, the
// pattern repeats only after 256 bytes, so contents shifted by less than that are noticed.
void Fill(const Live& b)
{
    for (size_t i = 0; i < b.size; ++i)
        b.p[i] = static_cast<unsigned char>(b.seed + i * 13);
}

// Checks a prefix only, because after a shrinking Realloc just the first bytes survive. With upTo
// 0 it is true without reading p.
bool Holds(const Live& b, size_t upTo)
{
    for (size_t i = 0; i < upTo; ++i)
        if (b.p[i] != static_cast<unsigned char>(b.seed + i * 13))
            return false;
    return true;
}

VHeapDesc Desc(uint32_t flags, uint32_t minAlignment = 16)
{
    VHeapDesc desc;
    desc.flags = flags;
    desc.minAlignment = minAlignment;
    return desc;
}

// Weights the sizes: 3% are empty requests, 72% fall in 1..512, 20% in 513..4112 and 5% in
// 4096..44095. The split after 512 follows the border between small and large blocks.
size_t RandomSize(std::mt19937& rng)
{
    unsigned r = rng() % 100;
    if (r < 3)
        return 0;
    if (r < 75)
        return 1 + rng() % 512;
    if (r < 95)
        return 513 + rng() % 3600;
    return 4096 + rng() % 40000;
}
}

TEST_P(HeapStressTest, RandomWorkKeepsContentsOwnersAndAccounting)
{
    VMemoryHeap* global = VMemory::GlobalHeap;
    VMemoryHeap* a = global->CreateChildHeap("A", Desc(0));
    VMemoryHeap* b = global->CreateChildHeap("B", Desc(kHeapFlagKeptApart));
    VMemoryHeap* c = b->CreateChildHeap("C", Desc(kHeapFlagNoLocking));
    VMemoryHeap* d = global->CreateChildHeap("D", Desc(0, 32));
    VMemoryHeap* heaps[] = {global, a, b, c, d};
    // The expected figures start from what each heap reports now, since the global heap may
    // already hold blocks that this test did not make.
    std::map<VMemoryHeap*, size_t> used;
    std::map<VMemoryHeap*, size_t> count;
    for (VMemoryHeap* h : heaps)
    {
        used[h] = h->GetUsedSpace();
        count[h] = static_cast<VMemoryHeapImpl*>(h)->BlockCount();
    }

    // Fixed seeds make a failing step number reproducible; the two modes get different sequences.
    std::mt19937 rng(GetParam() == VHeapEngineMode::Pages ? 2024 : 4048);
    std::vector<Live> live;
    const int steps = 12000;
    for (int step = 0; step < steps; ++step)
    {
        unsigned op = rng() % 10;
        VMemoryHeap* touched = nullptr;
        // Below 600 live blocks, half the steps allocate, a fifth reallocate and the rest free, so
        // the number grows by about 0.2 a step. At 600, op values 0 to 4 fall through to the
        // reallocation branch instead.
        if (live.empty() || (op < 5 && live.size() < 600))
        {
            Live blk;
            blk.heap = heaps[rng() % 5];
            blk.size = RandomSize(rng);
            blk.seed = static_cast<unsigned char>(rng());
            size_t alignment = 0;
            // One allocation in eight asks for an alignment between 16 and 16 << 8 = 4096.
            if (rng() % 8 == 0)
                alignment = size_t(16) << (rng() % 9);
            blk.p = static_cast<unsigned char*>(alignment ? blk.heap->AllocAligned(blk.size, alignment)
                                                          : blk.heap->Alloc(blk.size));
            ASSERT_NE(blk.p, nullptr) << "step " << step;
            if (alignment)
            {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(blk.p) % alignment, 0u) << "step " << step;
            }
            // D was created with a minimum alignment of 32, which must hold even when the request
            // named 16 or no alignment at all.
            if (blk.heap == d)
            {
                ASSERT_EQ(reinterpret_cast<uintptr_t>(blk.p) % 32, 0u) << "step " << step;
            }
            // Used space is counted in usable block sizes, not requested ones, so the ledger adds
            // what the heap reports for the block.
            size_t block = blk.heap->GetBlockSize(blk.p);
            ASSERT_GE(block, blk.size);
            used[blk.heap] += block;
            ++count[blk.heap];
            Fill(blk);
            live.push_back(blk);
            touched = blk.heap;
        }
        else if (op < 7)
        {
            Live& blk = live[rng() % live.size()];
            size_t newSize = RandomSize(rng);
            // Must be read before Realloc, after which the old address may no longer be a block.
            size_t oldBlock = blk.heap->GetBlockSize(blk.p);
            // Realloc through any heap: the owner does the work.
            auto* q = static_cast<unsigned char*>(heaps[rng() % 5]->Realloc(blk.p, newSize));
            ASSERT_NE(q, nullptr) << "step " << step;
            ASSERT_EQ(global->FindOwnerHeap(q), blk.heap) << "step " << step;
            // blk still has its old size and seed here, so Holds compares the moved bytes with the
            // old pattern, up to the smaller of both sizes. The size is updated and the block
            // refilled only afterwards, which gives a grown tail its pattern too.
            size_t keep = blk.size < newSize ? blk.size : newSize;
            blk.p = q;
            ASSERT_TRUE(Holds(blk, keep)) << "step " << step << ": contents lost " << blk.size << "->" << newSize;
            used[blk.heap] += blk.heap->GetBlockSize(q);
            used[blk.heap] -= oldBlock;
            blk.size = newSize;
            Fill(blk);
            touched = blk.heap;
        }
        else
        {
            size_t i = rng() % live.size();
            // Copied out first, because the next line overwrites the slot with the last entry.
            Live blk = live[i];
            live[i] = live.back();
            live.pop_back();
            ASSERT_TRUE(Holds(blk, blk.size)) << "step " << step;
            used[blk.heap] -= blk.heap->GetBlockSize(blk.p);
            --count[blk.heap];
            VMemory::Free(blk.p);
            touched = blk.heap;
        }

        // All five heaps are compared, not just the one worked on, so a block booked to the wrong
        // heap is caught in the step that did it.
        for (VMemoryHeap* h : heaps)
        {
            ASSERT_EQ(h->GetUsedSpace(), used[h]) << "step " << step << " heap " << h->GetName();
            ASSERT_EQ(static_cast<VMemoryHeapImpl*>(h)->BlockCount(), count[h]) << "step " << step;
            ASSERT_GE(h->GetFootprint(), h->GetUsedSpace()) << "step " << step;
        }
        (void)touched;
        ASSERT_EQ(c->GetTotalUsedSpace(), used[c]);
        // B is kept apart, so its own blocks are missing from its total even when B itself is
        // asked; what remains is its child C.
        ASSERT_EQ(b->GetTotalUsedSpace(), used[c]);
        // A kept-apart heap leaves out only its own share: its children still count.
        ASSERT_EQ(global->GetTotalUsedSpace(), used[global] + used[a] + used[d] + used[c]);

        // Reading back all live blocks is too slow for each step, so it happens at steps 999, 1999
        // and so on. The last sweep falls on step 11999, just before the final frees.
        if (step % 1000 == 999)
        {
            for (const Live& blk : live)
            {
                ASSERT_TRUE(Holds(blk, blk.size)) << "step " << step;
                size_t block = blk.heap->GetBlockSize(blk.p);
                ASSERT_EQ(global->FindOwnerHeap(blk.p), blk.heap);
                ASSERT_EQ(global->FindOwnerHeap(blk.p + block - 1), blk.heap);
            }
        }
    }
    for (const Live& blk : live)
        VMemory::Free(blk.p);
    // The global heap is left out, as it need not have been empty at the start.
    for (VMemoryHeap* h : {a, b, c, d})
    {
        EXPECT_EQ(h->GetUsedSpace(), 0u) << h->GetName();
        EXPECT_EQ(h->GetFootprint(), 0u) << h->GetName();
    }
    c->Release();
    b->Release();
    a->Release();
    d->Release();
}

TEST_P(HeapStressTest, ThreadsSharingHeapsLoseNoBlock)
{
    VMemoryHeap* shared = VMemory::GlobalHeap->CreateChildHeap("Shared", Desc(0));
    std::atomic<bool> failed{false};
    // Each thread has its own generator and block list, so the heaps are the shared state under
    // test. A fatal assertion would leave just this lambda, hence the flag.
    auto work = [&](unsigned seed) {
        std::mt19937 rng(seed);
        std::vector<Live> mine;
        for (int step = 0; step < 3000; ++step)
        {
            if (mine.size() < 50 && (mine.empty() || rng() % 2))
            {
                VMemoryHeap* heap = rng() % 2 ? shared : VMemory::GlobalHeap;
                Live blk{nullptr, RandomSize(rng), heap, static_cast<unsigned char>(seed)};
                blk.p = static_cast<unsigned char*>(heap->Alloc(blk.size));
                if (!blk.p)
                {
                    failed = true;
                    return;
                }
                Fill(blk);
                mine.push_back(blk);
            }
            else
            {
                size_t i = rng() % mine.size();
                // Contents and owner have to be checked before the free, since another thread may
                // get the memory right after it.
                if (!Holds(mine[i], mine[i].size) || VMemory::GlobalHeap->FindOwnerHeap(mine[i].p) != mine[i].heap)
                    failed = true;
                VMemory::Free(mine[i].p);
                mine[i] = mine.back();
                mine.pop_back();
            }
        }
        for (const Live& blk : mine)
            VMemory::Free(blk.p);
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t)
        threads.emplace_back(work, 100 + t);
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(shared->GetUsedSpace(), 0u);
    EXPECT_EQ(shared->GetFootprint(), 0u);
    shared->Release();
}

TEST_P(HeapStressTest, BlocksFreedByAnotherThreadBesideKeptOnesLoseNothing)
{
    // One thread allocates and frees (keeping its freed blocks for reuse) while it hands
    // some of its blocks to a second thread, which frees them in the same pages: often
    // the last live block of a page, while the first thread is in the middle of its own
    // steps. No block may be handed out twice or lost, and no page may stay behind.
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("HandOver", Desc(0));
    std::mutex handedLock;
    std::vector<Live> handed;
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::thread freer([&] {
        std::vector<Live> batch;
        for (;;)
        {
            // Read before the swap. If it is true, the main thread has already queued its last
            // blocks and this swap takes them. Read after the swap, it could turn true for blocks
            // queued in between, and the loop would end without freeing them.
            bool last = done.load();
            {
                // The lock covers just the exchange with the empty batch, so the frees below run
                // alongside the other thread's heap calls.
                std::lock_guard<std::mutex> guard(handedLock);
                batch.swap(handed);
            }
            for (const Live& b : batch)
            {
                if (!Holds(b, b.size))
                    failed = true;
                heap->Free(b.p);
            }
            if (batch.empty() && last)
                break;
            batch.clear();
            std::this_thread::yield();
        }
    });
    std::mt19937 rng(11);
    std::vector<Live> mine;
    for (int step = 0; step < 40000; ++step)
    {
        if (mine.size() < 48 && (mine.empty() || rng() % 2))
        {
            // Sizes of 1..512 stay in the small range, so in Pages mode the blocks share pages.
            Live blk{nullptr, 1 + rng() % 512, heap, static_cast<unsigned char>(step)};
            blk.p = static_cast<unsigned char*>(heap->Alloc(blk.size));
            if (!blk.p)
            {
                failed = true;
                break;
            }
            Fill(blk);
            mine.push_back(blk);
            continue;
        }
        size_t i = rng() % mine.size();
        if (!Holds(mine[i], mine[i].size))
            failed = true;
        // About a third of the released blocks go to the other thread; the rest are freed here.
        if (rng() % 3 == 0)
        {
            std::lock_guard<std::mutex> guard(handedLock);
            handed.push_back(mine[i]);
        }
        else
        {
            heap->Free(mine[i].p);
        }
        mine[i] = mine.back();
        mine.pop_back();
    }
    {
        std::lock_guard<std::mutex> guard(handedLock);
        handed.insert(handed.end(), mine.begin(), mine.end());
    }
    // Set after the last blocks are queued, because the freeing thread takes it to mean that
    // nothing more will come.
    done = true;
    freer.join();
    EXPECT_FALSE(failed.load());
    EXPECT_EQ(heap->GetUsedSpace(), 0u);
    // This thread may still keep blocks, but none of a page without live blocks.
    EXPECT_EQ(heap->GetFootprint(), 0u);
    EXPECT_EQ(static_cast<VMemoryHeapImpl*>(heap)->PageCount(), 0u);
    heap->Release();
}

INSTANTIATE_TEST_SUITE_P(Modes, HeapStressTest, testing::Values(VHeapEngineMode::Pages, VHeapEngineMode::Direct),
                         ModeName);
