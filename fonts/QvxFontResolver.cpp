/*
 * Turns a font name and style bits into a shared font object, optionally writing the search into a
 * caller's log. Requests reach CreateFont, then ResolveFont, which runs its search steps over one
 * FontSearch until a step sets a result. Fonts made without a log are kept in m_created as plain
 * pointers, without a reference, so an entry must leave the array before its font is gone.
 * m_mapping belongs to the running pass: it is reset when the pass starts, may be filled by the
 * font map step, and is applied to each font NewFont makes.
 */
#include "fonts/QvxFontResolver.h"

#include <cstring>

#include "fonts/QvxFontLib.h"
#include "fonts/QvxFontProvider.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontSources.h"
#include "fonts/QvxSwfTypeface.h"
#include "fonts/QvxTypeface.h"
#include "loader/loading/QvxLoaderCore.h"
#include "loader/movie/QvxMovieDefinition.h"

namespace
{
// The style bits that can tell two entries apart: 0x1, 0x2, 0x10, 0x100 and 0x200. Other bits,
// such as the 0x20 that ApplyFontMap can pass on, are dropped before styles are compared.
constexpr uint32_t kStyleMask = 0x313;
// Counts the terminator, so the longest list name that is copied has 127 characters.
constexpr size_t kListNameLimit = 128;

// Indexed by bold 1, italic 2, device 4. This is not the order of the style flags, where italic is
// 1 and bold is 2, so a style word must never be used as the index directly.
const char* const kStyleSuffixes[8] = {
    "", "[Bold]", "[Italic]", "[Bold,Italic]", "[Device]", "[Bold,Device]", "[Italic,Device]", "[Bold,Italic,Device]",
};

// The name a registered font answers to: its own, or its typeface's when it kept none.
const char* FontNameOf(const QvxResolvedFont* font)
{
    // The result is never null, so it can go straight into a name comparison. The pointer belongs
    // to the font or its typeface and lasts no longer than they do.
    if (!font->RequestedName().IsEmpty())
        return font->RequestedName().ToCStr();
    QvxFontResource* resource = font->FontResource();
    const char* name = resource && resource->Typeface() ? resource->Typeface()->Name() : nullptr;
    return name ? name : "";
}

// The typeface's own flags joined with the bits the font adds. This is why fonts can be made with
// style 0 when the typeface already has the wanted look: a bold typeface (2) with style 0 gives 2,
// and a plain one with a faux bold style of 2 gives 2 as well.
uint32_t EffectiveStyle(const QvxResolvedFont* font)
{
    QvxFontResource* resource = font->FontResource();
    uint32_t flags = resource && resource->Typeface() ? resource->Typeface()->Flags() : 0;
    return flags | font->Style();
}

// Compares all the bits of kStyleMask, which is stricter than Lookup. A plain font and its device
// variant are therefore two entries, although a plain request may be answered by either.
bool SameEntry(const QvxResolvedFont* a, const QvxResolvedFont* b)
{
    return a == b || (VString::CompareNoCase(FontNameOf(a), FontNameOf(b)) == 0 &&
                      (EffectiveStyle(a) & kStyleMask) == (EffectiveStyle(b) & kStyleMask));
}

// A line: prefix, the name in double quotes, a blank, the style suffix and the ending.
void AppendNamed(VStringBuffer* line, const char* prefix, const char* name, const char* between, const char* ending)
{
    line->AppendText(prefix);
    line->AppendChar('"');
    line->AppendText(name);
    line->AppendChar('"');
    line->AppendText(between);
    line->AppendText(ending);
}

void LogNamed(QvxFontSearchLog* log, const char* prefix, const char* name, uint32_t style, const char* ending)
{
    // Leaving before the line is built lets the search steps call this without testing for a log.
    if (!log)
        return;
    VStringBuffer line;
    line.AppendText(prefix);
    line.AppendChar('"');
    line.AppendText(name);
    line.AppendText("\" ");
    line.AppendText(Qvx_FontStyleSuffix(style));
    line.AppendText(ending);
    QvxFontResolver::LogLine(log, line.ToCStr());
}

// Restores a search log's nesting level on every way out of a search.
class LevelGuard
{
public:
    // The level is read here, so the guard has to be made before the search raises it.
    explicit LevelGuard(QvxFontSearchLog* log) : m_log(log), m_level(log ? log->level : 0) {}
    ~LevelGuard()
    {
        if (m_log)
            m_log->level = m_level;
    }
    int32_t Saved() const { return m_level; }
    LevelGuard(const LevelGuard&) = delete;
    LevelGuard& operator=(const LevelGuard&) = delete;

private:
    QvxFontSearchLog* m_log;
    int32_t m_level;
};
}  // namespace

