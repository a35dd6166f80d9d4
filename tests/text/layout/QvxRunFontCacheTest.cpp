/*
 * Drives a run font cache through SetCurrentFormat followed by ResolveRunFont, then checks which
 * font came back, how many resolver searches it cost and what was logged. The fixture builds a
 * library holding two faces, a resolver over it, and a source record that hands a cache the
 * resolver, log, listener and view flags. The flags byte belongs to the fixture, so a later cache
 * in the same test sees that an earlier one has reported unless the test resets it.
 */
#include "text/layout/QvxRunFontCache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/QvxFontResolver.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontSources.h"
#include "fonts/QvxResolvedFont.h"
#include "kernel/text/VString.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fonts/FixedAdvanceTypeface.h"
#include "tests/support/recording/RecordingTextViewListener.h"
#include "text/QvxCharFormat.h"

namespace
{
class QvxRunFontCacheTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_library = new FixedAdvanceFontLib;
        m_library->Add("Verdana");
        m_library->Add("Tahoma");
        m_sources = new QvxFontSources(nullptr);
        m_sources->SetSources(m_library, nullptr, nullptr, nullptr);
        m_resolver = new QvxFontResolver(nullptr, m_sources);
        m_log = new CapturingLog;
        m_listener.fieldName = "_level0.field";
    }
    void TearDown() override
    {
        // Drops the references that Format stored. The caches are locals of the test bodies, so
        // they are gone by now and no longer point at these formats.
        for (QvxCharFormat* format : m_formats)
            format->Release();
        m_formats.clear();
        // The resolver was built over the sources and the sources over the library, so they are
        // released in the reverse of that order. The base fixture, set up first, is torn down
        // last.
        m_resolver->Release();
        m_sources->Release();
        m_library->Release();
        m_log->Release();
        KernelTest::TearDown();
    }

    // The reference stays with m_formats until TearDown, so a test uses the pointer without
    // releasing it. A null name keeps whatever font name InitDefaults gave.
    QvxCharFormat* Format(const char* name, uint32_t color = 0xFF000000, bool bold = false)
    {
        QvxCharFormat* format = new QvxCharFormat(VMemory::GlobalHeap);
        format->InitDefaults();
        if (name)
            format->SetFontName(name);
        format->SetColor(color);
        format->SetBold(bold);
        m_formats.push_back(format);
        return format;
    }
    QvxRunFontSource Source(bool withLog)
    {
        QvxRunFontSource source;
        source.resolver = m_resolver;
        // A null log is how a test expresses a view that has nowhere to report.
        source.log = withLog ? m_log : nullptr;
        source.listener = &m_listener;
        // Passed by address: a report made through the cache shows up in m_viewFlags, where the
        // tests read it.
        source.viewFlags = &m_viewFlags;
        return source;
    }
    // The search text the resolver writes for a name, as the messages must quote it.
    std::string SearchText(const char* name, bool bold = false)
    {
        QvxFontSearchLog search;
        QvxResolvedFont* font = m_resolver->FindFontByStyle(name, bold, false, false, false, &search);
        // Only the search text is wanted, so the reference that came with a found font is dropped.
        // For an unknown name there may be no font, yet the text is still returned.
        if (font)
            font->Release();
        return search.text.ToCStr();
    }
    static const char* TypefaceName(QvxResolvedFont* font)
    {
        return font->FontResource()->Typeface()->Name();
    }

    FixedAdvanceFontLib* m_library = nullptr;
    QvxFontSources* m_sources = nullptr;
    QvxFontResolver* m_resolver = nullptr;
    CapturingLog* m_log = nullptr;
    RecordingTextViewListener m_listener;
    uint8_t m_viewFlags = 0;
    std::vector<QvxCharFormat*> m_formats;
};

