#pragma once

// Versions printed by the banner: the converter's own, and that of the SDK it is built on.
constexpr int kToolVersionMajor = 0;
constexpr int kToolVersionMinor = 1;
constexpr int kSdkVersionMajor = 0;
constexpr int kSdkVersionMinor = 1;
constexpr int kSdkVersionPatch = 0;

// Writes the two banner lines (name and versions, then the texture library's credit)
// to standard output.
void PrintBanner();
