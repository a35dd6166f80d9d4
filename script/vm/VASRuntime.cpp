/*
 * Keeps the state that scripts of one movie instance share: _global, the table of built-in
 * prototypes, classes registered for symbols, and the registry of built-in classes that are built
 * on demand. Init fills _global with a few finished objects and leaves a placeholder for the other
 * classes. ResolveLazyClass later runs a class's factory, and GetPrototype reaches it when a
 * prototype slot is still empty. Init has to run before scripts do; Clear or the destructor undoes
 * it, dropping _global and the class tables before the collector's last pass. Pointers answered by
 * the lookups are not counted for the caller, who relies on the runtime's own tables or on _global
 * to hold them.
 */
#include "script/vm/VASRuntime.h"

#include <cstring>

#include "kernel/containers/VHashSet.h"
#include "script/vm/VASActivation.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASGlobalFunctions.h"
#include "script/vm/VASGlobalScope.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/actions/VASSharedActionBlocks.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/objects/VASFunctionPrototype.h"
#include "script/vm/objects/VASObjectMethods.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"

struct VASRuntime::ClassTable : VHeapObject
{
    // The pointer form of FindRegisteredClass hands out an address inside this table, so such a
    // pointer must not be kept across a registration, a removal or Clear.
    VHashSet<VASAtom, VASClosureRef, VASAtomHashTraits, VRelocateByCopyTraits<VASClosureRef>, VOwnerStorage<>>
        classes;
};

struct VASRuntime::MemberTable : VHeapObject
{
    VASCharacterMemberTable names;
};

struct VASRuntime::LazyClassTable : VHeapObject
{
    // An entry holds its constructor as a plain pointer with a count on it, and deleting the table
    // does not give that count back. ClearLazyClasses therefore walks the entries before the
    // delete.
    VHashSet<VASAtom, VASLazyClassEntry, VASAtomHashTraits, VElementTraits<VASLazyClassEntry>, VOwnerStorage<>> entries;
};

VASRuntime::VASRuntime(VMemoryHeap* heap, VASAtomTable* atoms, VASCycleCollector* collector)
    : m_heap(heap), m_builtins(atoms), m_collector(collector)
{
    // Matched by the Release at the end of the destructor, after the last collection.
    m_collector->AddRef();
}

VASRuntime::~VASRuntime()
{
    // First: its release reaches the collector and the atoms.
    if (VASActivation* spare = TakeSpareActivation())
        spare->ReleaseChecked();
    delete m_characterMembers;
    m_characterMembers = nullptr;
    // _global goes before the class tables and prototypes. Each of these steps only drops the
    // runtime's own count; objects that still refer to each other in a ring are left for the
    // Collect below.
    SetGlobal(nullptr);
    delete m_classes;
    m_classes = nullptr;
    ClearLazyClasses();
    for (uint32_t i = 0; i < kVASBuiltinCount; ++i)
        RegisterPrototype(i, nullptr);
    // What the runtime held may sit in cycles: collect before letting the collector go.
    m_collector->Collect(nullptr);
    m_collector->Release();
    // The parked page is raw storage with no object in it, so it is freed without running a
    // destructor.
    VMemory::GlobalHeap->Free(m_spareStackPage);
    // Blocks that outlive the runtime are taken out of the table, which goes last.
    delete m_sharedBlocks;
    m_sharedBlocks = nullptr;
}

bool VASRuntime::CanParkSpareActivation(const VASActivation* activation) const
{
    // One slot, and only for an activation of this runtime's collector: the destructor releases
    // the parked one while that collector is still held, which would mean nothing for an
    // activation belonging to another.
    return !m_spareActivation && activation->GetCollector() == m_collector;
}

bool VASRuntime::ParkSpareActivation(VASActivation* activation)
{
    if (!CanParkSpareActivation(activation))
        return false;
    // The caller's count passes to the runtime here, with no AddRef. On a false answer nothing was
    // taken and the caller still has to release the activation.
    m_spareActivation = activation;
    return true;
}

