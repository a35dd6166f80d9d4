#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/text/VString.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/formats/ImageResampler.h"
#include "tool/formats/JpegSourceTable.h"
#include "tool/run/ExportRun.h"
#include "tool/run/SharedImageIndex.h"

struct ExportedImage;
class GeneratedFileList;
class ImageFileFormat;
class MovieExporter;
class QvxBitmapResource;
class QvxImage;
class QvxImageInfo;
class QvxSubstitutionFinder;

using ExportedImageTable = VHashSet<uint32_t, ExportedImage>;

// Writes the images of one input movie: its bitmaps (a packed texture once for all the
// bitmaps it holds), and the font textures and gradient images the run hands over. Each
// image is written in the format that its kind's option chooses (-i, -fi, -gi), rescaled
// and converted as the options say, possibly replaced by a substitution image
// (-replace_images) or by an identical file already there (-share_images), renamed by the
// plug-in, and filed as a record under its resource id for the exported movie's image
// tags. With -info nothing is written: the size each file would have is printed.
//
// An image whose file could not be written whole keeps its record (the exported movie
// still names it) but is neither counted as written nor listed among the generated files.
// Export names become file names only when they are safe as such; otherwise the id's name
// is used with a warning.
class ImageExport : public VHeapObject
{
public:
    // The movie exporter gives the settings, the image formats and the plug-in; the
    // tables are the run's. Nothing is owned; everything must outlive the object.
    ImageExport(MovieExporter* movieExporter, ExportedImageTable* images, GeneratedFileList* files);
    ~ImageExport() override;
    ImageExport(const ImageExport&) = delete;
    ImageExport& operator=(const ImageExport&) = delete;

    // Starts an input: its base name, the number of images it will write (bitmaps, font
    // textures and gradient images: the progress total) and the substitution source of
    // its load (null without -replace_images). Counters and the sharing index start anew.
    void BeginFile(const char* baseName, uint32_t imagesToProcess, QvxSubstitutionFinder* substitutions);
    // Ends an input: the substitution source and the JPEG data are let go.
    void EndFile();
    // The stored JPEG data of the input (not owned; null: none), which the ORIG format
    // writes from.
    void SetJpegSources(const JpegSourceTable* sources) { m_jpegSources = sources; }
    // The tables of the input being exported (the run's).
    void SetTables(ExportedImageTable* images, GeneratedFileList* files)
    {
        m_images = images;
        m_files = files;
    }

    // The directory of the gradient images (empty until the run sets it); -share_images
    // also looks there for identical files.
    void SetGradientDir(const char* dir) { m_gradientDir = dir ? dir : ""; }
    const VString& GradientDir() const { return m_gradientDir; }

    // Writes one image. `info` is the image's info (a region of a packed texture for a
    // packed bitmap), `id` its resource id, `destinationDir` the directory of the file
    // (ending with a separator, or empty), `exportName` null without one, `bitmap` the
    // bitmap resource (null for font textures and gradient images). False when nothing
    // was written (also for -info, a packed bitmap whose texture was written before, or
    // -strip_images); the record may still have been filed.
    bool WriteImage(QvxImageInfo* info, uint32_t id, const char* destinationDir, const char* exportName,
                    QvxBitmapResource* bitmap);

