/*
 * Gives the TextFormat prototype formats of its own and implements getTextExtent, which measures a
 * string without a field on the stage. The object's formats are merged with defaults, the text is
 * laid out in a temporary view, and its size and the font's metrics go into a new object. Layout
 * works in twips, 20 to a pixel, so the width argument is multiplied on the way in and the sizes
 * are divided on the way out. View, pool, resolver and merged formats are counted by hand, so
 * every exit after their creation must release them.
 */
#include "script/classes/VASTextFormatPrototype.h"

#include "fonts/QvxFontResolver.h"
#include "fonts/QvxFontResource.h"
#include "fonts/QvxResolvedFont.h"
#include "fonts/QvxTypeface.h"
#include "kernel/math/VRectF.h"
#include "player/QvxMovieLevels.h"
#include "player/QvxMovieText.h"
#include "player/sprite/QvxSprite.h"
#include "script/classes/VASClassFrame.h"
#include "script/classes/VASTextFormatInstance.h"
#include "script/vm/VASRunContext.h"
#include "text/QvxFormatPool.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "text/field/QvxScriptTextWork.h"

VASTextFormatPrototype::VASTextFormatPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent), m_charFormat(lookup.runtime->GetHeap())
{
}

VASTextFormatPrototype* VASTextFormatPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASTextFormatPrototype(lookup, parent);
}

bool VASTextFormatPrototype::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                       uint8_t attributes)
{
    // The formats point at the prototype's own members and `this` receives the stored value, so an
    // assignment here leaves the formats of existing instances alone.
    VASTextFormats formats;
    formats.charFormat = &m_charFormat;
    formats.paraFormat = &m_paraFormat;
    return VAS_AssignTextFormatProperty(ctx, this, formats, name, value, attributes);
}

void VAS_TextExtentMetrics(float fontAscent, float fontDescent, uint32_t sizeTwips, int32_t* ascent,
                           int32_t* descent)
{
    // The fraction of a metric is dropped before scaling, and 64 bits keep the product with a
    // large size from overflowing. Without a font, 12 points (240 twips) give 960 * 240 / 1024 /
    // 20 = 11 for the ascent and 64 * 240 / 1024 / 20 = 0 for the descent.
    const int64_t a = fontAscent > 0.0f ? int64_t(fontAscent) : 960;
    const int64_t d = fontDescent > 0.0f ? int64_t(fontDescent) : 1024 - a;
    const int64_t s = int64_t(sizeTwips);
    *ascent = int32_t(a * s / 1024 / 20);
    *descent = int32_t(d * s / 1024 / 20);
}

namespace
{
// The fonts of the running clip's movie, else of the root's first level.
QvxFontResolver* ResolverFor(VASRunContext& ctx, QvxMovieLevels* root)
{
    // The resolver returned here is borrowed, so the caller must not release it. Null means that
    // neither the clip nor level 0 has one.
    if (QvxSprite* sprite = dynamic_cast<QvxSprite*>(ctx.GetTarget()))
        if (QvxFontResolver* resolver = sprite->GetFontResolver())
            return resolver;
    QvxSprite* level0 = root->GetLevel0Sprite();
    return level0 ? level0->GetFontResolver() : nullptr;
}

void SetNumberMember(VASRunContext& ctx, VASScriptObject* object, const char* name, double value)
{
    object->SetMemberRaw(ctx.GetLookup(), ctx.GetLookup().Intern(name), VASVariant(value), 0);
}
}  // namespace

