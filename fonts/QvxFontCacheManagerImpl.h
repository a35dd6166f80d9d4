#pragma once

#include <cstdint>

#include "fonts/QvxFontCacheConfig.h"
#include "fonts/QvxFontResource.h"
#include "fonts/glyphs/QvxGlyphBatchPackage.h"
#include "fonts/glyphs/QvxGlyphParams.h"
#include "fonts/glyphs/QvxGlyphSource.h"
#include "fonts/glyphs/QvxGlyphTexturePool.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/containers/VItemPool.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"
#include "kernel/thread/VBiasedLock.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/shape/QvxPathBuilder.h"
#include "render/stroke/QvxStrokeBuilder.h"

class QvxLogState;
class QvxPathShape;
class QvxShapeBase;
class VMemoryHeap;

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

// Font, size, flags and outline are mixed through a multiply and the glyph is added
// after it: a font's glyphs of one style have neighbouring homes, and no field cancels
// another (a plain XOR would give a glyph in bold the home of its neighbour). Entries
// keep the hash, which fits in their padding.
struct QvxVectorGlyphKeyHash
{
    static constexpr bool kStoresHash = true;
    static uint32_t Hash(const QvxVectorGlyphKey& k)
    {
        uint64_t style = uint64_t(k.size) | uint64_t(k.flags) << 8 | uint64_t(k.outline) << 16;
        uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(k.font)) ^ (style * 0x9E3779B97F4A7C15ull);
        x ^= x >> 32;
        x *= 0xD6E8FEB86659FD93ull;
        return uint32_t(x >> 32) + k.glyph;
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

// The glyph caches that text drawing uses, behind one lock.
//
// Vector glyphs: outlines built for faux bold, outline width and faux italic, moved by a
// per-format offset and stored as path shapes, the most recently used ones (512 by
// default) kept, least recently used first out. A glyph used since the last ageing is
// not evicted: when every glyph is, new requests fail (warning once per ageing) until
// the renderer's next event ages the cache. Shapes handed out carry their own references
// and outlive eviction.
//
// Raster glyphs and batch packages: a package holds the raster glyphs of the visible
// lines of one line buffer as quads, one batch per (cache texture, pass), so that a line
// buffer is drawn with a few renderer calls and kept from frame to frame while its
// glyphs stay cached. Slots a package draws from are locked until the next ageing.
//
// The register of fonts it holds glyphs of: a font's death drops its glyphs and frees
// the data of exactly the packages that draw it. A change of renderer frees the data of
// every package and the raster textures; handles stay live and fail verification.
class QvxFontCacheManagerImpl : public QvxFontDestroyListener, public QvxRendererEventListener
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
    // The same from a renderer; kQvxRendererEventGone from the current renderer also
    // drops what was made with it (package data, raster textures) and forgets it.
    void OnRendererEvent(QvxRenderer* renderer, uint32_t event) override;

    // --- Batch packages ------------------------------------------------------------------
    // Fills a package with the raster glyphs of the visible lines of `lines`: the entries
    // flagged kQvxGlyphEntryRaster for the text pass, every entry for the shadow pass
    // when the parameters have a shadow. The package lives in `heap` (the manager's own
    // when null). A handle of this manager is reused with its data emptied; another's
    // loses its data and a new handle is answered. `glyphCount` is the number of entries
    // marked raster (a size hint). Null only when no handle could be had.
    QvxGlyphBatchHandle* CreateBatchPackage(VMemoryHeap* heap, QvxGlyphBatchHandle* handle, QvxGlyphSource* lines,
                                            const QvxGlyphDisplayContext& context, float originX, float originY,
                                            QvxGlyphViewState* view, const QvxGlyphParams& params,
                                            uint32_t glyphCount);
    // Whether the package can be drawn again at this display scale (0: exact sizes, not
    // compared): its data is there, no slot was missing, every raster glyph is still
    // cached at the size the scale quantises to. Its slots become the most recently used
    // and are locked until the next ageing.
    bool VerifyBatchPackage(QvxGlyphBatchHandle* handle, const QvxGlyphDisplayContext& context, float scale);
    // Draws the package: the matrix, then every batch of the shadow pass and every batch
    // of the text pass, one renderer call each.
    void DisplayBatchPackage(QvxGlyphBatchHandle* handle, const QvxGlyphDisplayContext& context,
                             const VColorTransform& transform, const VMatrix2D& matrix);
    // Frees the package and gives the handle back (another manager's handle only loses
    // its data).
    void ReleaseBatchPackage(QvxGlyphBatchHandle* handle);
    // Number of live handles.
    uint32_t LiveBatchCount() const;
    // The renderer adopted last (no reference added), or null.
    QvxRenderer* CurrentRenderer() const { return m_renderer; }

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
    VBiasedLock& Lock() { return m_lock; }
    uint32_t VectorGlyphCount() const { return m_vectorTable.Size(); }
    uint32_t MaxVectorGlyphs() const { return m_maxVectorGlyphs; }
    bool IsFontRegistered(const QvxFontResource* font) const { return m_fonts.Contains(font); }
    float BoldWidth() const { return m_boldWidth; }

private:
    struct FillState;

    void SetRenderer(QvxRenderer* renderer);
    // Frees the data of every live package (handles stay).
    void FreeAllPackageData();
    QvxGlyphBatchPackage* NewPackage(VMemoryHeap* heap);
    void FillBatchPackage(QvxGlyphBatchPackage* package, QvxGlyphSource* lines, QvxLogState* log, float originX,
                          float originY, QvxGlyphViewState* view, const QvxGlyphParams& params, uint32_t glyphCount);
    void CollectGlyphs(FillState& fill, uint32_t pass, uint32_t passKey);
    void PlaceQuads(FillState& fill, uint32_t pass, uint32_t* nextRecord);
    // Whether a glyph entry is kept by a pass's raster lookup and which texture it draws
    // with; fills the record.
    QvxTexture* LookUpRasterGlyph(FillState& fill, const QvxGlyphSourceEntry& entry, uint32_t pass,
                                  QvxGlyphBatchRecord* record);
    void AgeLocked();
    void DropRendererLocked();

    struct VectorNode
    {
        VectorNode* next = nullptr;
        VectorNode* prev = nullptr;
        QvxVectorGlyphKey key;
        uint8_t marks = 0;
        QvxPathShape* shape = nullptr;
    };

    // Text asks for glyph after glyph of one font: the last font registered needs no
    // second look.
    void RegisterFont(QvxFontResource* font)
    {
        if (font != m_lastRegistered)
            RegisterOtherFont(font);
    }
    void RegisterOtherFont(QvxFontResource* font);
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

    QvxRenderer* m_renderer = nullptr;  // counted
    bool m_rendererRegistered = false;
    VItemPool<QvxGlyphBatchHandle, VOwnerStorage<VStatId::Batches>> m_handlePool;
    QvxGlyphBatchHandle* m_firstHandle = nullptr;

    // Re-entrant (a renderer event may come from inside a draw), with no call into the
    // system, and without atomics while one thread is the only one to have used the
    // cache: every vector glyph hit takes it, and the cache is held only for a lookup or
    // one line's rasterising.
    VBiasedLock m_lock;
};
