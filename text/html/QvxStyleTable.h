#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/text/VString.h"
#include "text/QvxCharFormat.h"
#include "text/QvxParaFormat.h"

class VMemoryHeap;

// One style of a style sheet: a character format and a paragraph format, owned by the
// table, never interned and never shared.
class QvxCssStyle : public VHeapObject
{
public:
    explicit QvxCssStyle(VMemoryHeap* heap) : charFormat(heap) {}
    // Back to nothing stated (colour 0xFF000000).
    void Reset();

    QvxCharFormat charFormat;
    QvxParaFormat paraFormat;
};

// The styles of one style sheet, found by selector kind and name. Names are UTF-8 and
// compared byte for byte, so they are case-sensitive. Filled by the CSS parser, read by
// the HTML reader and the StyleSheet class. One thread.
class QvxStyleTable
{
public:
    enum Kind : uint32_t
    {
        kTagStyle = 0,    // a selector without a leading '.', or a pseudo selector
        kClassStyle = 1,  // a selector with a leading '.', stored without it
    };

    struct Key
    {
        uint32_t kind;
        VString name;
    };
    // A lookup that needs no string of its own.
    struct KeyView
    {
        uint32_t kind;
        const char* data;
        size_t size;
    };
    struct KeyTraits
    {
        static constexpr bool kStoresHash = true;
        static uint32_t Hash(const Key& key) { return VString::HashBytes(key.name.ToCStr(), key.name.GetSize()) + key.kind; }
        static uint32_t Hash(const KeyView& key) { return VString::HashBytes(key.data, key.size) + key.kind; }
        static bool Equal(const Key& stored, const Key& key) { return stored.kind == key.kind && stored.name == key.name; }
        static bool Equal(const Key& stored, const KeyView& key);
    };
    using StyleSet = VHashSet<Key, QvxCssStyle*, KeyTraits>;
    using Iterator = StyleSet::Iterator;

    // Styles are made in `heap` (null: the global heap).
    explicit QvxStyleTable(VMemoryHeap* heap = nullptr);
    ~QvxStyleTable();
    QvxStyleTable(const QvxStyleTable&) = delete;
    QvxStyleTable& operator=(const QvxStyleTable&) = delete;

    QvxCssStyle* GetStyle(uint32_t kind, const VString& name) const;
    // Byte length -1: up to the NUL; other negative lengths name the empty style.
    QvxCssStyle* GetStyle(uint32_t kind, const char* name, ptrdiff_t byteLength = -1) const;
    QvxCssStyle* GetStyleWide(uint32_t kind, const char16_t* name, ptrdiff_t count = -1) const;
    // An existing style is reset to nothing stated (its identity kept); else a new one is
    // made. Null without memory.
    QvxCssStyle* FindOrCreateStyle(uint32_t kind, const VString& name);
    void ClearStyle(uint32_t kind, const VString& name);
    void ClearStyle(uint32_t kind, const char* name, ptrdiff_t byteLength = -1);
    void ClearStyles();

    // CSS text into styles; true when the whole text was accepted. What was read before
    // an error stays.
    bool ParseCss(const char* text, ptrdiff_t byteLength);
    bool ParseCssWide(const char16_t* text, ptrdiff_t count);

    Iterator Begin() const { return m_styles.Begin(); }
    uint32_t Size() const { return m_styles.Size(); }
    uint32_t TableSize() const { return m_styles.TableSize(); }

private:
    QvxCssStyle* Find(const KeyView& key) const;
    void Remove(const KeyView& key);

    StyleSet m_styles;
    VMemoryHeap* m_heap;
};
