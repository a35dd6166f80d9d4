/*
 * Takes one movie through the whole conversion: choose its output names, load it, write its images
 * and sounds, write the stripped movie, then the reports and the clean-up. ExportFile drives the
 * steps, and an ExportFileRun on its stack carries the counters, tables and definition from one
 * step to the next. Order matters: the counting step also collects the font textures and gradients
 * that the image step writes, and the image and sound tables must be filled before the stripped
 * movie is made from them. With -info the same path runs, but it prints sizes and removes the
 * movie it wrote to measure.
 */
#include <cstdio>

#include "kernel/file/VOsFile.h"
#include "platform/VPlatformFile.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/resource/QvxResource.h"
#include "loader/image/QvxImageInfo.h"
#include "tool/MovieExporter.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/reports/ByteCodeReport.h"
#include "tool/run/Console.h"
#include "tool/run/ImageCollectState.h"
#include "tool/run/MovieLoadForExport.h"
#include "tool/run/ExportLog.h"
#include "tool/run/OutputFile.h"
#include "tool/run/PrintableText.h"
#include "tool/run/PathNames.h"
#include "tool/run/SwfSourceFile.h"
#include "tool/run/TextureExport.h"
#include "tool/writer/ExportedMovieWriter.h"

namespace
{
// Counts the bitmaps and the sounds of a movie.
class ResourceCountVisitor : public QvxResourceVisitor
{
public:
    // The type code holds the resource class in its high byte and the subtype in its low byte, so
    // a bitmap of type 0x101 counts as an image while an image of another subtype does not. A
    // sound counts whatever its low byte is. Gradients are added later from run.gradients.
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t, const char*) override
    {
        if (!resource)
            return;
        const uint16_t type = resource->TypeCode();
        if ((type & 0xFF00) == kQvxResourceImage && (type & 0xFF) == 1)
            ++images;
        else if ((type & 0xFF00) == kQvxResourceSound)
            ++sounds;
    }

    uint32_t images = 0;
    uint32_t sounds = 0;
};

// What the stripped-movie writer asks of the run: the image recorder of the load and
// the plug-in's rewriting of tags.
class RunWriterHooks : public ExportedMovieHooks
{
public:
    // Holds references only, so it must not outlive the run or the plug-in; WriteStrippedMovie
    // keeps it on its stack for one write.
    RunWriterHooks(ExportFileRun& run, PluginHost& plugin) : m_run(run), m_plugin(plugin) {}

    bool GetCompactedFont(uint32_t fontId, VArray<uint8_t>* out) override
    {
        return TextureExport::CompactedFontData(m_run.definition, fontId, out);
    }
    bool HasImageRecorder() override { return m_run.load->ImageRecorder() != nullptr; }
    // False both when the load has no recorder and when the recorder never saw the holder;
    // HasImageRecorder lets the caller tell the two cases apart.
    bool WasOfferedForPacking(QvxImageHolder* holder) override
    {
        const ImageCollectState* recorder = m_run.load->ImageRecorder();
        return recorder && recorder->WasOffered(holder);
    }
    bool RewritesTag(uint32_t code) override { return m_plugin.HandlesTag(code); }
    bool RewriteTag(const TagRecord& r, SwfSourceFile& source, VFile* destination) override
    {
        return m_plugin.RewriteTag(r, source, destination);
    }

private:
    ExportFileRun& m_run;
    PluginHost& m_plugin;
};

// An unsigned number with "," between groups of three digits, right-aligned in nine
// places.
void PrintGroupedNumber(uint64_t n)
{
    // A 64-bit number has at most 20 digits and so at most 6 commas: 26 characters and the
    // terminator fit both buffers.
    char digits[32];
    const int count = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(n));
    char grouped[48];
    int out = 0;
    for (int i = 0; i < count; ++i)
    {
        // A comma goes in where the digits still to come form whole groups of three. For 1234567
        // (count 7) that is at i = 1 and i = 4, giving "1,234,567"; the i > 0 test keeps a number
        // such as 123456 from starting with a comma.
        if (i > 0 && (count - i) % 3 == 0)
            grouped[out++] = ',';
        grouped[out++] = digits[i];
    }
    grouped[out] = 0;
    PrintOut("%9s", grouped);
}
} // namespace

