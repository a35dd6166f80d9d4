// The standard TextField methods and the static getFontList. Every instance method works
// on the text field `this` refers to and does nothing else for any other object.

#include <cmath>
#include <cstdint>
#include <cstring>

#include "fonts/QvxFontLib.h"
#include "fonts/QvxFontProvider.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxFontSources.h"
#include "fonts/QvxTypeface.h"
#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "player/QvxMovieLevels.h"
#include "player/QvxMovieText.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASTextFieldPrototype.h"
#include "script/classes/VASTextFormatInstance.h"
#include "script/vm/VASRunContext.h"
#include "text/QvxCharFormat.h"
#include "text/QvxFormatPool.h"
#include "text/QvxParaFormat.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "text/document/QvxWideText.h"
#include "text/edit/QvxTextEditor.h"
#include "text/field/QvxScriptTextWork.h"
#include "text/field/QvxTextFieldInstance.h"

namespace
{
// Fields scripts create sit at depths from here on.
constexpr int32_t kScriptDepthBase = 0x4000;
// The largest int32_t value. A double holds it exactly, so comparing with it and converting it
// lose nothing.
constexpr double kMaxPosition = 2147483647.0;

// A range argument truncated to an integer, negative values as 0; NaN gives `nan`.
int64_t RangeArgument(const VASCallInfo& info, uint32_t index, int64_t nan)
{
    const double value = info.Arg(index).ToNumber(info.ctx);
    if (std::isnan(value))
        return nan;
    if (value <= 0.0)
        return 0;
    // Limited before the conversion, because a double too large for the integer type must not be
    // cast. 3.9 gives 3, and 1e12 gives 2147483647.
    return value >= kMaxPosition ? int64_t(kMaxPosition) : int64_t(value);
}

// The argument as the formats of a TextFormat object, or false.
bool TextFormatArgument(const VASCallInfo& info, uint32_t index, VASTextFormats* out)
{
    const VASVariant& value = info.Arg(index);
    if (value.GetType() != kVASTypeObject || !value.GetObject())
        return false;
    VASScriptObject* object = value.GetObject();
    // The kind is tested before the object is passed on as a source of formats; any other object
    // counts as no format, and the calling method then does nothing.
    if (object->GetObjectType() != kVASObjectTextFormat)
        return false;
    return VAS_GetTextFormats(object, out);
}

// Holds a borrowed format across changes of the document.
template <class Format>
class FormatRef
{
public:
    // Null is allowed and simply holds nothing, which suits documents without a default format.
    explicit FormatRef(Format* format = nullptr) : m_format(format)
    {
        if (m_format)
            m_format->AddRef();
    }
    ~FormatRef()
    {
        if (m_format)
            m_format->Release();
    }
    // A copy would release the same reference a second time.
    FormatRef(const FormatRef&) = delete;
    FormatRef& operator=(const FormatRef&) = delete;
    Format* Get() const { return m_format; }

private:
    Format* m_format;
};

// Where a field's text work takes its memory: its movie's heap, held to its ceiling.
VMemoryHeap* TextHeap(QvxTextView* view)
{
    // The view must not be null; callers test it first. A document without a pool gives a null
    // heap.
    QvxFormatPool* pool = view->GetDocument()->GetFormatPool();
    return pool ? pool->Heap() : nullptr;
}

// Applies the formats (either may be null) to [start, start + count).
void ApplyFormats(QvxTextView* view, const QvxCharFormat* charFormat, const QvxParaFormat* paraFormat, uint32_t start,
                  uint32_t count)
{
    // Widened before adding, so that the sum isn't formed in 32 bits. Start 5 and count 3 cover
    // positions 5, 6 and 7.
    const ptrdiff_t end = ptrdiff_t(start) + ptrdiff_t(count);
    if (paraFormat)
        view->SetParaFormat(*paraFormat, start, end);
    if (charFormat)
        view->SetCharFormat(*charFormat, start, end);
}

void GetDepth(const VASCallInfo& info)
{
    if (QvxTextFieldInstance* field = VAS_TextFieldThis(info))
        info.result->SetInt(field->GetScriptDepth());
}

void GetTextFormat(const VASCallInfo& info)
{
    QvxTextFieldInstance* field = VAS_TextFieldThis(info);
    QvxScriptTextWork work(info.ctx, field);
    QvxTextView* view = field ? field->GetTextView() : nullptr;
    if (!view)
        return;
    QvxViewDocument* document = view->GetDocument();
    const int64_t length = int64_t(document->GetLength());
    int64_t begin = 0;
    int64_t end = length;
    // Without arguments the whole text is examined. One argument picks a single character, 4
    // giving the range 4 to 5, but NaN falls back to the whole text. With two, a NaN start means 0
    // and a NaN end means the text's length.
    if (info.argCount == 1)
    {
        begin = RangeArgument(info, 0, 0);
        const double at = info.Arg(0).ToNumber(info.ctx);
        end = std::isnan(at) ? length : begin + 1;
    }
    else if (info.argCount >= 2)
    {
        begin = RangeArgument(info, 0, 0);
        end = RangeArgument(info, 1, length);
    }
    // A reversed range leaves the result undefined; an empty one is still put to the document.
    if (end < begin)
        return;
    QvxCharFormat* charFormat = nullptr;
    QvxParaFormat* paraFormat = nullptr;
    if (!document->GetCommonFormats(uint32_t(begin), ptrdiff_t(end), &charFormat, &paraFormat))
        return;
    VASTextFormatInstance* format = VASTextFormatInstance::Create(info.ctx);
    if (format)
    {
        format->SetCharFormat(info.ctx, *charFormat);
        format->SetParaFormat(info.ctx, *paraFormat);
        info.result->SetObject(format);
        format->ReleaseChecked();
    }
    // GetCommonFormats hands over a reference to each format. Both are given back here, outside
    // the test above, so they are released even when the script object could not be made.
    charFormat->Release();
    paraFormat->Release();
}

void GetNewTextFormat(const VASCallInfo& info)
{
    QvxTextFieldInstance* field = VAS_TextFieldThis(info);
    QvxTextView* view = field ? field->GetTextView() : nullptr;
    if (!view)
        return;
    QvxViewDocument* document = view->GetDocument();
    VASTextFormatInstance* format = VASTextFormatInstance::Create(info.ctx);
    if (!format)
        return;
    // The defaults are borrowed from the document and not released here, in contrast to the
    // formats in GetTextFormat. One that is null leaves its half of the new object as created.
    if (const QvxCharFormat* charFormat = document->GetDefaultCharFormat())
        format->SetCharFormat(info.ctx, *charFormat);
    if (const QvxParaFormat* paraFormat = document->GetDefaultParaFormat())
        format->SetParaFormat(info.ctx, *paraFormat);
    info.result->SetObject(format);
    format->ReleaseChecked();
}

void SetTextFormat(const VASCallInfo& info)
{
    QvxTextFieldInstance* field = VAS_TextFieldThis(info);
    QvxScriptTextWork work(info.ctx, field);
    QvxTextView* view = field ? field->GetTextView() : nullptr;
    // Styled text takes its formats from the sheet alone.
    if (!view || field->GetStyleSheet() || info.argCount == 0)
        return;
    VASTextFormats formats;
    // The format is the last argument whatever the count: (format), (index, format) or (begin,
    // end, format). Anything but a TextFormat object there ends the call without a change.
    if (!TextFormatArgument(info, info.argCount - 1, &formats))
        return;
    // These values serve the call with a format alone: from 0 with an end of -1, which stands for
    // the end of the text.
    uint32_t begin = 0;
    ptrdiff_t end = -1;
    if (info.argCount == 2)
    {
        // The sign has to be checked here because RangeArgument turns negative values into 0, and
        // an index of -1 would format the first character. -0.5 truncates to negative zero and
        // does mean character 0.
        const double index = std::trunc(info.Arg(0).ToNumber(info.ctx));
        if (index < 0.0)
            return;
        begin = uint32_t(RangeArgument(info, 0, 0));
        end = ptrdiff_t(begin) + 1;
    }
    else if (info.argCount >= 3)
    {
        const int64_t from = RangeArgument(info, 0, 0);
        // A NaN end counts as 0 here, not as the text's length as in GetTextFormat, so a range
        // from 3 to NaN is reversed and nothing is formatted.
        const int64_t to = RangeArgument(info, 1, 0);
        if (to < from)
            return;
        begin = uint32_t(from);
        end = ptrdiff_t(to);
    }
    view->SetCharFormat(*formats.charFormat, begin, end);
    view->SetParaFormat(*formats.paraFormat, begin, end);
    field->InvalidateRoot();
}

// Changes the document's default formats only, which ReplaceSel later applies to what it inserts.
// Text already in the field keeps its formats, so nothing is invalidated.
void SetNewTextFormat(const VASCallInfo& info)
{
    QvxTextFieldInstance* field = VAS_TextFieldThis(info);
    QvxTextView* view = field ? field->GetTextView() : nullptr;
    VASTextFormats formats;
    if (!view || field->GetStyleSheet() || info.argCount == 0 || !TextFormatArgument(info, 0, &formats))
        return;
    QvxViewDocument* document = view->GetDocument();
    if (const QvxCharFormat* current = document->GetDefaultCharFormat())
    {
        // Merging lays the given format over the current default. The result comes with a
        // reference of its own, released once the document has been given it; if merging yields
        // null the old default stays.
        if (QvxCharFormat* merged = current->Merge(*formats.charFormat))
        {
            document->SetDefaultCharFormat(*merged);
            merged->Release();
        }
    }
    else
        document->SetDefaultCharFormat(*formats.charFormat);
    // Paragraph formats follow the same steps independently, so a failure in one half doesn't hold
    // back the other.
    if (const QvxParaFormat* current = document->GetDefaultParaFormat())
    {
        if (QvxParaFormat* merged = current->Merge(*formats.paraFormat))
        {
            document->SetDefaultParaFormat(*merged);
            merged->Release();
        }
    }
    else
        document->SetDefaultParaFormat(*formats.paraFormat);
}

void ReplaceSel(const VASCallInfo& info)
{
    QvxTextFieldInstance* field = VAS_TextFieldThis(info);
    QvxScriptTextWork work(info.ctx, field);
    QvxTextView* view = field ? field->GetTextView() : nullptr;
    QvxTextEditor* editor = field ? field->GetEditor() : nullptr;
    if (!view || !editor || field->GetStyleSheet() || info.argCount == 0)
        return;
    const VASAtom text = info.Arg(0).ToAtom(info.ctx);
    const QvxDecodedText units(text.GetText(), ptrdiff_t(text.GetSize()), TextHeap(view));
    const int32_t a = view->GetSelectionStart();
    const int32_t b = view->GetSelectionEnd();
    const uint32_t length = view->GetDocument()->GetLength();
    // Puts the ends in order, takes negative ends as 0 and then limits both to the text. A
    // selection from 8 to -1 in a text of 5 gives first 0 and 8, then 0 and 5, so the whole text
    // is replaced.
    uint32_t begin = uint32_t(a < b ? (a < 0 ? 0 : a) : (b < 0 ? 0 : b));
    uint32_t end = uint32_t(a < b ? (b < 0 ? 0 : b) : (a < 0 ? 0 : a));
    begin = begin > length ? length : begin;
    end = end > length ? length : end;
    // Null units are swapped for an empty string, so the view gets a valid pointer and the call
    // simply deletes the range.
    const uint32_t inserted = view->ReplaceText(units.Units() ? units.Units() : u"", begin, end,
                                                ptrdiff_t(units.Count()));
    // The caret goes behind the new text: 3 units inserted at 2 put it at 5.
    editor->SetCaretPosition(int32_t(begin + inserted), false);
    QvxViewDocument* document = view->GetDocument();
    ApplyFormats(view, document->GetDefaultCharFormat(), document->GetDefaultParaFormat(), begin, inserted);
    field->InvalidateRoot();
}

void ReplaceText(const VASCallInfo& info)
{
    QvxTextFieldInstance* field = VAS_TextFieldThis(info);
    QvxScriptTextWork work(info.ctx, field);
    QvxTextView* view = field ? field->GetTextView() : nullptr;
    if (!view || field->GetStyleSheet() || info.argCount < 3)
        return;
    const double from = info.Arg(0).ToNumber(info.ctx);
    const double to = info.Arg(1).ToNumber(info.ctx);
    // Written as a condition that must hold, because NaN fails each comparison: a NaN position is
    // refused along with negative and reversed ones.
    if (!(from >= 0.0 && to >= 0.0 && to >= from))
        return;
    const VASAtom text = info.Arg(2).ToAtom(info.ctx);
    const QvxDecodedText units(text.GetText(), ptrdiff_t(text.GetSize()), TextHeap(view));
    QvxViewDocument* document = view->GetDocument();
    const uint32_t length = document->GetLength();
    // Compared with the length as doubles first, so infinity or a huge number is never cast. In a
    // text of 10, the range 4 to 25 becomes 4 to 10.
    const uint32_t begin = from >= double(length) ? length : uint32_t(from);
    const uint32_t end = to >= double(length) ? length : uint32_t(to);

    // The formats at the start of the range have to be read before the replacement, since
    // afterwards that position holds other text. At the very end of the text there is no character
    // to ask, and the defaults are used.
    QvxCharFormat* charAt = nullptr;
    QvxParaFormat* paraAt = nullptr;
    if (begin < length)
        document->GetFormatsAt(begin, &charAt, &paraAt);
    // Replacing the text may drop the document's last reference to a format found in the old
    // range; these holders keep both alive until they have been applied.
    const FormatRef<QvxCharFormat> charFormat(charAt ? charAt : document->GetDefaultCharFormat());
    const FormatRef<QvxParaFormat> paraFormat(paraAt ? paraAt : document->GetDefaultParaFormat());

    const uint32_t inserted = view->ReplaceText(units.Units() ? units.Units() : u"", begin, end,
                                                ptrdiff_t(units.Count()));
    if (QvxTextEditor* editor = field->GetEditor())
    {
        const int32_t newLength = int32_t(document->GetLength());
        // The caret moves only if the text became too short for it: a caret at 12 goes to 9 when 9
        // units remain. ReplaceSel, by contrast, always places it.
        if (editor->GetCaretIndex() > newLength)
            editor->SetCaretPosition(newLength, false);
    }
    ApplyFormats(view, charFormat.Get(), paraFormat.Get(), begin, inserted);
    field->InvalidateRoot();
}

void RemoveTextField(const VASCallInfo& info)
{
    QvxTextFieldInstance* field = VAS_TextFieldThis(info);
    if (!field)
        return;
    // This is the character's own depth, not the script depth GetDepth reports. A field below
    // 0x4000 stays in place, and only a warning is logged.
    if (field->QvxCharacter::GetDepth() >= kScriptDepthBase)
    {
        // Leaving the parent can drop the last reference to the field; the hold keeps it alive
        // until RemoveFromParent has returned.
        QvxCharacterHold hold(field);
        field->RemoveFromParent();
        return;
    }
    info.ctx.LogScriptWarning("%s.removeMovieClip() failed - depth must be >= 0\n", field->GetName().GetText());
}

// Names without duplicates, in the order first seen.
class FontNameSet
{
public:
    // Null and empty names are passed over. The comparison is case-sensitive, so names that differ
    // only in case both stay. Each call searches the whole list.
    void Add(const char* name)
    {
        if (!name || !*name)
            return;
        for (const VString& known : m_names)
            if (std::strcmp(known.ToCStr(), name) == 0)
                return;
        m_names.PushBack(VString(name));
    }
    void AddAll(const VArray<VString>& names)
    {
        for (const VString& name : names)
            Add(name.ToCStr());
    }
    const VArray<VString>& Names() const { return m_names; }

private:
    VArray<VString> m_names;
};

class MovieFontVisitor : public QvxResourceVisitor
{
public:
    explicit MovieFontVisitor(FontNameSet* names) : m_names(names) {}
    void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t, const char*) override
    {
        // Only the high byte of the type code is compared, so the low byte may vary among fonts.
        // The test must come before the cast below, which checks nothing itself.
        if (!resource || (resource->TypeCode() & 0xFF00) != kQvxResourceFont)
            return;
        if (QvxTypeface* typeface = static_cast<QvxFontResource*>(resource)->Typeface())
            m_names->Add(typeface->Name());
    }

private:
    // Borrowed: the set must outlive the visitor.
    FontNameSet* m_names;
};
} // namespace

