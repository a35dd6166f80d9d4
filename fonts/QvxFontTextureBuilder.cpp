/*
 * Turns the glyph outlines of a set of fonts into shared alpha textures in three passes over one
 * record array. CollectFont appends a record per inked glyph and gives the font its still empty
 * glyph set, PackRange replaces each record's origin-relative box with its place in a numbered
 * texture, and MakeTexture draws the records of one number and writes their coordinates into the
 * sets. The passes must run in that order, since a box changes meaning once packed. Records hold
 * shape references until ReleaseRecords.
 */
#include "fonts/QvxFontTextureBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxGlyphOutlines.h"
#include "fonts/glyphs/QvxGlyphPackConfig.h"
#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"
#include "render/QvxRendererState.h"
#include "render/shape/QvxShapeBase.h"

namespace
{
// The texture side for a used extent: the smallest power of two that holds it while it
// fits in half the configured side, else the configured side.
uint32_t TextureSide(int32_t extent, uint32_t configured)
{
    if (extent <= 1)
        return 1;
    // A rounded side cannot exceed the configured one: an extent of at most half of it rounds up
    // to less than twice itself. With 1024 configured, 300 gives 512 and 513 gives 1024.
    if (uint32_t(extent) > configured / 2)
        return configured;
    uint32_t side = 1;
    while (side < uint32_t(extent))
        side <<= 1;
    return side;
}

// A float pixel coordinate held to a range in which int32 arithmetic on boxes is safe;
// glyphs far outside it cannot fit a texture anyway.
int32_t ClampPixel(double v)
{
    constexpr double kLimit = 1 << 24;
    // The negated test also catches NaN, which fails every comparison and so lands on the lower
    // limit instead of reaching the integer cast.
    if (!(v > -kLimit))
        return -int32_t(kLimit);
    if (v > kLimit)
        return int32_t(kLimit);
    return int32_t(v);
}
}

uint32_t QvxFontTextureBuilder::PackMovieFonts(QvxFontResource* const* fonts, uint32_t count,
                                               const QvxGlyphPackConfig* config, const QvxFontTextureTarget& target)
{
    if (!config || !fonts || count == 0)
        return 0;
    VMemoryHeap* heap = target.heap ? target.heap : VMemory::GlobalHeap;
    QvxFontTextureBuilder* builder = new (heap) QvxFontTextureBuilder(*config, target);
    if (!builder)
        return 0;
    uint32_t textures = builder->PackFonts(fonts, count);
    builder->Release();
    return textures;
}

QvxFontTextureBuilder::QvxFontTextureBuilder(const QvxGlyphPackConfig& config, const QvxFontTextureTarget& target)
    : m_nominalSize(config.NominalSize()), m_pad(config.Pad()), m_textureWidth(config.TextureWidth()),
      m_textureHeight(config.TextureHeight()), m_separateTextures(config.SeparateTextures()),
      m_glyphCountLimit(config.GlyphCountLimit()), m_target(target)
{
    // A configuration made without Set is corrected as Set would.
    if (m_textureWidth == 0)
        m_textureWidth = 1024;
    if (m_textureHeight == 0)
        m_textureHeight = 1024;
    if (m_nominalSize < 4)
        m_nominalSize = 4;
    // A nominal size of 100 with a height of 64 becomes 32. Heights below 8 are exempt because
    // half of them would undercut the minimum of 4 set just above.
    if (m_nominalSize > m_textureHeight / 2 && m_textureHeight >= 8)
        m_nominalSize = m_textureHeight / 2;
    if (m_pad < 1)
        m_pad = 4;
    m_scale = float(m_nominalSize) / QvxTexGlyphSet::kUnitsPerNominal;
    // The fallback points into this object, so ids then count up only within this builder.
    // m_target is a copy, so the caller's target keeps its null.
    if (!m_target.idCounter)
        m_target.idCounter = &m_ownIdCounter;
    m_packer.SetBinSize(int32_t(m_textureWidth), int32_t(m_textureHeight));
}

QvxFontTextureBuilder::~QvxFontTextureBuilder()
{
    ReleaseRecords();
}

void QvxFontTextureBuilder::ReleaseRecords()
{
    for (GlyphRecord& record : m_records)
        if (record.shape)
            record.shape->Release();
    m_records.Clear();
}

