/*
 * Writes a small font with the compactor, reads it back as a flat compacted string and checks the
 * answers, for the intact bytes and after chosen bytes were overwritten. MakeSample returns the
 * string with the offsets of the fields that tests change, found by walking glyph 0 with a cursor.
 * Tests patch those bytes, hand them to the typeface and look at its answers and at the fixture's
 * log, which must be cleared before a further read in the same test. The sample is stored at a
 * nominal size of 512 while metrics are answered in 1024 units, so they come out doubled.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fonts/compact/QvxCompactFlatTypeface.h"
#include "fonts/compact/QvxCompactFontWriter.h"
#include "fonts/compact/QvxCompactTypeface.h"
#include "loader/stream/QvxStream.h"
#include "tests/fonts/CompactOutlineRecorder.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
constexpr const char* kName = "TwoBowlsAndATriangle";

// A compacted string written by the compactor, with the places tests damage.
struct Sample
{
    std::vector<uint8_t> bytes;
    uint32_t glyphInfos = 0;     // offset of the glyph infos
    // Glyph 0's outline begins here; outline data runs from this offset up to `glyphInfos`.
    uint32_t dataStart = 0;
    std::vector<uint32_t> wFields;  // glyph 0: offset of each contour's w field
};

void PutU32(std::vector<uint8_t>& bytes, uint32_t at, uint32_t value)
{
    // Stored low byte first: 0xFFFFFFF0 becomes F0 FF FF FF. The indexing is unchecked, so at + 4
    // must not pass the end of the bytes.
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = uint8_t(value >> (8 * i));
}

class QvxCompactFlatTypefaceTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        log = new CapturingLog;
    }
    void TearDown() override
    {
        // VisitOutline can still write to the log long after the font was read, so tests release
        // their fonts before this point.
        log->Release();
        KernelTest::TearDown();
    }

    // Glyph 0 ('a') holds three equal bowls, the second and third shared references (in
    // two bytes each: the name is long enough); glyph 1 ('b') is a triangle. N = 512.
    Sample MakeSample()
    {
        auto* source = new QvxCompactTypeface;
        {
            QvxCompactFontWriter writer(source->Output());
            writer.StartFont(kName, kQvxFontBold, 512, 400, 100, 0);
            writer.ClearPath();
            // The contours differ only in y. A contour keeps its start point apart from its edges,
            // so the three have equal edge lists for the compactor to share.
            for (int32_t y : {0, 100, 200})
            {
                writer.MoveTo(0, y);
                writer.LineTo(40, y);
                writer.LineTo(40, y + 30);
                writer.LineTo(0, y + 30);
            }
            writer.EndGlyph(true);
            writer.ClearPath();
            writer.MoveTo(0, 0);
            writer.LineTo(50, 0);
            writer.LineTo(25, 60);
            writer.EndGlyph(true);
            writer.SetGlyphCode(0, 'a');
            writer.SetGlyphCode(1, 'b');
            writer.SetGlyphAdvance(0, 300);
            writer.SetGlyphAdvance(1, 256);
            writer.AddKerningPair('a', 'b', -16);
            writer.EndFont();
        }
        // The writer's scope has ended by now. The string is sized and copied after this call, not
        // before.
        EXPECT_TRUE(source->FinishCompacting());
        Sample s;
        s.bytes.resize(source->StringSize());
        source->CopyString(s.bytes.data());
        s.glyphInfos = source->Header().GlyphInfoOffset();
        s.dataStart = source->Header().glyphDataStart;
        // The walk follows the layout of an outline: four signed values, the contour count, then
        // for each contour its start x and y and its w field.
        QvxCompactCursor<QvxCompactPagedBytes> cursor(source->Storage(), s.dataStart, s.glyphInfos);
        for (int i = 0; i < 4; ++i)
            cursor.SInt15();
        uint32_t contours = cursor.UInt15();
        for (uint32_t c = 0; c < contours; ++c)
        {
            cursor.SInt15();
            cursor.SInt15();
            // Taken before the read, so it is the offset of the field's first byte.
            s.wFields.push_back(cursor.Position());
            uint32_t w = cursor.UInt30();
            // An even w says that w / 2 edge records follow. A bowl has four points and its
            // closing edge isn't stored, so three edges give w = 6. An odd w refers to the field
            // at offset w / 2 and has no records behind it, so nothing may be skipped.
            for (uint32_t e = 0; (w & 1) == 0 && e < w / 2; ++e)
            {
                uint8_t record[QvxCompact::kMaxEdgeBytes];
                uint32_t size;
                // Read just to move the cursor past the record.
                cursor.EdgeRecord(record, &size);
            }
        }
        source->Release();
        return s;
    }

    QvxCompactFlatTypeface* Read(const std::vector<uint8_t>& bytes)
    {
        auto* font = new QvxCompactFlatTypeface;
        font->ReadString(bytes.data(), uint32_t(bytes.size()), log);
        return font;
    }

    CapturingLog* log = nullptr;
};

TEST_F(QvxCompactFlatTypefaceTest, SampleReadsBackWithSharedBowl)
{
    Sample s = MakeSample();
    ASSERT_EQ(s.wFields.size(), 3u);
    // The low two bits of the first byte are 0 for a one-byte value and 1 for a two-byte one. That
    // leaves 6 bits in a single byte, up to 63. A reference is offset * 2 + 1, so an offset of 32
    // or more needs the second byte.
    EXPECT_EQ(s.bytes[s.wFields[0]] & 3, 0);  // 6: one byte
    EXPECT_EQ(s.bytes[s.wFields[1]] & 3, 1);  // references: two bytes
    EXPECT_EQ(s.bytes[s.wFields[2]] & 3, 1);
    auto* font = Read(s.bytes);
    EXPECT_TRUE(log->entries.empty());
    EXPECT_STREQ(font->Name(), kName);
    EXPECT_EQ(font->Flags(), kQvxFontBold);
    EXPECT_FLOAT_EQ(font->Ascent(), 800.0f);
    EXPECT_EQ(font->GlyphIndexOf('a'), 0);
    EXPECT_EQ(font->GlyphIndexOf('b'), 1);
    // The stored 256 is answered as 256 * 1024 / 512 = 512. In the same way the ascent of 400
    // becomes 800 and the kerning of -16 becomes -32.
    EXPECT_FLOAT_EQ(font->AdvanceOf(1), 512.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('a', 'b'), -32.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('b', 'a'), 0.0f);
    CompactOutlineRecorder outline;
    ASSERT_TRUE(font->VisitOutline(0, outline));
    // VisitOutline reports nominal units without scaling: the third bowl ends at 230 here, while
    // the box below gives 460 for the same edge.
    EXPECT_EQ(outline.text, "M0,0 L40,0 L40,30 L0,30 Z M0,100 L40,100 L40,130 L0,130 Z M0,200 L40,200 L40,230 L0,230 Z ");
    VRectF box;
    font->GlyphBoundsOf(0, &box);
    EXPECT_FLOAT_EQ(box.right, 80.0f);
    EXPECT_FLOAT_EQ(box.bottom, 460.0f);
    EXPECT_FLOAT_EQ(font->GlyphWidthOf(1), 100.0f);
    EXPECT_FLOAT_EQ(font->GlyphHeightOf(1), 120.0f);
    VString ranges;
    font->CodeRangesText(&ranges);
    EXPECT_STREQ(ranges.ToCStr(), "0x61-0x62");
    font->Release();
}

TEST_F(QvxCompactFlatTypefaceTest, MissingAndOutOfRangeGlyphsAnswerTheMissingGlyphValues)
{
    Sample s = MakeSample();
    auto* font = Read(s.bytes);
    // Indices past the end answer like -1, unlike QvxSwfTypeface, whose advance past the last
    // glyph is 0.
    for (int32_t glyph : {-1, 2, 1000})
    {
        EXPECT_FLOAT_EQ(font->AdvanceOf(glyph), 512.0f) << glyph;
        EXPECT_FLOAT_EQ(font->GlyphWidthOf(glyph), 512.0f);
        EXPECT_FLOAT_EQ(font->GlyphHeightOf(glyph), 1024.0f);
        VRectF box;
        font->GlyphBoundsOf(glyph, &box);
        EXPECT_FLOAT_EQ(box.left, 0.0f);
        EXPECT_FLOAT_EQ(box.right, 512.0f);
        EXPECT_FLOAT_EQ(box.bottom, 1024.0f);
        EXPECT_EQ(font->CodeOfGlyph(glyph), -1);
        CompactOutlineRecorder outline;
        EXPECT_FALSE(font->VisitOutline(glyph, outline));
    }
    EXPECT_EQ(font->GlyphIndexOf('c'), kQvxNoGlyph);
    // The low 16 bits of 0x10061 are 0x61, the code of 'a'. A lookup that cut the code to 16 bits
    // would find glyph 0.
    EXPECT_EQ(font->GlyphIndexOf(0x10061), kQvxNoGlyph);
    font->Release();
}

TEST_F(QvxCompactFlatTypefaceTest, DamagedOutlinesReadAsEmptyGlyphsWithOneWarning)
{
    Sample s = MakeSample();
    // The glyph infos follow the outline data, so their offset is also the first one past it. The
    // cases below change glyph 0's outline offset, a 32-bit field 4 bytes into its 8-byte info.
    uint32_t dataEnd = s.glyphInfos;
    // `damage` is a plain function pointer, so the lambdas capture nothing and get the end of the
    // data as an argument. The offset 0xFFFFFFF0 matters because adding 16 or more to it wraps
    // around in 32 bits, and the sum would look small in a comparison with the end.
    struct Case
    {
        const char* what;
        void (*damage)(Sample&, uint32_t dataEnd);
    } cases[] = {
        {"outline offset past the glyph data", [](Sample& s, uint32_t end) { PutU32(s.bytes, s.glyphInfos + 4, end); }},
        {"outline offset inside the header",
         [](Sample& s, uint32_t) { PutU32(s.bytes, s.glyphInfos + 4, s.dataStart - 2); }},
        {"outline offset near 4 GB", [](Sample& s, uint32_t) { PutU32(s.bytes, s.glyphInfos + 4, 0xFFFFFFF0u); }},
        {"shared reference at itself",
         [](Sample& s, uint32_t) {
             // Followed blindly, a field that refers to itself would never lead to edges. The new
             // value also takes two bytes, so it replaces the old reference exactly and the data
             // behind it keeps its place.
             uint32_t at = s.wFields[1];
             uint8_t b[4];
             QvxCompact::EncodeUInt30(at * 2 + 1, b);
             s.bytes[at] = b[0];
             s.bytes[at + 1] = b[1];
         }},
        {"shared reference past the data",
         [](Sample& s, uint32_t end) {
             uint32_t at = s.wFields[1];
             uint8_t b[4];
             QvxCompact::EncodeUInt30(end * 2 + 1, b);
             s.bytes[at] = b[0];
             s.bytes[at + 1] = b[1];
         }},
        {"shared reference at another reference",
         [](Sample& s, uint32_t) {
             // The third contour refers to the second's field, itself a reference.
             uint32_t at = s.wFields[2];
             uint8_t b[4];
             // A reference must lead to a field with edges of its own. The chain is refused
             // although its second link, the reference to the first bowl, would end at real edges.
             QvxCompact::EncodeUInt30(s.wFields[1] * 2 + 1, b);
             s.bytes[at] = b[0];
             s.bytes[at + 1] = b[1];
         }},
        {"contour count past the data",
         [](Sample& s, uint32_t) {
             // The contour count (before contour 0's one-byte start x and y) becomes 127.
             s.bytes[s.wFields[0] - 3] = 0xFF;
         }},
    };
    for (const Case& c : cases)
    {
        // Damage goes into a fresh copy, so the cases don't add up.
        Sample damaged = s;
        c.damage(damaged, dataEnd);
        log->entries.clear();
        auto* font = Read(damaged.bytes);
        CompactOutlineRecorder outline;
        bool read = font->VisitOutline(0, outline);
        // Two outcomes are accepted: the font loads and glyph 0 alone is refused, or the font is
        // refused. Both must give exactly one warning.
        if (font->GlyphCount() == 2)
        {
            EXPECT_FALSE(read) << c.what;
            EXPECT_EQ(log->Count(kQvxLogWarning), 1u) << c.what;
            EXPECT_TRUE(log->Has(kQvxLogWarning, "damaged glyph")) << c.what;
            // The other glyph is unharmed and the damaged one still answers its layout.
            CompactOutlineRecorder other;
            EXPECT_TRUE(font->VisitOutline(1, other)) << c.what;
            EXPECT_FLOAT_EQ(font->AdvanceOf(0), 600.0f) << c.what;
        }
        else
        {
            // The damage made the header unreadable: the whole font is refused.
            EXPECT_EQ(font->GlyphCount(), 0u) << c.what;
            EXPECT_EQ(log->Count(kQvxLogWarning), 1u) << c.what;
        }
        font->Release();
    }
}

TEST_F(QvxCompactFlatTypefaceTest, NominalSizeZeroNeverDividesAndGivesFallbackMetrics)
{
    Sample s = MakeSample();
    // The name has 20 characters, so the 16-bit nominal size starts at 20 + 1 + 2 = 23.
    uint32_t n = uint32_t(std::string(kName).size()) + 1 + 2;  // the name, NUL, flags
    s.bytes[n] = 0;
    s.bytes[n + 1] = 0;
    auto* font = Read(s.bytes);
    // The name stands before the bad field, so the message can still quote it.
    EXPECT_TRUE(log->Has(kQvxLogError, std::string("Invalid nominal size for DefineCompactedFont, font ") + kName + ". Broken qvx file."));
    EXPECT_EQ(font->GlyphCount(), 0u);
    EXPECT_FALSE(font->HasOutlines());
    EXPECT_EQ(font->Flags(), 0u);
    // No scale can be derived from a nominal size of zero, so fixed metrics are answered; ascent
    // and descent add up to 960 + 64 = 1024.
    EXPECT_FLOAT_EQ(font->Ascent(), 960.0f);
    EXPECT_FLOAT_EQ(font->Descent(), 64.0f);
    EXPECT_FLOAT_EQ(font->Leading(), 0.0f);
    EXPECT_EQ(font->GlyphIndexOf('a'), kQvxNoGlyph);
    EXPECT_FLOAT_EQ(font->AdvanceOf(0), 512.0f);
    EXPECT_FLOAT_EQ(font->KerningBetween('a', 'b'), 0.0f);
    font->Release();
}

TEST_F(QvxCompactFlatTypefaceTest, CodesOutOfOrderAreStillFound)
{
    Sample s = MakeSample();
    // Swap the codes of the two glyph infos: 'b' first, then 'a'.
    s.bytes[s.glyphInfos] = 'b';
    s.bytes[s.glyphInfos + 8] = 'a';
    auto* font = Read(s.bytes);
    EXPECT_EQ(font->GlyphIndexOf('a'), 1);
    EXPECT_EQ(font->GlyphIndexOf('b'), 0);
    EXPECT_EQ(font->GlyphIndexOf('c'), kQvxNoGlyph);
    font->Release();
}

TEST_F(QvxCompactFlatTypefaceTest, TagBodyIsReadBehindTheFontId)
{
    Sample s = MakeSample();
    struct Case
    {
        const char* what;
        std::vector<uint8_t> body;
        int64_t declared;  // -1: the body's length
        bool ok;
        const char* message;
    } cases[] = {
        {"whole", {}, -1, true, nullptr},
        {"only the font id", {0x07, 0x00}, -1, false, "damaged"},
        {"shorter than the font id", {0x07}, -1, false, "Could not read tag DefineCompactedFont"},
        {"cut by the end of the data", {}, 400, false, "Could not read tag DefineCompactedFont. Broken qvx file."},
    };
    for (Case& c : cases)
    {
        std::vector<uint8_t> body = c.body;
        // An empty body in the table stands for font id 7 followed by the whole sample string.
        if (body.empty())
        {
            body = {0x07, 0x00};
            body.insert(body.end(), s.bytes.begin(), s.bytes.end());
        }
        SwfTags tags;
        if (c.declared >= 0)
        {
            tags.AddRawHeader(1005, uint32_t(c.declared), true);
            // Ten bytes follow a header that promises 400: the font id and the first eight bytes
            // of the string.
            tags.AddRaw(std::vector<uint8_t>(body.begin(), body.begin() + 10));
        }
        else
            tags.Add(1005, body, true);
        const std::vector<uint8_t>& data = tags.Data();
        log->entries.clear();
        QvxStream stream(data.data(), data.size(), log, nullptr);
        // A file whose end is not known: the tag is not cut and its reads come back short.
        if (c.declared >= 0)
            stream.SetStreamEnd(INT64_MAX);
        QvxTagInfo info;
        ASSERT_EQ(stream.EnterTag(&info), 1005u);
        // A one-byte body has no room for the id, so ReadTag is called without reading it and must
        // fail by itself.
        if (info.TagLength >= 2)
            EXPECT_EQ(stream.ReadU16(), 7u);
        auto* font = new QvxCompactFlatTypeface;
        EXPECT_EQ(font->ReadTag(&stream, info), c.ok) << c.what;
        stream.LeaveTag();
        if (c.ok)
        {
            EXPECT_EQ(font->GlyphCount(), 2u);
            // The two bytes of the font id don't count as part of the string.
            EXPECT_EQ(font->StringSize(), s.bytes.size());
            EXPECT_TRUE(log->entries.empty());
        }
        else
        {
            EXPECT_EQ(font->GlyphCount(), 0u) << c.what;
            // A failed read leaves the typeface without glyphs and with the same fallback ascent
            // as a nominal size of zero.
            EXPECT_FLOAT_EQ(font->Ascent(), 960.0f) << c.what;
            EXPECT_NE(log->Text().find(c.message), std::string::npos) << c.what << ": " << log->Text();
        }
        font->Release();
    }
}
} // namespace
