/*
 * Turns the binary reference file into test cases by walking one offset through it: an 8-byte
 * mark, a case count, then the cases back to back, each carrying its own lengths.
 */
#include "tests/support/AdpcmReference.h"

#include "tests/support/swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstring>

static uint32_t ReadU32(const std::vector<uint8_t>& d, size_t at)
{
    // Lowest byte first: 10 02 00 00 gives 0x210, which is 528. at() throws when the offset is
    // past the data.
    return uint32_t(d.at(at)) | uint32_t(d.at(at + 1)) << 8 | uint32_t(d.at(at + 2)) << 16 |
           uint32_t(d.at(at + 3)) << 24;
}

std::vector<AdpcmReferenceCase> LoadAdpcmReference()
{
    std::vector<AdpcmReferenceCase> cases;
    std::vector<uint8_t> d =
        ReadBytesFromFile(std::string(VARARERAZ_SOURCE_DIR) + "/tests/loader/data/adpcm-reference.bin");
    if (d.size() < 12 || memcmp(d.data(), "ADPCMREF", 8) != 0)
    {
        ADD_FAILURE() << "cannot read the ADPCM reference data";
        return cases;
    }
    size_t at = 8;
    const uint32_t count = ReadU32(d, at);
    at += 4;
    for (uint32_t i = 0; i < count; ++i)
    {
        AdpcmReferenceCase c;
        const size_t nameLength = d.at(at++);
        c.name.assign(reinterpret_cast<const char*>(&d.at(at)), nameLength);
        at += nameLength;
        c.codeBits = d.at(at++);
        c.stereo = d.at(at++) != 0;
        c.samples = ReadU32(d, at);
        const uint32_t inputSize = ReadU32(d, at + 4);
        at += 8;
        c.input.assign(d.begin() + at, d.begin() + at + inputSize);
        at += inputSize;
        const size_t values = size_t(c.samples) * (c.stereo ? 2 : 1);
        c.pcm.resize(values);
        // With no values the offset may equal the file size, where at() would throw.
        if (values > 0)
            memcpy(c.pcm.data(), &d.at(at), values * 2);
        at += values * 2;
        cases.push_back(std::move(c));
    }
    // Bytes left over mean that the file's layout and this reader disagree.
    EXPECT_EQ(at, d.size());
    return cases;
}
