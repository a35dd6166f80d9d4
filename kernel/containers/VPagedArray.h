#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kernel/containers/VContainerPolicies.h"

// An array kept in fixed pages so that elements never move once written: element i lives
// in page i / ElementsPerPage at position i % ElementsPerPage. Pages and the page table
// live in the heap that owns the array (or under another storage policy); the table grows
// by TableStep entries at a time. Elements are plain data: new ones are zero, and
// nothing is released but the pages themselves.
template <class T, uint32_t ElementsPerPage, uint32_t TableStep, class Storage = VOwnerStorage<>>
class VPagedArray
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "paged arrays hold plain data");
    static_assert(ElementsPerPage > 0 && TableStep > 0, "pages and table steps hold something");

public:
    static constexpr uint32_t kElementsPerPage = ElementsPerPage;
    static constexpr size_t kPageBytes = size_t(ElementsPerPage) * sizeof(T);

    VPagedArray() = default;
    VPagedArray(const VPagedArray&) = delete;
    VPagedArray& operator=(const VPagedArray&) = delete;
    ~VPagedArray() { Clear(); }

    uint32_t Size() const { return m_size; }
    bool IsEmpty() const { return m_size == 0; }
    uint32_t PageCount() const { return m_pageCount; }
    uint32_t PageTableCapacity() const { return m_tableCapacity; }

    T& operator[](uint32_t i) { return m_pages[i / ElementsPerPage][i % ElementsPerPage]; }
    const T& operator[](uint32_t i) const { return m_pages[i / ElementsPerPage][i % ElementsPerPage]; }
    T& Back() { return (*this)[m_size - 1]; }
    T* Page(uint32_t index) const { return m_pages[index]; }

    // Appends page `index`, which must be PageCount(): grows the page table by TableStep
    // entries when it is full, then allocates the page. Null when memory could not be
    // had or the index is not the next page.
    T* AllocPage(uint32_t index)
    {
        if (index != m_pageCount)
            return nullptr;
        if (index >= m_tableCapacity)
        {
            uint64_t capacity = uint64_t(m_tableCapacity) + TableStep;
            if (capacity > UINT32_MAX / sizeof(T*))
                return nullptr;
            size_t bytes = size_t(capacity) * sizeof(T*);
            T** table = m_pages ? static_cast<T**>(VContainerMemory::Realloc(
                                      m_pages, size_t(m_tableCapacity) * sizeof(T*), bytes, alignof(T*)))
                                : static_cast<T**>(Storage::Alloc(this, bytes, alignof(T*)));
            if (!table)
                return nullptr;
            m_pages = table;
            m_tableCapacity = uint32_t(capacity);
        }
        T* page = static_cast<T*>(Storage::Alloc(this, kPageBytes, alignof(T)));
        if (!page)
            return nullptr;
        m_pages[m_pageCount++] = page;
        return page;
    }

    // Appends a zero element and returns it; null when no page could be had.
    T* Append()
    {
        if (m_size == uint64_t(m_pageCount) * ElementsPerPage)
        {
            if (m_size == UINT32_MAX || !AllocPage(m_pageCount))
                return nullptr;
        }
        T* element = &(*this)[m_size++];
        *element = T();
        return element;
    }

    bool PushBack(const T& x)
    {
        T copy = x;  // x may live in this array's last page
        T* element = Append();
        if (!element)
            return false;
        *element = copy;
        return true;
    }

    void PopBack()
    {
        if (m_size > 0)
            --m_size;
    }

    // Sets the element count: new elements are zero; a smaller count keeps the pages.
    bool Resize(uint32_t n)
    {
        uint64_t pagesNeeded = (uint64_t(n) + ElementsPerPage - 1) / ElementsPerPage;
        while (m_pageCount < pagesNeeded)
            if (!AllocPage(m_pageCount))
                return false;
        for (uint32_t i = m_size; i < n; ++i)
            (*this)[i] = T();
        m_size = n;
        return true;
    }

    // Frees the pages from the last to the first, then the page table.
    void Clear()
    {
        for (uint32_t i = m_pageCount; i-- > 0;)
            VContainerMemory::Free(m_pages[i]);
        VContainerMemory::Free(m_pages);
        m_size = 0;
        m_pageCount = 0;
        m_tableCapacity = 0;
        m_pages = nullptr;
    }

private:
    uint32_t m_size = 0;
    uint32_t m_pageCount = 0;
    uint32_t m_tableCapacity = 0;
    T** m_pages = nullptr;
};
