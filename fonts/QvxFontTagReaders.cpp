/*
 * Parses the bodies of the font tags, starting behind the font id that the tag loader has already
 * read. DefineFont2 and DefineFont3 share ReadFont2Header and GlyphRange, then go either to an SWF
 * typeface as packed shapes or through CompactingSink to a compact font writer. Both paths follow
 * the stream in one order: header, offsets, outlines, codes, metrics, advances, bounds, kerning.
 * Flags decide the width of a character code, so they are known before the code table is read.
 * DefineFont carries no codes: a later DefineFontInfo supplies them and relies on the glyph count
 * set before.
 */
#include "fonts/QvxFontTagReaders.h"

#include <algorithm>
#include <cmath>

#include "fonts/compact/QvxCompactFlatTypeface.h"
#include "fonts/compact/QvxCompactFontWriter.h"
#include "fonts/compact/QvxCompactTypeface.h"
#include "fonts/glyphs/QvxGlyphOutlines.h"
#include "fonts/QvxSwfTypeface.h"
#include "kernel/containers/VArray.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VString.h"
#include "loader/states/QvxLogState.h"
#include "loader/QvxParseOptions.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagCode.h"
#include "render/shape/QvxPackedShape.h"
#include "loader/QvxPathPagePool.h"
#include "loader/QvxShapeLoadContext.h"

