#pragma once

#include <cstdint>

#include "fonts/QvxFontCacheConfig.h"
#include "fonts/glyphs/QvxGlyphGridFitter.h"
#include "fonts/glyphs/QvxGlyphKey.h"
#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/containers/VItemPool.h"
#include "kernel/containers/VPagedArray.h"
#include "kernel/math/VRectF.h"
#include "render/QvxCoverageRasterizer.h"
#include "render/QvxRenderer.h"
#include "render/mesh/QvxFlatPathSet.h"

class QvxGlyphTexturePool;
class QvxImage;
class QvxShapeBase;
struct QvxGlyphSlot;

// A glyph image's place in a cache texture: a node of its slot's space tree. A node
// without a key is free space. `originX` and `originY` are where the glyph's origin lies
// in the texture.
struct QvxGlyphNode
{
    QvxGlyphKey key;
    QvxGlyphNode* parent = nullptr;
    QvxGlyphNode* firstChild = nullptr;
    QvxGlyphNode* nextSibling = nullptr;
    QvxGlyphSlot* slot = nullptr;
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t w = 0;
    uint16_t h = 0;
    int32_t originX = 0;
    int32_t originY = 0;
};

// Bits of a slot's state word; the low 14 bits are the index of its texture.
enum : uint16_t
{
    kQvxGlyphSlotTextureMask = 0x3FFF,
    kQvxGlyphSlotFull = 0x4000,
    kQvxGlyphSlotLocked = 0x8000,
};

struct QvxGlyphBand;

// A vertical strip of one band: its glyph nodes, its place in the band and in the LRU
// list and the list of slots with room.
struct QvxGlyphSlot
{
    QvxGlyphBand* band = nullptr;
    QvxGlyphNode* root = nullptr;
    uint16_t x = 0;
    uint16_t w = 0;
    uint16_t state = 0;
    uint16_t failures = 0;
    // The last request the slot's tree had no free node for (width 0: none). A request
    // at least as wide and as tall cannot fit either until free space is added to the
    // slot (a new node, a glyph leaving, a reset or a new width), which clears it.
    uint16_t failedW = 0;
    uint16_t failedH = 0;
    QvxGlyphSlot* left = nullptr;
    QvxGlyphSlot* right = nullptr;
    QvxGlyphSlot* lruPrev = nullptr;
    QvxGlyphSlot* lruNext = nullptr;
    QvxGlyphSlot* roomPrev = nullptr;
    QvxGlyphSlot* roomNext = nullptr;
    bool inRoomList = false;

    uint32_t TextureIndex() const { return state & kQvxGlyphSlotTextureMask; }
    bool KnownNotToFit(uint32_t w, uint32_t h) const { return failedW != 0 && w >= failedW && h >= failedH; }
    void SpaceAdded() { failedW = failedH = 0; }
    bool IsLocked() const { return (state & kQvxGlyphSlotLocked) != 0; }
};

// A horizontal strip of one texture.
struct QvxGlyphBand
{
    uint16_t texture = 0;
    uint16_t y = 0;
    uint16_t h = 0;
    uint16_t used = 0;  // width taken by slots from the left; the rest is unused
    QvxGlyphSlot* firstSlot = nullptr;
    QvxGlyphSlot* lastSlot = nullptr;
};

// Told what the raster glyph cache does: the profiler's glyph view and statistics
// implement it and are installed by the layer above (this layer knows nothing of the
// profiler). Calls come on the thread that draws text, under the font cache's lock.
class QvxGlyphRasterListener
{
public:
    virtual ~QvxGlyphRasterListener() = default;
    // A glyph was rasterised: its node, its rectangle in texture pixels (left, top,
    // right, bottom), its texture and its staged pixels.
    virtual void OnGlyphRasterized(const QvxGlyphNode* node, const VRectF& textureRect, uint32_t textureIndex,
                                   const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t pitch) = 0;
    // No space could be had for a glyph of that size.
    virtual void OnGlyphDidNotFit(const QvxGlyphKey& key, uint32_t width, uint32_t height) = 0;
    // A glyph left the cache (eviction, texture events, Init).
    virtual void OnGlyphEvicted(const QvxGlyphNode* node) = 0;
    // One upload batch of `glyphs` glyphs went to a texture.
    virtual void OnGlyphsUploaded(uint32_t textureIndex, uint32_t glyphs) = 0;
};

