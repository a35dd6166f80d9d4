#pragma once

#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASProtoObject.h"

// Sound.prototype: of the Sound kind itself, but with no sample and no target, so its
// methods called on it do nothing; "position" and "duration" are not computed on it.
class VASSoundPrototype : public VASProtoObject
{
public:
    VASSoundPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASSoundPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);
    int GetObjectType() const override { return kVASObjectSound; }

protected:
    ~VASSoundPrototype() override = default;
};

// attachSound, getBytesLoaded, getBytesTotal, getPan, getTransform, getVolume, loadSound,
// setPan, setTransform, setVolume, start and stop. Every method first needs a Sound
// instance as `this` and otherwise quietly answers undefined; playing needs the host's
// sound renderer and the target sprite, and without either nothing happens.
extern const VASMethodEntry kVASSoundPrototypeMethods[];
