#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The ADPCM reference cases: inputs (starting with the code size field) and the PCM that
// a reference decoder written apart from the loader's makes of them. They are in
// tests/loader/data/adpcm-reference.bin, made by make_adpcm_reference.py beside it
// ("python3 make_adpcm_reference.py" in that folder).
struct AdpcmReferenceCase
{
    std::string name;
    int codeBits = 0;
    bool stereo = false;
    uint32_t samples = 0; // per channel
    std::vector<uint8_t> input;
    std::vector<int16_t> pcm; // interleaved when stereo
};

// Records a test failure when the file cannot be read.
std::vector<AdpcmReferenceCase> LoadAdpcmReference();
