/*
 * Reads a static text definition from its tag and keeps it as a list of runs, each with its font,
 * colour, offsets, height and glyphs. Read carries the style in local variables from record to
 * record and copies it into each run, so a run can be used without looking at the ones before it.
 * The definition owns the runs and deletes them in its destructor, including those stored before a
 * failed read. Instances are made from it by MakeInstance.
 */
#include "text/QvxStaticTextCharacterDef.h"

#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagCode.h"
#include "text/QvxStaticTextInstance.h"

QvxStaticTextCharacterDef::~QvxStaticTextCharacterDef()
{
    for (QvxStaticTextRun* run : m_runs)
        delete run;
    m_runs.Clear();
}

// Tests the text rectangle alone, edges included. Glyph shapes play no part, and m_textMatrix is
// not applied to the point.
bool QvxStaticTextCharacterDef::HitTest(const VPointF& point, int testKind, QvxDisplayCharacter* character)
{
    (void)testKind;
    (void)character;
    return point.x >= m_textRect.left && point.x <= m_textRect.right && point.y >= m_textRect.top &&
           point.y <= m_textRect.bottom;
}

QvxCharacter* QvxStaticTextCharacterDef::MakeInstance(QvxCharacter* parent, uint32_t characterId,
                                                      QvxMovieDefinition* definition)
{
    return QvxStaticTextInstance::Make(this, definition, parent, characterId);
}

bool QvxStaticTextCharacterDef::Read(QvxStream& stream, QvxMovieLoadData* data, uint32_t tagCode)
{
    stream.ReadRectangle(&m_textRect);
    stream.TraceParse("  TextRect = { l: %f, t: %f, r: %f, b: %f }\n", double(m_textRect.left), double(m_textRect.top),
                      double(m_textRect.right), double(m_textRect.bottom));
    stream.ReadAffineMatrix(&m_textMatrix);
    stream.TraceParse("  mat:\n");
    stream.TraceMatrix(m_textMatrix);
    const int glyphBits = stream.ReadU8();
    const int advanceBits = stream.ReadU8();
    stream.TraceParse("begin text records\n");

    // The style carried from record to record.
    QvxResourceHandle font;
    uint16_t fontId = 0;
    uint32_t color = 0;
    float xOffset = 0.0f;
    float yOffset = 0.0f;
    float textHeight = 0.0f;

    bool stored = true;
    // Non-zero bytes are taken in turn as style flags and as a glyph count from 1 to 255;
    // styleNext says which is due. A zero ends the records in either place.
    bool styleNext = true;
    for (;;)
    {
        const uint8_t byte = stream.ReadU8();
        if (byte == 0)
            break;
        if (styleNext)
        {
            stream.TraceParse("  text style change\n");
            const bool hasFont = (byte & 0x08) != 0;
            if (hasFont)
            {
                fontId = stream.ReadU16();
                stream.TraceParse("  HasFont: font id = %d\n", int(fontId));
                QvxResourceHandle found;
                // An id that is not found clears the handle, so the run does not keep the previous
                // record's font; fontId still holds the id that was read.
                if (data && data->HandleById(&found, fontId))
                    font = found;
                else
                    font.Clear();
            }
            if (byte & 0x04)
            {
                color = (tagCode == kQvxTagDefineText2 ? stream.ReadColorRgba() : stream.ReadColorRgb()).argb;
                stream.TraceParse("  HasColor\n");
            }
            if (byte & 0x01)
            {
                xOffset = float(stream.ReadS16());
                stream.TraceParse("  XOffset = %g\n", double(xOffset));
            }
            if (byte & 0x02)
            {
                yOffset = float(stream.ReadS16());
                stream.TraceParse("  YOffset = %g\n", double(yOffset));
            }
            // The height depends on the font flag but follows the offsets in the stream. Reading
            // it together with the font id would shift every later field.
            if (hasFont)
            {
                textHeight = float(stream.ReadU16());
                stream.TraceParse("  TextHeight = %g\n", double(textHeight));
            }
            styleNext = false;
            continue;
        }
        styleNext = true;

        void* block = VMemory::GlobalHeap->AllocInOwnerHeap(this, sizeof(QvxStaticTextRun), &VAllocInfo::CharDefs);
        QvxStaticTextRun* run = block ? new (block) QvxStaticTextRun : nullptr;
        // PushBack comes last in the chain, so on failure the run is not in the list yet and is
        // deleted here without being freed twice.
        if (!run || !run->glyphs.Resize(byte) || !m_runs.PushBack(run))
        {
            delete run;
            stored = false;
            break;
        }
        run->font = font;
        run->fontId = fontId;
        run->color = color;
        run->xOffset = xOffset;
        run->yOffset = yOffset;
        run->textHeight = textHeight;
        float advances = 0.0f;
        for (QvxStaticTextGlyph& glyph : run->glyphs)
        {
            glyph.glyphIndex = stream.ReadBits(glyphBits);
            glyph.advance = float(stream.ReadSignedBits(advanceBits));
            advances += glyph.advance;
        }
        // The next run starts where this one ended unless its style states an X offset: from 100,
        // advances of 50 and 60 lead to 210.
        xOffset += advances;
        stream.TraceParse("  GlyphRecords: count = %d\n", int(byte));
    }
    stream.TraceParse("end text records\n");
    return stored;
}
