/*
 * Breaks a paragraph into lines and stores each one in the line buffer. Characters are taken one
 * at a time: each is measured, tested against the margin, and either appended to the line being
 * built or made to close it. The line being built is the m_state value plus the valid front part
 * of m_entries and m_refs, so saving and restoring m_state is enough to go back to an earlier
 * point. An advance stays pending until the next character is known, because kerning may still
 * change it. FinishLine turns the state into a stored line, and StartLine must follow before more
 * text is added.
 */
#include "text/layout/QvxParagraphFormatter.h"

#include <cmath>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "kernel/math/VRectF.h"
#include "kernel/math/VSaturate.h"
#include "text/QvxCharFormat.h"
#include "text/QvxImageSubstitutions.h"
#include "text/QvxParaFormat.h"
#include "text/QvxTextImage.h"
#include "text/QvxTextViewListener.h"
#include "text/document/QvxParagraph.h"
#include "text/document/QvxTextDocument.h"
#include "text/edit/QvxCompositionSpan.h"
#include "text/layout/QvxFormattedLines.h"
#include "text/layout/QvxLineBreakTable.h"

namespace
{
// In twips, like all positions here. A bullet starts at 700 - 300 = 400 and its text at 700.
constexpr float kBulletOffset = 700.0f;
constexpr float kBulletAdvance = 300.0f;
constexpr float kImagePadding = 40.0f;
// Both line-break options: break around CJK characters and honour the barred pairs.
constexpr uint32_t kBreakOptions = 0x06;

// Half away from zero, in single precision.
inline float RoundHalfAway(float v)
{
    return std::round(v);
}

// Rounded half away from zero to an integer, saturating.
inline int32_t RoundedInt(float v)
{
    return VSaturate_ToInt32(RoundHalfAway(v));
}

inline bool IsWhiteSpace(uint32_t c)
{
    // The 0 terminator counts as white here, but the no-break space 0xA0 does not;
    // MeasureCharacter treats that one as space-like on its own.
    return c == 0 || c == 9 || c == 13 || c == 32 || c == 0x3000;
}

inline QvxTypeface* TypefaceOf(QvxResolvedFont* font)
{
    return font && font->FontResource() ? font->FontResource()->Typeface() : nullptr;
}
} // namespace

QvxParagraphFormatter::QvxParagraphFormatter(const QvxFormatterSettings& settings, QvxFormattedLines* lines)
    : m_settings(settings), m_lines(lines), m_fonts(settings.fonts)
{
}

QvxParagraphFormatter::~QvxParagraphFormatter()
{
    m_fonts.Clear();
}

bool QvxParagraphFormatter::AddRef(uint8_t kind, QvxLayoutRef ref)
{
    // Kind 0 is a colour, 1 a font, 2 an image. No reference is counted here: slots past
    // m_state.refs are simply overwritten after a rewind, and FinishLine counts those that reach a
    // line.
    RefSlot slot;
    slot.ref = ref;
    slot.kind = kind;
    if (m_refs.Size() <= m_state.refs)
    {
        if (!m_refs.Resize(m_state.refs + 1))
            return false;
    }
    m_refs[m_state.refs++] = slot;
    return true;
}

void QvxParagraphFormatter::StartLine(uint32_t position)
{
    // Resetting the whole state keeps pen, metrics, space counts and tab index of the finished
    // line out of the new one. Entries and references need no clearing, as their counts restart.
    LineState fresh;
    fresh.position = position;
    m_state = fresh;
    m_haveBreak = false;
    m_lineTextPos = int32_t(m_paragraphStart + position);
}

void QvxParagraphFormatter::SetPendingAdvance(int32_t advance)
{
    // A line without entries has nothing pending.
    if (m_state.lastEntry >= 0)
        m_entries[uint32_t(m_state.lastEntry)].SetAdvance(advance);
}

void QvxParagraphFormatter::TakeFontMetrics(QvxTypeface* typeface, float scale)
{
    if (!typeface)
        return;
    // A typeface that gives no ascent or descent gets 960 and 64 units. At 12 pixels the scale is
    // 12 * 20 / 1024 = 0.234375, which makes 225 and 15 twips, together 240. The line keeps the
    // largest value of each metric.
    float ascent = typeface->Ascent() == 0.0f ? 960.0f : typeface->Ascent();
    float descent = typeface->Descent() == 0.0f ? 64.0f : typeface->Descent();
    float a = ascent * scale;
    float d = descent * scale;
    float l = typeface->Leading() * scale;
    if (a > m_state.ascent)
        m_state.ascent = a;
    if (d > m_state.descent)
        m_state.descent = d;
    if (l > m_state.leading)
        m_state.leading = l;
}

