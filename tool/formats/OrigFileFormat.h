#pragma once

#include "kernel/text/VString.h"
#include "tool/formats/ImageFileFormat.h"

class JpegSourceTable;
struct JpegSourceRecord;

// Keeps what the movie stored: JPEG data as ".jpg" files (losslessly re-packed), and
// everything else, and the decoded pixels of JPEG data with alpha, as ".tga" files.
class OrigFileFormat : public ImageFileFormat
{
public:
    // "jpg": the extension of the format's typical file.
    VString GetExtension() override { return VString("jpg"); }
    const char* GetName() override { return "ORIG"; }
    const char* GetDescription() override
    {
        return "Original format: JPEG data will be saved as JPG files\n"
               "                         and lossless images will be saved as TGAs.\n";
    }
    uint32_t GetFormatCode() override { return kImageFormatOrig; }
    bool KeepsStoredJpeg() override { return true; }
    // The image as the movie holds it: its size and pixel format unchanged.
    ImageSizeEstimate EstimateFile(const ImageEstimateInput& input) override;

    // An image that keeps the movie's JPEG data (not DefineBitsJPEG3) is a ".jpg" file
    // with format code 10 (JPEG); lossless images and JPEG data with alpha are ".tga"
    // files with code 13 (TGA).
    VString ImageFileName(const char* name, const ImageWriteOptions& options) override;
    VString ImageExtension(const ImageWriteOptions& options) override;
    uint32_t RecordFormatCode(uint32_t chosenCode, const ImageWriteOptions& options) override;

    bool RescalesBeforeWrite() override { return false; }
    bool NeedsConversion(QvxImage*, uint32_t) override { return false; }
    // Looks the id up in the options' JPEG data. JPEG data with alpha also writes the
    // JPEG stream beside the options' path, with ".jpg" in place of its extension.
    bool WriteImage(QvxImage* image, VFile* file, const ImageWriteOptions& options, ImageResampler* resampler) override;
    // By the path's extension, without regard to case: "tga" or "jpg"; null otherwise.
    QvxImage* ReadImage(const char* path) override;

    // The stored JPEG data of the options' id, or null.
    static const JpegSourceRecord* JpegSourceOf(const ImageWriteOptions& options);
    // A path up to its last '.', unless that dot belongs to a directory.
    static VString BasePathOf(const VString& path);

private:
    static bool WriteJpeg(VFile* file, const VString& path, const JpegSourceRecord& source,
                          const JpegSourceTable* sources);
    static bool Repack(VFile* file, const VString& path);
};
