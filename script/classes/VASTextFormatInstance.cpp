/*
 * Keeps the script members of a TextFormat in step with its native character and paragraph
 * formats. A script's write goes through SetMember to VAS_AssignTextFormatProperty, which picks
 * the property's row, updates the format and stores the value the row gives back. In the other
 * direction SetCharFormat and SetParaFormat take over a whole native format and write the members
 * directly, without passing through that assignment. VAS_GetTextFormats hands out the formats of
 * an instance or of the prototype.
 */
#include "script/classes/VASTextFormatInstance.h"

#include <cstring>

#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASTextFormatPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// The values index kPropertyNames and kPropertyRows, so a new property needs the same place in all
// three. InitMembers also uses kKerning and kAlpha as counts, which ties them to their positions.
// kOther is one past the last row and must not be used as an index.
enum Property
{
    kAlign,
    kBlockIndent,
    kBold,
    kBullet,
    kColor,
    kFont,
    kIndent,
    kItalic,
    kLeading,
    kLeftMargin,
    kRightMargin,
    kSize,
    kTabStops,
    kTarget,
    kUnderline,
    kUrl,
    kKerning,
    kLetterSpacing,
    kAlpha,
    kPropertyCount,
    kOther = kPropertyCount,
};

// In the order a new object gets its members: the first sixteen always, kerning and
// letterSpacing from SWF 8 on, alpha with the extensions on.
const char* const kPropertyNames[kPropertyCount] = {
    "align",     "blockIndent", "bold",        "bullet", "color",    "font",      "indent",
    "italic",    "leading",     "leftMargin",  "rightMargin", "size", "tabStops", "target",
    "underline", "url",         "kerning",     "letterSpacing", "alpha",
};

// The comparison is exact in case: "Bold" gives kOther and is then stored like a member the class
// knows nothing about.
Property FindProperty(const VASAtom& name)
{
    const char* text = name.GetText();
    for (int i = 0; i < kPropertyCount; ++i)
        if (std::strcmp(text, kPropertyNames[i]) == 0)
            return Property(i);
    return kOther;
}

int32_t Clamp(int32_t value, int32_t low, int32_t high)
{
    return value < low ? low : value > high ? high : value;
}

VASVariant Null()
{
    VASVariant value;
    value.SetNull();
    return value;
}

// The member as the object's plain store keeps it (setters and watchpoints included),
// with the object's own attributes kept for a member it already has.
bool Store(VASRunContext& ctx, VASScriptObject* self, const VASAtom& name, const VASVariant& value,
           uint8_t attributes)
{
    // The qualified call skips the override in VASTextFormatInstance. A plain self->SetMember
    // would lead back into VAS_AssignTextFormatProperty and recurse without end.
    return self->VASScriptObject::SetMember(ctx, name, value, attributes);
}

void InitMembers(VASRunContext& ctx, VASScriptObject* self)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    // An enum value equals the number of names before it: kKerning is 16, and kAlpha is 18, which
    // takes in kerning and letterSpacing.
    int count = kKerning;
    if (ctx.GetVersion() >= 8)
        count = kAlpha;
    for (int i = 0; i < count; ++i)
        self->SetMemberRaw(lookup, lookup.Intern(kPropertyNames[i]), Null(), kVASAttrDontDelete);
    // Alpha depends on the extensions alone, so an object made below version 8 can have it without
    // the two names before it.
    if (VAS_ExtensionsOn(ctx))
        self->SetMemberRaw(lookup, lookup.Intern(kPropertyNames[kAlpha]), Null(), kVASAttrDontDelete);
}

void SetPlain(VASRunContext& ctx, VASScriptObject* self, Property property, const VASVariant& value)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    self->SetMemberRaw(lookup, lookup.Intern(kPropertyNames[property]), value, kVASAttrDontDelete);
}

void SetPlainIf(VASRunContext& ctx, VASScriptObject* self, Property property, bool stated, const VASVariant& value)
{
    // An attribute the format does not state shows as null. The value is worked out by the caller
    // in either case and is simply dropped when not stated.
    SetPlain(ctx, self, property, stated ? value : Null());
}