// Registering a name again replaces the closure in place. What counts as the same name depends on
// the caller's version: under version 6, "ball" finds an entry stored as "Ball" and overwrites it,
// and the entry keeps its first spelling; under version 7 the two are separate entries. False
// means memory ran out.
bool VASRuntime::RegisterClass(const VASLookupContext& lookup, const VASAtom& name, const VASClosureRef& closure)
{
    if (!m_classes)
    {
        m_classes = new (m_heap) ClassTable();
        if (!m_classes)
            return false;
    }
    if (VASClosureRef* existing = m_classes->classes.Find(VASNameKey{name.GetNode(), lookup.IsCaseSensitive()}))
    {
        *existing = closure;
        return true;
    }
    return m_classes->classes.Add(name, closure);
}

bool VASRuntime::UnregisterClass(const VASLookupContext& lookup, const VASAtom& name)
{
    // The table itself stays allocated when its last entry goes. The answer is false both for an
    // unknown name and when nothing was ever registered.
    return m_classes && m_classes->classes.Remove(VASNameKey{name.GetNode(), lookup.IsCaseSensitive()});
}

bool VASRuntime::FindRegisteredClass(const VASLookupContext& lookup, const VASAtom& name, VASClosureRef* out) const
{
    const VASClosureRef* found =
        m_classes ? m_classes->classes.Find(VASNameKey{name.GetNode(), lookup.IsCaseSensitive()}) : nullptr;
    // A miss leaves *out untouched, so callers have to look at the answer before using it.
    if (!found)
        return false;
    *out = *found;
    return true;
}

const VASClosureRef* VASRuntime::FindRegisteredClass(const VASAtom& name) const
{
    // Looks up by the atom itself rather than through a VASNameKey, so the version rules of the
    // other overload do not apply here.
    return m_classes ? m_classes->classes.Find(name) : nullptr;
}

QvxLogState* VASRuntime::GetLog() const
{
    return m_root ? m_root->GetLog() : nullptr;
}

void VASRuntime::AbortScripts()
{
    if (m_root)
        m_root->AbortScripts();
}

void VASRuntime::MarkEnterFrameHandlersChanged()
{
    // The count moves even with no root attached, so code comparing generations still notices the
    // change; only the flag needs a root.
    ++m_enterFrameGeneration;
    if (m_root)
        m_root->SetFlags(VASScriptRoot::kFlagEnterFrameHandlersChanged);
}

// An empty slot is filled as a side effect: the class's factory files the prototype through
// RegisterPrototype while ResolveLazyClass runs, which is why the slot is read again afterwards.
// This can run a whole class build, so pointers from FindLazyClass must not be held across the
// call.
VASScriptObject* VASRuntime::GetPrototype(uint32_t builtinId)
{
    if (builtinId >= kVASBuiltinCount)
        return nullptr;
    if (!m_prototypes[builtinId] && m_lazyClasses)
        ResolveLazyClass(m_builtins.Get(VASBuiltin(builtinId)));
    return m_prototypes[builtinId];
}

void VASRuntime::RegisterPrototype(uint32_t builtinId, VASScriptObject* prototype)
{
    if (builtinId >= kVASBuiltinCount)
        return;
    // The new prototype is counted before the old one is released, so filing the object that is
    // already there cannot destroy it. The slot is also switched first, so anything the release
    // sets off already reads the new value.
    if (prototype)
        prototype->AddRef();
    VASScriptObject* old = m_prototypes[builtinId];
    m_prototypes[builtinId] = prototype;
    if (old)
        old->ReleaseChecked();
}

