#pragma once

#include "kernel/text/VString.h"

// Pieces of the paths the converter is given and builds.

// The text after the last separator (the whole path without one).
VString FileNameOf(const char* path);
// The text before the last '.' (the whole name without one).
VString StripExtension(const char* name);
// The path up to and including its last separator; empty without one.
VString DirectoryOf(const char* path);
// True when the text is not empty and ends with a separator.
bool EndsWithSeparator(const VString& text);
// The text with a separator appended unless it is empty or ends with one already.
VString WithTrailingSeparator(const VString& text);
