/*
 * Keeps the styles of a style sheet in a hash set keyed by selector kind and UTF-8 name, and owns
 * the objects behind its pointers. The narrow, wide and string lookups all end in Find through a
 * KeyView. Parsing runs the other way: bytes are decoded to UTF-16 and parsed with a handler that
 * is given this table. A style pointer handed out is dangling once its style is cleared or the
 * table is destroyed.
 */
#include "text/html/QvxStyleTable.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "text/document/QvxWideText.h"
#include "text/html/QvxCssParser.h"
#include "text/html/QvxCssStyleHandler.h"

void QvxCssStyle::Reset()
{
    // The fresh format takes the old one's heap, so a reset style stays in the heap it was made
    // with.
    charFormat = QvxCharFormat(charFormat.Heap());
    paraFormat = QvxParaFormat();
}

bool QvxStyleTable::KeyTraits::Equal(const Key& stored, const KeyView& key)
{
    // The kind takes part, so a tag "a" and a class "a" are two entries. An empty name matches by
    // size alone, without reading the data.
    return stored.kind == key.kind && stored.name.GetSize() == key.size &&
           (key.size == 0 || std::memcmp(stored.name.ToCStr(), key.data, key.size) == 0);
}

QvxStyleTable::QvxStyleTable(VMemoryHeap* heap) : m_heap(heap) {}

QvxStyleTable::~QvxStyleTable()
{
    ClearStyles();
}

QvxCssStyle* QvxStyleTable::Find(const KeyView& key) const
{
    if (m_styles.IsEmpty())
        return nullptr;
    QvxCssStyle* const* found = m_styles.Find(key);
    return found ? *found : nullptr;
}

QvxCssStyle* QvxStyleTable::GetStyle(uint32_t kind, const VString& name) const
{
    return Find(KeyView{kind, name.ToCStr(), name.GetSize()});
}

QvxCssStyle* QvxStyleTable::GetStyle(uint32_t kind, const char* name, ptrdiff_t byteLength) const
{
    size_t size = 0;
    if (name && byteLength == -1)
        size = std::strlen(name);
    else if (name && byteLength > 0)
        size = size_t(byteLength);
    // A null name becomes "" with size 0, so hashing gets a real pointer.
    return Find(KeyView{kind, name ? name : "", size});
}

QvxCssStyle* QvxStyleTable::GetStyleWide(uint32_t kind, const char16_t* name, ptrdiff_t count) const
{
    if (m_styles.IsEmpty())
        return nullptr;
    VString utf8;
    if (name && (count == -1 || count > 0))
        utf8.AppendWide(name, count);
    return GetStyle(kind, utf8);
}

QvxCssStyle* QvxStyleTable::FindOrCreateStyle(uint32_t kind, const VString& name)
{
    if (QvxCssStyle* style = GetStyle(kind, name))
    {
        // Callers that hold this pointer see the style emptied, and what an earlier rule stated is
        // dropped.
        style->Reset();
        return style;
    }
    VMemoryHeap* heap = m_heap ? m_heap : VMemory::GlobalHeap;
    QvxCssStyle* style = new (heap) QvxCssStyle(heap);
    if (!style)
        return nullptr;
    if (!m_styles.Add(Key{kind, name}, style))
    {
        // The failed insertion left the style without an owner.
        delete style;
        return nullptr;
    }
    return style;
}

void QvxStyleTable::Remove(const KeyView& key)
{
    // The pointer is fetched first, because removing the entry loses it.
    QvxCssStyle* style = Find(key);
    if (!style)
        return;
    m_styles.Remove(key);
    delete style;
}

void QvxStyleTable::ClearStyle(uint32_t kind, const VString& name)
{
    Remove(KeyView{kind, name.ToCStr(), name.GetSize()});
}

void QvxStyleTable::ClearStyle(uint32_t kind, const char* name, ptrdiff_t byteLength)
{
    size_t size = 0;
    if (name && byteLength == -1)
        size = std::strlen(name);
    else if (name && byteLength > 0)
        size = size_t(byteLength);
    Remove(KeyView{kind, name ? name : "", size});
}

void QvxStyleTable::ClearStyles()
{
    // The set holds bare pointers, so the styles are deleted before Clear drops the entries.
    for (auto it = m_styles.Begin(); !it.IsEnd(); ++it)
        delete it.GetValue();
    m_styles.Clear();
}

bool QvxStyleTable::ParseCss(const char* text, ptrdiff_t byteLength)
{
    const QvxDecodedText decoded(text, byteLength);
    return ParseCssWide(decoded.Units(), decoded.Count());
}

bool QvxStyleTable::ParseCssWide(const char16_t* text, ptrdiff_t count)
{
    uint64_t units = 0;
    if (text && count == -1)
        units = VString::WideLength(text);
    else if (text && count > 0)
        units = uint64_t(count);
    QvxCssStyleHandler handler(this);
    QvxCssParser parser;
    // Null text is passed as an empty range, with no arithmetic on the null pointer.
    return parser.Parse(text, text ? text + units : text, &handler);
}
