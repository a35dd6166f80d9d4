#pragma once

#include "kernel/text/VString.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// System.capabilities: a read-only object describing the player. Its identity members
// are fixed (stored when it is built, DontDelete and ReadOnly); "screenResolutionX",
// "screenResolutionY", "hasIME", "hasAudio", "hasMP3", "hasStreamingAudio",
// "serverString" and, with the extensions on, "numControllers" are computed on each read
// from the movie's sound renderer, IME handler, viewport and controllers. Scripts cannot
// change, add or delete members: every write is refused.
class VAScapabilitiesConstructor : public VASNativeFunction
{
public:
    explicit VAScapabilitiesConstructor(const VASLookupContext& lookup);
    static VAScapabilitiesConstructor* Create(const VASLookupContext& lookup);

    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    bool SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, const VASVariant& value,
                      uint8_t attributes) override;
    bool DeleteMember(const VASLookupContext& lookup, const VASAtom& name) override;

protected:
    ~VAScapabilitiesConstructor() override = default;
};

// What the computed members are made of, as the movie reports it.
struct VASPlayerCapabilities
{
    bool hasRenderer = false;
    uint32_t rendererFlags = 0; // kQvxSoundRendererNo... bits
    bool hasIme = false;
    int32_t bufferWidth = 0;
    int32_t bufferHeight = 0;
};

// The host services of the movie whose script runs on the context.
VASPlayerCapabilities VAS_GetPlayerCapabilities(VASRunContext& ctx);
// The URL-encoded summary that "serverString" reads.
VString VAS_MakeServerString(const VASPlayerCapabilities& capabilities);
// The factory of System.capabilities (on the System package).
VASClosureRef VAS_CapabilitiesClassFactory(VASRuntime* runtime);
