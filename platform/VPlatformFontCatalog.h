#pragma once

#include <cstddef>
#include <cstdint>

// The fonts installed on the system (fontconfig), or only the font files and folders a
// host names. Answers the file of a face by family (compared without regard to ASCII
// case), bold and italic; the generic families "sans-serif", "serif" and "monospace"
// through the system's own substitution. Not thread-safe: its owner locks.
class VPlatformFontCatalog
{
public:
    VPlatformFontCatalog();
    ~VPlatformFontCatalog();
    VPlatformFontCatalog(const VPlatformFontCatalog&) = delete;
    VPlatformFontCatalog& operator=(const VPlatformFontCatalog&) = delete;

    // The first call turns the catalog from the system's fonts to the named ones alone.
    // False when the file or folder holds no font fontconfig can read.
    bool AddFile(const char* path);
    bool AddDirectory(const char* path);

    // The file (and face index) of the face of that family with exactly that weight
    // class (bold or regular) and slant (italic or upright); null when there is none.
    // Condensed and other widths are taken only when no normal-width face exists. The
    // text stays valid until the next call.
    const char* FindFace(const char* family, bool bold, bool italic, int32_t* faceIndex);
    // The face the system picks for a generic family ("sans-serif", "serif",
    // "monospace"), the regular one; null when the catalog has none.
    const char* FindGeneric(const char* generic, int32_t* faceIndex);

    // Calls `visit` once for each family name of the catalog's faces (first name of
    // each face), in no set order.
    void ForEachFamily(void (*visit)(const char* family, void* context), void* context);

private:
    bool UseOwnConfig();

    void* m_config = nullptr;  // FcConfig*; null for the system's
    bool m_own = false;
    char* m_path = nullptr;
};
