#pragma once

#include <cstdint>

#include "kernel/text/VString.h"

// The record of one exported sound (an event sound by its character id, or the stream
// sound of a timeline by the sprite's id, 0x10001 for the main timeline), filed in the
// exporter's sound table; the exported movie's sound tags are made from it.
struct ExportedSound
{
    VString fileName;   // name and extension as written; empty when no file was written
    VString exportName;
    VString baseName;
    uint32_t formatCode = 0; // 20 WAV
    uint32_t sampleRate = 0; // Hz
    uint32_t bits = 0;       // per sample
    uint32_t channels = 0;
    uint32_t sampleCount = 0; // sample frames in the file
    uint32_t seekSamples = 0; // of the source data (MP3 latency); 0 for other formats
    // Stream sounds: the first and the last frame that carried stream data.
    uint32_t firstFrame = 0;
    uint32_t lastFrame = 0;

    bool HasFile() const { return !fileName.IsEmpty(); }
};

// Sound-table key of the main timeline's stream sound.
constexpr uint32_t kMainTimelineSoundId = 0x10001;

// The format code of WAV files in the sound tags.
constexpr uint32_t kSoundFormatWav = 20;
