#pragma once

#include <string>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"

// A typeface with a name and nothing else, for tests that need font resources.
class NamedTestTypeface : public QvxTypeface
{
public:
    explicit NamedTestTypeface(const char* name, uint32_t flags = 0, uint32_t glyphCount = 0)
        : m_name(name), m_glyphCount(glyphCount)
    {
        SetFlags(flags);
    }
    const char* Name() const override { return m_name.c_str(); }
    uint32_t GlyphCount() const override { return m_glyphCount; }

private:
    std::string m_name;
    uint32_t m_glyphCount;
};

// A font resource over a new named typeface; the caller holds the one reference.
inline QvxFontResource* NewTestFontResource(const char* name, uint32_t flags = 0, uint32_t glyphCount = 0)
{
    NamedTestTypeface* typeface = new NamedTestTypeface(name, flags, glyphCount);
    QvxFontResource* font = new QvxFontResource(typeface, nullptr);
    typeface->Release();
    return font;
}