// An Array's elements become the tab stops, each turned into its truncated number in the
// array too. False when the value is no Array.
bool AssignTabStops(VASRunContext& ctx, QvxParaFormat& format, const VASVariant& value)
{
    VASScriptObject* object = value.GetObject();
    if (!object || object->GetObjectType() != kVASObjectArray)
        return false;
    VASArrayElements* elements = VAS_GetArrayElements(object);
    if (!elements)
        return false;
    const uint32_t count = elements->GetLength();
    if (!format.SetTabStopsCount(count))
        return true;
    for (uint32_t i = 0; i < count; ++i)
    {
        VASVariant* element = elements->Get(i);
        const double number = element ? element->ToNumber(ctx) : VASVariant().ToNumber(ctx);
        const int32_t stop = VASVariant::DoubleToInt32(number);
        // The array gets the stop as an unsigned number, while the format keeps it signed: 12.7
        // becomes 12 in both, but -1 reads 4294967295 in the array and stays -1 in the format.
        elements->SetElement(i, VASVariant(double(uint32_t(stop))));
        format.SetTabStop(i, stop);
    }
    return true;
}
}  // namespace

bool VAS_ExtensionsOn(VASRunContext& ctx)
{
    // A missing runtime counts as off, and so does an extension state other than 1.
    VASRuntime* runtime = ctx.GetRuntime();
    return runtime && runtime->GetExtensionState() == 1;
}

VASTextFormatInstance::VASTextFormatInstance(VASRunContext& ctx)
    : VASScriptObject(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinTextFormat)),
      m_charFormat(ctx.GetRuntime()->GetHeap())
{
    // Puts the members in directly, so building the object does not run the assignment code or
    // touch the formats.
    InitMembers(ctx, this);
}

VASTextFormatInstance* VASTextFormatInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASTextFormatInstance(ctx);
}

bool VASTextFormatInstance::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                      uint8_t attributes)
{
    // The formats are passed as pointers because the assignment function does not know which
    // object owns them; it changes them in place.
    VASTextFormats formats;
    formats.charFormat = &m_charFormat;
    formats.paraFormat = &m_paraFormat;
    return VAS_AssignTextFormatProperty(ctx, this, formats, name, value, attributes);
}

void VASTextFormatInstance::SetCharFormat(VASRunContext& ctx, const QvxCharFormat& format)
{
    // The copy comes first, and the members are then read from it. Going through SetMember instead
    // would convert and clamp the values again and could alter the format just copied.
    m_charFormat = format;
    const QvxCharFormat& f = m_charFormat;
    const VASLookupContext& lookup = ctx.GetLookup();
    SetPlainIf(ctx, this, kBold, f.Has(QvxCharFormat::kHasBold), VASVariant(f.IsBold()));
    SetPlainIf(ctx, this, kItalic, f.Has(QvxCharFormat::kHasItalic), VASVariant(f.IsItalic()));
    SetPlainIf(ctx, this, kUnderline, f.Has(QvxCharFormat::kHasUnderline), VASVariant(f.IsUnderline()));
    // The format counts size in twentieths, so 250 shows as 12.5. Letter spacing below is divided
    // in the same way.
    SetPlainIf(ctx, this, kSize, f.Has(QvxCharFormat::kHasSize), VASVariant(double(f.GetFontSize()) / 20.0));
    // Filled in just when the format has a font name; otherwise SetPlainIf ignores it and stores
    // null. The URL below follows the same pattern.
    VASVariant font;
    if (f.Has(QvxCharFormat::kHasFontName))
        font.SetAtom(VASAtom(lookup.runtime->GetAtomTable()->Intern(f.GetFontName().ToCStr(),
                                                                     f.GetFontName().GetSize())));
    SetPlainIf(ctx, this, kFont, f.Has(QvxCharFormat::kHasFontName), font);
    // The mask drops the top byte, which is not part of the script's colour: 0xFF336699 shows as
    // 0x336699, or 3368601.
    SetPlainIf(ctx, this, kColor, f.Has(QvxCharFormat::kHasColor), VASVariant(double(f.GetColor() & 0xFFFFFF)));
    SetPlainIf(ctx, this, kLetterSpacing, f.Has(QvxCharFormat::kHasLetterSpacing),
               VASVariant(double(f.GetLetterSpacing()) / 20.0));
    SetPlainIf(ctx, this, kKerning, f.Has(QvxCharFormat::kHasKerning), VASVariant(f.IsKerning()));
    VASVariant url;
    if (f.HasUrl())
        url.SetAtom(VASAtom(lookup.runtime->GetAtomTable()->Intern(f.GetUrl().ToCStr(), f.GetUrl().GetSize())));
    SetPlainIf(ctx, this, kUrl, f.HasUrl(), url);
    // Alpha is shown when the format states a colour. The byte is scaled to a percentage and
    // truncated: 255 gives 100 and 128 gives 50, while 127, which is what AssignAlpha makes of 50,
    // gives 49.
    if (VAS_ExtensionsOn(ctx))
        SetPlainIf(ctx, this, kAlpha, f.Has(QvxCharFormat::kHasColor),
                   VASVariant(double(uint32_t(f.GetAlpha()) * 100u / 255u)));
}