bool QvxParagraphFormatter::FinishLine(const QvxParagraph& paragraph)
{
    const QvxParaFormat* pf = m_paraFormat;
    // The pending advance of the last character now counts (the paragraph end's does not).
    if (m_state.lastEntry >= 0)
    {
        // There is no next character, so the advance is settled without kerning.
        int32_t last = RoundedInt(m_state.lastAdvance);
        SetPendingAdvance(last);
        if (!(m_entries[uint32_t(m_state.lastEntry)].flags & QvxLayoutGlyph::kParagraphEnd))
            m_state.pen += float(last);
    }
    bool right = pf && pf->IsRightAligned();
    bool centre = pf && pf->IsCenterAligned();
    bool justify = pf && pf->Has(QvxParaFormat::kHasAlignment) && pf->GetAlignment() == QvxParaFormat::kJustify;
    if (right || centre)
    {
        // Counting the right margin as part of the content makes the alignment below leave it free
        // at the right edge.
        m_state.pen += m_rightMargin;
        m_state.visibleEnd += m_rightMargin;
    }
    // Metrics and positions saturate (VSaturate.h): sums are taken in 64 bits.
    int32_t leading = pf && pf->Has(QvxParaFormat::kHasLeading) ? int32_t(pf->GetLeading()) * 20
                                                                 : RoundedInt(m_state.leading);
    int32_t height = RoundedInt(m_state.ascent + m_state.descent);

    int32_t x = VSaturate_ToInt32(m_leftOffset + m_firstIndent);
    int32_t width = m_state.pen > 0.0f ? VSaturate_ToInt32(m_state.pen) : 0;
    // A line that ends its paragraph is not stretched, and neither is one whose only spaces trail;
    // the last test also keeps the divisor below above zero.
    if (justify && (m_settings.options & QvxFormatterSettings::kWordWrap) && !m_state.endsParagraph &&
        m_state.spaces > m_state.trailingSpaces)
    {
        // The room left between the visible end and the right margin. With a text width of 6030,
        // no margins or indents and a visible end of 5700, it is 6000 - 5700 = 300.
        const int64_t n = int64_t(VSaturate_ToInt32(std::trunc(m_settings.textWidth - 30.0f))) -
                          VSaturate_ToInt32(m_rightMargin) - VSaturate_ToInt32(m_leftOffset) -
                          VSaturate_ToInt32(m_firstIndent) - VSaturate_ToInt32(m_state.visibleEnd);
        if (n > 0)
        {
            // Trailing spaces lie beyond the visible end and so do not share the room: 300 twips
            // over four spaces, one of them trailing, gives 100 each. A remainder of the division
            // is not handed out.
            const int64_t each = n / int64_t(m_state.spaces - m_state.trailingSpaces);
            for (uint32_t i = 0; i < m_state.entries; ++i)
                if (m_entries[i].flags & QvxLayoutGlyph::kSpace)
                    m_entries[i].SetAdvance(VSaturate_Int64ToInt32(m_entries[i].GetAdvance() + each));
            width = VSaturate_Int64ToInt32(width + n);
        }
    }
    uint32_t alignment = QvxLayoutLine::kLeft;
    int32_t visibleEnd = VSaturate_ToInt32(m_state.visibleEnd);
    if (right)
    {
        alignment = QvxLayoutLine::kRight;
        // With a text width of 6000, a visible end of 2000 and a right margin of 400, the content
        // counts 2400 and x is 3600, so the text ends at 5600.
        x = VSaturate_Int64ToInt32(int64_t(RoundedInt(m_settings.textWidth)) - visibleEnd);
        if (x < 0)
            x = 0;
        width = visibleEnd;
    }
    else if (centre)
    {
        alignment = QvxLayoutLine::kCenter;
        // Half the content is taken from the middle of the space right of the left offset: width
        // 6000, offset 0 and content 2000 give 3000 - 1000 = 2000. Content wider than the space is
        // held at x 0.
        x = VSaturate_Int64ToInt32(
            int64_t(VSaturate_ToInt32(m_leftOffset)) +
            RoundedInt((m_settings.textWidth - m_leftOffset) * 0.5f - float(visibleEnd / 2)));
        if (x < 0)
            x = 0;
        width = visibleEnd;
    }
    // The x of such a line rests on the text width of this pass, so the flag records that it
    // depends on it.
    if ((right || centre) && ((m_settings.options & QvxFormatterSettings::kAutoSize) || m_settings.textFit))
        m_realign = true;

    int64_t length = int64_t(m_state.characters);
    // The form is chosen from the final values, after justification and alignment have changed the
    // width.
    bool longForm = !QvxLayoutLine::FitsPackedForm(m_settings.autoSizeNone, m_lineTextPos, length, m_state.entries,
                                                   leading, height, width);
    QvxLayoutLine* line = m_lines->CreateLine(m_lineIndex, m_state.entries, m_state.refs, longForm);
    // The failure flag stops the character loop and makes FormatParagraph return 0.
    if (!line)
    {
        m_failed = true;
        return false;
    }
    line->SetParagraphId(paragraph.Id());
    line->SetModCount(paragraph.ModificationCount());
    line->SetTextPos(m_lineTextPos);
    line->SetLength(int32_t(length));
    line->SetBaseline(RoundedInt(m_state.ascent));
    line->SetX(x);
    line->SetY(m_y);
    line->SetWidth(width);
    line->SetHeight(height);
    line->SetLeading(leading);
    line->SetAlignment(alignment);
    QvxLayoutGlyph* glyphs = line->GetGlyphs();
    for (uint32_t i = 0; i < m_state.entries; ++i)
        glyphs[i] = m_entries[i];
    // GetFormatRefs computes the slots from the line's glyph count. That count is not set here, so
    // the line must already carry it from CreateLine.
    QvxLayoutRef* refs = line->GetFormatRefs();
    for (uint32_t i = 0; i < m_state.refs; ++i)
    {
        // The line takes a reference of its own for each font and image slot;
        // QvxLayoutLine::ReleaseRefs gives them back.
        refs[i] = m_refs[i].ref;
        if (m_refs[i].kind == 1 && refs[i].font)
            refs[i].font->AddRef();
        else if (m_refs[i].kind == 2 && refs[i].image)
            refs[i].image->AddRef();
    }
    ++m_lineIndex;
    ++m_linesMade;

    // Must be taken before the first indent is cleared below.
    float extent = m_leftOffset + m_firstIndent + m_state.pen;
    if (extent > m_maximumWidth)
        m_maximumWidth = extent;
    // The text height ends at the bottom of this line without its leading, while the next line
    // starts behind the leading. Two lines of height 240 and leading 40 from y 0 lie at 0 and 280,
    // and the text height is 520.
    m_textHeight = VSaturate_Int64ToInt32(int64_t(m_y) + height - m_startY);
    m_y = VSaturate_Int64ToInt32(int64_t(m_y) + RoundedInt(float(height) + float(leading)));
    // Only the first line has the indent. Under a bullet, whose indent is -300, this puts wrapped
    // lines level with the text at 700.
    m_firstIndent = 0.0f;
    return true;
}

