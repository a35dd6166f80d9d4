#include "script/vm/VASValueStack.h"

#include <new>

#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"

VASValueStack::VASValueStack() = default;

VASValueStack::~VASValueStack()
{
    if (m_top)
        Pop(GetTopIndex());
    if (m_top)
        m_top->~VASVariant();
    VMemory::GlobalHeap->Free(m_first);
    FreePages();
}

void VASValueStack::FreePages()
{
    // Pages after the first are raw storage: their values were destroyed as they were
    // popped.
    for (VASVariant* values : m_pages)
        VMemory::GlobalHeap->Free(values);
    m_pages.SetCapacity(0);
    m_pagesUsed = 0;
}

bool VASValueStack::Start()
{
    if (m_top)
        return true;
    // Raw storage: values are constructed as they are pushed.
    void* first = TakeParkedPage();
    if (!first)
        first = AllocPage(sizeof(VASVariant) * kFirstPageValues);
    if (!first)
        return false;
    m_first = static_cast<VASVariant*>(first);
    m_top = m_pageStart = m_below = m_first;
    m_pageEnd = m_pageStart + kFirstPageValues;
    m_pageBase = 0;
    new (m_top) VASVariant();
    return true;
}

bool VASValueStack::ReleaseStorage()
{
    if (!m_top)
        return true;
    // Only the first page's first slot can hold the bottom value.
    if (m_top != m_first || m_top->GetType() != kVASTypeUndefined)
        return false;
    m_top->~VASVariant();
    if (!ParkPage())
        VMemory::GlobalHeap->Free(m_first);
    m_first = nullptr;
    m_top = m_pageStart = m_pageEnd = m_below = nullptr;
    m_pageBase = 0;
    // Back on the first page, every later page is a kept one.
    FreePages();
    return true;
}

VASRuntime* VASValueStack::GetRuntime() const
{
    return m_owner ? m_owner->GetRuntime() : nullptr;
}

void* VASValueStack::TakeParkedPage()
{
    VASRuntime* runtime = GetRuntime();
    if (!runtime)
        return nullptr;
    if (!m_heap)
        m_heap = VMemory::GlobalHeap->FindOwnerHeap(this);
    if (!m_heap)
        m_heap = VMemory::GlobalHeap;
    return runtime->TakeSpareStackPage(m_heap);
}

bool VASValueStack::ParkPage()
{
    // m_heap is the heap the first page came from: it was found when the page was made
    // or taken.
    VASRuntime* runtime = GetRuntime();
    return runtime && m_heap && runtime->ParkSpareStackPage(m_first, m_heap);
}

void* VASValueStack::AllocPage(size_t bytes)
{
    if (!m_heap)
        m_heap = VMemory::GlobalHeap->FindOwnerHeap(this);
    if (!m_heap)
        m_heap = VMemory::GlobalHeap;
    return m_heap->Alloc(bytes, nullptr);
}

bool VASValueStack::PushOnNewPage(const VASVariant& value)
{
    if (!m_top && !Start())
        return false;
    if (m_top + 1 == m_pageEnd)
    {
        // The values the stack holds with the new page filled; below the lowest ceiling
        // a movie may set nobody needs asking.
        const uint64_t size = uint64_t(m_pageBase) + uint64_t(m_pageEnd - m_pageStart) + kPageValues;
        if (size > VASScriptRoot::kMinValueStackLimit && m_owner && !m_owner->AllowsStackSize(size))
            return false;
        VASVariant* page;
        if (m_pagesUsed < m_pages.Size())
            page = m_pages[m_pagesUsed];
        else
        {
            // Raw storage: values are constructed as they are pushed.
            page = static_cast<VASVariant*>(AllocPage(sizeof(VASVariant) * kPageValues));
            if (!page)
                return false;
            if (!m_pages.PushBack(page))
            {
                VMemory::GlobalHeap->Free(page);
                return false;
            }
        }
        ++m_pagesUsed;
        m_pageBase += uint32_t(m_pageEnd - m_pageStart);
        m_below = m_top;
        m_pageStart = m_top = page;
        m_pageEnd = m_pageStart + kPageValues;
    }
    else
    {
        ++m_top;
    }
    new (m_top) VASVariant(value);
    return true;
}

void VASValueStack::PopAcrossPages(uint32_t n)
{
    if (!m_top)
        return;
    for (; n > 0; --n)
    {
        if (m_top == m_first)
        {
            // The bottom value: popping it leaves undefined there.
            m_top->SetUndefined();
            continue;
        }
        m_top->~VASVariant();
        if (m_top != m_pageStart)
        {
            --m_top;
            continue;
        }
        // Step back onto the previous page; the page left stays listed for the next
        // crossing.
        const uint32_t used = --m_pagesUsed;
        const uint32_t size = used == 0 ? kFirstPageValues : kPageValues;
        m_pageStart = used == 0 ? m_first : m_pages[used - 1];
        m_pageEnd = m_pageStart + size;
        m_pageBase -= size;
        m_top = m_pageEnd - 1;
        if (used == 0)
            m_below = m_first;
        else if (used == 1)
            m_below = m_first + (kFirstPageValues - 1);
        else
            m_below = m_pages[used - 2] + (kPageValues - 1);
    }
}

VASVariant* VASValueStack::AtOtherPage(uint32_t index)
{
    if (!m_top && !Start())
        return nullptr;
    if (index > GetTopIndex())
        return nullptr;
    if (index < kFirstPageValues)
        return m_first + index;
    index -= kFirstPageValues;
    return m_pages[index / kPageValues] + index % kPageValues;
}

VASVariant* VASValueStack::Peek(uint32_t k)
{
    if (!m_top && !Start())
        return nullptr;
    uint32_t top = GetTopIndex();
    if (k > top)
        return nullptr;
    return At(top - k);
}
