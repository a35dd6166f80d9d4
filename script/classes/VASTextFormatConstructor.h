#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRunContext;
class VASRuntime;

// The class object of TextFormat: `new TextFormat` makes an instance before the
// constructor native runs. No static members.
class VASTextFormatConstructor : public VASNativeFunction
{
public:
    explicit VASTextFormatConstructor(const VASLookupContext& lookup);
    static VASTextFormatConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASTextFormatConstructor() override = default;
};

// TextFormat(font, size, color, bold, italic, underline, url, target, align, leftMargin,
// rightMargin, indent, leading): each argument given is assigned to its property in that
// order. A plain call makes a new instance; the object is the result.
void VAS_TextFormatConstructorNative(const VASCallInfo& info);
// The factory of the TextFormat class (on _global).
VASClosureRef VAS_TextFormatClassFactory(VASRuntime* runtime);
