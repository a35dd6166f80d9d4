/*
 * Supplies the answers a format gives when it overrides nothing, and narrows an image's options to
 * those the DDS writer takes.
 */
#include "tool/formats/ImageFileFormat.h"

DdsWriteOptions ImageWriteOptions::Dds() const
{
    DdsWriteOptions dds;
    dds.quality = quality;
    dds.rescaleMode = rescaleMode;
    dds.rescaleFilter = rescaleFilter;
    dds.mipFilter = mipFilter;
    dds.dxtVariant = dxtVariant;
    dds.uncompressed = uncompressed;
    dds.mipmaps = mipmaps;
    dds.dxt1Permitted = dxt1Permitted;
    return dds;
}

VString ImageFileFormat::ImageFileName(const char* name, const ImageWriteOptions&) { return MakeFileName(name); }

VString ImageFileFormat::ImageExtension(const ImageWriteOptions&) { return GetExtension(); }

// The code passes through untouched; a format overrides this when its record must carry another
// code.
uint32_t ImageFileFormat::RecordFormatCode(uint32_t chosenCode, const ImageWriteOptions&) { return chosenCode; }

ImageSizeEstimate ImageFileFormat::EstimateFile(const ImageEstimateInput& input)
{
    return EstimateUnchangedImage(input.width, input.height, input.targetPixelFormat);
}
