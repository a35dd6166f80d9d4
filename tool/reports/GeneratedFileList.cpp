#include "tool/reports/GeneratedFileList.h"

#include <cstdio>

#include "kernel/file/VOsFile.h"
#include "kernel/file/VStdioFile.h"
#include "tool/run/OutputFile.h"

void GeneratedFileList::Add(const char* path) { m_paths.PushBack(VString(path ? path : "")); }

bool GeneratedFileList::Write(const char* path, bool quiet) const
{
    if (!quiet)
        std::printf("Saving list of generated files as '%s'\n", path);
    OutputFile output(VString(path), "\nError: Can't open destination file '%s' to write to\n");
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
        ok = ok && file->WriteBytes(listed.ToCStr(), size) == size && file->WriteBytes("\n", 1) == 1;
    }
    if (!ok)
    {
        std::fprintf(stderr, "\nError: Can't write to '%s'\n", path);
        return false;
    }
    return output.Commit();
}
