/*
 * Builds the MovieClipLoader class object and handles calls to it. CreateNewObject supplies a
 * loader that is already a broadcaster, and the native then adds that loader to its own listener
 * list. The traits struct ties constructor, prototype and method table together for the class
 * template, which the factory hands to the runtime.
 */
#include "script/classes/VASMovieClipLoaderConstructor.h"

#include "script/classes/VASClassTemplate.h"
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
    // The prototype reports the loader type too, so the type check alone would let it be listed as
    // its own listener; it gets null like a foreign `this`.
    if (!self || !info.CheckThisType(kVASObjectMovieClipLoader) || self->IsPrototypeObject())
    {
        info.result->SetNull();
        return;
    }
    VAS_AddListener(info.ctx, self, self);
    info.result->SetObject(self);
}

struct MovieClipLoaderClass : VASClassTraits<VASMovieClipLoaderConstructor, VASMovieClipLoaderPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinMovieClipLoader;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASMovieClipLoaderPrototypeMethods;
};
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
    return VASClassTemplate<MovieClipLoaderClass>::Factory(runtime);
}
