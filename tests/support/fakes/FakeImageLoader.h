#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/QvxUserImage.h"

// A host image loader (state 5) for tests: every URL it is asked for is recorded; it
// answers a new RGBA image of the set size, or nothing while `fail` is set.
class FakeImageLoader : public QvxImageLoader
{
public:
    FakeImageLoader(uint32_t width, uint32_t height) : width(width), height(height) {}

    QvxImageInfo* LoadImage(const char* url) override;

    uint32_t width;
    uint32_t height;
    bool fail = false;
    std::vector<std::string> asked;
};
