#pragma once

#include "kernel/heap/VHeapObject.h"
#include "kernel/text/VString.h"

// What every output file format of the converter (images and sounds) shares: how its
// file names and paths are spelled.
class OutputFileFormat : public VHeapObject
{
public:
    ~OutputFileFormat() override = default;

    // name + "." + extension.
    virtual VString MakeFileName(const char* name);
    // prefix + name + "." + extension.
    virtual VString MakeFileName(const char* prefix, const char* name);
    // dir + file name: the directory text already ends with its separator.
    virtual VString MakePath(const char* dir, const char* fileName);
    // The extension of the written files, without the dot.
    virtual VString GetExtension() = 0;
};
