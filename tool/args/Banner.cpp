#include "tool/args/Banner.h"

#include <cstdio>

void PrintBanner()
{
    std::printf("VarAreraz v%d.%02d for SDK %d.%d.%d, Copyright (c) the varareraz developers\n", kToolVersionMajor,
                kToolVersionMinor, kSdkVersionMajor, kSdkVersionMinor, kSdkVersionPatch);
    std::printf("DDS output uses NVIDIA Texture Tools 2, Copyright (c) NVIDIA Corporation\n");
}