// Maps a document position to where it falls once the composition text is counted in. With three
// characters composed at 5, position 5 stays 5 and 6 becomes 9. The sum is taken in 64 bits and
// held at the document's maximum length.
uint32_t Qvx_ComposedPosition(const QvxCompositionSpan* composition, uint32_t position)
{
    if (!composition || composition->CompositionLength() <= 0 || composition->CompositionPosition() < 0 ||
        !composition->CompositionText())
        return position;
    if (position <= uint32_t(composition->CompositionPosition()))
        return position;
    const uint64_t moved = uint64_t(position) + uint32_t(composition->CompositionLength());
    return moved > QvxTextDocument::kMaxLength ? QvxTextDocument::kMaxLength : uint32_t(moved);
}

// Returns the number of lines made, or 0 on failure. The bullet comes before the margins because
// it sets the left offset that they add to, and both come before the text because the saved start
// of the first line must contain them.
uint32_t QvxParagraphFormatter::FormatParagraph(const QvxParagraph& paragraph, uint32_t lineIndex, int32_t startY)
{
    ParagraphPass p(paragraph);
    if (!BeginParagraph(lineIndex, startY, &p))
        return 0;
    PlaceBullet(p);
    if (!TakeMarginsAndTabs(&p))
        return 0;
    while (m_state.position < p.length && !m_failed)
    {
        // A false result ends the loop; FinishParagraph then still closes the line built so far
        // unless m_failed is set.
        if (!LayOutNextCharacter(p))
            break;
    }
    return FinishParagraph(p);
}

bool QvxParagraphFormatter::BeginParagraph(uint32_t lineIndex, int32_t startY, ParagraphPass* p)
{
    const QvxParagraph& paragraph = p->paragraph;
    ++m_paragraphsFormatted;
    m_lineIndex = lineIndex;
    m_linesMade = 0;
    m_y = startY;
    m_startY = startY;
    m_failed = false;
    m_paraFormat = paragraph.GetParaFormat();
    // A composition in an earlier part of the document moves this paragraph too.
    m_paragraphStart = Qvx_ComposedPosition(m_settings.composition, paragraph.Start());
    p->length = paragraph.Length();
    p->text = paragraph.Text();
    // Replaces the text and length just read, so everything sized by the length has to come after
    // it.
    if (!InsertComposition(p))
        return false;
    p->wrap = (m_settings.options & QvxFormatterSettings::kWordWrap) != 0;
    p->password = (m_settings.options & QvxFormatterSettings::kPassword) != 0;
    // The scale counts twentieths: 15 shrinks fonts to 0.75.
    p->fontScale = m_settings.fontScaleActive ? float(m_settings.fontScale) / 20.0f : 1.0f;

    // A character yields at most one entry, and the two more leave room for a bullet and a hyphen.
    if (m_entries.Size() < p->length + 2 && !m_entries.Resize(p->length + 2))
        return false;
    StartLine(0);
    // State 1 means the host may still be asked about this line's break; state 2 means the line is
    // being laid out up to the host's choice.
    m_handlerState = 1;
    QvxTextViewListener* listener = m_settings.fonts.listener;
    // Without the hook breakHandler is left unset, and no character positions are recorded.
    if (listener && (listener->Flags() & QvxTextViewListener::kLineBreakHook))
        p->breakHandler = listener;
    m_leftOffset = 0.0f;
    m_firstIndent = m_paraFormat ? float(m_paraFormat->GetIndent()) * 20.0f : 0.0f;
    return true;
}

