#pragma once

#include <cstdint>

#include "fonts/compact/QvxCompactTypefaceBase.h"

class QvxStream;
struct QvxTagInfo;

// The font of an exported movie's DefineCompactedFont tag (1005): the compacted string
// in one block, read in place.
class QvxCompactFlatTypeface : public QvxCompactTypefaceBase<QvxCompactFlatBytes>
{
public:
    QvxCompactFlatTypeface() = default;

    // Reads the tag body behind the font id (the stream stands there) and parses it.
    // False when the tag is refused (shorter than its font id) or the font has no usable
    // data; the font then has no glyphs and fallback metrics. Damaged outlines are
    // reported once per font and read as empty glyphs.
    bool ReadTag(QvxStream* stream, const QvxTagInfo& tag);
    // Takes a string from memory and parses it as ReadTag does (the log may be null).
    bool ReadString(const uint8_t* data, uint32_t size, QvxLogState* log);

    // Metrics used when the string is unusable, in font units.
    static constexpr float kFallbackAscent = 960.0f;
    static constexpr float kFallbackDescent = 64.0f;

protected:
    ~QvxCompactFlatTypeface() override = default;

private:
    bool Parse(QvxStream* stream, QvxLogState* log);
};