bool VASRuntime::DeclareLazyClass(const VASLookupContext& lookup, VASScriptable* holder, uint32_t builtinId,
                                  VASClassFactory factory)
{
    if (builtinId >= kVASBuiltinCount)
        return false;
    if (!m_lazyClasses)
    {
        m_lazyClasses = new (m_heap) LazyClassTable();
        if (!m_lazyClasses)
            return false;
    }
    // The registry is keyed by the built-in atom of the id, and that same atom names the member on
    // the holder. This is how a placeholder read from a member leads back to its entry.
    const VASAtom& name = m_builtins.Get(VASBuiltin(builtinId));
    // A second declaration leaves both the entry and the holder alone, so a class that is already
    // built is not covered by a new placeholder.
    if (m_lazyClasses->entries.Find(name))
        return false;
    VASLazyClassEntry entry;
    entry.factory = factory;
    if (!m_lazyClasses->entries.Add(name, entry))
        return false;
    // The placeholder goes in only once the entry exists, so it never names a class the registry
    // lacks. Without a holder the class can still be reached by id or name.
    if (holder)
    {
        VASVariant placeholder;
        placeholder.SetLazyClass(name);
        holder->SetMemberRaw(lookup, name, placeholder, 0);
    }
    return true;
}

bool VASRuntime::DeclareStyleSheetClass(const VASLookupContext& lookup, VASScriptable* textFieldClass)
{
    // With no movie root the class is still declared, but with a null factory, so it resolves to
    // nothing.
    return DeclareLazyClass(lookup, textFieldClass, kVASBuiltinStyleSheet,
                            m_root ? m_root->GetClassFactory(kVASBuiltinStyleSheet) : nullptr);
}

VASLazyClassEntry* VASRuntime::FindLazyClass(const VASAtom& name)
{
    // Only looks: unlike ResolveLazyClass it does not run the factory, so the entry's constructor
    // may still be null.
    return m_lazyClasses ? m_lazyClasses->entries.Find(name) : nullptr;
}

bool VASRuntime::IsLazyClassDeclared(const VASAtom& name) const
{
    return m_lazyClasses && m_lazyClasses->entries.Find(name);
}

// Runs the factory while the entry has no constructor and keeps what it answers, so later calls
// return the same object. A factory that answers an empty closure leaves the constructor null and
// is run again at the next request.
VASCallable* VASRuntime::ResolveLazyClass(const VASAtom& name)
{
    if (!m_lazyClasses)
        return nullptr;
    VASLazyClassEntry* entry = m_lazyClasses->entries.Find(name);
    if (!entry)
        return nullptr;
    if (!entry->constructor && entry->factory)
    {
        // The factory may declare further classes (TextField declares StyleSheet), which
        // can move the entries: find ours again afterwards.
        VASClassFactory factory = entry->factory;
        VASClosureRef closure = factory(this);
        // Both the table and the entry are looked up afresh, since the factory could also have
        // emptied the registry. In that case the new class has no place to be kept and the answer
        // is null.
        entry = m_lazyClasses ? m_lazyClasses->entries.Find(name) : nullptr;
        if (!entry)
            return nullptr;
        VASCallable* constructor = static_cast<VASCallable*>(closure.GetFunction());
        if (constructor)
            constructor->AddRef();
        // Usually null. If the factory led to a nested resolve of the same name, that call has
        // filled the slot already, and its count is given back here.
        VASCallable* old = entry->constructor;
        entry->constructor = constructor;
        if (old)
            old->ReleaseChecked();
    }
    return entry->constructor;
}

void VASRuntime::ClearLazyClasses()
{
    // The registry is detached before the first release. Anything a dying constructor sets off
    // then sees no registry at all, rather than a table whose entries are half released, and
    // GetPrototype does not start building classes again.
    LazyClassTable* table = m_lazyClasses;
    m_lazyClasses = nullptr;
    if (!table)
        return;
    for (auto it = table->entries.Begin(); it != table->entries.End(); ++it)
        if (VASCallable* constructor = it.GetValue().constructor)
            constructor->ReleaseChecked();
    delete table;
}

void VASRuntime::SetGlobal(VASScriptObject* global)
{
    // Same order as in RegisterPrototype: count the new object, switch the pointer, then release
    // the old one, so passing the current _global again is harmless.
    if (global)
        global->AddRef();
    VASScriptObject* old = m_global;
    m_global = global;
    if (old)
        old->ReleaseChecked();
}

