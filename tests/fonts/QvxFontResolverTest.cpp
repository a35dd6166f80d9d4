#include "fonts/QvxFontResolver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fonts/QvxFontLib.h"
#include "fonts/QvxFontMap.h"
#include "fonts/QvxFontProvider.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontSources.h"
#include "fonts/QvxTypeface.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceBinding.h"
#include "tests/support/KernelFixture.h"

namespace
{
class NamedTypeface : public QvxTypeface
{
public:
    NamedTypeface(const char* name, uint32_t flags, bool outlines = true) : m_name(name), m_outlines(outlines)
    {
        SetFlags(flags);
    }
    const char* Name() const override { return m_name.c_str(); }
    uint32_t GlyphCount() const override { return m_outlines ? 3 : 0; }
    bool HasOutlines() const override { return m_outlines; }

private:
    std::string m_name;
    bool m_outlines;
};

// A font library of fonts matched by name (any case) and the style bits 0x13 exactly.
class TestLibrary : public QvxFontLib
{
public:
    ~TestLibrary() override
    {
        for (QvxFontResource* font : m_fonts)
            font->Release();
    }
    void Add(const char* name, uint32_t style)
    {
        auto typeface = new NamedTypeface(name, style & 3);
        m_fonts.push_back(new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr)));
        m_styles.push_back(style);
        typeface->Release();
    }
    bool FindFont(QvxFontLibResult* out, const char* name, uint32_t style, QvxMovieDefinition*, QvxStateSet* states,
                  QvxResourceTable*) override
    {
        ++calls;
        lastStates = states;
        for (size_t i = 0; i < m_fonts.size(); ++i)
        {
            if (VString::CompareNoCase(m_fonts[i]->Typeface()->Name(), name) == 0 && (style & 0x13) == m_styles[i])
            {
                out->font = m_fonts[i];
                out->font->AddRef();
                return true;
            }
        }
        return false;
    }
    int calls = 0;
    QvxStateSet* lastStates = nullptr;

private:
    std::vector<QvxFontResource*> m_fonts;
    std::vector<uint32_t> m_styles;
};

// A provider that knows one plain font, "Sys".
class TestProvider : public QvxFontProvider
{
public:
    QvxTypeface* CreateFont(const char* name, uint32_t style) override
    {
        ++calls;
        if (VString::CompareNoCase(name, "Sys") != 0 || (style & 3) != 0)
            return nullptr;
        return new NamedTypeface("Sys", 0);
    }
    int calls = 0;
};

class QvxFontResolverTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_movie = new QvxMovieData(QvxCacheKey(), QvxMovieData::kMovieFile, "movie.swf", nullptr, false, 0);
        QvxMovieHeader header;
        header.swfVersion = 8;
        header.frameCount = 1;
        m_movie->LoadData()->BeginLoading(header);
        m_definition = new QvxMovieDefinition(m_movie, nullptr, nullptr, 0, nullptr, VMemory::GlobalHeap, false, 0);
        ASSERT_TRUE(m_definition->IsValid());
        m_library = new TestLibrary;
        m_library->Add("Verdana", 0);
        m_library->Add("Verdana", kQvxStyleBold);
        m_library->Add("Tahoma", 0);
        m_map = new QvxFontMap;
        m_map->MapFont("Mapped", "Verdana", QvxFontMapping::kKeepStyle, 1.5f, 2.0f, 3.0f);
        m_map->MapFont("BoldMap", "verdana", kQvxStyleBold);
        m_provider = new TestProvider;
        m_sources = new QvxFontSources(nullptr);
    }
    void TearDown() override
    {
        m_sources->Release();
        m_provider->Release();
        m_map->Release();
        m_library->Release();
        m_definition->Release();
        m_movie->Release();
        KernelTest::TearDown();
    }

    // Enters a font as the font tags do: a font record and its bound resource.
    QvxResource* AddFont(uint32_t id, const char* name, uint32_t flags, bool outlines = true)
    {
        QvxMovieLoadData* data = m_movie->LoadData();
        QvxResourceHandle handle;
        EXPECT_TRUE(data->AddDeferredHandle(&handle, id));
        auto font = new NamedTypeface(name, flags, outlines);
        void* block = data->Arena().Alloc(sizeof(QvxFontRecord));
        data->AppendFontRecord(new (block) QvxFontRecord(id, font, handle.GetBindIndex()));
        auto resource = new QvxFontResource(font, m_definition->Binding());
        font->Release();
        m_definition->SetBindingEntry(handle.GetBindIndex(), resource);
        resource->Release();
        return resource;
    }

    void AddImport(const char* url, uint32_t id, const char* symbol, QvxResource* resource)
    {
        QvxMovieLoadData* data = m_movie->LoadData();
        void* block = data->Arena().Alloc(sizeof(QvxImportRecord));
        auto record = new (block) QvxImportRecord;
        record->url = url;
        QvxImportRecord::Symbol entry;
        entry.name = symbol;
        entry.id = id;
        QvxResourceHandle handle;
        EXPECT_TRUE(data->AddDeferredHandle(&handle, id));
        entry.bindIndex = handle.GetBindIndex();
        record->symbols.PushBack(entry);
        data->AppendImportRecord(record);
        m_definition->SetBindingEntry(entry.bindIndex, resource);
    }

    // The standard movie: Arial (plain only), Hollow (a bold DefineFont2 without glyphs),
    // Lib (a name-only placeholder) and Times imported from a font library movie.
    void AddStandardFonts()
    {
        m_arial = AddFont(1, "Arial", 0);
        m_hollow = AddFont(2, "Hollow", kQvxFontBold, false);
        AddFont(3, "Lib", kQvxFontNameOnly);
        auto typeface = new NamedTypeface("Times", 0);
        m_times = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
        typeface->Release();
        AddImport("dir/QvxFontLib.swf", 10, "Times", m_times);
        m_times->Release();
    }

    QvxMovieData* m_movie = nullptr;
    QvxMovieDefinition* m_definition = nullptr;
    TestLibrary* m_library = nullptr;
    QvxFontMap* m_map = nullptr;
    TestProvider* m_provider = nullptr;
    QvxFontSources* m_sources = nullptr;
    QvxResource* m_arial = nullptr;
    QvxResource* m_hollow = nullptr;
    QvxResource* m_times = nullptr;
};

const char* TypefaceName(QvxResolvedFont* font)
{
    return font->FontResource()->Typeface()->Name();
}

enum Sources : uint32_t
{
    kLib = 1,
    kMap = 2,
    kProvider = 4,
};

#define NOT_FOUND_IN_MOVIE(indent, name, suffix)                                  \
    indent "   Movie resource: \"" name "\" " suffix " not found.\n" indent         \
    "   Imports       : \"" name "\" " suffix " not found.\n" indent                \
    "                 : \"dir/QvxFontLib.swf\".\n" indent                           \
    "   Exported      : \"" name "\" " suffix " not found.\n"