TEST_F(QvxRunFontCacheTest, ColourOnlyChangeDoesNotSearchAgainAndRepeatedFormatIsAnsweredFromTable)
{
    QvxCharFormat* red = Format("Verdana", 0xFFFF0000);
    // The lower-case spelling is deliberate: the step expects no new search, so names must match
    // without regard to case.
    QvxCharFormat* blue = Format("verdana", 0xFF0000FF);
    QvxCharFormat* tahoma = Format("Tahoma");
    QvxRunFontCache cache(Source(true));

    struct Step
    {
        QvxCharFormat* format;
        const char* face;
        uint32_t lookupsAfter;
    };
    // The expected count runs 1, 1, 2, 2, 2. At the fourth step the font in hand is Tahoma, so red
    // can avoid a search only through the table entry made at the first step.
    const Step steps[] = {
        {red, "Verdana", 1},    // searched
        {blue, "Verdana", 1},   // same face as the font in hand
        {tahoma, "Tahoma", 2},  // searched
        {red, "Verdana", 2},    // answered by the table
        {tahoma, "Tahoma", 2},  // answered by the table
    };
    QvxResolvedFont* first = nullptr;
    for (const Step& step : steps)
    {
        cache.SetCurrentFormat(step.format);
        QvxResolvedFont* font = cache.ResolveRunFont(false);
        ASSERT_NE(font, nullptr);
        EXPECT_STREQ(TypefaceName(font), step.face);
        EXPECT_EQ(cache.ResolverLookups(), step.lookupsAfter) << step.face;
        if (!first)
        {
            first = font;
        }
        else if (step.format == red)
        {
            EXPECT_EQ(font, first) << "a repeated format must get the very font of its first lookup";
        }
    }
    // Both faces exist, so nothing is logged although this cache has a log.
    EXPECT_EQ(m_log->entries.size(), 0u);
}

TEST_F(QvxRunFontCacheTest, CachedFontHandleIsUsedWithoutSearching)
{
    QvxCharFormat* named = Format("Verdana");
    // Serves only to obtain a real Tahoma font. It counts its own lookups, so the cache under test
    // still starts from zero.
    QvxRunFontCache probe(Source(false));
    probe.SetCurrentFormat(named);
    QvxResolvedFont* tahoma = nullptr;
    {
        QvxCharFormat* t = Format("Tahoma");
        probe.SetCurrentFormat(t);
        tahoma = probe.ResolveRunFont(false);
    }
    // A format naming Verdana that carries Tahoma's resolved font: the handle wins.
    QvxCharFormat* handled = Format("Verdana");
    handled->SetFontHandle(tahoma);
    QvxRunFontCache cache(Source(false));
    cache.SetCurrentFormat(handled);
    QvxResolvedFont* font = cache.ResolveRunFont(false);
    EXPECT_EQ(font, tahoma);
    EXPECT_EQ(cache.ResolverLookups(), 0u);
}

TEST_F(QvxRunFontCacheTest, MissingFontGivesEmptyFontAndOneMessagePerViewOnlyWithLog)
{
    struct Case
    {
        const char* what;
        bool log;
        bool noLogSwitch;
        bool reportedBefore;
        size_t messages;
    };
    // A message needs all three conditions at once: a log, the switch off and the flag clear. Each
    // later row breaks exactly one of them.
    const Case cases[] = {
        {"log", true, false, false, 1},
        {"no log state", false, false, false, 0},
        {"no-log switch", true, true, false, 0},
        {"already reported", true, false, true, 0},
    };
    for (const Case& c : cases)
    {
        m_log->entries.clear();
        // Set afresh for each case. The first case leaves the flag set, and the second would then
        // find it set where it expects it clear.
        m_viewFlags = c.reportedBefore ? QvxRunFontSource::kFontReported : 0;
        QvxRunFontCache cache(Source(c.log));
        // Three runs in fonts nobody has: still one message.
        const char* names[] = {"Nope", "Gone", "Nope"};
        for (const char* name : names)
        {
            // Each call makes a new format, so the second "Nope" is a different object from the
            // first. "Gone" is also bold, so the middle run differs in style as well as in name.
            cache.SetCurrentFormat(Format(name, 0xFF000000, name[0] == 'G'));
            QvxResolvedFont* font = cache.ResolveRunFont(c.noLogSwitch);
            ASSERT_NE(font, nullptr) << c.what;
            // A miss is shown by a font with no glyphs, not by a null pointer.
            EXPECT_EQ(font->FontResource()->Typeface()->GlyphCount(), 0u) << c.what << ": the empty font";
        }
        ASSERT_EQ(m_log->entries.size(), c.messages) << c.what;
        if (c.messages)
        {
            // Only the first run's name is quoted, because that report sets the flag which
            // silences "Gone" and the second "Nope".
            std::string expected = "Missing font \"Nope\" in \"_level0.field\". Search log:\n" + SearchText("Nope");
            EXPECT_EQ(m_log->entries[0].text, expected);
            EXPECT_NE(SearchText("Nope"), "") << "the message must carry the resolver's search";
        }
        bool reported = (m_viewFlags & QvxRunFontSource::kFontReported) != 0;
        EXPECT_EQ(reported, c.reportedBefore || c.messages == 1) << c.what;
    }
}