bool QvxParagraphFormatter::InsertComposition(ParagraphPass* p)
{
    // An IME composition inside the paragraph (before its terminator at the latest) is laid
    // out as if its characters were there.
    const QvxCompositionSpan* composition = m_settings.composition;
    if (!composition)
        return true;
    // Relative to the paragraph. A composition outside it, or one that would reach the maximum
    // length, leaves the paragraph as it is and is no failure; only a failed allocation returns
    // false.
    const int64_t at = int64_t(composition->CompositionPosition()) - p->paragraph.Start();
    const int64_t count = composition->CompositionLength();
    const char16_t* characters = composition->CompositionText();
    if (!characters || count <= 0 || at < 0 || at >= int64_t(p->length) ||
        uint64_t(p->length) + uint64_t(count) >= QvxTextDocument::kMaxLength)
        return true;
    if (!m_composed.Resize(uint32_t(p->length + count)))
        return false;
    char16_t* out = m_composed.Data();
    for (uint32_t i = 0; i < uint32_t(at); ++i)
        *out++ = p->text[i];
    for (uint32_t i = 0; i < uint32_t(count); ++i)
        *out++ = characters[i];
    for (uint32_t i = uint32_t(at); i < p->length; ++i)
        *out++ = p->text[i];
    // Composing "XY" at 1 in "ab" plus terminator gives "aXYb" plus terminator, with length 5,
    // compositionAt 1 and compositionLength 2. CharFormatAt uses the two values to map back.
    p->compositionAt = uint32_t(at);
    p->compositionLength = uint32_t(count);
    // The pass now reads from m_composed, which must not be resized until the paragraph is
    // finished.
    p->text = m_composed.Data();
    p->length += p->compositionLength;
    return true;
}

// Translates a position in the composed text to one in the paragraph. With two characters composed
// at 1, positions 0 to 4 map to 0, 1, 1, 1 and 2.
[[gnu::always_inline]] inline QvxCharFormat* QvxParagraphFormatter::CharFormatAt(const ParagraphPass& p,
                                                                                 uint32_t pos)
{
    // The composition takes the format of the character it stands before.
    if (pos < p.compositionAt || p.compositionLength == 0)
        return p.paragraph.GetCharFormatAt(pos);
    if (pos < p.compositionAt + p.compositionLength)
        return p.paragraph.GetCharFormatAt(p.compositionAt);
    return p.paragraph.GetCharFormatAt(pos - p.compositionLength);
}

void QvxParagraphFormatter::PlaceBullet(const ParagraphPass& p)
{
    // The bullet: its own entry ahead of the text, 300 twips wide, covering no character.
    const QvxParaFormat* pf = m_paraFormat;
    if (!pf || !pf->IsBullet() || p.length == 0)
        return;
    QvxCharFormat* first = CharFormatAt(p, 0);
    m_fonts.SetCurrentFormat(first);
    QvxResolvedFont* font = m_fonts.ResolveRunFont(false);
    QvxTypeface* typeface = TypefaceOf(font);
    // Set before the typeface test, so the text keeps its hanging position even when no bullet can
    // be drawn. The paragraph's own first indent is replaced.
    m_leftOffset = kBulletOffset;
    m_firstIndent = -kBulletAdvance;
    if (!typeface)
        return;
    float size = float(first->GetFontSize()) / 20.0f * font->Scale() * p.fontScale;
    QvxLayoutGlyph& e = m_entries[0];
    e = QvxLayoutGlyph{};
    int32_t glyph = typeface->GlyphIndexOf(0x2022);
    e.SetIndex(glyph < 0 ? QvxLayoutGlyph::kNoGlyph : uint16_t(glyph));
    // The bullet is drawn at two thirds of the text size: 8 pixels for 12-pixel text.
    e.SetSize(size * 2.0f / 3.0f);
    e.flags |= QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kFontRef | QvxLayoutGlyph::kColorRef;
    QvxLayoutRef r;
    r.raw = 0;
    r.font = font;
    AddRef(1, r);
    r.raw = 0;
    r.color = first->GetColor();
    AddRef(0, r);
    // Recorded so that text in the same font and colour does not announce them a second time.
    m_state.currentFont = font;
    m_state.currentColor = first->GetColor();
    m_state.haveColor = true;
    m_state.entries = 1;
    m_state.lastEntry = 0;
    // The advance is pending like that of a character: the first character settles it and starts
    // at pen 300. The character count stays 0, since the bullet stands for no text.
    m_state.lastAdvance = kBulletAdvance;
}

bool QvxParagraphFormatter::TakeMarginsAndTabs(ParagraphPass* p)
{
    const QvxParaFormat* pf = m_paraFormat;
    if (pf)
    {
        // Added to the offset, which already holds the bullet's 700 twips or 0.
        m_leftOffset += float(int32_t(pf->GetBlockIndent()) + int32_t(pf->GetLeftMargin())) * 20.0f;
        m_rightMargin = float(pf->GetRightMargin()) * 20.0f;
    }
    else
    {
        m_rightMargin = 0.0f;
    }
    p->tabs = pf ? pf->GetTabStops(&p->tabCount) : nullptr;
    // AskHostForBreak returns to this state, so it has to include the bullet's entry and its
    // references.
    m_lineStartState = m_state;
    // Positions of characters are needed only by a host that chooses breaks.
    return !p->breakHandler || m_charX.Size() >= p->length + 1 || m_charX.Resize(p->length + 1);
}

