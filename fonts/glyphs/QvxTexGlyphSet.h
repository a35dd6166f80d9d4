#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "loader/resource/QvxResourceHandle.h"

class QvxImage;
class QvxResource;
class QvxResourceBinding;

// Where one glyph lies in a font texture: the texture, the glyph's box and the glyph's
// origin, both in texture coordinates (0 to 1). A record without texture means the glyph
// has no texture image and is drawn from its outline.
struct QvxTexGlyph
{
    QvxResourceHandle texture;  // kind 0 with the texture's bitmap resource, or a binding index
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    float originX = 0.0f;
    float originY = 0.0f;

    bool HasTexture() const { return !texture.IsEmpty(); }
    // The image of the texture (no reference added), resolving a binding index through
    // `binding`; null without one.
    QvxImage* ResolveImage(const QvxResourceBinding* binding) const;
};

template <>
struct VIsBitwiseRelocatable<QvxTexGlyph> : std::true_type
{
};

// The texture glyphs of one font: for every glyph index the place of its image in the
// font's textures, and the textures themselves by resource id. The glyph packer fills it
// at bind time; an exported movie's FontTextureInfo tags fill it instead.
//
// A font's set has one owner: its font resource (QvxFontResource::TexGlyphSet). Code
// that starts from a typeface reaches the set through the font resource that wraps it;
// the packer attaches sets to font resources only. The one exception is the hand-over of
// an exported movie: its FontTextureInfo tags are read before binding makes the font
// resources, so the typeface carries the set until its font resource is made and takes
// it. The count is plain: a set belongs to the thread that loads, and later the one that
// draws, its movie.
class QvxTexGlyphSet : public VRefCountedPlain
{
public:
    // Texture pixels and font units: 1536 font units span the nominal size.
    static constexpr float kUnitsPerNominal = 1536.0f;

    // One empty record per glyph; nominal size 48, pad 3, textures 1024 x 1024.
    explicit QvxTexGlyphSet(uint32_t glyphCount = 0, uint8_t flags = 0);

    uint32_t NominalSize() const { return m_nominalSize; }
    uint32_t Pad() const { return m_pad; }
    uint32_t TextureWidth() const { return m_textureWidth; }
    uint32_t TextureHeight() const { return m_textureHeight; }
    uint8_t Flags() const { return m_flags; }
    void SetParams(uint32_t nominalSize, uint32_t pad, uint32_t textureWidth, uint32_t textureHeight)
    {
        m_nominalSize = nominalSize;
        m_pad = pad;
        m_textureWidth = textureWidth;
        m_textureHeight = textureHeight;
    }
    // Font units per texture pixel.
    float GlyphScale() const { return m_nominalSize ? kUnitsPerNominal / float(m_nominalSize) : 0.0f; }

    uint32_t GlyphCount() const { return m_glyphs.Size(); }
    // The record of a glyph; an index past the records gives a shared empty record.
    const QvxTexGlyph& TexGlyphAt(uint32_t index) const;
    // Stores a copy of the record at the index, growing the records to index + 1 with
    // empty ones. False when memory could not be had.
    bool SetTexGlyph(uint32_t index, const QvxTexGlyph& glyph);

    // Files a texture under its resource id; an id filed before is replaced.
    bool AddTexture(uint32_t id, QvxResource* resource);
    bool AddTexture(uint32_t id, const QvxResourceHandle& handle);
    uint32_t TextureCount() const { return m_textures.Size(); }
    // The texture filed under an id, or null.
    const QvxResourceHandle* FindTexture(uint32_t id) const;

    // Calls visitor(index, record) for every record in index order.
    template <class F>
    void VisitTexGlyphs(F&& visitor) const
    {
        for (uint32_t i = 0; i < m_glyphs.Size(); ++i)
            visitor(i, m_glyphs[i]);
    }
    // Calls visitor(id, resource) for every filed texture, the handle resolved through
    // `binding` (null resources are passed on as they are).
    template <class F>
    void VisitTextures(F&& visitor, const QvxResourceBinding* binding) const
    {
        for (auto it = m_textures.Begin(); !it.IsEnd(); ++it)
            visitor(it.GetKey(), it.GetValue().Resolve(binding));
    }

protected:
    ~QvxTexGlyphSet() override = default;

private:
    uint32_t m_nominalSize = 48;
    uint32_t m_pad = 3;
    uint32_t m_textureWidth = 1024;
    uint32_t m_textureHeight = 1024;
    VArray<QvxTexGlyph> m_glyphs;
    VHashSet<uint32_t, QvxResourceHandle> m_textures;
    uint8_t m_flags;
};
