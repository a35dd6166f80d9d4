#pragma once

#include <cstdint>

#include "kernel/heap/VHeapObject.h"
#include "loader/movie/QvxMovieHeader.h"
#include "platform/VPlatformFile.h"
#include "tool/run/ExportTagLists.h"

class ExportFileOpener;
class ExportTagObserver;
class ImageCollectState;
class ImageSubstitutionSource;
class PluginHost;
class QvxImageInfo;
class QvxLoader;
class QvxMovieDefinition;
class QvxParseOptions;
class QvxPackingState;
class QvxState;
class SourceMovieBytes;
struct ExportSettings;
struct QvxTagRecord;

// Whether an output of a run with settings `s` reads the glyph shapes of fonts: font
// textures, compacted fonts and stripped font shapes are made from them, and the font
// list, the default-text report and a loaded plug-in read typefaces. Without any of
// them, loads only check the glyph records.
bool GlyphOutlinesRead(const ExportSettings& s, bool pluginLoaded);

// How the converter loads its input movies: one loader for the whole run with the
// converter's states (an image creator that keeps image data, its own file opener and tag
// observer), and before every load the states that follow from the options (gradient
// size, image packing or the image recorder, substitution images, PNG support). Loading
// and binding run on the calling thread; the tags the load reports are recorded for the
// stripped-movie writer and the reports.
class MovieLoadForExport : public VHeapObject
{
public:
    // Neither argument is owned; both outlive this object. The loader gets a parse-options
    // state with `parseOptionFlags`; for each load it also names the largest image side
    // the export takes, so that the loader need not decode pixels the export refuses
    // (not with -pack: a packed page is made, with its texture id, even for such an
    // image).
    MovieLoadForExport(ExportSettings* settings, const PluginHost* plugin, uint32_t parseOptionFlags);
    ~MovieLoadForExport() override;
    MovieLoadForExport(const MovieLoadForExport&) = delete;
    MovieLoadForExport& operator=(const MovieLoadForExport&) = delete;

    // False when the loader could not be made (no memory); every load then fails.
    bool IsReady() const { return m_loader != nullptr; }
    QvxLoader* Loader() const { return m_loader; }
    ExportFileOpener* FileOpener() const { return m_fileOpener; }

    // Puts a state into the loader for every later load (the run's compact-font
    // parameters, the sound support). Null with an id removes that state.
    void PutState(uint32_t id, QvxState* state);

    // Loads and binds a movie: the tag lists are emptied first, so a load that fails
    // leaves nothing of itself or of the previous file. With -fonts the glyphs are packed
    // into textures while the movie binds; a nominal glyph size the packer cannot use is
    // corrected in the settings, with a warning. The definition with one reference for the
    // caller, or null after one error line on standard error: a file that cannot be read
    // or recognised, a movie already in the exported format, a failed load. `examined`
    // is the status of the regular file at the path when the caller examined it, if it did.
    QvxMovieDefinition* Load(const char* path, const VPlatformFile::Status* examined = nullptr);

    // The glyph-packing values of the last load with -fonts (the FontTextureInfo tags
    // carry them).
    uint32_t GlyphNominalSize() const { return m_glyphNominalSize; }
    uint32_t GlyphPadPixels() const { return m_glyphPadPixels; }

    // The header information of the last load.
    const QvxMovieInfo& MovieInfo() const { return m_info; }
    const ExportTagLists& Tags() const { return m_tags; }
    void ClearTags() { m_tags.Clear(); }

    // The bytes of the last movie loaded, read once and shared by the readers of this
    // run (the writer, the JPEG table); null when they could not be kept.
    SourceMovieBytes* SourceBytes() const { return m_source; }

    // The image recorder of the last load (without -pack), or null.
    ImageCollectState* ImageRecorder() const { return m_collectState; }
    // The substitution images of the last load (with -replace_images), or null.
    ImageSubstitutionSource* SubstitutionSource() const { return m_substitution; }

    // The tag observer's calls.
    void OnTag(const QvxTagRecord& record, bool insideSprite);
    bool PrintsProgress() const;

private:
    void ReplacePackingState(QvxState* state);
    // Takes over the reference of `source` and shares it with the file opener.
    void SetSource(SourceMovieBytes* source);

    ExportSettings* m_settings;
    const PluginHost* m_plugin;
    QvxLoader* m_loader = nullptr;
    QvxParseOptions* m_parseOptions = nullptr;
    ExportFileOpener* m_fileOpener = nullptr;
    ExportTagObserver* m_observer = nullptr;
    QvxState* m_packingState = nullptr;
    ImageCollectState* m_collectState = nullptr;
    ImageSubstitutionSource* m_substitution = nullptr;
    SourceMovieBytes* m_source = nullptr;
    QvxMovieInfo m_info;
    ExportTagLists m_tags;
    TagRecordingOptions m_recording;
    uint32_t m_glyphNominalSize = 48;
    uint32_t m_glyphPadPixels = 3;
};
