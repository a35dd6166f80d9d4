/*
 * Checks how QvxCharFormat stores text attributes, tracks which of them are stated, and merges,
 * intersects, compares, hashes and copies them. Tests set attributes, then read back both the
 * value and its presence bit, because an attribute can hold a default value without being stated.
 * Several tests follow the cached font handle, which is dropped when a change selects another
 * face. The fixture owns one reference to each format and font obtained through Make, Keep and
 * Font, so expected font reference counts include it. Images, and the copy placed in a child heap,
 * are released by the tests themselves.
 */
#include "text/QvxCharFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fonts/QvxResolvedFont.h"
#include "tests/support/KernelFixture.h"
#include "tests/text/TextTestFonts.h"
#include "text/QvxTextImage.h"

namespace
{
// Collects what a test creates, so that a test stopped early by an ASSERT still gives its formats
// and fonts back in TearDown.
class QvxCharFormatTest : public KernelTest
{
protected:
    void TearDown() override
    {
        // Formats go first because they hold counted references to fonts; the fixture's own font
        // references follow, then the shared resource. The base class is torn down only after
        // these releases.
        for (QvxCharFormat* format : m_formats)
            format->Release();
        m_formats.clear();
        for (QvxResolvedFont* font : m_fonts)
            font->Release();
        m_fonts.clear();
        if (m_fontResource)
            m_fontResource->Release();
        KernelTest::TearDown();
    }

    // The reference that comes with new belongs to m_formats, so a test must not release the
    // returned format itself.
    QvxCharFormat* Make()
    {
        QvxCharFormat* format = new QvxCharFormat(VMemory::GlobalHeap);
        m_formats.push_back(format);
        return format;
    }
    // Takes over the caller's reference without adding one. It is meant for formats made outside
    // Make, such as the results of Merge and Common or a copy made with new.
    QvxCharFormat* Keep(QvxCharFormat* format)
    {
        m_formats.push_back(format);
        return format;
    }
    // Makes a new font object on each call, but all of a test's fonts share one resource and
    // differ only in scale. Two calls with the same scale therefore give distinct objects with
    // equal resolution, which the comparison tests depend on.
    QvxResolvedFont* Font(float scale = 1.0f)
    {
        if (!m_fontResource)
            m_fontResource = NewTestFontResource("Arial");
        QvxResolvedFont* font = new QvxResolvedFont(nullptr, m_fontResource, "Arial", 0, nullptr);
        font->SetMapping(scale, 0.0f, 0.0f);
        m_fonts.push_back(font);
        return font;
    }

    std::vector<QvxCharFormat*> m_formats;
    std::vector<QvxResolvedFont*> m_fonts;
    QvxFontResource* m_fontResource = nullptr;
};

// The caller owns the returned reference, as the fixture does not track images. Only source and
// index vary, so two images made with the same arguments agree in every value set here.
QvxTextImage* NewImage(const char* source, int32_t index)
{
    QvxTextImage* image = new QvxTextImage;
    image->source = source;
    image->id = "pic";
    image->verticalSpace = 40;
    image->horizontalSpace = 60;
    image->index = index;
    image->alignment = QvxTextImage::kLeft;
    return image;
}
} // namespace

// Sizes are twips truncated toward zero below 3276.8 points and the 0xFFFF mark from
// there on; a value no 32-bit integer holds must not reach an undefined conversion.
TEST_F(QvxCharFormatTest, FontSizeTruncatesToTwipsAndCapsAtTheLargeSizeMark)
{
    struct Row
    {
        float points;
        uint16_t twips;
    };
    // One point is 20 twips: 12.5 gives 250, and 0.04 gives 0.8, cut to 0. 3276.75 gives exactly
    // 65535, the same number as the mark. -1 gives -20, which reads as 0xFFEC in sixteen unsigned
    // bits. For -1e30 the expected 0 equals the low sixteen bits of the smallest 32-bit integer.
    const Row rows[] = {
        {3276.8f, 0xFFFF}, {100.0f, 2000}, {12.5f, 250}, {0.04f, 0}, {12.0f, 240}, {3276.75f, 65535},
        {5000.0f, 0xFFFF}, {std::numeric_limits<float>::quiet_NaN(), 0xFFFF}, {-1.0f, 0xFFEC}, {-1e30f, 0},
    };
    for (const Row& row : rows)
    {
        QvxCharFormat* format = Make();
        format->SetFontSize(row.points);
        EXPECT_EQ(format->GetFontSize(), row.twips) << row.points;
        EXPECT_TRUE(format->Has(QvxCharFormat::kHasSize));
    }
}

