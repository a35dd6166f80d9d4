#pragma once

#include <cstddef>
#include <cstdint>

// One page of path data: a header, then `dataSize` bytes. While a page is the pool's tail
// its data size is the whole page; when the next page is started it is cut to the bytes
// in use, so a reader leaves a page exactly where its data ends.
struct QvxPathPage
{
    QvxPathPage* next;
    uint32_t dataSize;

    uint8_t* Data() { return reinterpret_cast<uint8_t*>(this) + kHeaderSize; }
    const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(this) + kHeaderSize; }
    // The page whose data starts at `data`.
    static QvxPathPage* FromData(const uint8_t* data)
    {
        return reinterpret_cast<QvxPathPage*>(const_cast<uint8_t*>(data) - kHeaderSize);
    }

    // The header is padded to 16 bytes so that the data keep the heap's alignment.
    static constexpr size_t kHeaderSize = 16;
};

// The pages from which shape path data is allocated (packed shape records and path
// records): one pool per movie data, font and path shape. Blocks are taken one after the
// other from the tail page and never freed one by one; the whole pool goes in one sweep
// with its owner. Pages come from the heap that owns the pool object.
class QvxPathPagePool
{
public:
    static constexpr uint16_t kDefaultPageSize = 8184;

    explicit QvxPathPagePool(uint16_t pageSize = kDefaultPageSize) { Init(pageSize); }
    ~QvxPathPagePool() { FreeAll(); }
    QvxPathPagePool(const QvxPathPagePool&) = delete;
    QvxPathPagePool& operator=(const QvxPathPagePool&) = delete;

    void Init(uint16_t pageSize);

    // A block of `tailBytes` when the tail page has that much room, else a new page that
    // holds the larger of the page size and `newPageBytes`, the block at its start (the
    // sizes differ when the block's layout depends on where it starts). Null when memory
    // could not be had or the request cannot be a page.
    void* Alloc(size_t tailBytes, size_t newPageBytes);
    void* Alloc(size_t bytes) { return Alloc(bytes, bytes); }

    // A block for a record made of one header byte, three style indices of `indexSize`
    // bytes aligned to that size, then `dataBytes` of coordinates aligned to
    // `coordSize`: the padding is counted for the place the record will start.
    void* AllocAligned(size_t dataBytes, size_t indexSize, size_t coordSize);
    // The size such a record has when it starts at `address`.
    static size_t AlignedRecordSize(uintptr_t address, size_t dataBytes, size_t indexSize, size_t coordSize);

    // Gives back the end of `block` (`oldLength` bytes, now `newLength`). Only the most
    // recent block of the tail page can shrink, and only while the page's free count stays
    // below 65536; otherwise nothing happens and false is answered.
    bool Shrink(void* block, size_t oldLength, size_t newLength);

    void FreeAll();
    // What the owners call when they die; the same as FreeAll.
    void Clear() { FreeAll(); }

    QvxPathPage* Head() const { return m_head; }
    QvxPathPage* Tail() const { return m_tail; }
    uint32_t BytesLeft() const { return m_bytesLeft; }
    uint16_t PageSize() const { return m_pageSize; }
    // Where the next block of the tail page would start; null without a tail page.
    uint8_t* TailCursor() const { return m_tail ? m_tail->Data() + (m_tail->dataSize - m_bytesLeft) : nullptr; }

private:
    QvxPathPage* m_head = nullptr;
    QvxPathPage* m_tail = nullptr;
    uint16_t m_bytesLeft = 0;
    uint16_t m_pageSize = kDefaultPageSize;
};
