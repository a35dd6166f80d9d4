/*
 * Implements the SharedObject class object and its static getLocal. A call builds a cache key from
 * name and path and looks it up in the table held by the class object, which is found again
 * through the runtime's registered prototype. On a miss it checks the name, creates the object and
 * an empty data object, and lets the storage service fill the latter through a loader. Only a
 * successful load attaches the data, caches the object and answers it. The collector hooks cover
 * the cached values too.
 */
#include "script/classes/VASSharedObjectConstructor.h"

#include "loader/loading/QvxFileOpener.h"
#include "loader/states/QvxStateSet.h"
#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASSharedObjectInstance.h"
#include "script/classes/VASSharedObjectPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// The body of a plain call: the result takes the new object before the creation reference is given
// up. If creation fails, the result stays as the caller set it.
void SharedObjectNative(const VASCallInfo& info)
{
    VASSharedObjectInstance* object = VASSharedObjectInstance::Create(info.ctx);
    if (!object)
        return;
    info.result->SetObject(object);
    object->ReleaseChecked();
}

// The class object of the call's runtime: the one its registered prototype links to.
VASSharedObjectConstructor* FindClass(VASRunContext& ctx)
{
    VASRuntime* runtime = ctx.GetRuntime();
    if (!runtime)
        return nullptr;
    // Built on first use, like every lazily declared class.
    VASScriptObject* prototype = runtime->GetPrototype(kVASBuiltinSharedObject);
    if (!prototype || !prototype->IsPrototypeObject())
        return nullptr;
    VASCollectable* function = static_cast<VASProtoObject*>(prototype)->GetConstructor().GetFunction();
    if (!function)
        return nullptr;
    VASCallable* callable = static_cast<VASCallable*>(static_cast<VASScriptObject*>(function));
    // The constructor link may lead to some other function, so the native is compared before the
    // downcast. SharedObjectNative is local to this file and only VASSharedObjectConstructor is
    // built on it, so a match proves the type.
    if (!callable->IsNative() || static_cast<VASNativeFunction*>(callable)->GetMethod() != SharedObjectNative)
        return nullptr;
    return static_cast<VASSharedObjectConstructor*>(callable);
}

const VASMethodEntry kStaticMethods[] = {
    {"getLocal", VAS_SharedObjectGetLocal},
    {nullptr, nullptr},
};

struct SharedObjectClass : VASClassTraits<VASSharedObjectConstructor, VASSharedObjectPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinSharedObject;
    static constexpr const VASMethodEntry* kClassMethods = kStaticMethods;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASSharedObjectPrototypeMethods;
};
}  // namespace

VASSharedObjectConstructor::VASSharedObjectConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, SharedObjectNative)
{
}

VASSharedObjectConstructor* VASSharedObjectConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASSharedObjectConstructor(lookup);
}

VASScriptObject* VASSharedObjectConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASSharedObjectInstance::Create(ctx);
}

// The cache lies outside the members the base class knows, so its values are handed to the
// collector here. Without this, cycles running through a cached object would be invisible to it.
void VASSharedObjectConstructor::Traverse(VASCycleCollector* collector, CollectOp op)
{
    VASNativeFunction::Traverse(collector, op);
    for (auto it = m_cache.Begin(); !it.IsEnd(); it.Advance())
        it.GetValue().Traverse(collector, op);
}

// The cached values are dropped before the table is cleared, and the base class finalizes last.
void VASSharedObjectConstructor::Finalize()
{
    for (auto it = m_cache.Begin(); !it.IsEnd(); it.Advance())
        it.GetValue().DropNonCollectable();
    m_cache.Clear();
    VASNativeFunction::Finalize();
}

// Answers a borrowed pointer, or null when the key is absent.
VASScriptObject* VASSharedObjectConstructor::FindCached(const VASAtom& key)
{
    const VASVariant* value = m_cache.Find(key);
    return value ? value->GetObject() : nullptr;
}

void VASSharedObjectConstructor::AddCached(const VASAtom& key, VASScriptObject* object)
{
    VASVariant value;
    value.SetObject(object);
    m_cache.Set(key, value);
}

void VAS_SharedObjectGetLocal(const VASCallInfo& info)
{
    if (info.argCount == 0)
        return;
    VASRunContext& ctx = info.ctx;
    const VASAtom name = info.Arg(0).ToAtom(ctx);
    const VASAtom path = info.argCount > 1 ? info.Arg(1).ToAtom(ctx) : ctx.GetLookup().Intern("");
    // The key is the name, a colon and the path: "save" with "/" gives "save:/", and "save"
    // without a path gives "save:". One name under two paths therefore makes two entries.
    const VASAtom key(ctx.GetRuntime()->GetAtomTable()->InternConcat(name.GetText(), name.GetSize(), ":", 1));
    const VASAtom fullKey(
        ctx.GetRuntime()->GetAtomTable()->InternConcat(key.GetText(), key.GetSize(), path.GetText(), path.GetSize()));
    // Without the class object getLocal still works, but nothing is looked up or cached, so each
    // such call loads a separate object.
    VASSharedObjectConstructor* cls = FindClass(ctx);
    if (cls)
        if (VASScriptObject* cached = cls->FindCached(fullKey))
        {
            info.result->SetObject(cached);
            return;
        }

    // Null is the answer for every exit from here on, until a successful load replaces it.
    info.result->SetNull();
    if (!VAS_IsValidSharedObjectName(name.GetText(), name.GetSize()))
        return;
    VASSharedObjectInstance* object = VASSharedObjectInstance::Create(ctx);
    VASScriptObject* data = object ? VASScriptObject::Create(ctx) : nullptr;
    QvxSharedObjectStorageState* storage = data ? VAS_FetchSharedObjectStorage(ctx) : nullptr;
    if (storage)
    {
        // Name and path are set before loading because Load receives them from the object, and
        // Store later writes under the same pair.
        object->name = VString(name.GetText(), ptrdiff_t(name.GetSize()));
        object->localPath = VString(path.GetText(), ptrdiff_t(path.GetSize()));
        QvxStateSet* root = dynamic_cast<QvxStateSet*>(ctx.GetMovieRoot());
        QvxStateSet* states = root ? root->StateStore() : nullptr;
        QvxFileOpener* opener = states ? states->Fetch<QvxFileOpener>(kQvxStateFileOpener) : nullptr;
        VASSharedObjectLoader* loader = new VASSharedObjectLoader(ctx, data);
        const bool loaded = loader && storage->Load(object->name, object->localPath, loader, opener);
        if (loader)
            loader->Release();
        if (opener)
            opener->Release();
        storage->Release();
        if (loaded)
        {
            // A failed load never gets here, so a partly filled data object is released below and
            // cannot be reached through the cache.
            object->SetData(ctx, data);
            if (cls)
                cls->AddCached(fullKey, object);
            info.result->SetObject(object);
        }
    }
    if (data)
        data->ReleaseChecked();
    if (object)
        object->ReleaseChecked();
}

VASClosureRef VAS_SharedObjectClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<SharedObjectClass>::Factory(runtime);
}
