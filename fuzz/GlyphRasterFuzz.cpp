// Fuzzes the raster glyph cache: the input gives the cache's configuration, then a run
// of glyph requests, each with its key (size, flags, blur, strength, extra), the font's
// hinting heights and an outline of lines and curves, with flushes and texture events
// between them. Every glyph that comes back must lie inside its slot and texture, and
// after a flush nothing may be left staged.

#include <cstdint>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxGlyphTexturePool.h"
#include "fuzz/FuzzSupport.h"
#include "render/shape/QvxPathBuilder.h"
#include "render/shape/QvxPathShape.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
// Created once in LLVMFuzzerInitialize and shared by every input, so each run ends with
// ClearCalls().
RecordingRenderer* g_renderer = nullptr;

// A typeface whose hinting characters ('H' and 'x') have heights from the input.
class FuzzTypeface : public QvxTypeface
{
public:
    const char* Name() const override { return "fuzz"; }
    // Index 0 is 'H' and 1 is 'x'. GlyphBoundsOf relies on this numbering, and any other code has
    // no glyph.
    int32_t GlyphIndexOf(uint32_t code) const override { return code == 'H' ? 0 : code == 'x' ? 1 : kQvxNoGlyph; }
    uint32_t GlyphCount() const override { return 2; }
    // The top edge is the negated height: a capHeight of 700 gives a top of -700 over a bottom of
    // 0. A negative height from the input gives a top below the bottom edge.
    VRectF* GlyphBoundsOf(int32_t glyph, VRectF* rect) const override
    {
        *rect = VRectF{0.0f, -float(glyph == 0 ? capHeight : xHeight), 100.0f, 0.0f};
        return rect;
    }
    int16_t capHeight = 700;
    int16_t xHeight = 500;
};

// Joins two bytes, low one first, and sign-extends them: FF FF gives -1, and 00 80 gives -32768.
// The low byte is read in its own statement because the operands of | have no fixed order of
// evaluation.
int32_t Value(FuzzByteReader& in)
{
    const uint32_t lo = in.Byte();
    return int16_t(lo | uint32_t(in.Byte()) << 8);
}

// An outline of up to 64 commands: moves start paths, lines and curves extend them.
QvxPathShape* ReadOutline(FuzzByteReader& in)
{
    QvxPathShape* shape = new QvxPathShape;
    QvxPathBuilder builder;
    const uint32_t commands = in.Byte() % 64;
    // Ranges from 1 to 64 and is applied as value * scale / 8, so 100 at scale 4 becomes 50. The
    // largest product, 32768 * 64, still fits an int32_t.
    const int32_t scale = 1 + in.Byte() % 64;
    bool open = false;
    for (uint32_t i = 0; i < commands && !in.Done(); ++i)
    {
        const uint8_t op = in.Byte();
        // The low two bits choose the command, bits 2 and 3 are a move's fills, and bit 7 closes
        // the path after any command. For example 0x8C is a move with both fills set to 1, then a
        // close.
        switch (op % 4)
        {
        case 0:
            // A move ends the path before it, which has to be packed before Reset(). Lines and
            // curves that come ahead of the first move are never packed.
            if (open)
                builder.PackInto(shape->Pool(), shape->Paths());
            builder.Reset();
            builder.m_fill0 = (op >> 2) & 1;
            builder.m_fill1 = (op >> 3) & 1;
            builder.MoveTo(Value(in) * scale / 8, Value(in) * scale / 8);
            open = true;
            break;
        case 1:
        case 2:
            builder.LineTo(Value(in) * scale / 8, Value(in) * scale / 8);
            break;
        default:
        {
            const int32_t cx = Value(in) * scale / 8, cy = Value(in) * scale / 8;
            const int32_t ax = Value(in) * scale / 8, ay = Value(in) * scale / 8;
            builder.CurveTo(cx, cy, ax, ay);
            break;
        }
        }
        if (op & 0x80)
            builder.ClosePath();
    }
    // No further move follows the last path, so it is packed here.
    if (open)
        builder.PackInto(shape->Pool(), shape->Paths());
    return shape;
}