namespace
{
// The shape tag codes glyph outlines are read as: DefineShape for DefineFont,
// DefineShape2 for DefineFont2, and DefineFont3 itself (coordinates in 1/20 units).
uint32_t GlyphShapeCode(uint32_t tagCode)
{
    if (tagCode == kQvxTagDefineFont)
        return kQvxTagDefineShape;
    return tagCode == kQvxTagDefineFont2 ? kQvxTagDefineShape2 : kQvxTagDefineFont3;
}

// An absolute stream position just past the tag body, comparable with Tell(). Glyph offsets are
// relative to their table, so the readers subtract the table's position before comparing them with
// this.
int64_t TagEnd(const QvxTagInfo& tag)
{
    return tag.TagDataOffset + tag.TagLength;
}

const char* CodePageName(uint32_t flags)
{
    return (flags & kQvxFontShiftJis) ? "ShiftJIS" : (flags & kQvxFontAnsi) ? "ANSI" : "Unicode";
}

// Keeps a null font name out of a %s conversion, which does not accept one.
const char* NameOrNone(const char* name)
{
    return name ? name : "(none)";
}

// Drops the fraction and pins what does not fit: -3.7 gives -3 and 40000 gives 32767. The
// comparisons are negated so that NaN, for which both are false, leaves at the first one with
// -32768 and never reaches the cast, where it would be undefined.
int16_t TruncateS16(float v)
{
    if (!(v > -32768.0f))
        return -32768;
    if (!(v < 32767.0f))
        return 32767;
    return int16_t(v);
}

// The heap of an object, or the global heap for one that lies in none.
VMemoryHeap* HeapOf(const void* object)
{
    VMemoryHeap* heap = VMemory::GlobalHeap->FindOwnerHeap(object);
    return heap ? heap : VMemory::GlobalHeap;
}

// What DefineFont2 and DefineFont3 hold before their glyph outlines.
struct Font2Header
{
    uint32_t flags = 0;  // typeface flags
    bool hasLayout = false;
    bool wideOffsets = false;
    // Kept apart from `flags`: ReadDefineFont23 adds it to the typeface as kQvxFontSmallText,
    // while the compacting reader does not pass it on.
    bool smallText = false;
    uint32_t language = 0;
    char* name = nullptr;  // in the given heap; the caller takes it
    uint32_t glyphCount = 0;
    // The glyph offsets and codeTableOffset count from here, so base + offset is a position to
    // seek to.
    int64_t base = 0;  // stream position of the offset table
    bool hasOutlines = false;
    VArray<uint32_t> offsets;
    uint32_t codeTableOffset = 0;
};

void ReadFont2Header(QvxStream* stream, uint32_t tagCode, VMemoryHeap* heap, Font2Header* h)
{
    stream->TraceParse(tagCode == kQvxTagDefineFont2 ? "reading DefineFont2: " : "reading DefineFont3: ");
    // These eight single-bit reads use up exactly one byte. Their order is the order of the bits
    // in the format, and the byte reads that follow start aligned.
    h->hasLayout = stream->ReadBit() != 0;
    bool shiftJis = stream->ReadBit() != 0;
    h->smallText = stream->ReadBit() != 0;
    bool ansi = stream->ReadBit() != 0;
    h->wideOffsets = stream->ReadBit() != 0;
    bool wideCodes = stream->ReadBit() != 0;
    bool italic = stream->ReadBit() != 0;
    bool bold = stream->ReadBit() != 0;
    // ShiftJIS wins when both code page bits are set; with neither set, CodePageName reports
    // Unicode.
    h->flags = (h->hasLayout ? uint32_t(kQvxFontHasLayout) : 0) | (shiftJis ? uint32_t(kQvxFontShiftJis) : ansi ? uint32_t(kQvxFontAnsi) : 0) |
               (wideCodes ? uint32_t(kQvxFontWideCodes) : 0) | (italic ? uint32_t(kQvxFontItalic) : 0) | (bold ? uint32_t(kQvxFontBold) : 0);
    h->language = stream->ReadU8();
    h->name = stream->ReadCountedStringAlloc(heap);
    h->glyphCount = stream->ReadU16();
    if (stream->IsParseTraceOn())
    {
        stream->TraceParse("  Name = %s, %d glyphs\n", NameOrNone(h->name), int(h->glyphCount));
        stream->TraceParse("  HasLayout = %d, CodePage = %s, Italic = %d, Bold = %d\n", int(h->hasLayout),
                           CodePageName(h->flags), int(italic), int(bold));
        stream->TraceParse("  LangCode = %d\n", int(h->language));
    }

    h->base = stream->Tell();
    auto readOffset = [&]() -> uint32_t { return h->wideOffsets ? stream->ReadU32() : stream->ReadU16(); };
    if (h->glyphCount > 0)
    {
        uint32_t first = readOffset();
        // A first offset of 0 means that the font has no outlines. No more glyph offsets are read
        // then, and the next value in the stream is taken as the code table offset.
        if (first != 0)
        {
            h->hasOutlines = true;
            // Offsets read past the tag come back as zeros and are refused glyph by glyph.
            if (h->offsets.Resize(h->glyphCount))
            {
                h->offsets[0] = first;
                for (uint32_t i = 1; i < h->glyphCount; ++i)
                    h->offsets[i] = readOffset();
            }
            else
            {
                h->hasOutlines = false;
            }
        }
    }
    // Has the same width as the glyph offsets. It also serves as the end of the last glyph, which
    // has no following offset.
    h->codeTableOffset = readOffset();
}

// Whether glyph i's data [offsets[i], end) lies in order inside [0, limit); `end` is the
// next glyph's offset or, for the last, `lastEnd`.
bool GlyphRange(const VArray<uint32_t>& offsets, uint32_t i, int64_t lastEnd, int64_t limit, int64_t* start,
                int64_t* length)
{
    // With offsets 8, 30, 30 and lastEnd 55, glyph 0 has 22 bytes at 8, glyph 1 is valid but
    // empty, and glyph 2 has 25 bytes at 30. With 60 in the middle and a limit of 55, glyph 0
    // would end past the limit and glyph 1 would run backwards, so both are refused. A negative
    // limit, from a table that starts past the tag's end, refuses every glyph.
    int64_t begin = offsets[i];
    int64_t end = i + 1 < offsets.Size() ? int64_t(offsets[i + 1]) : lastEnd;
    if (begin > end || end > limit)
        return false;
    *start = begin;
    *length = end - begin;
    return true;
}

// Called once after the glyph loop with a total, so a badly damaged font gives one warning and not
// one for each glyph.
void WarnBadOffsets(QvxStream* stream, const char* name, uint32_t bad, uint32_t count)
{
    stream->LogWarning("Warning: Corrupted file %s, font '%s': %u of %u glyph offsets lie out of order or outside "
                       "the tag; those glyphs are empty.\n",
                       stream->GetFileName().ToCStr(), name ? name : "<noname>", bad, count);
}

// A glyph without a byte of records has no outline: no shape is made for it. Nor is one
// made for a load whose glyph shapes no one reads, where its records are only checked.
QvxPackedShape* ReadGlyphShape(QvxShapeLoadContext* load, uint32_t shapeCode, int64_t length,
                               QvxGlyphRecordBuffer* buffer, VRectF* bounds)
{
    if (length <= 0)
        return nullptr;
    const QvxParseOptions* options = load->GetParseOptions();
    // The skip counts only when it answers true; otherwise the outline is read in full. A null
    // result is therefore not an error in itself, and callers simply leave the glyph without a
    // shape.
    if (options && options->GlyphOutlinesUnused() && Qvx_SkipGlyphOutline(load, length, buffer))
        return nullptr;
    return Qvx_ReadGlyphOutline(load, shapeCode, length, buffer, bounds);
}

// DefineFont: offsets of u16, the first giving the glyph count.
void ReadDefineFont1(QvxSwfTypeface* font, QvxShapeLoadContext* load, const QvxTagInfo& tag)
{
    QvxStream* stream = load->GetCurrentStream();
    stream->TraceParse("reading DefineFont\n");
    int64_t base = stream->Tell();
    uint32_t first = stream->ReadU16();
    stream->TraceParse("offset[0] = %d\n", int(first));
    // The first offset points just behind a table of 2-byte entries, so half of it is the number
    // of glyphs: 20 means 10 glyphs.
    uint32_t count = first >> 1;
    VArray<uint32_t> offsets;
    bool outlines = count > 0 && offsets.PushBack(first);
    for (uint32_t i = 1; outlines && i < count; ++i)
    {
        uint32_t offset = stream->ReadU16();
        // One zero offset gives up the outlines of the whole font. The glyphs are still sized
        // below, so a later DefineFontInfo can give them codes.
        if (offset == 0)
        {
            outlines = false;
            break;
        }
        offsets.PushBack(offset);
        stream->TraceParse("offset[%d] = %d\n", int(i), int(offset));
    }
    if (!font->ResizeGlyphs(count))
        return;
    if (!outlines)
    {
        font->SetFlags(font->Flags() | kQvxFontNoOutlines);
        return;
    }
    // This tag has no code table behind its outlines, so the last glyph runs to the end of the
    // tag, and the same value serves as its end and as the limit.
    int64_t limit = TagEnd(tag) - base;
    uint32_t bad = 0;
    QvxGlyphRecordBuffer buffer;
    for (uint32_t i = 0; i < count; ++i)
    {
        int64_t start;
        int64_t length;
        if (!GlyphRange(offsets, i, limit, limit, &start, &length))
        {
            ++bad;
            continue;
        }
        // Seeking for each glyph keeps an outline that reads too little or too much from shifting
        // the glyphs after it.
        stream->Seek(base + start);
        VRectF bounds;
        if (QvxPackedShape* shape = ReadGlyphShape(load, GlyphShapeCode(tag.TagType), length, &buffer, &bounds))
        {
            font->SetGlyphShape(i, shape, bounds);
            shape->Release();
        }
    }
    if (bad)
        WarnBadOffsets(stream, font->Name(), bad, count);
}

// Fills an SWF typeface in stream order and returns at the first part it cannot read or make room
// for. What was set by then stays, and the caller is not told, so a font can end up with shapes
// but without codes or metrics.
void ReadDefineFont23(QvxSwfTypeface* font, QvxShapeLoadContext* load, const QvxTagInfo& tag)
{
    QvxStream* stream = load->GetCurrentStream();
    Font2Header h;
    ReadFont2Header(stream, tag.TagType, load->GetMovieHeap(), &h);
    font->SetFlags(font->Flags() | h.flags | (h.smallText ? uint32_t(kQvxFontSmallText) : 0));
    font->SetName(h.name);
    const int64_t tagEnd = TagEnd(tag);
    const int64_t codeTable = h.base + int64_t(h.codeTableOffset);
    if (!font->ResizeGlyphs(h.glyphCount))
        return;

    if (h.hasOutlines)
    {
        if (h.hasLayout && !font->ResizeLayout(h.glyphCount))
            return;
        uint32_t bad = 0;
        // Glyph data has to end before the code table and inside the tag. With a code table offset
        // of 500 in a tag that ends 400 bytes after the base, the limit is 400, and the last
        // glyph, which would end at 500, is refused.
        const int64_t limit = std::min<int64_t>(h.codeTableOffset, tagEnd - h.base);
        QvxGlyphRecordBuffer buffer;
        for (uint32_t i = 0; i < h.glyphCount; ++i)
        {
            int64_t start;
            int64_t length;
            if (!GlyphRange(h.offsets, i, h.codeTableOffset, limit, &start, &length))
            {
                ++bad;
                continue;
            }
            stream->Seek(h.base + start);
            VRectF bounds;
            QvxPackedShape* shape = ReadGlyphShape(load, GlyphShapeCode(tag.TagType), length, &buffer, &bounds);
            if (!shape)
                continue;
            font->SetGlyphShape(i, shape, bounds);
            if (h.hasLayout)
            {
                QvxSwfTypeface::GlyphLayout* layout = font->LayoutAt(i);
                // Boxes are stored as whole numbers at 20 times the outline's units: left 1.5 and
                // right 11.25 give left 30 and width 195. Inverted bounds mean that there is no
                // box, and the entry stays as ResizeLayout left it.
                if (bounds.left <= bounds.right && bounds.top <= bounds.bottom)
                {
                    layout->left = TruncateS16(bounds.left * 20.0f);
                    layout->top = TruncateS16(bounds.top * 20.0f);
                    layout->width = TruncateS16((bounds.right - bounds.left) * 20.0f);
                    layout->height = TruncateS16((bounds.bottom - bounds.top) * 20.0f);
                }
            }
            shape->Release();
        }
        // After a refused glyph the stream position proves nothing, so the reader jumps to the
        // code table unless that lies past the tag. When no glyph was refused, the last outline
        // has to end exactly at the code table.
        if (bad)
        {
            WarnBadOffsets(stream, font->Name(), bad, h.glyphCount);
            if (codeTable > tagEnd)
                return;
            stream->Seek(codeTable);
        }
        else if (stream->Tell() != codeTable)
        {
            // Outlines that do not end at the code table: the rest cannot be trusted.
            font->ResizeLayout(0);
            return;
        }
    }
    else
    {
        // A font that is only a name ends here, without kQvxFontNoOutlines. When there is a code
        // table, codes and layout are still read for glyphs that have no outlines.
        if (codeTable >= tagEnd)
            return;
        stream->Seek(codeTable);
        font->SetFlags(font->Flags() | kQvxFontNoOutlines);
    }

    Qvx_ReadFontCodeTable(font, stream);

    if (!h.hasLayout)
        return;
    // DefineFont3 stores its metrics, advances and kerning in 1/20 units, so a raw ascent of 20480
    // becomes 1024; DefineFont2 values are used as they are.
    const float s = tag.TagType == kQvxTagDefineFont3 ? 0.05f : 1.0f;
    float ascent = float(stream->ReadS16()) * s;
    float descent = float(stream->ReadS16()) * s;
    float leading = float(stream->ReadS16()) * s;
    font->SetMetrics(ascent, descent, leading);
    stream->TraceParse("  Ascent = %d, Descent = %d, Leading = %d\n", int(ascent), int(descent), int(leading));
    uint32_t glyphs = font->GlyphCount();
    // Only the outline branch above has sized the layout, so a font without outlines gets its
    // entries here, before the advances are written into them.
    if (!font->ResizeLayout(glyphs))
        return;
    for (uint32_t i = 0; i < glyphs; ++i)
        font->LayoutAt(i)->advance = float(stream->ReadU16()) * s;
    // The bounds table is read only to reach the kerning count behind it; the boxes in the layout
    // were taken from the outlines.
    for (uint32_t i = 0; i < glyphs; ++i)
    {
        VRectF unused;
        stream->ReadRectangle(&unused);
    }
    uint32_t kerningCount = stream->ReadU16();
    stream->TraceParse("  KerningCount = %d\n", int(kerningCount));
    bool wideCodes = (font->Flags() & kQvxFontWideCodes) != 0;
    // Room for the pairs the tag can hold, however many it claims.
    const int64_t pairBytes = wideCodes ? 6 : 4;
    // A pair is two codes and a 2-byte adjustment. With 40 bytes left and narrow codes, a claimed
    // count of 5000 reserves room for 10 pairs. The lower bound of 0 covers a stream already past
    // the tag, where the difference is negative.
    const int64_t pairsThere = std::max<int64_t>(tagEnd - stream->Tell(), 0) / pairBytes;
    font->ReserveKerning(uint32_t(std::min<int64_t>(kerningCount, pairsThere)));
    for (uint32_t i = 0; i < kerningCount; ++i)
    {
        // Tested before each pair, so the pairs already added are kept when the table turns out to
        // be too long.
        if (stream->Tell() >= tagEnd)
        {
            stream->LogError("Error: Corrupted file %s, kerning table of the font '%s' is longer than tagLength.\n",
                             stream->GetFileName().ToCStr(), font->Name() ? font->Name() : "<noname>");
            break;
        }
        uint32_t code1 = wideCodes ? stream->ReadU16() : stream->ReadU8();
        uint32_t code2 = wideCodes ? stream->ReadU16() : stream->ReadU8();
        float adjustment = float(stream->ReadS16()) * s;
        stream->TraceParse("     Pair: %d - %d,\tadj = %d\n", int(code1), int(code2), int(adjustment));
        font->AddKerningPair(code1, code2, adjustment);
    }
}

// Feeds glyph outlines to the compactor, scaled from font units to N.
class CompactingSink final : public QvxGlyphPathSink
{
public:
    // Only a reference to the writer is kept, so the writer has to outlive the sink.
    CompactingSink(QvxCompactFontWriter& writer, uint32_t nominalSize) : m_writer(writer), m_nominalSize(nominalSize) {}

