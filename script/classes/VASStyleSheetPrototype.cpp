/*
 * Implements the script methods of StyleSheet on top of a style table. Each method first resolves
 * `this` to a table, so the prototype object, which has a table of its own, works as a receiver
 * too. Styles enter as CSS text, either given directly, loaded by a queued task, or composed from
 * an object's members and sent through the same parser. They leave as plain objects with
 * script-style member names. Converting an object to a TextFormat bypasses both table and parser
 * and writes the members straight into the new object's formats.
 */
#include "script/classes/VASStyleSheetPrototype.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "kernel/text/VString.h"
#include "kernel/text/VStringBuffer.h"
#include "player/QvxMovieLoads.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASClassFrame.h"
#include "script/classes/VASStyleSheetInstance.h"
#include "script/classes/VASStyleSheetLoadTask.h"
#include "script/classes/VASTextFormatInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"

VASStyleSheetPrototype::VASStyleSheetPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent), m_styles(lookup.runtime->GetHeap())
{
}

VASStyleSheetPrototype* VASStyleSheetPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return new (lookup.runtime->GetHeap()) VASStyleSheetPrototype(lookup, parent);
}

// The styles are cleared before the base class finalizes, as for an instance, since their strings
// live in the runtime's heap.
void VASStyleSheetPrototype::Finalize()
{
    m_styles.ClearStyles();
    VASProtoObject::Finalize();
}

// Reads a hexadecimal colour after one leading character, which is skipped without being looked
// at. Blanks, a sign and a 0x prefix may follow, and reading stops at the first other character.
// "#FF8000" gives 0xFF8000; "#zz" has no digits and gives 0 with true. False, with *rgb untouched,
// is answered just for null or fewer than two characters.
bool VAS_ReadStyleColor(const char* value, size_t length, uint32_t* rgb)
{
    if (!value || length < 2)
        return false;
    const char* p = value + 1;
    const char* end = value + length;
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    // The prefix is skipped only when a hex digit follows it; otherwise "0x" reads as the digit 0
    // and stops at the x.
    if (end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && std::isxdigit(static_cast<unsigned char>(p[2])))
        p += 2;
    int64_t number = 0;
    for (; p < end; ++p)
    {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        // Digits stop being added once the number is past 2^32, so the 64-bit value cannot
        // overflow however long the text is, yet it stays large enough to saturate below.
        // "#FFFFFFFF" becomes INT32_MAX, whose low 24 bits are 0xFFFFFF.
        if (number <= INT64_C(0x100000000))
            number = number * 16 + digit;
    }
    // A 32-bit long saturates on overflow.
    if (negative)
        number = -number < INT32_MIN ? INT32_MIN : -number;
    else if (number > INT32_MAX)
        number = INT32_MAX;
    *rgb = uint32_t(int32_t(number)) & 0xFFFFFFu;
    return true;
}

// Compares over the shorter of the two lengths, with case. "bold" is matched by "bold", by
// "bolder" and by "b", and an empty value matches whatever keyword it is held against.
bool VAS_MatchesStyleKeyword(const char* value, size_t length, const char* keyword)
{
    const size_t keywordLength = std::strlen(keyword);
    const size_t n = length < keywordLength ? length : keywordLength;
    return std::memcmp(value, keyword, n) == 0;
}

