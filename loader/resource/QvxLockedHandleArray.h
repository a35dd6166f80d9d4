#pragma once

#include <cstdint>

#include "kernel/thread/VLock.h"

class QvxResource;
class QvxResourceBinding;
class VMemoryHeap;

// One entry of a binding table: the resource and the binding that owns it (another
// movie's binding for a resource imported from it). Copies hold a reference.
struct QvxBindingEntry
{
    QvxResource* resource = nullptr;
    const QvxResourceBinding* binding = nullptr;

    QvxBindingEntry() = default;
    QvxBindingEntry(QvxResource* r, const QvxResourceBinding* b);
    QvxBindingEntry(const QvxBindingEntry& other);
    QvxBindingEntry& operator=(const QvxBindingEntry& other);
    ~QvxBindingEntry();
    void Clear();
};

// A growable array of binding entries by binding index, guarded by its own lock for
// every access: the table that a definition's binding fills while it is bound.
class QvxLockedHandleArray
{
public:
    // Storage comes from `heap` (the global heap when null).
    explicit QvxLockedHandleArray(VMemoryHeap* heap = nullptr) : m_heap(heap) {}
    QvxLockedHandleArray(const QvxLockedHandleArray&) = delete;
    QvxLockedHandleArray& operator=(const QvxLockedHandleArray&) = delete;
    ~QvxLockedHandleArray() { Clear(); }

    // The entry at `index` with a reference taken, or an empty entry past the end.
    void Get(QvxBindingEntry* out, uint32_t index);
    // Stores a copy of `entry` at `index`, growing the array to (index + 16) rounded down
    // to a multiple of 16 entries. False when the storage could not be had.
    bool Set(uint32_t index, const QvxBindingEntry& entry);
    // Releases every entry and frees the storage.
    void Clear();
    uint32_t Size();
    // Copies the entries out under the lock: `out` receives `*count` entries, each with a
    // reference, in storage of `heap`. False when it could not be allocated.
    bool Snapshot(VMemoryHeap* heap, QvxBindingEntry** out, uint32_t* count);

private:
    VMemoryHeap* m_heap;
    uint32_t m_size = 0;
    QvxBindingEntry* m_entries = nullptr;
    VLock m_lock;
};