// The raster half of the font cache: rasterised glyph images kept in a few A8 cache
// textures of the renderer. Space is handed out by bands (horizontal strips of a
// texture's height) and slots (vertical strips of a band), each slot holding a guillotine
// tree of glyph nodes; whole slots are evicted least recently used first. Missing glyphs
// are rasterised through the coverage rasterizer (with grid fitting, horizontal 3x
// oversampling, blur, strength and knock-out as their keys ask), staged in a scratch A8
// image and uploaded in one batch per texture by Flush.
//
// One thread uses a pool at a time (the font cache's lock). Nodes and slots come from
// pools of 127 records; the scratch image, rows and working storage are kept, so that a
// glyph costs no allocation of its own. Every size that outlines, keys or the
// configuration can produce is checked: a glyph that cannot be placed is refused and
// reported, never cut or written outside the textures.
class QvxGlyphTexturePool
{
public:
    QvxGlyphTexturePool();
    ~QvxGlyphTexturePool();
    QvxGlyphTexturePool(const QvxGlyphTexturePool&) = delete;
    QvxGlyphTexturePool& operator=(const QvxGlyphTexturePool&) = delete;

    // Releases every texture and record and takes the configuration: textures of the
    // smallest power of two not below each size (at least 64, the band layout uses the
    // sizes as given), at most 32 textures, the largest glyph height (the band height),
    // the margin around glyphs and the scratch image (width rounded up to a multiple of 4).
    void Init(const QvxFontCacheConfig& config);
    // Releases every texture and record, keeping the configuration (a new renderer).
    void ReleaseAll();

    // The node of the key, its slot moved to the most recently used end; or the glyph
    // rasterised from the typeface's glyph image (useImage) or from `shape` at `size16`
    // (the size in 1/16 pixel); null when it cannot be placed.
    // The hit is inline: text asks for glyph after glyph, nearly all of them cached.
    QvxGlyphNode* GetGlyph(QvxRenderer* renderer, const QvxGlyphKey& key, bool useImage, const QvxShapeBase* shape,
                           uint32_t size16)
    {
        if (key.IsEmpty())
            return nullptr;
        if (QvxGlyphNode* const* found = m_glyphs.Find(key))
        {
            TouchSlot(*found);
            return *found;
        }
        return RasterizeGlyph(renderer, key, useImage, shape, size16);
    }
    // The node of the key when it is cached, without touching the LRU order.
    QvxGlyphNode* FindGlyph(const QvxGlyphKey& key) const;

    // What a text pass asks for: the key's size, flags and strength from the template,
    // its blur scaled by the blur factor and by max(1, size / scale), and a size in 1/16
    // pixel and a scale x 256 that keep a glyph estimated at size x heightFactor / 1024
    // plus twice its blur within the largest glyph height, and whole-pixel blurs.
    void ComputeGlyphParams(float scale, uint32_t size, float blurFactor, float heightFactor,
                            const QvxGlyphKey& filter, QvxGlyphKey* key, uint32_t* size16, uint32_t* scale256) const;

    // Uploads every staged glyph: one UpdateRects per texture.
    void Flush(QvxRenderer* renderer);

    // Empties every slot of a texture (its glyphs are evicted and reported) and drops its
    // staged uploads.
    void EvictTexture(uint32_t textureIndex);
    // Evicts every glyph of the font (the font is going away, and its address may be had
    // again by another font); their space is free for new glyphs.
    void EvictFont(const QvxFontResource* font);
    // Moves a node's slot to the most recently used end.
    void TouchSlot(const QvxGlyphNode* node)
    {
        // Not the last, the slot has a successor and the list a last slot.
        QvxGlyphSlot* slot = node->slot;
        if (slot && slot != m_lruLast)
        {
            QvxGlyphSlot* prev = slot->lruPrev;
            QvxGlyphSlot* next = slot->lruNext;
            (prev ? prev->lruNext : m_lruFirst) = next;
            next->lruPrev = prev;
            slot->lruPrev = m_lruLast;
            slot->lruNext = nullptr;
            m_lruLast->lruNext = slot;
            m_lruLast = slot;
        }
    }
    // Keeps a node's slot from eviction until UnlockSlots (a batch draws from it).
    static void LockSlot(QvxGlyphNode* node) { node->slot->state |= kQvxGlyphSlotLocked; }
    void UnlockSlots();

    // The hook the layer above sets (the profiler's sink); null for none.
    void SetRasterListener(QvxGlyphRasterListener* listener) { m_listener = listener; }
    QvxGlyphRasterListener* RasterListener() const { return m_listener; }

