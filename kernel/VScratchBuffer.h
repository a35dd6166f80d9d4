#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/containers/VContainerPolicies.h"

// A reusable buffer of plain elements (bytes by default) for work that needs room of a
// known size again and again: Reserve keeps the block when it is big enough and
// otherwise replaces it, without keeping the old contents.
template <class T = uint8_t, class Storage = VGlobalStorage<>>
class VScratchBuffer
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "scratch buffers hold plain data");

public:
    VScratchBuffer() = default;
    VScratchBuffer(const VScratchBuffer&) = delete;
    VScratchBuffer& operator=(const VScratchBuffer&) = delete;
    ~VScratchBuffer() { VContainerMemory::Free(m_data); }

    // Makes room for at least n elements: when the capacity is below n the old block is
    // freed and one of n + slack elements allocated (none for 0). The length becomes 0
    // in every case. False when memory could not be had; the buffer is then empty.
    bool Reserve(uint32_t n, uint32_t slack = 0)
    {
        m_length = 0;
        if (m_capacity >= n)
            return true;
        VContainerMemory::Free(m_data);
        m_data = nullptr;
        m_capacity = 0;
        uint64_t count = uint64_t(n) + slack;
        if (count == 0)
            return true;
        if (count > UINT32_MAX / sizeof(T))
            return false;
        m_data = static_cast<T*>(Storage::Alloc(this, size_t(count) * sizeof(T), alignof(T)));
        if (!m_data)
            return false;
        m_capacity = uint32_t(count);
        return true;
    }

    T* Data() { return m_data; }
    const T* Data() const { return m_data; }
    uint32_t Length() const { return m_length; }
    uint32_t Capacity() const { return m_capacity; }
    T& operator[](uint32_t i) { return m_data[i]; }
    const T& operator[](uint32_t i) const { return m_data[i]; }

    // Sets the length within the capacity (a longer request stops at the capacity).
    void SetLength(uint32_t n) { m_length = n < m_capacity ? n : m_capacity; }

    // Appends within the capacity; false when full.
    bool PushBack(const T& x)
    {
        if (m_length >= m_capacity)
            return false;
        m_data[m_length++] = x;
        return true;
    }

private:
    T* m_data = nullptr;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;
};