VASCharacterMemberTable* VASRuntime::GetCharacterMemberTable()
{
    // Made once and kept until the destructor; Clear does not drop it, so the address answered
    // stays good for the runtime's life.
    if (!m_characterMembers)
        m_characterMembers = new (m_heap) MemberTable();
    return m_characterMembers ? &m_characterMembers->names : nullptr;
}

VASSharedActionBlocks* VASRuntime::GetSharedActionBlocks()
{
    if (!m_sharedBlocks)
        m_sharedBlocks = new (m_heap) VASSharedActionBlocks();
    return m_sharedBlocks;
}

VASCycleCollector* VASRuntime::GetCycleCollector() const
{
    // Not the same as GetCollector, which answers the collector the runtime itself holds: this one
    // goes through the root and turns null once Clear has forgotten it.
    return m_root ? m_root->GetCycleCollector() : nullptr;
}

VASScriptObject* VASRuntime::GetCurrentPrototype(VASRunContext& ctx, uint32_t builtinId)
{
    if (builtinId >= kVASBuiltinCount)
        return nullptr;
    VASVariant constructor;
    // Reads _global afresh on each call, because a script may have put another constructor under
    // the class's name. If any step fails (no _global, no such member, a value that is no object,
    // or a "prototype" that is not one), the registered prototype is the answer.
    if (m_global && m_global->GetMemberRaw(ctx.GetLookup(), m_builtins.Get(VASBuiltin(builtinId)), &constructor))
    {
        if (VASScriptObject* object = constructor.ToObject(ctx))
        {
            VASVariant prototype;
            if (object->GetMemberRaw(ctx.GetLookup(), m_builtins.Get(kVASBuiltinPrototype), &prototype) &&
                prototype.GetType() == kVASTypeObject && prototype.GetObject())
                return prototype.GetObject();  // held by the constructor's member
        }
    }
    return GetPrototype(builtinId);
}

// For "flash.geom" the first pass takes the 5 bytes before the dot and finds or makes "flash" on
// the owner; the second finds no further dot, does the same for "geom" on "flash" and answers it.
// A later "flash.display" reuses the same "flash". If memory runs out on the way, the components
// already made stay on the owner.
VASScriptObject* VASRuntime::MakePackage(VASScriptable* owner, const VASLookupContext& lookup,
                                         VASScriptObject* prototype, const char* dottedName)
{
    if (!owner || !dottedName)
        return nullptr;
    VASScriptable* current = owner;
    VASScriptObject* last = owner->ToScriptObject();
    const char* p = dottedName;
    for (;;)
    {
        const char* dot = std::strchr(p, '.');
        size_t length = dot ? size_t(dot - p) : std::strlen(p);
        char component[256];
        // At most 255 bytes are copied, which leaves the last byte of the buffer for the
        // terminator. Two long components that agree in their first 255 bytes become the same
        // name.
        size_t kept = length < sizeof component - 1 ? length : sizeof component - 1;
        std::memcpy(component, p, kept);
        component[kept] = 0;
        VASAtom name(GetAtomTable()->InternCStr(component));
        VASVariant value;
        VASScriptObject* next = nullptr;
        // Only a value of object type counts as an existing component. A member holding anything
        // else, a function included, is overwritten by the new object below.
        if (current->GetMemberRaw(lookup, name, &value) && value.GetType() == kVASTypeObject)
            next = value.GetObject();
        if (!next)
        {
            VASScriptObject* made = VASScriptObject::Create(lookup, prototype);
            if (!made)
                return nullptr;
            VASVariant stored;
            stored.SetObject(made);
            current->SetMemberRaw(lookup, name, stored, 0);
            made->ReleaseChecked();  // the owner's member holds it
            next = made;
        }
        current = next;
        last = next;
        if (!dot)
            return last;
        p = dot + 1;
    }
}