TEST_F(QvxCharFormatTest, LetterSpacingKeepsTruncatedTwipsInSixteenBits)
{
    struct Row
    {
        float points;
        int16_t twips;
    };
    // Spacing has no large-size mark; the low sixteen bits are kept and read as signed. 2000
    // points are 40000 twips, and 40000 - 65536 = -25536. 0.07 gives 1.4 and -0.07 gives -1.4, so
    // both lose their fraction toward zero. The -1 for 1e30 matches the low bits of 0x7FFFFFFF.
    const Row rows[] = {{-1.5f, -30}, {2.0f, 40}, {0.07f, 1}, {-0.07f, -1}, {2000.0f, -25536}, {1e30f, -1}};
    for (const Row& row : rows)
    {
        QvxCharFormat* format = Make();
        format->SetLetterSpacing(row.points);
        EXPECT_EQ(format->GetLetterSpacing(), row.twips) << row.points;
        EXPECT_TRUE(format->Has(QvxCharFormat::kHasLetterSpacing));
    }
}

TEST_F(QvxCharFormatTest, FontNameWithCommaIsAListAndCaseOnlyChangeKeepsCachedFont)
{
    QvxCharFormat* format = Make();
    format->SetFontName("Arial, Verdana");
    EXPECT_TRUE(format->Has(QvxCharFormat::kHasFontName));
    EXPECT_FALSE(format->Has(QvxCharFormat::kSingleFontName));

    // Replacing the list with a name that has no comma must turn the single-name bit on again.
    // This call also covers the UTF-16 overload, where a length of -1 takes the whole string.
    format->SetFontName(u"Arial", -1);
    EXPECT_TRUE(format->Has(QvxCharFormat::kSingleFontName));
    EXPECT_STREQ(format->GetFontName().ToCStr(), "Arial");

    QvxResolvedFont* font = Font();
    format->SetFontHandle(font);
    // The new spelling is stored although the font stays: names are compared without case to
    // decide about the handle, not to decide whether to store the text.
    format->SetFontName("ARIAL", 5);
    EXPECT_EQ(format->GetFontHandle(), font);
    EXPECT_STREQ(format->GetFontName().ToCStr(), "ARIAL");

    format->SetFontName("Verdana");
    EXPECT_EQ(format->GetFontHandle(), nullptr);
    EXPECT_FALSE(format->Has(QvxCharFormat::kHasFontHandle));
    // Only the fixture's reference is left, which shows that dropping the handle also released the
    // format's reference.
    EXPECT_EQ(font->GetRefCount(), 1);
}

TEST_F(QvxCharFormatTest, UnstatedFontNameReadsEmpty)
{
    QvxCharFormat* format = Make();
    EXPECT_TRUE(format->GetFontName().IsEmpty());
    QvxCharFormat* named = Make();
    // The length of 11 ends the name just before the comma, so the text counts as a single name
    // even though the source string is a list.
    named->SetFontName("Courier New, Courier", 11);
    EXPECT_STREQ(named->GetFontName().ToCStr(), "Courier New");
    EXPECT_TRUE(named->Has(QvxCharFormat::kSingleFontName));
}

TEST_F(QvxCharFormatTest, BoldChangeDropsCachedFontButSameValueKeepsIt)
{
    QvxCharFormat* format = Make();
    format->SetBold(true);
    QvxResolvedFont* font = Font();
    format->SetFontHandle(font);
    format->SetBold(true);
    EXPECT_EQ(format->GetFontHandle(), font);
    // Underline and kerning do not select another face, so changing them must leave the cached
    // font in place.
    format->SetUnderline(true);
    format->SetKerning(true);
    EXPECT_EQ(format->GetFontHandle(), font);
    format->SetBold(false);
    EXPECT_EQ(format->GetFontHandle(), nullptr);

    format->SetFontHandle(font);
    // Italic was not stated before, and stating it as false leaves its value unchanged, so the
    // font survives. Only the change to true drops it.
    format->SetItalic(false);
    EXPECT_EQ(format->GetFontHandle(), font);
    format->SetItalic(true);
    EXPECT_EQ(format->GetFontHandle(), nullptr);
    EXPECT_EQ(format->Style(), QvxCharFormat::kItalic | QvxCharFormat::kUnderline | QvxCharFormat::kKerning);
}

