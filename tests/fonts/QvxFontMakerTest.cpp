/*
 * Tests how a font that is known only by name gets a font resource. The maker searches the bound
 * movies in order for a typeface with the same name and style, and if none serves it wraps the
 * requested typeface itself. FontMovie builds a movie whose font records and binding slots agree,
 * TestContext presents a list of such movies, and the fixture runs the maker and takes the result
 * from the handle. The outcome shows both in that resource and in the name-only flag on the
 * requested typeface.
 */
#include "fonts/QvxFontMaker.h"

#include <gtest/gtest.h>

#include <vector>

#include "fonts/QvxFontResource.h"
#include "fonts/QvxTypeface.h"
#include "loader/bind/QvxBindContext.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceBinding.h"
#include "loader/resource/QvxResourceHandle.h"
#include "tests/support/KernelFixture.h"

namespace
{
// Holds just the properties the tests vary. The name is kept as a pointer and not copied, so it
// has to outlive the typeface, as the string literals passed here do.
class TestTypeface : public QvxTypeface
{
public:
    TestTypeface(const char* name, uint32_t flags, uint32_t glyphs, bool outlines = true)
        : m_name(name), m_glyphs(glyphs), m_outlines(outlines)
    {
        SetFlags(flags);
    }
    const char* Name() const override { return m_name; }
    uint32_t GlyphCount() const override { return m_glyphs; }
    bool HasOutlines() const override { return m_outlines; }

private:
    const char* m_name;
    uint32_t m_glyphs;
    bool m_outlines;
};

// A bound movie with fonts: each font's resource sits at its binding index.
class FontMovie
{
public:
    FontMovie() : loadData(new QvxMovieLoadData(nullptr, VMemory::GlobalHeap, "fonts.swf")) {}
    ~FontMovie() { loadData->Release(); }

    // Takes over the caller's reference to font and releases it at the end. The returned resource
    // is borrowed from the binding and must not be released. Without a resource the result is
    // null, and the font record points to a binding slot that was never filled.
    QvxResource* Add(QvxTypeface* font, bool withResource = true)
    {
        uint32_t index = loadData->ReserveBindIndex();
        // The record is placed in the load data's arena, so nothing here deletes it. Its last
        // argument is the slot filled below, and its first is that index plus one: index 0 gives
        // 1.
        loadData->AppendFontRecord(new (loadData->Arena().Alloc(sizeof(QvxFontRecord)))
                                       QvxFontRecord(index + 1, font, index));
        QvxFontResource* resource = nullptr;
        if (withResource)
        {
            resource = new QvxFontResource(font, &binding);
            binding.SetResourceData(index, resource, &binding);
            resource->Release();
        }
        font->Release();
        return resource;
    }

    QvxMovieLoadData* loadData;
    QvxResourceBinding binding;
};

// Offers the maker only a binding and the list of bound movies; the other services answer null.
// The movies are borrowed and must outlive their use through the context.
class TestContext : public QvxBindContext
{
public:
    QvxBindConfig* GetBindConfig() override { return nullptr; }
    QvxLogState* GetLog() override { return nullptr; }
    QvxTextureState* GetTextureState() override { return nullptr; }
    QvxJpegSystem* GetJpegSystem() override { return nullptr; }
    QvxPNGState* GetPngState() override { return nullptr; }
    QvxResourceTable* GetResourceTable() override { return nullptr; }
    bool IsOnLoadingThread() override { return false; }
    VString MakeUrl(const char* fileName) override { return VString(fileName); }
    QvxResource* FindMovieResource(uint32_t) override { return nullptr; }
    const QvxResourceBinding* GetBinding() override { return &ownBinding; }
    uint32_t GetBoundMovieCount() override { return uint32_t(movies.size()); }
    bool GetBoundMovie(uint32_t index, QvxBoundMovie* out) override
    {
        if (index >= movies.size())
            return false;
        out->loadData = movies[index]->loadData;
        out->binding = &movies[index]->binding;
        return true;
    }

