#pragma once

#include <cstdint>

#include "tool/OutputFileFormat.h"

// The format codes under which the exporter files its image formats. TGA and DDS are the
// loader's file-format codes; ORIG keeps the stored data and is never written to a file.
enum : uint32_t
{
    kImageFormatTga = 13,
    kImageFormatDds = 14,
    kImageFormatOrig = 0xFFFF,
    // What MovieExporter::GetImageFormatCode answers when no format has the -i name.
    kImageFormatUnknown = 1,
};

// An image file format (TGA, DDS, ORIG) as the options see it: its name, which -i
// selects without regard to case, and its code. The writing and reading operations are
// declared with the image export that uses them.
class ImageFileFormat : public OutputFileFormat
{
public:
    virtual const char* GetName() = 0;
    virtual const char* GetDescription() = 0;
    virtual uint32_t GetFormatCode() = 0;
};
