/*
 * Creates rectangles for script and describes the Rectangle class to the shared class template,
 * which places it on the geometry package. With `new`, CreateNewObject first supplies a zeroed
 * rectangle, and the native then stores the arguments in it. A plain call has no suitable
 * receiver, so the native makes the rectangle itself before storing the arguments.
 */
#include "script/classes/VASRectangleConstructor.h"

#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASPointInstance.h"
#include "script/classes/VASRectangleInstance.h"
#include "script/classes/VASRectanglePrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASRectangleConstructor::VASRectangleConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, VAS_RectangleConstructorNative)
{
}

VASRectangleConstructor* VASRectangleConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASRectangleConstructor(lookup);
}

VASScriptObject* VASRectangleConstructor::CreateNewObject(VASRunContext& ctx)
{
    return VASRectangleInstance::Create(ctx);
}

namespace
{
struct RectangleClass : VASClassTraits<VASRectangleConstructor, VASRectanglePrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinRectangle;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASRectanglePrototypeMethods;
    static constexpr uint8_t kPrototypeMethodAttributes = kVASAttrDontDelete | kVASAttrReadOnly;
    static VASScriptable* Holder(VASRuntime* runtime) { return VAS_GeomPackage(runtime); }

    // Gives the prototype own members under the seven computed names, each an integer 0 that is
    // marked against deletion.
    static void InitPrototype(const VASLookupContext& lookup, VASRectanglePrototype* prototype)
    {
        // Raw writes: the prototype's own SetMember would take these names as edges.
        for (const char* name : {"left", "top", "right", "bottom", "topLeft", "bottomRight", "size"})
            prototype->SetMemberRaw(lookup, lookup.Intern(name), VASVariant(int32_t(0)), kVASAttrDontDelete);
    }
};
}  // namespace

void VAS_RectangleConstructorNative(const VASCallInfo& info)
{
    VASScriptObject* self = info.thisObject ? info.thisObject->ToScriptObject() : nullptr;
    // A prototype object is turned down as receiver as well, so that calling the constructor on it
    // fills a new rectangle and leaves the members shared by inheritance alone. The null test must
    // stay first, because the last test dereferences self.
    if (!self || !info.CheckThisType(kVASObjectRectangle) || self->IsPrototypeObject())
    {
        VASRectangleInstance* rectangle = VASRectangleInstance::Create(info.ctx);
        if (!rectangle)
            return;
        info.result->SetObject(rectangle);
        rectangle->ReleaseChecked();  // the result holds it
        self = rectangle;
    }
    else
    {
        info.result->SetObject(self);
    }
    // A single argument is enough to overwrite all four members: Rectangle(5) ends with x = 5 and
    // the other three undefined, not zero.
    if (info.argCount > 0)
        VASRectangleInstance::SetValues(self, info.ctx.GetLookup(), info.Arg(0), info.Arg(1), info.Arg(2),
                                        info.Arg(3));
}

VASClosureRef VAS_RectangleClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<RectangleClass>::Factory(runtime);
}
