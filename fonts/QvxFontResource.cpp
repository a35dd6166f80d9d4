/*
 * Holds a typeface and its textured glyphs as one shareable resource, measures the letter heights
 * used for hinting, and obtains fonts from a host's provider through the resource cache. A
 * provider request becomes a key of provider, name and style; whoever first asks the table for
 * that key makes the resource and fills the slot, and others wait for it. Heights are measured on
 * first use and then remembered, a failure included. Listeners are told at the start of
 * destruction, while the typeface is still held.
 */
#include "fonts/QvxFontResource.h"

#include <new>

#include "fonts/QvxFontProvider.h"
#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "loader/resource/QvxResourceTable.h"
#include "loader/states/QvxLogState.h"

// The glyph set has its own reference, apart from the typeface's, because SetTexGlyphSet can later
// replace it for this resource alone.
QvxFontResource::QvxFontResource(QvxTypeface* typeface, const QvxResourceBinding* binding)
    : m_typeface(typeface), m_texGlyphSet(typeface ? typeface->TexGlyphSet() : nullptr), m_binding(binding)
{
    if (m_typeface)
        m_typeface->AddRef();
    if (m_texGlyphSet)
        m_texGlyphSet->AddRef();
}

// The cast selects the binding constructor, which does the reference counting; only the key is
// added here.
QvxFontResource::QvxFontResource(QvxTypeface* typeface, const QvxCacheKey& key)
    : QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr))
{
    m_key = key;
}

QvxFontResource::~QvxFontResource()
{
    if (m_listenerList)
    {
        // A listener may remove itself while it is told; walk a copy.
        ListenerList listeners(*m_listenerList);
        for (QvxFontDestroyListener* listener : listeners)
            listener->OnFontDestroyed(this);
        m_listenerList->~ListenerList();
        VMemory::Free(m_listenerList);
        m_listenerList = nullptr;
    }
    else if (m_listener)
    {
        m_listener->OnFontDestroyed(this);
    }
    m_key.Clear();
    if (m_texGlyphSet)
        m_texGlyphSet->Release();
    if (m_typeface)
        m_typeface->Release();
}

void QvxFontResource::SetTexGlyphSet(QvxTexGlyphSet* set)
{
    // The new set is referenced before the old one is released, so setting the same set again is
    // harmless. Null is allowed and leaves the resource without a set.
    if (set)
        set->AddRef();
    if (m_texGlyphSet)
        m_texGlyphSet->Release();
    m_texGlyphSet = set;
}

float QvxFontResource::TextureGlyphSizeLimit() const
{
    const float nominal = m_texGlyphSet ? float(m_texGlyphSet->NominalSize()) : 48.0f;
    // Two thirds of the nominal size: the default of 48 gives 32.
    return nominal * 2.0f / 3.0f;
}

// Most of the storage cost is avoided for a single listener, which sits in m_listener; a second
// one moves both to a list. Only one of the two members is in use at a time. Duplicates are not
// filtered, so a listener added twice is told twice.
void QvxFontResource::AddDestroyListener(QvxFontDestroyListener* listener)
{
    if (!listener)
        return;
    if (m_listenerList)
    {
        m_listenerList->PushBack(listener);
        return;
    }
    if (!m_listener)
    {
        m_listener = listener;
        return;
    }
    void* block = VMemory::GlobalHeap->Alloc(sizeof(ListenerList), &VAllocInfo::General);
    if (!block)
        return;
    auto* list = new (block) ListenerList();
    // The list is installed only when it holds both listeners. If that fails, the first stays in
    // m_listener and the new one is not added.
    if (!list->PushBack(m_listener) || !list->PushBack(listener))
    {
        list->~ListenerList();
        VMemory::Free(block);
        return;
    }
    m_listenerList = list;
    m_listener = nullptr;
}

