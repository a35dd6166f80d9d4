/*
 * Turns the flat settings into one record of write options per image kind, and hands out copies
 * with an image's id filled in. The records do not follow later changes of the settings until they
 * are resolved again.
 */
#include "tool/args/ExportSettings.h"

void ExportSettings::ResolveImageWriteOptions()
{
    for (int32_t kind = 0; kind < kImageKindCount; ++kind)
    {
        ImageWriteOptions& options = imageWrite[kind];
        options = ImageWriteOptions();
        options.kind = kind;
        options.rescaleMode = kind == kImageKindBitmap ? rescaleMode : int32_t(kRescaleNone);
        options.rescaleFilter = rescaleFilter;
        options.quality = quality;
        options.mipFilter = mipFilter;
        options.dxtVariant = alphaDxtVariant;
        options.uncompressed = uncompressedDds;
        options.mipmaps = mipMap;
        options.dxt1Permitted = dxt1ForOpaque;
    }
    // Must follow the loop, which has given these kinds the general image settings.
    imageWrite[kImageKindFontTexture].mipmaps = !noFontMipMaps;
    imageWrite[kImageKindGradient].uncompressed = gradientImageBits == 32;
}

ImageWriteOptions ExportSettings::WriteOptionsFor(int32_t kind, uint32_t id, uint32_t height) const
{
    // A kind outside the table gets default options instead of an out-of-range read.
    ImageWriteOptions options = kind >= 0 && kind < kImageKindCount ? imageWrite[kind] : ImageWriteOptions();
    options.id = id;
    if (kind == kImageKindGradient && height == 1)
        options.uncompressed = true;
    return options;
}
