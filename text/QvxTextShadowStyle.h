#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/text/VString.h"

// The shadow of a text field written as text (the shadowStyle extension property): a list
// of shadow passes drawn in the shadow colour and a list of text passes drawn in the
// text's own colours, each an offset in pixels. "s{1,1}" draws the text once a pixel
// right and down in the shadow colour and then once in place; "s{2,2}t{0,0}t{1,0}" draws
// one shadow and the text twice, the second time a pixel to the right.
//
// The letter s (or S) selects the shadow list and t (or T) the text list; each following
// "{x,y}" appends an offset to the selected list. Nothing else may appear, blanks
// included, and each number part holds at most 23 characters. A text that does not parse
// is refused and the style falls back to the last text that did.
class QvxTextShadowStyle : public VHeapObject
{
public:
    static constexpr uint32_t kMaxPartLength = 23;

    struct Offset
    {
        float x;  // twips
        float y;
    };

    // Parses the text into the offset lists. False when it is refused: the lists are then
    // those of the last accepted text (none before the first). A non-empty accepted text
    // becomes the style text; an empty one clears the lists and keeps the style text.
    bool Parse(const char* text);

    const VString& GetText() const { return m_text; }
    // Whether some text was ever accepted (the style text is not empty).
    bool HasText() const { return !m_text.IsEmpty(); }
    const VArray<Offset>& ShadowOffsets() const { return m_shadow; }
    const VArray<Offset>& TextOffsets() const { return m_textPasses; }

    // The shadow colour, 0xAARRGGBB; passes use its red, green and blue.
    uint32_t GetColor() const { return m_color; }
    void SetColor(uint32_t color) { m_color = color; }

private:
    // Fills the lists from the text; false at the first error (the lists are then partial).
    bool Read(const char* text);

    uint32_t m_color = 0xFF000000u;
    VString m_text;
    VArray<Offset> m_shadow;
    VArray<Offset> m_textPasses;
};
