#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VPagedArray.h"
#include "kernel/heap/VHeapObject.h"
#include "loader/QvxRectanglePacker.h"

class QvxImage;
class VMemoryHeap;

// How the sides of a packed texture are rounded.
enum QvxTextureSizeRule : uint32_t
{
    kQvxTextureSizeExact = 0,
    kQvxTextureSizeMultipleOf4 = 1,
    kQvxTextureSizePowerOfTwo = 2,
};

// A texture side of at least `value` pixels under the rule (the power of two is the least
// one not below the value, starting from 1); 0 when that does not fit 32 bits. Unknown
// rules keep the exact size.
uint32_t Qvx_RoundTextureSide(uint64_t value, uint32_t rule);

// Copies an Image_RGBA or Image_RGB image into an Image_RGBA texture with its top left
// corner at (x, y): RGBA pixels as they are, RGB pixels with alpha 255. A one-pixel
// border repeats the edge pixels wherever it lies inside the texture: the column left of
// the image (x > 0), the column right of it, the row above it (y > 0, the first row with
// its border pixels) and the row below it (the last row), so that filtered sampling near
// an edge never reads a neighbour. False, with nothing written, when the formats are not
// those, the image lacks pixels or does not lie wholly inside the texture.
bool Qvx_CopyImageToAtlas(QvxImage* texture, const QvxImage& image, uint32_t x, uint32_t y);

// Lays images out on shared textures and builds the textures' pixels. Each image takes a
// rectangle of its size plus two pixels, which leaves room for the right and bottom
// borders and a pixel between neighbours; the rectangles are packed into bins of the
// texture size plus two. Each bin becomes one page, and every image too large for a bin
// gets a page of its own after them. A page's texture is just large enough for its
// images, with its sides rounded by the size rule.
class QvxImagePacker : public VHeapObject
{
public:
    // Where an image lies on its page's texture.
    struct Placement
    {
        uint32_t image; // index in the order the images were added
        uint32_t x;
        uint32_t y;
    };

    // One texture: placements [first, first + count), and its size; a size of 0 means the
    // texture would be too large to describe.
    struct Page
    {
        uint32_t first;
        uint32_t count;
        uint32_t width;
        uint32_t height;
    };

    QvxImagePacker() = default;
    QvxImagePacker(const QvxImagePacker&) = delete;
    QvxImagePacker& operator=(const QvxImagePacker&) = delete;
    // Releases every image.
    ~QvxImagePacker() override;

    // Adds an image (a reference is taken) under the next index; Image_RGBA and Image_RGB
    // images with pixels only. False when the image is of another kind or memory could
    // not be had.
    bool AddImage(QvxImage* image);
    uint32_t GetImageCount() const { return m_images.Size(); }
    QvxImage* GetImage(uint32_t index) const { return m_images[index]; }

    // Lays every image out on textures of at most textureWidth x textureHeight (sides
    // below 1 leave every image a texture of its own). False when memory ran out; the
    // pages laid out until then are kept.
    bool Layout(int32_t textureWidth, int32_t textureHeight, uint32_t sizeRule);

    uint32_t GetPageCount() const { return m_pages.Size(); }
    const Page& GetPage(uint32_t index) const { return m_pages[index]; }
    const Placement& GetPlacement(uint32_t index) const { return m_placements[index]; }

    // The texture of a page: a new Image_RGBA image with one reference in `heap` (the
    // global heap when null), zero where no image or border lies. Null when the texture
    // is too large or memory could not be had.
    QvxImage* BuildTexture(uint32_t page, VMemoryHeap* heap) const;

private:
    bool AddPage(uint32_t first, uint32_t right, uint32_t bottom, uint32_t sizeRule);

    VArray<QvxImage*, VCountedPtrTraits<QvxImage>, VOwnerStorage<>> m_images;
    QvxRectanglePacker m_rectangles;
    VPagedArray<Placement, 256, 64> m_placements;
    VPagedArray<Page, 16, 16> m_pages;
};
