/*
 * Holds the default marks and script names of the composition segments, merges sets style by
 * style, and looks up the set that applies to a script object.
 */
#include "text/edit/QvxImeStyleSet.h"

#include <cstring>

#include "script/vm/objects/VASScriptObject.h"
#include "text/field/VASTextFieldInstance.h"

namespace
{
const char* const kStyleNames[QvxImeStyleSet::kStyleCount] = {
    "compositionSegment", "clauseSegment", "convertedSegment", "phraseLengthAdj", "lowConfSegment",
};
} // namespace

QvxImeStyleSet QvxImeStyleSet::Defaults()
{
    QvxImeStyleSet set;
    set.styles[kCompositionSegment].flags = 3;
    set.styles[kClauseSegment].flags = 2;
    set.styles[kConvertedSegment].flags = 1;
    set.styles[kPhraseLengthAdj].backgroundColor = 0xFF000000u;
    set.styles[kPhraseLengthAdj].textColor = 0xFFFFFFFFu;
    // The background and text colour bits, 0x08 | 0x10, with underline style 0, so this segment
    // has no underline.
    set.styles[kPhraseLengthAdj].flags = 0x18;
    set.styles[kLowConfSegment].underlineColor = 0x0000FF00u;
    // 0x20 | 1: an underline colour and the single underline.
    set.styles[kLowConfSegment].flags = 0x21;
    set.mask = kAllStyles;
    return set;
}

int QvxImeStyleSet::IndexOfName(const char* name)
{
    if (!name)
        return -1;
    for (uint32_t i = 0; i < kStyleCount; ++i)
        if (std::strcmp(kStyleNames[i], name) == 0)
            return int(i);
    return -1;
}

const char* QvxImeStyleSet::NameOf(uint32_t index)
{
    return index < kStyleCount ? kStyleNames[index] : "";
}

void QvxImeStyleSet::Merge(const QvxImeStyleSet& other)
{
    // A style the other set lacks keeps its value here: a mask of 0x12 replaces styles 1 and 4.
    for (uint32_t i = 0; i < kStyleCount; ++i)
        if (other.Has(i))
            Set(i, other.styles[i]);
}

const QvxImeStyleSet* QvxImeStyleSet::Find(VASScriptObject* object)
{
    VASImeStyleHolder* holder = VASImeStyleHolder::Of(object);
    if (!holder)
        return nullptr;
    // An own set hides the prototype's altogether; the two are not merged.
    if (const QvxImeStyleSet* own = holder->GetImeStyles())
        return own;
    VASImeStyleHolder* inherited = VASImeStyleHolder::Of(object->GetPrototype());
    return inherited ? inherited->GetImeStyles() : nullptr;
}
