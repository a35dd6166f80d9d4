/*
 * Turns the sounds of an input movie into WAV files and into records in the run's sound table. The
 * run stage walks the movie's resources with two visitors, which hand event sounds to ExportSound
 * and sprite streams to ExportStreamSound; the main timeline's stream goes there directly. Both
 * choose a file name, have the format examine the data, write the file and then file the record.
 * One SoundExport serves all inputs of a stage, so BeginFile has to precede each input for the
 * names and counters to start afresh, and EndFile detaches the tables, which belong to the run.
 */
#include "tool/run/SoundExport.h"

#include <cstdio>

#include "kernel/file/VOsFile.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/resource/QvxResource.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundResource.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "player/sprite/QvxSpriteDefinition.h"
#include "tool/args/ExportSettings.h"
#include "tool/formats/WavFile.h"
#include "tool/reports/GeneratedFileList.h"
#include "tool/run/Console.h"
#include "tool/run/ExportFileNames.h"
#include "tool/run/OutputFile.h"
#include "tool/run/PrintableText.h"
#include "tool/writer/ExportedSound.h"

namespace
{
// The stream-sound visitor over sprite definitions: every sprite whose tags hold a
// SoundStreamHead goes to SoundExport::ExportStreamSound under the sprite's id.
class SpriteStreamSoundVisitor : public QvxResourceVisitor
{
public:
    SpriteStreamSoundVisitor(SoundExport* soundExport, QvxMovieDefinition* own, const ExportedSoundTable* sounds)
        : m_soundExport(soundExport), m_own(own), m_sounds(sounds)
    {
    }
    void Visit(QvxMovieDefinition* definition, QvxResource* resource, uint32_t id, const char* exportName) override
    {
        // The cast below relies on this type check.
        if (!resource || resource->TypeCode() != kQvxResourceSprite)
            return;
        QvxStreamSoundHead* head = static_cast<QvxSpriteDefinition*>(resource)->StreamSoundHead();
        if (!head)
            return;
        // An imported movie numbers its characters on its own: its sprite must not take
        // the record of one of this movie's sounds or sprites under the same id.
        if (definition != m_own && m_sounds && m_sounds->Find(id))
            return;
        m_soundExport->ExportStreamSound(head, id, exportName);
    }

private:
    SoundExport* m_soundExport;
    // A resource shown with any other definition counts as imported.
    QvxMovieDefinition* m_own;
    // Only looked up, to see which ids already have a record; null turns that test off.
    const ExportedSoundTable* m_sounds;
};
}

SoundExport::SoundExport(const ExportSettings& settings, WavFileFormat* format, GeneratedFileList* files,
                         ExportedSoundTable* sounds)
    : m_settings(settings), m_format(format), m_files(files), m_sounds(sounds)
{
}

void SoundExport::BeginFile(const char* baseName, const char* destinationDir, uint32_t soundsToProcess)
{
    m_baseName = baseName ? baseName : "";
    m_destinationDir = destinationDir ? destinationDir : "";
    m_toProcess = soundsToProcess;
    m_processed = 0;
    m_written = 0;
    m_streamsProcessed = 0;
    m_streamsWritten = 0;
}

// The name is built in order: the resource name, "_streamsound" for a stream, then the format in
// lower case as the extension. Id 0x1A gives the id text "S1A".
VString SoundExport::FileNameFor(uint32_t id, const char* exportName, bool stream, bool* refused) const
{
    // The full id: the main timeline's stream (0x10001) must not share the name of the
    // stream of sprite 1.
    char idText[16];
    // At most "S", eight hex digits and the terminating null, ten characters in all.
    std::snprintf(idText, sizeof idText, "S%X", id);
    VString name = ResourceFileName(exportName, m_settings.noExportNames, m_settings.prefix.ToCStr(),
                                    m_baseName.ToCStr(), idText, refused);
    if (stream)
        name = name + "_streamsound";
    name = name + "." + m_settings.soundsFormat.ToLower();
    // Applied last, so the prefix, the suffix and the extension change case too. Lower case wins
    // when both settings are on.
    if (m_settings.toLowercase)
        return name.ToLower();
    if (m_settings.toUppercase)
        return name.ToUpper();
    return name;
}