uint32_t QvxFontTextureBuilder::PackFonts(QvxFontResource* const* fonts, uint32_t count)
{
    // The fonts to pack and how many glyphs they bring.
    VArray<QvxFontResource*> chosen;
    uint64_t glyphTotal = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        QvxFontResource* font = fonts[i];
        if (!font || font->TypeCode() != kQvxResourceFont || font->TexGlyphSet() || !font->Typeface())
            continue;
        uint32_t glyphs = font->Typeface()->GlyphCount();
        // A limit of 0 means no limit; a font with exactly the limit's number of glyphs is still
        // packed.
        if (glyphs == 0 || (m_glyphCountLimit != 0 && glyphs > m_glyphCountLimit))
            continue;
        if (!chosen.PushBack(font))
            return 0;
        glyphTotal += glyphs;
    }
    if (chosen.IsEmpty())
        return 0;
    // The reservation only saves regrowth, so its result is not checked; CollectFont tests each
    // PushBack itself.
    m_records.Reserve(glyphTotal < 0x1000000 ? uint32_t(glyphTotal) : 0x1000000);

    for (QvxFontResource* font : chosen)
        CollectFont(font);

    uint32_t textureCount = 0;
    if (m_separateTextures)
    {
        uint32_t first = 0;
        while (first < m_records.Size())
        {
            // Fonts are collected one after another, so the records of one font are adjacent and a
            // change of font ends the range. Numbers run on between ranges: if the first font
            // fills textures 0 and 1, the next starts at 2.
            uint32_t end = first + 1;
            while (end < m_records.Size() && m_records[end].font == m_records[first].font)
                ++end;
            textureCount = PackRange(first, end, textureCount);
            first = end;
        }
    }
    else
    {
        textureCount = PackRange(0, m_records.Size(), 0);
    }

    for (uint32_t t = 0; t < textureCount; ++t)
        MakeTexture(t);
    ReleaseRecords();
    return textureCount;
}

// Records the inked glyphs of one font and links repeated outlines to their first occurrence. The
// set is attached before anything is packed because MakeTexture later reaches it through the font.
void QvxFontTextureBuilder::CollectFont(QvxFontResource* font)
{
    QvxTypeface* typeface = font->Typeface();
    const uint32_t glyphCount = typeface->GlyphCount();
    QvxTexGlyphSet* set = new QvxTexGlyphSet(glyphCount, 0);
    if (!set)
        return;
    // SetTexGlyph is later called with indices up to glyphCount - 1, so a set of another size is
    // dropped before the font sees it.
    if (set->GlyphCount() != glyphCount)
    {
        set->Release();
        return;
    }
    set->SetParams(m_nominalSize, m_pad, m_textureWidth, m_textureHeight);
    font->SetTexGlyphSet(set);
    set->Release();

    // Clearing the map per font keeps sharing within a font: equal outlines in two fonts get
    // separate images, which separate textures depend on.
    m_sameHash.Clear();
    const float pad = float(m_pad);
    for (uint32_t glyph = 0; glyph < glyphCount; ++glyph)
    {
        QvxShapeBase* shape = typeface->GlyphShapeAt(int32_t(glyph));
        if (!shape)
            continue;
        VRectF bounds;
        typeface->GlyphOutlineBoundsOf(int32_t(glyph), shape, &bounds);
        // Written as a negation so that NaN bounds also count as having no ink.
        if (!(bounds.right > bounds.left && bounds.bottom > bounds.top))
        {
            // The space and other glyphs without ink keep their empty record.
            shape->Release();
            continue;
        }
        GlyphRecord record;
        record.font = font;
        record.shape = shape;
        record.glyph = glyph;
        // Rounding outwards before padding keeps partly covered edge pixels inside the box. At
        // scale 0.03125 and pad 4, a left bound of 100 gives 3.125, then 3, then -1; a right bound
        // of 900 gives 28.125, then 29, then 33.
        record.x1 = ClampPixel(std::floor(double(bounds.left) * m_scale) - pad);
        record.y1 = ClampPixel(std::floor(double(bounds.top) * m_scale) - pad);
        record.x2 = ClampPixel(std::ceil(double(bounds.right) * m_scale) + pad);
        record.y2 = ClampPixel(std::ceil(double(bounds.bottom) * m_scale) + pad);

        const uint32_t hash = shape->GeometryHash();
        int32_t* last = m_sameHash.Find(hash);
        // Walks the font's records of equal hash from newest to oldest. The hash only narrows the
        // search; SameGeometryAs decides, so colliding outlines stay separate.
        for (int32_t other = last ? *last : -1; other >= 0; other = m_records[uint32_t(other)].nextSameHash)
        {
            if (m_records[uint32_t(other)].shape->SameGeometryAs(shape))
            {
                // The link always names the first occurrence, never another duplicate, so a single
                // step resolves it. If record 9 repeats record 5, a later match on 9 stores 5.
                record.sameAs = m_records[uint32_t(other)].sameAs >= 0 ? m_records[uint32_t(other)].sameAs : other;
                break;
            }
        }
        const int32_t index = int32_t(m_records.Size());
        record.nextSameHash = last ? *last : -1;
        // On failure the reference has not passed to a record and must be released here. The map
        // is updated only after success, so it never names a record that does not exist.
        if (!m_records.PushBack(record))
        {
            shape->Release();
            return;
        }
        m_sameHash.Set(hash, index);
    }
}

