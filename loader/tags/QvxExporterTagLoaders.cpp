/*
 * Turns the exporter's external-image, gradient-image and image-region tags into deferred
 * resources, added to the load process under their ids. The image loaders read their fields from
 * the process's current stream in record order, log them and go through Qvx_AddExternalImage,
 * which checks the file name and pairs a new QvxImageFileInfo with QvxImageFileMaker. Regions
 * bypass that path, since they refer to a texture by id instead of a file, and use
 * QvxImageRegionMaker.
 */
#include "loader/tags/QvxExporterTagLoaders.h"

#include "kernel/containers/VArray.h"
#include "loader/image/QvxImageFileInfo.h"
#include "loader/image/QvxImageResourceMakers.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/loading/QvxUrl.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/resource/QvxResourceIdent.h"

namespace
{
// Exporter version from which DefineExternalImage2 carries a flags byte.
constexpr uint16_t kFlagsByteVersion = 0x36E;

} // namespace

bool Qvx_AddExternalImage(QvxResourceHandle* out, QvxLoadProcess* process, uint32_t id, const char* fileName,
                          const char* exportName, uint32_t format, uint16_t width, uint16_t height, uint8_t flags)
{
    // The files an exported movie names lie beside it; any other name could make the
    // binding read (and the converter copy) an arbitrary local file.
    if (!Qvx_IsConfinedFileName(fileName))
    {
        // The empty string stands in for a null name, because %s needs a real string. Nothing has
        // been allocated yet, so this exit has nothing to release.
        process->LogWarning("Warning: QvxLoader - image file name '%s' of resource 0x%X leaves the movie's directory, "
                            "refused\n",
                            fileName ? fileName : "", id);
        return false;
    }
    const VarArerazerInfo& exporterInfo = process->GetLoadData()->Header().exporterInfo;
    uint32_t use = QvxResourceIdent(id).GetType() == QvxResourceIdent::kTypeExporter ? 3 : 1;
    // Exporter info is passed only when the movie recorded an image format; with imageFormat 0 the
    // info object gets null instead.
    QvxImageFileInfo* info = new QvxImageFileInfo(format, exporterInfo.imageFormat != 0 ? &exporterInfo : nullptr,
                                                  fileName, exportName, width, height, use, flags);
    if (!info)
        return false;
    bool added = process->AddDeferredResource(out, id, &QvxImageFileMaker::Instance(), info);
    // Gives up the reference held here whether or not the resource was added, so info must not be
    // used below this line.
    info->Release();
    return added;
}

void DefineExternalImage(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    QvxStream* stream = process->GetCurrentStream();
    uint32_t id = stream->ReadU16();
    uint32_t format = stream->ReadU16();
    uint16_t width = stream->ReadU16();
    uint16_t height = stream->ReadU16();
    VString exportName, fileName;
    // The record stores the export name before the file name, the reverse of the parameter order
    // of Qvx_AddExternalImage.
    stream->ReadCountedString(exportName);
    stream->ReadCountedString(fileName);
    process->LogParse("  DefineExternalImage: tagInfo.TagType = %d, id = 0x%X, fmt = %d, name = '%s', exp = '%s', w = "
                      "%d, h = %d\n",
                      int(tag.TagType), id, int(format), fileName.ToCStr(), exportName.ToCStr(), int(width),
                      int(height));
    // This record has no flags field, so 1 is passed, the same value DefineExternalImage2 starts
    // from.
    Qvx_AddExternalImage(nullptr, process, id, fileName.ToCStr(), exportName.ToCStr(), format, width, height, 1);
}

void DefineExternalImage2(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    QvxStream* stream = process->GetCurrentStream();
    uint32_t id = stream->ReadU32();
    uint32_t format = stream->ReadU16();
    uint16_t width = stream->ReadU16();
    uint16_t height = stream->ReadU16();
    VString exportName, fileName;
    stream->ReadCountedString(exportName);
    stream->ReadCountedString(fileName);
    uint8_t flags = 1;
    // Records of older exporters end after the file name, so the byte is read only from
    // kFlagsByteVersion on; otherwise flags stays 1.
    if (process->GetLoadData()->Header().exporterInfo.exporterVersion >= kFlagsByteVersion)
        flags = stream->ReadU8();
    process->LogParse("  DefineExternalImage2: tagInfo.TagType = %d, id = 0x%X, fmt = %d, name = '%s', exp = '%s', w = "
                      "%d, h = %d\n",
                      int(tag.TagType), id, int(format), fileName.ToCStr(), exportName.ToCStr(), int(width),
                      int(height));
    // The mask keeps bits 0 to 16 and bit 19 of the 32-bit id, so 0x60005 is registered as 0x5.
    // The log line above shows the id as it was read.
    Qvx_AddExternalImage(nullptr, process, id & 0x9FFFF, fileName.ToCStr(), exportName.ToCStr(), format, width, height,
                         flags);
}

void DefineExternalGradientImage(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    QvxStream* stream = process->GetCurrentStream();
    // The stored id has 16 bits; the OR adds the bits of kFirstGradientId to it.
    uint32_t id = stream->ReadU16() | QvxResourceIdent::kFirstGradientId;
    uint32_t format = stream->ReadU16();
    // The size is used only in the log, but it must be read to bring the stream to the file name.
    uint32_t size = stream->ReadU16();
    VString fileName;
    stream->ReadCountedString(fileName);
    process->LogParse("  DefineExternalGradientImage: tagInfo.TagType = %d, id = 0x%X, fmt = %d, name = '%s', size = "
                      "%d\n",
                      int(tag.TagType), id, int(format), fileName.ToCStr(), int(size));
    Qvx_AddExternalImage(nullptr, process, id, fileName.ToCStr(), "", format, 0, 0, 1);
}

void DefineGradientMapLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    process->LogWarning("Deprecated tag 1004 - DefineGradientMapLoader encountered, ignored\n");
}

void Qvx_DefineImageRegionTagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    QvxStream* stream = process->GetCurrentStream();
    uint32_t id = stream->ReadU16();
    // Only the texture's id gets the kFirstBoundId bits; the region's own id is registered as
    // read.
    uint32_t textureId = stream->ReadU16() | QvxResourceIdent::kFirstBoundId;
    uint16_t left = stream->ReadU16();
    uint16_t top = stream->ReadU16();
    uint16_t right = stream->ReadU16();
    uint16_t bottom = stream->ReadU16();
    QvxImageRegionRecord* region = new QvxImageRegionRecord(textureId, left, top, right, bottom);
    if (!region)
        return;
    process->AddDeferredResource(nullptr, id, &QvxImageRegionMaker::Instance(), region);
    region->Release();
}
