/*
 * Prints the banner's two lines through PrintOut, padding the minor version to two digits: 0.1
 * shows as v0.01.
 */
#include "tool/args/Banner.h"

#include "tool/run/Console.h"

void PrintBanner()
{
    PrintOut("VarAreraz v%d.%02d for SDK %d.%d.%d, Copyright (c) the varareraz developers\n", kToolVersionMajor,
             kToolVersionMinor, kSdkVersionMajor, kSdkVersionMinor, kSdkVersionPatch);
    PrintOut("DDS output uses NVIDIA Texture Tools 2, Copyright (c) NVIDIA Corporation\n");
}
