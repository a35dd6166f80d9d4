/*
 * Stores the attributes of a character format and keeps each value in step with the presence bit
 * that says whether it is stated. Setters write the value and raise its bit; clearing and
 * withdrawing lower the bit and reset most values, because comparison reads several fields even
 * when they are unstated. Merging replays one format's stated attributes through the other's
 * setters, while the common part starts from an empty format and adds what both state alike. A
 * cached resolved font depends on name, bold and italic, so a setter that changes one of these
 * drops it.
 */
#include "text/QvxCharFormat.h"

#include <cmath>
#include <cstring>

#include "fonts/QvxResolvedFont.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/math/VSaturate.h"
#include "text/QvxFormatHash.h"
#include "text/QvxTextImage.h"

namespace
{
// The name of formats that state none. Made without allocating, so it needs no kernel.
const VString kNoFontName;

// Times 20 this is 65536, one more than a 16-bit size can hold; the next smaller float still
// truncates to 65535.
constexpr float kMaxSizePoints = 3276.8f;

// Points x 20 truncated toward zero as a 32-bit integer; values outside its range
// saturate (a float beyond it has no defined conversion), NaN gives 0.
int32_t PointsToTwips(float points)
{
    // A float times 20 is exact in double, so truncation sees the true product: 12.34 points give
    // 246.8 and become 246, and -1.99 points give -39.8 and become -39.
    return VSaturate_ToInt32(std::trunc(double(points) * 20.0));
}

bool HasComma(const VString& name)
{
    return std::memchr(name.ToCStr(), ',', name.GetSize()) != nullptr;
}

// Replaces a counted pointer; both the old and the new one may be null. The new object gains its
// reference before the old one loses its own, so storing the object already held cannot destroy
// it. The slot is updated before Release, so code run by a destructor finds the new value there.
template <class T>
void Hold(T*& slot, T* object)
{
    if (object)
        object->AddRef();
    T* old = slot;
    slot = object;
    if (old)
        old->Release();
}

// Resolved fonts are equal when they came out of the same resolution: the same resolver,
// font resource, style, requested name, mapping and source.
bool SameResolvedFont(const QvxResolvedFont& a, const QvxResolvedFont& b)
{
    return a.Owner() == b.Owner() && a.FontResource() == b.FontResource() && a.Style() == b.Style() &&
           a.RequestedName() == b.RequestedName() && a.Scale() == b.Scale() &&
           a.Adjustment1() == b.Adjustment1() && a.Adjustment2() == b.Adjustment2() && a.Source() == b.Source();
}

// Two nulls count as the same image, one null does not, and two different objects are left to
// SameImageAs.
bool SameImage(const QvxTextImage* a, const QvxTextImage* b)
{
    if (a == b)
        return true;
    return a && b && a->SameImageAs(*b);
}
} // namespace

QvxCharFormat::QvxCharFormat(VMemoryHeap* heap) : m_fontName(heap), m_url(heap) {}

// The base starts with a fresh reference count, and the pool fields keep their null defaults, so a
// copy of a pooled format belongs to no pool and may be changed.
QvxCharFormat::QvxCharFormat(const QvxCharFormat& source, VMemoryHeap* heap)
    : VRefCountedPlain(),
      m_fontName(source.m_fontName, heap ? heap : source.Heap()),
      m_url(source.m_url, heap ? heap : source.Heap()),
      m_image(source.m_image),
      m_fontHandle(source.m_fontHandle),
      m_color(source.m_color),
      m_letterSpacing(source.m_letterSpacing),
      m_size(source.m_size),
      m_style(source.m_style),
      m_presence(source.m_presence)
{
    // The initialisers copied the bare pointers; these calls make the copy an owner, matching the
    // releases in the destructor.
    if (m_image)
        m_image->AddRef();
    if (m_fontHandle)
        m_fontHandle->AddRef();
}

// Does not unlink the format from a pool's free list. A pool must therefore call
// SetPoolFreeList(nullptr) before it gives up the last reference, or the list would keep a
// dangling pointer.
QvxCharFormat::~QvxCharFormat()
{
    if (m_fontHandle)
        m_fontHandle->Release();
    if (m_image)
        m_image->Release();
}