const char* Qvx_FontStyleSuffix(uint32_t style)
{
    // Bold with device is 0x12, which gives 1 | 4 = 5 and so "[Bold,Device]". Bits other than
    // these three do not show in the text.
    uint32_t index = ((style & kQvxStyleBold) ? 1 : 0) | ((style & kQvxStyleItalic) ? 2 : 0) |
                     ((style & kQvxStyleDevice) ? 4 : 0);
    return kStyleSuffixes[index];
}

QvxFontResolver::QvxFontResolver(QvxMovieDefinition* movie, QvxFontSources* sources)
    : m_movie(movie), m_sources(sources)
{
    if (m_movie)
        m_movie->AddRef();
    if (m_sources)
        m_sources->AddRef();
    // The chain is built from the inside out. The resource takes its own reference on the
    // typeface, so the creation reference is given back at once. The font gets no owner and is not
    // put in m_created, so no search can find it; it is handed out only by EmptyFont.
    auto typeface = new QvxSwfTypeface();
    auto resource = new QvxFontResource(typeface, static_cast<const QvxResourceBinding*>(nullptr));
    typeface->Release();
    m_emptyFont = new QvxResolvedFont(nullptr, resource, nullptr, 0, nullptr);
    resource->Release();
}

QvxFontResolver::~QvxFontResolver()
{
    // Fonts may outlive the resolver through their callers' references. They are detached first so
    // that none of them, including a pinned font released just below, still has this object as its
    // owner.
    DetachAllFonts();
    if (m_pinned)
        m_pinned->Release();
    if (m_emptyFont)
        m_emptyFont->Release();
    if (m_sources)
        m_sources->Release();
    if (m_movie)
        m_movie->Release();
}

void QvxFontResolver::LogLine(QvxFontSearchLog* log, const char* text)
{
    if (!log)
        return;
    for (int32_t i = 0; i < log->level; ++i)
        log->text.AppendText("   ");
    log->text.AppendText(text);
    log->text.AppendChar('\n');
}

QvxResolvedFont* QvxFontResolver::EmptyFont()
{
    m_emptyFont->AddRef();
    return m_emptyFont;
}

void QvxFontResolver::PinFont(QvxResolvedFont* font)
{
    // The new reference is taken before the old one is dropped, so pinning the font that is
    // already pinned cannot destroy it in between.
    if (font)
        font->AddRef();
    if (m_pinned)
        m_pinned->Release();
    m_pinned = font;
}

void QvxFontResolver::ForgetFont(QvxResolvedFont* font)
{
    if (font == m_emptyFont)
        return;
    for (uint32_t i = 0; i < m_created.Size(); ++i)
    {
        if (m_created[i] == font)
        {
            // The last entry fills the gap, which avoids shifting the array but changes its order.
            // Nothing here may rely on the order in which fonts were made.
            m_created[i] = m_created.Back();
            m_created.PopBack();
            return;
        }
    }
}

void QvxFontResolver::DetachAllFonts()
{
    for (QvxResolvedFont* font : m_created)
        font->DetachOwner();
    m_created.Clear();
}