// The steps of one character run for every character of the text: they are kept inline,
// so that the loop costs what one body would.
[[gnu::always_inline]] inline bool QvxParagraphFormatter::LayOutNextCharacter(ParagraphPass& p)
{
    const uint32_t pos = m_state.position;
    Character ch;
    if (!ReadCharacter(p, pos, &ch))
        return false;
    // A break is possible in front of this character, so the line is saved as it stands without
    // it. The latest candidate replaces earlier ones. There is no candidate directly behind an
    // image.
    if (p.wrap && !m_state.lastIsImage &&
        IsLineBreakAllowed(kBreakOptions, char16_t(m_state.previousChar), char16_t(ch.c)))
    {
        m_breakState = m_state;
        m_haveBreak = true;
    }
    if (!MeasureCharacter(p, pos, &ch))
    {
        // No font to show it with: the character takes no room.
        m_state.position = pos + 1;
        return true;
    }

    // Kerning belongs to the pair and moves only the preceding glyph.
    float previous = m_state.lastAdvance;
    if (m_state.lastEntry >= 0 && m_state.lastKerning && m_state.lastTypeface && !ch.image)
        previous += m_state.lastTypeface->KerningBetween(m_state.previousChar, ch.c) * m_state.lastScale;
    // The advance is rounded before it joins the pen, so the pen stays the sum of the advances
    // stored in the entries and errors do not build up along the line.
    const int32_t finalPrevious = m_state.lastEntry >= 0 ? RoundedInt(previous) : 0;
    float pen = m_state.lastEntry >= 0 ? m_state.pen + float(finalPrevious) : m_state.pen;
    // The advance of a paragraph end never moves the pen, as in FinishLine.
    if (m_state.lastEntry >= 0 && (m_entries[uint32_t(m_state.lastEntry)].flags & QvxLayoutGlyph::kParagraphEnd))
        pen = m_state.pen;
    // White space has no visible width, so it may hang past the margin instead of wrapping; an
    // image counts without its padding.
    const float visibleWidth = ch.image ? float(ch.image->width) : (ch.white ? 0.0f : RoundHalfAway(ch.advance));

    // The line needs at least one character before it can overflow, or a character wider than the
    // line would wrap forever. At a width of 6000 with no margins, pen 5800 and a visible width of
    // 250 reach 6050 and overflow. In state 2 the host's count decides and the margin is ignored.
    const bool overflow =
        m_handlerState == 2
            ? m_state.characters >= m_chosenBreak
            : p.wrap && !ch.white && !ch.paragraphEnd && m_state.characters > 0 &&
                  pen + visibleWidth + m_leftOffset + m_firstIndent > m_settings.textWidth - m_rightMargin;
    if (overflow)
    {
        // When the host picks another break, the state is back at the line's start and the loop
        // simply goes on from there.
        if (m_handlerState == 1 && p.breakHandler && AskHostForBreak(p, pen))
            return true;
        return WrapLine(p);
    }

    // Kerning is stored only once this character is known to stay on the line; after a wrap, the
    // last glyph must not be kerned against a character on the next line.
    SetPendingAdvance(finalPrevious);
    m_state.pen = pen;
    if (!AppendEntry(p, pos, ch, pen, visibleWidth))
        return false;

    float advance = ch.advance;
    // A tab depends on the pen, so its advance could not be measured earlier.
    if (ch.c == 9)
        advance = TabAdvance(p, pen, ch.size, advance);
    if (ch.format->Has(QvxCharFormat::kHasLetterSpacing))
        advance += float(ch.format->GetLetterSpacing());
    // Indexed by the character's place in the line, for AskHostForBreak to copy.
    if (p.breakHandler && m_state.characters < m_charX.Size())
        m_charX[m_state.characters] = pen;
    m_state.lastAdvance = advance;
    m_state.previousChar = ch.c;
    // The terminator adds no character, yet the position still moves past it so that the loop
    // ends.
    m_state.characters += ch.c == 0 ? 0 : ch.covered;
    m_state.position = pos + ch.covered;
    return true;
}

[[gnu::always_inline]] inline bool QvxParagraphFormatter::ReadCharacter(const ParagraphPass& p, uint32_t pos,
                                                                       Character* ch)
{
    ch->c = p.text[pos];
    // The 0 is kept, so that the terminator is still recognised in a password field.
    if (p.password && ch->c != 0)
        ch->c = '*';
    ch->format = CharFormatAt(p, pos);
    if (!ch->format)
        return false;
    // A line feed or carriage return ends the paragraph only as its last character.
    ch->paragraphEnd = ch->c == 0 || (pos + 1 == p.length && (ch->c == 10 || ch->c == 13));
    return true;
}

