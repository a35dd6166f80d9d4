#include "script/vm/VASValueStack.h"

#include <new>

VASValueStack::VASValueStack()
{
    m_pages.SetCapacity(16);
    Page* page = TakePage();
    if (!page || !m_pages.PushBack(page))
        return;
    m_top = m_pageStart = m_below = &page->values[0];
    m_pageEnd = m_pageStart + kPageValues;
    new (m_top) VASVariant();
}

VASValueStack::~VASValueStack()
{
    if (m_top)
        Pop(GetTopIndex());
    if (m_top)
        m_top->~VASVariant();
    for (Page* page : m_pages)
        VMemory::GlobalHeap->Free(page);
    while (m_freePages)
    {
        Page* next = m_freePages->link;
        VMemory::GlobalHeap->Free(m_freePages);
        m_freePages = next;
    }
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
    return static_cast<Page*>(VMemory::GlobalHeap->AllocInOwnerHeap(this, sizeof(Page), nullptr));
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
    if (!m_top)
        return false;
    if (m_top + 1 == m_pageEnd)
    {
        Page* page = TakePage();
        if (!page)
            return false;
        if (!m_pages.PushBack(page))
        {
            page->link = m_freePages;
            m_freePages = page;
            return false;
        }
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
        if (m_top == m_pageStart && m_pages.Size() == 1)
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
        Page* dropped = m_pages.Back();
        m_pages.PopBack();
        dropped->link = m_freePages;
        m_freePages = dropped;
        Page* current = m_pages.Back();
        m_pageStart = &current->values[0];
        m_pageEnd = m_pageStart + kPageValues;
        m_top = m_pageEnd - 1;
        m_below = m_pages.Size() > 1 ? &m_pages[m_pages.Size() - 2]->values[kPageValues - 1] : m_pageStart;
    }
}

VASVariant* VASValueStack::At(uint32_t index)
{
    if (!m_top || index > GetTopIndex())
        return nullptr;
    return &m_pages[index / kPageValues]->values[index % kPageValues];
}

VASVariant* VASValueStack::Peek(uint32_t k)
{
    uint32_t top = GetTopIndex();
    if (!m_top || k > top)
        return nullptr;
    return At(top - k);
}