// Italic and bold have to match exactly, while the device bit and the 0x300 bits count only when
// the request has them. A request for 2 accepts a font of style 0x12, because the mask is 3; a
// request for 0x12 refuses a font of style 2, because the mask is then 0x13. The answer carries no
// reference, so callers add one before handing it out.
QvxResolvedFont* QvxFontResolver::Lookup(const char* name, uint32_t style) const
{
    uint32_t mask = 3;
    if (style & kQvxStyleDevice)
        mask |= kQvxStyleDevice;
    if (style & 0x300)
        mask |= 0x300;
    for (QvxResolvedFont* font : m_created)
    {
        if ((EffectiveStyle(font) & mask) == (style & kStyleMask) &&
            VString::CompareNoCase(FontNameOf(font), name) == 0)
            return font;
    }
    return nullptr;
}

// The array takes no reference. The caller keeps its font whatever happens here: when the entry is
// taken or the array cannot grow, the font merely loses its owner and later searches do not find
// it.
void QvxFontResolver::Register(QvxResolvedFont* font)
{
    for (QvxResolvedFont* other : m_created)
    {
        if (SameEntry(other, font))
        {
            // The entry is taken: this font stays unregistered and answers to no resolver.
            font->DetachOwner();
            return;
        }
    }
    if (!m_created.PushBack(font))
        font->DetachOwner();
}

QvxResolvedFont* QvxFontResolver::NewFont(QvxFontSearchLog* log, QvxFontResource* font, const char* name,
                                          uint32_t style, QvxResource* source)
{
    // A font made for a log gets no owner, since it is never registered. The mapping comes from
    // the current pass: the defaults for a movie font, or the map's values once ApplyFontMap has
    // stored them.
    auto made = new QvxResolvedFont(log ? nullptr : this, font, name, style, source);
    made->SetMapping(m_mapping.scale, m_mapping.adjustment1, m_mapping.adjustment2);
    return made;
}

QvxResourceTable* QvxFontResolver::ProviderTable() const
{
    // With a movie the loader's table decides, even when that is null; the member serves only a
    // resolver without a movie. Without a table, Qvx_GetProviderFont makes a new resource for each
    // call.
    if (m_movie)
        return m_movie->Loader() ? m_movie->Loader()->Table() : nullptr;
    return m_resourceTable;
}

void QvxFontResolver::LogMovieSearch(QvxFontSearchLog* log, const char* name, uint32_t style,
                                     const QvxFontSearchInfo& info, bool haveLibrary)
{
    const char* suffix = Qvx_FontStyleSuffix(style);
    auto line = [&](const char* prefix, const char* ending) {
        VStringBuffer text;
        text.AppendText(prefix);
        text.AppendChar('"');
        text.AppendText(name);
        text.AppendText("\" ");
        text.AppendText(suffix);
        text.AppendText(ending);
        LogLine(log, text.ToCStr());
    };
    // Gives a line such as: Imports       : "Body" [Bold] found in "shared.swf".
    auto foundIn = [&]() {
        VStringBuffer ending;
        AppendNamed(&ending, " found in ", info.importUrl.ToCStr(), ".", "");
        line("Imports       : ", ending.ToCStr());
    };
    switch (info.result)
    {
    case QvxFontSearchInfo::kOwnFont:
        line("Movie resource: ", " found.");
        return;
    case QvxFontSearchInfo::kFontLibraryPlaceholder:
        line("Movie resource: ", " ref found, requires FontLib/Map/Provider.");
        return;
    case QvxFontSearchInfo::kOwnFontWithoutOutlines:
        line("Movie resource: ", " found, requires faux");
        return;
    case QvxFontSearchInfo::kImportedFont:
        line("Movie resource: ", " not found.");
        foundIn();
        return;
    case QvxFontSearchInfo::kFontLibraryFont:
        line("Movie resource: ", " not found.");
        // With a library at hand the placeholder is left to the library step, whose own line
        // follows later in the log. Without one the import's address is what helps the reader.
        if (haveLibrary)
            line("Imports       : ", " import delegates to font library.");
        else
            foundIn();
        return;
    default:
        break;
    }
    // An exported font also arrives here, because exports are searched last: the log first shows
    // the two places that failed and then the export line.
    line("Movie resource: ", " not found.");
    line("Imports       : ", " not found.");
    if (!info.searchedUrls.IsEmpty())
    {
        VStringBuffer text;
        text.AppendText("              : ");
        bool first = true;
        for (auto it = info.searchedUrls.Begin(); !it.IsEnd(); ++it)
        {
            // The walk goes over raw table slots, so unused ones are skipped. The flag `first`
            // rather than the index decides on the comma, as the first used slot may be any.
            if (!info.searchedUrls.IsUsed(it.Index()))
                continue;
            if (!first)
                text.AppendText(", ");
            first = false;
            text.AppendChar('"');
            text.AppendText(it.GetKey().ToCStr());
            text.AppendChar('"');
        }
        text.AppendChar('.');
        LogLine(log, text.ToCStr());
    }
    line("Exported      : ",
         info.result == QvxFontSearchInfo::kExportedFont ? " found." : " not found.");
}

