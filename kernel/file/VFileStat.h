#pragma once

#include <cstdint>

// The status of a file as the file status query reports it; times are seconds since 1970.
struct VFileStat
{
    int64_t modifyTime = 0;
    int64_t accessTime = 0;
    int64_t size = 0;
};