void VAS_TextFieldGetFontList(const VASCallInfo& info)
{
    // Names go in from the movie's own fonts first, then the library, then the provider. A font
    // known to several of them therefore appears once, at its earliest place.
    FontNameSet names;
    VASScriptRoot* root = info.ctx.GetMovieRoot();
    // Without movie levels the steps below are skipped and the script gets an empty array, not
    // undefined.
    if (QvxMovieLevels* levels = QvxMovieLevels::Of(root))
    {
        if (QvxMovieDefinition* movie = levels->GetMovieDef())
        {
            MovieFontVisitor visitor(&names);
            movie->ForEachResource(&visitor, QvxMovieDefinition::kVisitFonts);
        }
        if (QvxFontSources* sources = QvxMovieText::Of(root)->GetFontSources())
        {
            VArray<VString> found;
            if (QvxFontLib* library = sources->Library())
                library->CollectFontNames(&found);
            if (QvxFontProvider* provider = sources->Provider())
                provider->CollectFontNames(&found);
            names.AddAll(found);
        }
    }
    VASArrayInstance* array = VASArrayInstance::Create(info.ctx);
    if (!array)
        return;
    for (const VString& name : names.Names())
        array->PushBack(VASVariant(info.ctx.GetLookup().Intern(name.ToCStr())));
    info.result->SetObject(array);
    array->ReleaseChecked();
}

// As in the other method tables, the null pair marks the end.
const VASMethodEntry kVASTextFieldPrototypeMethods[] = {
    {"getDepth", GetDepth},
    {"getTextFormat", GetTextFormat},
    {"getNewTextFormat", GetNewTextFormat},
    {"setTextFormat", SetTextFormat},
    {"setNewTextFormat", SetNewTextFormat},
    {"replaceSel", ReplaceSel},
    {"replaceText", ReplaceText},
    {"removeTextField", RemoveTextField},
    {nullptr, nullptr},
};
