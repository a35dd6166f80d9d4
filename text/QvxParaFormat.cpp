/*
 * Holds a paragraph's layout values together with a flag word that says which of them are stated.
 * Setters store a value and raise its flag, Withdraw undoes both, and Merge and Common build new
 * formats by going through the flags. Alignment, display and the bullet switch live inside the
 * flag word itself. Tab stops are a separate block owned by one format, with the count in element
 * 0 and the stops after it. Equality and Hash serve the format pool, so they have to agree.
 */
#include "text/QvxParaFormat.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "text/QvxFormatHash.h"

namespace
{
// More stops than any text can use; keeps the block size far inside 32 bits.
constexpr uint32_t kMaxTabStops = 0x00FFFFFF;

// Makes a zeroed array with one extra leading word for the count, so 3 stops take 16 bytes and 0
// stops still get a block. Null means too many stops or no memory.
int32_t* NewTabStopArray(uint32_t count)
{
    if (count > kMaxTabStops)
        return nullptr;
    const size_t bytes = (size_t(count) + 1) * sizeof(int32_t);
    int32_t* array = static_cast<int32_t*>(VMemory::GlobalHeap->Alloc(bytes, &VAllocInfo::General));
    if (!array)
        return nullptr;
    std::memset(array, 0, bytes);
    array[0] = int32_t(count);
    return array;
}

void FreeTabStopArray(int32_t* array)
{
    if (array)
        VMemory::GlobalHeap->Free(array);
}
} // namespace

// The base is default-built, so the source's reference count is not carried over. The tab stops
// are duplicated, because each destructor frees its own array.
QvxParaFormat::QvxParaFormat(const QvxParaFormat& source)
    : VRefCountedPlain(),
      m_blockIndent(source.m_blockIndent),
      m_indent(source.m_indent),
      m_leading(source.m_leading),
      m_leftMargin(source.m_leftMargin),
      m_rightMargin(source.m_rightMargin),
      m_flags(source.m_flags)
{
    CopyTabStops(source.m_tabStops);
}

QvxParaFormat::~QvxParaFormat()
{
    FreeTabStops();
}

QvxParaFormat& QvxParaFormat::operator=(const QvxParaFormat& source)
{
    if (this == &source)
        return *this;
    m_blockIndent = source.m_blockIndent;
    m_indent = source.m_indent;
    m_leading = source.m_leading;
    m_leftMargin = source.m_leftMargin;
    m_rightMargin = source.m_rightMargin;
    m_flags = source.m_flags;
    CopyTabStops(source.m_tabStops);
    return *this;
}

// Leaves alignment stated with value 0 and the other values unstated, except display, whose bits
// are not touched.
void QvxParaFormat::InitDefaults()
{
    m_flags = uint16_t((m_flags | kHasAlignment) & ~kAlignmentMask);
    m_blockIndent = 0;
    m_indent = 0;
    m_leading = 0;
    m_leftMargin = 0;
    m_rightMargin = 0;
    m_flags &= uint16_t(~(kHasBlockIndent | kHasIndent | kHasLeading | kHasLeftMargin | kHasRightMargin));
    m_flags &= uint16_t(~(kHasBullet | kBulletOn));
    FreeTabStops();
    m_flags &= uint16_t(~kHasTabStops);
}

void QvxParaFormat::SetAlignment(Alignment alignment)
{
    // The old field is cleared before the new value is put in, and the mask keeps a large value
    // from spilling into neighbouring flags. Alignment 2 becomes 0x400.
    m_flags = uint16_t((m_flags & ~kAlignmentMask) | ((uint16_t(alignment) << 9) & kAlignmentMask) | kHasAlignment);
}

void QvxParaFormat::SetDisplay(Display display)
{
    m_flags = uint16_t((m_flags & ~kDisplayMask) | ((uint16_t(display) << 11) & kDisplayMask) | kHasDisplay);
}

void QvxParaFormat::SetBullet(bool on)
{
    // Off is stated as well, so that Merge can turn off a bullet the base format has.
    if (on)
        m_flags |= kBulletOn | kHasBullet;
    else
        m_flags = uint16_t((m_flags & ~kBulletOn) | kHasBullet);
}

// As in the setters below, 0 counts as a stated value: merged over another format it replaces that
// format's value, where an unstated one would leave it.
void QvxParaFormat::SetBlockIndent(uint16_t pixels)
{
    m_blockIndent = pixels;
    m_flags |= kHasBlockIndent;
}

void QvxParaFormat::SetIndent(int16_t pixels)
{
    m_indent = pixels;
    m_flags |= kHasIndent;
}

