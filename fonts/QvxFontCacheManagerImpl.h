#pragma once

#include <cstdint>

#include "fonts/QvxFontCacheConfig.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxGlyphTexturePool.h"
#include "kernel/VHashSet.h"
#include "kernel/VItemPool.h"
#include "kernel/VLock.h"
#include "kernel/VMatrix2D.h"
#include "kernel/VRectF.h"
#include "render/QvxFlatPathSet.h"
#include "render/QvxPathBuilder.h"
#include "render/QvxStrokeBuilder.h"

class QvxLogState;
class QvxPathShape;
class QvxShapeBase;

// The key of a vector glyph: font resource, glyph, size (0 unless the typeface has
// sized vector glyphs), flags (2 faux bold, 1 faux italic) and outline width.
struct QvxVectorGlyphKey
{
    const QvxFontResource* font = nullptr;
    uint16_t glyph = 0;
    uint8_t size = 0;
    uint8_t flags = 0;
    uint8_t outline = 0;

    bool operator==(const QvxVectorGlyphKey& o) const
    {
        return font == o.font && glyph == o.glyph && size == o.size && flags == o.flags && outline == o.outline;
    }
};

struct QvxVectorGlyphKeyHash
{
    static constexpr bool kStoresHash = false;
    static uint32_t Hash(const QvxVectorGlyphKey& k)
    {
        uint32_t font = uint32_t(reinterpret_cast<uintptr_t>(k.font));
        return k.flags ^ k.size ^ k.glyph ^ k.outline ^ (font >> 6) ^ font;
    }
    static bool Equal(const QvxVectorGlyphKey& a, const QvxVectorGlyphKey& b) { return a == b; }
};

// Capacity and style settings of the vector glyph cache, and the ageing period, as the
// font cache state gives them.
struct QvxVectorCacheConfig
{
    uint32_t maxVectorGlyphs = 512;
    float italicSkew = 0.28f;
    float boldWidth = 0.055f;
    uint32_t agingPeriod = 1;
};

// The glyph caches that text drawing uses, behind one lock. This part keeps the vector
// glyphs: outlines built for faux bold, outline width and faux italic, moved by a
// per-format offset and stored as path shapes, the most recently used ones (512 by
// default) kept, least recently used first out. A glyph used since the last ageing is
// not evicted: when every glyph is, new requests fail (warning once per ageing) until
// the renderer's next event ages the cache. It also owns the raster glyph back end,
// whose slots it unlocks on ageing, and the register of fonts it holds glyphs of: a
// font's death drops its glyphs.
//
// Shapes handed out carry their own references and outlive eviction.
class QvxFontCacheManagerImpl : public QvxFontDestroyListener
{
public:
    static constexpr uint32_t kUsedMark = 0x80;
    static constexpr uint8_t kFauxItalic = 1;
    static constexpr uint8_t kFauxBold = 2;

    QvxFontCacheManagerImpl();
    ~QvxFontCacheManagerImpl() override;
    QvxFontCacheManagerImpl(const QvxFontCacheManagerImpl&) = delete;
    QvxFontCacheManagerImpl& operator=(const QvxFontCacheManagerImpl&) = delete;

    void ApplyConfig(const QvxFontCacheConfig& textures, const QvxVectorCacheConfig& vectors);
    // Stores the faux italic skew (radians) and recomputes the italic matrix.
    void SetItalicSkew(float radians);
    // Whether the renderer sends events; only then are glyphs marked used and aged.
    void SetRendererEventsAvailable(bool on) { m_eventsAvailable = on; }
    bool RendererEventsAvailable() const { return m_eventsAvailable; }

