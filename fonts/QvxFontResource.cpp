#include "fonts/QvxFontResource.h"

#include "fonts/QvxTypeface.h"

QvxFontResource::QvxFontResource(QvxTypeface* typeface, const QvxResourceBinding* binding)
    : m_typeface(typeface), m_binding(binding)
{
    if (m_typeface)
        m_typeface->AddRef();
}

QvxFontResource::~QvxFontResource()
{
    if (m_typeface)
        m_typeface->Release();
}
