#pragma once

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"

class VFile;
struct ExportSettings;

// What the two text reports (font list, default text) share: their lines and their
// files, which are UTF-8 text with a byte-order mark.

// The lines of a report in the order they were added.
class TextReportLines
{
public:
    // Appends `line` unless an equal line, compared without regard to (ASCII) case, is
    // there already; true when it was appended. Found through a set, so that a movie with
    // thousands of fields is not compared line by line.
    bool AddWithoutDuplicate(const VString& line);
    // Appends `line` whatever the lines hold.
    bool Add(const VString& line);

    const VArray<VString>& Lines() const { return m_lines; }
    uint32_t Size() const { return m_lines.Size(); }
    const VString& operator[](uint32_t index) const { return m_lines[index]; }

private:
    VArray<VString> m_lines;
    VHashSet<VString, void, VStringNoCaseHashTraits> m_seen;
};

// The report's file name: the base name and the extension ("fnt", "det", "ddt"), in lower
// case with -lwr, else in upper case with -upr.
VString ReportFileName(const char* baseName, const char* extension, const ExportSettings& settings);

// Writes the byte-order mark and `text` as the file `path` (a new file moved over the
// path, so an input or a planted link there is never written through). False, with the
// error on standard error, when it cannot be written.
bool WriteReportFile(const char* path, const VString& text);
