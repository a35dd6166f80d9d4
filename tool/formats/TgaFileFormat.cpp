/*
 * Writes and reads TGA files through QvxImage, adding the opening of files and the error message
 * for a failed write. Pixels are written as they come: rescaling shows up here only in the size
 * estimate, which applies the rescale mode to both sides first.
 */
#include "tool/formats/TgaFileFormat.h"

#include "kernel/file/VOsFile.h"
#include "loader/image/QvxImage.h"
#include "tool/formats/RescaleFilterShape.h"
#include "tool/run/Console.h"
#include "tool/run/PrintableText.h"

ImageSizeEstimate TgaFileFormat::EstimateFile(const ImageEstimateInput& input)
{
    uint32_t width = 0, height = 0;
    ComputeRescaledSize(input.width, input.height, input.rescaleMode, &width, &height);
    ImageSizeEstimate estimate = EstimateUnchangedImage(width, height, input.targetPixelFormat);
    estimate.spacedDimensions = true;
    return estimate;
}

bool TgaFileFormat::NeedsConversion(QvxImage* image, uint32_t format)
{
    return image && image->GetFormat() != format;
}

bool TgaFileFormat::WriteTgaFile(QvxImage* image, VFile* file)
{
    if (image && file && image->WriteTga(file))
        return true;
    // A null image or file takes the same error path as a failed write, with an empty path in the
    // message when none is known.
    const char* path = file ? file->GetPath() : nullptr;
    PrintError("Can't write to '%s' file%s", PrintableText(path ? path : "").ToCStr(), SystemReason());
    return false;
}

VFile* TgaFileFormat::OpenForReading(const char* path)
{
    if (!path)
        return nullptr;
    VOsFile* file = new VOsFile(path, kFileOpenRead | kFileOpenBuffered, 0666);
    if (!file->IsOpen())
    {
        // The object exists even when the open failed, so it is released before null is returned.
        file->Release();
        return nullptr;
    }
    return file;
}

bool TgaFileFormat::WriteImage(QvxImage* image, VFile* file, const ImageWriteOptions&, ImageResampler*)
{
    return WriteTgaFile(image, file);
}

QvxImage* TgaFileFormat::ReadImage(const char* path)
{
    VFile* file = OpenForReading(path);
    if (!file)
        return nullptr;
    QvxImage* image = QvxImage::ReadTga(file, 0);
    file->Release();
    return image;
}
