/*
 * Turns one generated image into a file and a record that the exported movie can refer to. Write
 * picks the file format and pixel format from the type held in the id, builds the file name, files
 * the record, and then converts and writes the pixels through the chosen ImageFileFormat. That
 * format object keeps state between PrepareImage and ReleaseImage, so each path that leaves Write
 * after the first call must make the second.
 */
#include "tool/GeneratedImageWriter.h"

#include <cstdio>

#include "kernel/VOsFile.h"
#include "loader/QvxResourceIdent.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "tool/ExportFileNames.h"
#include "tool/GeneratedFileList.h"
#include "tool/ImageFileFormat.h"
#include "tool/ImageSizeEstimate.h"
#include "tool/MovieExporter.h"

GeneratedImageWriter::GeneratedImageWriter(MovieExporter& exporter, VHashSet<uint32_t, ExportedImage>& images,
                                           GeneratedFileList* files, ImageResampler* resampler)
    : m_exporter(exporter), m_images(images), m_files(files), m_resampler(resampler)
{
}

bool GeneratedImageWriter::Write(QvxImageInfo* holder, uint32_t id, const char* baseName, const char* dir)
{
    const ExportSettings& settings = m_exporter.Settings();
    QvxImage* image = holder ? holder->GetImage() : nullptr;
    if (!image)
        return false;

    uint32_t formatCode = 0;
    // Starts as the image's own pixel format; a font bit setting other than 24 or 32 leaves it so.
    uint32_t pixelFormat = image->GetFormat();
    int32_t kind = 0;
    switch (ResourceIdType(id))
    {
    case QvxResourceIdent::kTypeExporter:
        formatCode = settings.fontImageFormat;
        if (settings.fontImageBits == 24)
            pixelFormat = Image_RGB;
        else if (settings.fontImageBits == 32)
            pixelFormat = Image_RGBA;
        kind = kImageKindFontTexture;
        break;
    case QvxResourceIdent::kTypeGradient:
        formatCode = settings.gradientImageFormat;
        pixelFormat = Image_RGBA;
        kind = kImageKindGradient;
        break;
    default:
        // Ids of other types stop here, before a record is filed or a file is touched.
        return false;
    }
    ImageFileFormat* format = m_exporter.GetImageFormat(formatCode);
    if (!format)
    {
        std::fprintf(stderr, "Error: No image format %u to write image '%s'\n", formatCode,
                     QvxResourceIdent(id).ToText().ToCStr());
        return false;
    }

    ExportedImage record;
    // The record takes a holder only when the kind proves the cast; otherwise the field is null.
    record.holder = holder->GetKind() == kQvxImageInfoHolder ? static_cast<QvxImageHolder*>(holder) : nullptr;
    record.baseName = baseName ? baseName : "";
    record.id = id;
    record.width = image->GetWidth();
    record.height = image->GetHeight();
    record.formatCode = formatCode;

    const VString name = ResourceFileName(nullptr, true, settings.prefix.ToCStr(), record.baseName.ToCStr(),
                                          QvxResourceIdent(id).ToText().ToCStr());
    ImageWriteState* state = format->PrepareImage(id, &m_exporter, &record, image, nullptr, kind);
    VString fileName = format->MakeFileName(name.ToCStr());
    // Lowercase wins if both options are set. The change is made before the path is built, so the
    // directory keeps its case.
    if (settings.toLowercase)
        fileName = fileName.ToLower();
    else if (settings.toUppercase)
        fileName = fileName.ToUpper();
    record.fileName = fileName;
    const VString path = format->MakePath(dir ? dir : "", fileName.ToCStr());
    // Generated images keep their size whatever -rescale says.
    state->rescaleMode = 0;

    if (settings.info)
    {
        // The estimate uses the pixel format the file would have after conversion, not the image's
        // current one.
        ImageSizeEstimate estimate = EstimateImageFile(formatCode, record.width, record.height, pixelFormat, 0, settings);
        std::printf("  %-20s %s", fileName.ToCStr(), FormatImageSizeLine(formatCode, estimate).ToCStr());
        // Filed even though no file is made; the file list and the written count stay untouched.
        m_images.Set(id, record);
        format->ReleaseImage();
        return true;
    }
    m_images.Set(id, record);
    if (m_files)
        m_files->Add(path.ToCStr());

    VOsFile* file = new VOsFile(path.ToCStr(), kFileOpenWrite | kFileOpenTruncate | kFileOpenCreate, 0666);
    if (!file->IsOpen())
    {
        std::fprintf(stderr, "Error: Can't open file '%s' for writing\n", path.ToCStr());
        file->Release();
        format->ReleaseImage();
        return false;
    }
    state->SetFile(file);
    if (format->NeedsConversion(image, pixelFormat))
    {
        QvxImage* converted = image->ConvertTo(pixelFormat);
        if (converted)
        {
            state->SetImage(converted);
            converted->Release();
        }
        else
        {
            // A failed conversion does not end the export: the state is given no new image, and
            // WriteImage still runs.
            std::fprintf(stderr, "Can't rescale image: '%s', error: '%s'\n", path.ToCStr(), "conversion failed");
        }
    }
    bool written = format->WriteImage(m_resampler);
    // CloseFile stands first so that the file is closed even when writing failed; the other way
    // round, && would skip it. A failed close also counts as a failed write.
    written = file->CloseFile() == 1 && written;
    file->Release();
    format->ReleaseImage();
    if (!written)
        return false;

    VString translated;
    // The plug-in may give the movie another name for the image. Just the filed record changes;
    // the file on disk stays at its path.
    if (m_exporter.Plugin().TranslateName(0, path.ToCStr(), nullptr, &translated))
    {
        // The table is updated through Find because the local record was filed earlier, and
        // changing it now would not reach the table.
        ExportedImage* filed = m_images.Find(id);
        if (filed)
            filed->fileName = translated;
    }
    ++m_written;
    return true;
}