// With -info no file is written, so no name can clash and the lookup is skipped; without a format
// no path can be formed to look up.
VString SoundExport::UntakenName(const VString& fileName, uint32_t id, bool stream) const
{
    if (m_settings.info || !m_format ||
        !RunOutputs::IsTaken(m_format->MakePath(m_destinationDir.ToCStr(), fileName.ToCStr()).ToCStr()))
        return fileName;
    // Another output of the run has this name (the exported movie with -s qvx, its list
    // with -s lst, another sound or movie): the sound takes its id-based name instead.
    const VString idName = FileNameFor(id, nullptr, stream, nullptr);
    // When the id-based name is the same or is taken as well, the first name is kept and no
    // warning is printed.
    if (idName == fileName || RunOutputs::IsTaken(m_format->MakePath(m_destinationDir.ToCStr(), idName.ToCStr()).ToCStr()))
        return fileName;
    PrintWarning("'%s' is another output of this run; sound is saved as '%s'.",
                 PrintableText(fileName).ToCStr(), PrintableText(idName).ToCStr());
    return idName;
}

void SoundExport::WarnUndecodable(const VString& fileName, const char* reason)
{
    PrintWarning("Sound '%s' is not exported: %s. The movie keeps its sound tags.", PrintableText(fileName).ToCStr(),
                 reason);
}

bool SoundExport::WriteFile(QvxSoundData* data, const WavSoundShape& shape, const VString& fileName,
                            ExportedSound* record)
{
    // Both names are set before the branch, so a record made with -info carries them too.
    record->fileName = fileName;
    record->baseName = m_baseName;
    const VString path = m_format->MakePath(m_destinationDir.ToCStr(), fileName.ToCStr());
    if (m_settings.info)
    {
        // What the file would hold.
        PrintOut("  %-20s \n", PrintableText(fileName).ToCStr());
        // WriteSound is not called on this path, so the record takes its fields from the shape
        // that Examine worked out.
        record->formatCode = kSoundFormatWav;
        record->sampleRate = shape.rate;
        record->bits = shape.bits;
        record->channels = shape.channels;
        record->sampleCount = uint32_t(shape.sampleCount);
        // Only MP3 data with a positive count keeps its seek samples; any other sound gets 0.
        record->seekSamples =
            (data->Flags() & kQvxSoundMp3) && data->SeekSamples() > 0 ? uint32_t(data->SeekSamples()) : 0;
        return true;
    }
    OutputFile output(path);
    if (!output.Open())
        return false;
    if (!m_format->WriteSound(data, shape, output.File(), record))
    {
        // A cut file must not pass for the sound: the movie keeps its tags instead.
        PrintError("Can't write to '%s' file%s", PrintableText(path).ToCStr(), SystemReason());
        return false;
    }
    if (!output.Commit())
        return false;
    // Listed only after the commit, so a failed write leaves no entry in the file list.
    if (m_files)
        m_files->Add(path.ToCStr());
    return true;
}

bool SoundExport::ExportSound(QvxSoundData* sound, uint32_t id, const char* exportName)
{
    if (!m_settings.quiet && !m_settings.info)
    {
        // Counted before anything can fail, so a sound that is not exported still moves the
        // progress on.
        ++m_processed;
        // The product is taken in 64 bits so that it cannot overflow; the third of 8 sounds shows
        // 37. The four backspaces move the cursor back over the number and its percent sign, so
        // the next value overwrites them.
        if (!m_settings.quietProgress && m_toProcess > 0)
            PrintOut("%3d%%\b\b\b\b", int(uint64_t(m_processed) * 100 / m_toProcess));
    }
    bool refused = false;
    // The refusal is reported only after UntakenName has run, so that the warning gives the name
    // finally chosen.
    const VString fileName = UntakenName(FileNameFor(id, exportName, false, &refused), id, false);
    if (refused)
        PrintWarning("Export name '%s' can't be a file name; sound is saved as '%s'.",
                     PrintableText(exportName).ToCStr(), PrintableText(fileName).ToCStr());
    if (!m_format || !m_sounds)
        return false;
    WavSoundShape shape;
    const char* reason = "";
    // Examining comes before any file is opened, so an undecodable sound leaves no output behind.
    if (!m_format->Examine(sound, &shape, &reason))
    {
        WarnUndecodable(fileName, reason);
        return false;
    }
    ExportedSound record;
    record.exportName = exportName ? exportName : "";
    if (!WriteFile(sound, shape, fileName, &record))
        return false;
    // Counts files, not records: with -info the records are filed but this stays at 0.
    if (!m_settings.info)
        ++m_written;
    return m_sounds->Set(id, record);
}

