/*
 * Keeps a String object's value as one atom and works out "length" from it on each read, so the
 * count is never stored and cannot go stale. The constructor plants a placeholder member under
 * that name, and GetMemberRaw gives the character count wherever the lookup ends at a placeholder
 * or at nothing.
 */
#include "script/classes/VASStringInstance.h"

#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

template <class Base>
VASStringObject<Base>::VASStringObject(const VASLookupContext& lookup, VASScriptObject* prototype,
                                       const VASAtom& value)
    : Base(lookup.runtime->GetCollector(), prototype), m_value(value)
{
    VASVariant placeholder;
    placeholder.SetUnset();
    Base::SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinLength), placeholder, 0);
}

template <class Base>
const char* VASStringObject<Base>::GetTextValue(VASRunContext& ctx)
{
    (void)ctx;
    return m_value.GetText();
}

template <class Base>
void VASStringObject<Base>::SetPrimitiveValue(VASRunContext& ctx, const VASVariant& value)
{
    // Any value becomes text here; the old atom is let go, so a pointer from GetTextValue must not
    // be kept across this call.
    m_value = value.ToAtom(ctx);
}

template <class Base>
void VASStringObject<Base>::GetPrimitiveValue(VASVariant* out)
{
    out->SetAtom(m_value);
}

template <class Base>
bool VASStringObject<Base>::GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    const bool isLength =
        name.EqualsVersioned(lookup.runtime->GetBuiltin(kVASBuiltinLength), lookup.IsCaseSensitive());
    if (isLength && !Base::FindOwnSlot(lookup, name))
    {
        // With the own member deleted, the first "length" up the chain decides. The
        // placeholder of a String object there (the String prototype's) would answer that
        // object's own count, so it counts as a placeholder here and this string answers.
        for (VASScriptObject* s = Base::GetPrototype(); s; s = s->GetPrototype())
        {
            // For "abc" with its own "length" deleted, the prototype's placeholder leads to 3
            // here, not to the 13 characters of the prototype's "[type Object]". If a script set
            // String.prototype.length to 7, the walk stops there and the ordinary lookup below
            // answers 7.
            VASVariant* slot = s->FindOwnSlot(lookup, name);
            if (!slot)
                continue;
            if (slot->GetType() == kVASTypeUnset && s->GetObjectType() == kVASObjectString)
            {
                out->SetInt(int32_t(m_value.GetLength()));
                return true;
            }
            break;
        }
    }
    bool found = Base::GetMemberRaw(lookup, name, out);
    if (found && out->GetType() != kVASTypeUnset)
        return true;
    // Other names keep the ordinary result; "length" goes on to the count even when nothing was
    // found.
    if (!isLength)
        return found;
    out->SetInt(int32_t(m_value.GetLength()));
    return true;
}

// The member bodies are in this source file, so a further base class needs its own line here to
// link.
template class VASStringObject<VASScriptObject>;
template class VASStringObject<VASProtoObject>;

VASStringInstance::VASStringInstance(const VASLookupContext& lookup, const VASAtom& value)
    : VASStringObject<VASScriptObject>(lookup, lookup.runtime->GetPrototype(kVASBuiltinString), value)
{
}

VASStringInstance* VASStringInstance::Create(VASRunContext& ctx)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    return new (lookup.runtime->GetHeap())
        VASStringInstance(lookup, VASAtom(lookup.runtime->GetAtomTable()->GetEmptyNode()));
}