// Reference count and pool links stay those of this object. The font handle and the presence bits
// are taken over together, so the handle's bit still matches it.
QvxCharFormat& QvxCharFormat::operator=(const QvxCharFormat& source)
{
    if (this == &source)
        return *this;
    m_fontName = source.m_fontName;
    m_url = source.m_url;
    Hold(m_image, source.m_image);
    Hold(m_fontHandle, source.m_fontHandle);
    m_color = source.m_color;
    m_letterSpacing = source.m_letterSpacing;
    m_size = source.m_size;
    m_style = source.m_style;
    m_presence = source.m_presence;
    return *this;
}

void QvxCharFormat::InitDefaults()
{
    m_color &= 0xFF000000;
    m_presence |= kHasColor;
    // The setters drop a cached font only on a real change, so a format that already has this name
    // and is neither bold nor italic keeps its font. The size 240 is 12 points in twips.
    SetFontName("Times New Roman");
    SetFontSizeTwips(240);
    SetBold(false);
    SetItalic(false);
    SetUnderline(false);
    SetKerning(false);
    // Opaque but unstated: merging these defaults into another format still brings the alpha byte
    // along, since a stated colour carries the whole word.
    m_color |= 0xFF000000;
    m_presence &= uint16_t(~kHasAlpha);
    m_letterSpacing = 0;
    m_presence &= uint16_t(~kHasLetterSpacing);
    ClearUrl();
}

// --- Font name ---------------------------------------------------------------------

bool QvxCharFormat::AssignFontName(const VString& name)
{
    // The comparison needs the old name, so it comes before Assign. A handle resolved for another
    // name would otherwise go on being used for this one; a change of letter case alone keeps it.
    if (m_fontHandle && VString::CompareNoCase(name, m_fontName) != 0)
        DropFontHandle();
    if (!m_fontName.Assign(name.ToCStr(), ptrdiff_t(name.GetSize())))
        return false;
    m_presence |= kHasFontName;
    // The bit is set or cleared on each assignment, so going from "Arial, Helvetica" to "Arial"
    // turns it on again.
    if (HasComma(m_fontName))
        m_presence &= uint16_t(~kSingleFontName);
    else
        m_presence |= kSingleFontName;
    return true;
}

bool QvxCharFormat::SetFontName(const char* text, ptrdiff_t byteCount)
{
    VString name;
    // Null text skips the copy and leaves an empty name, which is then stated like any other.
    if (text && !name.Assign(text, byteCount < 0 ? ptrdiff_t(std::strlen(text)) : byteCount))
        return false;
    return AssignFontName(name);
}

bool QvxCharFormat::SetFontName(const char16_t* text, ptrdiff_t count)
{
    VString name;
    if (text && count != 0 && !name.AppendWide(text, count))
        return false;
    return AssignFontName(name);
}

bool QvxCharFormat::SetFontName(const VString& name)
{
    return AssignFontName(name);
}

const VString& QvxCharFormat::GetFontName() const
{
    // The field can still hold text after its bit was withdrawn, so the bit decides. The empty
    // name is a file-level constant, which keeps the returned reference valid.
    return (m_presence & kHasFontName) ? m_fontName : kNoFontName;
}

// --- Size, spacing, colour ---------------------------------------------------------

void QvxCharFormat::SetFontSize(float points)
{
    // NaN fails this comparison and so takes the branch for the largest size.
    if (points < kMaxSizePoints)
        m_size = uint16_t(PointsToTwips(points));
    else
        m_size = kMaxSize;
    m_presence |= kHasSize;
}

void QvxCharFormat::SetFontSizeTwips(uint16_t twips)
{
    m_size = twips;
    m_presence |= kHasSize;
}

void QvxCharFormat::SetLetterSpacing(float points)
{
    // The unsigned casts keep the low 16 bits without saturating: -1.5 points give -30, while 2000
    // points give 40000, which is stored as -25536.
    m_letterSpacing = int16_t(uint16_t(uint32_t(PointsToTwips(points))));
    m_presence |= kHasLetterSpacing;
}

void QvxCharFormat::SetLetterSpacingTwips(int16_t twips)
{
    m_letterSpacing = twips;
    m_presence |= kHasLetterSpacing;
}

void QvxCharFormat::SetColor(uint32_t color)
{
    m_color = color;
    m_presence |= kHasColor;
}