namespace
{
// Finds the first member of _global that names an object (see FindClassName).
class ClassNameVisitor : public VASMemberVisitor
{
public:
    ClassNameVisitor(VASRuntime* runtime, const VASLookupContext& lookup, VASScriptObject* object)
        : m_runtime(runtime), m_lookup(lookup), m_object(object),
          m_isFunction(object->GetObjectType() == kVASObjectFunction)
    {
    }
    void Visit(const VASAtom& name, const VASVariant& value, uint8_t attributes) override
    {
        (void)attributes;
        // Visit has no way to stop the walk, so once a name is found the remaining members are
        // passed over here and the first match stands.
        if (found)
            return;
        // A function is matched only against function members. It is not tried as some class's
        // prototype, so the steps below are for other objects.
        if (m_isFunction)
        {
            if (value.GetType() == kVASTypeFunction && value.GetObject() == m_object)
                Found(name);
            return;
        }
        if (value.GetType() == kVASTypeObject && value.GetObject() == m_object)
        {
            Found(name);
            return;
        }
        // A class constructor whose prototype is the object; a class not built yet has
        // no prototype to compare and is not built for a message.
        VASScriptObject* constructor = nullptr;
        if (value.GetType() == kVASTypeFunction)
            constructor = value.GetObject();
        else if (value.GetType() == kVASTypeLazyClass)
            if (VASLazyClassEntry* entry = m_runtime->FindLazyClass(value.GetAtom()))
                constructor = entry->constructor;
        // For the prototype of a class held as "Point" directly on _global the result is
        // "Point.prototype". Classes inside packages are not reached, since only the members of
        // _global are visited.
        VASVariant prototype;
        if (constructor &&
            constructor->GetMemberRaw(m_lookup, m_runtime->GetBuiltin(kVASBuiltinPrototype), &prototype) &&
            prototype.GetObject() == m_object)
        {
            Found(name.ConcatCStr(".prototype"));
        }
    }

    bool found = false;
    VASAtom name;

private:
    void Found(const VASAtom& text)
    {
        found = true;
        name = text;
    }

