// Rectangle packing as the glyph packer uses it (many small glyph cells in font
// textures) and as the image packer uses it (a few hundred bitmaps in larger textures),
// and the building of atlas textures from packed images; medians of several repetitions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImagePacker.h"
#include "loader/QvxRectanglePacker.h"
#include "sdk/SdkSystem.h"

namespace
{

struct Size
{
    int32_t width, height;
};

std::vector<Size> RandomSizes(uint32_t count, int32_t low, int32_t high, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int32_t> side(low, high);
    std::vector<Size> sizes(count);
    for (Size& s : sizes)
        s = Size{side(random), side(random)};
    return sizes;
}

// Packs the sizes into bins of the given side; returns the bin count.
uint32_t PackAll(QvxRectanglePacker* packer, const std::vector<Size>& sizes, int32_t binSide)
{
    packer->Clear();
    packer->SetBinSize(binSide, binSide);
    for (size_t i = 0; i < sizes.size(); ++i)
        packer->AddRectangle(sizes[i].width, sizes[i].height, int32_t(i));
    packer->Pack();
    return packer->GetBinCount();
}

// The share of the bins' area that the rectangles cover.
double Fill(const std::vector<Size>& sizes, uint32_t bins, int32_t binSide)
{
    double area = 0;
    for (const Size& s : sizes)
        area += double(s.width) * s.height;
    return bins ? area / (double(bins) * binSide * binSide) : 0;
}

volatile uint64_t g_sink;
}

int main()
{
    if (!StartSdkSystem())
        return 1;

    QvxRectanglePacker* packer = new QvxRectanglePacker;

    // Glyph cells: 20000 cells of 6 to 40 pixels in 1024 x 1024 font textures.
    std::vector<Size> glyphs = RandomSizes(20000, 6, 40, 1);
    uint32_t glyphBins = 0;
    double glyphMs = MedianMs([&] { glyphBins = PackAll(packer, glyphs, 1024); });

    // Bitmaps: 400 images of 8 to 300 pixels (plus padding) in 2048 x 2048 textures.
    std::vector<Size> bitmaps = RandomSizes(400, 10, 302, 2);
    uint32_t bitmapBins = 0;
    double bitmapMs = MedianMs([&] { bitmapBins = PackAll(packer, bitmaps, 2050); });

    // Atlas building: lay out and fill the textures of 400 RGB images.
    std::vector<QvxImage*> images;
    for (size_t i = 0; i < bitmaps.size(); ++i)
        images.push_back(QvxImage::Create(Image_RGB, uint32_t(bitmaps[i].width - 2), uint32_t(bitmaps[i].height - 2)));
    uint64_t texturePixels = 0;
    double atlasMs = MedianMs([&] {
        QvxImagePacker* imagePacker = new QvxImagePacker;
        for (QvxImage* image : images)
            imagePacker->AddImage(image);
        imagePacker->Layout(2048, 2048, kQvxTextureSizePowerOfTwo);
        texturePixels = 0;
        for (uint32_t p = 0; p < imagePacker->GetPageCount(); ++p)
        {
            QvxImage* texture = imagePacker->BuildTexture(p, nullptr);
            if (texture)
            {
                texturePixels += uint64_t(texture->GetWidth()) * texture->GetHeight();
                texture->Release();
            }
        }
        delete imagePacker;
    });
    g_sink = texturePixels;

    std::printf("glyph_cells_20k: %.3f ms\n", glyphMs);
    std::printf("glyph_cells_per_second: %.0f rects/s\n", glyphs.size() / (glyphMs / 1000.0));
    std::printf("glyph_bins: %u bins\n", glyphBins);
    std::printf("glyph_fill: %.3f\n", Fill(glyphs, glyphBins, 1024));
    std::printf("bitmaps_400: %.3f ms\n", bitmapMs);
    std::printf("bitmap_bins: %u bins\n", bitmapBins);
    std::printf("bitmap_fill: %.3f\n", Fill(bitmaps, bitmapBins, 2050));
    std::printf("atlas_build_400_images: %.3f ms\n", atlasMs);
    std::printf("atlas_texture_pixels: %.0f Mpixel/s\n", texturePixels / (atlasMs / 1000.0) / 1e6);

    for (QvxImage* image : images)
        if (image)
            image->Release();
    delete packer;
    VKernel::Shutdown();
    return 0;
}
