/*
 * Sets up the loader once and then loads one movie after another for the converter. The
 * constructor installs the states that last for the object's life, and Load replaces those that
 * depend on the settings before it parses. While the movie is parsed, the tag observer reports
 * tags to OnTag, which records them for the steps that follow. The object keeps its own references
 * to the states it changes or reads later, and hands the rest over to the loader.
 */
#include "tool/run/MovieLoadForExport.h"

#include <cstring>
#include <utility>

#include "fonts/glyphs/QvxGlyphPackConfig.h"
#include "loader/QvxParseOptions.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImagePackingState.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/states/QvxZlibState.h"
#include "loader/tags/QvxTagLoaderTables.h"
#include "loader/tags/QvxTagObserver.h"
#include "platform/VPlatformFile.h"
#include "render/fill/QvxGradientImage.h"
#include "tool/args/ExportSettings.h"
#include "tool/run/Console.h"
#include "tool/run/ExportFileOpener.h"
#include "tool/run/ExportTagObserver.h"
#include "tool/run/ImageCollectState.h"
#include "tool/run/ImageSubstitutionSource.h"
#include "tool/run/PluginHost.h"
#include "tool/run/PrintableText.h"
#include "tool/run/SourceMovieBytes.h"
#include "tool/writer/ExportedImage.h"

namespace
{
// Puts a new state and drops the local reference.
void PutNew(QvxLoader* loader, QvxState* state)
{
    // With null nothing is put, and the loader keeps whatever state it had under that id.
    if (!state)
        return;
    loader->PutState(state->GetStateId(), state);
    state->Release();
}

// The loader's zlib support, which serves the compressed body of a movie read once
// from its inflated bytes instead of inflating it again.
class SharedSourceZlibState : public QvxZlibState
{
public:
    // The shared body is used only when the file is a SourceMovieFile whose owner has inflated
    // bytes and the read position is 8, right behind the header. Other streams, or a body that
    // cannot be opened, are inflated the usual way.
    VFile* CreateInflatingFile(VFile* file) override
    {
        // The body begins right behind the 8 header bytes of the shared file.
        if (auto* shared = dynamic_cast<SourceMovieFile*>(file))
            if (SourceMovieBytes* owner = shared->OwnerWithInflatedBody(); owner && file->GetPosition64() == 8)
                if (VFile* body = owner->OpenInflatedBody())
                    return body;
        return QvxZlibState::CreateInflatingFile(file);
    }

protected:
    ~SharedSourceZlibState() override = default;
};
} // namespace

// Load passes the negated result to the parse options as "outlines unused". A new feature that
// reads glyph outlines must be added here, or it may find none.
bool GlyphOutlinesRead(const ExportSettings& s, bool pluginLoaded)
{
    return s.exportFonts || s.compactFonts || s.glyphsStripped || s.exportFontList || s.defaultTextReport ||
           pluginLoaded;
}

// When the loader cannot be made, the object still exists with m_loader null, and each Load then
// fails with an error instead of crashing.
MovieLoadForExport::MovieLoadForExport(ExportSettings* settings, const PluginHost* plugin, uint32_t parseOptionFlags)
    : m_settings(settings), m_plugin(plugin)
{
    m_recording.hasTagLoader = &Qvx_HasTagLoader;

    QvxJpegSystem* jpeg = QvxJpegSystem::Create();
    QvxZlibState* zlib = new SharedSourceZlibState;
    QvxFileOpener* defaultOpener = new QvxFileOpener;
    m_loader = new QvxLoader(defaultOpener, zlib, jpeg);
    // The loader keeps its own references, so the local ones are dropped here.
    if (jpeg)
        jpeg->Release();
    if (zlib)
        zlib->Release();
    if (defaultOpener)
        defaultOpener->Release();
    // A loader without a core cannot load, so it is dropped and null becomes the one sign of
    // failure.
    if (m_loader && !m_loader->Core())
    {
        delete m_loader;
        m_loader = nullptr;
    }

    m_fileOpener = new ExportFileOpener;
    if (!m_loader)
        return;
    // Every image becomes a holder of its pixels: the converter writes them to files and
    // never asks a renderer for textures.
    PutNew(m_loader, new QvxImageMaker(true));
    // The reference is kept, unlike with PutNew, because Load changes these options again for each
    // movie.
    m_parseOptions = new QvxParseOptions(parseOptionFlags);
    if (m_parseOptions)
        m_loader->PutState(kQvxStateParseOptions, m_parseOptions);
    if (m_fileOpener)
        m_loader->PutState(kQvxStateFileOpener, m_fileOpener);
    m_observer = new ExportTagObserver(this);
    if (m_observer)
        m_loader->PutState(kQvxStateTagObserver, m_observer);
}

MovieLoadForExport::~MovieLoadForExport()
{
    // The observer was given a pointer to this object, so it is detached before anything is torn
    // down; otherwise a late tag could reach a half-destroyed object.
    if (m_observer)
    {
        m_observer->Detach();
        m_observer->Release();
    }
    delete m_loader;
    if (m_parseOptions)
        m_parseOptions->Release();
    ReplacePackingState(nullptr);
    // Must come before the file opener is released, since SetSource still calls it.
    SetSource(nullptr);
    if (m_substitution)
        m_substitution->Release();
    if (m_fileOpener)
        m_fileOpener->Release();
}

void MovieLoadForExport::PutState(uint32_t id, QvxState* state)
{
    if (m_loader)
        m_loader->PutState(id, state);
}

