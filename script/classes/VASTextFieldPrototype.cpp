#include "script/classes/VASTextFieldPrototype.h"

#include "script/classes/VASListenerList.h"
#include "script/vm/VASRuntime.h"
#include "text/field/QvxTextFieldInstance.h"

namespace
{
// Names a field answers from its properties; the prototype lists them so that scripts
// find them there.
const char* const kPlaceholderNames[] = {
    "scroll",     "hscroll",   "maxscroll",  "maxhscroll",    "background",  "backgroundColor",
    "border",     "borderColor", "bottomScroll", "mouseWheelEnabled", "antiAliasType", "autoSize",
    "condenseWhite", "embedFonts", "html",   "htmlText",      "length",      "maxChars",
    "multiline",  "password",  "restrict",   "selectable",    "styleSheet",  "tabIndex",
    "text",       "textColor", "textHeight", "textWidth",     "type",        "variable",
    "wordWrap",
};
} // namespace

VASTextFieldPrototype::VASTextFieldPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASProtoObject(lookup.runtime->GetCollector(), parent), m_imeStyles(QvxImeStyleSet::Defaults())
{
}

VASTextFieldPrototype* VASTextFieldPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    VASTextFieldPrototype* prototype = new (lookup.runtime->GetHeap()) VASTextFieldPrototype(lookup, parent);
    if (!prototype)
        return nullptr;
    VAS_AddBroadcasterMethods(lookup, prototype);
    VASScriptObject::InstallMethods(prototype, lookup, kVASTextFieldPrototypeMethods, kVASAttrDontEnum);
    VASVariant unset;
    unset.SetUnset();
    VASVariant null;
    null.SetNull();
    const VASAtom restrict = lookup.Intern("restrict");
    for (const char* name : kPlaceholderNames)
    {
        const VASAtom atom = lookup.Intern(name);
        prototype->SetMemberRaw(lookup, atom, atom == restrict ? null : unset, kVASAttrDontDelete);
    }
    VASScriptObject::InstallMethods(prototype, lookup, kVASTextFieldExtensionMethods, kVASAttrDontEnum);
    return prototype;
}

QvxTextFieldInstance* VAS_TextFieldThis(const VASCallInfo& info)
{
    if (!info.thisObject || info.thisObject->GetObjectType() != kVASObjectTextField)
        return nullptr;
    return static_cast<QvxTextFieldInstance*>(static_cast<VASScriptTarget*>(info.thisObject));
}