namespace
{
const char kClassName[] = "StyleSheet";

QvxStyleTable* This(const VASCallInfo& info)
{
    return VAS_GetStyleTable(VAS_ThisOfType(info, kVASObjectStyleSheet, kClassName));
}

VASAtom MakeAtom(VASRunContext& ctx, const char* text, size_t length)
{
    return VASAtom(ctx.GetRuntime()->GetAtomTable()->Intern(text, length));
}

// A selector name: a leading '.' selects a class style and is not part of the name.
struct StyleName
{
    uint32_t kind;
    const char* text;
    size_t length;
};

// The result points into the atom's text, so the atom must outlive it. ".big" gives the class
// style "big" of length 3, "p" gives the tag style "p", and "." alone gives a class style with an
// empty name.
StyleName SplitName(const VASAtom& name)
{
    StyleName out{QvxStyleTable::kTagStyle, name.GetText(), name.GetSize()};
    if (out.length > 0 && out.text[0] == '.')
    {
        out.kind = QvxStyleTable::kClassStyle;
        ++out.text;
        --out.length;
    }
    return out;
}

void SetMember(VASRunContext& ctx, VASScriptObject* object, const char* name, const VASVariant& value)
{
    object->SetMemberRaw(ctx.GetLookup(), ctx.GetLookup().Intern(name), value, 0);
}

void SetText(VASRunContext& ctx, VASScriptObject* object, const char* name, const char* text)
{
    VASVariant value;
    value.SetAtom(ctx.GetLookup().Intern(text));
    SetMember(ctx, object, name, value);
}

void StyleSheetClear(const VASCallInfo& info)
{
    if (QvxStyleTable* table = This(info))
        table->ClearStyles();
}

// Answers a new object holding just the properties the style has set, so the others read as
// undefined. A missing argument or an unknown style answers null. Later changes to the object do
// not reach the table; setStyle is needed for that.
void StyleSheetGetStyle(const VASCallInfo& info)
{
    QvxStyleTable* table = This(info);
    if (!table)
        return;
    if (info.argCount < 1)
    {
        info.result->SetNull();
        return;
    }
    VASRunContext& ctx = info.ctx;
    const VASAtom name = info.Arg(0).ToAtom(ctx);
    const StyleName style = SplitName(name);
    const QvxCssStyle* found = table->GetStyle(style.kind, style.text, ptrdiff_t(style.length));
    if (!found)
    {
        info.result->SetNull();
        return;
    }
    VASScriptObject* object = VASScriptObject::Create(ctx);
    if (!object)
        return;
    const QvxCharFormat& c = found->charFormat;
    const QvxParaFormat& p = found->paraFormat;
    if (c.Has(QvxCharFormat::kHasColor))
    {
        // Eight bytes hold '#', six digits and the terminator; the mask drops the top byte, which
        // would otherwise need two more digits.
        char text[8];
        std::snprintf(text, sizeof text, "#%06X", unsigned(c.GetColor() & 0xFFFFFFu));
        SetText(ctx, object, "color", text);
    }
    if (c.Has(QvxCharFormat::kHasFontName))
    {
        VASVariant value;
        value.SetAtom(MakeAtom(ctx, c.GetFontName().ToCStr(), c.GetFontName().GetSize()));
        SetMember(ctx, object, "fontFamily", value);
    }
    // Font size and letter spacing are stored in twentieths, so a stored 240 is answered as 12.
    // Margins and indent below are passed on unscaled.
    if (c.Has(QvxCharFormat::kHasSize))
        SetMember(ctx, object, "fontSize", VASVariant(double(c.GetFontSize()) / 20.0));
    if (c.Has(QvxCharFormat::kHasItalic))
        SetText(ctx, object, "fontStyle", c.IsItalic() ? "italic" : "normal");
    if (c.Has(QvxCharFormat::kHasBold))
        SetText(ctx, object, "fontWeight", c.IsBold() ? "bold" : "normal");
    if (c.Has(QvxCharFormat::kHasKerning))
        SetText(ctx, object, "kerning", c.IsKerning() ? "true" : "false");
    if (c.Has(QvxCharFormat::kHasLetterSpacing))
        SetMember(ctx, object, "letterSpacing", VASVariant(double(c.GetLetterSpacing()) / 20.0));
    if (p.Has(QvxParaFormat::kHasLeftMargin))
        SetMember(ctx, object, "marginLeft", VASVariant(int32_t(p.GetLeftMargin())));
    if (p.Has(QvxParaFormat::kHasRightMargin))
        SetMember(ctx, object, "marginRight", VASVariant(int32_t(p.GetRightMargin())));
    if (p.Has(QvxParaFormat::kHasAlignment))
    {
        // Indexed by the stored alignment value, so the order matters and differs from the keyword
        // order in ApplyStyleMember. The mask keeps the index within the four entries.
        static const char* const kAlignments[4] = {"left", "right", "justify", "center"};
        SetText(ctx, object, "textAlign", kAlignments[p.GetAlignment() & 3]);
    }
    if (c.Has(QvxCharFormat::kHasUnderline))
        SetText(ctx, object, "textDecoration", c.IsUnderline() ? "underline" : "none");
    if (p.Has(QvxParaFormat::kHasIndent))
        SetMember(ctx, object, "textIndent", VASVariant(int32_t(p.GetIndent())));
    info.result->SetObject(object);
    object->ReleaseChecked();
}

void StyleSheetGetStyleNames(const VASCallInfo& info)
{
    QvxStyleTable* table = This(info);
    if (!table)
        return;
    VASRunContext& ctx = info.ctx;
    VASRuntime* runtime = ctx.GetRuntime();
    VASVariant array;
    // The array is made through the current _global.Array, which a script may have replaced. If
    // that yields something without array elements, the object is answered without names.
    if (!runtime->GetGlobal() ||
        !ctx.NewObjectFromMember(runtime->GetGlobal(), ctx.GetLookup().Intern("Array"), 0, -1, &array))
        return;
    VASArrayElements* elements = VAS_GetArrayElements(array);
    if (elements)
        for (QvxStyleTable::Iterator it = table->Begin(); !it.IsEnd(); ++it)
        {
            const QvxStyleTable::Key& key = it.GetKey();
            VStringBuffer name;
            // Puts back the dot that SplitName takes off, so each name can be given to getStyle or
            // setStyle again.
            if (key.kind == QvxStyleTable::kClassStyle)
                name.AppendText(".");
            name.AppendText(key.name.ToCStr(), ptrdiff_t(key.name.GetSize()));
            VASVariant value;
            value.SetAtom(MakeAtom(ctx, name.ToCStr(), name.GetSize()));
            elements->PushBack(value);
        }
    *info.result = array;
}

void StyleSheetLoad(const VASCallInfo& info)
{
    VASScriptObject* self = VAS_ThisOfType(info, kVASObjectStyleSheet, kClassName);
    if (!self)
        return;
    if (info.argCount < 1)
    {
        info.result->SetBool(false);
        return;
    }
    const VASAtom url = info.Arg(0).ToAtom(info.ctx);
    QvxMovieLoads* loads = QvxMovieLoads::Of(info.ctx.GetMovieRoot());
    if (!loads)
    {
        // Nothing can read the file without a movie.
        info.result->SetBool(false);
        return;
    }
    VASStyleSheetLoadTask* task = new VASStyleSheetLoadTask;
    loads->QueueStyleSheetLoad(self, task, url.GetText(), 0);
    task->Release();
    // True means that the load was queued, not that it succeeded; the outcome comes later through
    // "onLoad". The task's creation reference was given up above, after queuing.
    info.result->SetBool(true);
}

void StyleSheetParseCss(const VASCallInfo& info)
{
    QvxStyleTable* table = This(info);
    if (!table)
        return;
    if (info.argCount < 1)
    {
        info.result->SetBool(false);
        return;
    }
    const VASAtom text = info.Arg(0).ToAtom(info.ctx);
    // Reading a long sheet is work of the script's, as reading a long text is.
    info.ctx.CountTextBytes(text.GetSize());
    info.result->SetBool(table->ParseCss(text.GetText(), ptrdiff_t(text.GetSize())));
}

// The enumerable members of an object in the order it visits them, each name once.
class MemberNames : public VASMemberVisitor
{
public:
    void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) override
    {
        (void)value;
        (void)attributes;
        // A name met again on a prototype is hidden by the earlier one. Values are read later
        // through GetMember, so a single entry per name is enough. The linear search makes the
        // cost grow with the square of the member count.
        for (uint32_t i = 0; i < names.Size(); ++i)
            if (names[i] == name)
                return;
        names.PushBack(name);
    }
    VArray<VASAtom> names;
};