    void MoveTo(float x, float y) override { m_writer.MoveTo(Scaled(x), Scaled(y)); }
    void LineTo(float x, float y) override { m_writer.LineTo(Scaled(x), Scaled(y)); }
    void CurveTo(float controlX, float controlY, float x, float y) override
    {
        m_writer.CurveTo(Scaled(controlX), Scaled(controlY), Scaled(x), Scaled(y));
    }

private:
    int32_t Scaled(float v) const
    {
        // Font units are 1/1024 of the em: at a nominal size of 256, 512 becomes 128. The
        // conversion below truncates toward zero, so -3 (-0.75 when scaled) becomes 0.
        double value = double(v) * m_nominalSize / 1024.0;
        // The writer clamps to its coordinate range; keep the conversion defined.
        value = std::clamp(value, -1.0e6, 1.0e6);
        return int32_t(value);
    }

    QvxCompactFontWriter& m_writer;
    uint32_t m_nominalSize;
};
} // namespace

// A null typeface or load, or a tag of another type, leaves everything untouched. There is no
// result: a failure shows only in what the typeface lacks afterwards.
void Qvx_ReadDefineFont(QvxSwfTypeface* font, QvxShapeLoadContext* load, const QvxTagInfo& tag)
{
    if (!font || !load)
        return;
    switch (tag.TagType)
    {
    case kQvxTagDefineFont:
        ReadDefineFont1(font, load, tag);
        break;
    case kQvxTagDefineFont2:
    case kQvxTagDefineFont3:
        ReadDefineFont23(font, load, tag);
        break;
    default:
        break;
    }
}

