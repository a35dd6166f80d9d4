#pragma once

// Directories of the file system. Paths are UTF-8, relative to the working directory
// unless absolute.
namespace VPlatformDirectory
{
// True when the path names an existing directory (or a link to one).
bool Exists(const char* path);
// Creates one directory (its parent must exist), readable and writable by the user
// within the process's file-creation mask. False when it cannot be created; a directory
// that exists already also answers false.
bool Create(const char* path);
}
