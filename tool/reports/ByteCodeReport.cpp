/*
 * Copies byte-code blocks out of DoABC records, one output file per record. The movie is opened
 * once, and each record is handled by moving that one file's position: seek past the flags word,
 * read the name, then copy from where the name ended up to the record's end. The name must
 * therefore be read before the copy, even when it is not used for the file name.
 */
#include "tool/reports/ByteCodeReport.h"

#include <cstdio>

#include "kernel/file/VOsFile.h"
#include "tool/run/Console.h"
#include "tool/run/ExportFileNames.h"
#include "tool/run/OutputFile.h"
#include "tool/run/PathNames.h"
#include "tool/run/PrintableText.h"
#include "tool/run/SwfSourceFile.h"

void WriteAbcFiles(const VArray<TagRecord>& doAbcTags, const char* sourcePath, const char* directory, bool quiet,
                   GeneratedFileList* written)
{
    if (!quiet)
        PrintOut("Exporting AS3 byte-code from '%s'", PrintableText(sourcePath).ToCStr());
    ClearSystemReason();
    SwfSourceFile source;
    if (source.Open(sourcePath) != SwfSourceFile::kOpened)
    {
        PrintError("Can't open source file '%s' to read from%s", PrintableText(sourcePath).ToCStr(),
                   SystemReason());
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
        // An unreadable name is treated like an empty one: the file is named by number and no
        // warning is printed.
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
                PrintWarning("The byte-code name '%s' is not a safe file name; '%s' is written instead",
                             PrintableText(name).ToCStr(), PrintableText(fileName).ToCStr());
        }
        const VString path = dir + fileName;

        const int64_t at = source.Tell();
        // Without a usable position inside the record nothing is copied. A block at 120 in a
        // record ending at 500 gives 380 bytes.
        const int64_t count = positioned && at >= 0 && at < end ? end - at : 0;
        // A partial file is removed, as the other writers do.
        OutputFile output(path, "Can't open destination file '%s' to write to%s");
        if (!output.Open())
            return;
        if (source.CopyTo(output.File(), count) < 0)
        {
            PrintError("Can't write to destination file '%s' to write to%s", PrintableText(path).ToCStr(),
                       SystemReason());
            // The next record seeks to its own offset, so a failed copy does not disturb it.
            continue;
        }
        if (output.Commit() && written)
            written->Add(path.ToCStr());
    }
    if (!quiet)
        PrintOut("\n");
}
