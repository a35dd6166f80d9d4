/*
 * Finds the font for a text run in stages: the last answer if the face is unchanged, then a hash
 * table keyed by the format's address, then the format's own handle or the resolver.
 * ResolveRunFont runs these stages and files the result. Find, Insert and Grow keep the table,
 * whose collisions are chained through free slots of the same array. The table and m_font hold
 * separate references, and Clear gives both back. Missing fonts and missing glyphs share one view
 * flag, so the first report of either kind silences both.
 */
#include "text/layout/QvxRunFontCache.h"

#include <cstring>

#include "fonts/QvxFontResolver.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "kernel/text/VString.h"
#include "loader/states/QvxLogState.h"
#include "text/QvxCharFormat.h"
#include "text/QvxTextViewListener.h"

namespace
{
// Both markers are negative because links are slot indexes from 0 up; the walk in Find ends on a
// negative link.
constexpr int32_t kEmptySlot = -2;
constexpr int32_t kEndOfChain = -1;
// Must be a power of two: Grow doubles it, and HomeSlot masks with the size minus one.
constexpr uint32_t kFirstSize = 8;

// Formats live in heap blocks whose low address bits are always zero, so the address is
// mixed before it picks a slot.
inline uint64_t MixKey(uintptr_t key)
{
    uint64_t k = uint64_t(key);
    k ^= k >> 33;
    k *= 0xFF51AFD7ED558CCDull;
    // The multiply carries bits upward only, so this shift brings mixed high bits down to where
    // HomeSlot's mask looks. Unmixed, the addresses 0x1230 and 0x1240 would both pick slot 0 of 8.
    k ^= k >> 33;
    return k;
}

const char* FontNameOf(const QvxCharFormat* format)
{
    return format ? format->GetFontName().ToCStr() : "";
}
} // namespace

// The struct is copied but what it points to is borrowed, so the view's resolver, log, listener
// and flags must outlive the cache's use of them.
QvxRunFontCache::QvxRunFontCache(const QvxRunFontSource& source) : m_source(source) {}

QvxRunFontCache::~QvxRunFontCache()
{
    Clear();
}

void QvxRunFontCache::Clear()
{
    // A used slot owns a reference apart from the one in m_font, so a font held in both places is
    // released twice.
    for (uint32_t i = 0; i < m_entries.Size(); ++i)
        if (m_entries[i].next != kEmptySlot && m_entries[i].font)
            m_entries[i].font->Release();
    m_entries.Clear();
    m_count = 0;
    if (m_font)
        m_font->Release();
    m_font = nullptr;
    m_foundFor = nullptr;
}

uint32_t QvxRunFontCache::HomeSlot(uintptr_t key) const
{
    return uint32_t(MixKey(key) & (m_entries.Size() - 1));
}

QvxResolvedFont* QvxRunFontCache::Find(uintptr_t key) const
{
    if (m_entries.IsEmpty())
        return nullptr;
    int32_t i = int32_t(HomeSlot(key));
    // Insert takes a free home slot first and entries are never removed singly, so a free home
    // slot proves the key is absent.
    if (m_entries[uint32_t(i)].next == kEmptySlot)
        return nullptr;
    // Chains coalesce: a chain may pass through slots whose keys are at home elsewhere.
    while (i >= 0)
    {
        const Entry& e = m_entries[uint32_t(i)];
        if (e.key == key)
            return e.font;
        i = e.next;
    }
    return nullptr;
}

bool QvxRunFontCache::Grow()
{
    uint32_t newSize = m_entries.IsEmpty() ? kFirstSize : m_entries.Size() * 2;
    // The old table is set aside, not dropped: if the larger one cannot be allocated it is put
    // back and its entries still answer. On success the references move along with the entries, so
    // no counts change.
    VArray<Entry> old(std::move(m_entries));
    m_entries = VArray<Entry>();
    if (!m_entries.Resize(newSize))
    {
        m_entries = std::move(old);
        return false;
    }
    for (uint32_t i = 0; i < newSize; ++i)
        m_entries[i] = Entry{kEmptySlot, 0, nullptr};
    m_count = 0;
    for (uint32_t i = 0; i < old.Size(); ++i)
        if (old[i].next != kEmptySlot)
            Insert(old[i].key, old[i].font); // cannot grow again: the new table is half full
    return true;
}

bool QvxRunFontCache::Insert(uintptr_t key, QvxResolvedFont* font)
{
    // Grows once more than four fifths are used. With 8 slots, 6 entries pass (30 > 32 is false),
    // while 7 (35 > 32) double the table to 16 before the eighth goes in.
    if (m_entries.IsEmpty() || uint64_t(m_count) * 5 > uint64_t(m_entries.Size()) * 4)
        if (!Grow())
            return false;
    uint32_t size = m_entries.Size();
    uint32_t home = HomeSlot(key);
    Entry& h = m_entries[home];
    if (h.next == kEmptySlot)
    {
        h = Entry{kEndOfChain, key, font};
        ++m_count;
        return true;
    }
    uint32_t slot = home;
    // Probes upward and wraps: from home 6 of 8 it tries 7, 0, 1 and so on.
    for (uint32_t step = 1; step < size; ++step)
    {
        uint32_t s = (home + step) & (size - 1);
        if (m_entries[s].next == kEmptySlot)
        {
            slot = s;
            break;
        }
    }
    if (slot == home)
        return false;
    // Links the new entry directly behind the home slot. If A, B and C all have home 3 and take
    // slots 3, 4 and 5, the chain runs 3, 5, 4. Chains that already pass through the home slot
    // stay whole.
    m_entries[slot] = Entry{m_entries[home].next, key, font};
    m_entries[home].next = int32_t(slot);
    ++m_count;
    return true;
}

