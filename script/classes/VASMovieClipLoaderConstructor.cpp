#include "script/classes/VASMovieClipLoaderConstructor.h"

#include "script/classes/VASClassFrame.h"
#include "script/classes/VASListenerList.h"
#include "script/classes/VASMovieClipLoaderInstance.h"
#include "script/classes/VASMovieClipLoaderPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
void MovieClipLoaderNative(const VASCallInfo& info)
{
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    if (!self || !info.CheckThisType(kVASObjectMovieClipLoader) || self->IsPrototypeObject())
    {
        info.result->SetNull();
        return;
    }
    VAS_AddListener(info.ctx, self, self);
    info.result->SetObject(self);
}

VASCallable* MakeConstructor(const VASLookupContext& lookup)
{
    return VASMovieClipLoaderConstructor::Create(lookup);
}

VASProtoObject* MakePrototype(const VASLookupContext& lookup, VASScriptObject* parent)
{
    return VASMovieClipLoaderPrototype::Create(lookup, parent);
}
}  // namespace

VASMovieClipLoaderConstructor::VASMovieClipLoaderConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, MovieClipLoaderNative)
{
}

VASMovieClipLoaderConstructor* VASMovieClipLoaderConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASMovieClipLoaderConstructor(lookup);
}

VASScriptObject* VASMovieClipLoaderConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASMovieClipLoaderInstance::Create(ctx);
}

VASClosureRef VAS_MovieClipLoaderClassFactory(VASRuntime* runtime)
{
    VASClassDesc desc;
    desc.builtinId = kVASBuiltinMovieClipLoader;
    desc.makeConstructor = MakeConstructor;
    desc.makePrototype = MakePrototype;
    desc.instanceMethods = kVASMovieClipLoaderPrototypeMethods;
    return VAS_BuildClass(runtime, nullptr, desc);
}
