/*
 * Hands out path-data blocks by moving a cursor through a linked list of pages. The cursor is the
 * tail's dataSize less m_bytesLeft, so the code that changes one has to keep the other in step.
 * AllocAligned sizes a record for both places where it may land and lets Alloc choose.
 */
#include "loader/QvxPathPagePool.h"

#include "kernel/heap/VMemoryHeap.h"

void QvxPathPagePool::Init(uint16_t pageSize)
{
    // Affects only pages still to be made.
    m_pageSize = pageSize;
}

void* QvxPathPagePool::Alloc(size_t tailBytes, size_t newPageBytes)
{
    if (m_tail && tailBytes <= m_bytesLeft)
    {
        uint8_t* block = TailCursor();
        m_bytesLeft = uint16_t(m_bytesLeft - tailBytes);
        return block;
    }

    size_t dataSize = newPageBytes > m_pageSize ? newPageBytes : m_pageSize;
    if (dataSize > UINT32_MAX - QvxPathPage::kHeaderSize)
        return nullptr;
    void* memory = VMemory::GlobalHeap->AllocInOwnerHeap(this, QvxPathPage::kHeaderSize + dataSize, nullptr);
    if (!memory)
        return nullptr;
    QvxPathPage* page = static_cast<QvxPathPage*>(memory);
    page->next = nullptr;
    page->dataSize = uint32_t(dataSize);
    if (m_tail)
    {
        // Cuts the old tail to its used bytes: 8184 with 100 left becomes 8084.
        m_tail->dataSize -= m_bytesLeft;
        m_tail->next = page;
    }
    else
    {
        m_head = page;
    }
    m_tail = page;
    // Fits 16 bits: the result is 0 for an oversized request and at most the page size otherwise.
    m_bytesLeft = uint16_t(dataSize - newPageBytes);
    return page->Data();
}

size_t QvxPathPagePool::AlignedRecordSize(uintptr_t address, size_t dataBytes, size_t indexSize, size_t coordSize)
{
    // The mask works only for alignments that are powers of two.
    auto alignUp = [](uintptr_t value, size_t alignment) { return (value + alignment - 1) & ~uintptr_t(alignment - 1); };
    // With 2-byte indices, 4-byte coordinates and 8 data bytes, address 0 gives indices at 2,
    // coordinates at 8 and size 16; address 3 gives 4, 12 and size 17.
    uintptr_t indices = alignUp(address + 1, indexSize);
    uintptr_t coords = alignUp(indices + 3 * indexSize, coordSize);
    return size_t(coords - address) + dataBytes;
}

void* QvxPathPagePool::AllocAligned(size_t dataBytes, size_t indexSize, size_t coordSize)
{
    uintptr_t tail = reinterpret_cast<uintptr_t>(TailCursor());
    size_t atTail = AlignedRecordSize(tail, dataBytes, indexSize, coordSize);
    // New pages start on the heap's 16-byte alignment, so a page start needs no padding
    // that the record size at address 0 does not count.
    size_t atPageStart = AlignedRecordSize(0, dataBytes, indexSize, coordSize);
    return Alloc(m_tail ? atTail : atPageStart, atPageStart);
}

bool QvxPathPagePool::Shrink(void* block, size_t oldLength, size_t newLength)
{
    if (!m_tail || newLength > oldLength)
        return false;
    // Only the latest block ends at the cursor.
    if (static_cast<uint8_t*>(block) + oldLength != TailCursor())
        return false;
    size_t freed = oldLength - newLength;
    if (size_t(m_bytesLeft) + freed >= 65536)
        return false;
    m_bytesLeft = uint16_t(m_bytesLeft + freed);
    return true;
}

void QvxPathPagePool::FreeAll()
{
    QvxPathPage* page = m_head;
    while (page)
    {
        // Read before the page is freed.
        QvxPathPage* next = page->next;
        VMemory::GlobalHeap->Free(page);
        page = next;
    }
    // Leaves the pool empty and ready for new blocks.
    m_head = m_tail = nullptr;
    m_bytesLeft = 0;
}
