#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "tool/run/ExportRun.h"
#include "tool/run/TagRecord.h"

class QvxMovieDefinition;
class SourceMovieBytes;
struct ExportSettings;

// The FSCommand report of the converter run (-fstree, -fslist, -fsparams): the finder
// (tool/reports/FsCommandFinder.h) scans the action-bearing tags the load recorded, and
// the tree goes to "<base>.fst", the sorted list to "<base>.fsl" in the movie's output
// directory, as plain text.
namespace FsCommandReport
{
enum Mode : uint32_t
{
    kTree = 1,
    kList = 2,
};

// Runs the finder and writes the files of `mode`, with the progress lines unless
// `settings.quiet`. `movie` gives the export names of buttons and sprites (may be
// null). Each file written is added to `written` (when given). False when the movie
// could not be read or a file could not be written; the error is on standard error.
bool Run(QvxMovieDefinition* movie, const char* sourcePath, const VArray<TagRecord>& actionTags,
         SourceMovieBytes* shared, const char* outputDir, const char* baseName, uint32_t mode,
         const ExportSettings& settings, GeneratedFileList* written = nullptr);
} // namespace FsCommandReport

// The FSCommand report in the converter run, the first of the reports.
class FsCommandExportReport : public ExportReport
{
public:
    void Write(ExportFileRun& run) override;
};