TEST_F(QvxCharFormatTest, InitDefaultsStatesTimesTwelvePointBlackWithoutAlphaBit)
{
    QvxCharFormat* format = Make();
    format->SetColor(0x80FF0000);
    format->SetAlpha(0x80);
    format->SetLetterSpacing(3.0f);
    format->SetUrl("http://example.com");
    format->SetBold(true);
    format->SetFontHandle(Font());
    format->InitDefaults();

    EXPECT_EQ(format->GetColor(), 0xFF000000u);
    EXPECT_STREQ(format->GetFontName().ToCStr(), "Times New Roman");
    EXPECT_EQ(format->GetFontSize(), 240);
    EXPECT_EQ(format->Style(), 0);
    EXPECT_EQ(format->GetLetterSpacing(), 0);
    EXPECT_TRUE(format->GetUrl().IsEmpty());
    EXPECT_EQ(format->GetFontHandle(), nullptr);
    // The whole mask is compared so that leftovers show up: the bits for alpha, letter spacing,
    // URL and font handle, all set above, must be gone. Bold, italic, underline and kerning are
    // stated as off rather than left unstated.
    EXPECT_EQ(format->Presence(), QvxCharFormat::kHasColor | QvxCharFormat::kHasFontName | QvxCharFormat::kHasSize |
                                      QvxCharFormat::kHasBold | QvxCharFormat::kHasItalic |
                                      QvxCharFormat::kHasUnderline | QvxCharFormat::kHasKerning |
                                      QvxCharFormat::kSingleFontName);
}

TEST_F(QvxCharFormatTest, MergeTakesTheAlphaByteWithTheColourWord)
{
    QvxCharFormat* a = Make();
    a->SetColor(0xFF112233);
    a->SetAlpha(0xFF);
    a->SetFontSize(10.0f);
    QvxCharFormat* b = Make();
    b->SetColor(0x00445566);

    QvxCharFormat* merged = Keep(a->Merge(*b));
    ASSERT_NE(merged, nullptr);
    // The later format states a colour but no alpha, yet its zero top byte replaces 0xFF because
    // the colour word is copied whole. The alpha presence bit still comes from the first format.
    EXPECT_EQ(merged->GetColor(), 0x00445566u);
    EXPECT_TRUE(merged->Has(QvxCharFormat::kHasAlpha));
    EXPECT_EQ(merged->GetFontSize(), 200);

    QvxCharFormat* alphaOnly = Make();
    alphaOnly->SetAlpha(0x40);
    QvxCharFormat* second = Keep(merged->Merge(*alphaOnly));
    // In the other direction, a format that states only alpha replaces just the top byte:
    // 0x00445566 with alpha 0x40 becomes 0x40445566.
    EXPECT_EQ(second->GetColor(), 0x40445566u);
}

TEST_F(QvxCharFormatTest, MergeOverridesOnlyWhatTheLaterFormatStates)
{
    QvxCharFormat* a = Make();
    a->SetFontName("Arial");
    a->SetBold(true);
    a->SetUnderline(true);
    a->SetUrl("http://a");
    a->SetFontHandle(Font());
    QvxCharFormat* b = Make();
    b->SetBold(false);
    b->SetKerning(true);
    b->SetUrl("");

    QvxCharFormat* merged = Keep(a->Merge(*b));
    EXPECT_STREQ(merged->GetFontName().ToCStr(), "Arial");
    EXPECT_EQ(merged->Style(), QvxCharFormat::kUnderline | QvxCharFormat::kKerning);
    EXPECT_FALSE(merged->Has(QvxCharFormat::kHasUrl));
    EXPECT_FALSE(merged->HasUrl());
    // Bold changed: the cached font was for the bold face.
    EXPECT_EQ(merged->GetFontHandle(), nullptr);

    QvxCharFormat* c = Make();
    c->SetUrl("http://c");
    c->SetFontName("Verdana");
    QvxCharFormat* second = Keep(a->Merge(*c));
    EXPECT_STREQ(second->GetUrl().ToCStr(), "http://c");
    EXPECT_STREQ(second->GetFontName().ToCStr(), "Verdana");
    // A different font name invalidates the handle taken over from the first format, just as the
    // bold change did above.
    EXPECT_EQ(second->GetFontHandle(), nullptr);
}