    uint32_t ImagesProcessed() const { return m_processed; }
    uint32_t ImagesWritten() const { return m_written; }
    uint32_t ImagesShared() const { return m_shared; }
    uint64_t EstimatedBytes() const { return m_estimatedBytes; }

private:
    // The steps of WriteImage.
    void CountProgress();
    // Files the record of a packed bitmap's region; true when its texture has a record.
    bool FileRegion(QvxImageInfo* info, uint32_t id, uint32_t textureId, const char* exportName);
    // Files that the bitmap `id` got no file, so the exported movie keeps its source tag.
    void KeepSourceTag(uint32_t id);
    // The image to write, with one reference: the -replace_images substitute when there
    // is one of the same size, else `held`.
    QvxImage* SubstituteFor(QvxImage* held, const char* exportName);
    struct ImageTarget
    {
        uint32_t formatCode = 0;  // the image format
        int32_t kind = kImageKindBitmap;
        uint32_t pixelFormat = 0; // QvxImageFormat the file is written in
    };
    // The format, kind and pixel format by the id's type and the options.
    ImageTarget TargetFor(uint32_t id, uint32_t pixelFormat) const;
    // The file name without extension, with a warning for a refused export name.
    VString FileNameFor(uint32_t id, const char* exportName) const;
    ExportedImage NewRecord(QvxImageInfo* holderInfo, QvxImage* held, uint32_t id, const char* exportName,
                            bool isTexture) const;
    // Sets the record's file name (in the case -lwr / -upr ask for) and the options' path.
    void NameFile(ImageFileFormat* format, ExportedImage& record, ImageWriteOptions* options,
                  const char* destinationDir, const char* exportName);
    bool WriteFile(ImageFileFormat* format, ExportedImage& record, QvxImage* image, uint32_t targetFormat,
                   const ImageWriteOptions& options, const char* exportName);
    // The image rescaled and converted as the format leaves it to the exporter, with one
    // reference (the source itself when neither applies or both fail).
    QvxImage* FitToFormat(ImageFileFormat* format, QvxImage* source, uint32_t targetFormat,
                          const ImageWriteOptions& options, const VString& outputPath);
    // After a whole write: shares or keeps the file, lists it, lets the plug-in rename it
    // and counts it. False when the file could not be put in place.
    bool KeepFile(ImageFileFormat* format, ExportedImage& record, const ImageWriteOptions& options,
                  const VString& outputPath, const char* exportName);
    enum ShareOutcome
    {
        kShared,      // an identical file is named instead; the new one is gone
        kKept,        // the new file is in place
        kShareFailed, // the new file could not be put in place
    };
    ShareOutcome ShareOrKeep(ImageFileFormat* format, ExportedImage& record, const ImageWriteOptions& options,
                             const VString& temporary, const char* exportName);
    void PrintSize(ImageFileFormat* format, const ExportedImage& record, QvxImage* image, uint32_t targetFormat,
                   int32_t rescaleMode);

    MovieExporter* m_movieExporter;
    const JpegSourceTable* m_jpegSources = nullptr;
    ExportedImageTable* m_images;
    GeneratedFileList* m_files;
    QvxSubstitutionFinder* m_substitutions = nullptr;
    ImageResampler m_resampler;
    SharedImageIndex m_sharedIndex;
    VString m_baseName;
    VString m_gradientDir;
    uint32_t m_toProcess = 0;
    uint32_t m_processed = 0;
    uint32_t m_written = 0;
    uint32_t m_shared = 0;
    uint64_t m_estimatedBytes = 0;
};

// The image visitor of the per-file run: every bitmap resource (type 0x101) it is shown
// goes to ImageExport::WriteImage with its image info, id and export name.
class ImageExportVisitor : public QvxResourceVisitor
{
public:
    ImageExportVisitor(ImageExport* imageExport, const char* destinationDir)
        : m_imageExport(imageExport), m_destinationDir(destinationDir)
    {
    }
    void Visit(QvxMovieDefinition* definition, QvxResource* resource, uint32_t id, const char* exportName) override;

private:
    ImageExport* m_imageExport;
    const char* m_destinationDir;
};

// The image stage of the converter run: the movie's bitmaps through ImageExport, then the
// font textures and gradient images the run hands over, keeping the run's counters. With
// the ORIG format the stored JPEG data of each input is read first.
class ImageExportRunStage : public ImageExportStage
{
public:
    ~ImageExportRunStage() override;

    void BeginRun(MovieExporter& exporter) override;
    void BeginFile(ExportFileRun& run) override;
    void WriteImages(ExportFileRun& run) override;
    void WriteImage(ExportFileRun& run, QvxImageInfo* image, uint32_t id, const VString& directory) override;
    void EndFile(ExportFileRun& run) override;

private:
    // Starts the input in the image export once the run has counted its images.
    bool Start(ExportFileRun& run);
    void TakeCounters(ExportFileRun& run);

    MovieExporter* m_movieExporter = nullptr;
    ImageExport* m_imageExport = nullptr;
    JpegSourceTable m_jpegSources;
    bool m_jpegSourcesRead = false; // -i orig: m_jpegSources holds the input's
    bool m_started = false;
};
