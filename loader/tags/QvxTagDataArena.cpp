/*
 * Hands out blocks by advancing a cursor through the newest shared page, and gives large requests
 * a heap block of their own. Both kinds start with a PageLink and join one chain, which FreeAll
 * walks.
 */
#include "loader/tags/QvxTagDataArena.h"

#include "kernel/heap/VMemoryHeap.h"

namespace
{
size_t AlignmentFor(size_t size)
{
    // A size of 24 gives 8, 12 gives 4, 6 gives 2 and 7 gives 1.
    if (size % 8 == 0)
        return 8;
    if (size % 4 == 0)
        return 4;
    if (size % 2 == 0)
        return 2;
    return 1;
}
}

void* QvxTagDataArena::Alloc(size_t size)
{
    if (!m_heap)
        return nullptr;
    if (size > kLargestPageBlock)
    {
        if (size > SIZE_MAX - kLinkSize)
            return nullptr;
        auto block = static_cast<char*>(m_heap->Alloc(kLinkSize + size, &VAllocInfo::CharDefs));
        if (!block)
            return nullptr;
        auto link = reinterpret_cast<PageLink*>(block);
        // The cursor is left alone, so small blocks go on filling the current shared page.
        link->previous = m_pages;
        m_pages = link;
        ++m_pageCount;
        return block + kLinkSize;
    }

    size_t alignment = AlignmentFor(size);
    // With alignment 4 and a cursor address ending in 5, padding is 3; the outer mask turns a full
    // 4 into 0.
    size_t padding = (alignment - (reinterpret_cast<uintptr_t>(m_cursor) & (alignment - 1))) & (alignment - 1);
    if (!m_cursor || m_bytesLeft < padding + size)
    {
        auto page = static_cast<char*>(m_heap->Alloc(kPageSize, &VAllocInfo::CharDefs));
        if (!page)
            return nullptr;
        auto link = reinterpret_cast<PageLink*>(page);
        link->previous = m_pages;
        m_pages = link;
        ++m_pageCount;
        m_cursor = page + kLinkSize;
        m_bytesLeft = kPageUsable;
        padding = 0;
    }
    char* block = m_cursor + padding;
    m_cursor = block + size;
    m_bytesLeft -= padding + size;
    return block;
}

void QvxTagDataArena::FreeAll()
{
    PageLink* page = m_pages;
    while (page)
    {
        // The link lies inside the page, so it must be read before the page is freed.
        PageLink* previous = page->previous;
        VMemory::Free(page);
        page = previous;
    }
    m_pages = nullptr;
    m_cursor = nullptr;
    m_bytesLeft = 0;
    m_pageCount = 0;
}
