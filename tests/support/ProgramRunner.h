#pragma once

#include <string>
#include <vector>

// Runs the converter program (or any program) and keeps what it printed.
struct ProgramResult
{
    int exitCode = -1;  // 0 to 255 as a shell sees it; -1 when it did not run or crashed
    std::string out;    // standard output
    std::string err;    // standard error
};

// Runs `program` with `args` in `workingDirectory` (empty: the test's own).
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDirectory = std::string());

#ifdef VARARERAZ_PROGRAM
// The converter built with the tests.
inline ProgramResult RunConverter(const std::vector<std::string>& args,
                                  const std::string& workingDirectory = std::string())
{
    return RunProgram(VARARERAZ_PROGRAM, args, workingDirectory);
}
#endif
