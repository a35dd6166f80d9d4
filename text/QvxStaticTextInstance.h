#pragma once

#include <cstdint>

#include "player/QvxPlainCharacter.h"
#include "render/QvxTextFilterParams.h"
#include "text/layout/QvxFormattedLines.h"

class QvxHighlightList;
class QvxMovieDefinition;
class QvxStaticTextCharacterDef;
struct QvxGlyphParams;

// The display-list character of a static text. At construction it lays the definition's
// glyph runs out into a line buffer, one line per run, with the fonts resolved through the
// movie's binding and the colours in the lines' references; each frame it draws those
// lines under its matrix and the definition's text matrix. Bounds and hit tests are the
// definition's (the plain character's). Filters placed on it become the glyph parameters
// of its text; a text snapshot that selects in it gives it a highlighter.
//
// Made only by the player (QvxStaticTextCharacterDef::MakeInstance); an export never makes
// one. Belongs to the thread that advances its movie.
class QvxStaticTextInstance : public QvxPlainCharacter
{
public:
    enum : uint8_t
    {
        kStaticHint = 0x02,  // the next display may treat the text as still
    };

    // Holds a reference on the definition. `movie` gives the binding through which fonts
    // held as binding indices resolve and the log that hears of missing and imported
    // fonts; without one only fonts the definition holds itself resolve and nothing is
    // logged.
    QvxStaticTextInstance(QvxStaticTextCharacterDef* definition, QvxMovieDefinition* movie, QvxCharacter* parent,
                          uint32_t id);

    // The instance in the heap that owns `parent` (the global heap without one), counted
    // as a movie clip; null when memory ran out.
    static QvxStaticTextInstance* Make(QvxStaticTextCharacterDef* definition, QvxMovieDefinition* movie,
                                       QvxCharacter* parent, uint32_t id);

    void Display(QvxDisplayPass* pass) override;
    bool IsStaticText() const override { return true; }
    // A fresh default filter gets every description; a count of 0 restores the defaults.
    void SetFilters(const QvxFilterDesc* filters, uint32_t count) override;
    void SetFilterParams(const QvxTextFilterParams& params) { m_filter = params; }
    const QvxTextFilterParams& GetFilterParams() const { return m_filter; }
    void SetStaticHint(bool on) { m_flags = uint8_t(on ? (m_flags | kStaticHint) : (m_flags & ~kStaticHint)); }
    bool HasStaticHint() const { return (m_flags & kStaticHint) != 0; }

    // The highlighter, made on first call and kept while the instance lives; null only
    // when memory ran out.
    QvxHighlightList* GetHighlighter();
    // The highlighter if one was made, else null.
    QvxHighlightList* FindHighlighter() const { return m_highlighter; }

    QvxStaticTextCharacterDef* GetStaticTextDefinition() const { return m_text; }
    // The laid-out lines (readers only: the snapshot and tests).
    QvxFormattedLines& GetLines() { return m_lines; }
    const QvxFormattedLines& GetLines() const { return m_lines; }
    // The glyph parameters the text is drawn with: the filter's, with both anti-aliasing
    // bits when a CSMTextSettings tag named the definition.
    void MakeGlyphParams(QvxGlyphParams* out) const;

protected:
    ~QvxStaticTextInstance() override;

private:
    void Layout(QvxMovieDefinition* movie);

    QvxStaticTextCharacterDef* m_text;
    QvxFormattedLines m_lines;
    QvxTextFilterParams m_filter;
    QvxHighlightList* m_highlighter = nullptr;
    uint8_t m_flags = 0;
    bool m_highlighterPrepared = false;
};