void VASTextFormatInstance::SetParaFormat(VASRunContext& ctx, const QvxParaFormat& format)
{
    m_paraFormat = format;
    const QvxParaFormat& f = m_paraFormat;
    // Indexed by the format's alignment number, so the order must follow those numbers. The mask
    // below keeps the index within the four entries.
    static const char* const kAlignments[4] = {"left", "right", "justify", "center"};
    VASVariant align;
    if (f.Has(QvxParaFormat::kHasAlignment))
        align.SetAtom(ctx.GetLookup().Intern(kAlignments[f.GetAlignment() & 3]));
    SetPlainIf(ctx, this, kAlign, f.Has(QvxParaFormat::kHasAlignment), align);
    SetPlainIf(ctx, this, kBullet, f.Has(QvxParaFormat::kHasBullet), VASVariant(f.IsBullet()));
    SetPlainIf(ctx, this, kBlockIndent, f.Has(QvxParaFormat::kHasBlockIndent),
               VASVariant(int32_t(f.GetBlockIndent())));
    SetPlainIf(ctx, this, kIndent, f.Has(QvxParaFormat::kHasIndent), VASVariant(int32_t(f.GetIndent())));
    SetPlainIf(ctx, this, kLeading, f.Has(QvxParaFormat::kHasLeading), VASVariant(int32_t(f.GetLeading())));
    SetPlainIf(ctx, this, kLeftMargin, f.Has(QvxParaFormat::kHasLeftMargin),
               VASVariant(int32_t(f.GetLeftMargin())));
    SetPlainIf(ctx, this, kRightMargin, f.Has(QvxParaFormat::kHasRightMargin),
               VASVariant(int32_t(f.GetRightMargin())));
    // Tab stops are handled last because the returns from here on skip whatever follows.
    if (!f.Has(QvxParaFormat::kHasTabStops))
    {
        SetPlain(ctx, this, kTabStops, Null());
        return;
    }
    VASArrayInstance* array = VASArrayInstance::Create(ctx);
    if (!array)
        return;
    uint32_t count = 0;
    const int32_t* stops = f.GetTabStops(&count);
    // Stops are pushed as unsigned numbers, the same form AssignTabStops writes, so a script sees
    // them alike whichever way they were set.
    if (VASArrayElements* elements = VAS_GetArrayElements(array))
        for (uint32_t i = 0; i < count; ++i)
            elements->PushBack(VASVariant(double(uint32_t(stops[i]))));
    VASVariant value;
    value.SetObject(array);
    SetPlain(ctx, this, kTabStops, value);
    // The member holds the array by now, so the reference from its creation can go. Releasing it
    // before SetPlain could free the array too early.
    array->ReleaseChecked();
}