TEST_F(QvxRunFontCacheTest, MissingGlyphMessageHasExactTextOnceAndNotWithoutLog)
{
    QvxCharFormat* verdana = Format("Verdana");
    {
        QvxRunFontCache cache(Source(true));
        cache.SetCurrentFormat(verdana);
        QvxResolvedFont* font = cache.ResolveRunFont(false);
        cache.ReportMissingGlyph(font, 0x4E41);
        cache.ReportMissingGlyph(font, 0x4E42); // the view has reported: nothing more
        ASSERT_EQ(m_log->entries.size(), 1u);
        VString ranges;
        font->FontResource()->Typeface()->CodeRangesText(&ranges);
        EXPECT_NE(std::string(ranges.ToCStr()), "");
        // The quoted character comes from the low byte of the code: 0x4E41 ends in 0x41, which is
        // 'A'. The glyph count and ranges are taken from the typeface, so the expectation follows
        // its set of codes.
        std::string expected = std::string("Missing \"Verdana\" glyph 'A' (0x4e41) in \"_level0.field\".\nFont has ") +
                               std::to_string(FixedAdvanceTypeface::DefaultCodes().size()) + " glyphs, ranges " +
                               ranges.ToCStr() + ".\nSearch log: \n" + SearchText("Verdana");
        EXPECT_EQ(m_log->entries[0].text, expected);
    }
    // A second view of the same field reports again; a code with a zero low byte keeps the
    // rest of the message.
    m_viewFlags = 0;
    m_log->entries.clear();
    {
        QvxRunFontCache cache(Source(true));
        cache.SetCurrentFormat(verdana);
        // The low byte of 0x4E00 is zero, which as a raw character would end a C string there; the
        // message shows '?' instead.
        cache.ReportMissingGlyph(cache.ResolveRunFont(false), 0x4E00);
        ASSERT_EQ(m_log->entries.size(), 1u);
        EXPECT_NE(m_log->entries[0].text.find("glyph '?' (0x4e00) in \"_level0.field\".\nFont has"),
                  std::string::npos)
            << m_log->entries[0].text;
    }
    // Cleared so that the zero checked below can only mean that the cache without a log left the
    // flag alone.
    m_viewFlags = 0;
    m_log->entries.clear();
    {
        QvxRunFontCache cache(Source(false));
        cache.SetCurrentFormat(verdana);
        cache.ReportMissingGlyph(cache.ResolveRunFont(false), 0x4E41);
        EXPECT_EQ(m_viewFlags, 0) << "without a log nothing is reported";
    }
}

TEST_F(QvxRunFontCacheTest, TableKeepsEveryFormatThroughGrowth)
{
    // Many formats made one after another sit at neighbouring addresses; all must stay
    // distinct keys through the table's growth.
    std::vector<QvxCharFormat*> formats;
    // Face follows i % 2 and bold follows i % 3: 0 is Tahoma bold, 1 Verdana regular, 3 Verdana
    // bold. The 60 formats thus share four face and style pairs and differ otherwise only in
    // colour, so 60 entries show that the table is keyed by format, not by face.
    for (int i = 0; i < 60; ++i)
        formats.push_back(Format(i % 2 ? "Verdana" : "Tahoma", 0xFF000000u + uint32_t(i), i % 3 == 0));
    QvxRunFontCache cache(Source(false));
    std::vector<QvxResolvedFont*> fonts;
    for (QvxCharFormat* format : formats)
    {
        cache.SetCurrentFormat(format);
        fonts.push_back(cache.ResolveRunFont(false));
    }
    // Neighbouring formats name different faces, so each is searched and entered once.
    EXPECT_EQ(cache.EntryCount(), 60u);
    uint32_t lookups = cache.ResolverLookups();
    EXPECT_EQ(lookups, 60u);
    for (size_t i = 0; i < formats.size(); ++i)
    {
        cache.SetCurrentFormat(formats[i]);
        EXPECT_EQ(cache.ResolveRunFont(false), fonts[i]) << i;
        EXPECT_STREQ(TypefaceName(fonts[i]), i % 2 ? "Verdana" : "Tahoma");
    }
    // Neighbours differ in face here too, so the font in hand never answers and an entry lost in
    // growth would raise the count.
    EXPECT_EQ(cache.ResolverLookups(), lookups) << "the second pass must be answered from the table";
}
} // namespace