    VASRuntime* m_runtime;
    VASLookupContext m_lookup;
    VASScriptObject* m_object;
    bool m_isFunction;
};

// The names of the members a cleared _global keeps for the host.
const char* const kHostGlobals[] = {"qvxPlayer", "qvxLanguage", "qvxArg"};

// Start-up lookups write exact names.
constexpr uint8_t kStartupVersion = 7;

// The Object function: `new Object()` starts from a plain object.
class VASObjectConstructorFunction : public VASNativeFunction
{
public:
    explicit VASObjectConstructorFunction(const VASLookupContext& lookup)
        : VASNativeFunction(lookup, VAS_ObjectConstructor, nullptr)
    {
    }
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override { return VASScriptObject::Create(ctx); }
};

// The Function function: `new Function()` makes a function that does nothing, as a call
// without arguments does.
class VASFunctionConstructorFunction : public VASNativeFunction
{
public:
    explicit VASFunctionConstructorFunction(const VASLookupContext& lookup)
        : VASNativeFunction(lookup, VAS_FunctionConstructor, nullptr)
    {
    }
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override
    {
        // Allocated from the heap of the runtime that runs the call, like the functions Init
        // makes.
        VASRuntime* runtime = ctx.GetRuntime();
        return new (runtime->GetHeap())
            VASNativeFunction(ctx.GetLookup(), nullptr, runtime->GetPrototype(kVASBuiltinObject));
    }
};

// The null row ends the list: InstallMethods is given no length.
const VASMethodEntry kObjectStaticMethods[] = {
    {"registerClass", VAS_ObjectRegisterClass},
    {nullptr, nullptr},
};

// Set once more after the global function table, plus screenToWorld.
const VASMethodEntry kLateGlobalFunctions[] = {
    {"imecommand", VAS_ImeCommand},
    {"setIMECandidateListStyle", VAS_SetIMECandidateListStyle},
    {"getInputLanguage", VAS_GetInputLanguage},
    {"getIMECandidateListStyle", VAS_GetIMECandidateListStyle},
    {"screenToWorld", VAS_ScreenToWorld},
    {nullptr, nullptr},
};

// Where a declared class lives: _global or one of the packages.
enum Holder : uint8_t
{
    // Has to stay first, with value 0: holders[0] is _global, and a package's name is found at its
    // value minus one, so kHolderGeom (1) takes kPackages[0]. A new package needs its enumerator
    // and its name at matching places.
    kHolderGlobal,
    kHolderGeom,
    kHolderSystem,
    kHolderExternal,
    kHolderDisplay,
    kHolderFilters,
    kHolderCount,
};

// Packages in the order they are made; the index is the holder minus one.
const char* const kPackages[] = {"flash.geom", "System", "flash.external", "flash.display", "flash.filters"};

struct Declaration
{
    // Selects both the member name and the factory asked of the movie root.
    VASBuiltin id;
    Holder holder;
};

// The classes declared at start-up, in declaration order: those of _global first.
const Declaration kDeclarations[] = {
    {kVASBuiltinMath, kHolderGlobal},
    {kVASBuiltinArray, kHolderGlobal},
    {kVASBuiltinNumber, kHolderGlobal},
    {kVASBuiltinString, kHolderGlobal},
    {kVASBuiltinBoolean, kHolderGlobal},
    {kVASBuiltinColor, kHolderGlobal},
    {kVASBuiltinButton, kHolderGlobal},
    {kVASBuiltinMovieClipLoader, kHolderGlobal},
    {kVASBuiltinLoadVars, kHolderGlobal},
    {kVASBuiltinStage, kHolderGlobal},
    {kVASBuiltinSelection, kHolderGlobal},
    {kVASBuiltinAsBroadcaster, kHolderGlobal},
    {kVASBuiltinMouse, kHolderGlobal},
    {kVASBuiltinTextField, kHolderGlobal},
    {kVASBuiltinTextFormat, kHolderGlobal},
    {kVASBuiltinTextSnapshot, kHolderGlobal},
    {kVASBuiltinDate, kHolderGlobal},
    {kVASBuiltinSharedObject, kHolderGlobal},
    {kVASBuiltinKly, kHolderGlobal},
    {kVASBuiltinTransform, kHolderGeom},
    {kVASBuiltinMatrix, kHolderGeom},
    {kVASBuiltinPoint, kHolderGeom},
    {kVASBuiltinRectangle, kHolderGeom},
    {kVASBuiltinColorTransform, kHolderGeom},
    {kVASBuiltinCapabilities, kHolderSystem},
    {kVASBuiltinIME, kHolderSystem},
    {kVASBuiltinExternalInterface, kHolderExternal},
    {kVASBuiltinBitmapData, kHolderDisplay},
    {kVASBuiltinBitmapFilter, kHolderFilters},
    {kVASBuiltinDropShadowFilter, kHolderFilters},
    {kVASBuiltinGlowFilter, kHolderFilters},
    {kVASBuiltinBlurFilter, kHolderFilters},
    {kVASBuiltinBevelFilter, kHolderFilters},
    {kVASBuiltinColorMatrixFilter, kHolderFilters},
};

void SetFunctionMember(const VASLookupContext& lookup, VASScriptable* holder, const VASAtom& name,
                       VASCollectable* function)
{
    VASVariant value;
    // The closure is made without a bound object: the second argument is null.
    value.SetClosure(VASClosureRef(function, nullptr));
    holder->SetMemberRaw(lookup, name, value, 0);
}
}  // namespace

VASAtom VASRuntime::FindClassName(VASScriptObject* object)
{
    if (object && m_global)
    {
        // Version 7 makes the lookups case-sensitive, so the name does not depend on the movie
        // whose code is running.
        VASLookupContext lookup{this, kStartupVersion};
        ClassNameVisitor visitor(this, lookup, object);
        // Init marks what it puts on _global as DontEnum, so the walk has to ask for such members
        // too or the built-in classes would be missed.
        m_global->VisitMembers(lookup, visitor, kVASVisitDontEnum | kVASVisitNoPlaceholders, m_global);
        if (visitor.found)
            return visitor.name;
    }
    return m_builtins.Get(kVASBuiltinUnknownText);
}

