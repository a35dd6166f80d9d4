#pragma once

#include <cstdint>

#include "loader/resource/QvxResourceMaker.h"

// Makes the resource of a font that a movie names but does not define (data: a
// QvxTypeface): the first font of the same name and style with glyphs in the movies
// bound so far, else a font resource of its own that the font library may resolve.
class QvxFontMaker : public QvxResourceMaker
{
public:
    static QvxFontMaker& Instance();

    void AddRef(void* data) override;
    void Release(void* data) override;
    bool MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap) override;

    // Whether a candidate font serves a named one: italic and bold always agree, and
    // the encoding bits as well when the candidate has any.
    static bool StyleMatches(uint32_t wantedFlags, uint32_t candidateFlags);
};
