#pragma once

#include "script/classes/VASLoadVarsInstance.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"

// LoadVars.prototype: itself a LoadVars object (object type 27, both counts -1, no
// listener list of its own) carrying the methods and the default "onData" handler.
class VASLoadVarsPrototype : public VASProtoObject
{
public:
    VASLoadVarsPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASLoadVarsPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectLoadVars; }

    VASLoadVarsCounts counts;

protected:
    ~VASLoadVarsPrototype() override = default;
};

// addRequestHeader, decode, getBytesLoaded, getBytesTotal, load, send, sendAndLoad,
// toString. Sending is not supported: the three sending methods only log so.
extern const VASMethodEntry kVASLoadVarsPrototypeMethods[];

// The default "onData": decodes the text (its argument as a string) into `this`, then
// broadcasts "onLoad" with true when the text was not empty.
void VAS_LoadVarsDefaultOnData(const VASCallInfo& info);
