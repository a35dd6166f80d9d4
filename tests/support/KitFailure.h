#pragma once

// How the test kit reports that something a caller needs is missing (the corpus folder,
// its manifest). The kit knows no test framework: by default it writes the message to
// standard error, which is what fuzz targets and benchmarks want; the test programs'
// main hands it to GoogleTest as a test failure.

#include <string>

using KitFailureHandler = void (*)(const std::string& message);

// Null puts the default back.
void SetKitFailureHandler(KitFailureHandler handler);
void ReportKitFailure(const std::string& message);