TEST_F(QvxFontResolverTest, SearchOrderAnswersAndLogsEachSource)
{
    AddStandardFonts();
    const std::string longName(200, 'x');
    const std::string longList = longName + ",Arial";
    const struct
    {
        const char* name;
        uint32_t style;
        bool list;
        uint32_t sources;
        const char* typeface;  // null: no font
        uint32_t fontStyle;
        float scale;
        const char* log;
    } rows[] = {
        {"arial", 0, false, 0, "Arial", 0, 1.0f,
         "Searching for font: \"arial\" \n"
         "   Movie resource: \"arial\"  found.\n"},
        // Only the plain style exists: a faux bold copy.
        {"Arial", kQvxStyleBold, false, 0, "Arial", kQvxStyleBold, 1.0f,
         "Searching for font: \"Arial\" [Bold]\n" NOT_FOUND_IN_MOVIE("", "Arial", "[Bold]")
         "   Searching for font: \"Arial\" \n"
         "      Movie resource: \"Arial\"  found.\n"
         "   Font \"Arial\" [Bold] will be generated from \"Arial\"\n"},
        // A font without glyphs asked in bold, nothing else: the empty font keeps the name.
        {"Hollow", kQvxStyleBold, false, 0, "Hollow", 0, 1.0f,
         "Searching for font: \"Hollow\" [Bold]\n"
         "   Movie resource: \"Hollow\" [Bold] found, requires faux\n"
         "   Searching for font: \"Hollow\" \n" NOT_FOUND_IN_MOVIE("   ", "Hollow", "")
         "Empty font: \"Hollow\" is created\n"},
        {"Lib", 0, false, 0, nullptr, 0, 0.0f,
         "Searching for font: \"Lib\" \n"
         "   Movie resource: \"Lib\"  ref found, requires FontLib/Map/Provider.\n"
         "   QvxFontLib not installed.\n"
         "   QvxFontProvider not installed.\n"
         "Font not found.\n"},
        {"Times", 0, false, 0, "Times", 0, 1.0f,
         "Searching for font: \"Times\" \n"
         "   Movie resource: \"Times\"  not found.\n"
         "   Imports       : \"Times\"  found in \"dir/QvxFontLib.swf\".\n"},
        {"Times", 0, false, kLib, "Times", 0, 1.0f,
         "Searching for font: \"Times\" \n"
         "   Movie resource: \"Times\"  not found.\n"
         "   Imports       : \"Times\"  import delegates to font library.\n"},
        // A device request that fails everywhere is tried again against the movie alone.
        {"Nowhere", kQvxStyleDevice, false, kLib | kMap | kProvider, nullptr, 0, 0.0f,
         "Searching for font: \"Nowhere\" [Device]\n" NOT_FOUND_IN_MOVIE("", "Nowhere", "[Device]")
         "   Searching QvxFontLib: \"Nowhere\" [Device] not found.\n"
         "   Searching QvxFontProvider: \"Nowhere\" [Device] not found.\n"
         "   Searching QvxFontLib without [Device] flag: \"Nowhere\"  not found.\n"
         "   Searching again without [Device] flag:\n" NOT_FOUND_IN_MOVIE("   ", "Nowhere", "")
         "Font not found.\n"},
        {"Tahoma", kQvxStyleDevice, false, kLib, "Tahoma", kQvxStyleDevice, 1.0f,
         "Searching for font: \"Tahoma\" [Device]\n" NOT_FOUND_IN_MOVIE("", "Tahoma", "[Device]")
         "   Searching QvxFontLib: \"Tahoma\" [Device] not found.\n"
         "   Searching QvxFontLib without [Device] flag: \"Tahoma\"  found.\n"},
        // Map word 16 keeps the requested bold; the entry's scale goes to the font.
        {"Mapped", kQvxStyleBold, false, kLib | kMap, "Verdana", 0, 1.5f,
         "Searching for font: \"Mapped\" [Bold]\n" NOT_FOUND_IN_MOVIE("", "Mapped", "[Bold]")
         "   Applying QvxFontMap: \"Mapped\"  mapped to \"Verdana\"[Bold]\n"
         "   Searching QvxFontLib: \"Verdana\" [Bold] found.\n"},
        // Map word 2 gives bold whatever was asked.
        {"BoldMap", 0, false, kLib | kMap, "Verdana", 0, 1.0f,
         "Searching for font: \"BoldMap\" \n" NOT_FOUND_IN_MOVIE("", "BoldMap", "")
         "   Applying QvxFontMap: \"BoldMap\"  mapped to \"verdana\"[Bold]\n"
         "   Searching QvxFontLib: \"verdana\" [Bold] found.\n"},
        {"Sys", 0, false, kLib | kProvider, "Sys", 0, 1.0f,
         "Searching for font: \"Sys\" \n" NOT_FOUND_IN_MOVIE("", "Sys", "")
         "   Searching QvxFontLib: \"Sys\"  not found.\n"
         "   Searching QvxFontProvider: \"Sys\"  found.\n"},
        // Lists: the first name that gives a font wins; long names before a comma are
        // skipped.
        {"Arial,Verdana", 0, true, kLib, "Arial", 0, 1.0f,
         "Searching for font: \"Arial\" \n"
         "   Movie resource: \"Arial\"  found.\n"},
        {"Nope,Verdana", 0, true, kLib, "Verdana", 0, 1.0f,
         "Searching for font: \"Nope\" \n" NOT_FOUND_IN_MOVIE("", "Nope", "")
         "   Searching QvxFontLib: \"Nope\"  not found.\n"
         "Font not found.\n"
         "Searching for font: \"Verdana\" \n" NOT_FOUND_IN_MOVIE("", "Verdana", "")
         "   Searching QvxFontLib: \"Verdana\"  found.\n"},
        {longList.c_str(), 0, true, 0, "Arial", 0, 1.0f,
         "Searching for font: \"Arial\" \n"
         "   Movie resource: \"Arial\"  found.\n"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.log);
        m_library->calls = 0;
        m_provider->calls = 0;
        m_sources->SetSources((row.sources & kLib) ? m_library : nullptr, (row.sources & kMap) ? m_map : nullptr,
                              (row.sources & kProvider) ? m_provider : nullptr, nullptr);
        auto resolver = new QvxFontResolver(m_definition, m_sources);
        QvxFontSearchLog log;
        QvxResolvedFont* font = resolver->FindOrCreateFont(row.name, row.style, row.list, &log);
        EXPECT_STREQ(log.text.ToCStr(), row.log);
        EXPECT_EQ(log.level, 0);
        if (!row.typeface)
        {
            EXPECT_EQ(font, nullptr);
        }
        else if (font)
        {
            EXPECT_STREQ(TypefaceName(font), row.typeface);
            EXPECT_EQ(font->Style(), row.fontStyle);
            EXPECT_EQ(font->Scale(), row.scale);
            // Fonts made while logging belong to no resolver.
            EXPECT_EQ(font->Owner(), nullptr);
            font->Release();
        }
        else
        {
            ADD_FAILURE() << "no font";
        }
        EXPECT_EQ(resolver->CreatedFontCount(), 0u);

        // Without a log the same answer comes back and is registered.
        QvxResolvedFont* quiet = resolver->FindOrCreateFont(row.name, row.style, row.list, nullptr);
        EXPECT_EQ(quiet != nullptr, row.typeface != nullptr);
        if (quiet)
        {
            EXPECT_STREQ(TypefaceName(quiet), row.typeface);
            EXPECT_EQ(quiet->Owner(), resolver);
            quiet->Release();
        }
        resolver->Release();
    }
}