[[gnu::always_inline]] inline bool QvxParagraphFormatter::MeasureCharacter(ParagraphPass& p, uint32_t pos,
                                                                          Character* ch)
{
    const uint32_t c = ch->c;
    // A substitution shows the characters it matches as its image.
    const QvxImageSubstitution* substitution = nullptr;
    // Not for passwords, where an image would reveal the hidden text.
    if (m_settings.substitutions && c != 0 && !p.password)
        substitution = m_settings.substitutions->Find(p.text + pos, p.length - pos);
    ch->covered = substitution ? substitution->length : 1;
    // A substitution takes precedence over an image of the character format.
    ch->image = substitution ? substitution->image : (c != 0 ? ch->format->GetImage() : nullptr);
    // Images return before the font is resolved, so they can be shown without one.
    if (ch->image)
    {
        ch->advance = RoundHalfAway(float(ch->image->width)) + kImagePadding;
        return true;
    }
    ch->white = IsWhiteSpace(c);
    ch->spaceLike = ch->white || c == 0xA0;
    // Fonts are resolved only when the format changes, and the result serves the whole run.
    if (ch->format != p.previousFormat)
    {
        m_fonts.SetCurrentFormat(ch->format);
        p.font = m_fonts.ResolveRunFont(false);
        p.previousFormat = ch->format;
    }
    ch->font = p.font;
    ch->typeface = TypefaceOf(p.font);
    if (!ch->typeface)
        return false;
    // Font sizes are in twips: 240 gives 12 pixels at scale 1. The scale below turns units of
    // 1/1024 em into twips, so an advance of 512 units becomes 120.
    ch->size = float(ch->format->GetFontSize()) / 20.0f * p.font->Scale() * p.fontScale;
    ch->scale = ch->size * 20.0f / 1024.0f;
    if (c == 9)
    {
        ch->advance = 0.0f;
    }
    else if (ch->paragraphEnd)
    {
        // The paragraph end is measured as half a space, a width that is stored in its entry but
        // never added to the pen.
        ch->glyph = ch->typeface->GlyphIndexOf(32);
        ch->advance = ch->typeface->AdvanceOf(ch->glyph) * ch->scale * 0.5f;
    }
    else
    {
        ch->glyph = ch->typeface->GlyphIndexOf(c);
        // The character is still laid out, with kNoGlyph in its entry.
        if (ch->glyph < 0)
            m_fonts.ReportMissingGlyph(p.font, c);
        ch->advance = ch->typeface->AdvanceOf(ch->glyph) * ch->scale;
    }
    return true;
}

// Returns true when the line is to be laid out again up to the host's break, and false when the
// formatter's own break stands. Break positions count characters from the start of the line.
bool QvxParagraphFormatter::AskHostForBreak(const ParagraphPass& p, float pen)
{
    const QvxParaFormat* pf = m_paraFormat;
    // Without a usable candidate the proposal is to cut right before the overflowing character, as
    // WrapLine would.
    const uint32_t proposed = m_haveBreak && m_breakState.characters > 0 ? m_breakState.characters : m_state.characters;
    // The host may rescale what it gets: it works on a copy of the positions.
    VArray<float> xs;
    if (!xs.Resize(m_state.characters))
        return false;
    for (uint32_t i = 0; i < m_state.characters; ++i)
        xs[i] = m_charX[i];
    QvxLineBreakRecord record;
    record.text = p.text;
    record.textLength = int32_t(p.paragraph.LengthWithoutTerminator() + p.compositionLength);
    record.charX = xs.Data();
    record.charCount = int32_t(m_state.characters);
    record.lineStart = int32_t(m_lineStartState.position);
    record.availableWidth = m_settings.textWidth;
    record.pen = pen;
    record.proposedX = m_haveBreak && m_breakState.characters > 0 ? m_breakState.pen : pen;
    QvxTypeface* last = m_state.lastTypeface;
    record.hyphenWidth = last ? last->GlyphWidthOf(last->GlyphIndexOf('-')) : 0.0f;
    const bool justify =
        pf && pf->Has(QvxParaFormat::kHasAlignment) && pf->GetAlignment() == QvxParaFormat::kJustify;
    record.alignment = pf && pf->IsRightAligned() ? 1 : pf && pf->IsCenterAligned() ? 2 : justify ? 3 : 0;
    record.breakPosition = int32_t(proposed);
    record.hyphen = false;
    // A break below 1 would leave the line empty and make no progress. The proposed break without
    // a hyphen is what WrapLine does anyway, so it is not laid out twice.
    if (!p.breakHandler->OnLineBreak(&record) || record.breakPosition < 1 ||
        (uint32_t(record.breakPosition) == proposed && !record.hyphen))
        return false;
    // Lay the line out again up to the host's break.
    m_chosenBreak = uint32_t(record.breakPosition);
    m_hyphen = record.hyphen;
    // State 2 keeps the host from being asked again for this line; WrapLine and FinishParagraph
    // set it back to 1.
    m_handlerState = 2;
    m_state = m_lineStartState;
    return true;
}

