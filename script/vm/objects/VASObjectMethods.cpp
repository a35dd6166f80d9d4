/*
 * Gives scripts the Object function, its registerClass and the methods that objects share through
 * Object.prototype. A native takes its receiver and arguments from the call info and writes its
 * answer to info.result, while the work on members, watchpoints and prototype chains goes to the
 * receiver's own virtual methods. The member methods test thisObject and argCount before they
 * touch either, so a missing receiver or argument gives false. Script functions are accepted by
 * value type first and turned into closures afterwards.
 */
#include "script/vm/objects/VASObjectMethods.h"

#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASBuiltinAtoms.h"

const VASMethodEntry VAS_ObjectPrototypeMethods[] = {
    {"addProperty", VAS_ObjectAddProperty},
    {"hasOwnProperty", VAS_ObjectHasOwnProperty},
    {"watch", VAS_ObjectWatch},
    {"unwatch", VAS_ObjectUnwatch},
    {"isPropertyEnumerable", VAS_ObjectIsPropertyEnumerable},
    {"isPrototypeOf", VAS_ObjectIsPrototypeOf},
    {"toString", VAS_ObjectToString},
    {"valueOf", VAS_ObjectValueOf},
    {nullptr, nullptr},
};

namespace
{
// A lazy class counts as a function, so registerClass, addProperty and watch accept either type
// and call ToClosure on it.
bool IsFunctionValue(const VASVariant& value)
{
    return value.GetType() == kVASTypeFunction || value.GetType() == kVASTypeLazyClass;
}
}

void VAS_ObjectConstructor(const VASCallInfo& info)
{
    VASRunContext& ctx = info.ctx;
    if (info.argCount > 0)
    {
        const VASVariant& arg = info.Arg(0);
        // An argument of a listed type is handed back instead of a new object. An integer is
        // widened, so Object(5) held as an integer returns the number 5. Types not listed, null
        // among them, go on below as if no argument had been given.
        switch (arg.GetType())
        {
        case kVASTypeBoolean:
        case kVASTypeNumber:
        case kVASTypeString:
        case kVASTypeObject:
        case kVASTypeCharacter:
            *info.result = arg;
            return;
        case kVASTypeInteger:
            info.result->SetNumber(arg.GetInt());
            return;
        default:
            break;
        }
    }
    if (info.thisObject)
    {
        info.result->SetScriptable(info.thisObject);
        return;
    }
    VASScriptObject* object = VASScriptObject::Create(ctx);
    if (!object)
    {
        info.result->SetUndefined();
        return;
    }
    VASRuntime* runtime = ctx.GetRuntime();
    // The new object gets its own "constructor", the global Object function. It is hidden from
    // for..in and cannot be deleted.
    object->SetMemberRaw(ctx.GetLookup(), runtime->GetBuiltin(kVASBuiltinConstructor),
                         ctx.GetGlobalFunction(runtime->GetBuiltin(kVASBuiltinObject)),
                         kVASAttrDontEnum | kVASAttrDontDelete);
    info.result->SetObject(object);
    // The creation reference is given up last, after the result has received the object.
    object->ReleaseChecked();
}

void VAS_ObjectRegisterClass(const VASCallInfo& info)
{
    VASRunContext& ctx = info.ctx;
    // Set first, so that the error returns below already answer false.
    info.result->SetBool(false);
    if (info.argCount < 2)
    {
        ctx.LogScriptError("Error: Too few parameters for Object.registerClass (%d)", int(info.argCount));
        return;
    }
    VASAtom name = info.Arg(0).ToAtom(ctx);
    const VASVariant& constructor = info.Arg(1);
    if (IsFunctionValue(constructor))
    {
        info.result->SetBool(ctx.GetRuntime()->RegisterClass(ctx.GetLookup(), name, constructor.ToClosure(ctx)));
        return;
    }
    // Null as the second argument removes the registration of the name. Any other value that is
    // not a function is logged and leaves the classes unchanged.
    if (constructor.IsNull())
    {
        info.result->SetBool(ctx.GetRuntime()->UnregisterClass(ctx.GetLookup(), name));
        return;
    }
    ctx.LogScriptError("Error: Second parameter of Object.registerClass(%s, %s) should be function or null\n",
                       name.GetText(), constructor.ToDebugAtom(ctx).GetText());
}

