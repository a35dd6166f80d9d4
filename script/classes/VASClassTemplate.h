#pragma once

#include <cstdint>
#include <type_traits>

#include "script/classes/VASClassFrame.h"
#include "script/vm/values/VASBuiltinAtoms.h"

// The one factory of the built-in classes. A class file describes its class in a traits
// struct derived from VASClassTraits<Constructor, Prototype> that names its built-in id
// (kBuiltinId) and says only what differs from the defaults; its factory is
//   VASClassTemplate<Traits>::Factory(runtime).
// A class whose factory takes a step of its own around the build (a holder it makes, a
// class it declares on the new class object) calls Build with the holder instead.
//
// The defaults: the class object is Constructor::Create(lookup), the prototype
// Prototype::Create(lookup, parent) linked to Object's prototype (void: no prototype), no
// class or prototype methods, the class published on _global.
template <class Constructor, class Prototype = void>
struct VASClassTraits
{
    using ConstructorType = Constructor;
    using PrototypeType = Prototype;

    static constexpr const VASMethodEntry* kClassMethods = nullptr;
    static constexpr uint8_t kClassMethodAttributes = kVASAttrStaticMethods;
    static constexpr const VASMethodEntry* kPrototypeMethods = nullptr;
    static constexpr uint8_t kPrototypeMethodAttributes = kVASAttrInstanceMethods;
    // The built-in id whose prototype the class's prototype links to.
    static constexpr uint32_t kParentId = kVASBuiltinObject;

    // The class object and the prototype with one reference each; null without memory.
    static Constructor* NewConstructor(const VASLookupContext& lookup) { return Constructor::Create(lookup); }
    static Prototype* NewPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    {
        return Prototype::Create(lookup, parent);
    }
    // What the class object or the prototype carries besides its methods (constants,
    // placeholders, listeners); set before the methods are installed.
    static void InitConstructor(const VASLookupContext&, Constructor*) {}
    static void InitPrototype(const VASLookupContext&, Prototype*) {}
    // The object the class is published on; null: _global.
    static VASScriptable* Holder(VASRuntime*) { return nullptr; }
};

template <class Traits>
class VASClassTemplate
{
public:
    // The class's description for VAS_BuildClass.
    static VASClassDesc Desc()
    {
        VASClassDesc desc;
        desc.builtinId = Traits::kBuiltinId;
        desc.makeConstructor = MakeConstructor;
        desc.staticMethods = Traits::kClassMethods;
        desc.staticAttributes = Traits::kClassMethodAttributes;
        if constexpr (!std::is_void_v<typename Traits::PrototypeType>)
            desc.makePrototype = MakePrototype;
        desc.instanceMethods = Traits::kPrototypeMethods;
        desc.instanceAttributes = Traits::kPrototypeMethodAttributes;
        desc.parentId = Traits::kParentId;
        return desc;
    }

    // The class built on `holder` (null: _global).
    static VASClosureRef Build(VASRuntime* runtime, VASScriptable* holder)
    {
        return VAS_BuildClass(runtime, holder, Desc());
    }

    // The class built on its holder.
    static VASClosureRef Factory(VASRuntime* runtime) { return Build(runtime, Traits::Holder(runtime)); }

private:
    static VASCallable* MakeConstructor(const VASLookupContext& lookup)
    {
        typename Traits::ConstructorType* constructor = Traits::NewConstructor(lookup);
        if (constructor)
            Traits::InitConstructor(lookup, constructor);
        return constructor;
    }

    static VASProtoObject* MakePrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    {
        typename Traits::PrototypeType* prototype = Traits::NewPrototype(lookup, parent);
        if (prototype)
            Traits::InitPrototype(lookup, prototype);
        return prototype;
    }
};
