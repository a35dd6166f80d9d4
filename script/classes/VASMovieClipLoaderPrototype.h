#pragma once

#include "script/classes/VASMovieClipLoaderInstance.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"

// MovieClipLoader.prototype: itself a loader (object type 25, with its own progress
// table) carrying getProgress, loadClip and unloadClip.
class VASMovieClipLoaderPrototype : public VASProtoObject
{
public:
    VASMovieClipLoaderPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASMovieClipLoaderPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectMovieClipLoader; }
    void Finalize() override;

    VASLoadProgressTable progress;

protected:
    ~VASMovieClipLoaderPrototype() override = default;
};

extern const VASMethodEntry kVASMovieClipLoaderPrototypeMethods[];