// Packs the records of [first, end) and returns the next free texture number. Duplicates are left
// out, and a record the packer does not place keeps texture -1.
uint32_t QvxFontTextureBuilder::PackRange(uint32_t first, uint32_t end, uint32_t firstTexture)
{
    m_packer.Clear();
    for (uint32_t i = first; i < end; ++i)
    {
        const GlyphRecord& record = m_records[i];
        if (record.sameAs < 0)
            m_packer.AddRectangle(record.x2 - record.x1, record.y2 - record.y1, int32_t(i));
    }
    m_packer.Pack();
    for (uint32_t bin = 0; bin < m_packer.GetBinCount(); ++bin)
    {
        const QvxRectanglePacker::Bin& b = m_packer.GetBin(bin);
        for (uint32_t k = 0; k < b.count; ++k)
        {
            const QvxRectanglePacker::PackedRect& placed = m_packer.GetPacked(b.first + k);
            GlyphRecord& record = m_records[uint32_t(placed.id)];
            const int32_t width = record.x2 - record.x1;
            const int32_t height = record.y2 - record.y1;
            // The origin must be taken before x1 and y1 are overwritten. A box from -1 to 33
            // placed at 40 gets origin 41 and then spans 40 to 74.
            record.originX = placed.x - record.x1;
            record.originY = placed.y - record.y1;
            record.x1 = placed.x;
            record.y1 = placed.y;
            record.x2 = placed.x + width;
            record.y2 = placed.y + height;
            record.texture = int32_t(firstTexture + bin);
        }
    }
    return firstTexture + m_packer.GetBinCount();
}

void QvxFontTextureBuilder::RasterizeInto(const GlyphRecord& record, uint8_t* pixels, uint32_t pitch)
{
    // Half a pixel of curve error, in font units.
    Qvx_CollectGlyphPaths(record.shape, &m_paths, 0.5f / m_scale);
    // Rasterizer, path set and row buffer are members reused from glyph to glyph, so the previous
    // glyph's cells have to go first.
    m_rasterizer.Reset();
    m_rasterizer.AddPathSetScaled(m_paths, m_scale, -1);
    if (!m_rasterizer.SortCells())
        return;
    const int32_t width = int32_t(m_rasterizer.Width());
    if (width <= 0 || !m_row.Resize(uint32_t(width)))
        return;
    // Raster pixel (x, y) lies at (x + origin) in the texture; anything the box does not
    // hold (it holds the whole outline) is cut rather than spilt on a neighbour. The
    // columns the box holds are the same on every row.
    const int64_t left = int64_t(m_rasterizer.MinX()) + record.originX;
    // With MinX 3, origin 41 and a raster width of 26, left is 44; in a box from 40 to 74 the
    // columns kept are 0 to 26, the whole row.
    const int64_t firstColumn = std::max<int64_t>(0, record.x1 - left);
    const int64_t endColumn = std::min<int64_t>(width, record.x2 - left);
    if (firstColumn >= endColumn)
        return;
    const size_t columns = size_t(endColumn - firstColumn);
    for (uint32_t row = 0; row < m_rasterizer.RowCount(); ++row)
    {
        const int64_t y = int64_t(m_rasterizer.MinY()) + row + record.originY;
        if (y < record.y1 || y >= record.y2)
            continue;
        // The buffer still holds the previous row's coverage, which would otherwise show wherever
        // this row has none.
        std::memset(m_row.Data(), 0, m_row.Size());
        m_rasterizer.SweepScanline(row, m_row.Data(), 1);
        const uint8_t* in = m_row.Data() + firstColumn;
        uint8_t* out = pixels + size_t(y) * pitch + size_t(left + firstColumn);
        // Every byte is stored, unchanged where the glyph has no coverage, so that the
        // copy runs as a vector blend.
        for (size_t c = 0; c < columns; ++c)
            out[c] = in[c] ? in[c] : out[c];
    }
}

