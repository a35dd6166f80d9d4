/*
 * Collects RGB and RGBA images, lays them out on texture pages and builds the pixels of each page.
 * The calls go in order: AddImage for the images, then Layout, then BuildTexture for a page.
 * Layout gives the rectangle packer each image's array index as its id and turns the answer into
 * runs of placements, one run per page. BuildTexture walks one run and has Qvx_CopyImageToAtlas
 * draw each image with its border. An image added after Layout lies on no page until Layout runs
 * again.
 */
#include "loader/image/QvxImagePacker.h"

#include <algorithm>
#include <cstring>

#include "loader/image/QvxImage.h"

namespace
{
// Whether the pixel block holds every row that the size and pitch describe.
bool HoldsItsRows(const QvxImage& image)
{
    uint64_t bytesPerPixel = QvxImage::BytesPerPixel(image.GetFormat());
    uint64_t width = image.GetWidth();
    uint64_t height = image.GetHeight();
    if (!image.GetPixels() || width == 0 || height == 0 || image.GetPitch() < width * bytesPerPixel)
        return false;
    // The last row needs only its pixels, not a full pitch: a 3 x 2 RGB image with pitch 12 needs
    // 12 + 9 = 21 bytes. The 64-bit operands keep the product from wrapping at 32 bits.
    return (height - 1) * image.GetPitch() + width * bytesPerPixel <= image.GetDataSize();
}

bool IsPackable(const QvxImage& image)
{
    return (image.GetFormat() == Image_RGBA || image.GetFormat() == Image_RGB) && HoldsItsRows(image);
}

// A bin side: the texture side plus the two pixels of padding, within 32 bits.
int32_t BinSide(int32_t textureSide)
{
    // Widened before adding, since a side near INT32_MAX would overflow in 32 bits.
    int64_t side = int64_t(textureSide) + 2;
    return side > INT32_MAX ? INT32_MAX : int32_t(side);
}

// A rectangle side: the image side plus two, or a side no bin takes.
int32_t RectangleSide(uint32_t imageSide)
{
    uint64_t side = uint64_t(imageSide) + 2;
    return side > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(side);
}
}

uint32_t Qvx_RoundTextureSide(uint64_t value, uint32_t rule)
{
    uint64_t side = value;
    if (rule == kQvxTextureSizeMultipleOf4)
    {
        // Adding 3 and clearing the low two bits rounds up: 5 becomes 8, and 8 stays 8.
        side = (value + 3) & ~uint64_t(3);
    }
    else if (rule == kQvxTextureSizePowerOfTwo)
    {
        side = 1;
        while (side < value)
            side <<= 1;
    }
    // A side of 4294967295 rounds up to 4294967296 under either rounding rule, which no longer
    // fits and gives 0.
    return side > UINT32_MAX ? 0 : uint32_t(side);
}

bool Qvx_CopyImageToAtlas(QvxImage* texture, const QvxImage& image, uint32_t x, uint32_t y)
{
    if (!texture || texture->GetFormat() != Image_RGBA || !HoldsItsRows(*texture) || !IsPackable(image))
        return false;
    uint64_t textureWidth = texture->GetWidth();
    uint64_t textureHeight = texture->GetHeight();
    uint32_t width = image.GetWidth();
    uint32_t height = image.GetHeight();
    // The sums are made in 64 bits, so a large offset cannot wrap round and pass the test.
    if (uint64_t(x) + width > textureWidth || uint64_t(y) + height > textureHeight)
        return false;

    bool leftBorder = x > 0;
    bool rightBorder = uint64_t(x) + width < textureWidth;
    const bool rgba = image.GetFormat() == Image_RGBA;
    for (uint32_t row = 0; row < height; ++row)
    {
        const uint8_t* source = image.Row(row);
        uint8_t* dest = texture->Row(y + row) + size_t(x) * 4;
        if (rgba)
        {
            std::memcpy(dest, source, size_t(width) * 4);
        }
        else
        {
            for (uint32_t i = 0; i < width; ++i)
            {
                dest[i * 4 + 0] = source[i * 3 + 0];
                dest[i * 4 + 1] = source[i * 3 + 1];
                dest[i * 4 + 2] = source[i * 3 + 2];
                dest[i * 4 + 3] = 255;
            }
        }
        // The borders copy pixels from the texture row itself, so they have to follow the copy of
        // the row, and they are already RGBA.
        if (leftBorder)
            std::memcpy(dest - 4, dest, 4);
        if (rightBorder)
            std::memcpy(dest + size_t(width) * 4, dest + size_t(width - 1) * 4, 4);
    }

    // The border rows copy the outer rows together with their border pixels.
    size_t spanStart = size_t(leftBorder ? x - 1 : x) * 4;
    // With x = 10, width 5 and both borders, the span starts at byte 36 and covers 7 pixels, 28
    // bytes. The corners are filled this way too, which is why the side borders must be written
    // first.
    size_t spanBytes = (size_t(width) + (leftBorder ? 1 : 0) + (rightBorder ? 1 : 0)) * 4;
    if (y > 0)
        std::memcpy(texture->Row(y - 1) + spanStart, texture->Row(y) + spanStart, spanBytes);
    if (uint64_t(y) + height < textureHeight)
        std::memcpy(texture->Row(y + height) + spanStart, texture->Row(y + height - 1) + spanStart, spanBytes);
    return true;
}