TEST_F(QvxCharFormatTest, CommonPartKeepsOnlyAgreeingStatedAttributes)
{
    QvxCharFormat* a = Make();
    a->SetFontSize(12.0f);
    a->SetBold(true);
    a->SetItalic(false);
    a->SetFontName("arial");
    a->SetColor(0xFF00FF00);
    a->SetUrl("HTTP://X");
    QvxCharFormat* b = Make();
    b->SetFontSize(14.0f);
    b->SetBold(false);
    b->SetItalic(false);
    b->SetFontName("Arial");
    b->SetColor(0xFF00FF00);
    b->SetUrl("http://x");
    b->SetUnderline(true);

    QvxCharFormat* common = Keep(a->Common(*b));
    ASSERT_NE(common, nullptr);
    // Size and bold are stated by both formats with different values, and underline by only one of
    // them; either case removes the attribute from the result. Italic stays because both state it,
    // even though the shared value is false.
    EXPECT_FALSE(common->Has(QvxCharFormat::kHasSize));
    EXPECT_FALSE(common->Has(QvxCharFormat::kHasBold));
    EXPECT_FALSE(common->Has(QvxCharFormat::kHasUnderline));
    EXPECT_TRUE(common->Has(QvxCharFormat::kHasItalic));
    EXPECT_TRUE(common->Has(QvxCharFormat::kHasColor));
    EXPECT_EQ(common->GetColor(), 0xFF00FF00u);
    // Name and URL differ only in letter case, which counts as agreement.
    EXPECT_TRUE(common->Has(QvxCharFormat::kHasFontName));
    EXPECT_TRUE(common->HasUrl());
}

TEST_F(QvxCharFormatTest, FormatsDifferingOnlyInCaseOfNameAndUrlAreEqualAndHashAlike)
{
    QvxCharFormat* a = Make();
    a->SetFontName("Arial");
    a->SetUrl("http://Example.com");
    a->SetFontSize(12.0f);
    QvxCharFormat* b = Make();
    b->SetFontName("ARIAL");
    b->SetUrl("HTTP://example.COM");
    b->SetFontSize(12.0f);
    EXPECT_TRUE(*a == *b);
    // Since equality ignores case in names and URLs, the hash must ignore it too; otherwise a
    // hashed lookup could miss an equal format.
    EXPECT_EQ(a->Hash(), b->Hash());

    b->SetFontSize(13.0f);
    EXPECT_FALSE(*a == *b);
    EXPECT_NE(a->Hash(), b->Hash());
}

// Every attribute takes part in equality, stated or not, and a change moves the hash.
TEST_F(QvxCharFormatTest, EqualityComparesEveryAttributeAndHashFollowsIt)
{
    QvxCharFormat* base = Make();
    base->SetFontName("Arial");
    base->SetFontSize(12.0f);
    struct Row
    {
        const char* name;
        void (*change)(QvxCharFormat*);
    };
    // Each row changes one attribute on a fresh copy of base, so a failure points to that
    // attribute. The underline row keeps the value off and changes only its presence bit, which
    // must be enough to make the formats unequal.
    const Row rows[] = {
        {"colour", [](QvxCharFormat* f) { f->SetColor(0xFF000001); }},
        {"alpha", [](QvxCharFormat* f) { f->SetAlpha(0x7F); }},
        {"spacing", [](QvxCharFormat* f) { f->SetLetterSpacing(1.0f); }},
        {"bold", [](QvxCharFormat* f) { f->SetBold(true); }},
        {"underline off stated", [](QvxCharFormat* f) { f->SetUnderline(false); }},
        {"url", [](QvxCharFormat* f) { f->SetUrl("a"); }},
        {"name", [](QvxCharFormat* f) { f->SetFontName("Arial2"); }},
    };
    for (const Row& row : rows)
    {
        QvxCharFormat* other = Keep(new QvxCharFormat(*base));
        EXPECT_TRUE(*other == *base) << row.name;
        row.change(other);
        EXPECT_FALSE(*other == *base) << row.name;
        EXPECT_NE(other->Hash(), base->Hash()) << row.name;
    }
}

TEST_F(QvxCharFormatTest, CachedFontsCompareByResolutionNotByAddress)
{
    QvxCharFormat* a = Make();
    QvxCharFormat* b = Make();
    a->SetFontHandle(Font());
    b->SetFontHandle(Font());
    EXPECT_NE(a->GetFontHandle(), b->GetFontHandle());
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->Hash(), b->Hash());

    // Same resource and name, but a different scale, so the resolution differs and equality must
    // fail.
    b->SetFontHandle(Font(2.0f));
    EXPECT_FALSE(*a == *b);
}