TEST_F(QvxFontResolverTest, DeviceRetryAsksLibraryAndProviderOnlyOnFirstPass)
{
    AddStandardFonts();
    m_sources->SetSources(m_library, m_map, m_provider, nullptr);
    auto resolver = new QvxFontResolver(m_definition, m_sources);
    EXPECT_EQ(resolver->CreateFont("Nowhere", kQvxStyleDevice, nullptr), nullptr);
    EXPECT_EQ(m_library->calls, 2);
    EXPECT_EQ(m_provider->calls, 1);
    EXPECT_EQ(m_library->lastStates, m_sources->States());
    resolver->Release();
}

TEST_F(QvxFontResolverTest, RepeatedRequestReturnsSameRecordAndDeadFontsLeaveTheSet)
{
    AddStandardFonts();
    m_sources->SetSources(m_library, nullptr, nullptr, nullptr);
    auto resolver = new QvxFontResolver(m_definition, m_sources);
    QvxResolvedFont* first = resolver->FindFontByStyle("Arial", true, false, false, false, nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Style(), uint32_t(kQvxStyleBold));
    QvxResolvedFont* again = resolver->FindFontByStyle("ARIAL", true, false, false, false, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(first->GetRefCount(), 2);
    again->Release();
    // The set holds no references: the plain font the copy came from died with its last
    // reference and left the set.
    EXPECT_EQ(resolver->CreatedFontCount(), 1u);
    QvxResolvedFont* plain = resolver->CreateFont("arial", 0, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain, first);
    EXPECT_EQ(plain->Style(), 0u);
    EXPECT_EQ(resolver->CreatedFontCount(), 2u);

    first->Release();
    EXPECT_EQ(resolver->CreatedFontCount(), 1u);

    // Detached fonts outlive the resolver without telling it.
    resolver->DetachAllFonts();
    EXPECT_EQ(resolver->CreatedFontCount(), 0u);
    EXPECT_EQ(plain->Owner(), nullptr);
    resolver->Release();
    plain->Release();
}

TEST_F(QvxFontResolverTest, MappedFontOfAnotherScaleIsANewFontOverTheSameResource)
{
    AddStandardFonts();
    m_sources->SetSources(m_library, m_map, nullptr, nullptr);
    auto resolver = new QvxFontResolver(m_definition, m_sources);
    QvxResolvedFont* verdana = resolver->CreateFont("Verdana", 0, nullptr);
    ASSERT_NE(verdana, nullptr);
    EXPECT_EQ(verdana->Scale(), 1.0f);
    QvxResolvedFont* mapped = resolver->CreateFont("mapped", 0, nullptr);
    ASSERT_NE(mapped, nullptr);
    EXPECT_NE(mapped, verdana);
    EXPECT_EQ(mapped->FontResource(), verdana->FontResource());
    EXPECT_EQ(mapped->Scale(), 1.5f);
    EXPECT_EQ(mapped->Adjustment1(), 2.0f);
    EXPECT_EQ(mapped->Adjustment2(), 3.0f);
    QvxResolvedFont* again = resolver->CreateFont("Mapped", 0, nullptr);
    EXPECT_EQ(again, mapped);
    again->Release();
    mapped->Release();
    verdana->Release();
    resolver->Release();
}

TEST_F(QvxFontResolverTest, PinnedAndEmptyFonts)
{
    auto resolver = new QvxFontResolver(nullptr, nullptr);
    EXPECT_EQ(resolver->CreateFont("$IMECandidateListFont", 0, nullptr), nullptr);
    auto typeface = new NamedTypeface("$IMECandidateListFont", 0);
    auto resource = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
    auto pinned = new QvxResolvedFont(nullptr, resource, nullptr, 0, nullptr);
    resolver->PinFont(pinned);
    QvxResolvedFont* found = resolver->CreateFont("$imecandidatelistfont", kQvxStyleBold, nullptr);
    EXPECT_EQ(found, pinned);
    found->Release();
    QvxResolvedFont* empty = resolver->EmptyFont();
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->FontResource()->Typeface()->GlyphCount(), 0u);
    resolver->ForgetFont(empty);
    empty->Release();
    resolver->PinFont(nullptr);
    EXPECT_EQ(pinned->GetRefCount(), 1);
    pinned->Release();
    resource->Release();
    typeface->Release();
    resolver->Release();
}