void VAS_ObjectAddProperty(const VASCallInfo& info)
{
    VASRunContext& ctx = info.ctx;
    info.result->SetBool(false);
    if (!info.thisObject || info.argCount < 2 || !IsFunctionValue(info.Arg(1)))
        return;
    VASClosureRef getter = info.Arg(1).ToClosure(ctx);
    VASClosureRef setter;
    // A third argument that is not a function is ignored: the setter stays empty and the property
    // is still made.
    if (info.argCount >= 3 && IsFunctionValue(info.Arg(2)))
        setter = info.Arg(2).ToClosure(ctx);
    VASVariant property;
    if (!property.FromProperty(ctx.GetLookup(), getter, setter))
        return;
    // The raw write stores the property itself; SetMember would run the setter of a property
    // already there. Attributes 0 apply to a new member, while an existing one keeps its own.
    info.result->SetBool(info.thisObject->SetMemberRaw(ctx.GetLookup(), info.Arg(0).ToAtom(ctx), property, 0));
}

void VAS_ObjectHasOwnProperty(const VASCallInfo& info)
{
    // The last argument, false, ends the search at the receiver, so inherited members do not
    // count.
    info.result->SetBool(info.thisObject && info.argCount >= 1 &&
                         info.thisObject->HasMember(info.ctx.GetLookup(), info.Arg(0).ToAtom(info.ctx), false));
}

void VAS_ObjectWatch(const VASCallInfo& info)
{
    VASRunContext& ctx = info.ctx;
    info.result->SetBool(false);
    if (!info.thisObject || info.argCount < 2 || !IsFunctionValue(info.Arg(1)))
        return;
    VASVariant userData;
    if (info.argCount >= 3)
        userData = info.Arg(2);
    info.result->SetBool(
        info.thisObject->Watch(ctx.GetLookup(), info.Arg(0).ToAtom(ctx), info.Arg(1).ToClosure(ctx), userData));
}

void VAS_ObjectUnwatch(const VASCallInfo& info)
{
    info.result->SetBool(info.thisObject && info.argCount >= 1 &&
                         info.thisObject->Unwatch(info.ctx.GetLookup(), info.Arg(0).ToAtom(info.ctx)));
}

void VAS_ObjectIsPropertyEnumerable(const VASCallInfo& info)
{
    VASVariant member;
    // FindMember copies the attributes along with the value, which the DontEnum test needs. On a
    // script object it looks at own members alone, so an inherited or missing name gives false.
    bool enumerable = info.thisObject && info.argCount >= 1 &&
                      info.thisObject->FindMember(info.ctx.GetLookup(), info.Arg(0).ToAtom(info.ctx), &member) &&
                      !(member.GetAttributes() & kVASAttrDontEnum);
    info.result->SetBool(enumerable);
}

void VAS_ObjectIsPrototypeOf(const VASCallInfo& info)
{
    info.result->SetBool(false);
    // Characters are turned away here, before ToScriptObject is used on the receiver below.
    if (info.argCount < 1 || !info.thisObject || info.thisObject->ToCharacter())
        return;
    VASScriptable* value = info.Arg(0).ToScriptable(info.ctx);
    // The false argument compares prototype links alone, so an object that merely implements an
    // interface does not match.
    if (value)
        info.result->SetBool(value->InstanceOf(info.ctx.GetLookup(), info.thisObject->ToScriptObject(), false));
}

void VAS_ObjectToString(const VASCallInfo& info)
{
    VASRuntime* runtime = info.ctx.GetRuntime();
    // The function test comes first, then the character test, whose answer is the target path. A
    // missing receiver ends up with the plain object text.
    if (info.thisObject && info.thisObject->GetObjectType() == kVASObjectFunction)
        info.result->SetAtom(runtime->GetBuiltin(kVASBuiltinTypeFunctionText));
    else if (VASScriptTarget* character = info.thisObject ? info.thisObject->ToCharacter() : nullptr)
        info.result->SetAtom(character->GetTargetPath());
    else
        info.result->SetAtom(runtime->GetBuiltin(kVASBuiltinObjectObjectText));
}

void VAS_ObjectValueOf(const VASCallInfo& info)
{
    info.result->SetScriptable(info.thisObject);
}