void QvxCharFormat::SetAlpha(uint8_t alpha)
{
    m_color = (m_color & 0x00FFFFFF) | (uint32_t(alpha) << 24);
    m_presence |= kHasAlpha;
}

// --- Style -------------------------------------------------------------------------

void QvxCharFormat::SetStyleBit(uint8_t bit, uint16_t presence, bool on)
{
    if (on)
        m_style |= bit;
    else
        m_style &= uint8_t(~bit);
    // Switching off states the attribute too; that is how a merge can turn bold off instead of
    // leaving it alone.
    m_presence |= presence;
}

void QvxCharFormat::SetBold(bool on)
{
    // Tested before the bit changes, since IsBold reads the current style. Setting the same value
    // again keeps the cached font.
    if (m_fontHandle && IsBold() != on)
        DropFontHandle();
    SetStyleBit(kBold, kHasBold, on);
}

void QvxCharFormat::SetItalic(bool on)
{
    if (m_fontHandle && IsItalic() != on)
        DropFontHandle();
    SetStyleBit(kItalic, kHasItalic, on);
}

void QvxCharFormat::SetUnderline(bool on)
{
    // Underline and kerning do not take part in choosing the font, so the cached one stays.
    SetStyleBit(kUnderline, kHasUnderline, on);
}

void QvxCharFormat::SetKerning(bool on)
{
    SetStyleBit(kKerning, kHasKerning, on);
}

void QvxCharFormat::ClearKerning()
{
    // The style bit goes along with the presence bit because operator== and Hash read the whole
    // style byte, stated or not.
    m_style &= uint8_t(~kKerning);
    m_presence &= uint16_t(~kHasKerning);
}

// --- Link --------------------------------------------------------------------------

bool QvxCharFormat::SetUrl(const char* text, ptrdiff_t byteCount)
{
    VString url;
    if (text && !url.Assign(text, byteCount < 0 ? ptrdiff_t(std::strlen(text)) : byteCount))
        return false;
    return SetUrl(url);
}

bool QvxCharFormat::SetUrl(const char16_t* text, ptrdiff_t count)
{
    VString url;
    if (text && count != 0 && !url.AppendWide(text, count))
        return false;
    return SetUrl(url);
}

bool QvxCharFormat::SetUrl(const VString& url)
{
    if (!m_url.Assign(url.ToCStr(), ptrdiff_t(url.GetSize())))
        return false;
    // An empty URL is stated as well, although HasUrl reports false for it. Merging such a format
    // removes the link of the one it is merged into.
    m_presence |= kHasUrl;
    return true;
}

void QvxCharFormat::ClearUrl()
{
    m_url.Clear();
    m_presence &= uint16_t(~kHasUrl);
}

void QvxCharFormat::Withdraw(uint16_t presence)
{
    // Withdrawing the colour resets the whole word, alpha byte included: 0x80112233 becomes
    // 0xFF000000. Withdrawing only the alpha gives 0xFF112233.
    if (presence & kHasColor)
        m_color = 0xFF000000;
    if (presence & kHasAlpha)
        m_color |= 0xFF000000;
    if (presence & kHasSize)
        m_size = 0;
    if (presence & kHasLetterSpacing)
        m_letterSpacing = 0;
    const uint8_t styles = uint8_t(((presence & kHasBold) ? kBold : 0) | ((presence & kHasItalic) ? kItalic : 0) |
                                   ((presence & kHasUnderline) ? kUnderline : 0) |
                                   ((presence & kHasKerning) ? kKerning : 0));
    // The cached font is dropped only if a withdrawn bold or italic was on; clearing a bit that is
    // already off does not change the face.
    if ((styles & (kBold | kItalic)) & m_style)
        DropFontHandle();
    m_style &= uint8_t(~styles);
    if (presence & kHasUrl)
        m_url.Clear();
    if (presence & kHasFontName)
        presence |= kSingleFontName;
    m_presence &= uint16_t(~presence);
}

// --- Inline image and cached font --------------------------------------------------

void QvxCharFormat::SetImage(QvxTextImage* image)
{
    Hold(m_image, image);
    // Null raises the bit as well, so a merge can carry "no image" over an existing one.
    m_presence |= kHasImage;
}

void QvxCharFormat::SetFontHandle(QvxResolvedFont* font)
{
    Hold(m_fontHandle, font);
    m_presence |= kHasFontHandle;
}

