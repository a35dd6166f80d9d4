#pragma once

#include "loader/QvxResource.h"

class QvxResourceBinding;
class QvxTypeface;

// A typeface as a movie resource (type 0x200). What the loader needs is declared here:
// the font subsystem adds the texture glyph set, the provider key, destroy listeners and
// the hinting heights.
class QvxFontResource : public QvxResource
{
public:
    // Takes a reference on the typeface. `binding` is the binding of the movie that made
    // the font (null for fonts that no movie made).
    QvxFontResource(QvxTypeface* typeface, const QvxResourceBinding* binding);

    uint16_t TypeCode() const override { return kQvxResourceFont; }
    QvxTypeface* Typeface() const { return m_typeface; }
    const QvxResourceBinding* Binding() const { return m_binding; }

protected:
    ~QvxFontResource() override;

private:
    QvxTypeface* m_typeface;
    const QvxResourceBinding* m_binding;
};