void QvxFontTextureBuilder::MakeTexture(uint32_t texture)
{
    int32_t extentX = 0;
    int32_t extentY = 0;
    for (const GlyphRecord& record : m_records)
    {
        // Duplicates are skipped because they were never packed: their boxes are still relative to
        // the glyph origin.
        if (record.sameAs >= 0 || record.texture != int32_t(texture))
            continue;
        if (record.x2 > extentX)
            extentX = record.x2;
        if (record.y2 > extentY)
            extentY = record.y2;
    }
    const uint32_t width = TextureSide(extentX, m_textureWidth);
    const uint32_t height = TextureSide(extentY, m_textureHeight);
    QvxImage* image = QvxImage::Create(Image_A8, width, height, m_target.heap);
    if (!image)
        return;
    // The background must be zero, since RasterizeInto stores only non-zero coverage over what is
    // there.
    std::memset(image->GetPixels(), 0, image->GetDataSize());
    for (const GlyphRecord& record : m_records)
        if (record.sameAs < 0 && record.texture == int32_t(texture))
            RasterizeInto(record, image->GetPixels(), image->GetPitch());

    // The id is drawn once the image exists, so a failed image uses none, while a failure further
    // down leaves a gap in the numbering.
    const uint32_t id = (*m_target.idCounter)++;
    VMemoryHeap* heap = m_target.heap ? m_target.heap : VMemory::GlobalHeap;
    QvxImageInfo* info = nullptr;
    if (m_target.imageMaker)
    {
        QvxImageCreationRecord creation;
        creation.kind = kQvxImageCreateFromImage;
        creation.use = kQvxImageUseExporter;
        creation.image = image;
        creation.rendererState = m_target.rendererState;
        creation.log = m_target.log;
        creation.heap = m_target.heap;
        creation.onLoadingThread = m_target.threaded;
        info = m_target.imageMaker->MakeImage(creation);
    }
    else
    {
        info = new (heap) QvxImageHolder(image, false);
    }
    // Gives up the builder's own reference on both paths, including when no info was made.
    image->Release();
    if (!info)
        return;
    QvxBitmapResource* resource = new (heap) QvxBitmapResource(info, kQvxImageUseExporter);
    info->Release();
    if (!resource)
        return;

    for (const GlyphRecord& record : m_records)
    {
        // A duplicate borrows the placed box of its first occurrence but is stored under its own
        // glyph index. Unplaced records carry -1 and match no texture.
        const GlyphRecord& placed = record.sameAs >= 0 ? m_records[uint32_t(record.sameAs)] : record;
        if (placed.texture != int32_t(texture))
            continue;
        QvxTexGlyphSet* set = record.font->TexGlyphSet();
        if (!set)
            continue;
        QvxTexGlyph glyph;
        glyph.texture.SetResource(resource);
        // Coordinates are fractions of the side actually made, not the configured one: pixel 40 in
        // a texture 128 wide is 0.3125.
        glyph.left = float(placed.x1) / float(width);
        glyph.top = float(placed.y1) / float(height);
        glyph.right = float(placed.x2) / float(width);
        glyph.bottom = float(placed.y2) / float(height);
        glyph.originX = float(placed.originX) / float(width);
        glyph.originY = float(placed.originY) / float(height);
        set->SetTexGlyph(record.glyph, glyph);
        set->AddTexture(id, resource);
    }
    resource->Release();
}