void QvxCharFormat::DropFontHandle()
{
    // Pointer and bit are cleared before Release, so the format is already consistent if that call
    // destroys the font. Without a handle this only clears the bit.
    QvxResolvedFont* font = m_fontHandle;
    m_fontHandle = nullptr;
    m_presence &= uint16_t(~kHasFontHandle);
    if (font)
        font->Release();
}

// --- Combining and comparing -------------------------------------------------------

QvxCharFormat* QvxCharFormat::Merge(const QvxCharFormat& other) const
{
    VMemoryHeap* heap = Heap();
    QvxCharFormat* result = new (heap) QvxCharFormat(*this, heap);
    if (!result)
        return nullptr;
    result->MergeFrom(other);
    return result;
}

void QvxCharFormat::MergeFrom(const QvxCharFormat& other)
{
    // Silent attributes are skipped: over a bold format, one that states bold off gives regular
    // text, and one that says nothing about bold leaves it on.
    const uint16_t stated = other.m_presence;
    if (stated & kHasBold)
        SetBold(other.IsBold());
    if (stated & kHasItalic)
        SetItalic(other.IsItalic());
    if (stated & kHasUnderline)
        SetUnderline(other.IsUnderline());
    if (stated & kHasKerning)
        SetKerning(other.IsKerning());
    // The alpha byte comes with the colour. Over 0x80112233, a stated colour 0xFF445566 replaces
    // all of it, while a stated alpha 0x40 alone gives 0x40112233.
    if (stated & kHasColor)
        SetColor(other.m_color);
    if (stated & kHasAlpha)
        SetAlpha(other.GetAlpha());
    if (stated & kHasLetterSpacing)
        SetLetterSpacingTwips(other.m_letterSpacing);
    if (stated & kHasSize)
        SetFontSizeTwips(other.m_size);
    if (stated & kHasFontName)
        SetFontName(other.m_fontName);
    // Must follow bold, italic and font name, because those setters can drop the cached font and
    // would discard the handle just taken over.
    if (stated & kHasFontHandle)
        SetFontHandle(other.m_fontHandle);
    if (stated & kHasUrl)
    {
        // A stated empty URL takes the link away, and the result then no longer states one.
        if (other.m_url.IsEmpty())
            ClearUrl();
        else
            SetUrl(other.m_url);
    }
    if (stated & kHasImage)
        SetImage(other.m_image);
}

QvxCharFormat* QvxCharFormat::Common(const QvxCharFormat& other) const
{
    VMemoryHeap* heap = other.Heap();
    QvxCharFormat* result = new (heap) QvxCharFormat(heap);
    if (!result)
        return nullptr;
    const uint16_t both = m_presence & other.m_presence;
    struct StyleRow
    {
        uint16_t presence;
        uint8_t bit;
    };
    const StyleRow styles[] = {{kHasBold, kBold}, {kHasItalic, kItalic}, {kHasUnderline, kUnderline},
                               {kHasKerning, kKerning}};
    for (const StyleRow& row : styles)
    {
        // Two attributes stated off agree just as two stated on do. SetStyleBit is enough here, as
        // the new format has no cached font to drop.
        if ((both & row.presence) && (m_style & row.bit) == (other.m_style & row.bit))
            result->SetStyleBit(row.bit, row.presence, (m_style & row.bit) != 0);
    }
    // Whole words are compared, so colours that differ only in alpha are not common. With
    // 0x80112233 and 0x80445566, both stating alpha, only the alpha survives and the result holds
    // 0x80000000.
    if ((both & kHasColor) && m_color == other.m_color)
        result->SetColor(m_color);
    if ((both & kHasAlpha) && GetAlpha() == other.GetAlpha())
        result->SetAlpha(GetAlpha());
    if ((both & kHasLetterSpacing) && m_letterSpacing == other.m_letterSpacing)
        result->SetLetterSpacingTwips(m_letterSpacing);
    if ((both & kHasSize) && m_size == other.m_size)
        result->SetFontSizeTwips(m_size);
    if ((both & kHasFontName) && VString::CompareNoCase(m_fontName, other.m_fontName) == 0)
        result->SetFontName(m_fontName);
    // Handles, like the images below, must be the same object here, which is stricter than
    // operator==.
    if ((both & kHasFontHandle) && m_fontHandle == other.m_fontHandle)
        result->SetFontHandle(m_fontHandle);
    if (HasUrl() && other.HasUrl() && VString::CompareNoCase(m_url, other.m_url) == 0)
        result->SetUrl(m_url);
    if ((both & kHasImage) && m_image == other.m_image)
        result->SetImage(m_image);
    return result;
}

