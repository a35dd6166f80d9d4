/*
 * Turns the FSCommands found in one movie into up to two text files. The export run's settings
 * become a bit mask, the tags recorded by the load are scanned once by a finder, and each
 * requested text is then built from that same finder. The scan has to come first, because both
 * texts come from the results it stores. While scanning, the finder can ask the loaded movie for
 * export names through a small adapter.
 */
#include "tool/reports/FsCommandReport.h"

#include "kernel/file/VOsFile.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "tool/args/ExportSettings.h"
#include "tool/reports/FsCommandFinder.h"
#include "tool/run/Console.h"
#include "tool/run/MovieLoadForExport.h"
#include "tool/run/OutputFile.h"
#include "tool/run/PrintableText.h"

namespace
{
// Export names from the loaded movie; only characters that hold a command are asked for.
class MovieExportNames : public FsCommandNames
{
public:
    explicit MovieExportNames(QvxMovieDefinition* movie) : m_movie(movie) {}
    VString ExportNameOf(uint32_t id) override
    {
        if (!m_movie)
            return VString();
        QvxResource* character = nullptr;
        QvxMovieDefinition* owner = nullptr;
        if (!m_movie->LookupCharacter(id, &character, &owner))
            return VString();
        // A character that belongs to another definition gets an empty name, because the name is
        // searched only in this movie.
        VString name = owner == m_movie ? m_movie->FindExportName(character) : VString();
        // The references are dropped only after the lookup above has used both pointers.
        if (character)
            character->Release();
        if (owner)
            owner->Release();
        return name;
    }

private:
    // Borrowed: it is never released here, so the movie must outlive this object. Null gives empty
    // names.
    QvxMovieDefinition* m_movie;
};

bool WriteTextFile(const VString& path, const VString& text)
{
    OutputFile output(path, "Can't open destination file '%s' to write to%s");
    if (!output.Open())
        return false;
    bool ok = true;
    const size_t size = text.GetSize();
    // WriteBytes takes a signed 32-bit count, so the text goes out in pieces of at most 1 GiB; 2.5
    // GiB becomes pieces of 1, 1 and 0.5. An empty text skips the loop and still commits an empty
    // file.
    for (size_t done = 0; done < size && ok;)
    {
        const size_t piece = size - done < 0x40000000 ? size - done : 0x40000000;
        ok = output.File()->WriteBytes(text.ToCStr() + done, int32_t(piece)) == int32_t(piece);
        done += piece;
    }
    if (!ok)
    {
        PrintError("Can't write to '%s'%s", PrintableText(path).ToCStr(), SystemReason());
        output.Abandon();
        return false;
    }
    return output.Commit();
}
} // namespace

bool FsCommandReport::Run(QvxMovieDefinition* movie, const char* sourcePath, const VArray<TagRecord>& actionTags,
                          SourceMovieBytes* shared, const char* outputDir, const char* baseName, uint32_t mode,
                          const ExportSettings& settings, GeneratedFileList* written)
{
    const bool quiet = settings.quiet;
    if (!sourcePath)
        sourcePath = "";
    if (!quiet)
        PrintOut("Looking for fscommands in '%s'", PrintableText(sourcePath).ToCStr());
    MovieExportNames names(movie);
    FsCommandFinder finder(settings.fsCommandParams, movie ? movie->SwfVersion() : 0, &names);
    if (!finder.ScanMovie(sourcePath, actionTags, shared))
        return false;
    if (!quiet)
        PrintOut("\n");
    const VString directory(outputDir ? outputDir : "");
    const VString base(baseName ? baseName : "");
    // The tree comes before the list. With mode 3 both are written, and a failed tree ends the run
    // before the list is tried.
    for (const uint32_t part : {uint32_t(kTree), uint32_t(kList)})
    {
        if (!(mode & part))
            continue;
        const bool tree = part == kTree;
        const VString path = directory + base + (tree ? ".fst" : ".fsl");
        if (!quiet)
            PrintOut("Saving %s of fscommands to '%s'", tree ? "tree" : "list", PrintableText(path).ToCStr());
        if (!WriteTextFile(path, tree ? finder.TreeText() : finder.ListText()))
            return false;
        // Recorded only after the write has succeeded, so a failed file is not listed.
        if (written)
            written->Add(path.ToCStr());
        if (!quiet)
            PrintOut("\n");
    }
    return true;
}

void FsCommandExportReport::Write(ExportFileRun& run)
{
    if (!run.settings || !run.settings->fsCommandReport || !run.load)
        return;
    const ExportSettings& s = *run.settings;
    // Both settings give 1 | 2 = 3; neither gives 0, which returns below before the movie is
    // scanned.
    const uint32_t mode = (s.fsCommandTree ? uint32_t(FsCommandReport::kTree) : 0u) |
                          (s.fsCommandList ? uint32_t(FsCommandReport::kList) : 0u);
    if (mode == 0)
        return;
    FsCommandReport::Run(run.definition, run.sourcePath.ToCStr(), run.load->Tags().ActionTags(),
                         run.load->SourceBytes(), run.destinationDir.ToCStr(), run.baseName.ToCStr(), mode, s,
                         &run.generatedFiles);
}