// On false, `out` is left untouched, so callers must check the result. On true the pointers lead
// into the object itself: writes through them change it without updating its script members, and
// they are valid only while it lives.
bool VAS_GetTextFormats(VASScriptable* object, VASTextFormats* out)
{
    if (!object || object->GetObjectType() != kVASObjectTextFormat)
        return false;
    VASScriptObject* script = object->ToScriptObject();
    if (!script)
        return false;
    // Prototype and instances share one type number but are different classes with their own
    // format fields. This flag decides which cast is valid; the wrong one would read the formats
    // from the wrong place.
    if (object->IsPrototypeObject())
    {
        VASTextFormatPrototype* prototype = static_cast<VASTextFormatPrototype*>(script);
        out->charFormat = &prototype->CharFormat();
        out->paraFormat = &prototype->ParaFormat();
        return true;
    }
    VASTextFormatInstance* instance = static_cast<VASTextFormatInstance*>(script);
    out->charFormat = &instance->CharFormat();
    out->paraFormat = &instance->ParaFormat();
    return true;
}

namespace
{
// One TextFormat property: how an undefined or null value withdraws it from the formats,
// and how any other value sets it, giving the value the object then stores.
struct PropertyRow
{
    void (*withdraw)(QvxCharFormat& cf, QvxParaFormat& pf);
    VASVariant (*assign)(VASRunContext& ctx, QvxCharFormat& cf, QvxParaFormat& pf, const VASVariant& value);
};

// The presence bit is a template argument so that each attribute yields a plain function with the
// signature the table needs. The format it does not concern is ignored.
template <uint16_t kPresence>
void WithdrawChar(QvxCharFormat& cf, QvxParaFormat&)
{
    cf.Withdraw(kPresence);
}

template <uint16_t kPresence>
void WithdrawPara(QvxCharFormat&, QvxParaFormat& pf)
{
    pf.Withdraw(kPresence);
}

// The URL is cleared by its own call instead of a presence bit, matching HasUrl, which
// SetCharFormat asks.
void WithdrawUrl(QvxCharFormat& cf, QvxParaFormat&)
{
    cf.ClearUrl();
}

VASVariant AssignAlign(VASRunContext& ctx, QvxCharFormat&, QvxParaFormat& pf, const VASVariant& value)
{
    const VASAtom text = value.ToAtom(ctx);
    static const struct
    {
        const char* name;
        QvxParaFormat::Alignment alignment;
    } kAlignments[] = {{"left", QvxParaFormat::kLeft},
                       {"right", QvxParaFormat::kRight},
                       {"center", QvxParaFormat::kCenter},
                       {"justify", QvxParaFormat::kJustify}};
    // strcmp stops at the first zero character, so the length is compared as well: "left" followed
    // by a zero and more text is not accepted.
    for (const auto& entry : kAlignments)
        if (std::strcmp(text.GetText(), entry.name) == 0 && std::strlen(entry.name) == text.GetSize())
        {
            pf.SetAlignment(entry.alignment);
            // The script's own value is kept, not the converted text, so an object that converts
            // to "left" stays an object in the member.
            return value;
        }
    // Unknown text, "Left" included, acts like null: the alignment is withdrawn and the member
    // becomes null.
    pf.Withdraw(QvxParaFormat::kHasAlignment);
    return Null();
}

VASVariant AssignBlockIndent(VASRunContext& ctx, QvxCharFormat&, QvxParaFormat& pf, const VASVariant& value)
{
    const int32_t number = value.ToInt32(ctx);
    // Clamping comes before the narrowing cast, which would otherwise wrap. The member keeps the
    // unclamped integer: 1000 puts 720 in the format and leaves 1000 for the script to read, and
    // -5 puts 0 there and leaves -5.
    pf.SetBlockIndent(uint16_t(Clamp(number, 0, 720)));
    return VASVariant(number);
}

VASVariant AssignIndent(VASRunContext& ctx, QvxCharFormat&, QvxParaFormat& pf, const VASVariant& value)
{
    const int32_t number = value.ToInt32(ctx);
    // Unlike the block indent and the margins, this may go below zero, hence the signed type: -800
    // becomes -720 in the format.
    pf.SetIndent(int16_t(Clamp(number, -720, 720)));
    return VASVariant(number);
}

VASVariant AssignLeading(VASRunContext& ctx, QvxCharFormat&, QvxParaFormat& pf, const VASVariant& value)
{
    const int32_t number = value.ToInt32(ctx);
    pf.SetLeading(int16_t(Clamp(number, -720, 720)));
    return VASVariant(number);
}

// Serves both margins; the setter given as the template argument decides which one is written.
template <void (QvxParaFormat::*kSet)(uint16_t)>
VASVariant AssignMargin(VASRunContext& ctx, QvxCharFormat&, QvxParaFormat& pf, const VASVariant& value)
{
    const int32_t number = value.ToInt32(ctx);
    (pf.*kSet)(uint16_t(Clamp(number, 0, 720)));
    return VASVariant(number);
}

template <void (QvxCharFormat::*kSet)(bool)>
VASVariant AssignCharSwitch(VASRunContext& ctx, QvxCharFormat& cf, QvxParaFormat&, const VASVariant& value)
{
    const bool on = value.ToBoolean(ctx);
    (cf.*kSet)(on);
    // The member takes the converted boolean, so a script that assigns 1 reads back true.
    return VASVariant(on);
}

VASVariant AssignBullet(VASRunContext& ctx, QvxCharFormat&, QvxParaFormat& pf, const VASVariant& value)
{
    const bool on = value.ToBoolean(ctx);
    pf.SetBullet(on);
    return VASVariant(on);
}

VASVariant AssignColor(VASRunContext& ctx, QvxCharFormat& cf, QvxParaFormat&, const VASVariant& value)
{
    const uint32_t color = uint32_t(value.ToInt32(ctx));
    // The top byte of the format's colour is kept, so setting a colour does not disturb the alpha
    // stored there. The member keeps all 32 bits unsigned: -1 gives the format 0xFFFFFF and the
    // script 4294967295.
    cf.SetColor((cf.GetColor() & 0xFF000000u) | (color & 0xFFFFFFu));
    return VASVariant(double(color));
}

// A text attribute (font name, URL): the value's text goes into the format and is what the
// object keeps.
template <bool (QvxCharFormat::*Set)(const char*, ptrdiff_t)>
VASVariant AssignText(VASRunContext& ctx, QvxCharFormat& cf, QvxParaFormat&, const VASVariant& value)
{
    // Converted once and used for both format and member. Converting an object can run script
    // code, and a second run might give different text.
    const VASAtom text = value.ToAtom(ctx);
    (cf.*Set)(text.GetText(), ptrdiff_t(text.GetSize()));
    VASVariant stored;
    stored.SetAtom(text);
    return stored;
}

VASVariant AssignSize(VASRunContext& ctx, QvxCharFormat& cf, QvxParaFormat&, const VASVariant& value)
{
    const int32_t number = value.ToInt32(ctx);
    // A negative size leaves the format's size as it was, though the member still takes the
    // number. Large sizes are capped in the format alone: 200 gives 127 there and 200 in the
    // member.
    if (number >= 0)
        cf.SetFontSize(float(number > 127 ? 127 : number));
    return VASVariant(number);
}

VASVariant AssignTabStopsRow(VASRunContext& ctx, QvxCharFormat&, QvxParaFormat& pf, const VASVariant& value)
{
    // The result is not needed: a value that is no Array changes no tab stops but is still stored.
    // For an Array the member keeps that same object, whose elements have been converted by now.
    AssignTabStops(ctx, pf, value);
    return value;
}

VASVariant AssignLetterSpacing(VASRunContext& ctx, QvxCharFormat& cf, QvxParaFormat&, const VASVariant& value)
{
    // The integer conversion drops fractions before the range is applied, so 1.5 sets a spacing of
    // 1 in both places.
    const int32_t number = value.ToInt32(ctx);
    cf.SetLetterSpacing(float(Clamp(number, -720, 720)));
    return VASVariant(number);
}

VASVariant AssignAlpha(VASRunContext& ctx, QvxCharFormat& cf, QvxParaFormat&, const VASVariant& value)
{
    const int32_t number = value.ToInt32(ctx);
    // Clamping first keeps the product small and the result within a byte: 50 gives 12750 / 100 =
    // 127, and 100 gives 255. The member keeps the number before clamping, so 150 reads back as
    // 150.
    cf.SetAlpha(uint8_t(Clamp(number, 0, 100) * 255 / 100));
    return VASVariant(number);
}

// Row index = Property.
const PropertyRow kPropertyRows[kPropertyCount] = {
    {WithdrawPara<QvxParaFormat::kHasAlignment>, AssignAlign},
    {WithdrawPara<QvxParaFormat::kHasBlockIndent>, AssignBlockIndent},
    {WithdrawChar<QvxCharFormat::kHasBold>, AssignCharSwitch<&QvxCharFormat::SetBold>},
    {WithdrawPara<QvxParaFormat::kHasBullet>, AssignBullet},
    {WithdrawChar<QvxCharFormat::kHasColor>, AssignColor},
    {WithdrawChar<QvxCharFormat::kHasFontName>, AssignText<&QvxCharFormat::SetFontName>},
    {WithdrawPara<QvxParaFormat::kHasIndent>, AssignIndent},
    {WithdrawChar<QvxCharFormat::kHasItalic>, AssignCharSwitch<&QvxCharFormat::SetItalic>},
    {WithdrawPara<QvxParaFormat::kHasLeading>, AssignLeading},
    {WithdrawPara<QvxParaFormat::kHasLeftMargin>, AssignMargin<&QvxParaFormat::SetLeftMargin>},
    {WithdrawPara<QvxParaFormat::kHasRightMargin>, AssignMargin<&QvxParaFormat::SetRightMargin>},
    {WithdrawChar<QvxCharFormat::kHasSize>, AssignSize},
    {WithdrawPara<QvxParaFormat::kHasTabStops>, AssignTabStopsRow},
    {nullptr, nullptr},  // target sets no format: it is stored as it stands
    {WithdrawChar<QvxCharFormat::kHasUnderline>, AssignCharSwitch<&QvxCharFormat::SetUnderline>},
    {WithdrawUrl, AssignText<&QvxCharFormat::SetUrl>},
    {WithdrawChar<QvxCharFormat::kHasKerning>, AssignCharSwitch<&QvxCharFormat::SetKerning>},
    {WithdrawChar<QvxCharFormat::kHasLetterSpacing>, AssignLetterSpacing},
    {WithdrawChar<QvxCharFormat::kHasAlpha>, AssignAlpha},
};
}  // namespace

