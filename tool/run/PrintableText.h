#pragma once

#include "kernel/text/VString.h"

// Texts taken from a movie or the file system (export names, font names, file names)
// are printed through this: each control character (below 0x20, and 0x7F) becomes
// "\xNN", so a hostile name cannot drive the terminal or fake a line of output. Other
// bytes, UTF-8 included, stay as they are.
VString PrintableText(const char* text);
inline VString PrintableText(const VString& text) { return PrintableText(text.ToCStr()); }
