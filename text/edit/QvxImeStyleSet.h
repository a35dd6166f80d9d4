#pragma once

#include <cstdint>

class VASScriptObject;

// How an input method marks one kind of segment of its composition string: colours
// (0xAARRGGBB) and the bits of a highlight range (0-2 underline style, 0x08 background,
// 0x10 text colour, 0x20 underline colour).
struct QvxImeStyle
{
    uint32_t backgroundColor = 0;
    uint32_t textColor = 0;
    uint32_t underlineColor = 0;
    uint8_t flags = 0;

    bool operator==(const QvxImeStyle& other) const
    {
        return backgroundColor == other.backgroundColor && textColor == other.textColor &&
               underlineColor == other.underlineColor && flags == other.flags;
    }
};

// The five segment styles of a composition and the mask of those that are set. Text
// fields and their prototype keep one; a composition starts from the defaults and takes
// the set styles of the set found for its field.
struct QvxImeStyleSet
{
    enum Index : uint32_t
    {
        kCompositionSegment = 0,
        kClauseSegment = 1,
        kConvertedSegment = 2,
        kPhraseLengthAdj = 3,
        kLowConfSegment = 4,
        kStyleCount = 5,
    };
    static constexpr uint8_t kAllStyles = 0x1F;

    QvxImeStyle styles[kStyleCount];
    uint8_t mask = 0;

    // Dotted, thick and single underlines; white on black; a green single underline.
    static QvxImeStyleSet Defaults();
    // The index of a style name ("compositionSegment" ... "lowConfSegment"), or -1.
    static int IndexOfName(const char* name);
    static const char* NameOf(uint32_t index);

    // Takes every style the other set has (its mask bits), setting those bits here.
    void Merge(const QvxImeStyleSet& other);
    bool Has(uint32_t index) const { return index < kStyleCount && (mask >> index) & 1; }
    void Set(uint32_t index, const QvxImeStyle& style)
    {
        if (index >= kStyleCount)
            return;
        styles[index] = style;
        mask = uint8_t(mask | (1u << index));
    }

    // The set an object keeps: a text field object's own, else that of its prototype
    // while the prototype is a text field object too; null when none has one.
    static const QvxImeStyleSet* Find(VASScriptObject* object);
};