// Codes are stored in glyph order, so entry i belongs to glyph i. The typeface supplies both the
// code width and the number of entries, so its flags and glyph count must be set before the call,
// with the stream at the start of the table.
void Qvx_ReadFontCodeTable(QvxSwfTypeface* font, QvxStream* stream)
{
    stream->TraceParse("reading code table at offset %d\n", int(stream->Tell()));
    bool wide = (font->Flags() & kQvxFontWideCodes) != 0;
    uint32_t count = font->GlyphCount();
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t code = wide ? stream->ReadU16() : stream->ReadU8();
        font->AddCode(code, i);
    }
}

void Qvx_ReadDefineFontInfo(QvxSwfTypeface* font, QvxStream* stream, uint32_t tagCode)
{
    if (!font || !stream)
        return;
    // Only the stream is passed in, with no load to ask for the movie's heap, so the name is
    // allocated in the heap that holds the typeface.
    font->SetName(stream->ReadCountedStringAlloc(HeapOf(font)));
    uint32_t bits = stream->ReadU8();
    // The language is used only for tracing, but the byte has to be consumed, or the code table
    // would be read from one byte too early.
    uint32_t language = tagCode == kQvxTagDefineFontInfo2 ? stream->ReadU8() : 0;
    // Only the five flags that this tag defines are replaced; others, such as kQvxFontNoOutlines
    // from DefineFont, survive. Bits of 0x15 then give ShiftJIS, italic and wide codes, and turn
    // bold off.
    uint32_t flags = font->Flags() & ~uint32_t(kQvxFontShiftJis | kQvxFontAnsi | kQvxFontItalic | kQvxFontBold |
                                              kQvxFontWideCodes);
    flags |= (bits & 0x10) ? uint32_t(kQvxFontShiftJis) : (bits & 0x08) ? uint32_t(kQvxFontAnsi) : 0;
    flags |= (bits & 0x04) ? uint32_t(kQvxFontItalic) : 0;
    flags |= (bits & 0x02) ? uint32_t(kQvxFontBold) : 0;
    flags |= (bits & 0x01) ? uint32_t(kQvxFontWideCodes) : 0;
    font->SetFlags(flags);
    if (stream->IsParseTraceOn())
    {
        stream->TraceParse(tagCode == kQvxTagDefineFontInfo2 ? "reading DefineFontInfo2\n" : "reading DefineFontInfo\n");
        stream->TraceParse("  Name = %s\n", NameOrNone(font->Name()));
        stream->TraceParse("  CodePage = %s, Italic = %d, Bold = %d\n", CodePageName(flags),
                           int((flags & kQvxFontItalic) != 0), int((flags & kQvxFontBold) != 0));
        if (tagCode == kQvxTagDefineFontInfo2)
            stream->TraceParse("  LangCode = %d\n", int(language));
    }
    // A second info tag replaces the codes of the first.
    font->ClearCodes();
    Qvx_ReadFontCodeTable(font, stream);
}

