/*
 * Takes and gives back the references a resolved font holds, and tells its owner, if it still has
 * one, when the font dies.
 */
#include "fonts/QvxResolvedFont.h"

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"

QvxResolvedFont::QvxResolvedFont(QvxResolvedFontOwner* owner, QvxFontResource* font, const char* requestedName,
                                 uint32_t style, QvxResource* source)
    : m_owner(owner), m_style(style), m_font(font), m_source(source)
{
    if (m_font)
        m_font->AddRef();
    if (m_source)
        m_source->AddRef();
    const char* own = m_font && m_font->Typeface() ? m_font->Typeface()->Name() : nullptr;
    if (requestedName && VString::CompareNoCase(requestedName, own) != 0)
        m_name = requestedName;
}

QvxResolvedFont::~QvxResolvedFont()
{
    // The owner is told first, while the references on the font resource and the source are still
    // held.
    if (m_owner)
        m_owner->ForgetFont(this);
    if (m_font)
        m_font->Release();
    if (m_source)
        m_source->Release();
}
