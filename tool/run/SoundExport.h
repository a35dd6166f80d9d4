#pragma once

#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/text/VString.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "tool/run/ExportRun.h"

struct ExportSettings;
struct ExportedSound;
struct WavSoundShape;
class GeneratedFileList;
class QvxSoundData;
class QvxStreamSoundHead;
class WavFileFormat;

using ExportedSoundTable = VHashSet<uint32_t, ExportedSound>;

// Writes the sounds of one input movie as WAV files (-s) and files a record for each one
// written in the sound table, under the sound's character id, or for a stream sound under
// its timeline's id (kMainTimelineSoundId for the main timeline, the sprite's id
// otherwise). The exported movie names the files in place of the sounds' tags.
//
// A sound that cannot be decoded is reported with a warning naming it; it gets no file and
// no record, so the exported movie keeps its tags. With -info nothing is written, but
// every record is filed as a run without -info would file it.
class SoundExport : public VHeapObject
{
public:
    // Nothing is owned; everything must outlive the object.
    SoundExport(const ExportSettings& settings, WavFileFormat* format, GeneratedFileList* files,
                ExportedSoundTable* sounds);

    // Starts an input: its base name (the input's name without directory and extension),
    // the directory the files go to (ending with a separator, or empty) and the number of
    // event sounds it has, for the progress. The counters start again from 0.
    void BeginFile(const char* baseName, const char* destinationDir, uint32_t soundsToProcess);

    // One event sound, with its export name (null without one). True when a record was
    // filed.
    bool ExportSound(QvxSoundData* sound, uint32_t id, const char* exportName);
    // One timeline's stream sound. A timeline without stream data gets a record without a
    // file. True when a record was filed.
    bool ExportStreamSound(QvxStreamSoundHead* stream, uint32_t id, const char* exportName);
    // The tables of the input being exported (the run's).
    void SetTables(GeneratedFileList* files, ExportedSoundTable* sounds)
    {
        m_files = files;
        m_sounds = sounds;
    }

    // The name a sound's file gets (after -lwr / -upr), and whether an export name was set
    // aside as unsafe.
    VString FileNameFor(uint32_t id, const char* exportName, bool stream, bool* refused) const;
    // `fileName`, or the id-based name when another output of the run has taken it.
    VString UntakenName(const VString& fileName, uint32_t id, bool stream) const;

    uint32_t SoundsProcessed() const { return m_processed; }
    uint32_t SoundsWritten() const { return m_written; }
    uint32_t StreamSoundsWritten() const { return m_streamsWritten; }

private:
    // Writes (or, with -info, only names) the file of a sound whose shape is known, and
    // fills the record. False when nothing may be filed.
    bool WriteFile(QvxSoundData* data, const WavSoundShape& shape, const VString& fileName, ExportedSound* record);
    void WarnUndecodable(const VString& fileName, const char* reason);

    const ExportSettings& m_settings;
    WavFileFormat* m_format;
    GeneratedFileList* m_files;
    ExportedSoundTable* m_sounds;
    VString m_baseName;
    VString m_destinationDir;
    uint32_t m_toProcess = 0;
    uint32_t m_processed = 0;
    uint32_t m_written = 0;
    uint32_t m_streamsProcessed = 0;
    uint32_t m_streamsWritten = 0;
};

// The event-sound visitor of the per-file run: every sound resource (type 0x4nn) it is
// shown goes to SoundExport::ExportSound with its id and export name.
class SoundExportVisitor : public QvxResourceVisitor
{
public:
    explicit SoundExportVisitor(SoundExport* soundExport) : m_soundExport(soundExport) {}
    void Visit(QvxMovieDefinition* definition, QvxResource* resource, uint32_t id, const char* exportName) override;

private:
    SoundExport* m_soundExport;
};

// The sound stage of the converter run (-s): the event sounds the movie defines and the
// stream sounds of its main timeline and of its sprites, written through SoundExport with
// the WAV format, keeping the run's counters.
class SoundExportRunStage : public SoundExportStage
{
public:
    // The format is the exporter's sound format; it is not owned.
    explicit SoundExportRunStage(WavFileFormat* format) : m_format(format) {}
    ~SoundExportRunStage() override;

    void BeginFile(ExportFileRun& run) override;
    void WriteSounds(ExportFileRun& run) override;
    void WriteStreamSounds(ExportFileRun& run) override;
    void EndFile(ExportFileRun& run) override;

private:
    // Starts the input in the sound export once the run has counted its sounds.
    bool Start(ExportFileRun& run);

    WavFileFormat* m_format;
    SoundExport* m_soundExport = nullptr;
    bool m_started = false;
};
