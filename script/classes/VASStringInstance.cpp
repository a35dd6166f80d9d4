#include "script/classes/VASStringInstance.h"

#include "script/vm/VASBuiltinAtoms.h"
#include "script/vm/VASRunContext.h"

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
    bool found = Base::GetMemberRaw(lookup, name, out);
    if (found && out->GetType() != kVASTypeUnset)
        return true;
    if (!name.EqualsVersioned(lookup.runtime->GetBuiltin(kVASBuiltinLength), lookup.IsCaseSensitive()))
        return found;
    out->SetInt(int32_t(m_value.GetLength()));
    return true;
}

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
