#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/text/VString.h"

class QvxResolvedFont;
class QvxTextImage;
class VMemoryHeap;

// How a run of characters looks: font, size, colour, style, letter spacing, link and
// inline image. Every attribute has a presence bit, so a format can say that bold is
// off, that it is on, or nothing about it: a merge overrides only what the later format
// states, and the common part of two formats keeps what both state alike.
//
// Counted without interlocking (formats belong to the thread of their movie). Formats
// shared through a format pool are immutable for their holders: a holder that wants a
// change copies, changes the copy and interns it again. The font name and the URL live
// in the heap the format was made for.
class QvxCharFormat : public VRefCountedPlain
{
public:
    // Presence bits.
    enum : uint16_t
    {
        kHasColor = 0x0001,  // the RGB part; the whole colour word travels with it
        kHasLetterSpacing = 0x0002,
        kHasFontName = 0x0004,
        kHasSize = 0x0008,
        kHasBold = 0x0010,
        kHasItalic = 0x0020,
        kHasUnderline = 0x0040,
        kHasKerning = 0x0080,
        kHasUrl = 0x0100,
        kHasImage = 0x0200,
        kHasAlpha = 0x0400,       // the top byte of the colour
        kHasFontHandle = 0x0800,  // a resolved font is cached
        kSingleFontName = 0x1000, // the name holds no comma
    };
    // Style bits.
    enum : uint8_t
    {
        kBold = 0x01,
        kItalic = 0x02,
        kUnderline = 0x04,
        kKerning = 0x08,
    };
    // The size that stands for 3276.8 points or more.
    static constexpr uint16_t kMaxSize = 0xFFFF;

    // Nothing stated: colour 0xFF000000, size, spacing and style 0, empty name and URL
    // made in `heap`.
    explicit QvxCharFormat(VMemoryHeap* heap);
    // A copy whose strings are made in `heap` (null: the source's heap); the image and
    // the font handle gain a reference.
    QvxCharFormat(const QvxCharFormat& source, VMemoryHeap* heap);
    QvxCharFormat(const QvxCharFormat& source) : QvxCharFormat(source, nullptr) {}
    QvxCharFormat& operator=(const QvxCharFormat& source);

    // The default text format: black, "Times New Roman", 12 points, bold, italic,
    // underline and kerning stated off, opaque alpha without its bit, no spacing or URL.
    // The image is left as it is.
    void InitDefaults();

    // The heap in which the format's strings are made.
    VMemoryHeap* Heap() const { return m_fontName.GetStoredHeap(); }
    uint16_t Presence() const { return m_presence; }
    bool Has(uint16_t bits) const { return (m_presence & bits) == bits; }
    uint8_t Style() const { return m_style; }

    // --- Font name -----------------------------------------------------------------
    // Replaces the name (UTF-8 with a byte count, UTF-16 with a unit count, -1 meaning up
    // to the NUL) and states it; a name without a comma is a single name. A cached font is
    // dropped when the new name differs from the old one other than in letter case.
    bool SetFontName(const char* text, ptrdiff_t byteCount = -1);
    bool SetFontName(const char16_t* text, ptrdiff_t count);
    bool SetFontName(const VString& name);
    // The name when it is stated, else an empty string.
    const VString& GetFontName() const;

    // --- Size, spacing, colour -----------------------------------------------------
    // Points below 3276.8 become twips truncated toward zero; more (or NaN) kMaxSize.
    void SetFontSize(float points);
    // Twips as stored (kMaxSize for very large sizes).
    uint16_t GetFontSize() const { return m_size; }
    void SetFontSizeTwips(uint16_t twips);
    // Points x 20 truncated toward zero, kept in 16 bits as they are.
    void SetLetterSpacing(float points);
    int16_t GetLetterSpacing() const { return m_letterSpacing; }
    void SetLetterSpacingTwips(int16_t twips);
    // The whole colour word 0xAARRGGBB; states the colour (not the alpha).
    void SetColor(uint32_t color);
    uint32_t GetColor() const { return m_color; }
    // Replaces the top byte of the colour and states the alpha.
    void SetAlpha(uint8_t alpha);
    uint8_t GetAlpha() const { return uint8_t(m_color >> 24); }

    // --- Style ---------------------------------------------------------------------
    // Bold and italic choose the font: a change of value drops a cached font.
    void SetBold(bool on);
    void SetItalic(bool on);
    void SetUnderline(bool on);
    void SetKerning(bool on);
    // Kerning off and no longer stated.
    void ClearKerning();
    bool IsBold() const { return (m_style & kBold) != 0; }
    bool IsItalic() const { return (m_style & kItalic) != 0; }
    bool IsUnderline() const { return (m_style & kUnderline) != 0; }
    bool IsKerning() const { return (m_style & kKerning) != 0; }

