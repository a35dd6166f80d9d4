#pragma once

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"

// The files written for one input (images, sounds, the stripped movie, the reports and
// the byte-code files), in the order they were written, for the ".lst" report of -list.
class GeneratedFileList
{
public:
    void Add(const char* path);
    void Clear() { m_paths.Clear(); }
    const VArray<VString>& Paths() const { return m_paths; }

    // Writes the list to `path`, one path a line as it was filed, leaving out the empty
    // ones and those that no longer exist (a measuring file of -info, an output that was
    // removed after a failed write). Prints "Saving list of generated files as '<path>'"
    // unless `quiet`; a file that cannot be written is reported on standard error.
    bool Write(const char* path, bool quiet) const;

private:
    VArray<VString> m_paths;
};
