#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/thread/VLock.h"
#include "loader/resource/QvxLockedHandleArray.h"
#include "loader/resource/QvxResourceHandle.h"

class QvxMovieDefinition;
class QvxResource;
class VMemoryHeap;

// The resources of one movie definition by binding index. While the movie is bound the
// entries go into a locked array; when binding has ended the bound table is made from it
// once and read without locking from then on.
class QvxResourceBinding
{
public:
    explicit QvxResourceBinding(VMemoryHeap* heap = nullptr);
    QvxResourceBinding(const QvxResourceBinding&) = delete;
    QvxResourceBinding& operator=(const QvxResourceBinding&) = delete;
    ~QvxResourceBinding();

    // The entry of a binding index with a reference taken: from the bound table once
    // binding is complete and the index is inside it, else from the locked array (an
    // empty entry past its end).
    void GetResourceData(QvxBindingEntry* out, uint32_t index) const;
    // A definition's handle as a counted resource: kind 0 gives the held resource with a
    // new reference, a binding index this binding's entry; null otherwise.
    QvxResource* ResolveHandle(const QvxResourceHandle& handle) const;

    // Files the resource of a binding index while binding runs. `owner` is the binding
    // that owns the resource: this one, or an imported movie's. False without memory,
    // and after completion (the bound table no longer changes).
    bool SetResourceData(uint32_t index, QvxResource* resource, const QvxResourceBinding* owner);
    // Ends binding: makes the bound table from the locked array and sets the complete
    // flag. False (binding stays incomplete, the locked array still answers) without memory.
    bool Complete();
    bool IsComplete() const { return m_complete.load(std::memory_order_acquire); }
    uint32_t BoundCount() const { return IsComplete() ? m_boundCount : 0; }

    // The movie definition that owns this binding (plain back pointer), changed under the
    // binding's lock.
    QvxMovieDefinition* OwningDefinition();
    void SetOwningDefinition(QvxMovieDefinition* definition);

private:
    VMemoryHeap* m_heap;
    // Mutable: every access takes its lock, also from const readers.
    mutable QvxLockedHandleArray m_handles;
    QvxBindingEntry* m_bound = nullptr;
    uint32_t m_boundCount = 0;
    std::atomic<bool> m_complete{false};
    VLock m_ownerLock;
    QvxMovieDefinition* m_owningDefinition = nullptr;
};
