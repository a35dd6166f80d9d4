#pragma once

#include "kernel/containers/VArray.h"
#include "tool/reports/GeneratedFileList.h"
#include "tool/run/TagRecord.h"

// The ActionScript 3 byte-code of a movie (-as3): the byte-code block of every DoABC tag
// written unchanged into a file of its own in `directory` (empty: the working
// directory), named after the input's file name and the tag's name, "movie.swf_frame1.abc",
// or its number among the DoABC tags, "movie.swf_1.abc", when the name is empty or not a
// safe file name (then with a warning). Each file written is added to `written` (when
// given). Prints "Exporting AS3 byte-code from '<path>'" and a newline unless `quiet`;
// errors go to standard error, and a file that cannot be opened ends the dump.
void WriteAbcFiles(const VArray<TagRecord>& doAbcTags, const char* sourcePath, const char* directory, bool quiet,
                   GeneratedFileList* written = nullptr);
