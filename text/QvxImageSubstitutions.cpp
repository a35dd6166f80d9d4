#include "text/QvxImageSubstitutions.h"

#include "text/QvxTextImage.h"

namespace
{
// <0, 0 or >0 as the entry's pattern sorts before, with or after the text, compared over
// the pattern's units (a text that ends early compares as 0 units).
int ComparePattern(const QvxImageSubstitution& entry, const char16_t* text, uint32_t length)
{
    for (uint32_t i = 0; i < entry.length; ++i)
    {
        const uint32_t a = entry.pattern[i];
        const uint32_t b = i < length ? text[i] : 0u;
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

int CompareEntries(const QvxImageSubstitution& a, const QvxImageSubstitution& b)
{
    const uint32_t n = a.length < b.length ? a.length : b.length;
    for (uint32_t i = 0; i < n; ++i)
        if (a.pattern[i] != b.pattern[i])
            return a.pattern[i] < b.pattern[i] ? -1 : 1;
    return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
}
} // namespace

QvxImageSubstitutions::~QvxImageSubstitutions()
{
    for (uint32_t i = 0; i < m_entries.Size(); ++i)
        if (m_entries[i].image)
            m_entries[i].image->Release();
}

bool QvxImageSubstitutions::Add(const QvxImageSubstitution& entry)
{
    if (entry.length == 0 || entry.length > QvxImageSubstitution::kMaxPattern)
        return false;
    uint32_t at = 0;
    while (at < m_entries.Size())
    {
        int c = CompareEntries(m_entries[at], entry);
        if (c == 0)
            return false;
        if (c > 0)
            break;
        ++at;
    }
    // The table grows four entries at a time.
    if (m_entries.Size() == m_entries.Capacity() && !m_entries.Reserve(m_entries.Size() + 4))
        return false;
    if (!m_entries.Insert(at, entry))
        return false;
    if (entry.image)
        entry.image->AddRef();
    return true;
}

void QvxImageSubstitutions::RemoveImage(const QvxTextImage* image)
{
    for (uint32_t i = m_entries.Size(); i-- > 0;)
    {
        if (m_entries[i].image != image)
            continue;
        if (m_entries[i].image)
            m_entries[i].image->Release();
        m_entries.RemoveAt(i);
    }
    if (m_entries.IsEmpty())
        m_entries = VArray<QvxImageSubstitution>();
}

void QvxImageSubstitutions::Clear()
{
    for (uint32_t i = 0; i < m_entries.Size(); ++i)
        if (m_entries[i].image)
            m_entries[i].image->Release();
    m_entries = VArray<QvxImageSubstitution>();
}

const QvxImageSubstitution* QvxImageSubstitutions::Find(const char16_t* text, uint32_t length) const
{
    if (!text || length == 0)
        return nullptr;
    // The first entry in sorted order that is not smaller than the text. Patterns that
    // are prefixes of one another do not order the table for a binary search, and tables
    // are short: a walk.
    for (uint32_t i = 0; i < m_entries.Size(); ++i)
    {
        const QvxImageSubstitution& entry = m_entries[i];
        const int c = ComparePattern(entry, text, length);
        if (c < 0)
            continue;
        if (c == 0 && entry.length <= length)
            return &entry;
        return nullptr;
    }
    return nullptr;
}
