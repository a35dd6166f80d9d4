#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"

class QvxCharFormat;
class QvxFontResolver;
class QvxLogState;
class QvxResolvedFont;
class QvxTextViewListener;
class VString;

// What a text view lends to the font lookups of its layout passes.
struct QvxRunFontSource
{
    // The view's flag bit that says a font problem was reported: a view reports at most
    // one in its life.
    static constexpr uint8_t kFontReported = 0x10;

    QvxFontResolver* resolver = nullptr;
    QvxLogState* log = nullptr;                 // may be null: nothing is reported
    QvxTextViewListener* listener = nullptr;    // may be null: the field name is empty
    bool deviceFont = false;
    uint8_t* viewFlags = nullptr;               // holds kFontReported; may be null
};

// Turns the character formats of one layout pass into resolved fonts. Formats are
// interned, so a format's identity is its key; consecutive runs that select the same face
// (differing only in colour, say) share one lookup. Every font found is held until Clear.
// A font that cannot be found becomes the resolver's empty font, and the first failure of
// a view is written to its log once with the resolver's search.
class QvxRunFontCache
{
public:
    explicit QvxRunFontCache(const QvxRunFontSource& source);
    ~QvxRunFontCache();
    QvxRunFontCache(const QvxRunFontCache&) = delete;
    QvxRunFontCache& operator=(const QvxRunFontCache&) = delete;

    // The format the next ResolveRunFont answers for (not held: the format pool keeps it).
    void SetCurrentFormat(const QvxCharFormat* format) { m_currentFormat = format; }
    const QvxCharFormat* CurrentFormat() const { return m_currentFormat; }

    // The font of the current format, never null while the resolver has an empty font;
    // held by the cache (no reference for the caller). `noLog` keeps a failure unreported.
    QvxResolvedFont* ResolveRunFont(bool noLog);

    // Reports, once per view, that `font` (found for the current format) lacks `code`.
    void ReportMissingGlyph(QvxResolvedFont* font, uint32_t code);

    // Releases every font; the cache is then as new.
    void Clear();

    // How many lookups reached the resolver (for tests of the sharing rules).
    uint32_t ResolverLookups() const { return m_resolverLookups; }
    uint32_t EntryCount() const { return m_count; }

private:
    struct Entry
    {
        int32_t next; // -2 empty, -1 end of chain
        uintptr_t key;
        QvxResolvedFont* font;
    };

    uint32_t HomeSlot(uintptr_t key) const;
    QvxResolvedFont* Find(uintptr_t key) const;
    bool Insert(uintptr_t key, QvxResolvedFont* font);
    bool Grow();
    bool Reported() const;
    void MarkReported();
    void FieldName(VString* out) const;

    QvxRunFontSource m_source;
    VArray<Entry> m_entries;
    uint32_t m_count = 0;
    const QvxCharFormat* m_currentFormat = nullptr;
    const QvxCharFormat* m_foundFor = nullptr;
    QvxResolvedFont* m_font = nullptr;
    uint32_t m_resolverLookups = 0;
};
