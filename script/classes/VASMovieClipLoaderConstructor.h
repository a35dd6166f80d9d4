#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// The MovieClipLoader class object: as a constructor it lists the new loader as a
// listener of itself (so handlers assigned on it are called) and answers it; called as a
// function it answers null.
class VASMovieClipLoaderConstructor : public VASNativeFunction
{
public:
    explicit VASMovieClipLoaderConstructor(const VASLookupContext& lookup);
    static VASMovieClipLoaderConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASMovieClipLoaderConstructor() override = default;
};

// The factory of the MovieClipLoader class (on _global).
VASClosureRef VAS_MovieClipLoaderClassFactory(VASRuntime* runtime);