// Each early return before the load leaves nothing to undo. Once Load has returned a definition,
// the run owns one reference to it and the load holds the recorded tags, so every later way out
// must release both, as EndFile does.
void MovieExporter::ExportFile(const VString& path, const VString& rootDir, VPlatformFile::Kind kind,
                               const VPlatformFile::Status* status)
{
    const ExportSettings& s = m_settings;
    ExportFileRun run;
    run.exporter = this;
    run.settings = &m_settings;
    run.load = m_load;
    run.sourcePath = path;
    m_log->BeginMovie();
    // A FIFO would block the run and a directory or device is no movie; a missing file is
    // left to the load, which says so.
    if (kind != VPlatformFile::Kind::Missing && kind != VPlatformFile::Kind::Regular &&
        !IsRegularInputFile(path.ToCStr(), true))
        return;
    run.baseName = StripExtension(FileNameOf(path.ToCStr()).ToCStr());

    // Without a root directory the output goes beside the movie. With sub-directories on, root
    // "out/" and movie "in/menu.swf" give "out/menu/".
    VString dir = rootDir.IsEmpty() ? DirectoryOf(path.ToCStr()) : rootDir;
    if (s.doCreateSubDirs)
        dir = WithTrailingSeparator(dir + run.baseName);
    // m_outputDirectory remembers the last directory prepared, so movies that share one do not
    // create it again. It is set only after success, so a failed directory is tried again for the
    // next movie.
    if (!dir.IsEmpty() && dir != m_outputDirectory)
    {
        bool made = false;
        // Clears an earlier failure's reason, so that the message below can only quote one from
        // this call.
        ClearSystemReason();
        if (!CreateDirectories(dir.ToCStr(), &made))
        {
            PrintError("Failed to create or open destination path '%s'%s", PrintableText(dir).ToCStr(),
                       SystemReason());
            return;
        }
        // Only a directory this run created is noted, not one that was already there.
        if (made)
            RunOutputs::NoteMadeDirectory(dir);
        m_outputDirectory = dir;
    }
    run.destinationDir = dir;
    run.strippedPath = StrippedMoviePath(dir, run.baseName);
    // Checked before the load, so an up-to-date movie costs no parsing.
    if (s.modStamp && IsStrippedMovieNewer(run.strippedPath.ToCStr(), path.ToCStr()))
    {
        PrintOut("Existing %s is newer then swf file, skipping... \n", PrintableText(run.strippedPath).ToCStr());
        return;
    }

    run.definition = m_load->Load(path.ToCStr(), status);
    if (!run.definition)
        return;
    // Any spelling of an input's path (another spelling of its directory, "..", a link)
    // is caught by file identity.
    VString input;
    if (RunInputs::Names(run.strippedPath.ToCStr(), &input))
    {
        PrintError("'%s' would overwrite the input '%s', skipping", PrintableText(run.strippedPath).ToCStr(),
                   PrintableText(input).ToCStr());
        // No stage or plug-in has begun this movie yet, so dropping the tags and the definition is
        // the whole clean-up and EndFile is not needed.
        m_load->ClearTags();
        run.definition->Release();
        return;
    }
    // The exported movie and its list are written last: no resource file may take their
    // names first.
    RunOutputs::Reserve(run.strippedPath);
    if (s.genFileList)
        RunOutputs::Reserve(run.destinationDir + run.baseName + ".lst");
    // Read after the load, because Load may correct the nominal glyph size that the settings asked
    // for.
    run.fontNominalGlyphSize = m_load->GlyphNominalSize();
    run.fontPadPixels = m_load->GlyphPadPixels();
    if (m_imageExport)
        m_imageExport->BeginFile(run);
    if (m_soundExport)
        m_soundExport->BeginFile(run);
    m_plugin.BeginFile(path.ToCStr());

    // Keep this order: counting fills the progress totals and the texture lists, the two resource
    // steps fill the tables, and the stripped movie is written from those tables.
    CountResources(run);
    WriteImages(run);
    WriteSounds(run);
    WriteStrippedMovie(run);
    if (!s.quiet)
        PrintOut("\n");
    WriteReports(run);
    m_plugin.EndFile();
    EndFile(run);
}