bool QvxCharFormat::operator==(const QvxCharFormat& other) const
{
    // Equal presence words let the checks below test the bit on one side only. Style, colour and
    // size are compared even when unstated, which is why withdrawn fields go back to their
    // defaults.
    if (m_presence != other.m_presence || m_style != other.m_style || m_color != other.m_color ||
        m_size != other.m_size)
        return false;
    if ((m_presence & kHasFontName) && VString::CompareNoCase(m_fontName, other.m_fontName) != 0)
        return false;
    if (m_letterSpacing != other.m_letterSpacing)
        return false;
    if (m_presence & kHasFontHandle)
    {
        // Different objects still match if they came from the same resolution; a null handle
        // matches only another null.
        if (m_fontHandle != other.m_fontHandle &&
            !(m_fontHandle && other.m_fontHandle && SameResolvedFont(*m_fontHandle, *other.m_fontHandle)))
            return false;
    }
    const bool url = HasUrl();
    if (url != other.HasUrl())
        return false;
    if (url && VString::CompareNoCase(m_url, other.m_url) != 0)
        return false;
    return SameImage(m_image, other.m_image);
}

uint32_t QvxCharFormat::Hash() const
{
    uint32_t words[4];
    words[0] = ((m_presence & (kHasColor | kHasAlpha)) ? m_color : 0) | (uint32_t(m_style) << 24);
    // The fields overlap on purpose of space: a size of 240 with presence 0x0009 gives 0x09F00000,
    // while a negative spacing fills the upper bits too. The shift keeps just the low eight
    // presence bits. Collisions from this are settled by operator==.
    words[1] = ((m_presence & kHasLetterSpacing) ? uint32_t(int32_t(m_letterSpacing)) : 0) |
               ((m_presence & kHasSize) ? uint32_t(m_size) << 16 : 0) | (uint32_t(m_presence) << 24);
    // Only whether a handle exists goes in, because operator== accepts two different objects and
    // hashing their addresses would separate equal formats.
    words[2] = m_fontHandle ? 1 : 0;
    words[3] = ((m_presence & kHasImage) && m_image) ? m_image->Hash() : 0;
    uint32_t h = QvxFormatHash::Words(words, 4, QvxFormatHash::kSeed);
    // Hashed without regard to case, as operator== compares names and URLs that way.
    if (m_presence & kHasFontName)
        h ^= VString::HashBytesNoCase(m_fontName.ToCStr(), m_fontName.GetSize());
    if (HasUrl())
        h ^= VString::HashBytesNoCase(m_url.ToCStr(), m_url.GetSize());
    return h;
}

// Either match is enough: formats with different names still refer to the same font when they
// share a cached handle. Both sides must state the attribute that is compared.
bool QvxCharFormat::SameFontReference(const QvxCharFormat& other) const
{
    if ((m_presence & kHasFontName) && (other.m_presence & kHasFontName) &&
        VString::CompareNoCase(m_fontName, other.m_fontName) == 0)
        return true;
    return (m_presence & kHasFontHandle) && (other.m_presence & kHasFontHandle) &&
           m_fontHandle == other.m_fontHandle;
}

bool QvxCharFormat::SameFont(const QvxCharFormat& other) const
{
    // XOR leaves the differing style bits, and the mask ignores underline and kerning.
    return SameFontReference(other) && ((m_style ^ other.m_style) & (kBold | kItalic)) == 0;
}

bool QvxCharFormat::SameFontAttributes(const QvxCharFormat& other) const
{
    // Colour, alpha, size, kerning and spacing are compared whether stated or not. Bold, italic,
    // underline, URL and image play no part.
    return SameFontReference(other) && ((m_color ^ other.m_color) & 0x00FFFFFF) == 0 &&
           GetAlpha() == other.GetAlpha() && m_size == other.m_size &&
           ((m_style ^ other.m_style) & kKerning) == 0 && m_letterSpacing == other.m_letterSpacing;
}