void CollectMembers(VASRunContext& ctx, VASScriptObject* object, MemberNames* out)
{
    object->VisitMembers(ctx.GetLookup(), *out, kVASVisitPrototypes | kVASVisitNoPlaceholders, object);
}

// Names without an entry, such as "color" and "kerning", come back unchanged. In that case the
// result is the caller's own pointer and lives no longer than the member's atom.
const char* CssPropertyName(const char* member)
{
    static const struct
    {
        const char* member;
        const char* property;
    } kNames[] = {
        {"fontFamily", "font-family"},   {"fontSize", "font-size"},       {"fontStyle", "font-style"},
        {"fontWeight", "font-weight"},   {"letterSpacing", "letter-spacing"}, {"marginLeft", "margin-left"},
        {"marginRight", "margin-right"}, {"textAlign", "text-align"},     {"textDecoration", "text-decoration"},
        {"textIndent", "text-indent"},
    };
    for (const auto& entry : kNames)
        if (std::strcmp(member, entry.member) == 0)
            return entry.property;
    return member;
}

// Turns the object into one CSS rule and parses it: ".a" with {fontSize: 12} becomes
// ".a{font-size:12;}". The name keeps its dot here, because the parser reads a whole selector. A
// missing or null style removes the named style instead.
void StyleSheetSetStyle(const VASCallInfo& info)
{
    QvxStyleTable* table = This(info);
    if (!table || info.argCount < 1)
        return;
    VASRunContext& ctx = info.ctx;
    const VASAtom name = info.Arg(0).ToAtom(ctx);
    const VASVariant style = info.argCount >= 2 ? info.Arg(1) : VASVariant();
    if (info.argCount < 2 || style.IsNull())
    {
        const StyleName target = SplitName(name);
        if (target.length > 0)
            table->ClearStyle(target.kind, target.text, ptrdiff_t(target.length));
        return;
    }
    VASScriptObject* object = style.ToObject(ctx);
    if (!object)
        return;
    // Reading a member or turning it into text can run script code, so the object is held until
    // all members are copied into the rule.
    object->AddRef();
    MemberNames members;
    CollectMembers(ctx, object, &members);
    VStringBuffer css;
    css.AppendText(name.GetText(), ptrdiff_t(name.GetSize()));
    css.AppendText("{");
    for (uint32_t i = 0; i < members.names.Size(); ++i)
    {
        const VASAtom& member = members.names[i];
        VASVariant value;
        object->GetMember(ctx, member, &value);
        const VASAtom text = value.ToAtom(ctx);
        css.AppendText(CssPropertyName(member.GetText()));
        css.AppendText(":");
        css.AppendText(text.GetText(), ptrdiff_t(text.GetSize()));
        css.AppendText(";");
    }
    css.AppendText("}");
    object->ReleaseChecked();
    table->ParseCss(css.ToCStr(), ptrdiff_t(css.GetSize()));
}

