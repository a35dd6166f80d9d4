#include "tool/run/OutputFile.h"

#include <cstring>

#include "kernel/containers/VArray.h"
#include "kernel/file/VOsFile.h"
#include "platform/VPlatformFile.h"
#include "platform/VPlatformPath.h"
#include "tool/run/BufferedOutputFile.h"
#include "tool/run/Console.h"
#include "tool/run/PathNames.h"
#include "tool/run/PrintableText.h"

namespace
{
struct InputEntry
{
    VPlatformFile::Identity identity;
    VString path;
};

// Made by Begin and freed by Clear, while the kernel's heap is there: a static array
// would outlive it.
VArray<InputEntry>* g_inputs = nullptr;
// Made and freed with the inputs: the run's reserved paths and its written files.
VArray<VString>* g_reserved = nullptr;
VArray<VPlatformFile::Identity>* g_written = nullptr;
// Files the run made at their paths and wrote, whose identities are not asked for until
// a question needs them: most runs never ask, as an output path that is free needs none.
VArray<VString>* g_writtenUnexamined = nullptr;
// Directories the run made, with their trailing separators, that hold no input.
VArray<VString>* g_madeDirectories = nullptr;

// Whether `path` names a file directly in a directory the run made and holds no input:
// its text up to its last separator is such a directory's, and what follows is a name.
bool InMadeDirectory(const char* path)
{
    if (!g_madeDirectories || g_madeDirectories->IsEmpty() || !path)
        return false;
    const char* name = std::strrchr(path, VPlatformPath::kSeparator);
    if (!name || !name[1] || std::strcmp(name + 1, ".") == 0 || std::strcmp(name + 1, "..") == 0)
        return false;
    const size_t length = size_t(name + 1 - path);
    for (const VString& made : *g_madeDirectories)
    {
        if (made.GetSize() == length && std::memcmp(made.ToCStr(), path, length) == 0)
            return true;
    }
    return false;
}
} // namespace

void RunInputs::Begin()
{
    Clear();
    g_inputs = new VArray<InputEntry>;
    g_reserved = new VArray<VString>;
    g_written = new VArray<VPlatformFile::Identity>;
    g_writtenUnexamined = new VArray<VString>;
    g_madeDirectories = new VArray<VString>;
}

void RunInputs::Add(const char* path, VPlatformFile::Kind* kind, VPlatformFile::Status* status)
{
    if (!g_inputs && !kind && !status)
        return;
    InputEntry entry;
    const VPlatformFile::Kind found = VPlatformFile::Examine(path, true, &entry.identity, status);
    if (kind)
        *kind = found;
    if (!g_inputs || found == VPlatformFile::Kind::Missing)
        return;
    for (const InputEntry& known : *g_inputs)
    {
        if (known.identity.device == entry.identity.device && known.identity.inode == entry.identity.inode)
            return;
    }
    entry.path = VString(path);
    g_inputs->PushBack(entry);
    // The new input may lie in a directory the run made: none is taken as empty of
    // inputs any more.
    if (g_madeDirectories)
        g_madeDirectories->Clear();
}

void RunInputs::Clear()
{
    delete g_inputs;
    g_inputs = nullptr;
    delete g_reserved;
    g_reserved = nullptr;
    delete g_written;
    g_written = nullptr;
    delete g_writtenUnexamined;
    g_writtenUnexamined = nullptr;
    delete g_madeDirectories;
    g_madeDirectories = nullptr;
}

void RunOutputs::NoteMadeDirectory(const VString& directory)
{
    if (g_madeDirectories && EndsWithSeparator(directory))
        g_madeDirectories->PushBack(directory);
}

void RunOutputs::Reserve(const VString& path)
{
    if (g_reserved)
        g_reserved->PushBack(path);
}

bool RunOutputs::IsTaken(const char* path)
{
    if (!g_reserved || !g_written || !path)
        return false;
    for (const VString& reserved : *g_reserved)
    {
        if (reserved == path)
            return true;
    }
    VPlatformFile::Identity identity;
    if (VPlatformFile::GetKind(path, true, &identity) == VPlatformFile::Kind::Missing)
        return false;
    // Something is there: the written files not examined yet are examined now, once.
    if (g_writtenUnexamined && !g_writtenUnexamined->IsEmpty())
    {
        for (const VString& written : *g_writtenUnexamined)
            RunOutputs::NoteWritten(written.ToCStr());
        g_writtenUnexamined->Clear();
    }
    for (const VPlatformFile::Identity& written : *g_written)
    {
        if (written.device == identity.device && written.inode == identity.inode)
            return true;
    }
    return false;
}

void RunOutputs::NoteWritten(const char* path)
{
    VPlatformFile::Identity identity;
    if (g_written && VPlatformFile::GetKind(path, true, &identity) == VPlatformFile::Kind::Regular)
        g_written->PushBack(identity);
}

namespace
{
// A file the run made at its path and has just written: its identity is taken when a
// question needs it (RunOutputs::IsTaken), not now.
void NoteWrittenUnexamined(const VString& path)
{
    if (g_writtenUnexamined)
        g_writtenUnexamined->PushBack(path);
}
} // namespace

