#include "tool/reports/ByteCodeReport.h"

#include <cstdio>

#include "kernel/VOsFile.h"
#include "tool/run/ExportFileNames.h"
#include "tool/run/PathNames.h"
#include "tool/run/SwfSourceFile.h"

void WriteAbcFiles(const VArray<TagRecord>& doAbcTags, const char* sourcePath, const char* directory, bool quiet)
{
    if (!quiet)
        std::printf("Exporting AS3 byte-code from '%s'", sourcePath);
    SwfSourceFile source;
    if (source.Open(sourcePath) != SwfSourceFile::kOpened)
    {
        std::fprintf(stderr, "\nError: Can't open source file '%s' to read from\n", sourcePath);
        return;
    }
    const VString movieName = FileNameOf(sourcePath);
    const VString dir(directory ? directory : "");
    for (uint32_t i = 0; i < doAbcTags.Size(); ++i)
    {
        const TagRecord& r = doAbcTags[i];
        const int64_t end = TagRecordEnd(r);
        // A flags word, the tag's name, then the byte-code block.
        VString name;
        const bool positioned = source.Seek(r.TagDataOffset + 4);
        if (!positioned || !source.ReadCString(&name, end))
            name.Clear();
        char number[16];
        std::snprintf(number, sizeof number, "%u", i);
        VString fileName;
        if (IsSafeExportFileName(name.ToCStr()))
            fileName = movieName + "_" + name + ".abc";
        else
        {
            fileName = movieName + "_" + number + ".abc";
            if (!name.IsEmpty())
                std::fprintf(stderr, "\nWarning: The byte-code name '%s' is not a safe file name; '%s' is written "
                                     "instead\n",
                             name.ToCStr(), fileName.ToCStr());
        }
        const VString path = dir + fileName;

        const int64_t at = source.Tell();
        const int64_t count = positioned && at >= 0 && at < end ? end - at : 0;
        VOsFile* out = new VOsFile(path.ToCStr(), kFileOpenWrite | kFileOpenTruncate | kFileOpenCreate);
        if (!out || !out->IsOpen() || !out->CanWrite())
        {
            std::fprintf(stderr, "\nError: Can't open destination file '%s' to write to\n", path.ToCStr());
            if (out)
                out->Release();
            return;
        }
        bool ok = source.CopyTo(out, count) >= 0;
        ok = out->CloseFile() == VFileCloseResult::Closed && ok;
        out->Release();
        if (!ok)
            std::fprintf(stderr, "\nError: Can't write to destination file '%s' to write to\n", path.ToCStr());
    }
    if (!quiet)
        std::printf("\n");
}
