#include "script/vm/VASValueStack.h"

#include <new>

VASValueStack::VASValueStack() = default;

VASValueStack::~VASValueStack()
{
    if (m_top)
        Pop(GetTopIndex());
    if (m_top)
        m_top->~VASVariant();
    // Pages after the first are whole pages (values first); the first is a bare value array.
    for (VASVariant* values : m_pages)
        VMemory::GlobalHeap->Free(values);
    VMemory::GlobalHeap->Free(m_first);
    FreeKeptPages();
}

void VASValueStack::FreeKeptPages()
{
    while (m_freePages)
    {
        Page* next = m_freePages->link;
        VMemory::GlobalHeap->Free(m_freePages);
        m_freePages = next;
    }
}

bool VASValueStack::Start()
{
    if (m_top)
        return true;
    // Raw storage: values are constructed as they are pushed.
    void* first = AllocPage(sizeof(VASVariant) * kFirstPageValues);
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
    VMemory::GlobalHeap->Free(m_first);
    m_first = nullptr;
    m_top = m_pageStart = m_pageEnd = m_below = nullptr;
    m_pageBase = 0;
    // Empty once the stack is back on its first page; this frees the table's block.
    m_pages.SetCapacity(0);
    FreeKeptPages();
    return true;
}

void* VASValueStack::AllocPage(size_t bytes)
{
    if (!m_heap)
        m_heap = VMemory::GlobalHeap->FindOwnerHeap(this);
    if (!m_heap)
        m_heap = VMemory::GlobalHeap;
    return m_heap->Alloc(bytes, nullptr);
}

VASValueStack::Page* VASValueStack::TakePage()
{
    if (m_freePages)
    {
        Page* page = m_freePages;
        m_freePages = page->link;
        return page;
    }
    // Raw storage: values are constructed as they are pushed.
    return static_cast<Page*>(AllocPage(sizeof(Page)));
}

uint32_t VASValueStack::GetFreePageCount() const
{
    uint32_t n = 0;
    for (Page* page = m_freePages; page; page = page->link)
        ++n;
    return n;
}

bool VASValueStack::PushOnNewPage(const VASVariant& value)
{
    if (!m_top && !Start())
        return false;
    if (m_top + 1 == m_pageEnd)
    {
        Page* page = TakePage();
        if (!page)
            return false;
        if (!m_pages.PushBack(&page->values[0]))
        {
            page->link = m_freePages;
            m_freePages = page;
            return false;
        }
        m_pageBase += uint32_t(m_pageEnd - m_pageStart);
        m_below = m_top;
        m_pageStart = m_top = &page->values[0];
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
        // Only pages after the first are ever dropped, and those are whole pages.
        Page* dropped = reinterpret_cast<Page*>(m_pages.Back());
        m_pages.PopBack();
        dropped->link = m_freePages;
        m_freePages = dropped;
        const uint32_t later = m_pages.Size();
        const uint32_t size = later == 0 ? kFirstPageValues : kPageValues;
        m_pageStart = later == 0 ? m_first : m_pages.Back();
        m_pageEnd = m_pageStart + size;
        m_pageBase -= size;
        m_top = m_pageEnd - 1;
        if (later == 0)
            m_below = m_first;
        else if (later == 1)
            m_below = m_first + (kFirstPageValues - 1);
        else
            m_below = m_pages[later - 2] + (kPageValues - 1);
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
