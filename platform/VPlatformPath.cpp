#include "platform/VPlatformPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace VPlatformPath
{
namespace
{
// `path` prefixed by the working directory when it is relative; empty when that cannot
// be had.
std::string Absolute(const char* path)
{
    if (IsAbsolute(path))
        return path;
    char* cwd = getcwd(nullptr, 0);
    if (!cwd)
        return std::string();
    std::string full(cwd);
    std::free(cwd);
    if (*path)
        full += kSeparator + std::string(path);
    return full;
}

// Takes one step of a path onto the absolute `path`, by its spelling.
void Step(std::string* path, const std::string& name)
{
    if (name.empty() || name == ".")
        return;
    if (name == "..")
    {
        const size_t last = path->rfind(kSeparator);
        path->resize(last == 0 || last == std::string::npos ? 1 : last);
        return;
    }
    if (path->empty() || path->back() != kSeparator)
        *path += kSeparator;
    *path += name;
}

// Every step of `text` taken onto `path`.
void Steps(std::string* path, const std::string& text)
{
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find(kSeparator, start);
        if (end == std::string::npos)
            end = text.size();
        Step(path, text.substr(start, end - start));
        start = end + 1;
    }
}
} // namespace

std::string Spelled(const char* path)
{
    const std::string full = Absolute(path ? path : "");
    std::string out = "/";
    Steps(&out, full);
    return out;
}

bool Resolve(const char* path, std::string* out)
{
    if (!path)
        return false;
    std::string full = Absolute(path);
    if (full.empty() || full.size() >= PATH_MAX)
        return false;
    // The longest leading part the system can follow, then the missing rest as written.
    // Only a step that is not there at all may be taken as written: a link that leads
    // nowhere could be made to lead anywhere later.
    size_t cut = full.size();
    for (;;)
    {
        const std::string head = full.substr(0, cut);
        errno = 0;
        char* real = realpath(head.empty() ? "/" : head.c_str(), nullptr);
        if (real)
        {
            std::string resolved(real);
            std::free(real);
            if (cut < full.size())
            {
                const size_t end = full.find(kSeparator, cut + 1);
                const std::string first = full.substr(cut + 1, end == std::string::npos ? std::string::npos : end - cut - 1);
                struct stat st;
                if (first != ".." && first != "." && !first.empty() &&
                    lstat((resolved + kSeparator + first).c_str(), &st) == 0)
                    return false;
                Steps(&resolved, full.substr(cut + 1));
            }
            *out = resolved;
            return true;
        }
        if (errno != ENOENT || cut == 0)
            return false;
        cut = full.rfind(kSeparator, cut - 1);
        if (cut == std::string::npos)
            return false;
    }
}

bool IsInside(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return !path.empty() && path[0] == kSeparator;
    return path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == kSeparator);
}
}
