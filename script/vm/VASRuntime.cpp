#include "script/vm/VASRuntime.h"

#include "kernel/VHashSet.h"
#include "script/vm/VASCycleCollector.h"
#include "script/vm/VASScriptObject.h"
#include "script/vm/VASScriptRoot.h"

struct VASRuntime::ClassTable : VHeapObject
{
    VHashSet<VASAtom, VASVariant, VASAtomHashTraits, VElementTraits<VASVariant>, VOwnerStorage<>> classes;
};

VASRuntime::VASRuntime(VMemoryHeap* heap, VASAtomTable* atoms, VASCycleCollector* collector)
    : m_heap(heap), m_builtins(atoms), m_collector(collector)
{
    m_collector->AddRef();
}

VASRuntime::~VASRuntime()
{
    SetGlobal(nullptr);
    delete m_classes;
    for (uint32_t i = 0; i < kMaxClassId; ++i)
        SetPrototype(i, nullptr);
    // What the runtime held may sit in cycles: collect before letting the collector go.
    m_collector->Collect(nullptr);
    m_collector->Release();
}

bool VASRuntime::RegisterClass(const VASAtom& name, const VASVariant& constructor)
{
    if (!m_classes)
    {
        m_classes = new (m_heap) ClassTable();
        if (!m_classes)
            return false;
    }
    return m_classes->classes.Set(name, constructor);
}

bool VASRuntime::UnregisterClass(const VASAtom& name)
{
    return m_classes && m_classes->classes.Remove(name);
}

const VASVariant* VASRuntime::FindRegisteredClass(const VASAtom& name) const
{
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
    if (m_root)
        m_root->SetFlags(VASScriptRoot::kFlagEnterFrameHandlersChanged);
}

void VASRuntime::SetPrototype(uint32_t classId, VASScriptObject* prototype)
{
    if (classId >= kMaxClassId)
        return;
    if (prototype)
        prototype->AddRef();
    VASScriptObject* old = m_prototypes[classId];
    m_prototypes[classId] = prototype;
    if (old)
        old->ReleaseChecked();
}

void VASRuntime::SetGlobal(VASScriptObject* global)
{
    if (global)
        global->AddRef();
    VASScriptObject* old = m_global;
    m_global = global;
    if (old)
        old->ReleaseChecked();
}
