#include "script/vm/VASRuntime.h"

#include "script/vm/VASCycleCollector.h"

VASRuntime::VASRuntime(VMemoryHeap* heap, VASAtomTable* atoms, VASCycleCollector* collector)
    : m_heap(heap), m_builtins(atoms), m_collector(collector)
{
    m_collector->AddRef();
}

VASRuntime::~VASRuntime()
{
    m_collector->Release();
}
