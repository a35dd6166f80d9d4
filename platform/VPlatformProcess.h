#pragma once

// Starting other programs (the tests run the converter this way).
namespace VPlatformProcess
{
// Runs a program to its end. `argv` is the null-terminated argument list, argv[0] the
// program's path. The program runs in `workingDirectory` (null: the caller's), reads
// nothing (its standard input is empty) and writes its standard output and standard
// error into the two files, which are created or emptied first; paths relative to the
// caller's working directory. Answers the exit code (0 to 255), or -1 when the program
// could not be started or did not end by itself.
int Run(const char* const* argv, const char* workingDirectory, const char* stdoutPath, const char* stderrPath);

// Caps the size of the files this process writes (a write past it fails instead of
// stopping the process), so a test can make a writer meet a full disk; a negative size
// lifts the cap. False when the system refuses.
bool LimitFileSize(long long bytes);

// Caps the address space of this process at what it maps now plus `bytes` (allocations
// past it fail), so a test run in a child process can show that an operation does not
// take memory in proportion to a number it was given. False when the system refuses.
bool LimitAddressSpaceGrowth(long long bytes);
}