QvxImagePacker::~QvxImagePacker() = default;

bool QvxImagePacker::AddImage(QvxImage* image)
{
    if (!image || !IsPackable(*image))
        return false;
    return m_images.PushBack(image);
}

bool QvxImagePacker::Layout(int32_t textureWidth, int32_t textureHeight, uint32_t sizeRule)
{
    // Drops the previous layout but keeps the images, so Layout can be run again with another size
    // or rule.
    m_placements.Resize(0);
    m_pages.Resize(0);
    m_rectangles.Clear();
    m_rectangles.SetBinSize(BinSide(textureWidth), BinSide(textureHeight));
    uint32_t count = m_images.Size();
    for (uint32_t i = 0; i < count; ++i)
    {
        const QvxImage* image = m_images[i];
        if (!m_rectangles.AddRectangle(RectangleSide(image->GetWidth()), RectangleSide(image->GetHeight()),
                                       int32_t(i)))
            return false;
    }
    // A failed pack does not stop the work: the bins and rejects it left still become pages, and
    // the failure is returned at the end.
    bool packed = m_rectangles.Pack();

    for (uint32_t b = 0; b < m_rectangles.GetBinCount(); ++b)
    {
        const QvxRectanglePacker::Bin& bin = m_rectangles.GetBin(b);
        uint32_t first = m_placements.Size();
        uint64_t right = 0;
        uint64_t bottom = 0;
        for (uint32_t k = 0; k < bin.count; ++k)
        {
            const QvxRectanglePacker::PackedRect& r = m_rectangles.GetPacked(bin.first + k);
            uint32_t index = uint32_t(r.id);
            const QvxImage* image = m_images[index];
            if (!m_placements.PushBack(Placement{index, uint32_t(r.x), uint32_t(r.y)}))
                return false;
            // Measures the images without their padding. Widths 10 and 20 take rectangles of 12
            // and 22, which fill a bin of 34 for a texture side of 32. With the second image at x
            // = 12, the right edge is 12 + 20 = 32, and columns 10 and 11 hold the two facing
            // borders.
            right = std::max<uint64_t>(right, uint64_t(r.x) + image->GetWidth());
            bottom = std::max<uint64_t>(bottom, uint64_t(r.y) + image->GetHeight());
        }
        if (!AddPage(first, uint32_t(right), uint32_t(bottom), sizeRule))
            return false;
    }
    // Rectangles are offered as ids 0 .. count - 1, so every rejected id is an image.
    for (uint32_t k = 0; k < m_rectangles.GetRejectedCount(); ++k)
    {
        uint32_t index = uint32_t(m_rectangles.GetRejected(k));
        const QvxImage* image = m_images[index];
        uint32_t first = m_placements.Size();
        // The placement must be pushed before AddPage, which counts what was appended since
        // `first`. The page takes its size from the image, not from the requested texture size.
        if (!m_placements.PushBack(Placement{index, 0, 0}) ||
            !AddPage(first, image->GetWidth(), image->GetHeight(), sizeRule))
            return false;
    }
    // The rectangles are of no use once the pages exist.
    m_rectangles.Clear();
    return packed;
}

bool QvxImagePacker::AddPage(uint32_t first, uint32_t right, uint32_t bottom, uint32_t sizeRule)
{
    Page page{first, m_placements.Size() - first, Qvx_RoundTextureSide(right, sizeRule),
              Qvx_RoundTextureSide(bottom, sizeRule)};
    // One side that does not fit voids both, but the page is still recorded, so its placements
    // stay reachable and BuildTexture returns null for it.
    if (page.width == 0 || page.height == 0)
        page.width = page.height = 0;
    return m_pages.PushBack(page);
}

QvxImage* QvxImagePacker::BuildTexture(uint32_t pageIndex, VMemoryHeap* heap) const
{
    if (pageIndex >= m_pages.Size())
        return nullptr;
    const Page& page = m_pages[pageIndex];
    if (page.width == 0 || page.height == 0)
        return nullptr;
    QvxImage* texture = QvxImage::Create(Image_RGBA, page.width, page.height, heap);
    if (!texture)
        return nullptr;
    for (uint32_t k = 0; k < page.count; ++k)
    {
        // Placement indices run across all pages, so the page's first index is added.
        const Placement& placement = m_placements[page.first + k];
        // The layout put every image inside its page, so the copy cannot be refused.
        Qvx_CopyImageToAtlas(texture, *m_images[placement.image], placement.x, placement.y);
    }
    return texture;
}