// Sets the totals that the progress output relies on. The image total is the sum of bitmaps, font
// textures and gradients: 10 bitmaps, 2 font textures and 3 gradients give 15.
void MovieExporter::CountResources(ExportFileRun& run)
{
    const ExportSettings& s = m_settings;
    ResourceCountVisitor counter;
    run.definition->ForEachResource(&counter, QvxMovieDefinition::kVisitBitmaps | QvxMovieDefinition::kVisitGradients |
                                                  QvxMovieDefinition::kVisitSounds);
    run.counters.imagesToProcess = counter.images;
    run.counters.soundsToProcess = counter.sounds;
    if (s.info)
    {
        PrintOut("Images                    : %d \n", int(counter.images));
        if (s.soundExport)
            PrintOut("Sounds                    : %d \n", int(counter.sounds));
    }

    if (s.exportFonts)
    {
        // Without a texture stage the list stays empty and adds nothing to the total.
        if (m_textureExport)
            m_textureExport->CollectFontTextures(run);
        if (s.info)
            PrintOut("Font textures             : %d \n", int(run.fontTextures.Size()));
        run.counters.imagesToProcess += run.fontTextures.Size();
    }
    if (s.exportGradients)
    {
        if (m_textureExport)
            m_textureExport->CollectGradients(run);
        run.counters.imagesToProcess += run.gradients.Size();
    }
    if (s.info)
        PrintOut("Gradient textures         : %d \n", int(run.gradients.Size()));
}

// Bitmaps go first, then font textures, then gradients, all through the image stage, which keeps
// the counters printed at the end. Progress text appears only when neither quiet nor info is set,
// since info prints its own listing.
void MovieExporter::WriteImages(ExportFileRun& run)
{
    const ExportSettings& s = m_settings;
    const bool chatty = !s.quiet && !s.info;
    if (chatty)
        PrintOut("Processing %d images - ", int(run.counters.imagesToProcess));
    if (run.counters.imagesToProcess < 1)
    {
        if (chatty)
            PrintOut("100%%");
    }
    else if (!m_imageExport)
    {
        // Without an image stage the bitmap tags leave the exported movie with nothing in
        // their place: say so rather than lose them silently.
        PrintWarning("This build writes no image files: the %d images of '%s' are left out",
                     int(run.counters.imagesToProcess), PrintableText(run.sourcePath).ToCStr());
    }
    else
    {
        if (s.info)
            PrintOut("Images: \n");
        m_imageExport->WriteImages(run);
        if (!run.fontTextures.IsEmpty())
        {
            if (s.info)
                PrintOut("Font Textures: \n");
            // The table is keyed by resource id, so the key is passed on as the id of the texture
            // image.
            for (auto it = run.fontTextures.Begin(); !it.IsEnd(); ++it)
            {
                FontTextureEntry& texture = it.GetValue();
                m_imageExport->WriteImage(run, texture.holder, it.GetKey(), run.destinationDir);
                if (s.info)
                {
                    for (const FontTextureFont& font : texture.fonts)
                        PrintOut("    Font: %-15s  %9d Glyph Shapes\n", PrintableText(font.name).ToCStr(),
                                 int(font.glyphShapeCount));
                }
            }
        }
        if (!run.gradients.IsEmpty())
        {
            if (s.info)
                PrintOut("Gradient Textures: \n");
            // Settled by the first movie that has gradients when no directory was set before. It
            // stays in the exporter, so gradients of later movies go to the same directory even if
            // their own destination differs.
            if (m_gradientDir.IsEmpty())
                m_gradientDir = run.destinationDir;
            for (GradientEntry& gradient : run.gradients)
                m_imageExport->WriteImage(run, gradient.holder, gradient.id, m_gradientDir);
        }
    }
    if (chatty)
    {
        PrintOut("\n");
        PrintOut("Total images written: %d\n", int(run.counters.imagesWritten));
        if (run.counters.imagesShared > 0)
            PrintOut("Total images shared: %d\n", int(run.counters.imagesShared));
    }
}

void MovieExporter::WriteSounds(ExportFileRun& run)
{
    const ExportSettings& s = m_settings;
    // The option, a sound format and a sound stage are all needed; if one is missing, stream
    // sounds are skipped too.
    if (!s.soundExport || !m_soundFormat || !m_soundExport)
        return;
    const bool chatty = !s.quiet && !s.info;
    if (chatty)
        PrintOut("Processing %d sounds - ", int(run.counters.soundsToProcess));
    if (run.counters.soundsToProcess < 1)
    {
        if (chatty)
            PrintOut("100%%");
    }
    else
        m_soundExport->WriteSounds(run);
    if (chatty)
    {
        PrintOut("\n");
        PrintOut("Total sounds written: %d\n", int(run.counters.soundsWritten));
        PrintOut("Processing stream sounds - ");
    }
    // Runs even when the movie has no sound resources, because stream sounds are not part of
    // soundsToProcess.
    m_soundExport->WriteStreamSounds(run);
    if (chatty)
    {
        PrintOut("100%%");
        PrintOut("\n");
        PrintOut("Total stream sounds written: %d\n", int(run.counters.streamSoundsWritten));
    }
}

