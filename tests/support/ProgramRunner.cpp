/*
 * Runs a program with its output sent to two temporary files, then returns their text with the
 * exit code.
 */
#include "tests/support/ProgramRunner.h"

#include "platform/VPlatformProcess.h"
#include "tests/support/TempDir.h"

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDirectory)
{
    // Lives until the function returns, because both files are read back after the run.
    TempDir outputs;
    std::string outPath = outputs / "stdout";
    std::string errPath = outputs / "stderr";

    // Holds pointers into `program` and `args`, which outlive the call, and ends with the null
    // that marks the end of the list.
    std::vector<const char*> argv;
    argv.push_back(program.c_str());
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);

    ProgramResult result;
    result.exitCode = VPlatformProcess::Run(argv.data(), workingDirectory.empty() ? nullptr : workingDirectory.c_str(),
                                            outPath.c_str(), errPath.c_str());
    result.out = ReadFileText(outPath);
    result.err = ReadFileText(errPath);
    return result;
}
