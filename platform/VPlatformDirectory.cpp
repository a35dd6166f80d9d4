#include "platform/VPlatformDirectory.h"

#include <sys/stat.h>

bool VPlatformDirectory::Exists(const char* path)
{
    struct stat info;
    return path && path[0] && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool VPlatformDirectory::Create(const char* path) { return path && path[0] && mkdir(path, 0777) == 0; }