// Keywords of one member, the first matching one wins.
int Keyword(const VASAtom& value, const char* const* keywords, int count)
{
    for (int i = 0; i < count; ++i)
        if (VAS_MatchesStyleKeyword(value.GetText(), value.GetSize(), keywords[i]))
            return i;
    return -1;
}

double Number(const VASAtom& value)
{
    return VString::StringToDouble(value.GetText());
}

int32_t Truncated(double number)
{
    return VASVariant::DoubleToInt32(number);
}

// Sets the one property that the member names, in the script spelling and not the CSS one. Unknown
// names and unmatched keywords change nothing, so a style object may carry other members.
void ApplyStyleMember(const char* member, const VASAtom& value, QvxCharFormat& c, QvxParaFormat& p)
{
    if (std::strcmp(member, "color") == 0)
    {
        uint32_t rgb = 0;
        // Just the low 24 bits are replaced; the top byte of the format's colour stays as it was.
        if (VAS_ReadStyleColor(value.GetText(), value.GetSize(), &rgb))
            c.SetColor((c.GetColor() & 0xFF000000u) | rgb);
    }
    else if (std::strcmp(member, "fontFamily") == 0)
    {
        c.SetFontName(value.GetText(), ptrdiff_t(value.GetSize()));
    }
    else if (std::strcmp(member, "fontSize") == 0)
    {
        c.SetFontSize(float(Number(value)));
    }
    else if (std::strcmp(member, "fontStyle") == 0)
    {
        static const char* const kKeys[] = {"normal", "italic"};
        const int k = Keyword(value, kKeys, 2);
        if (k >= 0)
            c.SetItalic(k == 1);
    }
    else if (std::strcmp(member, "fontWeight") == 0)
    {
        static const char* const kKeys[] = {"normal", "bold"};
        const int k = Keyword(value, kKeys, 2);
        if (k >= 0)
            c.SetBold(k == 1);
    }
    else if (std::strcmp(member, "kerning") == 0)
    {
        static const char* const kKeys[] = {"true", "false"};
        const int k = Keyword(value, kKeys, 2);
        if (k >= 0)
            c.SetKerning(k == 0);
    }
    else if (std::strcmp(member, "letterSpacing") == 0)
    {
        c.SetLetterSpacing(float(Number(value)));
    }
    else if (std::strcmp(member, "marginLeft") == 0)
    {
        // Margins are rounded to the nearest whole number with halves going up, so 2.5 becomes 3.
        // The indent below gets no such rounding and is stored signed, so it can be negative.
        p.SetLeftMargin(uint16_t(Truncated(std::floor(Number(value) + 0.5))));
    }
    else if (std::strcmp(member, "marginRight") == 0)
    {
        p.SetRightMargin(uint16_t(Truncated(std::floor(Number(value) + 0.5))));
    }
    else if (std::strcmp(member, "textAlign") == 0)
    {
        static const char* const kKeys[] = {"left", "center", "right", "justify"};
        // Runs parallel to kKeys: the keyword's position picks the alignment, so both lists must
        // change together.
        static const QvxParaFormat::Alignment kAlignments[] = {QvxParaFormat::kLeft, QvxParaFormat::kCenter,
                                                               QvxParaFormat::kRight, QvxParaFormat::kJustify};
        const int k = Keyword(value, kKeys, 4);
        if (k >= 0)
            p.SetAlignment(kAlignments[k]);
    }
    else if (std::strcmp(member, "textDecoration") == 0)
    {
        static const char* const kKeys[] = {"none", "underline"};
        const int k = Keyword(value, kKeys, 2);
        if (k >= 0)
            c.SetUnderline(k == 1);
    }
    else if (std::strcmp(member, "textIndent") == 0)
    {
        p.SetIndent(int16_t(Truncated(Number(value))));
    }
}

