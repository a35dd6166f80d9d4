#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "platform/VPlatformMp3Decoder.h"
#include "tool/formats/SoundFileFormat.h"

struct ExportedSound;
class QvxSoundData;
class VFile;

// Bytes before the samples of the WAV files the converter writes.
constexpr uint32_t kWavHeaderBytes = 44;

// Writes the 44-byte header of a PCM WAV file at the file's position: "RIFF", `dataSize`
// (patched by FinishWav), "WAVE", the 16-byte "fmt " chunk and the "data" chunk's header
// with `dataSize`. False on a short write.
bool WriteWavHeader(VFile* file, uint32_t rate, uint32_t channels, uint32_t bits, uint32_t dataSize);
// Patches the sizes after the samples: at 4 the file's size - 8, at 40 `dataSize`, which
// counts the pad byte of odd data. False when a seek or a write fails.
bool FinishWav(VFile* file, uint32_t dataSize);

// What a sound's data becomes as a WAV file, known before any file is opened.
struct WavSoundShape
{
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint32_t bits = 0;
    uint64_t sampleCount = 0; // sample frames
    uint64_t dataBytes = 0;   // without the pad byte
    bool decoded = false;     // the samples come from the MP3 decoder
};

// The WAV sound format: writes event sounds and stream sounds as PCM WAV files.
// Uncompressed data (and ADPCM, which the loader keeps decoded) is written as it is held;
// MP3 data is decoded to 16-bit samples at its own rate and channel count, every decoded
// frame kept. Data of other kinds (Nellymoser, Speex and the like) cannot be written.
class WavFileFormat : public SoundFileFormat
{
public:
    VString GetExtension() override { return VString("wav"); }

    // Whether the MP3 decoder could be set up; when not, SetupError tells why.
    bool IsUsable() const { return m_decoder.IsUsable(); }
    const char* SetupError() const { return m_decoder.SetupError(); }

    // Learns what the sound would be written as, decoding MP3 data once to count it.
    // False, with `reason` (a static text) set, when it cannot be written: no data, a kind
    // that cannot be decoded, MP3 data that does not decode whole, or more samples than a
    // WAV file can hold.
    bool Examine(QvxSoundData* sound, WavSoundShape* shape, const char** reason);

    // Writes the sound (an event sound's buffer or a stream's blocks) into an open file
    // and fills the record's format, rate, bits, channels and sample count. False when it
    // could not be examined or a write failed (the file then holds what was written).
    bool WriteSound(QvxSoundData* sound, VFile* file, ExportedSound* record);
    // The same for a sound that Examine has answered `shape` for.
    bool WriteSound(QvxSoundData* sound, const WavSoundShape& shape, VFile* file, ExportedSound* record);
    // The same for the data of a stream sound.
    bool WriteStreamSound(QvxSoundData* stream, VFile* file, ExportedSound* record)
    {
        return WriteSound(stream, file, record);
    }

private:
    // The data's bytes in one piece: an event sound's buffer, or a stream's blocks copied
    // end to end into m_streamBytes. False without data.
    bool DataOf(QvxSoundData* sound, const uint8_t** data, size_t* size);

    VPlatformMp3Decoder m_decoder;
    VArray<uint8_t> m_streamBytes;
};

// Creates the WAV format for main; null, after a message on standard output, when the
// MP3 decoder cannot be used (sound export is then off).
WavFileFormat* CreateWavFormat();