void QvxFontResource::RemoveDestroyListener(QvxFontDestroyListener* listener)
{
    if (!m_listenerList)
    {
        if (m_listener == listener)
            m_listener = nullptr;
        return;
    }
    int32_t index = m_listenerList->IndexOf(listener);
    if (index < 0)
        return;
    m_listenerList->RemoveAt(uint32_t(index));
    // With one entry left the list is given up and the listener moves back to m_listener, so a
    // list always has at least two entries. The destructor is called by hand because the list was
    // built in a raw block.
    if (m_listenerList->Size() <= 1)
    {
        m_listener = m_listenerList->IsEmpty() ? nullptr : (*m_listenerList)[0];
        m_listenerList->~ListenerList();
        VMemory::Free(m_listenerList);
        m_listenerList = nullptr;
    }
}

uint32_t QvxFontResource::DestroyListenerCount() const
{
    if (m_listenerList)
        return m_listenerList->Size();
    return m_listener ? 1 : 0;
}

// Zero means that the letter gives no height, be it a missing glyph, a blank one or one out of
// range, and the caller goes on to the next letter.
int16_t QvxFontResource::HintingCharTop(uint32_t code) const
{
    if (!m_typeface)
        return 0;
    int32_t glyph = m_typeface->GlyphIndexOf(code);
    if (glyph == kQvxNoGlyph)
        return 0;
    VRectF bounds;
    m_typeface->GlyphBoundsOf(glyph, &bounds);
    // Y grows downwards, so a top above the baseline is negative: a top of -716.5 gives 716.5,
    // stored as 716.
    float height = -bounds.top;
    // Truncated to 16 bits as the stored heights are; values beyond the range of an int
    // do not occur in font units but must not be undefined.
    if (!(height > -32768.0f && height < 32768.0f))
        return 0;
    return int16_t(int32_t(height));
}

// The stored heights have three states: 0 is not yet analysed, -1 is analysed without success, and
// other values are measured heights in font units.
int32_t QvxFontResource::AnalyzeHintingChars(QvxLogState* log)
{
    if (m_typeface && m_xHeight.load(std::memory_order_relaxed) == 0 &&
        m_capHeight.load(std::memory_order_relaxed) == 0)
    {
        int16_t capHeight = 0;
        // The first letter with a height settles it, so the order of the string is the order of
        // preference. The small letters are tried only after a capital was measured, as both
        // heights are needed.
        for (const char* c = "HEFTUVWXZ"; *c && capHeight == 0; ++c)
            capHeight = HintingCharTop(uint8_t(*c));
        int16_t xHeight = 0;
        if (capHeight != 0)
            for (const char* c = "zxvwy"; *c && xHeight == 0; ++c)
                xHeight = HintingCharTop(uint8_t(*c));
        if (capHeight != 0 && xHeight != 0)
        {
            m_capHeight.store(capHeight, std::memory_order_relaxed);
            m_xHeight.store(xHeight, std::memory_order_relaxed);
            return xHeight;
        }
    }
    else if (m_typeface)
    {
        // Analysed before: answer what is stored.
        return m_xHeight.load(std::memory_order_relaxed);
    }

    if (log && m_typeface)
    {
        const char* name = m_typeface->Name();
        QvxLogState::LogWarning(log,
                                "Warning: Font '%s%s%s': No hinting chars (any of 'HEFTUVWXZ' and 'zxvwy'). "
                                "Auto-Hinting is disabled\n",
                                name ? name : "", m_typeface->IsBold() ? " Bold" : "",
                                m_typeface->IsItalic() ? " Italic" : "");
    }
    // Recording the failure in both fields keeps later calls from searching the letters and
    // logging the warning again.
    m_xHeight.store(-1, std::memory_order_relaxed);
    m_capHeight.store(-1, std::memory_order_relaxed);
    return -1;
}

int32_t QvxFontResource::XHeight(QvxLogState* log)
{
    if (m_xHeight.load(std::memory_order_relaxed) == 0)
        AnalyzeHintingChars(log);
    int16_t value = m_xHeight.load(std::memory_order_relaxed);
    // The failure mark of -1 becomes 0, so callers see "no height" as zero and never a negative
    // number.
    return value > 0 ? value : 0;
}

