/*
 * Installs a work meter in the document on construction and restores the earlier one on
 * destruction; a null document makes both steps do nothing.
 */
#include "text/document/QvxTextWork.h"

#include "text/document/QvxTextDocument.h"

QvxTextWorkScope::QvxTextWorkScope(QvxTextDocument* document, QvxTextWorkMeter* meter)
    : m_document(document), m_previous(document ? document->GetWorkMeter() : nullptr)
{
    if (m_document)
        m_document->SetWorkMeter(meter);
}

QvxTextWorkScope::~QvxTextWorkScope()
{
    if (m_document)
        m_document->SetWorkMeter(m_previous);
}