bool QvxParagraphFormatter::WrapLine(const ParagraphPass& p)
{
    // The host's line already stops where it should. Otherwise the state goes back to the last
    // candidate, and with it the entry and reference counts, the pen and the position. A word with
    // no candidate is cut before the character that did not fit.
    if (m_handlerState == 2)
        AddHyphen();
    else if (m_haveBreak && m_breakState.characters > 0)
        m_state = m_breakState;
    if (m_state.lastEntry >= 0)
        m_entries[uint32_t(m_state.lastEntry)].flags |= QvxLayoutGlyph::kWrapEnd;
    // Read after the rewind: if the last candidate stood before position 3 and the overflow came
    // at 6, the next line starts at 3.
    uint32_t next = m_state.position;
    if (!FinishLine(p.paragraph))
        return false;
    StartLine(next);
    m_handlerState = 1;
    // A host break on the new line must return here and not to the line before.
    m_lineStartState = m_state;
    return true;
}

[[gnu::always_inline]] inline bool QvxParagraphFormatter::AppendEntry(const ParagraphPass& p, uint32_t pos,
                                                                     const Character& ch, float pen, float visibleWidth)
{
    // Growth has to come before the reference to the entry is taken.
    if (m_state.entries >= m_entries.Size() && !m_entries.Resize(m_state.entries + 16))
        return false;
    const uint32_t index = m_state.entries++;
    QvxLayoutGlyph& e = m_entries[index];
    // The array is reused across lines and rewinds, so old flags must be cleared before new ones
    // are set.
    e = QvxLayoutGlyph{};
    e.SetIndex(ch.glyph < 0 ? QvxLayoutGlyph::kNoGlyph : uint16_t(ch.glyph));
    e.SetCharCount(ch.c == 0 ? 0 : ch.covered);
    if (p.compositionLength != 0 && pos >= p.compositionAt && pos < p.compositionAt + p.compositionLength)
        e.flags |= QvxLayoutGlyph::kComposition;
    m_state.lastEntry = int32_t(index);
    if (ch.image)
        FillImageEntry(e, ch, pen);
    else
        FillGlyphEntry(e, pos, ch, pen, visibleWidth);
    return true;
}

void QvxParagraphFormatter::FillImageEntry(QvxLayoutGlyph& e, const Character& ch, float pen)
{
    QvxTextImage* image = ch.image;
    e.flags |= QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kImageRef;
    QvxLayoutRef r;
    r.raw = 0;
    r.image = image;
    AddRef(2, r);
    float ty = image->placement.ty;
    // The vertical offset runs down from the baseline: height 400 at offset -300 needs 300 twips
    // of ascent and 100 of descent.
    if (-ty > m_state.ascent)
        m_state.ascent = -ty;
    if (float(image->height) + ty > m_state.descent)
        m_state.descent = float(image->height) + ty;
    // The padding is left out, so an aligned line ends at the image's edge.
    m_state.visibleEnd = pen + float(image->width);
    m_state.trailingSpaces = 0;
    if (ch.format->HasUrl())
        e.flags |= QvxLayoutGlyph::kLink;
    // The next character sees these: it applies no kerning to the image and does not break
    // directly behind it.
    m_state.lastKerning = false;
    m_state.lastIsImage = true;
    m_state.lastTypeface = nullptr;
}

[[gnu::always_inline]] inline void QvxParagraphFormatter::FillGlyphEntry(QvxLayoutGlyph& e, uint32_t pos,
                                                                        const Character& ch, float pen,
                                                                        float visibleWidth)
{
    e.SetSize(ch.size);
    AddFormatChanges(e, ch);
    if (ch.paragraphEnd)
    {
        e.flags |= QvxLayoutGlyph::kNotDrawn | QvxLayoutGlyph::kParagraphEnd;
        m_state.endsParagraph = true;
        // An empty paragraph gets its height from its terminator. Elsewhere the terminator's font
        // does not raise the line.
        if (pos == 0)
            TakeFontMetrics(ch.typeface, ch.scale);
    }
    else
    {
        if (ch.spaceLike)
            MarkSpace(e, ch);
        // Anything visible ends the run of trailing spaces. A no-break space is not white, so it
        // counts as visible here although it is marked as a space.
        if (ch.white)
            ++m_state.trailingSpaces;
        else
        {
            m_state.trailingSpaces = 0;
            m_state.visibleEnd = pen + visibleWidth;
        }
        TakeFontMetrics(ch.typeface, ch.scale);
        if (ch.format->IsUnderline())
            e.flags |= QvxLayoutGlyph::kUnderline;
        if (ch.format->HasUrl())
            e.flags |= QvxLayoutGlyph::kLink;
    }
    m_state.lastKerning = ch.format->IsKerning();
    m_state.lastIsImage = false;
    m_state.lastTypeface = ch.typeface;
    m_state.lastScale = ch.scale;
}

[[gnu::always_inline]] inline void QvxParagraphFormatter::AddFormatChanges(QvxLayoutGlyph& e, const Character& ch)
{
    const uint32_t color = ch.format->GetColor();
    bool fontChange = ch.font != m_state.currentFont;
    // The extra flag is needed because every colour value, 0 included, can be a real one.
    bool colourChange = !m_state.haveColor || color != m_state.currentColor;
    // The font slot must be added before the colour slot: readers take them in that fixed order.
    if (fontChange)
    {
        e.flags |= QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kFontRef;
        QvxLayoutRef r;
        r.raw = 0;
        r.font = ch.font;
        AddRef(1, r);
        m_state.currentFont = ch.font;
    }
    if (colourChange)
    {
        e.flags |= QvxLayoutGlyph::kFormatChange | QvxLayoutGlyph::kColorRef;
        QvxLayoutRef r;
        r.raw = 0;
        r.color = color;
        AddRef(0, r);
        m_state.currentColor = color;
        m_state.haveColor = true;
    }
}

