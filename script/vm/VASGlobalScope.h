#pragma once

#include "script/vm/objects/VASScriptObject.h"

// The SDK release that _global.qvxVersion holds while the extensions are on.
extern const char kVASSdkVersionText[];

// _global: one per runtime, the last scope of every variable lookup and the home of the
// class constructors and global functions. A plain object without prototype whose member
// write recognises the extension switch "qvxExtensions" (its value is never stored: reads
// answer the switch) and, while the extensions are on, the movie options
// "noInvisibleAdvance" and "continueAnimation". Every other write is a raw one: no
// setters, watchpoints or read-only checks.
class VASGlobalScope : public VASScriptObject
{
public:
    explicit VASGlobalScope(VASRuntime* runtime);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASGlobalScope* Create(VASRuntime* runtime);

    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    bool GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out) override;

    VASRuntime* GetRuntime() const { return m_runtime; }

protected:
    ~VASGlobalScope() override = default;

private:
    VASRuntime* m_runtime;  // not counted: the runtime holds _global
};
