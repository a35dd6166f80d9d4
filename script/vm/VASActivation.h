#pragma once

#include <cstdint>

#include "script/vm/VASCollectable.h"
#include "script/vm/VASScriptObject.h"

class VASRunContext;

// The local scope of a running byte-code function: its locals and parameters, the
// scope it was defined in, and what `arguments` is built from. A collectable of the
// runtime's heap; closures made while it runs keep it alive.
class VASActivation : public VASCollectable
{
public:
    VASActivation(VASCycleCollector* collector, VASActivation* parent);

    void Traverse(VASCycleCollector* collector, CollectOp op) override;
    void Finalize() override;

    VASMemberTable locals;
    VASActivation* GetParent() const { return m_parent; }
    // The scope the function was defined in (counted).
    void SetParent(VASActivation* parent);
    // The call's this (counted; visited by the collector like the callee and caller).
    VASVariant thisValue;
    VASVariant callee;
    VASVariant caller;
    VASRunContext* callContext = nullptr;
    uint32_t argCount = 0;
    uint32_t firstArg = 0;

protected:
    ~VASActivation() override;

private:
    VASActivation* m_parent;
};
