#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

// The host's record-and-playback service, kept in a movie's state set under
// kQvxStatePlaybackRecording. Values that differ from run to run (random numbers, the
// script timer) pass through it: while it records, each value is stored as decimal text
// under its key ("random", "timer"); while it plays back, the stored texts are read
// instead and the value is not computed. The system installs none itself; where and in
// which order the texts are kept is the host's business, so a recorded run plays back
// when the host gives each read the text the matching write stored.
class QvxPlaybackState : public QvxState
{
public:
    QvxPlaybackState() : QvxState(kQvxStatePlaybackRecording) {}

    // True while stored values are read; false while new ones are recorded.
    virtual bool IsPlayingBack() = 0;
    // Copies the text stored under the key into `out`, cut to size - 1 bytes and ended by
    // a NUL; false (and `out` empty) when nothing is stored.
    virtual bool ReadValue(const char* key, char* out, uint32_t size) = 0;
    // Stores a text under the key.
    virtual void WriteValue(const char* key, const char* text) = 0;

protected:
    ~QvxPlaybackState() override = default;
};
