#pragma once

#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASAtom.h"

// The String object kind over a plain object or a prototype: one string atom as its
// value and "length" answered from it. A new object holds an ordinary "length" member
// whose value is the unset placeholder; while that placeholder (or nothing) is what the
// ordinary lookup finds, the object answers its character count, so a script that
// assigns "length" reads its own value back.
template <class Base>
class VASStringObject : public Base
{
public:
    VASStringObject(const VASLookupContext& lookup, VASScriptObject* prototype, const VASAtom& value);

    const VASAtom& GetValue() const { return m_value; }
    void SetValue(const VASAtom& value) { m_value = value; }

    int GetObjectType() const override { return kVASObjectString; }
    const char* GetTextValue(VASRunContext& ctx) override;
    void SetPrimitiveValue(VASRunContext& ctx, const VASVariant& value) override;
    void GetPrimitiveValue(VASVariant* out) override;
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;

protected:
    ~VASStringObject() override = default;

private:
    VASAtom m_value;
};

// A String object (object type 8) linked to the registered String prototype.
class VASStringInstance : public VASStringObject<VASScriptObject>
{
public:
    VASStringInstance(const VASLookupContext& lookup, const VASAtom& value);
    // In the runtime's heap with one reference, holding the empty string; null when
    // memory runs out.
    static VASStringInstance* Create(VASRunContext& ctx);

protected:
    ~VASStringInstance() override = default;
};