bool VAS_AssignTextFormatProperty(VASRunContext& ctx, VASScriptObject* self, const VASTextFormats& formats,
                                  const VASAtom& name, const VASVariant& value, uint8_t attributes)
{
    Property property = FindProperty(name);
    // Below version 8 these names are ordinary members: the value is stored unconverted and the
    // formats stay unchanged. Alpha gets the same treatment while the extensions are off.
    if ((property == kKerning || property == kLetterSpacing) && ctx.GetVersion() < 8)
        property = kOther;
    if (property == kAlpha && !VAS_ExtensionsOn(ctx))
        property = kOther;
    // Must come before the row is fetched: kOther lies past the end of the table, and the row for
    // target holds null function pointers.
    if (property == kOther || property == kTarget)
        return Store(ctx, self, name, value, attributes);

    const PropertyRow& row = kPropertyRows[property];
    // Undefined is stored as null too, so a withdrawn property reads the same whichever of the two
    // the script assigned.
    if (value.IsNull() || value.IsUndefined())
    {
        row.withdraw(*formats.charFormat, *formats.paraFormat);
        return Store(ctx, self, name, Null(), attributes);
    }
    // The format is updated before the member is stored. A setter or watchpoint that Store runs
    // therefore finds the new format in place, and the value it receives is the converted one.
    const VASVariant stored = row.assign(ctx, *formats.charFormat, *formats.paraFormat, value);
    return Store(ctx, self, name, stored, attributes);
}
