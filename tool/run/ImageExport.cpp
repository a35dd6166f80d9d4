/*
 * Turns the images of a movie into files and fills the image table from which the exported movie
 * names them. The run stage keeps one exporter for the whole run and points it at the tables of
 * the current file; bitmaps reach it through the visitor, generated images by direct calls. For
 * each image WriteImage files a record, chooses format and name, and then prints an estimate or
 * writes the file, which may be replaced by an identical one already there. BeginRun must come
 * first, then BeginFile, the writes and EndFile for each movie.
 */
#include "tool/run/ImageExport.h"

#include <cstdio>

#include "kernel/file/VOsFile.h"
#include "loader/resource/QvxResource.h"
#include "loader/resource/QvxResourceIdent.h"
#include "loader/image/QvxAtlasPacker.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "platform/VPlatformFile.h"
#include "tool/MovieExporter.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/formats/ImageSizeEstimate.h"
#include "tool/reports/GeneratedFileList.h"
#include "tool/run/Console.h"
#include "tool/run/ExportFileNames.h"
#include "tool/run/ImageSubstitutionSource.h"
#include "tool/run/MovieLoadForExport.h"
#include "tool/run/OutputFile.h"
#include "tool/run/PrintableText.h"
#include "tool/run/PathNames.h"
#include "tool/writer/ExportedImage.h"

namespace
{
constexpr uint32_t kResourceTypeFontTexture = QvxResourceIdent::kTypeExporter;

// The image holder behind an image info: a region's texture holder, or the info itself.
QvxImageInfo* TextureInfoOf(QvxImageInfo* info)
{
    if (info && info->GetKind() == kQvxImageInfoSubImage && info->GetParent())
        return info->GetParent();
    return info;
}

QvxImageHolder* AsHolder(QvxImageInfo* info)
{
    return info && info->GetKind() == kQvxImageInfoHolder ? static_cast<QvxImageHolder*>(info) : nullptr;
}

// Releases the reference on an image when it goes out of scope.
struct ImageRef
{
    // Holds one counted reference; whoever takes the pointer out must null this field, or the
    // destructor releases the image under them.
    QvxImage* image = nullptr;
    ~ImageRef()
    {
        if (image)
            image->Release();
    }
    void Reset(QvxImage* other)
    {
        // Takes a reference of its own. The new image is counted before the old one is released,
        // so resetting to the image already held can't destroy it.
        if (other)
            other->AddRef();
        if (image)
            image->Release();
        image = other;
    }
    void Adopt(QvxImage* other)
    {
        // Takes over a reference the caller already owns, so nothing is added to the count here.
        if (image)
            image->Release();
        image = other;
    }
};
} // namespace

ImageExport::ImageExport(MovieExporter* movieExporter, ExportedImageTable* images, GeneratedFileList* files)
    : m_movieExporter(movieExporter), m_images(images), m_files(files)
{
    m_resampler.SetFilter(movieExporter->Settings().rescaleFilter);
}

ImageExport::~ImageExport() = default;

// Starts the counters and the index of shareable files afresh for one movie. The substitution
// finder is only borrowed, and EndFile drops it.
void ImageExport::BeginFile(const char* baseName, uint32_t imagesToProcess, QvxSubstitutionFinder* substitutions)
{
    m_baseName = baseName ? baseName : "";
    m_toProcess = imagesToProcess;
    m_substitutions = substitutions;
    m_processed = 0;
    m_written = 0;
    m_shared = 0;
    m_estimatedBytes = 0;
    m_sharedIndex.Clear();
}

void ImageExport::EndFile()
{
    m_sharedIndex.Clear();
    m_substitutions = nullptr;
    m_jpegSources = nullptr;
}

