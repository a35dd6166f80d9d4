#pragma once

#include <map>
#include <string>
#include <vector>

#include "script/vm/VASPlaybackState.h"

// A playback state in memory: each key keeps the texts written under it in order; reads
// while playing back take them again in that order, so a recorded run is replayed by
// switching `playingBack` on and rewinding.
class RecordingPlaybackState : public QvxPlaybackState
{
public:
    bool IsPlayingBack() override { return playingBack; }
    bool ReadValue(const char* key, char* out, uint32_t size) override;
    void WriteValue(const char* key, const char* text) override;

    // Reads start again at each key's first text.
    void Rewind() { readPositions.clear(); }

    bool playingBack = false;
    std::map<std::string, std::vector<std::string>> texts;
    std::map<std::string, size_t> readPositions;
    int reads = 0;
    int writes = 0;
};