bool QvxRunFontCache::Reported() const
{
    return m_source.viewFlags && (*m_source.viewFlags & QvxRunFontSource::kFontReported) != 0;
}

void QvxRunFontCache::MarkReported()
{
    if (m_source.viewFlags)
        *m_source.viewFlags |= QvxRunFontSource::kFontReported;
}

void QvxRunFontCache::FieldName(VString* out) const
{
    if (m_source.listener)
        m_source.listener->GetFieldName(out);
}

QvxResolvedFont* QvxRunFontCache::ResolveRunFont(bool noLog)
{
    const QvxCharFormat* format = m_currentFormat;
    // Formats of the same face reuse m_font here and get no table entry of their own.
    if (m_font && format && m_foundFor && format->SameFont(*m_foundFor))
        return m_font;

    QvxResolvedFont* font = format ? Find(uintptr_t(format)) : nullptr;
    if (font)
    {
        font->AddRef();
        if (m_font)
            m_font->Release();
        m_font = font;
        m_foundFor = format;
        return m_font;
    }

    QvxFontResolver* resolver = m_source.resolver;
    if (format && format->GetFontHandle())
    {
        // The handle belongs to the format, so a reference is added to match the one a resolver
        // lookup hands over.
        font = format->GetFontHandle();
        font->AddRef();
    }
    else if (format && format->Has(QvxCharFormat::kHasFontName) && resolver)
    {
        const char* name = FontNameOf(format);
        bool list = std::strchr(name, ',') != nullptr;
        ++m_resolverLookups;
        font = resolver->FindFontByStyle(name, format->IsBold(), format->IsItalic(), m_source.deviceFont, list,
                                         nullptr);
    }

    if (!font)
    {
        if (!noLog && !Reported() && m_source.log && resolver && format)
        {
            const char* name = FontNameOf(format);
            QvxFontSearchLog search;
            // The search is repeated just to fill the log text, which the normal lookup does not
            // ask for. Its result is dropped, and the lookup counter leaves it out.
            QvxResolvedFont* again =
                resolver->FindFontByStyle(name, format->IsBold(), format->IsItalic(), m_source.deviceFont,
                                          std::strchr(name, ',') != nullptr, &search);
            if (again)
                again->Release();
            VString field;
            FieldName(&field);
            QvxLogState::LogWarning(m_source.log, "Missing font \"%s\" in \"%s\". Search log:\n%s", name,
                                    field.ToCStr(), search.text.ToCStr());
            MarkReported();
        }
        font = resolver ? resolver->EmptyFont() : nullptr;
        if (!font)
            return nullptr;
    }

    // The empty font is filed like a found one, so a failing format is not searched again while
    // its entry lasts. If Insert fails, m_font alone holds the font.
    if (format && Insert(uintptr_t(format), font))
        font->AddRef(); // the table's reference
    if (m_font)
        m_font->Release();
    m_font = font; // the lookup's reference
    m_foundFor = format;
    return m_font;
}

void QvxRunFontCache::ReportMissingGlyph(QvxResolvedFont* font, uint32_t code)
{
    if (!m_source.log || Reported() || !font)
        return;
    const char* name = FontNameOf(m_currentFormat);
    QvxFontSearchLog search;
    if (m_source.resolver && m_currentFormat)
    {
        QvxResolvedFont* again = m_source.resolver->FindFontByStyle(
            name, m_currentFormat->IsBold(), m_currentFormat->IsItalic(), m_source.deviceFont,
            std::strchr(name, ',') != nullptr, &search);
        if (again)
            again->Release();
    }
    QvxTypeface* typeface = font->FontResource() ? font->FontResource()->Typeface() : nullptr;
    VString ranges;
    if (typeface)
        typeface->CodeRangesText(&ranges);
    VString field;
    FieldName(&field);
    // A code whose low byte is 0 would end the message at the character.
    int shown = (code & 0xFF) ? int(code & 0xFF) : '?';
    // The %c shows just the low byte, so code 0x142 prints as 'B'; the hex value beside it is
    // complete.
    QvxLogState::LogWarning(m_source.log,
                            "Missing \"%s\" glyph '%c' (0x%x) in \"%s\".\nFont has %u glyphs, ranges %s.\nSearch log: \n%s",
                            name, shown, code, field.ToCStr(), typeface ? typeface->GlyphCount() : 0u,
                            ranges.ToCStr(), search.text.ToCStr());
    MarkReported();
}
