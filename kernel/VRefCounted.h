#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/heap/VHeapObject.h"

// Base of objects that several threads may hold (string data, files, resources, loader
// states, shapes, waitable objects). A new object starts with one reference, owned by its
// creator; the release that drops the last reference deletes the object, and the delete
// returns its block to whichever heap owns it, so the object never needs to know its heap.
class VRefCounted : public VHeapObject
{
public:
    VRefCounted() = default;
    // A copy is a new object with a reference count of its own.
    VRefCounted(const VRefCounted&) : VHeapObject() {}
    VRefCounted& operator=(const VRefCounted&) { return *this; }

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Returns the count left; 0 means the object has been destroyed.
    int32_t Release();
    int32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

protected:
    ~VRefCounted() override = default;

private:
    std::atomic<int32_t> m_refCount{1};
};

// The same contract without interlocking, for objects that belong to the one thread that
// advances their movie (display characters, script objects of the player).
class VRefCountedPlain : public VHeapObject
{
public:
    VRefCountedPlain() = default;
    VRefCountedPlain(const VRefCountedPlain&) : VHeapObject() {}
    VRefCountedPlain& operator=(const VRefCountedPlain&) { return *this; }

    void AddRef() { ++m_refCount; }
    // Returns the count left; 0 means the object has been destroyed.
    int32_t Release();
    int32_t GetRefCount() const { return m_refCount; }

protected:
    ~VRefCountedPlain() override = default;

private:
    int32_t m_refCount = 1;
};
