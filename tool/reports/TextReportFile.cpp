/*
 * Helpers for text reports: collecting lines with or without duplicates, building the report's
 * file name, and writing the finished text as UTF-8 with a byte order mark.
 */
#include "tool/reports/TextReportFile.h"

#include <cstdio>

#include "kernel/file/VOsFile.h"
#include "tool/args/ExportSettings.h"
#include "tool/run/Console.h"
#include "tool/run/OutputFile.h"
#include "tool/run/PrintableText.h"

bool TextReportLines::AddWithoutDuplicate(const VString& line)
{
    if (m_seen.Contains(line))
        return false;
    // The line is marked as seen only after it has been stored, so one that could not be stored is
    // not refused as a duplicate later.
    if (!m_lines.PushBack(line))
        return false;
    m_seen.Add(line);
    return true;
}

// Leaves m_seen alone, so a line added here does not stop AddWithoutDuplicate from adding the same
// text again.
bool TextReportLines::Add(const VString& line)
{
    return m_lines.PushBack(line);
}

VString ReportFileName(const char* baseName, const char* extension, const ExportSettings& settings)
{
    // The name is formatted into a buffer of 1024 bytes, as the converter's other
    // per-movie files are.
    char name[1024];
    std::snprintf(name, sizeof(name), "%s.%s", baseName ? baseName : "", extension);
    VString text(name);
    // The case change covers the extension too, and lowercase wins when both settings are on.
    if (settings.toLowercase)
        return text.ToLower();
    if (settings.toUppercase)
        return text.ToUpper();
    return text;
}

bool WriteReportFile(const char* path, const VString& text)
{
    OutputFile output(VString(path), "Can't open destination file '%s' to write to%s");
    if (!output.Open())
        return false;
    VFile* file = output.File();
    static const unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};
    // The mark goes first, so an empty text still gives a file of three bytes.
    bool ok = file->WriteBytes(kByteOrderMark, 3) == 3;
    const size_t size = text.GetSize();
    for (size_t done = 0; done < size && ok;)
    {
        const size_t piece = size - done < 0x40000000 ? size - done : 0x40000000;
        ok = file->WriteBytes(text.ToCStr() + done, int32_t(piece)) == int32_t(piece);
        done += piece;
    }
    if (!ok)
    {
        PrintError("Can't write to '%s'%s", PrintableText(path).ToCStr(), SystemReason());
        return false;
    }
    return output.Commit();
}
