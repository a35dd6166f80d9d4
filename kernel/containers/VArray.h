#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "kernel/containers/VContainerPolicies.h"

// Sizing policies of VArray. A policy rounds a wanted capacity and says whether the
// array gives storage back.
//   RoundCapacity (n)  the capacity actually allocated for n > 0 elements
//   kShrinks           Resize below half the capacity shrinks the block
//   kFreeOnZero        a request for capacity 0 frees the block

// The standard policy: capacity a multiple of 4, grown to n + n / 4 when full and shrunk
// when the size falls below half, so that repeated push and pop do not reallocate.
struct VArrayStandardSizing
{
    static constexpr bool kShrinks = true;
    static constexpr bool kFreeOnZero = true;
    static uint64_t RoundCapacity(uint64_t n) { return (n + 3) & ~uint64_t(3); }
};

// At least 32 elements, a multiple of 16, and a zero request keeps the block (pointer
// lists that are emptied and refilled while a movie loads).
struct VArrayMin32Sizing
{
    static constexpr bool kShrinks = true;
    static constexpr bool kFreeOnZero = false;
    static uint64_t RoundCapacity(uint64_t n) { return n < 32 ? 32 : (n + 15) & ~uint64_t(15); }
};

// A multiple of 16 that only grows (listener lists of waitable objects).
struct VArrayGrowOnlySizing
{
    static constexpr bool kShrinks = false;
    static constexpr bool kFreeOnZero = false;
    static uint64_t RoundCapacity(uint64_t n) { return (n + 15) & ~uint64_t(15); }
};

// The kernel's growable array: {elements, size, capacity}, with 32-bit counts.
//
// T        element type
// Traits   element policy (VContainerPolicies.h): VElementTraits<T> uses T's own
//          constructors and destructor; VCountedPtrTraits<X> for X* elements that each
//          hold a reference; elements that must not move bitwise relocate by copy
// Storage  VGlobalStorage<id> or VOwnerStorage<id>
// Sizing   VArrayStandardSizing, VArrayMin32Sizing or VArrayGrowOnlySizing
//
// Elements are released from the last to the first, by Resize, Clear and destruction.
// Every size-changing operation answers false when memory could not be had; the array
// is then unchanged. Resize default-constructs the new elements (zero for plain data),
// so an array never holds unset elements.
template <class T, class Traits = VElementTraits<T>, class Storage = VGlobalStorage<>,
          class Sizing = VArrayStandardSizing>
class VArray
{
public:
    using ValueType = T;

