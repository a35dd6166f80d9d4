#pragma once

// Path spelling of the operating system. Only '/' separates directories here; a
// backslash is an ordinary character of a file name.
namespace VPlatformPath
{
constexpr char kSeparator = '/';

inline bool IsSeparator(char c) { return c == kSeparator; }
// True when the path starts at the root of the file system.
inline bool IsAbsolute(const char* path) { return path && path[0] == kSeparator; }
}
