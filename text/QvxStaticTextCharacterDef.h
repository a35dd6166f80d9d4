#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"
#include "loader/movie/QvxCharacterDefinition.h"
#include "loader/resource/QvxResourceHandle.h"

class QvxMovieLoadData;
class QvxStream;

// One glyph of a static text run: the font's glyph index and the advance to the next
// glyph's origin, in twips.
struct QvxStaticTextGlyph
{
    uint32_t glyphIndex;
    float advance;
};

// One glyph record of a DefineText tag with the text style in force for it. Runs live in
// the heap of their definition.
class QvxStaticTextRun : public VHeapObject
{
public:
    VArray<QvxStaticTextGlyph, VElementTraits<QvxStaticTextGlyph>, VOwnerStorage<258>> glyphs;
    QvxResourceHandle font;   // kind 0 holds the font resource
    uint32_t color = 0;       // 0xAARRGGBB
    float xOffset = 0.0f;     // twips: the first glyph's origin
    float yOffset = 0.0f;     // twips: the baseline
    float textHeight = 0.0f;  // twips
    uint16_t fontId = 0;      // as read, for messages
};

// The loaded form of DefineText (11) and DefineText2 (33): pre-laid-out glyph runs in a
// text rectangle under a text matrix (type 0x8200). The static text instance lays the
// runs out into lines when it is placed.
class QvxStaticTextCharacterDef : public QvxCharacterDefinition
{
public:
    enum : uint8_t
    {
        kCsmSettings = 0x01,        // a CSMTextSettings tag named the definition
        kImportedFontsChecked = 0x02,  // set by the first instance
    };

    QvxStaticTextCharacterDef() = default;

    uint16_t TypeCode() const override { return kQvxResourceStaticText; }
    // Points on the rectangle's edges are inside.
    bool HitTest(const VPointF& point, int testKind, QvxDisplayCharacter* character) override;
    VRectF Bounds() override { return m_textRect; }
    // A static text instance (QvxStaticTextInstance) below `parent`, laid out with the
    // fonts of `definition`; null when memory ran out. Only the player places characters,
    // so an export never makes one.
    QvxCharacter* MakeInstance(QvxCharacter* parent, uint32_t characterId, QvxMovieDefinition* definition) override;

    // Reads the tag body after the character id; `tagCode` 33 reads RGBA colours, other
    // codes RGB ones (opaque). Fonts are looked up among the resources that `data` holds
    // so far (none without data). Reading past the data gives zeros, which end the
    // records, so the stream should end with the tag. False only when a run could not be
    // stored for want of memory (the runs read so far stay).
    bool Read(QvxStream& stream, QvxMovieLoadData* data, uint32_t tagCode);

    const VRectF& TextRect() const { return m_textRect; }
    const VMatrix2D& TextMatrix() const { return m_textMatrix; }
    uint32_t RunCount() const { return m_runs.Size(); }
    const QvxStaticTextRun& RunAt(uint32_t index) const { return *m_runs[index]; }
    uint8_t Flags() const { return m_flags; }
    void AddFlags(uint8_t flags) { m_flags = uint8_t(m_flags | flags); }

protected:
    // Frees the runs, releasing the fonts they hold.
    ~QvxStaticTextCharacterDef() override;

private:
    VRectF m_textRect;
    VMatrix2D m_textMatrix;
    VArray<QvxStaticTextRun*, VElementTraits<QvxStaticTextRun*>, VOwnerStorage<258>> m_runs;
    uint8_t m_flags = 0;
};
