#pragma once

#include <cstdint>

// Where the IME composition of a text sits: the highlighter reads it to place the ranges
// that follow or are anchored at the composition string, which is shown in the view but
// is not document text. Implemented by the text editor's composition; length 0 means no
// composition.
class QvxCompositionSpan
{
public:
    virtual int32_t CompositionPosition() const = 0;
    virtual int32_t CompositionLength() const = 0;
    // The composition's characters (CompositionLength of them), which the layout shows at
    // the composition position; null when they are not at hand (then only the highlights
    // move around the composition).
    virtual const char16_t* CompositionText() const { return nullptr; }

protected:
    ~QvxCompositionSpan() = default;
};
