#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/resource/QvxResource.h"

class QvxFontProvider;
class QvxFontResource;
class QvxLogState;
class QvxResourceBinding;
class QvxResourceTable;
class QvxTexGlyphSet;
class QvxTypeface;

// Told when a font resource dies (the font cache drops what it made of the font).
class QvxFontDestroyListener
{
public:
    virtual ~QvxFontDestroyListener() = default;
    virtual void OnFontDestroyed(QvxFontResource* resource) = 0;
};

// A typeface as a movie resource (type 0x200): what the movie data, the resource cache,
// import binding and the font resolver hold, share and find. It also carries the
// heights that auto-hinting of raster glyphs uses, analysed once on first request, and
// tells its destroy listeners when it dies.
class QvxFontResource : public QvxResource
{
public:
    // A font of a movie's tags: no cache key. Takes a reference on the typeface and a
    // plain one on its texture glyph set. `binding` is the binding of the movie that
    // made the font (null for fonts that no movie made).
    QvxFontResource(QvxTypeface* typeface, const QvxResourceBinding* binding);
    // A font from a font provider, shared under `key` (no binding).
    QvxFontResource(QvxTypeface* typeface, const QvxCacheKey& key);

    QvxCacheKey CacheKey() const override { return m_key; }
    uint16_t TypeCode() const override { return kQvxResourceFont; }

    QvxTypeface* Typeface() const { return m_typeface; }
    // The font's texture glyph set (no reference added), or null. The resource is the
    // set's one owner: the glyph packer and the FontTextureInfo loader attach sets here,
    // and whoever holds only the typeface reaches the set through the resource.
    QvxTexGlyphSet* TexGlyphSet() const { return m_texGlyphSet; }
    // Attaches a set (plain reference), letting go of the one held before.
    void SetTexGlyphSet(QvxTexGlyphSet* set);
    // Text drawn larger than this many pixels is drawn from outlines: two thirds of the
    // set's nominal size (of 48 without a set).
    float TextureGlyphSizeLimit() const;
    const QvxResourceBinding* Binding() const { return m_binding; }

    // Listeners are not counted; a listener removes itself before it goes away.
    // Adding one listener twice lists it twice.
    void AddDestroyListener(QvxFontDestroyListener* listener);
    void RemoveDestroyListener(QvxFontDestroyListener* listener);
    uint32_t DestroyListenerCount() const;
    // Whether the listeners are kept in a list (two or more) rather than one pointer.
    bool HasListenerList() const { return m_listenerList != nullptr; }

    // Finds the cap height (first of "HEFTUVWXZ" with a non-zero glyph height) and the
    // x-height (first of "zxvwy"), stores both and answers the x-height. Runs once: when
    // either is missing, warns through `log` (when given), marks both heights failed (-1)
    // and answers -1; later calls answer what is stored without a second warning.
    int32_t AnalyzeHintingChars(QvxLogState* log);
    // The heights for hinting, analysed on first use: the height when above 0, else 0.
    int32_t XHeight(QvxLogState* log);
    int32_t CapHeight(QvxLogState* log);
    // The stored values: 0 not analysed, -1 failed, else the height in font units.
    int16_t StoredXHeight() const { return m_xHeight.load(std::memory_order_relaxed); }
    int16_t StoredCapHeight() const { return m_capHeight.load(std::memory_order_relaxed); }

    // The height of a character's glyph above the baseline, truncated to 16 bits; 0 for
    // a character the font lacks.
    int16_t HintingCharTop(uint32_t code) const;

protected:
    ~QvxFontResource() override;

private:
    using ListenerList = VArray<QvxFontDestroyListener*>;

    QvxTypeface* m_typeface;
    QvxTexGlyphSet* m_texGlyphSet;
    const QvxResourceBinding* m_binding;
    QvxCacheKey m_key;
    QvxFontDestroyListener* m_listener = nullptr;  // the one listener while there is no list
    ListenerList* m_listenerList = nullptr;        // two or more listeners
    std::atomic<int16_t> m_xHeight{0};
    std::atomic<int16_t> m_capHeight{0};
};

// The key data of a font made by a font provider: provider, name and style. Names are
// compared byte for byte, so "Arial" and "arial" are different fonts.
class QvxFontProviderKey : public VRefCounted
{
public:
    QvxFontProviderKey(QvxFontProvider* provider, const char* name, uint32_t style);

    QvxFontProvider* Provider() const { return m_provider; }
    const VString& Name() const { return m_name; }
    uint32_t Style() const { return m_style; }

    // A cache key over new key data; empty when no memory could be had.
    static QvxCacheKey MakeKey(QvxFontProvider* provider, const char* name, uint32_t style);

protected:
    ~QvxFontProviderKey() override;

private:
    QvxFontProvider* m_provider;
    VString m_name;
    uint32_t m_style;
};

extern const QvxCacheKeyOps& Qvx_FontProviderKeyOps;

// The font resource (one reference) of a font that `provider` makes for a name and style,
// shared through `table` so that every request for the same provider, name and style
// (style & 3) finds one resource. A provider that makes no typeface fails the cache slot
// and the answer is null. Without a table the resource is made and not shared.
QvxFontResource* Qvx_GetProviderFont(const char* name, uint32_t style, QvxFontProvider* provider,
                                     QvxResourceTable* table);