// Answers true only when the image ended in a file, newly kept or shared. An -info line, a
// stripped bitmap, a texture already filed and a failure all answer false.
bool ImageExport::WriteImage(QvxImageInfo* info, uint32_t id, const char* destinationDir, const char* exportName,
                             QvxBitmapResource* bitmap)
{
    const ExportSettings& s = m_movieExporter->Settings();
    if (!m_images)
        return false;
    // An empty export name counts as none, so the file is named by id and no substitution is
    // looked up.
    if (exportName && !*exportName)
        exportName = nullptr;
    // Counted before the early returns, so images that end up without a file still move the
    // percentage on.
    CountProgress();

    // A packed bitmap is a region of its texture; the texture is written once, for the
    // first bitmap that reaches it.
    const uint32_t imageId = id;
    const bool isTexture = bitmap && bitmap->GetTextureId() != 0;
    if (isTexture)
    {
        // From here id means the texture, which names the file and its record, while imageId stays
        // the bitmap's own id for messages and for falling back to its source tag.
        id = bitmap->GetTextureId();
        if (FileRegion(info, imageId, id, exportName))
            return false;
    }

    QvxImageInfo* holderInfo = TextureInfoOf(info);
    QvxImage* held = holderInfo ? holderInfo->GetImage() : nullptr;
    if (!held)
    {
        PrintWarning("Image %s has no pixels and is not exported.", QvxResourceIdent(imageId).ToText().ToCStr());
        return false;
    }
    ImageRef image;
    // SubstituteFor hands over a counted reference, so it is adopted rather than counted again.
    image.Adopt(SubstituteFor(held, exportName));

    // A larger image would be named with a wrapped size, so the source's bitmap tag stays
    // in its place. The loader may have left such an image without its pixels.
    if (image.image->GetWidth() > kLargestExportedImageSide || image.image->GetHeight() > kLargestExportedImageSide)
    {
        PrintWarning("Image %s is %u x %u pixels, larger than an exported image can be; its bitmap tag is kept.",
                     QvxResourceIdent(imageId).ToText().ToCStr(), unsigned(image.image->GetWidth()),
                     unsigned(image.image->GetHeight()));
        KeepSourceTag(imageId);
        return false;
    }

    ExportedImage record = NewRecord(holderInfo, held, id, exportName, isTexture);
    // The pixel format comes from the image that will be written, which may be the substitute,
    // while the record above describes the embedded one. Their sizes agree, because SubstituteFor
    // refuses any other size.
    const ImageTarget target = TargetFor(id, image.image->GetFormat());
    ImageFileFormat* format = m_movieExporter->GetImageFormat(target.formatCode);
    if (!format)
    {
        PrintError("No image format for image %s.", QvxResourceIdent(id).ToText().ToCStr());
        return false;
    }
    ImageWriteOptions options = s.WriteOptionsFor(target.kind, id, record.height);
    options.jpegSources = m_jpegSources;
    record.formatCode = format->RecordFormatCode(target.formatCode, options);

    // Naming needs the finished options, because the format builds the file name from them. It
    // also fills options.path, which the write below depends on.
    NameFile(format, record, &options, destinationDir, exportName);
    // Stored before the write, so that stripped images and -info runs have their record too.
    m_images->Set(id, record);

    // -strip_images keeps bitmaps of the movie out of files, but not generated images.
    if (s.justStripImages && ResourceIdType(imageId) == QvxResourceIdent::kTypeCharacter)
        return false;
    if (s.info)
    {
        // -info: the size instead of the file.
        PrintOut("  %-20s ", PrintableText(record.fileName).ToCStr());
        PrintSize(format, record, image.image, target.pixelFormat, options.rescaleMode);
        // In an -info run this counts the images listed, although no file is made.
        ++m_written;
        return false;
    }
    if (WriteFile(format, record, image.image, target.pixelFormat, options, exportName))
        return true;
    // The exported movie must not name a file that was not written.
    KeepSourceTag(imageId);
    return false;
}

