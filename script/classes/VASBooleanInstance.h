#pragma once

#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASVariant.h"

class VASRunContext;

// The boolean wrapper kind over a plain object or a prototype (object type 10): one
// boolean, whose text value is "true" or "false".
template <class Base>
class VASBooleanObject : public Base
{
public:
    VASBooleanObject(VASCycleCollector* collector, VASScriptObject* prototype) : Base(collector, prototype) {}

    bool GetValue() const { return m_value; }
    void SetValue(bool value) { m_value = value; }

    int GetObjectType() const override { return kVASObjectBoolean; }
    const char* GetTextValue(VASRunContext& ctx) override
    {
        (void)ctx;
        return m_value ? "true" : "false";
    }
    // The truth value follows the movie's version (strings differ before SWF 7).
    void SetPrimitiveValue(VASRunContext& ctx, const VASVariant& value) override { m_value = value.ToBoolean(ctx); }
    void GetPrimitiveValue(VASVariant* out) override { out->SetBool(m_value); }

protected:
    ~VASBooleanObject() override = default;

private:
    bool m_value = false;
};

// A Boolean object: `new Boolean(x)` and the wrapper of boolean primitives.
class VASBooleanInstance : public VASBooleanObject<VASScriptObject>
{
public:
    // Prototype: the registered Boolean prototype; the value false.
    explicit VASBooleanInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASBooleanInstance* Create(VASRunContext& ctx);

protected:
    ~VASBooleanInstance() override = default;
};
