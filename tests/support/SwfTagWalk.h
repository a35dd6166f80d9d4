#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The top-level tags of a movie file, for tests that need the raw bytes of real movies'
// tags (plain and zlib-compressed movies). Sprites are not entered.
struct SwfTagRecord
{
    uint16_t code = 0;
    std::vector<uint8_t> body;
};

// Empty when the file cannot be read or is no SWF movie; a cut tag keeps what is there.
std::vector<SwfTagRecord> ReadSwfTags(const std::string& path);
