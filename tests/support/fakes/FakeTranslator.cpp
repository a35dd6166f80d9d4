/*
 * Answers translation and line-break callbacks from scripted data and logs what arrived. Each
 * request is converted to UTF-8 and logged before the answers are searched, so one that matches
 * nothing is still recorded while its result and flags stay as they came. The first answer with an
 * equal source text wins.
 */
#include "tests/support/fakes/FakeTranslator.h"

#include "kernel/text/VString.h"
#include "text/document/QvxWideText.h"

namespace
{
std::string Utf8(const QvxWideBuffer& text)
{
    VString s;
    if (text.Length() > 0)
        s.AppendWide(text.Data(), ptrdiff_t(text.Length()));
    return std::string(s.ToCStr());
}
} // namespace

void FakeTranslator::Translate(QvxTranslateRequest* request)
{
    Seen seen;
    seen.flags = request->flags;
    seen.key = Utf8(request->key);
    seen.source = Utf8(request->source);
    requests.push_back(seen);
    for (const Answer& answer : answers)
    {
        if (answer.source != seen.source)
            continue;
        // An empty answer still counts as a translation: Assign then gets an empty literal in
        // place of a null pointer, and kTranslated is set.
        QvxDecodedText result(answer.result.c_str(), ptrdiff_t(answer.result.size()));
        request->result.Assign(result.Units() ? result.Units() : u"", ptrdiff_t(result.Count()));
        request->flags |= QvxTranslateRequest::kTranslated;
        if (answer.html)
            request->flags |= QvxTranslateRequest::kResultIsHtml;
        return;
    }
}

bool FakeTranslator::OnLineBreak(QvxLineBreakRecord* record)
{
    BreakSeen seen;
    seen.record = *record;
    // Copying the record copies only the charX pointer, so the positions themselves are saved
    // separately.
    if (record->charX)
        seen.charX.assign(record->charX, record->charX + record->charCount);
    breaks.push_back(seen);
    if (breakAt < 0)
        return false;
    record->breakPosition = breakAt;
    record->hyphen = hyphen;
    return true;
}
