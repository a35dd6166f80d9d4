#pragma once

#include "kernel/VArray.h"

class QvxCharacter;
class QvxFontResolver;

// A movie clip as text sees it: the fonts of its movie, which the text fields inside it
// resolve their faces through, and the static texts of its display list, which a text
// snapshot reads. Neither is asked once a frame.
class QvxSpriteText
{
public:
    // The font resolver of the clip's movie: its own movie entry's, else the nearest
    // ancestor clip's; null when none was made.
    virtual QvxFontResolver* GetFontResolver() = 0;
    // Appends every static-text child (and static texts further down) to `out`, in display
    // order.
    virtual void CollectStaticText(VArray<QvxCharacter*>* out) = 0;

protected:
    ~QvxSpriteText() = default;
};
