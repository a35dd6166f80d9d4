#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/text/VString.h"
#include "loader/tags/QvxTagCode.h"

class QvxButtonSounds;
class QvxMovieLoadData;
class QvxSoundBuffer;
struct QvxSoundEntry;
class QvxSoundRenderer;
class QvxStream;
class QvxStreamSoundHead;

// SWF sound format codes (the 4-bit SoundFormat field).
enum : uint32_t
{
    kQvxSoundFormatNative = 0, // uncompressed, native byte order (little-endian in practice)
    kQvxSoundFormatAdpcm = 1,
    kQvxSoundFormatMp3 = 2,
    kQvxSoundFormatPcm = 3,    // uncompressed little-endian
};

// The fields of a DefineExternalSound tag (written by the converter in place of a
// DefineSound whose samples it wrote to a file).
struct QvxExternalSoundFields
{
    uint16_t id = 0;
    uint16_t format = 0;
    uint16_t value3 = 0; // bits per sample as the converter writes it
    uint16_t value4 = 0; // channels as the converter writes it
    uint32_t sampleRate = 0;
    uint32_t sampleCount = 0; // sample frames
    uint32_t seekSamples = 0;
    VString exportName;
    VString fileName;
};

// Reads the sound tags of a movie into sound data, stream heads and their blocks. It
// belongs to the sound-support state and asks that state's renderer, when there is one,
// which sounds it can play: sounds it cannot play are not kept.
//
// Each Read...Body operation reads one tag's body from the stream's position (inside the
// open tag) and leaves the rest to its caller: the tag loaders register the sounds with
// the movie being loaded, give heads to the movie or the sprite being defined, and tell
// which frame is loading. Every count read from a tag is checked against the tag's bytes,
// and the data read never goes past the tag.
class QvxSoundTagReader : public VRefCounted
{
public:
    // Takes a reference to `renderer` (may be null).
    explicit QvxSoundTagReader(QvxSoundRenderer* renderer);

    // The renderer's capability bits, 0 without a renderer; asked before every DefineSound,
    // SoundStreamHead and SoundStreamBlock.
    uint32_t RendererCapabilities();

    // DefineSound: the sound's data, with one reference for the caller, or null when the
    // sound is not kept (MP3 for a renderer without MP3) or its data cannot be held (the
    // error goes to the stream's log). `*id` gets the character id in every case.
    // Uncompressed 8-bit samples are made signed; ADPCM is decoded to 16-bit samples,
    // as many as the tag's data holds when it declares more.
    QvxSoundBuffer* ReadDefineSoundBody(QvxStream* stream, uint16_t* id);

    // SoundStreamHead and SoundStreamHead2 (`tagCode` 18 or 45): a new head (one
    // reference for the caller) that replaces the timeline's, or null when the tag is
    // ignored (a renderer without streams) or declares no samples per frame.
    QvxStreamSoundHead* ReadSoundStreamHeadBody(QvxStream* stream, uint32_t tagCode);

    // SoundStreamBlock: appends the block to the stream of `head` (null: the tag is
    // ignored), the first block making the stream's data. `frame` is the frame being
    // loaded; the head's first and end frames follow it.
    void ReadSoundStreamBlockBody(QvxStream* stream, QvxStreamSoundHead* head, uint32_t frame);

    // StartSound: the sound's handle in the movie, its id and how to start it. False,
    // with "StartSoundLoader: SoundId %d is not defined\n" logged, for an id the movie
    // does not define; the caller then makes no command.
    bool ReadStartSoundBody(QvxStream* stream, QvxMovieLoadData* movie, QvxSoundEntry* out);

    // The sound part of DefineButtonSound, read for the button definition: four state
    // sounds, each an id and, when the id is not 0, how to start it. A sound the movie
    // does not define leaves its entry without a sound. Made in the movie's heap; null
    // without memory.
    QvxButtonSounds* ReadButtonSoundInfo(QvxStream* stream, QvxMovieLoadData* movie);

    // DefineExternalSound (1006).
    void ReadDefineExternalSoundBody(QvxStream* stream, QvxExternalSoundFields* out);

    // DefineExternalStreamSound (1007): a new head (one reference for the caller) with
    // the stream's rate, latency seek, frames and total sample count, its samples per
    // frame derived from them; `fileName` gets the file's name as the tag gives it. The
    // caller resolves the name and calls AttachStreamFile.
    QvxStreamSoundHead* ReadDefineExternalStreamSoundBody(QvxStream* stream, VString& fileName);
    // Gives a head read from DefineExternalStreamSound its data: the file at `path`.
    // False when no memory could be had.
    static bool AttachStreamFile(QvxStreamSoundHead* head, const char* path);

    // The rate of a 2-bit rate field.
    static uint32_t SampleRateOf(uint32_t rateCode);
    // The sound-data flags of a format with its 16-bit and stereo fields.
    static uint32_t SoundFlags(uint32_t format, bool is16Bit, bool stereo);

protected:
    ~QvxSoundTagReader() override;

private:
    QvxSoundRenderer* m_renderer;
};