// One pass of ResolveFont: the request, the sources still searched, the name and style
// the font map turned the request into, and the font found so far.
struct QvxFontResolver::FontSearch
{
    const char* name = "";
    uint32_t style = 0;
    QvxFontSearchLog* log = nullptr;
    QvxFontLib* library = nullptr;
    QvxFontProvider* provider = nullptr;
    QvxFontMap* map = nullptr;
    QvxStateSet* states = nullptr;
    // Cleared for the repeated pass, where library and provider are null on purpose, so that the
    // "not installed" lines are not written for them.
    bool firstPass = true;
    // The pass's own.
    const QvxFontSearchInfo* info = nullptr;
    // After a mapping this points into m_mapping.mappedName, so it is valid only until m_mapping
    // is reset for the next pass.
    const char* searchName = "";
    uint32_t searchStyle = 0;
    // The style a library font found under a mapped name takes (0: its own).
    uint32_t mappedStyle = 0;
    QvxResolvedFont* result = nullptr;  // one reference
};

QvxResolvedFont* QvxFontResolver::ResolveFont(const char* name, uint32_t style, QvxFontResource** outEmpty,
                                              QvxFontSearchLog* log)
{
    if (!name)
        name = "";
    // The pinned font wins on its name alone: the requested style is not compared, and neither the
    // fonts made before nor the log are touched.
    if (m_pinned && VString::CompareNoCase(FontNameOf(m_pinned), name) == 0)
    {
        m_pinned->AddRef();
        return m_pinned;
    }

    LevelGuard guard(log);
    FontSearch search;
    search.name = name;
    search.style = style;
    search.log = log;
    search.library = m_sources ? m_sources->Library() : nullptr;
    search.provider = m_sources ? m_sources->Provider() : nullptr;
    search.map = m_sources ? m_sources->Map() : nullptr;
    search.states = m_sources ? m_sources->States() : nullptr;

    for (;;)
    {
        // Each logged pass is nested one level deeper than the one before, and the guard undoes
        // all of it on return. Without a log, a font made earlier ends the search here, on the
        // repeated pass too.
        if (log)
        {
            ++log->level;
        }
        else if (QvxResolvedFont* hit = Lookup(name, search.style))
        {
            hit->AddRef();
            return hit;
        }

        // Cleared before the movie is searched, so that a scale left by an earlier request does
        // not end up on a movie font.
        m_mapping = QvxFontMapping();
        QvxFontSearchInfo info;
        search.info = &info;
        search.searchName = name;
        search.searchStyle = search.style;
        search.mappedStyle = 0;
        search.result = nullptr;
        // The movie has the font but cannot draw the bold or italic form from it. Stopping here
        // keeps the map, library and provider from answering, and lets CreateFont try the plain
        // style.
        if (SearchMovie(search, &info, outEmpty))
            return nullptr;
        QvxResolvedFont* hit = nullptr;
        if (ApplyFontMap(search, &hit) || SearchFontLibrary(search, &hit))
            return hit;
        SearchFontProvider(search);
        SearchFontLibraryWithoutDevice(search);

        // A request for 0x12 that found nothing runs again as 2. The loop ends after that at the
        // latest, because the device bit is then gone. The library and provider are dropped, so
        // the second pass covers only the movie and the map.
        if (!search.result && (search.style & kQvxStyleDevice))
        {
            LogLine(log, "Searching again without [Device] flag:");
            search.style &= ~uint32_t(kQvxStyleDevice);
            search.library = nullptr;
            search.provider = nullptr;
            search.firstPass = false;
            continue;
        }

        // Only fonts made in this pass get here; those found by Lookup inside a step have already
        // been returned.
        if (search.result && !log)
            Register(search.result);
        return search.result;
    }
}