    VArray() = default;
    // A copy that cannot be allocated is empty.
    VArray(const VArray& other) { CopyFrom(other); }
    // Takes the other array's block as it is (the block stays in its heap).
    VArray(VArray&& other) noexcept : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity)
    {
        other.m_data = nullptr;
        other.m_size = other.m_capacity = 0;
    }
    ~VArray()
    {
        // An array that never held anything (most with-stacks, most argument lists) has
        // no block: the heap is not asked to free one.
        if (!m_data)
            return;
        VContainerDetail::DestroyRange<T, Traits>(m_data, m_size);
        VContainerMemory::Free(m_data);
    }

    VArray& operator=(const VArray& other)
    {
        Assign(other);
        return *this;
    }
    VArray& operator=(VArray&& other) noexcept
    {
        if (this != &other)
        {
            VArray dropped(std::move(*this));
            Swap(other);
        }
        return *this;
    }

    uint32_t Size() const { return m_size; }
    uint32_t Capacity() const { return m_capacity; }
    bool IsEmpty() const { return m_size == 0; }
    T* Data() { return m_data; }
    const T* Data() const { return m_data; }

    T& operator[](uint32_t i) { return m_data[i]; }
    const T& operator[](uint32_t i) const { return m_data[i]; }
    T& Front() { return m_data[0]; }
    const T& Front() const { return m_data[0]; }
    T& Back() { return m_data[m_size - 1]; }
    const T& Back() const { return m_data[m_size - 1]; }

    T* begin() { return m_data; }
    T* end() { return m_data + m_size; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }

    // Sets the capacity to n rounded by the sizing policy; 0 frees the block (when the
    // policy gives storage back). Elements beyond n are released first.
    bool SetCapacity(uint32_t n)
    {
        if (n < m_size)
        {
            VContainerDetail::DestroyRange<T, Traits>(m_data + n, m_size - n);
            m_size = n;
        }
        return Reallocate(n);
    }

    // Makes room for n elements without changing the size.
    bool Reserve(uint32_t n) { return n <= m_capacity || Reallocate(n); }

    // Sets the size to n: elements from n on are released (last first) and the block
    // shrinks when n falls below half the capacity; at or past the capacity (equal
    // included) the block grows to n + n / 4; new elements are default-constructed.
    bool Resize(uint32_t n)
    {
        uint32_t oldSize = m_size;
        if (!PrepareSize(n))
            return false;
        // Through a local: a byte element's store could alias m_data itself, which would
        // otherwise be reloaded for every element instead of clearing the room in one go.
        T* data = m_data;
        for (uint32_t i = oldSize; i < n; ++i)
            Traits::Construct(data + i);
        m_size = n;
        return true;
    }

    // Appends a copy of x (taking a reference for counted elements). x may be an
    // element of this array.
    bool PushBack(const T& x)
    {
        if (const T* inside = IndexInside(&x))
        {
            uint32_t index = uint32_t(inside - m_data);
            if (!PrepareSize(m_size + 1))
                return false;
            Traits::CopyConstruct(m_data + m_size, m_data[index]);
        }
        else
        {
            if (!PrepareSize(m_size + 1))
                return false;
            Traits::CopyConstruct(m_data + m_size, x);
        }
        ++m_size;
        return true;
    }

    // Appends a default element and returns it; null when memory could not be had.
    T* PushBackDefault()
    {
        if (!Resize(m_size + 1))
            return nullptr;
        return m_data + m_size - 1;
    }

    // Releases the last element, if any.
    void PopBack()
    {
        if (m_size > 0)
            Resize(m_size - 1);
    }

    // Inserts a copy of x before element `index` (index <= size).
    bool Insert(uint32_t index, const T& x)
    {
        if (index >= m_size)
            return PushBack(x);
        if (IndexInside(&x))
        {
            // The element may move while the others shift; insert a copy of it.
            T copy(x);
            return Insert(index, copy);
        }
        if (!PrepareSize(m_size + 1))
            return false;
        if constexpr (Traits::kRelocateBitwise)
        {
            std::memmove(static_cast<void*>(m_data + index + 1), static_cast<const void*>(m_data + index),
                         size_t(m_size - index) * sizeof(T));
            Traits::CopyConstruct(m_data + index, x);
        }
        else
        {
            Traits::CopyConstruct(m_data + m_size, m_data[m_size - 1]);
            for (uint32_t i = m_size - 1; i > index; --i)
                Traits::Assign(m_data[i], m_data[i - 1]);
            Traits::Assign(m_data[index], x);
        }
        ++m_size;
        return true;
    }

    // Releases `count` elements from `index` on and closes the gap; the block shrinks as
    // with Resize.
    void RemoveAt(uint32_t index, uint32_t count = 1)
    {
        if (index >= m_size || count == 0)
            return;
        if (count > m_size - index)
            count = m_size - index;
        uint32_t tail = m_size - index - count;
        if constexpr (Traits::kRelocateBitwise)
        {
            VContainerDetail::DestroyRange<T, Traits>(m_data + index, count);
            std::memmove(static_cast<void*>(m_data + index), static_cast<const void*>(m_data + index + count),
                         size_t(tail) * sizeof(T));
            // The moved-out tail is raw now; only the block size is left to adjust.
            m_size -= count;
            ShrinkAfterRemoval();
        }
        else
        {
            for (uint32_t i = index; i < index + tail; ++i)
                Traits::Assign(m_data[i], m_data[i + count]);
            Resize(m_size - count);
        }
    }

    // Index of the first element equal to x, or -1.
    int32_t IndexOf(const T& x) const
    {
        for (uint32_t i = 0; i < m_size; ++i)
            if (m_data[i] == x)
                return int32_t(i);
        return -1;
    }

    // Makes this array a copy of `other`: resized to its size, then assigned element by
    // element. A failed resize leaves this array unchanged and answers false.
    bool Assign(const VArray& other)
    {
        if (this == &other)
            return true;
        if (!Resize(other.m_size))
            return false;
        for (uint32_t i = 0; i < m_size; ++i)
            Traits::Assign(m_data[i], other.m_data[i]);
        return true;
    }

    // Releases every element (last first) and gives the block back as Resize (0) does.
    void Clear() { Resize(0); }

    void Swap(VArray& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    static constexpr size_t kAlignment = alignof(T);

    const T* IndexInside(const T* p) const
    {
        // Compared as addresses: x may be anywhere in memory.
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        uintptr_t first = reinterpret_cast<uintptr_t>(m_data);
        uintptr_t last = reinterpret_cast<uintptr_t>(m_data + m_size);
        return (m_data && a >= first && a < last) ? p : nullptr;
    }

    // The capacity rules of Resize without constructing anything: releases the elements
    // from n on and adjusts the block. The size is left for the caller to set when it
    // grows.
    bool PrepareSize(uint32_t n)
    {
        if (n < m_size)
        {
            VContainerDetail::DestroyRange<T, Traits>(m_data + n, m_size - n);
            m_size = n;
            if (Sizing::kShrinks && n < m_capacity / 2)
                Reallocate(n);  // a failed shrink keeps the larger block, which is harmless
            return true;
        }
        if (n >= m_capacity)
        {
            uint64_t grown = uint64_t(n) + n / 4;
            if (grown > UINT32_MAX)
                grown = UINT32_MAX;
            if (!Reallocate(uint32_t(grown)))
                return false;
        }
        return true;
    }

    void ShrinkAfterRemoval()
    {
        if (Sizing::kShrinks && m_size < m_capacity / 2)
            Reallocate(m_size);
    }

    // Gives the block room for n elements (n >= size) under the sizing policy.
    bool Reallocate(uint32_t n)
    {
        if (n == 0 && Sizing::kFreeOnZero)
        {
            VContainerMemory::Free(m_data);
            m_data = nullptr;
            m_capacity = 0;
            return true;
        }
        uint64_t rounded = Sizing::RoundCapacity(n);
        if (rounded == 0 || (!Sizing::kShrinks && rounded < m_capacity))
            return true;
        if (rounded > UINT32_MAX)
            rounded = UINT32_MAX;
        if (rounded == m_capacity && m_data)
            return true;
        size_t bytes = size_t(rounded) * sizeof(T);
        if (bytes / sizeof(T) != rounded)
            return false;
        if (!m_data)
        {
            T* block = static_cast<T*>(Storage::Alloc(this, bytes, kAlignment));
            if (!block)
                return false;
            m_data = block;
        }
        else if constexpr (Traits::kRelocateBitwise)
        {
            T* block = static_cast<T*>(
                VContainerMemory::Realloc(m_data, size_t(m_capacity) * sizeof(T), bytes, kAlignment));
            if (!block)
                return false;
            m_data = block;
        }
        else
        {
            // Elements that must not move bitwise are copied into a new block.
            T* block = static_cast<T*>(Storage::Alloc(this, bytes, kAlignment));
            if (!block)
                return false;
            VContainerDetail::RelocateRange<T, Traits>(block, m_data, m_size);
            VContainerMemory::Free(m_data);
            m_data = block;
        }
        m_capacity = uint32_t(rounded);
        return true;
    }

    void CopyFrom(const VArray& other)
    {
        if (other.m_size == 0 || !Reallocate(other.m_size))
            return;
        for (uint32_t i = 0; i < other.m_size; ++i)
            Traits::CopyConstruct(m_data + i, other.m_data[i]);
        m_size = other.m_size;
    }

    T* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};
