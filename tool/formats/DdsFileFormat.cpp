#include "tool/formats/DdsFileFormat.h"

#include <cstdio>

#include "kernel/VFile.h"
#include "loader/image/QvxImage.h"
#include "tool/formats/DdsOutput.h"
#include "tool/writer/ExportedImage.h"
#include "tool/formats/ImageResampler.h"
#include "tool/MovieExporter.h"
#include "tool/formats/TgaFileFormat.h"

ImageWriteState* DdsFileFormat::PrepareImage(uint32_t id, MovieExporter* exporter, ExportedImage* record,
                                             QvxImage* image, VFile* file, int32_t kind)
{
    ImageWriteState* state = ImageFileFormat::PrepareImage(id, exporter, record, image, file, kind);
    ExportSettings defaults;
    const ExportSettings& settings = exporter ? exporter->Settings() : defaults;
    m_uncompressed = settings.uncompressedDds;
    m_mipmaps = settings.mipMap;
    if (kind == kImageKindFontTexture)
        m_mipmaps = !settings.noFontMipMaps;
    if (ResourceIdType(id) == kResourceTypeGradient)
        m_uncompressed = settings.gradientImageBits == 32 || (record && record->height == 1);
    return state;
}

bool DdsFileFormat::WriteImage(ImageResampler* processor)
{
    ExportSettings defaults;
    const ExportSettings& settings = m_state.exporter ? m_state.exporter->Settings() : defaults;
    DdsWriteOptions options;
    options.quality = settings.quality;
    options.rescaleMode = m_state.rescaleMode;
    options.rescaleFilter = settings.rescaleFilter;
    options.mipFilter = settings.mipFilter;
    options.dxtVariant = settings.alphaDxtVariant;
    options.uncompressed = m_uncompressed;
    options.mipmaps = m_mipmaps;
    options.dxt1Permitted = settings.dxt1ForOpaque;
    ImageResampler ownResampler;
    if (!(processor ? processor : &ownResampler)->WriteDds(m_state.image, m_state.file, options))
    {
        std::fprintf(stderr, "Error: Can't compress image '%s' to DDS, error: '%s'\n", m_state.FilePath(),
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
