#pragma once

#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "script/vm/VASInterpreter.h"
#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/values/VASAtom.h"
#include "script/vm/values/VASBuiltinAtoms.h"

class QvxLogState;
class VASActivation;
class VASCallable;
class VASRuntime;
class VASScriptable;
struct VASLookupContext;
class VMemoryHeap;
class VASCycleCollector;
class VASScriptObject;
class VASScriptRoot;
class VASRunContext;
class VASSharedActionBlocks;

// Builds a built-in class the first time it is needed: makes its constructor and
// prototype, registers the prototype under the class's built-in id, publishes the
// constructor on the holder the class was declared on and answers its closure. An empty
// closure means the class could not be built; scripts then see undefined.
using VASClassFactory = VASClosureRef (*)(VASRuntime* runtime);

// A declared class: its factory (null while the class has none: it then resolves to
// nothing) and, once built, its constructor (counted).
struct VASLazyClassEntry
{
    VASClassFactory factory = nullptr;
    VASCallable* constructor = nullptr;
};

// The built-in member names of script characters ("_x", "tabEnabled", ...) to their
// member numbers; the player fills it once at start-up.
using VASCharacterMemberTable =
    VHashSet<VASAtom, int32_t, VASAtomHashTraits, VElementTraits<int32_t>, VOwnerStorage<>>;

// The script runtime of a movie instance: the heap its script objects come from, the
// atom table with the built-in names, and the cycle collector. It holds a reference on
// the table (through the built-in names) and on the collector.
//
// Built-in classes other than the few made at start-up are only declared: the holder
// gets a LazyClass value and the registry keeps the class's factory until a script or the
// machine first needs the class.
class VASRuntime
{
public:
    VASRuntime(VMemoryHeap* heap, VASAtomTable* atoms, VASCycleCollector* collector);
    ~VASRuntime();
    VASRuntime(const VASRuntime&) = delete;
    VASRuntime& operator=(const VASRuntime&) = delete;

    VMemoryHeap* GetHeap() const { return m_heap; }
    VASAtomTable* GetAtomTable() const { return m_builtins.GetTable(); }
    VASCycleCollector* GetCollector() const { return m_collector; }
    const VASBuiltinAtoms& GetBuiltins() const { return m_builtins; }
    const VASAtom& GetBuiltin(VASBuiltin name) const { return m_builtins.Get(name); }
    // The atoms of Push texts, shared by the run contexts of the runtime.
    VASActionTextCache& GetActionTextCache() { return m_textCache; }
    // The table through which blocks of identical bytes share their decoded lists (made
    // on first use; null without memory).
    VASSharedActionBlocks* GetSharedActionBlocks();

    // The movie root the runtime serves (null while none is attached).
    VASScriptRoot* GetRoot() const { return m_root; }
    void SetRoot(VASScriptRoot* root) { m_root = root; }
    QvxLogState* GetLog() const;
    // Asks the movie root to stop its scripts.
    void AbortScripts();
    // Sets the root's flag that the onEnterFrame handlers changed, and counts the change.
    // Every object member named "onEnterFrame" (in any case) that is added, set or
    // deleted, and every "__proto__" write, is such a change: while the count stays the
    // same, no object of the runtime has gained a member of that name.
    void MarkEnterFrameHandlersChanged();
    uint32_t EnterFrameMemberGeneration() const { return m_enterFrameGeneration; }

    // Start-up: _global, Object and Function with their prototypes, the MovieClip class
    // and the Key object the movie root provides, the global functions, the declarations
    // of every other built-in class (with the factories the root provides; a class
    // without one resolves to nothing), the packages, and the character member table.
    // Everything it puts on _global is DontEnum. False when memory ran out.
    bool Init(VASScriptRoot* root);

    // The registered prototype of a built-in id (Object 1, Function 7), building the
    // class named by that id on first use; null when neither the table nor the registry
    // knows it. Not counted: the table holds it.
    VASScriptObject* GetPrototype(uint32_t builtinId);
    // The "prototype" member of the constructor _global holds now under the class's
    // name when that is an object (scripts may have replaced it), else GetPrototype.
    VASScriptObject* GetCurrentPrototype(VASRunContext& ctx, uint32_t builtinId);
    // Files a prototype under its built-in id (counted; null removes the entry).
    void RegisterPrototype(uint32_t builtinId, VASScriptObject* prototype);

    // The lazy class registry, by atom identity. Declaring a name that is already
    // declared changes nothing; otherwise the holder gets a LazyClass member of the
    // class's name (attributes 0). A null factory declares a class that resolves to
    // nothing. Answers whether a new entry was made.
    bool DeclareLazyClass(const VASLookupContext& lookup, VASScriptable* holder, uint32_t builtinId,
                          VASClassFactory factory);
    // StyleSheet lives on the TextField class object: TextField's factory declares it
    // there, with the factory the movie root gives for it.
    bool DeclareStyleSheetClass(const VASLookupContext& lookup, VASScriptable* textFieldClass);
    // The registry entry of a name, or null. The entry moves when entries are added.
    VASLazyClassEntry* FindLazyClass(const VASAtom& name);
    // Whether a class of that name is declared.
    bool IsLazyClassDeclared(const VASAtom& name) const;
    // The constructor of a declared class, running its factory the first time; null when
    // the name is not declared or the factory built nothing. Not counted.
    VASCallable* ResolveLazyClass(const VASAtom& name);
    // Drops every lazy class entry, releasing the constructors.
    void ClearLazyClasses();

