/*
 * Judges names by their spelling alone, without asking the file system: whether one is absolute,
 * how it joins a base path, and whether it can leave the movie's directory. Both '/' and '\' count
 * as separators throughout.
 */
#include "loader/loading/QvxUrl.h"

#include <cstring>

namespace
{
bool IsSeparator(char c) { return c == '/' || c == '\\'; }
} // namespace

bool Qvx_IsAbsolutePath(const char* name)
{
    if (!name || !*name || IsSeparator(*name))
        return true;
    for (const char* p = name; *p; ++p)
    {
        if (IsSeparator(*p))
            return false;
        if (*p == ':' && IsSeparator(p[1]))
            return true;
    }
    return false;
}

VString Qvx_BuildUrlDefault(const QvxFileLocation& location)
{
    const char* name = location.url ? location.url : "";
    const char* base = location.basePath;
    if (Qvx_IsAbsolutePath(name) || !base || !*base)
        return VString(name);
    size_t baseLength = strlen(base);
    const char* between = IsSeparator(base[baseLength - 1]) ? "" : "/";
    return VString(base, between, name);
}

VString Qvx_TrimToDirectory(const char* url)
{
    if (!url)
        return VString();
    const char* last = nullptr;
    for (const char* p = url; *p; ++p)
        if (IsSeparator(*p))
            last = p;
    return last ? VString(url, last + 1 - url) : VString();
}

bool Qvx_HasDriveLetter(const char* name)
{
    if (!name)
        return false;
    const char c = name[0];
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && name[1] == ':';
}

bool Qvx_IsConfinedFileName(const char* name)
{
    if (!name || !*name || Qvx_IsAbsolutePath(name) || Qvx_HasDriveLetter(name))
        return false;
    // A ".." component anywhere, whichever separator bounds it.
    const char* component = name;
    for (const char* p = name;; ++p)
    {
        if (*p == 0 || IsSeparator(*p))
        {
            // Tests the component that ends at p, the last one included, since the terminator ends
            // it too. In "a/../b" it starts at 2 and p is 4, so the name is refused; "..." has
            // length 3 and passes.
            if (p - component == 2 && component[0] == '.' && component[1] == '.')
                return false;
            if (*p == 0)
                break;
            component = p + 1;
        }
    }
    return true;
}
