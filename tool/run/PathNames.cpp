/*
 * Cuts and joins paths as plain text, never asking the file system. FileNameOf and DirectoryOf
 * split at the same last separator, so their results joined give the path back; a null path gives
 * an empty text.
 */
#include "tool/run/PathNames.h"

#include <cstring>

#include "platform/VPlatformPath.h"

static const char* LastSeparator(const char* path)
{
    const char* last = nullptr;
    for (const char* p = path; *p; ++p)
    {
        if (VPlatformPath::IsSeparator(*p))
            last = p;
    }
    return last;
}

VString FileNameOf(const char* path)
{
    if (!path)
        return VString();
    const char* last = LastSeparator(path);
    return VString(last ? last + 1 : path);
}

// Expects a bare file name: the last '.' is searched in the whole text, so "dir.x/file" would give
// "dir". "a.b.swf" gives "a.b".
VString StripExtension(const char* name)
{
    if (!name)
        return VString();
    const char* dot = std::strrchr(name, '.');
    return dot ? VString(name, dot - name) : VString(name);
}

VString DirectoryOf(const char* path)
{
    if (!path)
        return VString();
    const char* last = LastSeparator(path);
    return last ? VString(path, last + 1 - path) : VString();
}

bool EndsWithSeparator(const VString& text)
{
    size_t size = text.GetSize();
    return size > 0 && VPlatformPath::IsSeparator(text.ToCStr()[size - 1]);
}

VString WithTrailingSeparator(const VString& text)
{
    if (text.IsEmpty() || EndsWithSeparator(text))
        return text;
    const char separator[2] = {VPlatformPath::kSeparator, 0};
    return text + separator;
}
