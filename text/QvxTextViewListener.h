#pragma once

#include <cstdint>

class VString;

// What the paragraph formatter hands to the host's line breaker when a line overflows.
// Widths and positions are in twips; the listener converts what it passes on. The x
// array belongs to the formatter: a listener that rescales positions works on a copy.
struct QvxLineBreakRecord
{
    const char16_t* text = nullptr; // the paragraph's text (composition included)
    int32_t textLength = 0;
    const float* charX = nullptr;   // x of every character of the line
    int32_t charCount = 0;
    int32_t lineStart = 0;          // position of the line's first character in the paragraph
    float availableWidth = 0.0f;
    float pen = 0.0f;
    float proposedX = 0.0f;         // x at the proposed break
    float hyphenWidth = 0.0f;       // width of '-' in font units
    int32_t alignment = 0;          // 0 left, 1 right, 2 centre, 3 justify
    int32_t breakPosition = 0;      // in: proposed; out: chosen (characters before the break)
    bool hyphen = false;            // in and out: end the line with a hyphen
};

// How a text view reports to its owner (the text field): scrolling, layout, edits, and
// the hooks that let the host break lines. The owner embeds it; the view never deletes it.
class QvxTextViewListener
{
public:
    enum : uint8_t
    {
        kLineBreakHook = 0x01,      // OnLineBreak is asked on every overflow
        kWantsMaxScroll = 0x04,     // OnMaxScrollChanged is wanted
        kWantsLayout = 0x08,        // OnLayout is wanted
        kDefaultFlags = 0x0E,
    };

    virtual ~QvxTextViewListener() = default;

    // The host may move the break and ask for a hyphen: true when it answered, with the
    // record's break position and hyphen flag filled in.
    virtual bool OnLineBreak(QvxLineBreakRecord* record)
    {
        (void)record;
        return false;
    }
    virtual void OnHScroll() {}
    virtual void OnScroll() {}
    virtual void OnMaxScrollChanged() {}
    virtual void OnLayout() {}
    // Hooks the host may use to adjust values; the defaults pass them through.
    virtual uint32_t PassValue32(uint32_t value) { return value; }
    virtual uint16_t PassValue16(uint16_t value) { return value; }
    // The document was changed by editing.
    virtual void OnDocumentChanged() {}
    // Whether a pasted character may go in, and as which character (the owner may take it
    // in another form); the default takes every character as it is.
    virtual bool FilterInputChar(uint32_t code, uint32_t* out)
    {
        *out = code;
        return true;
    }
    // The field's name for messages (its target path); appended to `out`.
    virtual void GetFieldName(VString* out) { (void)out; }

    uint8_t Flags() const { return m_flags; }
    void SetFlags(uint8_t flags) { m_flags = flags; }

private:
    uint8_t m_flags = kDefaultFlags;
};