bool QvxFontResolver::SearchMovie(FontSearch& search, QvxFontSearchInfo* info, QvxFontResource** outEmpty)
{
    if (!m_movie)
        return false;
    QvxFontSearchLog* log = search.log;
    // The search trail is collected only for a log, so `info` keeps its initial values in an
    // ordinary search.
    QvxResource* found = m_movie->FontByName(search.name, search.style, log ? info : nullptr);
    if (log)
        LogMovieSearch(log, search.name, search.style, *info, search.library != nullptr);
    QvxFontResource* resource =
        found && found->TypeCode() == kQvxResourceFont ? static_cast<QvxFontResource*>(found) : nullptr;
    // A name-only font is treated as not found here, which leaves the later sources free to supply
    // the glyphs.
    QvxTypeface* typeface = resource ? resource->Typeface() : nullptr;
    if (!typeface || (typeface->Flags() & kQvxFontNameOnly))
        return false;
    if ((search.style & (kQvxStyleItalic | kQvxStyleBold)) && !typeface->HasOutlines())
    {
        // Passed on without a reference. CreateFont turns it into an empty font if the plain style
        // fails as well.
        if (outEmpty)
            *outEmpty = resource;
        return true;
    }
    // Style 0 adds nothing to the typeface's own flags, so the font is registered under what it
    // really is.
    search.result = NewFont(log, resource, search.name, 0, nullptr);
    return false;
}

bool QvxFontResolver::ApplyFontMap(FontSearch& search, QvxResolvedFont** answer)
{
    QvxFontMapping mapping;
    if (search.result || !search.map || !search.map->GetMapping(search.name, &mapping))
        return false;
    const char* name = search.name;
    const uint32_t s = search.style;
    QvxFontSearchLog* log = search.log;
    uint32_t w = mapping.styleWord;
    // Stored before the name pointer is taken: the local copy ends with this method, while the
    // later steps still read the name through searchName.
    m_mapping = mapping;
    const char* e = m_mapping.mappedName.ToCStr();
    // Unless the map keeps the style, its word replaces italic and bold, and the request's other
    // bits stay. A request for 0x11 with a word of 2 becomes 2 | 0x10 = 0x12. Bits 2 and 3 of the
    // word are left out here, as they describe the font to be made.
    const uint32_t t = w == QvxFontMapping::kKeepStyle ? s : ((w & ~0xCu) | (s & ~3u));
    search.searchName = e;
    search.searchStyle = t;
    // Bits 2 and 3 move down to the italic and bold places: a word of 8 gives 2, bold, and a word
    // of 0x24 gives 1 | 0x20 = 0x21.
    search.mappedStyle = ((w & 0xC) ? ((w >> 2) & 3) : 0) | (w & 0x20);
    if (log)
    {
        VStringBuffer line;
        AppendNamed(&line, "Applying QvxFontMap: ", name, "", "");
        AppendNamed(&line, "  mapped to ", e, Qvx_FontStyleSuffix(t), "");
        LogLine(log, line.ToCStr());
        return false;
    }
    // A font made before may be known under the mapped name or under the requested one, so both
    // are tried, the mapped name first.
    const char* names[2] = {e, name};
    for (const char* lookupName : names)
    {
        QvxResolvedFont* hit = Lookup(lookupName, t);
        if (!hit)
            continue;
        // The scale is part of the font object, so a font can be reused only at the same scale.
        // Otherwise a new font over the same resource takes the mapping. If the second name then
        // has an exact match, the font made for the first is released and the match is returned.
        if (hit->Scale() == m_mapping.scale)
        {
            if (search.result)
                search.result->Release();
            hit->AddRef();
            *answer = hit;
            return true;
        }
        QvxResolvedFont* made = NewFont(log, hit->FontResource(), name, s, hit->Source());
        if (search.result)
            search.result->Release();
        search.result = made;
    }
    return false;
}

