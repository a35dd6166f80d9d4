/*
 * Finds the test movies on disk and reads their manifest. Files and Manifest both start from Dir,
 * which checks the folder through ExistingDir. When a report returns, work carries on with the
 * same path, so one missing folder can lead to a second report from the caller.
 */
#include "tests/support/Corpus.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/KitFailure.h"

namespace Corpus
{
namespace
{
std::string ExistingDir(const char* dir, const char* what)
{
    if (!std::filesystem::is_directory(dir))
        ReportKitFailure(std::string(what) + " is missing: " + dir);
    return dir;
}
} // namespace

std::string Dir() { return ExistingDir(VARARERAZ_CORPUS_DIR, "the SWF corpus"); }

std::string ConformanceDir() { return ExistingDir(VARARERAZ_CONFORMANCE_DIR, "the conformance movies"); }

std::vector<std::string> Files(const std::string& subFolder)
{
    std::vector<std::string> out;
    std::error_code ec;
    // Passing ec makes an unopenable folder an empty loop instead of an exception; the error is
    // reported below.
    for (const auto& e : std::filesystem::directory_iterator(Dir() + "/" + subFolder, ec))
        if (e.path().extension() == ".swf")
            out.push_back(e.path().string());
    if (ec)
        ReportKitFailure("cannot list corpus folder " + subFolder + ": " + ec.message());
    // Directory iteration has no fixed order, so sorting keeps runs repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<ManifestEntry> Manifest()
{
    std::vector<ManifestEntry> out;
    std::ifstream in(Dir() + "/MANIFEST.tsv");
    if (!in)
    {
        ReportKitFailure("cannot read the corpus manifest");
        return out;
    }
    std::string line;
    std::getline(in, line); // column names
    while (std::getline(in, line))
    {
        std::istringstream fields(line);
        ManifestEntry e;
        std::string version, codes;
        std::getline(fields, e.file, '\t');
        std::getline(fields, e.signature, '\t');
        std::getline(fields, version, '\t');
        // The last column runs to the line end: "2:5 9:1" gives tagCounts[2] = 5 and tagCounts[9]
        // = 1.
        std::getline(fields, codes);
        e.version = atoi(version.c_str());
        std::istringstream pairs(codes);
        std::string pair;
        while (pairs >> pair)
        {
            // A piece without a colon is skipped.
            size_t colon = pair.find(':');
            if (colon != std::string::npos)
                e.tagCounts[atoi(pair.substr(0, colon).c_str())] = atoi(pair.substr(colon + 1).c_str());
        }
        out.push_back(e);
    }
    return out;
}
}
