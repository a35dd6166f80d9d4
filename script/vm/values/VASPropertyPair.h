#pragma once

#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/objects/VASCollectable.h"

// The payload of a Property value: the getter and setter closures of a member made by
// addProperty. A collectable of the runtime's heap, created with one reference.
class VASPropertyPair : public VASCollectable
{
public:
    VASPropertyPair(VASCycleCollector* collector, const VASClosureRef& getter, const VASClosureRef& setter)
        : VASCollectable(collector), getter(getter), setter(setter)
    {
    }

    void Traverse(VASCycleCollector* collector, CollectOp op) override
    {
        getter.Traverse(collector, op);
        setter.Traverse(collector, op);
    }
    // The closures' references were handed to the collector by Traverse; releasing them
    // here again would drop them twice.
    void Finalize() override
    {
        getter.Forget();
        setter.Forget();
    }

    VASClosureRef getter;
    VASClosureRef setter;

protected:
    ~VASPropertyPair() override = default;
};