bool QvxFontResolver::SearchFontLibrary(FontSearch& search, QvxResolvedFont** answer)
{
    QvxFontSearchLog* log = search.log;
    const char* e = search.searchName;
    const uint32_t t = search.searchStyle;
    const uint32_t d = search.mappedStyle;
    if (!search.result && search.library)
    {
        QvxFontLibResult found;
        if (search.library->FindFont(&found, e, t, m_movie, search.states, m_resourceTable) && found.font)
        {
            // The map asked for certain style bits on the result. A font made before under the
            // requested name with those bits is returned in place of another copy, and the
            // library's result must be released on that path too.
            if (d != 0)
            {
                if (QvxResolvedFont* hit = Lookup(search.name, d))
                {
                    hit->AddRef();
                    found.Release();
                    *answer = hit;
                    return true;
                }
                search.result = NewFont(log, found.font, search.name, d, found.source);
                LogNamed(log, "Searching QvxFontLib: ", search.name, d, " found.");
            }
            else
            {
                search.result = NewFont(log, found.font, search.name, 0, found.source);
                LogNamed(log, "Searching QvxFontLib: ", e, t, " found.");
            }
        }
        else
        {
            LogNamed(log, "Searching QvxFontLib: ", e, t, " not found.");
        }
        found.Release();
    }
    // A placeholder means the movie counts on an outside source, so a missing library is worth a
    // line; for other fonts it would only be noise.
    if (search.firstPass && log && !search.result && !search.library &&
        search.info->result == QvxFontSearchInfo::kFontLibraryPlaceholder)
        LogLine(log, "QvxFontLib not installed.");
    return false;
}

void QvxFontResolver::SearchFontProvider(FontSearch& search)
{
    QvxFontSearchLog* log = search.log;
    const char* e = search.searchName;
    const uint32_t t = search.searchStyle;
    if (!search.result && search.provider)
    {
        QvxFontResource* resource = Qvx_GetProviderFont(e, t, search.provider, ProviderTable());
        if (resource)
        {
            LogNamed(log, "Searching QvxFontProvider: ", e, t, " found.");
            // Kept under the requested name, not the mapped one, so that the next request for it
            // is found by Lookup. The font holds the resource from here on, and the reference from
            // Qvx_GetProviderFont is given back.
            search.result = NewFont(log, resource, search.name, 0, nullptr);
            resource->Release();
        }
        else
        {
            LogNamed(log, "Searching QvxFontProvider: ", e, t, " not found.");
        }
    }
    if (search.firstPass && log && !search.result && !search.provider &&
        search.info->result == QvxFontSearchInfo::kFontLibraryPlaceholder)
        LogLine(log, "QvxFontProvider not installed.");
}

void QvxFontResolver::SearchFontLibraryWithoutDevice(FontSearch& search)
{
    const char* e = search.searchName;
    const uint32_t t = search.searchStyle;
    if (search.result || !search.library || !(t & kQvxStyleDevice))
        return;
    QvxFontLibResult found;
    uint32_t plain = t & ~uint32_t(kQvxStyleDevice);
    if (search.library->FindFont(&found, e, plain, m_movie, search.states, nullptr) && found.font)
    {
        // The device bit goes on the font although the library was asked without it: a search for
        // 0x12 asks for 2, and the font then answers as 0x12. A repeated device request is thus
        // met by Lookup.
        search.result = NewFont(search.log, found.font, search.name, kQvxStyleDevice, found.source);
        LogNamed(search.log, "Searching QvxFontLib without [Device] flag: ", e, plain, " found.");
    }
    else
    {
        LogNamed(search.log, "Searching QvxFontLib without [Device] flag: ", e, plain, " not found.");
    }
    found.Release();
}