    // --- Link ----------------------------------------------------------------------
    bool SetUrl(const char* text, ptrdiff_t byteCount = -1);
    bool SetUrl(const char16_t* text, ptrdiff_t count);
    bool SetUrl(const VString& url);
    void ClearUrl();
    // Withdraws the attributes of the presence bits: each is no longer stated and its
    // field goes back to what a new format holds (colour word 0xFF000000, an opaque alpha
    // byte, size and spacing 0, style bits off, no URL). A withdrawn font name keeps its
    // text but no longer counts as a single name.
    void Withdraw(uint16_t presence);
    // A URL is stated and not empty.
    bool HasUrl() const { return (m_presence & kHasUrl) != 0 && !m_url.IsEmpty(); }
    const VString& GetUrl() const { return m_url; }

    // --- Inline image and cached font ----------------------------------------------
    // States the image (null included), holding the new one with a reference.
    void SetImage(QvxTextImage* image);
    // The image when it is stated, else null.
    QvxTextImage* GetImage() const { return (m_presence & kHasImage) ? m_image : nullptr; }
    // Caches a resolved font (null included) with a reference.
    void SetFontHandle(QvxResolvedFont* font);
    // The cached font, or null.
    QvxResolvedFont* GetFontHandle() const { return (m_presence & kHasFontHandle) ? m_fontHandle : nullptr; }
    void DropFontHandle();

    // --- Combining and comparing ---------------------------------------------------
    // A new format (in this format's heap): this one overridden by what `other` states.
    // Null without memory.
    QvxCharFormat* Merge(const QvxCharFormat& other) const;
    // The same in place: this format overridden by what `other` states.
    void MergeFrom(const QvxCharFormat& other);
    // A new format (in the other's heap) stating only what both state with equal values.
    QvxCharFormat* Common(const QvxCharFormat& other) const;
    // The equality of interning: names and URLs compare without regard to case.
    bool operator==(const QvxCharFormat& other) const;
    bool operator!=(const QvxCharFormat& other) const { return !(*this == other); }
    // Equal formats hash alike.
    uint32_t Hash() const;
    // The same face: the same stated name (without regard to case) or the same cached
    // font, and the same bold and italic bits.
    bool SameFont(const QvxCharFormat& other) const;
    // The same face (name or cached font) and the same colour, alpha, size, kerning and
    // letter spacing.
    bool SameFontAttributes(const QvxCharFormat& other) const;

    // Releases the font handle, the image and both strings. Public: holders build the
    // formats they intern on the stack or inside other objects; a counted format is
    // destroyed only by its last Release.
    ~QvxCharFormat() override;

    // --- Counting --------------------------------------------------------------------
    // The formats of a pool that only the pool still holds, linked through the formats
    // themselves: what a purge frees, found without a walk over the pool.
    struct PoolFreeList
    {
        QvxCharFormat* head = nullptr;
        uint32_t count = 0;
    };
    // The base's counting; a pooled format also joins its pool's free list when the
    // pool's reference becomes the only one, and leaves it when another holder comes.
    void AddRef()
    {
        VRefCountedPlain::AddRef();
        if (m_poolFree && GetRefCount() == 2)
            LeaveFreeList();
    }
    int32_t Release()
    {
        if (m_poolFree && GetRefCount() == 2)
            JoinFreeList();
        return VRefCountedPlain::Release();
    }
    // For the pool that holds the format with one of its references: the free list the
    // format keeps itself on while that reference is its only one, or null when the pool
    // lets the format go.
    void SetPoolFreeList(PoolFreeList* list)
    {
        if (m_poolFree && GetRefCount() == 1)
            LeaveFreeList();
        m_poolFree = list;
        if (m_poolFree && GetRefCount() == 1)
            JoinFreeList();
    }

private:
    void JoinFreeList()
    {
        m_freePrev = nullptr;
        m_freeNext = m_poolFree->head;
        if (m_freeNext)
            m_freeNext->m_freePrev = this;
        m_poolFree->head = this;
        ++m_poolFree->count;
    }
    void LeaveFreeList()
    {
        if (m_freePrev)
            m_freePrev->m_freeNext = m_freeNext;
        else
            m_poolFree->head = m_freeNext;
        if (m_freeNext)
            m_freeNext->m_freePrev = m_freePrev;
        m_freePrev = m_freeNext = nullptr;
        --m_poolFree->count;
    }
    bool SameFontReference(const QvxCharFormat& other) const;
    bool AssignFontName(const VString& name);
    void SetStyleBit(uint8_t bit, uint16_t presence, bool on);

    VStringInHeap m_fontName;
    VStringInHeap m_url;
    QvxTextImage* m_image = nullptr;
    QvxResolvedFont* m_fontHandle = nullptr;
    // Not part of the value: neither copied nor assigned.
    PoolFreeList* m_poolFree = nullptr;
    QvxCharFormat* m_freePrev = nullptr;
    QvxCharFormat* m_freeNext = nullptr;
    uint32_t m_color = 0xFF000000;
    int16_t m_letterSpacing = 0;
    uint16_t m_size = 0;
    uint8_t m_style = 0;
    uint16_t m_presence = 0;
};