    // The vector glyph with one reference for the caller, or null. The Locked form takes
    // the manager's lock; the other expects it held.
    QvxPathShape* FindVectorGlyphLocked(QvxFontResource* font, uint32_t glyph, uint32_t size, bool fauxBold,
                                        bool fauxItalic, float offsetX, float offsetY, uint32_t outlineWidth,
                                        QvxLogState* log);
    QvxPathShape* FindVectorGlyph(QvxFontResource* font, uint32_t glyph, uint32_t size, bool fauxBold,
                                  bool fauxItalic, float offsetX, float offsetY, uint32_t outlineWidth,
                                  QvxLogState* log);

    // A renderer event: ages the caches when events are available (the countdown runs
    // out: used marks cleared, raster slots unlocked) and re-arms both capacity warnings.
    void OnRendererEvent(uint32_t event);

    void OnFontDestroyed(QvxFontResource* resource) override;

    // The cached raster size of a pixel size: one of 27 sizes, 255 past them.
    static uint32_t QuantizeGlyphSize(uint32_t pixelSize);
    // Whether a glyph of these bounds (font units) is drawn from the raster cache at
    // this size and scale: its pixel height plus one must stay below the usable slot
    // height times `heightScale`. Glyphs with blur always are.
    bool GlyphFitsRasterCache(const VRectF& bounds, float size, float scale, bool exactSize, bool blurred,
                              float heightScale) const;

    // True when the set holds no polygon of 3 points or more, else whether the polygon
    // that last enlarged the running bounding box winds with a positive shoelace sum.
    static bool OutlineOrientation(const QvxFlatPathSet& set);

    QvxGlyphTexturePool& RasterPool() { return m_raster; }
    VLock& Lock() { return m_lock; }
    uint32_t VectorGlyphCount() const { return m_vectorTable.Size(); }
    uint32_t MaxVectorGlyphs() const { return m_maxVectorGlyphs; }
    bool IsFontRegistered(const QvxFontResource* font) const { return m_fonts.Contains(font); }
    float BoldWidth() const { return m_boldWidth; }

private:
    struct VectorNode
    {
        VectorNode* next = nullptr;
        VectorNode* prev = nullptr;
        QvxVectorGlyphKey key;
        uint8_t marks = 0;
        QvxPathShape* shape = nullptr;
    };

    void RegisterFont(QvxFontResource* font);
    void Unlink(VectorNode* node);
    void PushFront(VectorNode* node);
    void Evict(VectorNode* node);
    // Builds the glyph into `shape`; with faux bold or italic `bounds` becomes the built
    // shape's bounds.
    void BuildVectorGlyph(QvxPathShape* shape, const QvxShapeBase* outline, VRectF* bounds, bool fauxBold,
                          bool fauxItalic, float x, float y, uint32_t outlineWidth);
    void AddPolygons(QvxPathShape* shape, const QvxFlatPathSet& set, float yScale, bool fauxItalic, float x,
                     float y);
    void CopyPaths(QvxPathShape* shape, const QvxShapeBase* outline, bool fauxItalic, float x, float y);

    bool m_eventsAvailable = false;
    bool m_rasterWarning = true;
    bool m_vectorWarning = true;
    uint32_t m_agingPeriod = 1;
    uint32_t m_agingCountdown = 1;

    QvxGlyphTexturePool m_raster;
    VHashSet<const QvxFontResource*> m_fonts;
    const QvxFontResource* m_lastRegistered = nullptr;

    VItemPool<VectorNode> m_nodePool;
    VectorNode* m_lruFirst = nullptr;
    VectorNode* m_lruLast = nullptr;
    VHashSet<QvxVectorGlyphKey, VectorNode*, QvxVectorGlyphKeyHash> m_vectorTable;
    QvxFlatPathSet m_flat;
    QvxFlatPathSet m_stroked;
    QvxStrokeBuilder m_stroker;
    QvxPathBuilder m_builder;
    uint32_t m_maxVectorGlyphs = 512;
    float m_italicSkew = 0.0f;
    VMatrix2D m_italic;
    float m_boldWidth = 0.055f;
    float m_outlineStep = 0.01f;

    VLock m_lock;
};
