#pragma once

#include <cstdint>

class QvxTextDocument;

// The work a text operation does for a caller that limits it: a script's call is held to
// the script time of its movie. Operations count what they touch in units of about one
// script action's time, so that a script calling them in a loop is checked as often as a
// plain loop of the same time; a meter answers true once the work must stop.
//
// Only the HTML import stops early (at the next token, finishing as an import that met
// malformed markup: the text read so far stays and the document is whole). Every other
// operation counts and completes, since it is linear in what it touches.
class QvxTextWorkMeter
{
public:
    // Counts `units`; true when the work must stop now.
    virtual bool Count(uint64_t units) = 0;

protected:
    ~QvxTextWorkMeter() = default;
};

// What text operations count, in units.
namespace QvxTextWork
{
// Characters copied, decoded, encoded or measured in bulk: one unit per this many.
constexpr uint32_t kCharactersPerUnit = 16;
// One token of HTML read (a tag with its attributes, a text).
constexpr uint32_t kTokenUnits = 32;
// One format run walked, formatted or written (its format interned, merged or printed).
constexpr uint32_t kRunUnits = 8;
// Paragraphs visited to move their starts: one unit per this many.
constexpr uint32_t kParagraphsPerUnit = 16;
// One character laid out into a line (its glyph, advance and breaks).
constexpr uint32_t kLaidOutCharacterUnits = 2;

inline uint64_t Characters(uint64_t count)
{
    return count / kCharactersPerUnit;
}
} // namespace QvxTextWork

// Gives a document a meter for as long as it lives, then the document's earlier one
// again (scopes nest).
class QvxTextWorkScope
{
public:
    QvxTextWorkScope(QvxTextDocument* document, QvxTextWorkMeter* meter);
    ~QvxTextWorkScope();
    QvxTextWorkScope(const QvxTextWorkScope&) = delete;
    QvxTextWorkScope& operator=(const QvxTextWorkScope&) = delete;

private:
    QvxTextDocument* m_document;
    QvxTextWorkMeter* m_previous;
};
