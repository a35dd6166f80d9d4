#pragma once

#include <cstdint>

#include "script/vm/VASCallInfo.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASProtoObject.h"

// The shared frame of the built-in classes. A class is declared lazily on its holder
// (_global or a package) and built by its factory the first time it is needed; the
// factory makes three kinds of object: the class object (a native constructor function),
// the prototype carrying the instance methods, and later the instances.
//
// A factory describes its class in a VASClassDesc (filled from the class's traits by
// VASClassTemplate) and hands it to VAS_BuildClass, which takes the steps every class
// takes in the same order: constructor with its statics, prototype linked to its parent
// prototype and to the constructor, instance methods, the prototype filed under the
// built-in id, the constructor published on the holder.

// Member attributes of the frame.
enum : uint8_t
{
    kVASAttrInstanceMethods = kVASAttrDontEnum,
    kVASAttrStaticMethods = kVASAttrDontEnum | kVASAttrDontDelete | kVASAttrReadOnly,
    kVASAttrPrototypeMember = kVASAttrDontEnum | kVASAttrDontDelete,
};

struct VASClassDesc
{
    uint32_t builtinId = 0;
    // The class object, with one reference (a function whose CreateNewObject makes the
    // class's instances for instance classes).
    VASCallable* (*makeConstructor)(const VASLookupContext& lookup) = nullptr;
    const VASMethodEntry* staticMethods = nullptr;
    uint8_t staticAttributes = kVASAttrStaticMethods;
    // The prototype linked to `parent`, with one reference.
    VASProtoObject* (*makePrototype)(const VASLookupContext& lookup, VASScriptObject* parent) = nullptr;
    const VASMethodEntry* instanceMethods = nullptr;
    uint8_t instanceAttributes = kVASAttrInstanceMethods;
    // The built-in id whose prototype the class's prototype links to.
    uint32_t parentId = kVASBuiltinObject;
};

// Builds the class on `holder` (null: _global) and answers the constructor's closure;
// empty when the class object could not be made.
VASClosureRef VAS_BuildClass(VASRuntime* runtime, VASScriptable* holder, const VASClassDesc& desc);

// The lookup context of factories: SWF version 8, so that the members they set are
// named case-sensitively.
inline VASLookupContext VAS_FactoryLookup(VASRuntime* runtime)
{
    return VASLookupContext{runtime, 8};
}

// `this` as a script object of the given type; otherwise the this-error with the class
// name is logged and null answered (the result stays undefined).
VASScriptObject* VAS_ThisOfType(const VASCallInfo& info, int objectType, const char* className);
