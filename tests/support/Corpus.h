#pragma once

#include <map>
#include <string>
#include <vector>

// The repository's real test movies (tests/data): the SWF corpus and the script
// conformance movies. Tests that need them fail, never skip, when a folder is missing:
// what is missing is reported through ReportKitFailure.
namespace Corpus
{
// The corpus folder; reports a failure when it does not exist.
std::string Dir();
// The conformance folder (one folder per movie); reports a failure when it does not exist.
std::string ConformanceDir();
// Paths of the *.swf files of a sub-folder ("tags", "movies", "sound"), sorted by name.
std::vector<std::string> Files(const std::string& subFolder);

struct ManifestEntry
{
    std::string file;        // relative to the corpus folder, e.g. "tags/DefineShape.swf"
    std::string signature;   // FWS, CWS or ZWS
    int version = 0;
    std::map<int, int> tagCounts; // code -> count, top level and inside sprites
};
std::vector<ManifestEntry> Manifest();
}