void VASRuntime::Clear(bool keepHostGlobals)
{
    if (keepHostGlobals)
    {
        VASLookupContext lookup{this, kStartupVersion};
        // The new _global is filled while the old one is still in place, as the kept values are
        // read from it.
        VASGlobalScope* fresh = VASGlobalScope::Create(this);
        if (fresh)
        {
            for (const char* name : kHostGlobals)
            {
                VASAtom atom = lookup.Intern(name);
                VASVariant value;
                // A name the old _global lacked is stored as undefined, so the fresh one has all
                // three members either way.
                if (!m_global || !m_global->GetMemberRaw(lookup, atom, &value))
                    value.SetUndefined();
                fresh->SetMemberRaw(lookup, atom, value, 0);
            }
        }
        // If the fresh _global could not be made this sets null, and the old one is dropped all
        // the same.
        SetGlobal(fresh);
        if (fresh)
            fresh->ReleaseChecked();
    }
    else
    {
        SetGlobal(nullptr);
    }
    delete m_classes;
    m_classes = nullptr;
    ClearLazyClasses();
    for (uint32_t i = 0; i < kVASBuiltinCount; ++i)
        RegisterPrototype(i, nullptr);
    // Last, because GetLog and GetCycleCollector go through the root and may still be wanted while
    // the objects above are released. The character member table, the shared blocks and the spare
    // activation are not touched by Clear.
    m_root = nullptr;
}