// Needs a StyleSheet as `this` but does not use its table; the styles come from the argument
// alone. An undefined or primitive argument leaves the result unset.
void StyleSheetTransform(const VASCallInfo& info)
{
    if (!This(info) || info.argCount < 1)
        return;
    VASRunContext& ctx = info.ctx;
    const VASVariant argument = info.Arg(0);
    if (argument.IsUndefined() || argument.IsPrimitive())
        return;
    VASScriptObject* style = argument.ToObject(ctx);
    if (!style)
        return;
    VASRuntime* runtime = ctx.GetRuntime();
    VASVariant format;
    if (!runtime->GetGlobal() ||
        !ctx.NewObjectFromMember(runtime->GetGlobal(), ctx.GetLookup().Intern("TextFormat"), 0, -1, &format))
        return;
    VASTextFormats formats;
    // The formats found here belong to the new object, so the writes below show up in what is
    // answered. If the current _global.TextFormat made some other kind of object, it is answered
    // without any style applied.
    if (VAS_GetTextFormats(format.ToScriptable(ctx), &formats))
    {
        style->AddRef();
        MemberNames members;
        CollectMembers(ctx, style, &members);
        for (uint32_t i = 0; i < members.names.Size(); ++i)
        {
            VASVariant value;
            style->GetMember(ctx, members.names[i], &value);
            ApplyStyleMember(members.names[i].GetText(), value.ToAtom(ctx), *formats.charFormat,
                             *formats.paraFormat);
        }
        style->ReleaseChecked();
    }
    *info.result = format;
}
}  // namespace

// The pair of nulls marks the end of the table and must stay last.
const VASMethodEntry kVASStyleSheetPrototypeMethods[] = {
    {"clear", StyleSheetClear},
    {"getStyle", StyleSheetGetStyle},
    {"getStyleNames", StyleSheetGetStyleNames},
    {"load", StyleSheetLoad},
    {"parseCSS", StyleSheetParseCss},
    {"setStyle", StyleSheetSetStyle},
    {"transform", StyleSheetTransform},
    {nullptr, nullptr},
};
