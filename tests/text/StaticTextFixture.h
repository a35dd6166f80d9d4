#pragma once

// Movies with fonts and static texts written by the SWF writer, loaded and bound by the
// file loader, and instances made of their texts the way the player makes them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfFontWriter.h"
#include "tests/support/swf/SwfTextWriter.h"
#include "tests/support/swf/SwfWriter.h"
#include "text/QvxStaticTextCharacterDef.h"
#include "text/QvxStaticTextInstance.h"

namespace statictext
{
// Codes of the glyphs of TestFont, by glyph index; index 7 has none.
constexpr uint16_t kGlyphCodes[] = {'A', 'V', 'b', 0xE9, ' '};

// A font of five square glyphs with the codes above, each `advance` em units wide.
inline SwfTestFont TestFont(uint16_t id, bool layout, uint16_t advance = 500)
{
    SwfTestFont font;
    font.id = id;
    font.name = "Boxes";
    font.hasLayout = layout;
    font.ascent = 900;
    font.descent = 200;
    font.leading = 30;
    font.wideCodes = true;
    for (uint16_t code : kGlyphCodes)
    {
        SwfTestGlyph glyph;
        glyph.code = code;
        glyph.advance = advance;
        glyph.contours.push_back(SwfTestGlyph::Polygon({{50, -700}, {450, -700}, {450, 0}, {50, 0}}));
        font.glyphs.push_back(glyph);
    }
    return font;
}

class StaticTextTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_loader = NewFileLoader();
        m_log = new CapturingLog;
        m_loader->PutState(0, m_log);
        m_log->Release();
    }
    void TearDown() override
    {
        for (QvxStaticTextInstance* instance : m_instances)
            instance->Release();
        m_instances.clear();
        for (QvxResource* definition : m_definitions)
            definition->Release();
        m_definitions.clear();
        for (QvxMovieDefinition* movie : m_movies)
            movie->Release();
        m_movies.clear();
        delete m_loader;
        KernelTest::TearDown();
    }

    std::string Write(const std::string& name, const SwfTags& tags)
    {
        SwfMovie movie;
        movie.tags = tags;
        std::string path = m_dir / name;
        EXPECT_TRUE(WriteBytesToFile(path, movie.Build()));
        return path;
    }

    // Writes the tags (a frame and the end are added) and loads them; kept to the end.
    QvxMovieDefinition* Load(const std::string& name, SwfTags tags)
    {
        tags.ShowFrame();
        tags.End();
        const std::string path = Write(name, tags);
        QvxMovieDefinition* movie = m_loader->LoadMovie(path.c_str(), kQvxLoaderRunNow);
        if (movie)
            m_movies.push_back(movie);
        return movie;
    }

    // The static text definition of the id, kept to the end of the test; null when the
    // id names none.
    QvxStaticTextCharacterDef* TextDefinition(QvxMovieDefinition* movie, uint32_t id)
    {
        QvxResource* character = nullptr;
        QvxMovieDefinition* owner = nullptr;
        if (!movie->LookupCharacter(id, &character, &owner))
            return nullptr;
        if (owner)
            owner->Release();
        m_definitions.push_back(character);
        return character->TypeCode() == kQvxResourceStaticText ? static_cast<QvxStaticTextCharacterDef*>(character)
                                                               : nullptr;
    }

    // An instance made through the definition's instance factory, kept to the end.
    QvxStaticTextInstance* Instance(QvxMovieDefinition* movie, uint32_t id)
    {
        QvxStaticTextCharacterDef* definition = TextDefinition(movie, id);
        if (!definition)
            return nullptr;
        QvxCharacter* made = definition->MakeInstance(nullptr, id, movie);
        if (!made)
            return nullptr;
        auto* instance = static_cast<QvxStaticTextInstance*>(made);
        m_instances.push_back(instance);
        return instance;
    }

    size_t LogCount(uint32_t type, const std::string& part) const
    {
        size_t n = 0;
        const std::string text = m_log->Text(type);
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    QvxLoader* m_loader = nullptr;
    CapturingLog* m_log = nullptr;
    TempDir m_dir;
    std::vector<QvxMovieDefinition*> m_movies;
    std::vector<QvxResource*> m_definitions;
    std::vector<QvxStaticTextInstance*> m_instances;
};
}  // namespace statictext
