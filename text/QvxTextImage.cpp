/*
 * Compares, hashes and destroys inline text images; the destructor gives back the one reference
 * held on the drawing, if one was set.
 */
#include "text/QvxTextImage.h"

#include "render/shape/QvxPathShape.h"
#include "text/QvxFormatHash.h"

bool QvxTextImage::SameImageAs(const QvxTextImage& other) const
{
    return source == other.source && id == other.id && verticalSpace == other.verticalSpace &&
           horizontalSpace == other.horizontalSpace && index == other.index && alignment == other.alignment;
}

// Ignoring case can only add collisions: images that SameImageAs finds equal still hash equal.
uint32_t QvxTextImage::Hash() const
{
    const uint32_t words[4] = {uint32_t(verticalSpace), uint32_t(horizontalSpace), uint32_t(index), alignment};
    uint32_t h = QvxFormatHash::Words(words, 4, QvxFormatHash::kSeed);
    h ^= VString::HashBytesNoCase(source.ToCStr(), source.GetSize());
    h ^= VString::HashBytesNoCase(id.ToCStr(), id.GetSize());
    return h;
}

QvxTextImage::~QvxTextImage()
{
    if (drawing)
        drawing->Release();
}
