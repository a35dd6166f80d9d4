/*
 * Collects the paths of the files produced for one input and writes them out as text, checking at
 * that moment which of them still exist. Paths are kept in the order added, duplicates included.
 */
#include "tool/reports/GeneratedFileList.h"

#include "kernel/file/VOsFile.h"
#include "kernel/file/VStdioFile.h"
#include "tool/run/Console.h"
#include "tool/run/OutputFile.h"
#include "tool/run/PrintableText.h"

void GeneratedFileList::Add(const char* path) { m_paths.PushBack(VString(path ? path : "")); }

bool GeneratedFileList::Write(const char* path, bool quiet) const
{
    if (!quiet)
        PrintOut("Saving list of generated files as '%s'\n", PrintableText(path).ToCStr());
    OutputFile output(VString(path), "Can't open destination file '%s' to write to%s");
    if (!output.Open())
        return false;
    VFile* file = output.File();
    bool ok = true;
    for (const VString& listed : m_paths)
    {
        VFileStat status;
        if (listed.IsEmpty() || !VStdioFile::GetFileStat(&status, listed.ToCStr()))
            continue;
        const int32_t size = int32_t(listed.GetSize());
        // Once a write fails, the short-circuit keeps the remaining paths from being written, and
        // ok stays false for the check after the loop.
        ok = ok && file->WriteBytes(listed.ToCStr(), size) == size && file->WriteBytes("\n", 1) == 1;
    }
    if (!ok)
    {
        PrintError("Can't write to '%s'%s", PrintableText(path).ToCStr(), SystemReason());
        return false;
    }
    return output.Commit();
}
