#pragma once

#include <string>

// Path spelling of the operating system. Only '/' separates directories here; a
// backslash is an ordinary character of a file name.
namespace VPlatformPath
{
constexpr char kSeparator = '/';

inline bool IsSeparator(char c) { return c == kSeparator; }
// True when the path starts at the root of the file system.
inline bool IsAbsolute(const char* path) { return path && path[0] == kSeparator; }

// The absolute path of the file the system reaches by `path`: a relative path starts at
// the working directory, every link on the way is followed and "." and ".." steps are
// taken, so two spellings of one file give one text ("/" alone for the root, no
// trailing separator otherwise). Steps past the last one that exists are taken as
// written. False when the path cannot be followed: a link that leads nowhere or round in
// a loop, a step through something that is no directory, a folder that cannot be
// searched, or a path longer than the system takes.
bool Resolve(const char* path, std::string* out);
// The same absolute form with "." and ".." taken as written and no link followed: where
// the path points by its spelling alone.
std::string Spelled(const char* path);
// Whether the absolute `path` is `folder` or lies below it (both in the forms above).
bool IsInside(const std::string& path, const std::string& folder);
}