TEST_F(QvxFontResolverTest, SwappingAnySourceReportsAChange)
{
    auto other = new TestLibrary;
    const struct
    {
        QvxFontLib* library;
        QvxFontMap* map;
        QvxFontProvider* provider;
        uint32_t change;
    } steps[] = {
        {nullptr, nullptr, nullptr, 0},
        {m_library, nullptr, nullptr, QvxFontSources::kLibraryChanged},
        {other, nullptr, nullptr, QvxFontSources::kLibraryChanged},
        {other, m_map, nullptr, QvxFontSources::kMapChanged},
        {other, m_map, m_provider, QvxFontSources::kProviderChanged},
        {other, m_map, m_provider, 0},
        {nullptr, nullptr, nullptr,
         QvxFontSources::kLibraryChanged | QvxFontSources::kMapChanged | QvxFontSources::kProviderChanged},
    };
    for (const auto& step : steps)
        EXPECT_EQ(m_sources->SetSources(step.library, step.map, step.provider, nullptr), step.change);
    // The state set answers the sources and passes other ids on.
    m_sources->SetSources(m_library, m_map, nullptr, nullptr);
    QvxState* state = m_sources->States()->FetchState(kQvxStateFontMap);
    EXPECT_EQ(state, m_map);
    state->Release();
    EXPECT_EQ(m_sources->States()->FetchState(kQvxStateFontProvider), nullptr);
    EXPECT_EQ(m_sources->States()->FetchState(kQvxStateLog), nullptr);
    other->Release();
}
}  // namespace