TEST_F(QvxCharFormatTest, InlineImagesCompareAndHashByTheirElementValues)
{
    QvxTextImage* first = NewImage("logo.png", 3);
    QvxTextImage* same = NewImage("logo.png", 3);
    QvxTextImage* otherIndex = NewImage("logo.png", 4);
    QvxCharFormat* a = Make();
    QvxCharFormat* b = Make();
    a->SetImage(first);
    b->SetImage(same);
    EXPECT_TRUE(*a == *b);
    EXPECT_EQ(a->Hash(), b->Hash());
    b->SetImage(otherIndex);
    EXPECT_FALSE(*a == *b);
    // Setting a null image still states the attribute: the presence bit stays on while GetImage
    // gives null.
    b->SetImage(nullptr);
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(b->Has(QvxCharFormat::kHasImage));
    EXPECT_EQ(b->GetImage(), nullptr);

    a->SetImage(nullptr);
    // The format has dropped its reference and only the test's own is left, which the Release
    // below gives up.
    EXPECT_EQ(first->GetRefCount(), 1);
    first->Release();
    same->Release();
    otherIndex->Release();
}

TEST_F(QvxCharFormatTest, SameFontAndSameFontAttributes)
{
    QvxCharFormat* a = Make();
    a->SetFontName("Arial");
    a->SetBold(true);
    a->SetColor(0xFF102030);
    a->SetFontSize(12.0f);
    QvxCharFormat* b = Keep(new QvxCharFormat(*a));
    b->SetFontName("arial");
    EXPECT_TRUE(a->SameFont(*b));
    EXPECT_TRUE(a->SameFontAttributes(*b));

    // SameFontAttributes ignores underline but takes kerning and alpha into account. SameFont
    // ignores all three and reacts here to italic, which selects another face.
    b->SetUnderline(true);
    EXPECT_TRUE(a->SameFontAttributes(*b));
    b->SetKerning(true);
    EXPECT_FALSE(a->SameFontAttributes(*b));
    EXPECT_TRUE(a->SameFont(*b));
    b->SetItalic(true);
    EXPECT_FALSE(a->SameFont(*b));

    QvxCharFormat* c = Keep(new QvxCharFormat(*a));
    c->SetAlpha(0x10);
    EXPECT_TRUE(a->SameFont(*c));
    EXPECT_FALSE(a->SameFontAttributes(*c));

    // A shared cached font is the same face even without names.
    QvxCharFormat* d = Make();
    QvxCharFormat* e = Make();
    QvxResolvedFont* font = Font();
    d->SetFontHandle(font);
    e->SetFontHandle(font);
    EXPECT_TRUE(d->SameFont(*e));
    // The new font has the same resolution as the old one but is another object. For these
    // nameless formats SameFont goes by the handle itself, unlike operator==, which accepts equal
    // resolutions.
    e->SetFontHandle(Font());
    EXPECT_FALSE(d->SameFont(*e));
}

TEST_F(QvxCharFormatTest, CopyMakesItsStringsInTheGivenHeap)
{
    VHeapDesc desc;
    VMemoryHeap* child = VMemory::GlobalHeap->CreateChildHeap("Formats", desc);
    ASSERT_NE(child, nullptr);
    QvxCharFormat* source = Make();
    source->SetFontName("Georgia");
    source->SetUrl("http://g");
    QvxResolvedFont* font = Font();
    source->SetFontHandle(font);

    // The placement argument puts the object in the child heap, and the constructor argument
    // chooses the heap for its strings. The copy is not passed to Keep, because it must be
    // released before the child heap is.
    QvxCharFormat* copy = new (child) QvxCharFormat(*source, child);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Heap(), child);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(copy->GetFontName().GetData()), child);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(copy->GetUrl().GetData()), child);
    // The three references are the fixture's, the source's and the copy's. The assignment below
    // adds a fourth.
    EXPECT_EQ(font->GetRefCount(), 3);
    EXPECT_TRUE(*copy == *source);

    // Assignment takes over the attributes but not the heap: the target stays with the global heap
    // it was made in.
    QvxCharFormat* assigned = Make();
    *assigned = *copy;
    EXPECT_TRUE(*assigned == *source);
    EXPECT_EQ(assigned->Heap(), VMemory::GlobalHeap);
    EXPECT_EQ(font->GetRefCount(), 4);
    copy->Release();
    EXPECT_EQ(font->GetRefCount(), 3);
    child->Release();
}
