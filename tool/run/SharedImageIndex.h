#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"

class ImageFileFormat;
class QvxImage;

// Finds a file that already holds an image identical to one just written (-share_images).
// Files read while searching are kept by image hash, so a later image finds them without
// a second directory scan; the index lives for one input file.
class SharedImageIndex
{
public:
    // Reads the file at `newPath` through the format and looks for an identical image:
    // first among the files already indexed under its hash, then in the directory that
    // `place` names (its text up to the last separator, "./" without one), among the
    // files with the extension of its last part (the format's extension when that has
    // none) that were not read before. True, with the matching path, on a match; the new
    // file itself never matches.
    bool Find(ImageFileFormat* format, const char* newPath, const char* place, VString* matchedPath);
    // The same search through several places in order, reading the new file once. A
    // non-null `extension` stands in for the format's (an image's own, where the format
    // has several).
    bool Find(ImageFileFormat* format, const char* newPath, const char* const* places, uint32_t count,
              VString* matchedPath, const char* extension = nullptr);

    // Forgets every file read (for the next input file).
    void Clear();

    uint32_t IndexedFiles() const { return m_seen.Size(); }

private:
    bool FindFor(QvxImage* image, uint32_t hash, ImageFileFormat* format, const char* extension, const char* newPath,
                 const char* place, VString* matchedPath);

    VHashSet<uint32_t, VArray<VString>> m_byHash;
    VHashSet<VString> m_seen;
};

// The search pattern for a place: its directory part with the characters that patterns
// treat specially escaped, "*.", and the extension.
VString SharedImagePattern(const char* place, const char* formatExtension);
