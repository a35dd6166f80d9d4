#pragma once

#include <cstdint>

#include "fonts/glyphs/QvxGlyphKey.h"
#include "kernel/VStatRegistry.h"
#include "kernel/containers/VArray.h"
#include "kernel/containers/VContainerPolicies.h"
#include "kernel/heap/VHeapObject.h"
#include "render/QvxRenderer.h"

class QvxFontCacheManagerImpl;
struct QvxGlyphNode;

// One texture batch of a package: the quads of one (texture, pass key) pair, placed
// from `first` on.
struct QvxGlyphBatch
{
    QvxTexture* texture = nullptr;
    uint32_t passKey = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t written = 0;
};

// One glyph drawn by a package: its raster key, its raster node (null for texture
// glyphs), its size in 1/16 pixel (after filling: the entry's size in whole pixels) and
// scale x 256 as the raster back end computed them, its texture and batch, and for
// texture glyphs the texture's size.
struct QvxGlyphBatchRecord
{
    QvxGlyphKey key;
    QvxGlyphNode* node = nullptr;
    uint16_t size16 = 0;
    uint16_t scale256 = 256;
    uint16_t textureWidth = 0;
    uint16_t textureHeight = 0;
    uint32_t batch = 0;
    QvxTexture* texture = nullptr;
};

// The raster glyphs of the visible lines of one line buffer, ready to draw: batches per
// (texture, pass), their quads and the glyph records the quads were made from. Lives in
// the heap its creator names; its arrays live there too.
class QvxGlyphBatchPackage : public VHeapObject
{
public:
    template <class T>
    using List = VArray<T, VElementTraits<T>, VOwnerStorage<VStatId::Batches>>;

    ~QvxGlyphBatchPackage() override { ReleaseRendererCache(); }

    // Empties the package for a new fill: the renderer's cache released, batches, quads
    // and records cleared, both marks cleared.
    void Reset()
    {
        ReleaseRendererCache();
        batches.Clear();
        quads.Clear();
        records.Clear();
        incomplete = false;
        slotMissing = false;
    }
    void ReleaseRendererCache()
    {
        if (rendererCache)
            rendererCache->Release();
        rendererCache = nullptr;
    }
    // Whether a record draws a glyph of the font.
    bool DrawsFont(const void* font) const
    {
        for (uint32_t i = 0; i < records.Size(); ++i)
            if (records[i].key.font == font)
                return true;
        return false;
    }

    List<QvxGlyphBatch> batches;
    List<QvxGlyphQuad> quads;
    List<QvxGlyphBatchRecord> records;
    QvxGlyphBatchCache* rendererCache = nullptr;
    // Some glyph has no quad: the text engine draws the line from vector glyphs as well.
    bool incomplete = false;
    // The raster cache had no slot for a glyph: the package fails verification.
    bool slotMissing = false;
};

// A live package as its user holds it: links in its manager's list of live handles, the
// package (null once a font's death or a renderer change freed it) and the manager.
struct QvxGlyphBatchHandle
{
    QvxGlyphBatchHandle* next = nullptr;
    QvxGlyphBatchHandle* prev = nullptr;
    QvxGlyphBatchPackage* package = nullptr;
    QvxFontCacheManagerImpl* owner = nullptr;
};

// Cuts a quad to the rectangle, its uv rectangle in proportion. A quad with nothing
// inside collapses to a point at the rectangle's top-left corner with an empty uv
// rectangle, and false is answered.
bool Qvx_ClipGlyphQuad(QvxGlyphQuad* quad, const VRectF& clip);