int32_t QvxFontResource::CapHeight(QvxLogState* log)
{
    if (m_capHeight.load(std::memory_order_relaxed) == 0)
        AnalyzeHintingChars(log);
    int16_t value = m_capHeight.load(std::memory_order_relaxed);
    return value > 0 ? value : 0;
}

// ---------------------------------------------------------------------------------------
// Fonts of a font provider

QvxFontProviderKey::QvxFontProviderKey(QvxFontProvider* provider, const char* name, uint32_t style)
    : m_provider(provider), m_name(name), m_style(style & (kQvxStyleItalic | kQvxStyleBold))
{
    // Keys are compared by the provider's address. Holding the provider keeps that address from
    // being reused by another one while the key exists.
    if (m_provider)
        m_provider->AddRef();
}

QvxFontProviderKey::~QvxFontProviderKey()
{
    if (m_provider)
        m_provider->Release();
}

namespace
{
class FontProviderKeyOps : public QvxCacheKeyOps
{
public:
    void AddRef(void* data) const override { static_cast<QvxFontProviderKey*>(data)->AddRef(); }
    void Release(void* data) const override { static_cast<QvxFontProviderKey*>(data)->Release(); }
    uint32_t KeyKind() const override { return kQvxKeyFont; }
    uint32_t Hash(const void* data) const override
    {
        // The name is hashed without regard to case, so names that compare equal have the same
        // hash whether or not the comparison heeds case. The shift mixes higher address bits into
        // the low ones.
        auto* key = static_cast<const QvxFontProviderKey*>(data);
        uint32_t source = Qvx_FoldPointer(key->Provider());
        return VString::HashBytesNoCase(key->Name().ToCStr(), key->Name().GetSize()) ^ key->Style() ^ source ^
               (source >> 7);
    }
    bool Equals(const void* data, const QvxCacheKey& other) const override
    {
        // Other kinds of key may be compared with this one, and their data is of another type, so
        // this test has to come before the casts.
        if (other.Ops() != this)
            return false;
        auto* a = static_cast<const QvxFontProviderKey*>(data);
        auto* b = static_cast<const QvxFontProviderKey*>(other.Data());
        return a->Provider() == b->Provider() && a->Style() == b->Style() && a->Name() == b->Name();
    }
};

const FontProviderKeyOps s_fontProviderKeyOps;
} // namespace

const QvxCacheKeyOps& Qvx_FontProviderKeyOps = s_fontProviderKeyOps;

QvxCacheKey QvxFontProviderKey::MakeKey(QvxFontProvider* provider, const char* name, uint32_t style)
{
    auto* data = new QvxFontProviderKey(provider, name, style);
    if (!data)
        return QvxCacheKey();
    return QvxCacheKey(&s_fontProviderKeyOps, data);
}

QvxFontResource* Qvx_GetProviderFont(const char* name, uint32_t style, QvxFontProvider* provider,
                                     QvxResourceTable* table)
{
    if (!provider)
        return nullptr;
    QvxCacheKey key = QvxFontProviderKey::MakeKey(provider, name ? name : "", style);
    if (key.IsEmpty())
        return nullptr;

    // The resource stores the same key it is cached under. Its own reference on the typeface lets
    // the provider's be released at once.
    auto make = [&]() -> QvxFontResource* {
        QvxTypeface* typeface = provider->CreateFont(name ? name : "", style);
        if (!typeface)
            return nullptr;
        auto* resource = new QvxFontResource(typeface, key);
        typeface->Release();
        return resource;
    };

    if (!table)
        return make();

    QvxCacheLookup lookup;
    // The caller that gets a new slot has to finish it either way: Resolve hands the font to those
    // waiting, and Fail tells them that none will come.
    if (table->BeginLookup(key, &lookup) == QvxCacheLookup::kNewSlot)
    {
        QvxFontResource* resource = make();
        if (!resource)
        {
            lookup.Slot()->Fail("");
            return nullptr;
        }
        lookup.Slot()->Resolve(resource);
        return resource;
    }
    // Another caller has taken the slot, so its font is used and the provider is not asked a
    // second time.
    return static_cast<QvxFontResource*>(lookup.WaitForResource());
}
