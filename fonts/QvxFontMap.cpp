/*
 * Records font substitutions by name and copies them out on lookup, so a caller never holds a
 * pointer into the table.
 */
#include "fonts/QvxFontMap.h"

bool QvxFontMap::MapFont(const char* name, const char* mappedName, uint32_t styleWord, float scale, float adjustment1,
                         float adjustment2)
{
    // Checked before either pointer is turned into a string or used as a key.
    if (!name || !mappedName)
        return false;
    QvxFontMapping mapping;
    mapping.mappedName = mappedName;
    mapping.scale = scale;
    mapping.adjustment1 = adjustment1;
    mapping.adjustment2 = adjustment2;
    mapping.styleWord = styleWord;
    return m_entries.Set(VString(name), mapping);
}

bool QvxFontMap::GetMapping(const char* name, QvxFontMapping* out) const
{
    if (!name)
        return false;
    const QvxFontMapping* found = m_entries.Find(name);
    if (!found)
        return false;
    *out = *found;
    return true;
}