[[gnu::always_inline]] inline void QvxParagraphFormatter::MarkSpace(QvxLayoutGlyph& e, const Character& ch)
{
    // The mark and the count below go together: FinishLine divides by the count and widens the
    // marked entries.
    e.flags |= QvxLayoutGlyph::kSpace;
    VRectF bounds;
    if (ch.glyph < 0)
        e.flags |= QvxLayoutGlyph::kNotDrawn;
    else
    {
        ch.typeface->GlyphBoundsOf(ch.glyph, &bounds);
        // A space glyph with an outline is still drawn; only an empty box makes the entry skip
        // drawing.
        if (!(bounds.right > bounds.left) || !(bounds.bottom > bounds.top))
            e.flags |= QvxLayoutGlyph::kNotDrawn;
    }
    ++m_state.spaces;
}

[[gnu::always_inline]] inline float QvxParagraphFormatter::TabAdvance(const ParagraphPass& p, float pen, float size,
                                                                      float advance)
{
    // A paragraph with stops of its own never falls back to the default interval: a tab
    // past its last stop on the line takes no room.
    if (p.tabs && p.tabCount > 0)
    {
        if (m_state.tabIndex < p.tabCount)
        {
            // Every tab uses up one stop. A stop at 50 is 1000 twips, so from pen 400 the tab is
            // 600 wide; a stop already passed adds nothing.
            float stop = float(p.tabs[m_state.tabIndex++]) * 20.0f;
            if (pen < stop)
                advance = stop - pen;
        }
        return advance;
    }
    // The default interval grows with the font size: 12 pixels give floor(32 / 8) = 4, which makes
    // 640 twips.
    float interval = 20.0f * 8.0f * std::floor((2.0f * size + 8.0f) / 8.0f);
    // Goes to the next multiple of the interval: with 640, pen 700 moves 580 to 1280. A pen
    // exactly on a multiple moves a whole interval, so the tab is never empty.
    if (interval > 0.0f)
        advance = std::floor((interval + pen) / interval) * interval - pen;
    return advance;
}

uint32_t QvxParagraphFormatter::FinishParagraph(const ParagraphPass& p)
{
    // An empty paragraph still gets one line, while text that ended exactly with a wrap gets no
    // extra one.
    if (!m_failed && (m_state.entries > 0 || m_linesMade == 0))
    {
        // When the text ends right at the host's break, no further character came to trigger
        // WrapLine, so the hyphen is added here.
        if (m_handlerState == 2 && m_state.characters >= m_chosenBreak)
            AddHyphen();
        FinishLine(p.paragraph);
    }
    m_handlerState = 1;
    return m_failed ? 0 : m_linesMade;
}

void QvxParagraphFormatter::AddHyphen()
{
    // Behind an image there is no typeface to take a hyphen from.
    if (!m_hyphen || m_state.lastEntry < 0 || !m_state.lastTypeface)
        return;
    QvxTypeface* typeface = m_state.lastTypeface;
    const int32_t glyph = typeface->GlyphIndexOf('-');
    if (m_state.entries >= m_entries.Size() && !m_entries.Resize(m_state.entries + 16))
        return;
    // The last character's advance counts before the hyphen follows it.
    const QvxLayoutGlyph& previous = m_entries[uint32_t(m_state.lastEntry)];
    const int32_t lastAdvance = RoundedInt(m_state.lastAdvance);
    // The hyphen becomes the last entry, so the advance of the character before it has to be
    // settled now; FinishLine settles only the hyphen's.
    SetPendingAdvance(lastAdvance);
    m_state.pen += float(lastAdvance);
    VRectF bounds;
    typeface->GlyphBoundsOf(glyph, &bounds);
    const float scale = m_state.lastScale;
    float advance = typeface->AdvanceOf(glyph) * scale;
    // The hyphen is given room for its right edge plus 20 twips: at scale 0.234375 an edge at 320
    // gives 95, which beats an advance of 384 units, or 90.
    const float right = bounds.right * scale + 20.0f;
    if (right > advance)
        advance = right;
    const uint32_t index = m_state.entries++;
    QvxLayoutGlyph& e = m_entries[index];
    e = QvxLayoutGlyph{};
    e.SetIndex(glyph < 0 ? QvxLayoutGlyph::kNoGlyph : uint16_t(glyph));
    // Size and size unit are copied together, as the number means nothing without its flag. Font
    // and colour carry over because the entry announces no change.
    e.sizeField = uint16_t(previous.sizeField & 0x0FFF);
    e.flags = uint16_t(previous.flags & QvxLayoutGlyph::kSixteenths);
    e.SetCharCount(0);
    m_state.lastEntry = int32_t(index);
    m_state.lastAdvance = RoundHalfAway(advance);
    m_state.visibleEnd = m_state.pen + m_state.lastAdvance;
    // Cleared so that the hyphen the host asked for is added once.
    m_hyphen = false;
}
