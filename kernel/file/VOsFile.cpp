/*
 * Decides which file the wrapper forwards to. Open and Adopt both hand a stream file to Hold,
 * which installs it, directly or under a buffer, or installs a closed file on failure. CloseFile
 * also leaves a closed file behind.
 */
#include "kernel/file/VOsFile.h"

#include "kernel/file/VBufferedFile.h"
#include "kernel/file/VClosedFile.h"
#include "kernel/file/VStdioFile.h"

VOsFile::VOsFile(const char* path, uint32_t flags, int mode) { Open(path, flags, mode); }

VOsFile::~VOsFile() = default;

void VOsFile::HoldClosedFile()
{
    VFile* closed = new VClosedFile;
    SetWrappedFile(closed);
    // SetWrappedFile took its own reference, so the one from creation is given up.
    if (closed)
        closed->Release();
}

bool VOsFile::Open(const char* path, uint32_t flags, int mode)
{
    return Hold(VStdioFile::Create(path, flags, mode), flags);
}

bool VOsFile::Adopt(VPlatformFile::Handle* stream, const char* path, uint32_t flags)
{
    return Hold(stream ? VStdioFile::Adopt(stream, path, flags) : nullptr, flags);
}

bool VOsFile::Hold(VStdioFile* stream, uint32_t flags)
{
    if (!stream || !stream->IsOpen())
    {
        if (stream)
            stream->Release();
        HoldClosedFile();
        return false;
    }
    VFile* held = stream;
    if (flags & kFileOpenBuffered)
    {
        // If this yields null, the stream is held unbuffered and opening still succeeds.
        VBufferedFile* buffered = new VBufferedFile(stream);
        if (buffered)
        {
            // The buffered file keeps the stream file alive.
            stream->Release();
            held = buffered;
        }
    }
    SetWrappedFile(held);
    held->Release();
    return true;
}

int32_t VOsFile::GetLastError() { return m_file ? m_file->GetLastError() : kFileErrorNotFound; }

VFileCloseResult VOsFile::CloseFile()
{
    if (!m_file || !m_file->IsOpen())
        return VFileCloseResult::NotOpen;
    VFileCloseResult result = m_file->CloseFile();
    // Done even when closing failed, so GetLastError answers 4097 afterwards and only the result
    // tells of the failure.
    HoldClosedFile();
    return result == VFileCloseResult::Closed ? result : VFileCloseResult::Failed;
}
