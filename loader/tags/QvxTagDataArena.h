#pragma once

#include <cstddef>
#include <cstdint>

class VMemoryHeap;

// The page arena of one movie's tag data: frame commands, list copies, frame records and
// resource records. One heap call per page, no freeing of single blocks; everything goes
// at once with the arena.
class QvxTagDataArena
{
public:
    // A page holds 8180 bytes of blocks behind the link to the previous page. The link is
    // a pointer, so a page takes 8188 bytes here; the usable room is what callers size
    // their data by.
    static constexpr size_t kLinkSize = 8;
    static constexpr size_t kPageUsable = 8180;
    static constexpr size_t kPageSize = kLinkSize + kPageUsable;
    static constexpr size_t kLargestPageBlock = 4090;

    explicit QvxTagDataArena(VMemoryHeap* heap) : m_heap(heap) {}
    QvxTagDataArena(const QvxTagDataArena&) = delete;
    QvxTagDataArena& operator=(const QvxTagDataArena&) = delete;
    ~QvxTagDataArena() { FreeAll(); }

    // A block of `size` bytes, or null when the heap has no page to give. Blocks of up to
    // 4090 bytes come from shared pages, larger ones get a block of their own. A block is
    // aligned to the largest power of two (at most 8) that divides its size, so records
    // holding pointers are aligned for them while odd sizes pack without gaps.
    void* Alloc(size_t size);
    void FreeAll();

    VMemoryHeap* Heap() const { return m_heap; }
    // Number of pages and own blocks in the chain.
    uint32_t PageCount() const { return m_pageCount; }
    size_t BytesLeft() const { return m_bytesLeft; }

private:
    struct PageLink
    {
        PageLink* previous;
    };

    char* m_cursor = nullptr;
    size_t m_bytesLeft = 0;
    PageLink* m_pages = nullptr;
    VMemoryHeap* m_heap;
    uint32_t m_pageCount = 0;
};
