/*
 * Turns a font name and style into an opened typeface by asking the catalog for a file path and
 * face index and handing both to OpenFace. Names are tried in a fixed order: the three generic
 * names, then a family of that name, then, for device fonts only, the default face. One lock
 * guards the catalog, which adding, creating and listing share.
 */
#include "fonts/QvxSystemFontProvider.h"

#include "fonts/QvxSystemTypeface.h"

namespace
{
const struct
{
    const char* name;
    const char* generic;
} kGenericNames[] = {
    {"_sans", "sans-serif"},
    {"_serif", "serif"},
    {"_typewriter", "monospace"},
};

constexpr uint32_t kDeviceStyle = 0x10;
}  // namespace

bool QvxSystemFontProvider::AddFontFile(const char* path)
{
    VLockGuard guard(m_lock);
    return m_catalog.AddFile(path);
}

bool QvxSystemFontProvider::AddFontDirectory(const char* path)
{
    VLockGuard guard(m_lock);
    return m_catalog.AddDirectory(path);
}

QvxTypeface* QvxSystemFontProvider::OpenFace(const char* path, int32_t index, uint32_t style)
{
    auto typeface = new QvxSystemTypeface();
    if (!typeface->Open(path, index, style))
    {
        // A face that cannot be opened yields null, not an empty typeface.
        typeface->Release();
        return nullptr;
    }
    return typeface;
}

QvxTypeface* QvxSystemFontProvider::CreateFont(const char* name, uint32_t style)
{
    if (!name)
        return nullptr;
    // Held until the return, so the catalog cannot change between finding a face and opening it.
    VLockGuard guard(m_lock);
    bool bold = (style & kQvxStyleBold) != 0;
    bool italic = (style & kQvxStyleItalic) != 0;
    int32_t index = 0;
    for (const auto& generic : kGenericNames)
    {
        if (VString::CompareNoCase(name, generic.name) != 0)
            continue;
        if (const char* path = m_catalog.FindFace(generic.generic, bold, italic, &index))
            return OpenFace(path, index, style);
        // The system's substitution gives the family; the face of the style is looked
        // up in it.
        const char* path = m_catalog.FindGeneric(generic.generic, &index);
        if (!path)
            return nullptr;
        auto plain = static_cast<QvxSystemTypeface*>(OpenFace(path, index, 0));
        if (!plain || (!bold && !italic))
            return plain;
        // Name() points into the typeface, so the family is copied before the release.
        VString family(plain->Name());
        plain->Release();
        const char* styled = m_catalog.FindFace(family.ToCStr(), bold, italic, &index);
        return styled ? OpenFace(styled, index, style) : nullptr;
    }
    if (const char* path = m_catalog.FindFace(name, bold, italic, &index))
        return OpenFace(path, index, style);
    if (!(style & kDeviceStyle))
        return nullptr;
    // An unknown device font: the default sans-serif face, unless the name exists in
    // other styles only (then the resolver fakes the style from the plain face).
    if (m_catalog.FindFace(name, false, false, &index))
        return nullptr;
    const char* path = m_catalog.FindGeneric("sans-serif", &index);
    // Opened with style 0, so the substitute carries no bold or italic flag even when the request
    // had them.
    return path ? OpenFace(path, index, 0) : nullptr;
}

void QvxSystemFontProvider::CollectFontNames(VArray<VString>* names)
{
    VLockGuard guard(m_lock);
    m_catalog.ForEachFamily(
        [](const char* family, void* context) { static_cast<VArray<VString>*>(context)->PushBack(VString(family)); },
        names);
}