    // Classes registered for library symbols (Object.registerClass). Names compare by
    // the lookup's SWF version: through lower-case twins for 6 and older.
    bool RegisterClass(const VASLookupContext& lookup, const VASAtom& name, const VASClosureRef& closure);
    bool UnregisterClass(const VASLookupContext& lookup, const VASAtom& name);
    bool FindRegisteredClass(const VASLookupContext& lookup, const VASAtom& name, VASClosureRef* out) const;
    // The entry stored under exactly this name, or null.
    const VASClosureRef* FindRegisteredClass(const VASAtom& name) const;

    // Walks the dotted name from the owner, making each missing component a plain
    // object with the given prototype (components longer than 255 bytes are cut);
    // answers the last object (held by its owner), or null when memory ran out.
    VASScriptObject* MakePackage(VASScriptable* owner, const VASLookupContext& lookup, VASScriptObject* prototype,
                                 const char* dottedName);
    // A name of an object for messages: the first member of _global holding it (a
    // function by identity), or "Name.prototype" for the prototype of a class held
    // there; "<unknown>" otherwise.
    VASAtom FindClassName(VASScriptObject* object);
    // Empties the runtime before teardown: _global goes (or, keeping host globals, is
    // replaced by a fresh one holding only qvxPlayer, qvxLanguage and qvxArg), the three
    // class tables are emptied and the movie root is forgotten.
    void Clear(bool keepHostGlobals);
    // The movie root's cycle collector; null without a movie root.
    VASCycleCollector* GetCycleCollector() const;

    // The extension switch of _global: 0 never set, 1 on, 2 off.
    uint8_t GetExtensionState() const { return m_extensionState; }
    void SetExtensionState(uint8_t state) { m_extensionState = state; }

    // The built-in character member names (made on first use; null when memory ran out).
    VASCharacterMemberTable* GetCharacterMemberTable();

    // How deep member lookups are nested inside each other (prototypes that compute a
    // member ask their own prototypes); the lookups stop past the chain limit.
    uint32_t& LookupDepth() { return m_lookupDepth; }
    // Joins of arrays into text running inside each other (an element's text is its own
    // join), and whether a nesting guard tripped inside them. A tripped guard cuts every
    // join in progress: each ends at once with the text it has, without going on to the
    // elements left, so an array holding itself any number of times costs work in
    // proportion to the depth rather than to the paths down to the guard. The outermost
    // join clears the cut when it ends.
    uint32_t& JoinDepth() { return m_joinDepth; }
    bool& JoinCut() { return m_joinCut; }
    // Where a nesting guard trips (an array's text or a toString call nested too deep).
    void NoteNestingLimit()
    {
        if (m_joinDepth > 0)
            m_joinCut = true;
    }

    // _global, counted.
    VASScriptObject* GetGlobal() const { return m_global; }
    void SetGlobal(VASScriptObject* global);

    // One first page of a value stack, parked by a stack that gave back its storage for
    // the next stack that starts: clips run their handlers one after another, so a frame
    // of thousands of handlers takes and parks the same page instead of making and
    // freeing one per handler, and the clips still hold no stack between their runs.
    // Only pages of the runtime's own heap are parked, so the page the runtime frees at
    // its end belongs to a heap that is still there. Take answers the parked page (raw
    // storage) to a stack whose pages come from `heap`, else null; Park answers false,
    // keeping nothing, when a page is parked already or the page is of another heap.
    void* TakeSpareStackPage(const VMemoryHeap* heap)
    {
        if (heap != m_heap)
            return nullptr;
        void* page = m_spareStackPage;
        m_spareStackPage = nullptr;
        return page;
    }
    bool ParkSpareStackPage(void* page, const VMemoryHeap* heap)
    {
        if (m_spareStackPage || heap != m_heap)
            return false;
        m_spareStackPage = page;
        return true;
    }
    // One emptied activation, parked by a run context whose run is over: a native that
    // calls a function once per run (a timer, a listener) takes it for the next call
    // instead of making and freeing a scope per call. Only an activation of the runtime's
    // own collector is parked, held by the runtime alone; the runtime releases it before
    // anything else at its end. Take answers null when none is parked; Park answers false,
    // keeping nothing, when one is parked already.
    VASActivation* TakeSpareActivation()
    {
        VASActivation* activation = m_spareActivation;
        m_spareActivation = nullptr;
        return activation;
    }
    bool CanParkSpareActivation(const VASActivation* activation) const;
    bool ParkSpareActivation(VASActivation* activation);

private:
    VMemoryHeap* m_heap;
    VASBuiltinAtoms m_builtins;
    VASCycleCollector* m_collector;
    VASScriptRoot* m_root = nullptr;
    VASScriptObject* m_prototypes[kVASBuiltinCount] = {};
    VASScriptObject* m_global = nullptr;
    uint32_t m_lookupDepth = 0;
    uint32_t m_enterFrameGeneration = 0;
    uint32_t m_joinDepth = 0;
    bool m_joinCut = false;
    uint8_t m_extensionState = 0;
    struct ClassTable;
    ClassTable* m_classes = nullptr;
    struct LazyClassTable;
    LazyClassTable* m_lazyClasses = nullptr;
    struct MemberTable;
    MemberTable* m_characterMembers = nullptr;
    VASSharedActionBlocks* m_sharedBlocks = nullptr;
    // After the atom table's owner: its atoms are released first.
    VASActionTextCache m_textCache;
    void* m_spareStackPage = nullptr;
    VASActivation* m_spareActivation = nullptr;
};

// What every member and variable lookup takes: the runtime and the SWF version of the
// movie whose code runs. With version 6 or less names compare through their lower-case
// twins.
struct VASLookupContext
{
    VASRuntime* runtime = nullptr;
    uint8_t version = 0;

    bool IsCaseSensitive() const { return version > 6; }
    // The atom of a text in the runtime's table.
    VASAtom Intern(const char* text) const { return VASAtom(runtime->GetAtomTable()->InternCStr(text)); }
};