    // The renderer texture of a node's slot (null until made), and its index.
    QvxTexture* TextureOf(const QvxGlyphNode* node) const;
    QvxTexture* TextureAt(uint32_t index) const { return index < kMaxTextures ? m_textures[index].texture : nullptr; }
    uint32_t TextureCount() const { return m_textureCount; }
    uint32_t TextureWidth() const { return m_textureSizeX; }
    uint32_t TextureHeight() const { return m_textureSizeY; }
    uint32_t BandHeight() const { return m_bandHeight; }
    uint32_t Margin() const { return m_margin; }
    uint32_t ScratchWidth() const { return m_scratchWidth; }
    uint32_t ScratchHeight() const { return m_scratchHeight; }
    uint32_t PendingUploads() const { return m_pending.Size(); }
    uint32_t GlyphCount() const { return m_glyphs.Size(); }

    // Walks every slot (least recently used first) and every node of its tree; for
    // checks and the profiler.
    template <class F>
    void VisitSlots(F&& visit) const
    {
        for (const QvxGlyphSlot* slot = m_lruFirst; slot; slot = slot->lruNext)
            visit(*slot);
    }
    template <class F>
    static void VisitNodes(const QvxGlyphSlot& slot, F&& visit)
    {
        for (const QvxGlyphNode* node = slot.root; node; node = NextInTree(node))
            visit(*node);
    }
    uint32_t BandCount() const { return m_bands.Size(); }
    const QvxGlyphBand& BandAt(uint32_t i) const { return m_bands[i]; }

    static constexpr uint32_t kMaxTextures = 32;

    // Bands of the largest glyph height fill a texture; the last takes what remains.
    uint32_t BandsPerTexture() const;

private:
    struct TextureEntry : QvxTextureListener
    {
        QvxGlyphTexturePool* pool = nullptr;
        uint32_t index = 0;
        QvxTexture* texture = nullptr;
        uint32_t pending = 0;
        void OnTextureEvent(uint32_t code) override;
        bool Reupload() override;
    };
    struct Upload
    {
        uint16_t x, y;
        uint16_t sourceX0, sourceY0, sourceX1, sourceY1;
        uint16_t texture;
    };
    struct Shelf
    {
        uint32_t width = 0, height = 0, x = 0, rowY = 0, rowH = 0;
        bool Take(uint32_t w, uint32_t h, uint32_t* outX, uint32_t* outY);
        void Reset() { x = rowY = rowH = 0; }
    };
    template <class T>
    using List = VArray<T, VElementTraits<T>, VGlobalStorage<>, VArrayGrowOnlySizing>;

    static const QvxGlyphNode* NextInTree(const QvxGlyphNode* node);
    static QvxGlyphNode* NextInTree(QvxGlyphNode* node)
    {
        return const_cast<QvxGlyphNode*>(NextInTree(static_cast<const QvxGlyphNode*>(node)));
    }

    // A glyph RasterizeGlyph is making: where its coverage comes from, its padded box
    // (in pixels, the ink's origin at (-left, -top)), its place in the scratch image and
    // the node that holds it in a texture.
    struct GlyphRaster
    {
        const QvxImage* image = nullptr;  // else the outline in the rasterizer
        uint32_t blurX = 0, blurY = 0;    // whole pixels
        uint32_t oversample = 1;
        bool hasRows = false;  // the outline has ink to sweep
        int64_t left = 0, top = 0, width = 0, height = 0;
        int64_t padX = 0, padY = 0;
        QvxGlyphNode* node = nullptr;
        uint32_t textureIndex = 0;
        uint32_t sx = 0, sy = 0;
        uint8_t* box = nullptr;  // its top left pixel in the scratch image
    };