void QvxParaFormat::SetLeading(int16_t pixels)
{
    m_leading = pixels;
    m_flags |= kHasLeading;
}

void QvxParaFormat::SetLeftMargin(uint16_t pixels)
{
    m_leftMargin = pixels;
    m_flags |= kHasLeftMargin;
}

void QvxParaFormat::SetRightMargin(uint16_t pixels)
{
    m_rightMargin = pixels;
    m_flags |= kHasRightMargin;
}

// --- Tab stops -----------------------------------------------------------------------

bool QvxParaFormat::AllocTabStops(uint32_t count)
{
    // The old array goes first, so after a failure the format has none.
    FreeTabStops();
    m_tabStops = NewTabStopArray(count);
    return m_tabStops != nullptr;
}

// The new stops are all 0 until SetTabStop fills them. A count of 0 still states tab stops,
// whereas SetTabStops withdraws them for an empty array.
bool QvxParaFormat::SetTabStopsCount(uint32_t count)
{
    const bool made = AllocTabStops(count);
    m_flags |= kHasTabStops;
    return made;
}

void QvxParaFormat::SetTabStop(uint32_t index, int32_t value)
{
    if (index < ArrayCount(m_tabStops))
        m_tabStops[index + 1] = value;
}

// The result points past the count word, so it is not in the form SetTabStops takes. The format
// keeps ownership, and replacing or freeing its stops ends the pointer's life.
const int32_t* QvxParaFormat::GetTabStops(uint32_t* count) const
{
    if (count)
        *count = ArrayCount(m_tabStops);
    return m_tabStops ? m_tabStops + 1 : nullptr;
}

bool QvxParaFormat::SetTabStops(const int32_t* array)
{
    if (ArrayCount(array) == 0)
    {
        FreeTabStops();
        m_flags &= uint16_t(~kHasTabStops);
        return true;
    }
    m_flags |= kHasTabStops;
    return CopyTabStops(array);
}

bool QvxParaFormat::CopyTabStops(const int32_t* array)
{
    if (!array)
    {
        FreeTabStops();
        return true;
    }
    // The format's own array needs no copying, and memcpy must not be given overlapping blocks.
    if (array == m_tabStops)
        return true;
    const uint32_t count = ArrayCount(array);
    // A block of the right length is reused. The null test matters for a source of 0 stops, where
    // the counts alone would not show that there is no array yet.
    if (ArrayCount(m_tabStops) != count || !m_tabStops)
    {
        if (!AllocTabStops(count))
            return false;
    }
    std::memcpy(m_tabStops + 1, array + 1, size_t(count) * sizeof(int32_t));
    return true;
}

void QvxParaFormat::FreeTabStops()
{
    FreeTabStopArray(m_tabStops);
    m_tabStops = nullptr;
}

// Two missing arrays are the same, but a missing array and one with 0 stops are not.
bool QvxParaFormat::SameTabStops(const int32_t* array) const
{
    if (array == m_tabStops)
        return true;
    if (!array || !m_tabStops || array[0] != m_tabStops[0])
        return false;
    return std::memcmp(array + 1, m_tabStops + 1, size_t(ArrayCount(array)) * sizeof(int32_t)) == 0;
}

// --- Combining and comparing ---------------------------------------------------------

QvxParaFormat* QvxParaFormat::Merge(const QvxParaFormat& other) const
{
    // Starts as a copy of this format in the same heap, then takes over what `other` states.
    // Indent 10 and leading 2 merged with a stated indent of 0 give indent 0 and leading 2.
    QvxParaFormat* result = new (VInOwnerHeap{this}) QvxParaFormat(*this);
    if (!result)
        return nullptr;
    const uint16_t stated = other.m_flags;
    if (stated & kHasAlignment)
        result->SetAlignment(other.GetAlignment());
    if (stated & kHasBullet)
        result->SetBullet(other.IsBullet());
    if (stated & kHasBlockIndent)
        result->SetBlockIndent(other.m_blockIndent);
    if (stated & kHasIndent)
        result->SetIndent(other.m_indent);
    if (stated & kHasLeading)
        result->SetLeading(other.m_leading);
    if (stated & kHasLeftMargin)
        result->SetLeftMargin(other.m_leftMargin);
    if (stated & kHasRightMargin)
        result->SetRightMargin(other.m_rightMargin);
    // Stated but empty tab stops in `other` leave the result without any, and with the flag down.
    if (stated & kHasTabStops)
        result->SetTabStops(other.m_tabStops);
    if (stated & kHasDisplay)
        result->SetDisplay(other.GetDisplay());
    return result;
}

