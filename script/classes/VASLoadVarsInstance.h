#pragma once

#include <cstdint>

#include "script/vm/objects/VASScriptObject.h"

class VASRunContext;

// The byte counts of a LoadVars object: the size of the last finished load, and the
// total over all of them. Both start at -1 (unknown) and read as undefined while negative.
struct VASLoadVarsCounts
{
    double bytesLoaded = -1;
    double bytesTotal = -1;
};

// A LoadVars object: a plain object that loads URL-encoded variables through the movie
// root's load queue and turns them into its own members. It is a broadcaster listed as
// its own first listener, so its own handlers and its prototype's receive "onData" and
// "onLoad". An assignment resets the attributes of an existing member first, so a script
// may overwrite (and make enumerable) "contentType" and "loaded".
class VASLoadVarsInstance : public VASScriptObject
{
public:
    explicit VASLoadVarsInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference, linked to the LoadVars prototype, made a
    // broadcaster and given "contentType" and "loaded" (DontEnum); null when memory ran out.
    static VASLoadVarsInstance* Create(VASRunContext& ctx);

    int GetObjectType() const override { return kVASObjectLoadVars; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;

    // The counts of an instance or of the prototype; null for other objects.
    static VASLoadVarsCounts* GetCounts(VASScriptable* object);

    // A finished load of `size` bytes: counts it and broadcasts "onData" with the text.
    static void NotifyOnData(VASRunContext& ctx, VASScriptObject* loadVars, const char* text, uint64_t size);
    // The decoder the movie root uses for loadVariables: the (unescaped) text becomes
    // members of the object.
    static void DecodeUrlEncoded(VASRunContext& ctx, VASScriptObject* object, const char* text);

    VASLoadVarsCounts counts;

protected:
    ~VASLoadVarsInstance() override = default;
};
