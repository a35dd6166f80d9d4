#pragma once

#include <cstdint>

#include "kernel/heap/VHeapObject.h"
#include "kernel/text/VString.h"
#include "tool/reports/GeneratedFileList.h"
#include "tool/writer/ExportTables.h"
#include "tool/writer/ExportedImage.h"
#include "tool/writer/ExportedMovieWriter.h"
#include "tool/writer/ExportedSound.h"

class MovieExporter;
class MovieLoadForExport;
class QvxImageInfo;
class QvxMovieDefinition;
struct ExportSettings;

// The counters of one input file's run.
struct ExportCounters
{
    uint32_t imagesToProcess = 0;  // bitmaps, font textures and gradient images
    uint32_t imagesWritten = 0;
    uint32_t imagesProcessed = 0;  // for the progress line
    uint32_t imagesShared = 0;     // -share_images found an identical file
    uint64_t estimatedBytes = 0;   // -info: the files' sizes as they would be written
    uint32_t soundsToProcess = 0;
    uint32_t soundsWritten = 0;
    uint32_t streamSoundsWritten = 0;
};

// Everything the run holds for the input file it works on, from the load to the
// clean-up: the loaded movie, its names and directories, the tables the resource
// exporters fill and the stripped-movie writer reads, the files written and the counters.
// Each stage reads and fills its part of it.
struct ExportFileRun
{
    MovieExporter* exporter = nullptr;  // formats, plug-in, settings
    const ExportSettings* settings = nullptr;
    MovieLoadForExport* load = nullptr; // the tags recorded, the image recorder, the substitution images
    QvxMovieDefinition* definition = nullptr; // the loaded movie (the run holds the reference)

    VString sourcePath;      // the input as the file list has it
    VString baseName;        // its file name without directory and extension
    VString destinationDir;  // images, sounds and reports; empty or ending with a separator
    VString strippedPath;    // the exported movie

    ExportedImageTable images;     // by resource id
    ExportedSoundTable sounds;     // by sound key (kMainTimelineSoundId: the main timeline)
    FontTextureTable fontTextures; // by texture key (FontTextureKey)
    GradientTable gradients;
    // The glyph-packing values in force for the FontTextureInfo tags.
    uint32_t fontPadPixels = 3;
    uint32_t fontNominalGlyphSize = 48;

    GeneratedFileList generatedFiles; // every image, sound, movie, report and byte-code file written, in order
    ExportCounters counters;
};

// Where the resource exporters and reports plug into the run. The run calls each stage
// that is installed (MovieExporter::SetImageExport and the like); without one, its part
// of the run does nothing, and the exported movie keeps the source tags it would have
// replaced. Every call happens on the main thread, between the load of a file and its
// clean-up, in the order the run gives (MovieExporter::ExportFiles).

// Images: the movie's bitmaps, and the font textures and gradient images the texture
// stage collected.
class ImageExportStage : public VHeapObject
{
public:
    ~ImageExportStage() override = default;
    // Once, before the first file (the resampler takes its filter here).
    virtual void BeginRun(MovieExporter& exporter) { (void)exporter; }
    // After the movie loaded, before anything is counted (ORIG reads the stored JPEG
    // data of the source here).
    virtual void BeginFile(ExportFileRun& run) { (void)run; }
    // Writes every image resource of the movie (bitmaps, imports included) into
    // run.destinationDir, files an ExportedImage for each in run.images under its resource
    // id, adds the files to run.generatedFiles and keeps the counters. With -info it only
    // measures.
    virtual void WriteImages(ExportFileRun& run) = 0;
    // Writes one image (a font texture under its texture key, a gradient image under its
    // id) into `directory` and files its record, as WriteImages does for a bitmap.
    virtual void WriteImage(ExportFileRun& run, QvxImageInfo* image, uint32_t id, const VString& directory) = 0;
    // Clean-up after the file, before the tables are emptied.
    virtual void EndFile(ExportFileRun& run) { (void)run; }
};

// Sounds (with -s and a sound format installed).
class SoundExportStage : public VHeapObject
{
public:
    ~SoundExportStage() override = default;
    virtual void BeginFile(ExportFileRun& run) { (void)run; }
    // Event sounds (DefineSound, imports included): files and ExportedSound records in
    // run.sounds under the sound's character id; counts run.counters.soundsWritten.
    virtual void WriteSounds(ExportFileRun& run) = 0;
    // The stream sounds of the main timeline (kMainTimelineSoundId) and of the sprites
    // (their sprite ids); counts run.counters.streamSoundsWritten.
    virtual void WriteStreamSounds(ExportFileRun& run) = 0;
    virtual void EndFile(ExportFileRun& run) { (void)run; }
};

// Font textures (-fonts) and gradient images (-gradients).
class TextureExportStage : public VHeapObject
{
public:
    ~TextureExportStage() override = default;
    // Fills run.fontTextures from the fonts' texture glyph sets (only with -fonts; the
    // load packed the glyphs with run.fontNominalGlyphSize and run.fontPadPixels). Each
    // entry's fonts carry their names and glyph-shape counts for the -info lines.
    virtual void CollectFontTextures(ExportFileRun& run) { (void)run; }
    // Fills run.gradients from the movie's gradient images (only with -gradients).
    virtual void CollectGradients(ExportFileRun& run) { (void)run; }
    virtual void EndFile(ExportFileRun& run) { (void)run; }
};

// The per-file reports that come before the generated-file list, in this order.
enum ExportReportSlot : uint32_t
{
    kReportFsCommands = 0,  // -fstree, -fslist
    kReportDefaultTexts = 1, // -det, -ddt
    kReportFontList = 2,    // -fntlst
    kReportSlotCount = 3,
};

// One report. It checks its own option and writes into run.destinationDir; the
// stripped movie is written by then.
class ExportReport : public VHeapObject
{
public:
    ~ExportReport() override = default;
    virtual void Write(ExportFileRun& run) = 0;
};