void ImageExport::KeepSourceTag(uint32_t id)
{
    if (!m_images)
        return;
    if (ResourceIdType(id) != QvxResourceIdent::kTypeCharacter)
    {
        // A generated image (font texture, gradient) has no source tag to fall back on.
        m_images->Remove(id);
        return;
    }
    // A bitmap, packed or not: its own tag replaces the record (a region's included).
    ExportedImage kept;
    // Starts from a fresh record, so no file name, texture id or rectangle of the replaced one
    // survives.
    kept.id = id;
    kept.keepSourceTag = true;
    m_images->Set(id, kept);
}

ExportedImage ImageExport::NewRecord(QvxImageInfo* holderInfo, QvxImage* held, uint32_t id, const char* exportName,
                                     bool isTexture) const
{
    ExportedImage record;
    record.holder = AsHolder(holderInfo);
    record.id = id;
    record.exportName = exportName ? exportName : "";
    record.baseName = m_baseName;
    record.width = held->GetWidth();
    record.height = held->GetHeight();
    // Zero marks an image with a file of its own; the records that FileRegion makes carry the id
    // of their texture here.
    record.textureId = 0;
    record.isTexture = isTexture;
    return record;
}

// Tries the name made from the export name first and the one made from the id only when the first
// is taken. The letter case is changed before each path is made, so the check sees the name that
// will be used on disk.
void ImageExport::NameFile(ImageFileFormat* format, ExportedImage& record, ImageWriteOptions* options,
                           const char* destinationDir, const char* exportName)
{
    const ExportSettings& s = m_movieExporter->Settings();
    VString fileName = format->ImageFileName(FileNameFor(options->id, exportName).ToCStr(), *options);
    if (s.toLowercase)
        fileName = fileName.ToLower();
    else if (s.toUppercase)
        fileName = fileName.ToUpper();
    record.fileName = fileName;
    options->path = format->MakePath(destinationDir ? destinationDir : "", fileName.ToCStr());
    // An -info run writes nothing, so a clash of names doesn't matter there.
    if (s.info || !RunOutputs::IsTaken(options->path.ToCStr()))
        return;
    // Another output of the run has this name (an export name used twice, the exported
    // movie, another movie's file): the image takes its id-based name instead.
    VString idName = format->ImageFileName(FileNameFor(options->id, nullptr).ToCStr(), *options);
    if (s.toLowercase)
        idName = idName.ToLower();
    else if (s.toUppercase)
        idName = idName.ToUpper();
    const VString idPath = format->MakePath(destinationDir ? destinationDir : "", idName.ToCStr());
    // When the id gives the same path, or one that is taken as well, the first name stands and no
    // warning is printed.
    if (idPath == options->path || RunOutputs::IsTaken(idPath.ToCStr()))
        return;
    PrintWarning("'%s' is another output of this run; image is saved as '%s'.",
                 PrintableText(options->path).ToCStr(), PrintableText(idName).ToCStr());
    record.fileName = idName;
    options->path = idPath;
}

void ImageExport::CountProgress()
{
    const ExportSettings& s = m_movieExporter->Settings();
    // Quiet and -info runs don't count at all, so their processed total stays 0. A run that only
    // hides its progress still counts.
    if (s.quiet || s.info)
        return;
    ++m_processed;
    if (!s.quietProgress && m_toProcess > 0)
        PrintOut("%3d%%\b\b\b\b", int(uint64_t(m_processed) * 100 / m_toProcess));
}

// Files the record of a packed bitmap and answers whether its texture is in the table already. The
// region is stored first, so each packed bitmap gets its record even when the texture needs no
// more work.
bool ImageExport::FileRegion(QvxImageInfo* info, uint32_t id, uint32_t textureId, const char* exportName)
{
    ExportedImage region;
    region.holder = AsHolder(TextureInfoOf(info));
    region.exportName = exportName ? exportName : "";
    region.baseName = m_baseName;
    region.id = id;
    const QvxImageRect rect = info ? info->GetRect() : QvxImageRect();
    region.x1 = rect.left;
    region.y1 = rect.top;
    region.x2 = rect.right;
    region.y2 = rect.bottom;
    region.textureId = textureId;
    if (QvxImageInfo* texture = TextureInfoOf(info))
    {
        // Width and height are those of the whole texture; the rectangle above gives the bitmap's
        // place in it.
        region.width = texture->GetWidth();
        region.height = texture->GetHeight();
    }
    m_images->Set(id, region);
    return m_images->Find(textureId) != nullptr;
}

