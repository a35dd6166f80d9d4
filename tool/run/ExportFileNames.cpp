/*
 * Chooses the file name for an exported resource: the movie's own export name if it passes a
 * byte-by-byte check, else one built from a prefix and the id.
 */
#include "tool/run/ExportFileNames.h"

#include <cstring>

#include "loader/loading/QvxUrl.h"

bool IsSafeExportFileName(const char* name)
{
    // The loader must be able to read back every name written here.
    if (!name || !*name || Qvx_HasDriveLetter(name))
        return false;
    size_t length = 0;
    for (const char* p = name; *p; ++p, ++length)
    {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Length counts the bytes before this one, so 200 bytes pass and a 201st is refused.
        if (length >= kMaxExportFileNameBytes || c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
        if (c == '.' && p[1] == '.')
            return false;
    }
    return true;
}

VString ResourceFileName(const char* exportName, bool noExportNames, const char* prefix, const char* baseName,
                         const char* idText, bool* refused)
{
    const bool hasExportName = exportName && *exportName && !noExportNames;
    const bool safe = hasExportName && IsSafeExportFileName(exportName);
    if (refused)
        *refused = hasExportName && !safe;
    if (safe)
        return VString(exportName);
    // With no prefix, base name "intro" and id "12" give "intro_12".
    const char* lead = prefix && *prefix ? prefix : (baseName ? baseName : "");
    return VString(lead, "_", idText ? idText : "");
}
