/*
 * Builds output file names and paths by plain concatenation around the virtual GetExtension(), so
 * a format that overrides only its extension gets matching names.
 */
#include "tool/formats/OutputFileFormat.h"

VString OutputFileFormat::MakeFileName(const char* name)
{
    VString extension = GetExtension();
    VString fileName(name, ".", extension.ToCStr());
    return fileName;
}

VString OutputFileFormat::MakeFileName(const char* prefix, const char* name)
{
    VString fileName(prefix, name, ".");
    fileName += GetExtension();
    return fileName;
}

VString OutputFileFormat::MakePath(const char* dir, const char* fileName) { return VString(dir, fileName, nullptr); }