// Answers true only when the writer finished without failure and the typeface accepted the result.
// The other exits come before EndFont and FinishCompacting, so they leave the compact font
// unfinished. The tag loader does not look at the answer and registers the typeface either way.
bool Qvx_ReadDefineFontCompacting(QvxCompactTypeface* font, QvxShapeLoadContext* load, const QvxTagInfo& tag,
                                  uint32_t nominalSize, bool merge)
{
    if (!font || !load || (tag.TagType != kQvxTagDefineFont2 && tag.TagType != kQvxTagDefineFont3))
        return false;
    QvxStream* stream = load->GetCurrentStream();
    if (nominalSize < kQvxMinCompactNominalSize || nominalSize > kQvxMaxCompactNominalSize)
    {
        stream->LogWarning("Warning: Invalid compact fonts normalized size %u; using %u instead.\n", nominalSize,
                           kQvxDefaultCompactNominalSize);
        nominalSize = kQvxDefaultCompactNominalSize;
    }
    const int32_t n = int32_t(nominalSize);

    QvxCompactFontWriter writer(font->Output());
    Font2Header h;
    // The name is needed only for a short time here: it goes to the writer, is copied for later
    // messages and is then freed, so it is not put in the movie's heap.
    ReadFont2Header(stream, tag.TagType, VMemory::GlobalHeap, &h);
    // Has to come before StartFont, which is given the typeface's flags.
    font->SetFlags(font->Flags() | h.flags);
    font->SetSourceGlyphCount(h.glyphCount);
    writer.StartFont(h.name, font->Flags(), nominalSize, 0, 0, 0);
    // The typeface learns its name when the finished string is parsed; messages before.
    VString name(h.name ? h.name : "<noname>");
    if (h.name)
        VMemory::Free(h.name);
    const int64_t tagEnd = TagEnd(tag);
    const int64_t codeTable = h.base + int64_t(h.codeTableOffset);

    if (h.hasOutlines)
    {
        // One page pool for the outlines of all glyphs, emptied after each, in the heap
        // that holds the typeface.
        void* block = VMemory::GlobalHeap->AllocInOwnerHeap(font, sizeof(QvxPathPagePool), &VAllocInfo::CharDefs);
        if (!block)
            return false;
        // Built in place in a raw block, so the destructor call and the Free after the loop are
        // both needed; a plain delete would not fit.
        auto* pool = new (block) QvxPathPagePool(QvxPathPagePool::kDefaultPageSize);
        // One scratch shape reads in turn the glyphs the one-pass walk leaves to the
        // shape reader.
        QvxPackedShape* shape = new QvxPackedShape();
        QvxGlyphRecordBuffer buffer;
        CompactingSink sink(writer, nominalSize);
        uint32_t bad = 0;
        const int64_t limit = std::min<int64_t>(h.codeTableOffset, tagEnd - h.base);
        for (uint32_t i = 0; i < h.glyphCount; ++i)
        {
            writer.ClearPath();
            int64_t start;
            int64_t length;
            if (GlyphRange(h.offsets, i, h.codeTableOffset, limit, &start, &length))
            {
                stream->Seek(h.base + start);
                if (shape && length > 0)
                    Qvx_WalkGlyphOutline(load, GlyphShapeCode(tag.TagType), length, &buffer, shape, pool, &sink);
            }
            else
            {
                ++bad;
            }
            // Also runs for refused and empty glyphs, which then have an empty path. This keeps
            // the writer's glyphs in step with the source indices that the codes and advances use
            // below.
            writer.EndGlyph(merge);
            pool->Clear();
        }
        if (shape)
            shape->Release();
        pool->~QvxPathPagePool();
        VMemory::Free(block);
        if (bad)
        {
            WarnBadOffsets(stream, name.ToCStr(), bad, h.glyphCount);
            if (codeTable > tagEnd)
                return false;
            stream->Seek(codeTable);
        }
        else if (stream->Tell() != codeTable)
        {
            // Stricter than ReadDefineFont23, which keeps the shapes it has read: here the whole
            // compaction fails.
            return false;
        }
    }
    else
    {
        if (codeTable >= tagEnd)
        {
            // A font of a name only (a device font): the string keeps the name.
            writer.EndFont();
            return !writer.Failed() && font->FinishCompacting();
        }
        stream->Seek(codeTable);
        font->SetFlags(font->Flags() | kQvxFontNoOutlines);
    }

    stream->TraceParse("reading code table at offset %d\n", int(stream->Tell()));
    // Qvx_ReadFontCodeTable fills only SWF typefaces, so the same table is read here with the
    // writer as its target.
    const bool wideCodes = (h.flags & kQvxFontWideCodes) != 0;
    for (uint32_t i = 0; i < h.glyphCount; ++i)
        writer.SetGlyphCode(i, wideCodes ? stream->ReadU16() : stream->ReadU8());

    if (h.hasLayout)
    {
        const float s = tag.TagType == kQvxTagDefineFont3 ? 0.05f : 1.0f;
        float ascent = float(stream->ReadS16()) * s;
        float descent = float(stream->ReadS16()) * s;
        float leading = float(stream->ReadS16()) * s;
        font->SetMetrics(ascent, descent, leading);
        // The typeface keeps the metrics in font units, while the writer gets them at the nominal
        // size: with n = 256, an ascent of 900 becomes 225. Multiplying before dividing matters,
        // since 900 / 1024 alone is 0 in integers.
        writer.SetMetrics(n * int32_t(ascent) / 1024, n * int32_t(descent) / 1024, n * int32_t(leading) / 1024);
        stream->TraceParse("  Ascent = %d, Descent = %d, Leading = %d\n", int(ascent), int(descent), int(leading));
        for (uint32_t i = 0; i < h.glyphCount; ++i)
        {
            // The fraction is dropped twice, once here and once when scaling. A raw DefineFont3
            // advance of 10250 is 512.5, is cut to 512 and becomes 128 at n = 256.
            int32_t advance = int32_t(float(stream->ReadU16()) * s);
            writer.SetGlyphAdvance(i, uint32_t(n * advance / 1024));
        }
        // Read only to move the stream on to the kerning count; the writer is not given these
        // boxes.
        for (uint32_t i = 0; i < h.glyphCount; ++i)
        {
            VRectF unused;
            stream->ReadRectangle(&unused);
        }
        uint32_t kerningCount = stream->ReadU16();
        stream->TraceParse("  KerningCount = %d\n", int(kerningCount));
        for (uint32_t i = 0; i < kerningCount; ++i)
        {
            if (stream->Tell() >= tagEnd)
            {
                stream->LogError(
                    "Error: Corrupted file %s, kerning table of the font '%s' is longer than tagLength.\n",
                    stream->GetFileName().ToCStr(), name.ToCStr());
                break;
            }
            uint32_t code1 = wideCodes ? stream->ReadU16() : stream->ReadU8();
            uint32_t code2 = wideCodes ? stream->ReadU16() : stream->ReadU8();
            float adjustment = float(stream->ReadS16()) * s;
            stream->TraceParse("     Pair: %d - %d,\tadj = %d\n", int(code1), int(code2), int(adjustment));
            // Scaled like the advances, with the sign kept: an adjustment of -40 becomes -10 at n
            // = 256, and -3 is cut to 0.
            writer.AddKerningPair(code1, code2, int32_t(adjustment) * n / 1024);
        }
    }
    writer.EndFont();
    // Writer failures from any earlier step are checked only here, and a failed writer's output is
    // never handed to FinishCompacting.
    return !writer.Failed() && font->FinishCompacting();
}

// The compacted tag needs none of the parsing above: the typeface reads the tag body from the
// stream itself, and its answer is passed on.
bool Qvx_ReadDefineCompactedFont(QvxCompactFlatTypeface* font, QvxShapeLoadContext* load, const QvxTagInfo& tag)
{
    if (!font || !load)
        return false;
    return font->ReadTag(load->GetCurrentStream(), tag);
}
