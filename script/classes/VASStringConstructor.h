#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASAtom;
class VASRuntime;

// The String class object: `new String(x)` makes a String instance (holding the empty
// string) before the constructor native gives it its value.
class VASStringConstructor : public VASNativeFunction
{
public:
    explicit VASStringConstructor(const VASLookupContext& lookup);
    static VASStringConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASStringConstructor() override = default;
};

// String as a constructor stores the text of its first argument in the new object;
// called as a function it answers that text. Either way the result is the argument's
// text (the empty string without arguments).
void VAS_StringConstructorNative(const VASCallInfo& info);
// The factory of the String class (built-in id 3, on _global).
VASClosureRef VAS_StringClassFactory(VASRuntime* runtime);

// The machine's services: split into a new array stored in `result` (a negative limit
// takes every piece), and the substring by characters.
void VAS_StringSplitService(const VASCallInfo& info, VASVariant* result, const VASAtom& text,
                            const VASAtom& delimiter, int32_t limit);
void VAS_StringSubstringService(const VASAtom& text, int32_t start, int32_t length, VASAtom* out);
