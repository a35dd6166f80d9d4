#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

// How a paragraph is laid out: alignment, bullet, indents, margins, leading, tab stops
// and display kind, each with a presence bit (see QvxCharFormat). Indents, margins,
// leading and tab stops are in pixels.
//
// The tab stops are one block in the global heap, {count, stop 0, stop 1, ...} of 32-bit
// words, owned by the format alone: copies copy it. Functions that take "an array" take
// such a block (null for none).
class QvxParaFormat : public VRefCountedPlain
{
public:
    // Bits of the flags word.
    enum : uint16_t
    {
        kHasAlignment = 0x0001,
        kHasBlockIndent = 0x0002,
        kHasIndent = 0x0004,
        kHasLeading = 0x0008,
        kHasLeftMargin = 0x0010,
        kHasRightMargin = 0x0020,
        kHasTabStops = 0x0040,
        kHasBullet = 0x0080,
        kHasDisplay = 0x0100,
        kAlignmentMask = 0x0600,  // bits 9-10
        kDisplayMask = 0x1800,    // bits 11-12
        kBulletOn = 0x8000,
    };
    enum Alignment : uint16_t
    {
        kLeft = 0,
        kRight = 1,
        kJustify = 2,
        kCenter = 3,
    };
    enum Display : uint16_t
    {
        kInline = 0,
        kBlock = 1,
        kNone = 2,
    };

    // Every field zero, nothing stated.
    QvxParaFormat() = default;
    QvxParaFormat(const QvxParaFormat& source);
    QvxParaFormat& operator=(const QvxParaFormat& source);

    // Left alignment stated; indents, margins, leading, bullet and tab stops neither set
    // nor stated; the display kind is left as it is.
    void InitDefaults();

    uint16_t Flags() const { return m_flags; }
    bool Has(uint16_t bits) const { return (m_flags & bits) == bits; }

    void SetAlignment(Alignment alignment);
    Alignment GetAlignment() const { return Alignment((m_flags & kAlignmentMask) >> 9); }
    bool IsRightAligned() const { return (m_flags & kHasAlignment) && GetAlignment() == kRight; }
    bool IsCenterAligned() const { return (m_flags & kHasAlignment) && GetAlignment() == kCenter; }
    void SetDisplay(Display display);
    Display GetDisplay() const { return Display((m_flags & kDisplayMask) >> 11); }
    // On: the bullet stated and on; off: stated and off.
    void SetBullet(bool on);
    bool IsBullet() const { return (m_flags & (kHasBullet | kBulletOn)) == (kHasBullet | kBulletOn); }

    void SetBlockIndent(uint16_t pixels);
    void SetIndent(int16_t pixels);
    void SetLeading(int16_t pixels);
    void SetLeftMargin(uint16_t pixels);
    void SetRightMargin(uint16_t pixels);
    uint16_t GetBlockIndent() const { return m_blockIndent; }
    int16_t GetIndent() const { return m_indent; }
    int16_t GetLeading() const { return m_leading; }
    uint16_t GetLeftMargin() const { return m_leftMargin; }
    uint16_t GetRightMargin() const { return m_rightMargin; }

    // --- Tab stops -----------------------------------------------------------------
    // A new array of `count` stops (zero) in place of the old one; the presence bit is
    // left as it is. False (and no array) without memory.
    bool AllocTabStops(uint32_t count);
    // The same, stating the tab stops.
    bool SetTabStopsCount(uint32_t count);
    // Stores a stop when the index is below the count; otherwise nothing.
    void SetTabStop(uint32_t index, int32_t value);
    // The first stop and the count, or null (count 0) when there is no array.
    const int32_t* GetTabStops(uint32_t* count) const;
    // The block {count, stops...}, or null.
    const int32_t* TabStopArray() const { return m_tabStops; }
    // A non-empty array is copied and stated; null or an empty one removes the stops and
    // their presence bit.
    bool SetTabStops(const int32_t* array);
    // Copies the array (null frees the own one); the presence bit is left as it is.
    bool CopyTabStops(const int32_t* array);
    void FreeTabStops();
    // Withdraws the attributes of the flag bits (the has-bits above): each is no longer
    // stated and its field goes back to zero (left alignment, bullet off, no tab stops).
    void Withdraw(uint16_t flags);
    // The same block, both null, or equal counts and stops.
    bool SameTabStops(const int32_t* array) const;

    // --- Combining and comparing ---------------------------------------------------
    // A new format, in the heap that holds this one: this one overridden by what `other`
    // states. Null without memory.
    QvxParaFormat* Merge(const QvxParaFormat& other) const;
    // A new format, in the heap that holds this one, stating only what both state with
    // equal values. Null without memory.
    QvxParaFormat* Common(const QvxParaFormat& other) const;
    bool operator==(const QvxParaFormat& other) const;
    bool operator!=(const QvxParaFormat& other) const { return !(*this == other); }
    uint32_t Hash() const;

    // Frees the tab stops. Public for formats built on the stack (see QvxCharFormat).
    ~QvxParaFormat() override;

private:
    static uint32_t ArrayCount(const int32_t* array) { return array ? uint32_t(array[0]) : 0; }

    int32_t* m_tabStops = nullptr;
    uint16_t m_blockIndent = 0;
    int16_t m_indent = 0;
    int16_t m_leading = 0;
    uint16_t m_leftMargin = 0;
    uint16_t m_rightMargin = 0;
    uint16_t m_flags = 0;
};