bool VASRuntime::Init(VASScriptRoot* root)
{
    // Set before anything is built, so code reached from here on can already ask the runtime for
    // its root.
    m_root = root;
    VASLookupContext lookup{this, kStartupVersion};
    // A _global that is already there is kept and added to, such as the fresh one that Clear(true)
    // leaves with the host's members.
    if (!m_global)
    {
        VASGlobalScope* global = VASGlobalScope::Create(this);
        if (!global)
            return false;
        SetGlobal(global);
        // SetGlobal took its own count, so the one from Create is given back; the plain pointer
        // below relies on the runtime's.
        global->ReleaseChecked();
    }
    VASScriptObject* global = m_global;

    // Object and Function, with their prototypes; the prototypes are filed at once so
    // that every native function made from here on links to Function.prototype.
    VASNativeFunction* objectConstructor = new (m_heap) VASObjectConstructorFunction(lookup);
    VASNativeFunction* functionConstructor = new (m_heap) VASFunctionConstructorFunction(lookup);
    VASProtoObject* objectPrototype = VASProtoObject::Create(lookup, nullptr);
    // Made only after Object.prototype, which is handed to it as its own prototype.
    VASProtoObject* functionPrototype = objectPrototype ? VASProtoObject::Create(lookup, objectPrototype) : nullptr;
    // Checked once for all four. From here each step tests ok, and a failure still runs down to
    // the releases at the end, where each pointer is tested on its own.
    bool ok = objectConstructor && functionConstructor && objectPrototype && functionPrototype;
    if (ok)
    {
        VASProtoObject::LinkConstructor(lookup, objectPrototype, VASClosureRef(objectConstructor, nullptr));
        RegisterPrototype(kVASBuiltinObject, objectPrototype);
        VASScriptObject::InstallMethods(objectPrototype, lookup, VAS_ObjectPrototypeMethods, kVASAttrDontEnum);

        VASProtoObject::LinkConstructor(lookup, functionPrototype, VASClosureRef(functionConstructor, nullptr));
        RegisterPrototype(kVASBuiltinFunction, functionPrototype);
        VASScriptObject::InstallMethods(functionPrototype, lookup, kVASFunctionPrototypeMethods, kVASAttrDontEnum);

        // These two functions were made before Function.prototype existed, so their links have to
        // be set by hand.
        objectConstructor->SetProtoLink(lookup, functionPrototype);
        functionConstructor->SetProtoLink(lookup, functionPrototype);
        VASScriptObject::InstallMethods(objectConstructor, lookup, kObjectStaticMethods,
                                          kVASAttrDontEnum | kVASAttrDontDelete | kVASAttrReadOnly);
    }

    // MovieClip lives with the display list; without a class from the movie root the
    // sprites still get a prototype of their own, under a constructor that does nothing.
    VASClosureRef movieClip;
    if (ok && root)
        movieClip = root->MakeMovieClipClass(this);
    // Reached when there is no root or its class came back empty. The prototype is filed under the
    // MovieClip id here because no factory will do it: MovieClip is not among the lazy
    // declarations.
    if (ok && movieClip.IsEmpty())
    {
        VASNativeFunction* constructor = VASNativeFunction::Create(lookup, nullptr);
        VASProtoObject* prototype = VASProtoObject::Create(lookup, objectPrototype);
        if (constructor && prototype)
        {
            movieClip = VASClosureRef(constructor, nullptr);
            VASProtoObject::LinkConstructor(lookup, prototype, movieClip);
            RegisterPrototype(kVASBuiltinMovieClip, prototype);
        }
        // The table and the closure are what carry the pair on; only the counts from creation end
        // here.
        if (constructor)
            constructor->ReleaseChecked();
        if (prototype)
            prototype->ReleaseChecked();
    }
    VASScriptObject* key = ok ? VAS_MakeKeyObject(this) : nullptr;

    if (ok)
    {
        // Attributes are 0 at this stage for the functions, classes and packages alike; the pass
        // at the end of the block sets DontEnum on them together.
        VASScriptObject::InstallMethods(global, lookup, kVASGlobalFunctions, 0);
        VASScriptObject::InstallMethods(global, lookup, kLateGlobalFunctions, 0);

        SetFunctionMember(lookup, global, m_builtins.Get(kVASBuiltinObject), objectConstructor);
        SetFunctionMember(lookup, global, m_builtins.Get(kVASBuiltinFunction), functionConstructor);
        if (!movieClip.IsEmpty())
            SetFunctionMember(lookup, global, m_builtins.Get(kVASBuiltinMovieClip), movieClip.GetFunction());
        if (key)
        {
            VASVariant value;
            value.SetObject(key);
            global->SetMemberRaw(lookup, m_builtins.Get(kVASBuiltinKey), value, 0);
        }

        // The classes of _global are declared before the packages are made.
        VASScriptObject* holders[kHolderCount] = {global};
        for (const Declaration& declaration : kDeclarations)
        {
            if (declaration.holder != kHolderGlobal && !holders[declaration.holder])
                holders[declaration.holder] =
                    MakePackage(global, lookup, objectPrototype, kPackages[declaration.holder - 1]);
            VASScriptObject* holder = holders[declaration.holder];
            if (!holder)
            {
                // A package that could not be made turns the result false but does not end the
                // loop, so the classes of other holders are still declared.
                ok = false;
                continue;
            }
            // A class the root has no factory for is declared all the same: its name exists on the
            // holder and resolves to nothing.
            DeclareLazyClass(lookup, holder, declaration.id, root ? root->GetClassFactory(declaration.id) : nullptr);
        }

        if (root)
            root->InitCharacterMemberTable(this);

        // Nothing the start-up put on _global is enumerable.
        VASMemberFlagsVisitor dontEnum(global, lookup, kVASAttrDontEnum, 0);
        global->VisitMembers(lookup, dontEnum, kVASVisitDontEnum | kVASVisitNoPlaceholders, global);
    }

    // Gives back the counts from creation, on success and failure alike. What was stored lives on
    // through _global, the prototype table and the links between the objects.
    if (key)
        key->ReleaseChecked();
    if (objectConstructor)
        objectConstructor->ReleaseChecked();
    if (functionConstructor)
        functionConstructor->ReleaseChecked();
    if (objectPrototype)
        objectPrototype->ReleaseChecked();
    if (functionPrototype)
        functionPrototype->ReleaseChecked();
    return ok;
}
