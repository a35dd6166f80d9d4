#include "script/vm/values/VASVariantObjects.h"

#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/values/VASPropertyPair.h"
#include "script/vm/values/VASVariant.h"

// ---------------------------------------------------------------------------------------
// The object side of values

void VASVariant::SetObject(VASScriptObject* object)
{
    if (object && object->GetObjectType() == kVASObjectFunction)
        SetClosure(VASClosureRef(object, nullptr));
    else
        SetCollectable(object);
}

void VASVariant::SetScriptable(VASScriptable* scriptable)
{
    if (scriptable && scriptable->ToCharacter())
        SetCharacter(scriptable->ToCharacter());
    else
        SetObject(scriptable ? scriptable->ToScriptObject() : nullptr);
}

void VASVariant::SetCharacter(VASScriptTarget* character)
{
    SetCharacterHandle(character ? character->GetPathRef() : nullptr);
}

bool VASVariant::InitNativeFunction(const VASLookupContext& lookup, VASNativeMethod method)
{
    VASNativeFunction* function = VASNativeFunction::Create(lookup, method);
    if (!function)
    {
        SetUndefined();
        return false;
    }
    SetObject(function);
    function->ReleaseChecked();
    return true;
}

VASScriptObject* VASVariant::GetObject() const
{
    if (m_type == kVASTypeObject)
        return static_cast<VASScriptObject*>(m_payload.object);
    if (m_type == kVASTypeFunction)
        return static_cast<VASScriptObject*>(m_payload.closure.function);
    return nullptr;
}

VASScriptObject* VASVariant::ToObject(VASRunContext& ctx) const
{
    switch (m_type)
    {
    case kVASTypeObject:
    case kVASTypeFunction:
        return GetObject();
    case kVASTypeProperty:
    {
        VASVariant value;
        if (!GetPropertyValue(ctx, ctx.GetTarget(), &value) || value.GetType() == kVASTypeProperty)
            return nullptr;
        return value.ToObject(ctx);  // the value lives on in its holder
    }
    case kVASTypeLazyClass:
    {
        VASVariant constructor;
        return VASVariantObjects::ResolveLazyClass(*this, ctx, &constructor) ? constructor.GetObject() : nullptr;
    }
    default:
        return nullptr;
    }
}

VASScriptable* VASVariant::ToScriptable(VASRunContext& ctx) const
{
    if (m_type == kVASTypeCharacter)
        return ToCharacter(ctx);
    return ToObject(ctx);
}

VASClosureRef VASVariant::ToClosure(VASRunContext& ctx) const
{
    if (m_type == kVASTypeFunction)
        return GetClosure();
    if (m_type == kVASTypeLazyClass)
    {
        VASVariant constructor;
        if (VASVariantObjects::ResolveLazyClass(*this, ctx, &constructor))
            return VASClosureRef(constructor.GetClosure().GetFunction(), nullptr);
    }
    return VASClosureRef();
}

VASScriptTarget* VASVariant::ToCharacter(VASRunContext& ctx) const
{
    QvxCharacterPathRef* ref = GetCharacterHandle();
    if (!ref)
        return nullptr;
    VASScriptRoot* root = ctx.GetTarget() ? ctx.GetTarget()->GetScriptRoot() : nullptr;
    return root ? root->ResolvePathRef(ref) : ref->character;
}

bool VASVariant::GetPropertyValue(VASRunContext& ctx, VASScriptable* thisObject, VASVariant* out) const
{
    VASPropertyPair* pair = GetPropertyPair();
    if (!pair)
        return false;
    VASClosureRef getter = pair->getter;
    if (getter.IsEmpty())
    {
        ctx.LogScriptError("Error: getter method is null.");
        return false;
    }
    VAS_InvokeClosure(ctx, getter, thisObject, 0, out);
    return true;
}

bool VASVariant::CallSetter(VASRunContext& ctx, VASScriptable* thisObject, const VASVariant& value) const
{
    VASPropertyPair* pair = GetPropertyPair();
    if (!pair)
        return false;
    VASClosureRef setter = pair->setter;
    if (setter.IsEmpty())
    {
        ctx.LogScriptError("Error: setter method is null.");
        return false;
    }
    if (!ctx.GetStack().Push(value))
        return false;
    VASVariant result;
    VAS_InvokeClosure(ctx, setter, thisObject, 1, &result);
    ctx.GetStack().Pop(1);
    return true;
}