// Gathers what the load and the earlier steps left behind into the writer's input, mostly as
// pointers into the run. The run and the hooks must therefore stay alive until the write is done.
void MovieExporter::WriteStrippedMovie(ExportFileRun& run)
{
    const ExportSettings& s = m_settings;
    RunWriterHooks hooks(run, m_plugin);
    ExportedMovieInput input;
    input.settings = &m_settings;
    input.imageFormatCode = m_settings.imageFormatCode;
    input.tags = &m_load->Tags();
    input.images = &run.images;
    input.gradients = &run.gradients;
    input.fontTextures = &run.fontTextures;
    input.fontPadPixels = run.fontPadPixels;
    input.fontNominalGlyphSize = run.fontNominalGlyphSize;
    input.sounds = &run.sounds;
    input.hooks = &hooks;
    input.sourceBytes = m_load->SourceBytes();
    ExportedMovieWriter writer(input);

    if (!s.info)
    {
        input.generatedFiles = &run.generatedFiles;
        // Said once the file is there: a failed write says so instead.
        if (writer.Write(run.sourcePath.ToCStr(), run.strippedPath.ToCStr(), run.baseName.ToCStr()) && !s.quiet)
            PrintOut("Saving stripped SWF file as '%s'", PrintableText(run.strippedPath).ToCStr());
        return;
    }

    PrintOut("Total images : %d \n", int(run.counters.imagesWritten));
    PrintOut("Estimated total size (bytes)%29s : ", " ");
    PrintGroupedNumber(run.counters.estimatedBytes);
    PrintOut("\n");
    // The movie is written to measure it, and removed again.
    const VString measuring = run.strippedPath + "$$$";
    if (writer.Write(run.sourcePath.ToCStr(), measuring.ToCStr(), run.baseName.ToCStr()))
    {
        // Stays 0 when the measuring file cannot be opened, so the estimate then prints as 0.
        int64_t size = 0;
        VOsFile* file = new VOsFile(measuring.ToCStr(), kFileOpenRead);
        if (file && file->IsOpen())
            size = file->GetSize64();
        if (file)
            file->Release();
        PrintOut("\nEstimated qvx file size (bytes)%26s : ", " ");
        PrintGroupedNumber(uint64_t(size > 0 ? size : 0));
        PrintOut("\n");
    }
    // Outside the success test on purpose: a failed write may leave a partial file, which must go
    // as well.
    std::remove(measuring.ToCStr());
}

void MovieExporter::WriteReports(ExportFileRun& run)
{
    const ExportSettings& s = m_settings;
    // A slot is null when its report is not in use.
    for (uint32_t i = 0; i < kReportSlotCount; ++i)
    {
        if (m_reports[i])
            m_reports[i]->Write(run);
    }
    if (s.exportAs3Code)
        WriteAbcFiles(m_load->Tags().DoAbcTags(), run.sourcePath.ToCStr(), run.destinationDir.ToCStr(), s.quiet,
                      &run.generatedFiles);
    // The list comes last, so that it names every file written for the movie, the
    // reports and byte-code files included. It is not subject to -lwr and -upr.
    if (s.genFileList)
    {
        // Must be the same path that ExportFile reserved, or a resource file could have taken the
        // name.
        const VString listPath = run.destinationDir + run.baseName + ".lst";
        run.generatedFiles.Write(listPath.ToCStr(), s.quiet);
    }
}

// The counterpart of everything ExportFile began. The stages end first, while the tables and the
// definition still exist; only then are these emptied and released.
void MovieExporter::EndFile(ExportFileRun& run)
{
    if (m_textureExport)
        m_textureExport->EndFile(run);
    if (m_soundExport)
        m_soundExport->EndFile(run);
    if (m_imageExport)
        m_imageExport->EndFile(run);
    m_load->ClearTags();
    run.images.Clear();
    run.sounds.Clear();
    run.fontTextures.Clear();
    run.gradients.Clear();
    run.generatedFiles.Clear();
    // Gives back the reference that Load returned; the null keeps the run from using the
    // definition afterwards.
    run.definition->Release();
    run.definition = nullptr;
}
