#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fonts/QvxFontProvider.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "kernel/text/VString.h"
#include "loader/resource/QvxResourceCache.h"
#include "loader/resource/QvxResourceTable.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"

namespace
{
// A typeface whose glyph tops are given per character.
class TopsTypeface : public QvxTypeface
{
public:
    TopsTypeface(const char* name, std::map<uint32_t, float> tops, uint32_t flags = 0)
        : m_name(name), m_tops(std::move(tops))
    {
        SetFlags(flags);
        for (auto& entry : m_tops)
            m_codes.push_back(entry.first);
    }
    const char* Name() const override { return m_name.c_str(); }
    int32_t GlyphIndexOf(uint32_t code) const override
    {
        for (size_t i = 0; i < m_codes.size(); ++i)
            if (m_codes[i] == code)
                return int32_t(i);
        return kQvxNoGlyph;
    }
    VRectF* GlyphBoundsOf(int32_t glyph, VRectF* rect) const override
    {
        if (glyph < 0)
            return MissingGlyphBounds(rect);
        *rect = VRectF{0.0f, m_tops.at(m_codes[size_t(glyph)]), 500.0f, 0.0f};
        return rect;
    }
    QvxTexGlyphSet* TexGlyphSet() const override { return m_set; }
    QvxTexGlyphSet* m_set = nullptr;

private:
    std::string m_name;
    std::map<uint32_t, float> m_tops;
    std::vector<uint32_t> m_codes;
};

class GlyphSet : public QvxTexGlyphSet
{
};

class CountingListener : public QvxFontDestroyListener
{
public:
    void OnFontDestroyed(QvxFontResource* resource) override { seen.push_back(resource); }
    std::vector<QvxFontResource*> seen;
};

class QvxFontResourceTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        log = new CapturingLog;
    }
    void TearDown() override
    {
        log->Release();
        KernelTest::TearDown();
    }

    QvxFontResource* Make(std::map<uint32_t, float> tops, uint32_t flags = 0, const char* name = "Face")
    {
        auto* typeface = new TopsTypeface(name, std::move(tops), flags);
        auto* resource = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
        typeface->Release();
        return resource;
    }

    CapturingLog* log = nullptr;
};

TEST_F(QvxFontResourceTest, TypefaceBaseAnswersTheMissingGlyphValues)
{
    auto* typeface = new TopsTypeface("Base", {});
    VRectF box;
    typeface->QvxTypeface::GlyphBoundsOf(-1, &box);
    EXPECT_FLOAT_EQ(box.right, 512.0f);
    EXPECT_FLOAT_EQ(box.bottom, 1024.0f);
    EXPECT_FLOAT_EQ(typeface->AdvanceOf(-1), 512.0f);
    EXPECT_FLOAT_EQ(typeface->GlyphWidthOf(-1), 512.0f);
    EXPECT_FLOAT_EQ(typeface->GlyphHeightOf(-1), 1024.0f);
    EXPECT_EQ(typeface->CodeOfGlyph(0), -1);
    EXPECT_EQ(typeface->GlyphShapeAt(0), nullptr);
    EXPECT_EQ(typeface->GlyphImageAt(0), nullptr);
    VString text("x");
    typeface->CodeRangesText(&text);
    EXPECT_TRUE(text.IsEmpty());
    typeface->Release();
}

TEST_F(QvxFontResourceTest, CodeRangesAreSortedMergedAndCutAfterFive)
{
    struct Case
    {
        std::vector<uint16_t> codes;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{0x41}, "0x41"},
        {{0x41, 0x42, 0x43}, "0x41-0x43"},
        {{0x61, 0x62, 0x41, 0x42}, "0x41-0x42, 0x61-0x62"},
        // Runs that touch or overlap merge after sorting.
        {{0x44, 0x45, 0x41, 0x42, 0x43}, "0x41-0x45"},
        {{0x41, 0x42, 0x43, 0x42, 0x43}, "0x41-0x43"},
        {{0x30, 0x41, 0x50, 0x61, 0x70}, "0x30, 0x41, 0x50, 0x61, 0x70"},
        {{0x30, 0x41, 0x50, 0x61, 0x70, 0x7f}, "0x30, 0x41, 0x50, 0x61, 0x70 (truncated)"},
        {{0xfffe, 0xffff, 0x0}, "0x0, 0xfffe-0xffff"},
    };
    for (const Case& c : cases)
    {
        VString text;
        Qvx_FormatCodeRanges(c.codes.data(), uint32_t(c.codes.size()), &text);
        EXPECT_STREQ(text.ToCStr(), c.text);
    }
}