void VAS_TextFormatGetTextExtent(const VASCallInfo& info)
{
    if (info.argCount < 1)
        return;
    VASScriptObject* self = VAS_ThisOfType(info, kVASObjectTextFormat, "TextFormat");
    VASTextFormats formats;
    if (!self || !VAS_GetTextFormats(self, &formats))
        return;
    VASRunContext& ctx = info.ctx;
    QvxMovieText* root = QvxMovieText::Of(ctx.GetMovieRoot());
    if (!root)
        return;
    const VASAtom text = info.Arg(0).ToAtom(ctx);
    // Below SWF version 7 the width argument is ignored and not even converted; the text is then
    // measured without a fixed width.
    const bool fixedWidth = info.argCount >= 2 && ctx.GetVersion() >= 7;
    const double width = fixedWidth ? info.Arg(1).ToNumber(ctx) : 0.0;

    QvxFontResolver* resolver = ResolverFor(ctx, QvxMovieLevels::Of(ctx.GetMovieRoot()));
    bool ownResolver = false;
    if (!resolver)
    {
        // Only a resolver made here is released at the end, which is what ownResolver records.
        resolver = new QvxFontResolver(nullptr, root->GetFontSources());
        ownResolver = true;
    }

    VMemoryHeap* heap = ctx.GetRuntime()->GetHeap();
    // The measuring view interns its formats where the movie's fields keep theirs.
    QvxFormatPool* pool = QvxFormatPool::OfMovie(root);
    // Either branch leaves this function with one reference of its own, so the single Release at
    // the end fits both a shared and a new pool.
    if (pool)
        pool->AddRef();
    else
        pool = new (heap) QvxFormatPool(heap, false);
    QvxTextView* view = new QvxTextView(pool, resolver, nullptr);
    view->SetAutoSize(true);
    view->SetVerticalAutoSize(true);
    if (fixedWidth)
    {
        // A fixed width turns off only the horizontal sizing: lines wrap at the given width while
        // the height still follows the text. A width of 100 pixels makes a view rectangle 2000
        // twips wide.
        view->SetAutoSize(false);
        view->SetWordWrap(true);
        VRectF rect;
        rect.right = float(width * 20.0);
        view->SetViewRect(rect, false);
    }
    view->SetMultiline(true);

    // Starting from full defaults gives the layout a value for attributes the object does not
    // state, such as the size of a fresh TextFormat.
    QvxCharFormat baseChar(heap);
    baseChar.InitDefaults();
    QvxParaFormat basePara;
    basePara.InitDefaults();
    QvxCharFormat* charFormat = baseChar.Merge(*formats.charFormat);
    QvxParaFormat* paraFormat = basePara.Merge(*formats.paraFormat);
    if (!charFormat || !paraFormat)
    {
        // One merge may have succeeded while the other failed, so each result is tested before its
        // release. The script sees undefined.
        if (charFormat)
            charFormat->Release();
        if (paraFormat)
            paraFormat->Release();
        view->Release();
        if (pool)
            pool->Release();
        if (ownResolver)
            resolver->Release();
        return;
    }
    // The defaults are in place before SetText, so the text is laid out with the merged formats.
    view->GetDocument()->SetDefaultCharFormat(*charFormat);
    view->GetDocument()->SetDefaultParaFormat(*paraFormat);
    {
        // Measuring a long text is text work of this call.
        QvxScriptTextWork work(ctx, view->GetDocument());
        view->SetText(text.GetText(), ptrdiff_t(text.GetSize()));
        view->Format();
    }
    // Valid only after Format has laid the text out, and copied now because the view is released
    // before the result object is built.
    const double w = double(view->GetTextWidth());
    const double h = double(view->GetTextHeight());

    float fontAscent = 0.0f;
    float fontDescent = 0.0f;
    // The merged format supplies name and style, so a TextFormat without a font is looked up by
    // the default one. If nothing is found, both metrics stay 0 and VAS_TextExtentMetrics falls
    // back to its own values.
    if (QvxResolvedFont* font = resolver->FindFontByStyle(charFormat->GetFontName().ToCStr(), charFormat->IsBold(),
                                                          charFormat->IsItalic(), true, true, nullptr))
    {
        if (QvxFontResource* resource = font->FontResource())
            if (QvxTypeface* typeface = resource->Typeface())
            {
                fontAscent = typeface->Ascent();
                fontDescent = typeface->Descent();
            }
        font->Release();
    }
    int32_t ascent = 0;
    int32_t descent = 0;
    VAS_TextExtentMetrics(fontAscent, fontDescent, charFormat->GetFontSize(), &ascent, &descent);
    // The size was the last thing needed from the merged formats; from here on only plain numbers
    // are used.
    charFormat->Release();
    paraFormat->Release();
    view->Release();
    if (pool)
        pool->Release();
    if (ownResolver)
        resolver->Release();

    VASScriptObject* result = VASScriptObject::Create(ctx);
    if (!result)
        return;
    // The field sizes add 80 twips, or 4 pixels, to the text size: a text 1000 twips wide reports
    // a width of 50 and a textFieldWidth of 54.
    SetNumberMember(ctx, result, "textFieldWidth", (w + 80.0) / 20.0);
    SetNumberMember(ctx, result, "textFieldHeight", (h + 80.0) / 20.0);
    SetNumberMember(ctx, result, "width", w / 20.0);
    SetNumberMember(ctx, result, "height", h / 20.0);
    SetNumberMember(ctx, result, "ascent", double(ascent));
    SetNumberMember(ctx, result, "descent", double(descent));
    info.result->SetObject(result);
    // Drops the reference from Create, which must wait until the result has taken the object.
    result->ReleaseChecked();
}

const VASMethodEntry kVASTextFormatPrototypeMethods[] = {
    {"getTextExtent", VAS_TextFormatGetTextExtent},
    {nullptr, nullptr},
};