QvxParaFormat* QvxParaFormat::Common(const QvxParaFormat& other) const
{
    QvxParaFormat* result = new (VInOwnerHeap{this}) QvxParaFormat();
    if (!result)
        return nullptr;
    // A value survives only if both formats state it and agree on it: two formats with indent 10
    // but leadings 2 and 3 share just the indent.
    const uint16_t both = m_flags & other.m_flags;
    if ((both & kHasAlignment) && GetAlignment() == other.GetAlignment())
        result->SetAlignment(GetAlignment());
    if ((both & kHasBullet) && ((m_flags ^ other.m_flags) & kBulletOn) == 0)
        result->SetBullet((m_flags & kBulletOn) != 0);
    if ((both & kHasBlockIndent) && m_blockIndent == other.m_blockIndent)
        result->SetBlockIndent(m_blockIndent);
    if ((both & kHasIndent) && m_indent == other.m_indent)
        result->SetIndent(m_indent);
    if ((both & kHasLeading) && m_leading == other.m_leading)
        result->SetLeading(m_leading);
    if ((both & kHasLeftMargin) && m_leftMargin == other.m_leftMargin)
        result->SetLeftMargin(m_leftMargin);
    if ((both & kHasRightMargin) && m_rightMargin == other.m_rightMargin)
        result->SetRightMargin(m_rightMargin);
    if ((both & kHasTabStops) && SameTabStops(other.m_tabStops))
        result->SetTabStops(m_tabStops);
    if ((both & kHasDisplay) && GetDisplay() == other.GetDisplay())
        result->SetDisplay(GetDisplay());
    return result;
}

// Values are compared even where unstated, so a leftover value would keep two otherwise equal
// formats apart.
bool QvxParaFormat::operator==(const QvxParaFormat& other) const
{
    return m_flags == other.m_flags && m_blockIndent == other.m_blockIndent && m_indent == other.m_indent &&
           m_leading == other.m_leading && m_leftMargin == other.m_leftMargin &&
           m_rightMargin == other.m_rightMargin && SameTabStops(other.m_tabStops);
}

// Mixes in stated values only, which still gives equal formats equal hashes. The pool stores the
// result with its entry, so changing a pooled format would leave it filed under its former hash.
uint32_t QvxParaFormat::Hash() const
{
    uint32_t h = 0;
    if ((m_flags & kHasTabStops) && m_tabStops)
        h = QvxFormatHash::Words(m_tabStops, size_t(ArrayCount(m_tabStops)) + 1, QvxFormatHash::kSeed);
    if (m_flags & kHasBlockIndent)
        h ^= uint32_t(m_blockIndent);
    // Multiplying widens the sign, so negative indents work too: -1 gives 0xFFFFFF00.
    if (m_flags & kHasIndent)
        h ^= uint32_t(int32_t(m_indent) * 256);
    if (m_flags & kHasLeading)
        h ^= uint32_t(int32_t(m_leading) * 4096);
    if (m_flags & kHasLeftMargin)
        h ^= uint32_t(m_leftMargin) << 16;
    if (m_flags & kHasRightMargin)
        h ^= uint32_t(m_rightMargin) << 18;
    const uint32_t flags = m_flags;
    const uint32_t bullet = IsBullet() ? 1 : 0;
    // Alignment lands in bits 1 and 2, above the bullet in bit 0, and display in bits 10 and 11.
    // The whole flag word is also mixed in, shifted by 9.
    return h ^ (((flags >> 8) & 6) | (flags << 9) | bullet) ^ ((flags >> 1) & 0xC00);
}

void QvxParaFormat::Withdraw(uint16_t flags)
{
    // Only presence flags pass, so the last line cannot clear value bits that a caller handed in.
    flags &= kHasAlignment | kHasBlockIndent | kHasIndent | kHasLeading | kHasLeftMargin | kHasRightMargin |
             kHasTabStops | kHasBullet | kHasDisplay;
    if (flags & kHasAlignment)
        m_flags &= uint16_t(~kAlignmentMask);
    if (flags & kHasDisplay)
        m_flags &= uint16_t(~kDisplayMask);
    if (flags & kHasBullet)
        m_flags &= uint16_t(~kBulletOn);
    // Values return to 0 because operator== looks at them whether stated or not.
    if (flags & kHasBlockIndent)
        m_blockIndent = 0;
    if (flags & kHasIndent)
        m_indent = 0;
    if (flags & kHasLeading)
        m_leading = 0;
    if (flags & kHasLeftMargin)
        m_leftMargin = 0;
    if (flags & kHasRightMargin)
        m_rightMargin = 0;
    if (flags & kHasTabStops)
        FreeTabStops();
    m_flags &= uint16_t(~flags);
}