// Horizontal limits come from the slot and vertical ones from its band, and touching an edge is
// allowed. The final lookup by key must lead back to this very node, which catches a stale or
// doubled index entry.
void CheckNode(const QvxGlyphTexturePool& pool, const QvxGlyphNode* node)
{
    const QvxGlyphSlot* slot = node->slot;
    FuzzCheck(slot && slot->band);
    FuzzCheck(node->x >= slot->x && node->x + node->w <= slot->x + slot->w);
    FuzzCheck(node->y >= slot->band->y && node->y + node->h <= slot->band->y + slot->band->h);
    FuzzCheck(uint32_t(node->x + node->w) <= pool.TextureWidth());
    FuzzCheck(uint32_t(node->y + node->h) <= pool.TextureHeight());
    FuzzCheck(node->h <= pool.BandHeight());
    FuzzCheck(pool.FindGlyph(node->key) == node);
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!StartSdkSystem())
        __builtin_trap();
    g_renderer = RecordingRenderer::Create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzByteReader in{data, size, 1.0f};
    QvxFontCacheConfig config;
    // Texture sides run from 16 to 526 and scratch sides from 4 to 514, while glyph height may
    // reach 256, so a configuration can ask for glyphs taller than its texture.
    config.textureWidth = 16 + in.Byte() * 2;
    config.textureHeight = 16 + in.Byte() * 2;
    config.textureCount = in.Byte() % 4;
    config.maxGlyphHeight = 1 + in.Byte();
    config.margin = in.Byte() % 8;
    config.scratchWidth = 4 + in.Byte() * 2;
    config.scratchHeight = 4 + in.Byte() * 2;

    FuzzTypeface* typeface = new FuzzTypeface;
    typeface->capHeight = int16_t(Value(in));
    typeface->xHeight = int16_t(Value(in));
    QvxFontResource* font = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
    typeface->Release();
    {
        // The inner scope destroys the pool before the font is released, as the pool's keys refer
        // to that font.
        QvxGlyphTexturePool pool;
        pool.Init(config);
        for (uint32_t request = 0; request < 64 && !in.Done(); ++request)
        {
            QvxGlyphKey key;
            key.font = font;
            key.glyphIndex = in.Byte();
            key.flags = in.Byte();
            key.blurX = in.Byte();
            key.blurY = in.Byte();
            key.strength = in.Byte();
            key.extra = in.Byte() & 0x1F;
            // Eight high bits and four low bits make a size from 0 to 4095: 0x12 and 0x5 give
            // 0x125. The cast to uint16_t therefore loses nothing.
            const uint32_t size16 = uint32_t(in.Byte()) << 4 | (in.Byte() & 0xF);
            key.size = uint16_t(size16);
            QvxPathShape* shape = ReadOutline(in);
            const QvxGlyphNode* node = pool.GetGlyph(g_renderer, key, false, shape, size16);
            shape->Release();
            if (node)
                CheckNode(pool, node);
            // One byte picks what follows the request: multiples of 4 flush, 1 modulo 16 unlocks,
            // 5 modulo 16 locks the returned glyph's slot, and 3 or 7 modulo 32 signals a texture
            // event. Other values do nothing.
            const uint8_t after = in.Byte();
            if (after % 4 == 0)
            {
                pool.Flush(g_renderer);
                FuzzCheck(pool.PendingUploads() == 0);
            }
            else if (after % 16 == 1)
                pool.UnlockSlots();
            else if (after % 16 == 5 && node)
                QvxGlyphTexturePool::LockSlot(const_cast<QvxGlyphNode*>(node));
            else if (after % 32 == 3 || after % 32 == 7)
            {
                // The top two bits pick texture 0 to 3, which may not exist, hence the null test.
                // For example 0x43 reports lost content on texture 1, and 0x47 reports that
                // texture destroyed.
                RecordingTexture* texture = static_cast<RecordingTexture*>(pool.TextureAt(after >> 6));
                if (texture)
                    texture->SignalEvent(after % 32 == 3 ? kQvxTextureContentLost : kQvxTextureDestroyed);
            }
            // Every live glyph stays where its slot is.
            uint32_t live = 0;
            // Runs after every request, so damage from a flush, unlock or texture event shows up
            // at once. Nodes with an empty key hold no glyph and are left out of the count.
            pool.VisitSlots([&](const QvxGlyphSlot& slot) {
                QvxGlyphTexturePool::VisitNodes(slot, [&](const QvxGlyphNode& n) {
                    if (!n.key.IsEmpty())
                    {
                        CheckNode(pool, &n);
                        ++live;
                    }
                });
            });
            FuzzCheck(live == pool.GlyphCount());
        }
        // The last request need not have chosen a flush, so whatever is still staged goes out
        // here.
        pool.Flush(g_renderer);
        FuzzCheck(pool.PendingUploads() == 0);
    }
    font->Release();
    g_renderer->ClearCalls();
    return 0;
}
