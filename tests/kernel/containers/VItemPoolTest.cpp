/*
 * Checks an item pool by watching the used space of a heap as items are taken, given back and
 * freed. The first test places the pool inside an object in a child heap, so growth of that heap
 * shows when a new block is allocated. The second uses a pool outside such an object and looks
 * only at which pointers come back.
 */
#include "kernel/containers/VItemPool.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "kernel/heap/VHeapObject.h"
#include "tests/support/KernelFixture.h"

namespace
{
class VItemPoolTest : public KernelTest
{
};

struct Node
{
    Node* next;
    Node* previous;
    uint32_t key;
};

struct Cache : VHeapObject
{
    VItemPool<Node> nodes;
};

TEST_F(VItemPoolTest, BlocksHold127ItemsInTheOwnersHeap)
{
    VHeapDesc desc;
    VMemoryHeap* child = VMemory::GlobalHeap->CreateChildHeap("Cache", desc);
    ASSERT_NE(child, nullptr);
    // Two baselines are needed: `empty` is before the Cache exists and `base` after it, so growth
    // beyond `base` belongs to the pool alone.
    size_t empty = child->GetUsedSpace();
    Cache* cache = new (child) Cache;
    size_t base = child->GetUsedSpace();

    std::vector<Node*> items;
    std::vector<size_t> usedAfter;
    for (int i = 0; i < 128; ++i)
    {
        Node* node = cache->nodes.Take();
        ASSERT_NE(node, nullptr);
        node->key = uint32_t(i);
        items.push_back(node);
        usedAfter.push_back(child->GetUsedSpace());
    }
    EXPECT_GT(usedAfter[0], base);
    EXPECT_EQ(usedAfter[126], usedAfter[0]);  // one block serves 127 items
    // Index 127 is the 128th item; the first block is used up at index 126, so this Take must
    // allocate a second one.
    EXPECT_GT(usedAfter[127], usedAfter[126]);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(items[127]), child);
    EXPECT_EQ(std::set<Node*>(items.begin(), items.end()).size(), 128u);
    for (int i = 0; i < 128; ++i)
        EXPECT_EQ(items[i]->key, uint32_t(i));  // items do not overlap

    // Gives back the blocks themselves although 128 items are still out, so the pointers in
    // `items` must not be used after this.
    cache->nodes.FreeAll();
    EXPECT_EQ(child->GetUsedSpace(), base);
    ASSERT_NE(cache->nodes.Take(), nullptr);  // allocates afresh
    EXPECT_GT(child->GetUsedSpace(), base);
    // One item is still taken here, so the pool's destructor has to free its block for the heap to
    // return to `empty`.
    delete cache;
    EXPECT_EQ(child->GetUsedSpace(), empty);
    child->Release();
}

TEST_F(VItemPoolTest, ReturnedItemsAreReusedLastInFirstOut)
{
    VItemPool<Node, VGlobalStorage<138>> pool;
    Node* a = pool.Take();
    Node* b = pool.Take();
    Node* c = pool.Take();
    pool.Give(a);
    pool.Give(c);
    // c was given back last, so it comes out first, then a. With both out again the next Take must
    // find an item that is none of a, b and c.
    EXPECT_EQ(pool.Take(), c);
    EXPECT_EQ(pool.Take(), a);
    Node* d = pool.Take();
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    EXPECT_NE(d, c);
    Node* made = pool.New(Node{nullptr, nullptr, 9});
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->key, 9u);
    pool.Delete(made);
    EXPECT_EQ(pool.Take(), made);
}
}
