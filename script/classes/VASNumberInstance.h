#pragma once

#include "kernel/text/VString.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASNumberText.h"
#include "script/vm/values/VASVariant.h"

class VASRunContext;

// The number wrapper kind over a plain object or a prototype (object type 9): one double,
// and the last text the text-value query made (kept so the returned pointer outlives the
// call).
template <class Base>
class VASNumberObject : public Base
{
public:
    VASNumberObject(VASCycleCollector* collector, VASScriptObject* prototype) : Base(collector, prototype) {}

    double GetValue() const { return m_value; }
    void SetValue(double value) { m_value = value; }

    int GetObjectType() const override { return kVASObjectNumber; }
    const char* GetTextValue(VASRunContext& ctx) override
    {
        (void)ctx;
        char buffer[32];
        m_text = VAS_NumberToString(m_value, buffer, sizeof(buffer), 10);
        return m_text.ToCStr();
    }
    void SetPrimitiveValue(VASRunContext& ctx, const VASVariant& value) override { m_value = value.ToNumber(ctx); }
    void GetPrimitiveValue(VASVariant* out) override { out->SetNumber(m_value); }

protected:
    ~VASNumberObject() override = default;

private:
    double m_value = 0.0;
    VString m_text;
};

// A Number object: `new Number(x)` and the wrapper of number primitives.
class VASNumberInstance : public VASNumberObject<VASScriptObject>
{
public:
    // Prototype: the registered Number prototype; the value 0.
    explicit VASNumberInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASNumberInstance* Create(VASRunContext& ctx);

protected:
    ~VASNumberInstance() override = default;
};
