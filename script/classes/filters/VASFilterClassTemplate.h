#pragma once

#include "script/classes/VASClassFrame.h"
#include "script/classes/filters/VASBitmapFilterConstructor.h"
#include "script/classes/filters/VASBitmapFilterInstance.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/values/VASBuiltinAtoms.h"

// The class code every filter class of flash.filters shares, over the filter's table
// (its VASFilterConstruction: class, defaults, constructor arguments, placeholders). A
// filter class file holds only its tables and defaults, and its factory is
//   VASFilterClassTemplate<kTable>::Factory(runtime).
template <const VASFilterConstruction& Table>
class VASFilterClassTemplate
{
public:
    // new X(...): the defaults, the arguments present in order, the placeholders.
    static void Construct(const VASCallInfo& info) { VAS_ConstructFilter(info, Table); }
    // "clone".
    static void Clone(const VASCallInfo& info) { VAS_CloneFilter(info, *Table.filterClass); }

    // The class on "flash.filters": its class object, its prototype linked to
    // BitmapFilter's, and "clone" as instance method with attributes 0, so that it
    // enumerates.
    static VASClosureRef Factory(VASRuntime* runtime)
    {
        VASClassDesc desc;
        desc.builtinId = Table.filterClass->builtinId;
        desc.makeConstructor = MakeConstructor;
        desc.makePrototype = MakePrototype;
        desc.instanceMethods = kMethods;
        desc.instanceAttributes = 0;
        desc.parentId = kVASBuiltinBitmapFilter;
        return VAS_BuildFilterClass(runtime, desc);
    }

private:
    static VASCallable* MakeConstructor(const VASLookupContext& lookup)
    {
        return VASFilterConstructor::Create(lookup, Construct, *Table.filterClass);
    }

    static VASProtoObject* MakePrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    {
        return VASBitmapFilterPrototype::Create(lookup, parent, *Table.filterClass);
    }

    static constexpr VASMethodEntry kMethods[] = {
        {"clone", Clone},
        {nullptr, nullptr},
    };
};