// Takes over the caller's reference. It also clears m_collectState, which is only a second pointer
// to the same object, so a caller that wants it set must do so after this call.
void MovieLoadForExport::ReplacePackingState(QvxState* state)
{
    if (m_packingState)
        m_packingState->Release();
    m_packingState = state;
    m_collectState = nullptr;
}

// Takes over the caller's reference; null drops the source, and the opener is told of that too.
void MovieLoadForExport::SetSource(SourceMovieBytes* source)
{
    if (m_source)
        m_source->Release();
    m_source = source;
    if (m_fileOpener)
        m_fileOpener->SetSharedSource(source);
}

bool MovieLoadForExport::PrintsProgress() const
{
    return !m_settings->quiet && !m_settings->info && !m_settings->quietProgress;
}

void MovieLoadForExport::OnTag(const QvxTagRecord& record, bool insideSprite)
{
    TagRecord r = MakeTagRecord(record.TagType, record.TagOffset, record.TagLength, record.TagDataOffset);
    m_tags.OnTag(m_recording, r, insideSprite);
}

// Returns a definition with one reference for the caller, or null after printing an error. The
// recorded tags stay until ClearTags or the next Load.
QvxMovieDefinition* MovieLoadForExport::Load(const char* path, const VPlatformFile::Status* examined)
{
    ExportSettings& s = *m_settings;
    // A failed load must leave nothing for the next file to write from.
    m_tags.Clear();
    m_info = QvxMovieInfo();
    // The movie is read from disk (and inflated) once for the load and everything that
    // reads it again in this run; without memory for that, each reads the file itself.
    SetSource(path ? SourceMovieBytes::Read(path, examined) : nullptr);
    if (!m_loader || !path || !m_loader->ReadMovieInfo(path, &m_info))
    {
        PrintError("Failed to get info about '%s'", PrintableText(path).ToCStr());
        return nullptr;
    }
    if (m_info.headerFlags & kQvxHeaderExported)
    {
        PrintError("'%s' is already stripped, varareraz requires SWF files", PrintableText(path).ToCStr());
        return nullptr;
    }

    // Set before parsing, because OnTag consults these flags while the movie is being read.
    m_recording.soundExport = s.soundExport;
    m_recording.fontTags = s.exportFonts || s.glyphsStripped || s.compactFonts;
    m_recording.pluginLoaded = m_plugin && m_plugin->IsLoaded();

    // Glyph textures are only of use with -fonts: without it the bind packs no glyphs.
    if (s.exportFonts)
    {
        if (QvxGlyphPackConfig* config = new QvxGlyphPackConfig)
        {
            config->Set(s.textureGlyphNominalSize, s.textureGlyphPadPixels, s.fontTextureWidth, s.fontTextureHeight);
            config->SetSeparateTextures(s.useSeparateFontTextures);
            // The config may not accept the requested size as it stands. The accepted one is
            // written back to the settings, so later movies start from it.
            if (int64_t(config->NominalSize()) != int64_t(s.textureGlyphNominalSize))
            {
                s.textureGlyphNominalSize = int32_t(config->NominalSize());
                PrintWarning("Glyph size is corrected to %d", s.textureGlyphNominalSize);
            }
            m_glyphNominalSize = config->NominalSize();
            m_glyphPadPixels = config->Pad();
            PutNew(m_loader, config);
        }
    }
    else
        m_loader->PutState(kQvxStateFontPackParams, nullptr);
    // There are three cases: a nonzero size is put as asked, no -gradients turns rendering off,
    // and -gradients with size 0 puts nothing, so the loader's current state stays.
    if (s.exportGradients && s.gradientSize != 0)
        PutNew(m_loader, new QvxGradientParams(uint32_t(s.gradientSize), false));
    else if (!s.exportGradients)
    {
        // Without -gradients no gradient image is written, so none is rendered.
        PutNew(m_loader, new QvxGradientParams(0, false, false));
    }

    // Made before the packing parameters, which point to it as their finder.
    if (s.replaceImages)
    {
        if (m_substitution)
            m_substitution->Release();
        m_substitution = new ImageSubstitutionSource(s.imgSubstDir);
    }
    if (s.packImages)
    {
        QvxPackingParams params;
        params.textureWidth = s.packImageSize;
        params.textureHeight = s.packImageSize;
        params.sizeRule = uint32_t(s.packResizeMode);
        params.finder = s.replaceImages ? m_substitution : nullptr;
        ReplacePackingState(new QvxImagePackingState(params));
    }
    else
    {
        ImageCollectState* collect = new ImageCollectState;
        ReplacePackingState(collect);
        // Set after ReplacePackingState, which has just cleared it.
        m_collectState = collect;
    }
    if (m_packingState)
        m_loader->PutState(kQvxStateImagePacking, m_packingState);
    if (m_parseOptions)
    {
        // The side limit applies only without packing.
        m_parseOptions->SetImageSideLimit(s.packImages ? 0 : kLargestExportedImageSide);
        m_parseOptions->SetGlyphOutlinesUnused(!GlyphOutlinesRead(s, m_recording.pluginLoaded));
    }
    PutNew(m_loader, new QvxPNGState);

    if (!s.quiet)
        PrintOut("Loading SWF file: %s - ", PrintableText(path).ToCStr());
    QvxMovieDefinition* definition = m_loader->LoadMovie(path, kQvxLoaderNoImports);
    if (!definition)
    {
        PrintError("Failed to create a movie from '%s'", PrintableText(path).ToCStr());
        // Tags recorded before the failure must not be taken for those of a loaded movie.
        m_tags.Clear();
        return nullptr;
    }
    if (!s.quiet)
        PrintOut("\n");
    return definition;
}