QvxImage* ImageExport::SubstituteFor(QvxImage* held, const char* exportName)
{
    // The caller gets one reference to release on each path. It is taken on the embedded image at
    // once and given back only when a substitute replaces it.
    held->AddRef();
    const ExportSettings& s = m_movieExporter->Settings();
    if (!s.replaceImages || s.packImages || !exportName || !m_substitutions)
        return held;
    // The name reaches the file system: one that could leave the substitution directory
    // is not looked up.
    QvxImage* substitute = IsSafeExportFileName(exportName) ? m_substitutions->FindImage(exportName) : nullptr;
    if (!substitute)
    {
        PrintWarning("Can't find substitution image for '%s'.", PrintableText(exportName).ToCStr());
        return held;
    }
    // The record takes its width and height from the embedded image, so a substitute of another
    // size would contradict it.
    if (substitute->GetWidth() != held->GetWidth() || substitute->GetHeight() != held->GetHeight())
    {
        PrintWarning("Substitution image for '%s' has different resolution. Embedded image will be used.",
                     PrintableText(exportName).ToCStr());
        substitute->Release();
        return held;
    }
    held->Release();
    return substitute;
}

ImageExport::ImageTarget ImageExport::TargetFor(uint32_t id, uint32_t pixelFormat) const
{
    // Format, pixel format and kind by the id's type.
    const ExportSettings& s = m_movieExporter->Settings();
    ImageTarget target;
    target.pixelFormat = pixelFormat;
    const uint32_t type = ResourceIdType(id);
    if (type == kResourceTypeFontTexture)
    {
        target.formatCode = s.fontImageFormat;
        // Any other bit count leaves the texture in the pixel format it already has.
        if (s.fontImageBits == 24)
            target.pixelFormat = Image_RGB;
        else if (s.fontImageBits == 32)
            target.pixelFormat = Image_RGBA;
        target.kind = kImageKindFontTexture;
    }
    else if (type == kResourceTypeGradient)
    {
        target.formatCode = s.gradientImageFormat;
        // Gradients are written with an alpha channel whatever format the image has now.
        target.pixelFormat = Image_RGBA;
        target.kind = kImageKindGradient;
    }
    else
    {
        target.formatCode = s.imageFormatCode;
        target.kind = kImageKindBitmap;
    }
    return target;
}

// With a null export name this gives the id-based name, which is how NameFile asks for its second
// choice.
VString ImageExport::FileNameFor(uint32_t id, const char* exportName) const
{
    // The export name when it may be a file name, else the id's.
    const ExportSettings& s = m_movieExporter->Settings();
    char idText[32];
    QvxResourceIdent(id).FormatText(idText, sizeof idText);
    bool refused = false;
    VString name = ResourceFileName(exportName, s.noExportNames, s.prefix.ToCStr(), m_baseName.ToCStr(), idText,
                                    &refused);
    if (refused)
        PrintWarning("Export name '%s' can't be a file name; image is saved as '%s'.",
                     PrintableText(exportName).ToCStr(), PrintableText(name).ToCStr());
    // The cut comes before the format builds the full file name from this text.
    if (name.GetSize() > 1024)
        name = VString(name.ToCStr(), 1024);
    return name;
}