    // Separate from the movies' bindings, so a test can tell whether a resource was made for this
    // context or came out of a movie.
    QvxResourceBinding ownBinding;
    std::vector<FontMovie*> movies;
};

class QvxFontMakerTest : public KernelTest
{
protected:
    // The resource the maker gives a font it is asked for; the handle keeps it.
    QvxResource* Make(TestContext& context, QvxTypeface* font, QvxResourceHandle& handle)
    {
        EXPECT_TRUE(QvxFontMaker::Instance().MakeResource(font, &handle, &context, nullptr));
        // The pointer carries no reference of its own, so it is good only until the handle is
        // cleared or reused.
        return handle.GetResource();
    }
};

TEST_F(QvxFontMakerTest, StyleMatchesOnItalicAndBoldAndOnEncodingWhenTheCandidateHasOne)
{
    struct Case
    {
        uint32_t wanted;
        uint32_t candidate;
        bool matches;
    };
    // The relation is not symmetric: a wanted 0x100 matches a candidate of 0x0, but a wanted 0x0
    // does not match a candidate of 0x100. Bits 0x1 and 0x2 must be equal on both sides, and 0x40
    // plays no part.
    const Case cases[] = {
        {0x0, 0x0, true},      {0x1, 0x1, true},     {0x1, 0x0, false},   {0x3, 0x2, false},
        {0x100, 0x0, true},    {0x0, 0x100, false},  {0x102, 0x102, true}, {0x200, 0x100, false},
        {0x40, 0x0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QvxFontMaker::StyleMatches(c.wanted, c.candidate), c.matches) << c.wanted << " " << c.candidate;
}

TEST_F(QvxFontMakerTest, FirstFontOfTheSameNameAndStyleWithGlyphsIsTaken)
{
    // The candidates are ordered so that each rule is needed: the first has no glyphs, the second
    // the wrong style, and the third fits although its name differs in case. The one in the later
    // movie fits as well and must lose to it.
    FontMovie searchedFirst;
    FontMovie searchedLater;
    searchedFirst.Add(new TestTypeface("Arial", 0, 0));  // no glyphs
    searchedFirst.Add(new TestTypeface("Arial", 2, 40)); // bold
    QvxResource* wanted = searchedFirst.Add(new TestTypeface("ARIAL", 0, 40));
    searchedLater.Add(new TestTypeface("Arial", 0, 40));
    TestContext context;
    context.movies = {&searchedFirst, &searchedLater};

    TestTypeface* named = new TestTypeface("arial", 0, 0, false);
    QvxResourceHandle handle;
    EXPECT_EQ(Make(context, named, handle), wanted);
    // A font that was found is no placeholder.
    EXPECT_EQ(named->Flags() & kQvxFontNameOnly, 0u);
    handle.Clear();
    named->Release();
}

TEST_F(QvxFontMakerTest, UnfoundNameBecomesItsOwnFontResourceMarkedForTheLibrary)
{
    FontMovie movie;
    movie.Add(new TestTypeface("Verdana", 0, 10));
    // A match whose resource is missing from its binding serves nothing.
    movie.Add(new TestTypeface("Times", 0, 10), false);
    TestContext context;
    context.movies = {&movie};

    TestTypeface* named = new TestTypeface("Times", 0, 0, false);
    QvxResourceHandle handle;
    QvxResource* resource = Make(context, named, handle);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->TypeCode(), kQvxResourceFont);
    QvxFontResource* font = static_cast<QvxFontResource*>(resource);
    EXPECT_EQ(font->Typeface(), named);
    // The resource is tied to the context's own binding, not to that of the movie whose match had
    // nothing to offer.
    EXPECT_EQ(font->Binding(), &context.ownBinding);
    // The typeface was made with flags 0, so this bit was set by the maker.
    EXPECT_EQ(named->Flags() & kQvxFontNameOnly, uint32_t(kQvxFontNameOnly));
    handle.Clear();

    // A font with outlines of its own is not left to the library.
    TestTypeface* outlined = new TestTypeface("Times", 0, 0, true);
    ASSERT_NE(Make(context, outlined, handle), nullptr);
    // Name and flags are the same as for the font above, so having outlines is what keeps the flag
    // clear.
    EXPECT_EQ(outlined->Flags() & kQvxFontNameOnly, 0u);
    handle.Clear();
    // The maker does not take over the references from new, unlike FontMovie::Add, so the test
    // releases them itself.
    named->Release();
    outlined->Release();
}
}
