#pragma once

#include <cstdint>
#include <vector>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/image/QvxImage.h"
#include "tests/support/MemoryFile.h"

// Holds one reference to a counted object and drops it at the end of a test.
template <class T>
class Held
{
public:
    explicit Held(T* object = nullptr) : m_object(object) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { Reset(); }
    void Reset(T* object = nullptr)
    {
        if (m_object)
            m_object->Release();
        m_object = object;
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object;
};

using HeldImage = Held<QvxImage>;
using HeldFile = Held<MemoryFile>;

inline MemoryFile* FileOf(std::vector<uint8_t> bytes)
{
    return new MemoryFile(std::move(bytes));
}

inline void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A child heap with a footprint limit that notes every allocation it had to refuse, so
// that a test sees whether a reader tried to allocate for a size it had not checked.
class LimitedHeap : public VHeapLimitHandler
{
public:
    explicit LimitedHeap(uint32_t limit)
    {
        VHeapDesc desc;
        desc.limit = limit;
        m_heap = VMemory::GlobalHeap->CreateChildHeap("ImageTest", desc);
        m_heap->SetOverLimitCallback(this);
    }
    ~LimitedHeap() override { m_heap->Release(); }
    bool OnLimitExceeded(VMemoryHeap*, size_t) override
    {
        ++refusals;
        return false;
    }
    VMemoryHeap* get() const { return m_heap; }

    int refusals = 0;

private:
    VMemoryHeap* m_heap;
};