void ImageExport::PrintSize(ImageFileFormat* format, const ExportedImage& record, QvxImage* image,
                            uint32_t targetFormat, int32_t rescaleMode)
{
    const ExportSettings& s = m_movieExporter->Settings();
    ImageEstimateInput input;
    input.width = record.width;
    input.height = record.height;
    // The format as held and the format to be written are both passed, since the image is not
    // converted in an -info run.
    input.storedPixelFormat = image->GetFormat();
    input.targetPixelFormat = targetFormat;
    input.rescaleMode = rescaleMode;
    input.uncompressed = s.uncompressedDds;
    input.mipmaps = s.mipMap;
    input.dxtVariant = s.alphaDxtVariant;
    input.dxt1Permitted = s.dxt1ForOpaque;
    const ImageSizeEstimate estimate = format->EstimateFile(input);
    PrintOut("%s", FormatImageSizeLine(estimate).ToCStr());
    // Adds up over all images of the movie; the run stage copies the sum into the file's counters.
    m_estimatedBytes += estimate.bytes;
}

bool ImageExport::WriteFile(ImageFileFormat* format, ExportedImage& record, QvxImage* source, uint32_t targetFormat,
                            const ImageWriteOptions& options, const char* exportName)
{
    const ExportSettings& s = m_movieExporter->Settings();
    const VString& path = options.path;

    // With -share_images the file is written aside first.
    const VString outputPath = s.shareImages ? path + ".$$$" : path;

    // A failed write of a buffered file shows at the flush, with the writer's message.
    const bool buffered = format->WritesBuffered();
    OutputFile output(outputPath);
    if (!output.Open(buffered))
        return false;

    ImageRef image;
    image.Adopt(FitToFormat(format, source, targetFormat, options, outputPath));
    bool written = format->WriteImage(image.image, output.File(), options, &m_resampler);
    // Must come before Commit: data still in the buffer could fail to reach the disk after the
    // file had been accepted.
    if (written && buffered && !output.File()->FlushBuffers())
    {
        const char* temporary = output.File()->GetPath();
        PrintError("Can't write to '%s' file%s", PrintableText(temporary ? temporary : "").ToCStr(),
                   SystemReason());
        written = false;
    }
    // A cut file is no image: it is neither kept, counted nor listed.
    if (!written || !output.Commit())
        return false;

    return KeepFile(format, record, options, outputPath, exportName);
}

// Answers an image the caller must release: the source itself with one more reference, or a new
// copy. The source's pixels are not replaced. If a step fails, the error is printed and the image
// goes on as it was before that step.
QvxImage* ImageExport::FitToFormat(ImageFileFormat* format, QvxImage* source, uint32_t targetFormat,
                                   const ImageWriteOptions& options, const VString& outputPath)
{
    ImageRef image;
    image.Reset(source);
    // Rescale when the format leaves it to the exporter.
    if (options.rescaleMode != kRescaleNone && format->RescalesBeforeWrite())
    {
        if (QvxImage* rescaled = m_resampler.RescaleCopy(image.image, options.rescaleMode, options.rescaleFilter))
            image.Adopt(rescaled);
        else
            PrintError("Can't rescale image: '%s', error: '%s'", PrintableText(outputPath).ToCStr(),
                       "not enough memory");
    }
    // Convert to the kind's pixel format.
    if (format->NeedsConversion(image.image, targetFormat))
    {
        if (QvxImage* converted = image.image->ConvertTo(targetFormat))
            image.Adopt(converted);
        else
            PrintError("Can't rescale image: '%s', error: '%s'", PrintableText(outputPath).ToCStr(),
                       "the image could not be converted");
    }
    QvxImage* fitted = image.image;
    // Clears the holder so that its destructor doesn't release the reference being handed to the
    // caller.
    image.image = nullptr;
    return fitted;
}

