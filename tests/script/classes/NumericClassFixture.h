#pragma once

#include <cmath>
#include <string>

#include "script/classes/VASBuiltinClasses.h"
#include "tests/script/classes/ClassFixture.h"

// The class fixture with Number, Boolean and Math declared lazily on _global as well.
class NumericClassTest : public ClassTest
{
protected:
    void SetUp() override
    {
        ClassTest::SetUp();
        for (uint32_t id : {uint32_t(kVASBuiltinNumber), uint32_t(kVASBuiltinBoolean), uint32_t(kVASBuiltinMath)})
            Runtime().DeclareLazyClass(ctx.GetLookup(), global, id, VAS_GetBuiltinClassFactory(id));
    }

    // Calls the class object as a function (no `this`).
    VASVariant CallClass(const char* className, std::initializer_list<VASVariant> args)
    {
        return CallClosure(Global(className).ToClosure(ctx), nullptr, args);
    }

    // The own member's attribute byte, or -1 when there is none.
    int Attributes(const VASVariant& object, const char* name)
    {
        VASScriptObject* script = object.ToScriptable(ctx)->ToScriptObject();
        VASVariant* slot = script ? script->FindOwnSlot(ctx.GetLookup(), Atom(name)) : nullptr;
        return slot ? slot->GetAttributes() : -1;
    }

    // Numbers compare by value, with NaN equal to NaN.
    static bool SameNumber(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }
};
