#pragma once

#include <cstdint>

#include "fonts/QvxFontMap.h"
#include "fonts/QvxResolvedFont.h"
#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/text/VStringBuffer.h"

class QvxFontResource;
class QvxFontSources;
class QvxMovieDefinition;
class QvxResource;
class QvxResourceTable;
struct QvxFontSearchInfo;

// A caller's record of a font search: every line is three spaces per nesting level, the
// message and a line feed. Text prints it when a glyph is missing.
struct QvxFontSearchLog
{
    int32_t level = 0;
    VStringBuffer text;
};

// The text of a style for logs: "", "[Bold]", "[Italic]", "[Bold,Italic]", "[Device]" and
// so on, from the italic (1), bold (2) and device (0x10) bits.
const char* Qvx_FontStyleSuffix(uint32_t style);

// Answers a font name and style for the text of one movie level. It searches, in order,
// the fonts it made before, the pinned font, the movie's own fonts, imports and exports,
// the host's font map, the font library and the font provider (all through the shared
// font sources); with only the plain style found it makes a faux bold or italic copy, and
// with only a name-only font it makes an empty font that keeps the name. A device request
// that finds nothing is tried once more without the device bit, against the movie and
// the map only.
//
// With a search log nothing is looked up among or added to the fonts made before, so
// the log shows the whole search; the fonts then made belong to no resolver.
// A resolver and its fonts belong to the thread that advances the movie.
class QvxFontResolver : public VRefCounted, public QvxResolvedFontOwner
{
public:
    // `movie` and `sources` may be null; a reference is held on each.
    QvxFontResolver(QvxMovieDefinition* movie, QvxFontSources* sources);

    // With `list`, `name` is a comma-separated list tried in order (names as written,
    // names of 128 characters or more skipped, except the last); the first that gives a
    // font wins. One reference for the caller, or null.
    QvxResolvedFont* FindOrCreateFont(const char* name, uint32_t style, bool list, QvxFontSearchLog* log);
    QvxResolvedFont* FindFontByStyle(const char* name, bool bold, bool italic, bool device, bool list,
                                     QvxFontSearchLog* log);
    // One font: the search, then the faux bold or italic copy of the plain style, then an
    // empty font over a name-only resource. One reference for the caller, or null.
    QvxResolvedFont* CreateFont(const char* name, uint32_t style, QvxFontSearchLog* log);
    // The search itself. A movie font lacking outlines for a bold or italic request goes to
    // `outEmpty` (when given; no reference) and the answer is null.
    QvxResolvedFont* ResolveFont(const char* name, uint32_t style, QvxFontResource** outEmpty,
                                 QvxFontSearchLog* log);

    // The font over an empty typeface, with one reference for the caller.
    QvxResolvedFont* EmptyFont();
    // Installs the font answered for its own name before any search (null removes it).
    void PinFont(QvxResolvedFont* font);
    void ForgetFont(QvxResolvedFont* font) override;
    // Lets go of every font made so far; they stay usable but belong to no resolver.
    void DetachAllFonts();
    uint32_t CreatedFontCount() const { return m_created.Size(); }

    // Appends one log line at the log's nesting level.
    static void LogLine(QvxFontSearchLog* log, const char* text);

protected:
    ~QvxFontResolver() override;

private:
    // ResolveFont's steps, in the order they search, over one pass's state. Those that
    // may end the search answer true, the answer then in `answer` (a reference for the
    // caller); the movie's step ends it with null.
    struct FontSearch;
    bool SearchMovie(FontSearch& search, QvxFontSearchInfo* info, QvxFontResource** outEmpty);
    bool ApplyFontMap(FontSearch& search, QvxResolvedFont** answer);
    bool SearchFontLibrary(FontSearch& search, QvxResolvedFont** answer);
    void SearchFontProvider(FontSearch& search);
    void SearchFontLibraryWithoutDevice(FontSearch& search);

    QvxResolvedFont* Lookup(const char* name, uint32_t style) const;
    void Register(QvxResolvedFont* font);
    QvxResolvedFont* NewFont(QvxFontSearchLog* log, QvxFontResource* font, const char* name, uint32_t style,
                             QvxResource* source);
    void LogMovieSearch(QvxFontSearchLog* log, const char* name, uint32_t style, const QvxFontSearchInfo& info,
                        bool haveLibrary);
    QvxResourceTable* ProviderTable() const;

    VArray<QvxResolvedFont*> m_created;
    QvxMovieDefinition* m_movie;
    QvxResourceTable* m_resourceTable = nullptr;
    QvxFontSources* m_sources;
    QvxResolvedFont* m_emptyFont = nullptr;
    QvxFontMapping m_mapping;
    QvxResolvedFont* m_pinned = nullptr;
};