bool ImageExport::KeepFile(ImageFileFormat* format, ExportedImage& record, const ImageWriteOptions& options,
                           const VString& outputPath, const char* exportName)
{
    const VString& path = options.path;
    if (m_movieExporter->Settings().shareImages)
    {
        const ShareOutcome outcome = ShareOrKeep(format, record, options, outputPath, exportName);
        if (outcome == kShareFailed)
            return false;
        // A shared image is finished here: ShareOrKeep has already updated its record and listed
        // the file, and it counts as shared, not as written. Only kKept goes on to the steps
        // below.
        if (outcome == kShared)
            return true;
    }

    if (m_files)
        m_files->Add(path.ToCStr());

    // The plug-in may rename the file.
    VString translated;
    if (m_movieExporter->Plugin().TranslateName(PluginHost::kNameImageFile, path.ToCStr(), exportName, &translated))
    {
        record.fileName = translated;
        // Stored again under the same id, so that the exported movie names the translated file.
        // The generated-file list keeps the path that was really written.
        m_images->Set(options.id, record);
    }

    ++m_written;
    return true;
}

// Settles what becomes of the file written aside. On a match the temporary is deleted and the
// record points to the file found; otherwise the temporary is moved to its final path. Each
// failure deletes it too, so no ".$$$" file is meant to stay behind.
ImageExport::ShareOutcome ImageExport::ShareOrKeep(ImageFileFormat* format, ExportedImage& record,
                                                   const ImageWriteOptions& options, const VString& temporary,
                                                   const char* exportName)
{
    const uint32_t id = options.id;
    const VString& path = options.path;
    // The output's own directory, then the gradient directory once there is one. An empty
    // gradient directory would search the working directory, whose files the exported
    // movie could not name.
    const char* places[2] = {path.ToCStr(), m_gradientDir.ToCStr()};
    const uint32_t count = m_gradientDir.IsEmpty() ? 1 : 2;
    VString matched;
    const VString extension = format->ImageExtension(options);
    if (m_sharedIndex.Find(format, temporary.ToCStr(), places, count, &matched, extension.ToCStr()))
    {
        std::remove(temporary.ToCStr());
        // Only the name is recorded, without the directory in which the match was found.
        record.fileName = FileNameOf(matched.ToCStr());
        VString translated;
        if (m_movieExporter->Plugin().TranslateName(PluginHost::kNameImageFile, matched.ToCStr(), exportName, &translated))
            record.fileName = translated;
        m_images->Set(id, record);
        if (m_files)
            m_files->Add(matched.ToCStr());
        ++m_shared;
        return kShared;
    }
    VString input;
    // The output file was opened under its temporary name, so this is where the final path is held
    // against the run's inputs, before the move could replace one of them.
    if (RunInputs::Names(path.ToCStr(), &input))
    {
        PrintError("'%s' would overwrite the input '%s', not written", PrintableText(path).ToCStr(),
                   PrintableText(input).ToCStr());
        std::remove(temporary.ToCStr());
        return kShareFailed;
    }
    // The move replaces whatever is at the path, a link included, without following it.
    if (!VPlatformFile::Rename(temporary.ToCStr(), path.ToCStr()))
    {
        PrintError("Can't rename '%s' to '%s'%s", PrintableText(temporary).ToCStr(), PrintableText(path).ToCStr(),
                   SystemReason());
        std::remove(temporary.ToCStr());
        return kShareFailed;
    }
    // The move is made outside OutputFile, so the final path is reported here for the name checks
    // of later images.
    RunOutputs::NoteWritten(path.ToCStr());
    return kKept;
}

void ImageExportVisitor::Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t id, const char* exportName)
{
    // The whole type code must match, so the other resources that the walk offers, such as sounds,
    // are passed over. Generated images come through the run stage's WriteImage instead.
    if (!resource || resource->TypeCode() != (kQvxResourceImage | kQvxImageUseBitmap))
        return;
    QvxBitmapResource* bitmap = static_cast<QvxBitmapResource*>(resource);
    m_imageExport->WriteImage(bitmap->GetImageInfo(), id, m_destinationDir, exportName, bitmap);
}

ImageExportRunStage::~ImageExportRunStage() { delete m_imageExport; }

