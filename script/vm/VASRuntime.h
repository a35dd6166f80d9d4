#pragma once

#include <cstdint>

#include "script/vm/VASAtom.h"
#include "script/vm/VASBuiltinAtoms.h"

class QvxLogState;
class VMemoryHeap;
class VASCycleCollector;
class VASScriptObject;
class VASScriptRoot;

// The script runtime of a movie instance: the heap its script objects come from, the
// atom table with the built-in names, and the cycle collector. It holds a reference on
// the table (through the built-in names) and on the collector.
//
// Class registration, prototypes and lazy classes join this class with the runtime's
// start-up.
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

    // The movie root the runtime serves (null while none is attached).
    VASScriptRoot* GetRoot() const { return m_root; }
    void SetRoot(VASScriptRoot* root) { m_root = root; }
    QvxLogState* GetLog() const;
    // Asks the movie root to stop its scripts.
    void AbortScripts();
    // Sets the root's flag that the onEnterFrame handlers changed.
    void MarkEnterFrameHandlersChanged();

    // The prototype of a built-in class by its id (Object 1, Function 7), counted.
    static constexpr uint32_t kMaxClassId = 64;
    VASScriptObject* GetPrototype(uint32_t classId) const { return classId < kMaxClassId ? m_prototypes[classId] : nullptr; }
    void SetPrototype(uint32_t classId, VASScriptObject* prototype);
    // Classes registered for library symbols (Object.registerClass), by name.
    bool RegisterClass(const VASAtom& name, const VASVariant& constructor);
    bool UnregisterClass(const VASAtom& name);
    const VASVariant* FindRegisteredClass(const VASAtom& name) const;

    // How deep member lookups are nested inside each other (prototypes that compute a
    // member ask their own prototypes); the lookups stop past the chain limit.
    uint32_t& LookupDepth() { return m_lookupDepth; }

    // _global, counted.
    VASScriptObject* GetGlobal() const { return m_global; }
    void SetGlobal(VASScriptObject* global);

private:
    VMemoryHeap* m_heap;
    VASBuiltinAtoms m_builtins;
    VASCycleCollector* m_collector;
    VASScriptRoot* m_root = nullptr;
    VASScriptObject* m_prototypes[kMaxClassId] = {};
    VASScriptObject* m_global = nullptr;
    uint32_t m_lookupDepth = 0;
    struct ClassTable;
    ClassTable* m_classes = nullptr;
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
