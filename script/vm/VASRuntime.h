#pragma once

#include <cstdint>

#include "script/vm/VASAtom.h"
#include "script/vm/VASBuiltinAtoms.h"

class VMemoryHeap;
class VASCycleCollector;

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

private:
    VMemoryHeap* m_heap;
    VASBuiltinAtoms m_builtins;
    VASCycleCollector* m_collector;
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