QvxResolvedFont* QvxFontResolver::CreateFont(const char* name, uint32_t style, QvxFontSearchLog* log)
{
    if (!name)
        name = "";
    LevelGuard guard(log);
    LogNamed(log, "Searching for font: ", name, style, "");
    QvxFontResource* emptyResource = nullptr;
    QvxResolvedFont* result = ResolveFont(name, style, &emptyResource, log);
    if (!result && (style & (kQvxStyleItalic | kQvxStyleBold)))
    {
        // Drops italic and bold but keeps the rest, so 0x13 is tried as 0x10.
        uint32_t plain = style & ~3u;
        if (log)
            ++log->level;
        LogNamed(log, "Searching for font: ", name, plain, "");
        if (QvxResolvedFont* p = ResolveFont(name, plain, nullptr, log))
        {
            // Shares the plain font's resource and adds only the missing look as style bits. The
            // mapping is copied from the plain font and not from m_mapping, because that font may
            // come from an earlier search with its own scale.
            auto copy = new QvxResolvedFont(log ? nullptr : this, p->FontResource(), FontNameOf(p),
                                            p->Style() | (style & 3), p->Source());
            copy->SetMapping(p->Scale(), p->Adjustment1(), p->Adjustment2());
            if (log)
            {
                VStringBuffer line;
                AppendNamed(&line, "Font ", name, " ", Qvx_FontStyleSuffix(style));
                AppendNamed(&line, " will be generated from ", name, Qvx_FontStyleSuffix(plain), "");
                LogLine(log, line.ToCStr());
            }
            else
            {
                Register(copy);
            }
            p->Release();
            result = copy;
        }
    }
    // The closing lines below belong to the request as a whole, so they go back to the level of
    // its first line.
    if (log)
        log->level = guard.Saved();
    if (result)
        return result;
    // Reached when the plain style failed too. The font has the requested name but style 0, so it
    // is registered with the typeface's own flags.
    if (emptyResource)
    {
        if (log)
        {
            VStringBuffer line;
            AppendNamed(&line, "Empty font: ", name, " is created", "");
            LogLine(log, line.ToCStr());
        }
        auto made = new QvxResolvedFont(log ? nullptr : this, emptyResource, name, 0, nullptr);
        if (!log)
            Register(made);
        return made;
    }
    LogLine(log, "Font not found.");
    return nullptr;
}

QvxResolvedFont* QvxFontResolver::FindOrCreateFont(const char* name, uint32_t style, bool list, QvxFontSearchLog* log)
{
    if (!list || !name)
        return CreateFont(name, style, log);
    const char* start = name;
    for (;;)
    {
        const char* comma = std::strchr(start, ',');
        // The last name ends with the string's own terminator, so it needs no copy and has no
        // length limit.
        if (!comma)
            return CreateFont(start, style, log);
        size_t length = size_t(comma - start);
        if (length < kListNameLimit)
        {
            char one[kListNameLimit];
            std::memcpy(one, start, length);
            one[length] = 0;
            // In "A,B" the copy "A" is tried first, and B only if that gives null. Blanks are not
            // trimmed, so "A, B" searches for " B", and an empty entry is searched as an empty
            // name.
            if (QvxResolvedFont* font = CreateFont(one, style, log))
                return font;
        }
        start = comma + 1;
    }
}

QvxResolvedFont* QvxFontResolver::FindFontByStyle(const char* name, bool bold, bool italic, bool device, bool list,
                                                  QvxFontSearchLog* log)
{
    // Bold and device together give 2 | 0x10 = 0x12.
    uint32_t style = (bold ? uint32_t(kQvxStyleBold) : 0u) | (italic ? uint32_t(kQvxStyleItalic) : 0u) |
                     (device ? uint32_t(kQvxStyleDevice) : 0u);
    return FindOrCreateFont(name, style, list, log);
}
