#include "platform/VPlatformDirectory.h"

#include <cerrno>
#include <sys/stat.h>

#include "platform/VPlatformError.h"

bool VPlatformDirectory::Exists(const char* path)
{
    struct stat info;
    return path && path[0] && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool VPlatformDirectory::Create(const char* path)
{
    if (path && path[0] && mkdir(path, 0777) == 0)
        return true;
    // A file in the way is what keeps the directory from being made, and the reason given.
    const int error = !path || !path[0] ? ENOENT : errno == EEXIST && !Exists(path) ? ENOTDIR : errno;
    VPlatformError::Note(error);
    return false;
}
