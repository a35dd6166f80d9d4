/*
 * Serves read-only opens and time queries for the shared movie from memory, and passes other paths
 * on to the base opener.
 */
#include "tool/run/ExportFileOpener.h"

#include "kernel/file/VFile.h"
#include "tool/run/SourceMovieBytes.h"

ExportFileOpener::~ExportFileOpener() { SetSharedSource(nullptr); }

VFile* ExportFileOpener::OpenFile(const char* path) { return OpenFile(path, kFileOpenRead | kFileOpenBuffered, 0666); }

VFile* ExportFileOpener::OpenFile(const char* path, uint32_t openFlags, int mode)
{
    if (m_source && !(openFlags & (kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate)) && m_source->IsPath(path))
    {
        // A null result falls through to the ordinary open below.
        if (VFile* file = m_source->OpenFile())
            return file;
    }
    return QvxFileOpener::OpenFile(path, openFlags, mode);
}

int64_t ExportFileOpener::GetFileModifyTime(const char* path)
{
    if (m_source && m_source->IsPath(path))
        return m_source->ModifyTime();
    return QvxFileOpener::GetFileModifyTime(path);
}

void ExportFileOpener::SetSharedSource(SourceMovieBytes* source)
{
    // The new reference is taken before the old one is released, so setting the same source again
    // cannot destroy it.
    if (source)
        source->AddRef();
    if (m_source)
        m_source->Release();
    m_source = source;
}