bool SoundExport::ExportStreamSound(QvxStreamSoundHead* stream, uint32_t id, const char* exportName)
{
    if (!stream)
        return false;
    if (!m_settings.quiet && !m_settings.info)
    {
        ++m_streamsProcessed;
        // The number of streams is not known ahead, so this is a running count in the same
        // four-character form, not a share of a total: the third stream shows as 3%.
        if (!m_settings.quietProgress)
            PrintOut("%3d%%\b\b\b\b", int(m_streamsProcessed));
    }
    bool refused = false;
    const VString fileName = UntakenName(FileNameFor(id, exportName, true, &refused), id, true);
    if (refused)
        PrintWarning("Export name '%s' can't be a file name; sound is saved as '%s'.",
                     PrintableText(exportName).ToCStr(), PrintableText(fileName).ToCStr());
    if (!m_format || !m_sounds)
        return false;
    ExportedSound record;
    record.exportName = exportName ? exportName : "";
    // WriteFile would set this too, but a timeline without stream data never gets that far and its
    // record still needs the base name and the frames.
    record.baseName = m_baseName;
    record.firstFrame = stream->FirstFrame;
    record.lastFrame = stream->EndFrame;
    QvxSoundData* data = stream->Sample() ? stream->Sample()->SoundData() : nullptr;
    QvxStreamSoundBuffer* blocks = data ? data->AsStream() : nullptr;
    // Data that is not a stream buffer has null `blocks` and goes on to be examined; only missing
    // data or a buffer of zero bytes ends here.
    if (!data || (blocks && blocks->TotalBytes() == 0))
        return m_sounds->Set(id, record); // no stream data: a record without a file
    WavSoundShape shape;
    const char* reason = "";
    if (!m_format->Examine(data, &shape, &reason))
    {
        WarnUndecodable(fileName, reason);
        return false;
    }
    if (!WriteFile(data, shape, fileName, &record))
        return false;
    if (!m_settings.info)
        ++m_streamsWritten;
    return m_sounds->Set(id, record);
}

void SoundExportVisitor::Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t id, const char* exportName)
{
    // The mask drops the low byte, so all sound types pass whatever their last two hex digits are.
    if (!resource || (resource->TypeCode() & 0xFF00) != kQvxResourceSound)
        return;
    QvxSoundSample* sample = static_cast<QvxSoundResource*>(resource)->Sample();
    // A resource without a sample is passed on as null rather than skipped, so it still counts in
    // the progress.
    m_soundExport->ExportSound(sample ? sample->SoundData() : nullptr, id, exportName);
}

SoundExportRunStage::~SoundExportRunStage() { delete m_soundExport; }

// Only marks the input as not started; Start does the work on the first write call, when the sound
// count is available.
void SoundExportRunStage::BeginFile(ExportFileRun&) { m_started = false; }

// Called by both write methods, in whichever order they come. The tables are set each time, but
// SoundExport::BeginFile runs once per input: a second call would reset the counters between event
// and stream sounds.
bool SoundExportRunStage::Start(ExportFileRun& run)
{
    if (!m_format || !run.settings)
        return false;
    // Created once and reused for later inputs. It keeps a reference to the settings of the run
    // that created it, so those settings must outlive its use.
    if (!m_soundExport)
        m_soundExport = new SoundExport(*run.settings, m_format, nullptr, nullptr);
    if (!m_soundExport)
        return false;
    m_soundExport->SetTables(&run.generatedFiles, &run.sounds);
    if (!m_started)
    {
        m_soundExport->BeginFile(run.baseName.ToCStr(), run.destinationDir.ToCStr(), run.counters.soundsToProcess);
        m_started = true;
    }
    return true;
}

void SoundExportRunStage::WriteSounds(ExportFileRun& run)
{
    if (!run.definition || !Start(run))
        return;
    SoundExportVisitor visitor(m_soundExport);
    // Imported resources are visited along with the movie's own.
    run.definition->ForEachResource(&visitor, QvxMovieDefinition::kVisitSounds | QvxMovieDefinition::kVisitImports);
    run.counters.soundsWritten = m_soundExport->SoundsWritten();
}

void SoundExportRunStage::WriteStreamSounds(ExportFileRun& run)
{
    if (!run.definition || !Start(run))
        return;
    QvxMovieData* movie = run.definition->MovieData();
    // The main timeline has no character id or export name, so it goes in under its reserved id
    // and gets an id-based name.
    if (auto* head = movie ? static_cast<QvxStreamSoundHead*>(movie->StreamSound()) : nullptr)
        m_soundExport->ExportStreamSound(head, kMainTimelineSoundId, nullptr);
    // The visitor leaves out an imported sprite only if its id already has a record, so the event
    // sounds should have been filed by now.
    SpriteStreamSoundVisitor sprites(m_soundExport, run.definition, &run.sounds);
    run.definition->ForEachResource(&sprites, QvxMovieDefinition::kVisitSprites | QvxMovieDefinition::kVisitImports);
    run.counters.streamSoundsWritten = m_soundExport->StreamSoundsWritten();
}

// The tables are members of the run that is ending. Once they are detached, the export calls
// return false until Start sets new ones.
void SoundExportRunStage::EndFile(ExportFileRun&)
{
    if (m_soundExport)
        m_soundExport->SetTables(nullptr, nullptr);
    m_started = false;
}
