#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The tags of a movie file with their bodies, read through the loader's header reader
// and tag walk (plain and compressed movies), for tests that need the bytes of real
// movies' tags. Needs a running kernel.
struct MovieTag
{
    uint32_t code = 0;
    bool insideSprite = false;
    std::vector<uint8_t> body;
};

// Empty when the file cannot be opened or its header is refused.
std::vector<MovieTag> ReadMovieTags(const std::string& path);