TEST_F(QvxFontResourceTest, HintingHeightsComeFromTheFirstCharacterWithAHeight)
{
    // No 'H'; 'E' stands 700 above the baseline; no 'z', 'x' at 500.
    QvxFontResource* font = Make({{'E', -700.0f}, {'x', -500.0f}, {'F', -650.0f}});
    EXPECT_EQ(font->AnalyzeHintingChars(log), 500);
    EXPECT_EQ(font->CapHeight(log), 700);
    EXPECT_EQ(font->XHeight(log), 500);
    EXPECT_TRUE(log->entries.empty());
    font->Release();
}

TEST_F(QvxFontResourceTest, MissingHintingCharsWarnOnceWithTheStyleAndDisableHinting)
{
    QvxFontResource* font = Make({{'H', -700.0f}}, kQvxFontBold | kQvxFontItalic, "Sans");
    EXPECT_EQ(font->XHeight(log), 0);
    EXPECT_EQ(font->StoredXHeight(), -1);
    EXPECT_EQ(font->StoredCapHeight(), -1);
    ASSERT_EQ(log->Count(kQvxLogWarning), 1u);
    EXPECT_EQ(log->Text(kQvxLogWarning),
              "Warning: Font 'Sans Bold Italic': No hinting chars (any of 'HEFTUVWXZ' and 'zxvwy'). Auto-Hinting is "
              "disabled\n");
    EXPECT_EQ(font->CapHeight(log), 0);
    EXPECT_EQ(font->XHeight(log), 0);
    EXPECT_EQ(font->AnalyzeHintingChars(log), -1);
    EXPECT_EQ(log->Count(kQvxLogWarning), 1u);
    font->Release();
}

TEST_F(QvxFontResourceTest, GlyphsBelowTheBaselineCountAsFoundButReportZero)
{
    QvxFontResource* font = Make({{'H', 30.0f}, {'z', 10.0f}});
    EXPECT_EQ(font->AnalyzeHintingChars(log), -10);
    EXPECT_EQ(font->StoredCapHeight(), -30);
    EXPECT_EQ(font->CapHeight(log), 0);
    EXPECT_EQ(font->XHeight(log), 0);
    EXPECT_TRUE(log->entries.empty());
    font->Release();
}

TEST_F(QvxFontResourceTest, DestroyListenersSwitchFormsAndAreToldOnce)
{
    CountingListener a, b, never;
    QvxFontResource* font = Make({});
    font->RemoveDestroyListener(&never);
    EXPECT_EQ(font->DestroyListenerCount(), 0u);
    font->AddDestroyListener(&a);
    EXPECT_FALSE(font->HasListenerList());
    font->RemoveDestroyListener(&never);
    EXPECT_EQ(font->DestroyListenerCount(), 1u);
    font->AddDestroyListener(&b);
    EXPECT_TRUE(font->HasListenerList());
    EXPECT_EQ(font->DestroyListenerCount(), 2u);
    font->RemoveDestroyListener(&a);
    EXPECT_FALSE(font->HasListenerList());
    EXPECT_EQ(font->DestroyListenerCount(), 1u);
    font->AddDestroyListener(&a);
    font->Release();
    EXPECT_EQ(a.seen.size(), 1u);
    EXPECT_EQ(b.seen.size(), 1u);
    EXPECT_EQ(a.seen[0], b.seen[0]);
    EXPECT_TRUE(never.seen.empty());
}

TEST_F(QvxFontResourceTest, ResourceHoldsTheTypefaceAndItsGlyphSet)
{
    auto* typeface = new TopsTypeface("Held", {});
    auto* set = new GlyphSet;
    typeface->m_set = set;
    auto* font = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
    EXPECT_EQ(font->TypeCode(), 0x200);
    EXPECT_EQ(font->TexGlyphSet(), set);
    EXPECT_EQ(set->GetRefCount(), 2);
    EXPECT_EQ(typeface->GetRefCount(), 2);
    EXPECT_TRUE(font->CacheKey().IsEmpty());
    font->Release();
    EXPECT_EQ(set->GetRefCount(), 1);
    EXPECT_EQ(typeface->GetRefCount(), 1);
    set->Release();
    typeface->Release();
}

