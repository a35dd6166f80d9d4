#include "loader/loading/QvxFileOpener.h"

#include "kernel/file/VOsFile.h"
#include "kernel/file/VStdioFile.h"
#include "loader/states/QvxLogState.h"
#include "platform/VPlatformError.h"
#include "platform/VPlatformFile.h"

VFile* QvxFileOpener::OpenFile(const char* path, uint32_t openFlags, int mode)
{
    return new VOsFile(path, openFlags, mode);
}

int64_t QvxFileOpener::GetFileModifyTime(const char* path)
{
    VFileStat stat;
    if (!VStdioFile::GetFileStat(&stat, path))
        return -1;
    return stat.modifyTime;
}

VFile* QvxFileOpener::OpenFileEx(const char* path, QvxLogState* log, uint32_t openFlags, int mode)
{
    VPlatformError::Clear();
    VFile* file = OpenFile(path, openFlags, mode);
    if (file && file->GetLastError() == 0)
        return file;
    // The system's reason, when the system refused the open (an opener of the host's may
    // refuse a path for reasons of its own).
    const char* reason = VPlatformError::LastText();
    // Only regular files open; the examination after the failure only words the reason.
    if (log && path)
    {
        const VPlatformFile::Kind kind = VPlatformFile::GetKind(path, true, nullptr);
        if (kind == VPlatformFile::Kind::Directory || kind == VPlatformFile::Kind::Other)
        {
            QvxLogState::LogError(log, "Error: '%s' %s, not opened\n", path,
                                  kind == VPlatformFile::Kind::Directory ? "is a directory" : "is not a regular file");
            reason = ""; // said just now
        }
    }
    QvxLogState::LogError(log, "Error: QvxLoader failed to open '%s'%s%s\n", path ? path : "", *reason ? ": " : "",
                          reason);
    if (file)
        file->Release();
    return nullptr;
}
