/*
 * Keeps glyph records by index and texture handles by id in two separately filled tables; a record
 * resolves its image through its own handle, not the id table.
 */
#include "fonts/glyphs/QvxTexGlyphSet.h"

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/resource/QvxResource.h"

QvxImage* QvxTexGlyph::ResolveImage(const QvxResourceBinding* binding) const
{
    QvxResource* resource = texture.Resolve(binding);
    // Checked before the downcast, since the handle may resolve to a resource of another kind.
    if (!QvxBitmapResource::IsImageResource(resource))
        return nullptr;
    QvxImageInfo* info = static_cast<QvxBitmapResource*>(resource)->GetImageInfo();
    return info ? info->GetImage() : nullptr;
}

QvxTexGlyphSet::QvxTexGlyphSet(uint32_t glyphCount, uint8_t flags) : m_flags(flags)
{
    m_glyphs.Resize(glyphCount);
}

const QvxTexGlyph& QvxTexGlyphSet::TexGlyphAt(uint32_t index) const
{
    // Static because callers get a reference that must outlive the call.
    static const QvxTexGlyph s_empty;
    return index < m_glyphs.Size() ? m_glyphs[index] : s_empty;
}

bool QvxTexGlyphSet::SetTexGlyph(uint32_t index, const QvxTexGlyph& glyph)
{
    // Index 9 on 4 records grows them to 10; UINT32_MAX is refused first, as index + 1 would wrap
    // to 0.
    if (index >= m_glyphs.Size() && (index == UINT32_MAX || !m_glyphs.Resize(index + 1)))
        return false;
    m_glyphs[index] = glyph;
    return true;
}

bool QvxTexGlyphSet::AddTexture(uint32_t id, QvxResource* resource)
{
    return AddTexture(id, QvxResourceHandle(resource));
}

bool QvxTexGlyphSet::AddTexture(uint32_t id, const QvxResourceHandle& handle)
{
    return m_textures.Set(id, handle);
}

const QvxResourceHandle* QvxTexGlyphSet::FindTexture(uint32_t id) const
{
    return m_textures.Find(id);
}
