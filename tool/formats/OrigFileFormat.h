#pragma once

#include "kernel/VString.h"
#include "tool/formats/ImageFileFormat.h"

class JpegSourceTable;
struct JpegSourceRecord;

// Keeps what the movie stored: JPEG data as ".jpg" files (losslessly re-packed), and
// everything else, and the decoded pixels of JPEG data with alpha, as ".tga" files.
class OrigFileFormat : public ImageFileFormat
{
public:
    // "tga" once an image whose code is not JPEG has been prepared, else "jpg".
    VString GetExtension() override;
    const char* GetName() override { return "ORIG"; }
    const char* GetDescription() override
    {
        return "Original format: JPEG data will be saved as JPG files\n"
               "                         and lossless images will be saved as TGAs.\n";
    }
    uint32_t GetFormatCode() override { return kImageFormatOrig; }

    // name + ".jpg" when the prepared image keeps JPEG data, else name + ".tga".
    VString MakeFileName(const char* name) override;
    using ImageFileFormat::MakeFileName;
    // dir + file name; keeps that path without its extension as the base path.
    VString MakePath(const char* dir, const char* fileName) override;

    // The JPEG data of the exporter's movie (not owned; null: none), which PrepareImage
    // looks the resource id up in.
    void SetJpegSources(const JpegSourceTable* sources) { m_sources = sources; }

    // Also finds the image's stored JPEG data and sets the record's format code: 13 (TGA)
    // for lossless images and JPEG data with alpha, 10 (JPEG) for other JPEG data.
    ImageWriteState* PrepareImage(uint32_t id, MovieExporter* exporter, ExportedImage* record, QvxImage* image,
                                  VFile* file, int32_t kind) override;
    bool RescalesBeforeWrite() override { return false; }
    bool NeedsConversion(QvxImage*, uint32_t) override { return false; }
    bool WriteImage(ImageResampler* processor) override;
    // By the path's extension, without regard to case: "tga" or "jpg"; null otherwise.
    QvxImage* ReadImage(const char* path) override;
    void ReleaseImage() override;

    const VString& BasePath() const { return m_basePath; }
    const JpegSourceRecord* JpegSource() const { return m_jpegSource; }

private:
    bool WriteJpeg(VFile* file, const VString& path);
    bool Repack(VFile* file, const VString& path);

    VString m_basePath;
    const JpegSourceTable* m_sources = nullptr;
    const JpegSourceRecord* m_jpegSource = nullptr;
};
