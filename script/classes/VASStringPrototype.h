#pragma once

#include <cstdint>

#include "script/classes/VASStringInstance.h"
#include "script/vm/VASCallInfo.h"

class VASArrayInstance;

// String.prototype: a String object whose value is "[type Object]".
class VASStringPrototype : public VASStringObject<VASProtoObject>
{
public:
    VASStringPrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASStringPrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);

protected:
    ~VASStringPrototype() override = default;
};

// The instance methods of String.prototype.
extern const VASMethodEntry kVASStringPrototypeMethods[];

// The pieces of `text` between the separator's occurrences in a new array (made through
// the current _global.Array, or a plain Array when that yields none), with one reference.
// A null separator keeps the whole text as one element; an empty one gives one element
// per character; at most `limit` pieces otherwise (below 0 counts as 0).
VASArrayInstance* VAS_SplitString(VASRunContext& ctx, const VASAtom& text, const VASAtom* separator, int32_t limit);