bool RunInputs::Names(const char* path, VString* input)
{
    if (!g_inputs || InMadeDirectory(path))
        return false;
    VPlatformFile::Identity identity;
    if (VPlatformFile::GetKind(path, true, &identity) == VPlatformFile::Kind::Missing)
        return false;
    for (const InputEntry& known : *g_inputs)
    {
        if (known.identity.device == identity.device && known.identity.inode == identity.inode)
        {
            if (input)
                *input = known.path;
            return true;
        }
    }
    return false;
}

bool IsRegularInputFile(const char* path, bool report)
{
    const VPlatformFile::Kind kind = VPlatformFile::GetKind(path, true, nullptr);
    if (kind == VPlatformFile::Kind::Regular)
        return true;
    if (report)
    {
        const char* what = kind == VPlatformFile::Kind::Missing     ? "cannot be found"
                           : kind == VPlatformFile::Kind::Directory ? "is a directory"
                                                                     : "is not a regular file";
        PrintError("'%s' %s, skipping", PrintableText(path).ToCStr(), what);
    }
    return false;
}

namespace
{
bool RefusedAsInput(const VString& path)
{
    VString input;
    if (!RunInputs::Names(path.ToCStr(), &input))
        return false;
    PrintError("'%s' would overwrite the input '%s', not written", PrintableText(path).ToCStr(),
               PrintableText(input).ToCStr());
    return true;
}
} // namespace

OutputFile::~OutputFile() { Abandon(); }

bool OutputFile::Open(bool buffered)
{
    Abandon();
    // What fails from here on, in the making or the writing, is this file's.
    ClearSystemReason();
    // Where nothing is yet, the file is made at its path: an exclusive create never opens
    // through an existing name or link, what it made cannot be an input, and Abandon
    // removes it again. That saves the move, which costs the file system more than the
    // file's own making. Anything already there (an earlier output, a link, an input) is
    // replaced through a temporary.
    VPlatformFile::Error error;
    VPlatformFile::Handle* stream = VPlatformFile::CreateNew(m_path.ToCStr(), &error);
    m_inPlace = stream != nullptr;
    if (m_inPlace)
        m_temporary = m_path;
    else
    {
        if (RefusedAsInput(m_path))
            return false;
        char temporary[4096];
        // Made and opened in one step: no second open by name, and nothing to truncate (a
        // truncation would make the file system write the file out when it is closed).
        stream = VPlatformFile::CreateUniqueOpen(m_path.ToCStr(), temporary, sizeof temporary, &error);
        if (!stream)
        {
            PrintError(m_openFailure, PrintableText(m_path).ToCStr(), SystemReason());
            return false;
        }
        m_temporary = VString(temporary);
    }
    // A buffered file hands the stream large pieces only, which need no second buffer of
    // the runtime's on their way.
    if (buffered)
        VPlatformFile::SetUnbuffered(stream);
    VOsFile* file = new VOsFile;
    if (!file)
        VPlatformFile::Close(stream, &error);
    const bool adopted =
        file && file->Adopt(stream, m_temporary.ToCStr(), kFileOpenWrite | kFileOpenTruncate) && file->CanWrite();
    // The file is new and empty, as the buffer requires.
    if (adopted && buffered)
        m_file = new BufferedOutputFile(file);
    else if (adopted)
    {
        m_file = file;
        file->AddRef();
    }
    if (file)
        file->Release();
    if (!m_file)
    {
        PrintError(m_openFailure, PrintableText(m_path).ToCStr(), SystemReason());
        Abandon();
        return false;
    }
    return true;
}

bool OutputFile::Commit()
{
    if (!m_file)
        return false;
    const bool closed = m_file->IsOpen() ? m_file->CloseFile() != VFileCloseResult::Failed : true;
    m_file->Release();
    m_file = nullptr;
    if (!closed)
    {
        PrintError("Can't write to '%s' file%s", PrintableText(m_path).ToCStr(), SystemReason());
        Abandon();
        return false;
    }
    if (m_inPlace)
    {
        m_temporary = VString();
        NoteWrittenUnexamined(m_path);
        return true;
    }
    if (RefusedAsInput(m_path))
    {
        Abandon();
        return false;
    }
    if (!VPlatformFile::Rename(m_temporary.ToCStr(), m_path.ToCStr()))
    {
        PrintError("Can't rename '%s' to '%s'%s", PrintableText(m_temporary).ToCStr(), PrintableText(m_path).ToCStr(),
                   SystemReason());
        Abandon();
        return false;
    }
    m_temporary = VString();
    NoteWrittenUnexamined(m_path);
    return true;
}

void OutputFile::Abandon()
{
    if (m_file)
    {
        if (m_file->IsOpen())
            m_file->CloseFile();
        m_file->Release();
        m_file = nullptr;
    }
    if (!m_temporary.IsEmpty())
        VPlatformFile::Remove(m_temporary.ToCStr());
    m_temporary = VString();
}