// ---------------------------------------------------------------------------------------
// What the conversions ask

namespace VASVariantObjects
{
namespace
{
CallResult CallMember(const VASVariant& value, VASRunContext& ctx, VASBuiltin name, const char* limitMessage,
                      VASVariant* out, VASAtom* text)
{
    VASScriptable* self = value.ToScriptable(ctx);
    if (!self || !ctx.GetRuntime())
        return kNotFound;
    VASVariant member;
    if (!self->GetMemberRaw(ctx.GetLookup(), ctx.GetRuntime()->GetBuiltin(name), &member))
        return kNotFound;
    if (ctx.GetCallDepth() >= VASRunContext::kMaxCallDepth)
    {
        ctx.LogScriptError("%s", limitMessage);
        ctx.GetRuntime()->NoteNestingLimit();
        return kTooDeep;
    }
    // A conversion that threw leaves its exception pending while the native that asked
    // for it goes on: Math.min(a, b) must not run b's valueOf then, which could throw
    // again and replace the exception the script is about to catch.
    if (ctx.GetPendingException().GetType() != kVASTypeUnset)
        return kTooDeep;
    ctx.EnterCall();
    out->SetUndefined();
    VAS_InvokeClosure(ctx, member.GetClosure(), self, 0, out);
    if (text)
        *text = out->ToAtom(ctx);
    ctx.LeaveCall();
    return kCalled;
}
}

CallResult CallValueOf(const VASVariant& value, VASRunContext& ctx, VASVariant* out)
{
    return CallMember(value, ctx, kVASBuiltinValueOf,
                      "Error: Stack overflow, max level of 255 nested calls of valueOf is reached.\n", out, nullptr);
}

CallResult CallToString(const VASVariant& value, VASRunContext& ctx, VASAtom* out)
{
    VASVariant result;
    return CallMember(value, ctx, kVASBuiltinToString,
                      "Error: Stack overflow, max level of 255 nested calls of toString is reached.\n", &result, out);
}

const char* GetTextValue(const VASVariant& value, VASRunContext& ctx)
{
    VASScriptable* self = value.ToScriptable(ctx);
    return self ? self->GetTextValue(ctx) : nullptr;
}

bool IsCharacterAlive(const VASVariant& value, VASRunContext& ctx)
{
    return value.ToCharacter(ctx) != nullptr;
}

VASAtom GetCharacterPath(const VASVariant& value, VASRunContext& ctx)
{
    QvxCharacterPathRef* ref = value.GetCharacterHandle();
    if (!ref || !value.ToCharacter(ctx))
        return ctx.GetRuntime()->GetBuiltin(kVASBuiltinEmpty);
    return ref->MakeTargetPath();
}

bool IsSpriteOrGone(const VASVariant& value, VASRunContext& ctx)
{
    VASScriptTarget* character = value.ToCharacter(ctx);
    return !character || character->GetObjectType() == kVASObjectSprite;
}

bool ResolveLazyClass(const VASVariant& value, VASRunContext& ctx, VASVariant* out)
{
    VASRuntime* runtime = ctx.GetRuntime();
    VASCallable* constructor = runtime ? runtime->ResolveLazyClass(value.GetAtom()) : nullptr;
    if (!constructor)
        return false;
    out->SetClosure(VASClosureRef(constructor, nullptr));
    return true;
}

VASScriptObject* ConstructionPrototype(VASCallable* function, VASRunContext& ctx, VASCallable** maker)
{
    VASRuntime* runtime = ctx.GetRuntime();
    const VASLookupContext& lookup = ctx.GetLookup();
    VASVariant prototypeValue;
    VASScriptObject* prototype = nullptr;
    if (function->GetMemberRaw(lookup, runtime->GetBuiltin(kVASBuiltinPrototype), &prototypeValue))
        prototype = prototypeValue.GetObject();
    if (!prototype)
        prototype = runtime->GetPrototype(kVASBuiltinObject);
    *maker = function;
    if (prototype)
    {
        VASVariant member;
        if (prototype->GetMemberRaw(lookup, runtime->GetBuiltin(kVASBuiltinConstructor), &member) &&
            member.GetType() == kVASTypeFunction && member.GetClosure().GetFunction())
            *maker = static_cast<VASCallable*>(member.GetClosure().GetFunction());
    }
    return prototype;
}
}
