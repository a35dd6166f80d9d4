/*
 * Appends written texts per key and reads them by a separate position, so they remain for another
 * replay.
 */
#include "tests/support/recording/RecordingPlaybackState.h"

#include <cstring>

bool RecordingPlaybackState::ReadValue(const char* key, char* out, uint32_t size)
{
    ++reads;
    if (size)
        out[0] = 0;
    auto stored = texts.find(key);
    size_t& position = readPositions[key];
    if (stored == texts.end() || position >= stored->second.size() || size == 0)
        return false;
    const std::string& text = stored->second[position++];
    // Room is kept for the ending zero: with size 4, "hello" gives "hel", and the rest is skipped.
    size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), length);
    out[length] = 0;
    return true;
}

void RecordingPlaybackState::WriteValue(const char* key, const char* text)
{
    ++writes;
    texts[key].push_back(text);
}
