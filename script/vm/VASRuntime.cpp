#include "script/vm/VASRuntime.h"

#include "kernel/VHashSet.h"
#include "script/vm/VASCallable.h"
#include "script/vm/VASCycleCollector.h"
#include "script/vm/VASScriptObject.h"
#include "script/vm/VASScriptRoot.h"

struct VASRuntime::ClassTable : VHeapObject
{
    VHashSet<VASAtom, VASVariant, VASAtomHashTraits, VElementTraits<VASVariant>, VOwnerStorage<>> classes;
};

// A declared class: its factory and, once built, its constructor (counted).
struct VASLazyClassEntry
{
    VASClassFactory factory = nullptr;
    VASCallable* constructor = nullptr;
};

struct VASRuntime::LazyClassTable : VHeapObject
{
    VHashSet<VASAtom, VASLazyClassEntry, VASAtomHashTraits, VElementTraits<VASLazyClassEntry>, VOwnerStorage<>> entries;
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
    ClearLazyClasses();
    for (uint32_t i = 0; i < kVASBuiltinCount; ++i)
        RegisterPrototype(i, nullptr);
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
    if (builtinId >= kVASBuiltinCount || !factory)
        return false;
    if (!m_lazyClasses)
    {
        m_lazyClasses = new (m_heap) LazyClassTable();
        if (!m_lazyClasses)
            return false;
    }
    const VASAtom& name = m_builtins.Get(VASBuiltin(builtinId));
    if (m_lazyClasses->entries.Find(name))
        return false;
    VASLazyClassEntry entry;
    entry.factory = factory;
    if (!m_lazyClasses->entries.Add(name, entry))
        return false;
    if (holder)
    {
        VASVariant placeholder;
        placeholder.SetLazyClass(name);
        holder->SetMemberRaw(lookup, name, placeholder, 0);
    }
    return true;
}

bool VASRuntime::IsLazyClassDeclared(const VASAtom& name) const
{
    return m_lazyClasses && m_lazyClasses->entries.Find(name);
}

VASCallable* VASRuntime::ResolveLazyClass(const VASAtom& name)
{
    if (!m_lazyClasses)
        return nullptr;
    VASLazyClassEntry* entry = m_lazyClasses->entries.Find(name);
    if (!entry)
        return nullptr;
    if (!entry->constructor)
    {
        // The factory may declare further classes (TextField declares StyleSheet), which
        // can move the entries: find ours again afterwards.
        VASClassFactory factory = entry->factory;
        VASClosureRef closure = factory(this);
        entry = m_lazyClasses ? m_lazyClasses->entries.Find(name) : nullptr;
        if (!entry)
            return nullptr;
        VASCallable* constructor = static_cast<VASCallable*>(closure.GetFunction());
        if (constructor)
            constructor->AddRef();
        VASCallable* old = entry->constructor;
        entry->constructor = constructor;
        if (old)
            old->ReleaseChecked();
    }
    return entry->constructor;
}

void VASRuntime::ClearLazyClasses()
{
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
    if (global)
        global->AddRef();
    VASScriptObject* old = m_global;
    m_global = global;
    if (old)
        old->ReleaseChecked();
}