class TestProvider : public QvxFontProvider
{
public:
    QvxTypeface* CreateFont(const char* name, uint32_t style) override
    {
        ++calls;
        if (std::string(name) == "None")
            return nullptr;
        return new TopsTypeface(name, {}, style);
    }
    std::atomic<int> calls{0};
};

TEST_F(QvxFontResourceTest, ProviderFontsAreSharedByProviderNameAndStyle)
{
    auto* cache = new QvxResourceCache(false);
    auto* provider = new TestProvider;
    auto* other = new TestProvider;
    QvxResourceTable* table = cache->Table();

    QvxFontResource* a = Qvx_GetProviderFont("Arial", kQvxStyleBold, provider, table);
    QvxFontResource* b = Qvx_GetProviderFont("Arial", kQvxStyleBold | kQvxStyleDevice, provider, table);
    QvxFontResource* lower = Qvx_GetProviderFont("arial", kQvxStyleBold, provider, table);
    QvxFontResource* plain = Qvx_GetProviderFont("Arial", 0, provider, table);
    QvxFontResource* elsewhere = Qvx_GetProviderFont("Arial", kQvxStyleBold, other, table);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);  // the device bit is not part of the key
    EXPECT_NE(a, lower);
    EXPECT_NE(a, plain);
    EXPECT_NE(a, elsewhere);
    EXPECT_EQ(provider->calls, 3);
    EXPECT_EQ(a->CacheKey().KeyKind(), uint32_t(kQvxKeyFont));
    EXPECT_EQ(a->Binding(), nullptr);

    // A provider without the font fails the slot; a later request asks again.
    EXPECT_EQ(Qvx_GetProviderFont("None", 0, provider, table), nullptr);
    EXPECT_EQ(Qvx_GetProviderFont("None", 0, provider, table), nullptr);
    EXPECT_EQ(provider->calls, 5);

    for (QvxFontResource* r : {a, b, lower, plain, elsewhere})
        r->Release();
    // Once released, the font leaves the table: a new request makes it again.
    QvxFontResource* again = Qvx_GetProviderFont("Arial", kQvxStyleBold, provider, table);
    EXPECT_EQ(provider->calls, 6);
    again->Release();
    provider->Release();
    other->Release();
    cache->Release();
}

TEST_F(QvxFontResourceTest, ProviderFontIsMadeOnceForConcurrentRequests)
{
    auto* cache = new QvxResourceCache(false);
    auto* provider = new TestProvider;
    std::vector<std::thread> threads;
    std::vector<QvxFontResource*> results(8, nullptr);
    for (size_t t = 0; t < results.size(); ++t)
        threads.emplace_back(
            [&, t] { results[t] = Qvx_GetProviderFont("Shared", 0, provider, cache->Table()); });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(provider->calls, 1);
    for (QvxFontResource* r : results)
    {
        EXPECT_EQ(r, results[0]);
        r->Release();
    }
    provider->Release();
    cache->Release();
}
} // namespace

namespace
{
class Registry : public QvxResolvedFontOwner
{
public:
    void ForgetFont(QvxResolvedFont* font) override { forgotten.push_back(font); }
    std::vector<QvxResolvedFont*> forgotten;
};

TEST_F(QvxFontResourceTest, ResolvedFontKeepsTheRequestedNameOnlyWhenItDiffers)
{
    QvxFontResource* arial = Make({}, 0, "Arial");
    Registry registry;
    auto* same = new QvxResolvedFont(&registry, arial, "arial", kQvxStyleBold, nullptr);
    auto* other = new QvxResolvedFont(nullptr, arial, "Helvetica", 0, arial);
    EXPECT_TRUE(same->RequestedName().IsEmpty());
    EXPECT_STREQ(other->RequestedName().ToCStr(), "Helvetica");
    EXPECT_FLOAT_EQ(same->Scale(), 1.0f);
    EXPECT_FLOAT_EQ(same->Adjustment1(), 0.0f);
    EXPECT_EQ(same->Style(), uint32_t(kQvxStyleBold));
    EXPECT_EQ(arial->GetRefCount(), 4);  // ours, two fonts, one source
    same->AddRef();
    same->Release();
    EXPECT_TRUE(registry.forgotten.empty());
    same->Release();
    ASSERT_EQ(registry.forgotten.size(), 1u);
    EXPECT_EQ(registry.forgotten[0], same);
    other->Release();
    EXPECT_EQ(arial->GetRefCount(), 1);
    arial->Release();
}
} // namespace
