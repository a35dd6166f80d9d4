#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/objects/VASScriptObject.h"

class VASRunContext;
class VASRuntime;

// The SharedObject class object. Calling it (with or without new) makes a bare
// SharedObject; the static getLocal(name, localPath) answers the object of that name and
// path, loading it through the host's storage the first time and keeping it in the
// class's cache for the runtime's life, so later calls answer the same object with its
// unsaved changes. Without a storage service, for a refused name or a failed load the
// answer is null (and nothing is cached).
class VASSharedObjectConstructor : public VASNativeFunction
{
public:
    explicit VASSharedObjectConstructor(const VASLookupContext& lookup);
    static VASSharedObjectConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

    void Traverse(VASCycleCollector* collector, CollectOp op) override;
    void Finalize() override;

    VASScriptObject* FindCached(const VASAtom& key);
    void AddCached(const VASAtom& key, VASScriptObject* object);

protected:
    ~VASSharedObjectConstructor() override = default;

private:
    VASMemberTable m_cache;
};

void VAS_SharedObjectGetLocal(const VASCallInfo& info);

// The factory of the SharedObject class (on _global).
VASClosureRef VAS_SharedObjectClassFactory(VASRuntime* runtime);
