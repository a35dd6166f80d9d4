#pragma once

#include "script/classes/VASClassTemplate.h"
#include "script/classes/filters/VASBitmapFilterConstructor.h"
#include "script/classes/filters/VASBitmapFilterInstance.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/values/VASBuiltinAtoms.h"

// The class code every filter class of flash.filters shares, over the filter's table
// (its VASFilterConstruction: class, defaults, constructor arguments, placeholders). A
// filter class file holds only its tables and defaults, and its factory is
//   VASFilterClassTemplate<kTable>::Factory(runtime).
// These are the class's traits for the built-in classes' factory: its class object, its
// prototype linked to BitmapFilter's, and "clone" as prototype method with attributes 0,
// so that it enumerates.
template <const VASFilterConstruction& Table>
struct VASFilterClassTemplate : VASClassTraits<VASFilterConstructor, VASBitmapFilterPrototype>
{
    // new X(...): the defaults, the arguments present in order, the placeholders.
    static void Construct(const VASCallInfo& info) { VAS_ConstructFilter(info, Table); }
    // "clone".
    static void Clone(const VASCallInfo& info) { VAS_CloneFilter(info, *Table.filterClass); }

    static constexpr VASMethodEntry kMethods[] = {
        {"clone", Clone},
        {nullptr, nullptr},
    };

    static constexpr const uint32_t& kBuiltinId = Table.filterClass->builtinId;
    static constexpr const VASMethodEntry* kPrototypeMethods = kMethods;
    static constexpr uint8_t kPrototypeMethodAttributes = 0;
    static constexpr uint32_t kParentId = kVASBuiltinBitmapFilter;

    static VASFilterConstructor* NewConstructor(const VASLookupContext& lookup)
    {
        return VASFilterConstructor::Create(lookup, Construct, *Table.filterClass);
    }

    static VASBitmapFilterPrototype* NewPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    {
        return VASBitmapFilterPrototype::Create(lookup, parent, *Table.filterClass);
    }

    // The class on "flash.filters".
    static VASClosureRef Factory(VASRuntime* runtime)
    {
        return VAS_BuildFilterClass(runtime, VASClassTemplate<VASFilterClassTemplate>::Desc());
    }
};
