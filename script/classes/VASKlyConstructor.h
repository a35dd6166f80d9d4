#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// The static Kly class through which a movie marks points of interest for the profiler:
// Kly.addMarker(text) counts the text in the movie's profiling statistics. The class
// object is a native function that answers null. Reading its member "addMarker" (the
// exact name, in every SWF version) always gives the method, even after a script deleted
// or replaced the stored one; assigning to it stores nothing but adds the assigned
// value's text as a marker.
class VASKlyConstructor : public VASNativeFunction
{
public:
    explicit VASKlyConstructor(const VASLookupContext& lookup);
    static VASKlyConstructor* Create(const VASLookupContext& lookup);

    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;

protected:
    ~VASKlyConstructor() override = default;
};

// The factory of the Kly class (on _global).
VASClosureRef VAS_KlyClassFactory(VASRuntime* runtime);