void ImageExportRunStage::BeginRun(MovieExporter& exporter)
{
    m_movieExporter = &exporter;
    delete m_imageExport;
    // The tables are null until Start sets them for a file, and WriteImage does nothing without an
    // image table. A repeated call replaces the exporter of the run before.
    m_imageExport = new ImageExport(&exporter, nullptr, nullptr);
}

void ImageExportRunStage::BeginFile(ExportFileRun& run)
{
    // Only marks the exporter as not started; its own BeginFile waits for the first call of Start.
    // The stored JPEG data is read now, and only if the bitmap format can make use of it.
    m_started = false;
    m_jpegSourcesRead = false;
    ImageFileFormat* format =
        m_movieExporter ? m_movieExporter->GetImageFormat(m_movieExporter->Settings().imageFormatCode) : nullptr;
    if (!format || !format->KeepsStoredJpeg())
        return;
    // The JPEG data as the movie stores it, read again from the source.
    m_jpegSources.Clear();
    if (run.load)
    {
        const VArray<TagRecord>& tags = run.load->Tags().Recorded();
        m_jpegSources.Read(run.sourcePath.ToCStr(), tags.Data(), tags.Size(), run.load->SourceBytes());
    }
    m_jpegSourcesRead = true;
}

bool ImageExportRunStage::Start(ExportFileRun& run)
{
    if (!m_imageExport)
        return false;
    m_imageExport->SetTables(&run.images, &run.generatedFiles);
    // Done once per movie, so the counters and the shared-file index carry on from the bitmaps to
    // the generated images. The count of images to process is read here and must be set before the
    // first write.
    if (!m_started)
    {
        QvxSubstitutionFinder* substitutions = run.load ? run.load->SubstitutionSource() : nullptr;
        m_imageExport->BeginFile(run.baseName.ToCStr(), run.counters.imagesToProcess, substitutions);
        m_imageExport->SetJpegSources(m_jpegSourcesRead ? &m_jpegSources : nullptr);
        m_started = true;
    }
    return true;
}

void ImageExportRunStage::TakeCounters(ExportFileRun& run)
{
    // These are running totals that are assigned, not added, so calling this after each image
    // counts nothing twice.
    run.counters.imagesProcessed = m_imageExport->ImagesProcessed();
    run.counters.imagesWritten = m_imageExport->ImagesWritten();
    run.counters.imagesShared = m_imageExport->ImagesShared();
    run.counters.estimatedBytes = m_imageExport->EstimatedBytes();
}

void ImageExportRunStage::WriteImages(ExportFileRun& run)
{
    if (!run.definition || !Start(run))
        return;
    ImageExportVisitor visitor(m_imageExport, run.destinationDir.ToCStr());
    run.definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitBitmaps | QvxMovieDefinition::kVisitGradients |
                                                  QvxMovieDefinition::kVisitSounds);
    TakeCounters(run);
}

void ImageExportRunStage::WriteImage(ExportFileRun& run, QvxImageInfo* image, uint32_t id, const VString& directory)
{
    if (!Start(run))
        return;
    // Set before the image is written, so that sharing can search the directory from the first
    // gradient on. The first directory given stays in use for later gradients.
    if (ResourceIdType(id) == kResourceTypeGradient && m_imageExport->GradientDir().IsEmpty())
        m_imageExport->SetGradientDir(directory.ToCStr());
    // Without an export name and a bitmap resource, a generated image is named by its id and never
    // treated as a packed region.
    m_imageExport->WriteImage(image, id, directory.ToCStr(), nullptr, nullptr);
    TakeCounters(run);
}

void ImageExportRunStage::EndFile(ExportFileRun&)
{
    if (m_imageExport)
    {
        // Comes before the JPEG sources are cleared below, because the exporter holds a pointer to
        // them until this call. The tables belong to the finished file's run and are let go as
        // well.
        m_imageExport->EndFile();
        m_imageExport->SetTables(nullptr, nullptr);
    }
    m_started = false;
    m_jpegSourcesRead = false;
    m_jpegSources.Clear();
}