    // Makes a glyph in its steps below; null when it cannot be made or placed.
    QvxGlyphNode* RasterizeGlyph(QvxRenderer* renderer, const QvxGlyphKey& key, bool useImage,
                                 const QvxShapeBase* shape, uint32_t size16);
    // The typeface's coverage image of the glyph, when it has one of one byte a pixel.
    const QvxImage* CoverageImage(const QvxGlyphKey& key) const;
    // The ink box of the image or the outline (added to the rasterizer), padded for the
    // margin and the blur.
    bool MeasureGlyph(const QvxGlyphKey& key, const QvxShapeBase* shape, uint32_t size16, GlyphRaster* glyph);
    // A node and a cleared box in the scratch image; the listener hears of a glyph that
    // does not fit.
    bool StageGlyph(QvxRenderer* renderer, const QvxGlyphKey& key, GlyphRaster* glyph);
    // Copies the image or sweeps the outline into the box.
    bool DrawCoverage(const GlyphRaster& glyph);
    // Knock-out, blur and strength, as the key asks.
    bool ApplyGlyphFilters(const QvxGlyphKey& key, const GlyphRaster& glyph);
    // The box waits for the next flush to its texture.
    bool QueueUpload(const GlyphRaster& glyph);
    bool AddOutline(const QvxGlyphKey& key, const QvxShapeBase* shape, uint32_t size16, uint32_t oversample);
    bool AddFittedOutline(const QvxGlyphKey& key, uint32_t size16, uint32_t oversample);
    QvxGlyphNode* AllocateGlyphSlot(const QvxGlyphKey& key, uint32_t w, uint32_t h);
    QvxGlyphNode* TakeInSlot(QvxGlyphSlot* slot, uint32_t w, uint32_t h);
    QvxGlyphNode* NewNode(QvxGlyphSlot* slot, QvxGlyphNode* parent, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
    QvxGlyphSlot* NewSlot(QvxGlyphBand* band, uint32_t x, uint32_t w, QvxGlyphSlot* after);
    QvxGlyphSlot* NewSlotAtBandEnd(uint32_t w, uint32_t h);
    void EmptySlot(QvxGlyphSlot* slot);
    void FreeSlot(QvxGlyphSlot* slot);
    void ResetTree(QvxGlyphSlot* slot);
    void EvictNode(QvxGlyphNode* node);
    void ForgetNode(QvxGlyphNode* node);
    void SetSlotWidth(QvxGlyphSlot* slot, uint32_t x, uint32_t w);
    bool SlotIsOneFreeArea(const QvxGlyphSlot* slot) const;
    QvxGlyphNode* EvictForSpace(uint32_t w, uint32_t h);
    QvxGlyphNode* MergeRun(QvxGlyphSlot* slot, uint32_t w, uint32_t h, bool* merged);
    void LruRemove(QvxGlyphSlot* slot);
    void LruAppend(QvxGlyphSlot* slot);
    void LruPrepend(QvxGlyphSlot* slot);
    void RoomRemove(QvxGlyphSlot* slot);
    void RoomAppend(QvxGlyphSlot* slot);
    bool EnsureTexture(QvxRenderer* renderer, uint32_t index);
    bool InitTexture(TextureEntry& entry);
    void ReleaseTexture(uint32_t index);
    void DropPending(uint32_t textureIndex);

    QvxFontCacheConfig m_config;
    uint32_t m_textureSizeX = 0, m_textureSizeY = 0;   // the made textures (powers of two)
    uint32_t m_layoutWidth = 0, m_layoutHeight = 0;    // the sizes bands are laid out in
    uint32_t m_textureCount = 0;
    uint32_t m_bandHeight = 0;
    uint32_t m_margin = 0;
    uint32_t m_scratchWidth = 0, m_scratchHeight = 0;
    uint32_t m_smallestSide = 127;

    TextureEntry m_textures[kMaxTextures];
    // Pages never move, so slots keep pointers to their bands.
    VPagedArray<QvxGlyphBand, 64, 16, VGlobalStorage<>> m_bands;
    VItemPool<QvxGlyphNode, VGlobalStorage<>> m_nodePool;
    VItemPool<QvxGlyphSlot, VGlobalStorage<>> m_slotPool;
    uint32_t m_slotCount = 0;
    QvxGlyphSlot* m_lruFirst = nullptr;
    QvxGlyphSlot* m_lruLast = nullptr;
    QvxGlyphSlot* m_roomFirst = nullptr;
    QvxGlyphSlot* m_roomLast = nullptr;
    VHashSet<QvxGlyphKey, QvxGlyphNode*, QvxGlyphKeyHashTraits> m_glyphs;

    List<uint8_t> m_scratch;
    Shelf m_shelf;
    List<Upload> m_pending;
    List<QvxTextureUpdateRect> m_rects;
    List<uint8_t> m_row;
    List<uint8_t> m_spread;
    List<uint8_t> m_closed;
    List<QvxGlyphNode*> m_treeNodes;
    List<uint8_t> m_saved;
    VArray<float, VElementTraits<float>, VGlobalStorage<>, VArrayGrowOnlySizing> m_blurLine;
    QvxCoverageRasterizer m_rasterizer;
    QvxFlatPathSet m_paths;
    QvxGlyphGridFitter m_fitter;
    QvxRenderer* m_renderer = nullptr;  // the renderer textures are made with (not counted)
    QvxGlyphRasterListener* m_listener = nullptr;
};
