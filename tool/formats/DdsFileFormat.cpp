/*
 * Sizes, writes and reads DDS images by handing the work to the DDS output code, a resampler and
 * the image loader. Estimating touches no file, while a failed write is reported on the console
 * from the error that code last recorded.
 */
#include "tool/formats/DdsFileFormat.h"

#include "kernel/file/VFile.h"
#include "loader/image/QvxImage.h"
#include "tool/args/ExportSettings.h"
#include "tool/formats/DdsOutput.h"
#include "tool/formats/ImageResampler.h"
#include "tool/formats/RescaleFilterShape.h"
#include "tool/formats/TgaFileFormat.h"
#include "tool/run/Console.h"
#include "tool/run/PrintableText.h"

ImageSizeEstimate DdsFileFormat::EstimateFile(const ImageEstimateInput& input)
{
    ImageSizeEstimate estimate;
    const int32_t mode = input.rescaleMode != kRescaleNone ? input.rescaleMode : int32_t(kRescaleHi);
    ComputeRescaledSize(input.width, input.height, mode, &estimate.width, &estimate.height);
    // The estimate must use rescaled sides: 8-bit alpha at 4 x 2 with mipmaps gives 8 + 2 + 1 = 11
    // bytes.
    const int64_t bytes = EstimateDdsSize(estimate.width, estimate.height, input.targetPixelFormat, input.dxtVariant,
                                          input.uncompressed, input.mipmaps, input.dxt1Permitted);
    // A zero side or too many pixels yields -1, which would become a huge number if cast unsigned.
    estimate.bytes = bytes > 0 ? uint64_t(bytes) : 0;
    return estimate;
}

bool DdsFileFormat::WriteImage(QvxImage* image, VFile* file, const ImageWriteOptions& options,
                               ImageResampler* resampler)
{
    ImageResampler ownResampler;
    if (!(resampler ? resampler : &ownResampler)->WriteDds(image, file, options.Dds()))
    {
        const char* path = file ? file->GetPath() : nullptr;
        // The error text is shared by all DDS writes, so another compression started before this
        // line would replace it.
        PrintError("Can't compress image '%s' to DDS, error: '%s'", PrintableText(path ? path : "").ToCStr(),
                   LastDdsErrorText());
        return false;
    }
    return true;
}

QvxImage* DdsFileFormat::ReadImage(const char* path)
{
    VFile* file = TgaFileFormat::OpenForReading(path);
    if (!file)
        return nullptr;
    QvxImage* image = QvxImage::ReadDds(file);
    file->Release();
    return image;
}
