#pragma once

#include "kernel/text/VString.h"
#include "platform/VPlatformFile.h"

class VFile;

// The files a run reads: each movie, and the image files -share_images and
// -replace_images compare with. No output of the run may replace one of them, however
// its path is spelt (another spelling of the directory, "..", a link): they are told
// apart by file identity, not by text.
namespace RunInputs
{
// A run begins with no inputs; outside a run Add does nothing and nothing is an input.
void Begin();
// What the path named when it was added goes to *kind (when given), in a run or not, and
// its status to *status (when given and something is there).
void Add(const char* path, VPlatformFile::Kind* kind = nullptr, VPlatformFile::Status* status = nullptr);
void Clear();
// True when `path` names one of the inputs; the input's path as given goes to *input.
bool Names(const char* path, VString* input);
}

// The outputs of a run, so that one output does not replace another unseen: the paths
// the run will write later (the exported movie, its file list) and every file it has
// written. A resource whose name is taken gets its id-based name instead. Outside a run
// nothing is taken.
namespace RunOutputs
{
// A directory this run has just made, spelt as the run spells its outputs in it (with
// its trailing separator). It held nothing when it was made, so no input of the run lies
// in it and RunInputs::Names answers for a file directly in it without examining the
// file. An input added later (an image the run reads back) ends that answer for every
// such directory. Outside a run nothing is noted.
void NoteMadeDirectory(const VString& directory);
void Reserve(const VString& path);
// True when `path` is reserved or names a file this run has written.
bool IsTaken(const char* path);
// A file the run has just written (OutputFile does this itself).
void NoteWritten(const char* path);
}

// Only regular files are read: a FIFO would block the run, a device or directory is no
// movie or image. False, with "Error: ..." printed when `report` is set, for anything
// else.
bool IsRegularInputFile(const char* path, bool report);

// One file the converter writes. Where nothing is at its path it is made there, never
// through a link; otherwise it is made as a new temporary beside its path and moved over
// the path by Commit, so a link planted at the path is replaced, never followed out of
// the output directory. Either way a failed write leaves no partial file behind. A path
// that names one of the run's inputs is refused with an error naming both.
class OutputFile
{
public:
    // `openFailure` is the writer's own error for a path it cannot create (without
    // "Error: " and line break), with a "%s" for the path and a last "%s" for the system's
    // reason.
    explicit OutputFile(const VString& path, const char* openFailure = "Can't open file '%s' for writing%s")
        : m_path(path), m_openFailure(openFailure)
    {
    }
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False (its error printed) when the path names an input or no temporary can be made.
    // A `buffered` file gathers the writes into few large ones; a failed write then shows
    // when the file is flushed or closed, so the writer flushes before it calls the file
    // complete.
    bool Open(bool buffered = false);
    // The temporary's file while open.
    VFile* File() const { return m_file; }
    // Closes the file (when the caller has not) and moves a temporary over the path.
    // False, its error printed and the file removed, when the close or the move fails or
    // the path has meanwhile come to name an input.
    bool Commit();
    // Closes and removes the file being written; the path is left as it was.
    void Abandon();
    const VString& Path() const { return m_path; }

private:
    VString m_path;
    const char* m_openFailure;
    VString m_temporary; // the file being written: a temporary, or the path itself
    VFile* m_file = nullptr;
    bool m_inPlace = false;
};
