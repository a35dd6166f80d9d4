/*
 * Creates the Array prototype object and implements the native methods that scripts call on
 * arrays, sorting excepted. A method resolves `this` to its element store, then reads or edits
 * that store and writes its answer to info.result. Methods that hand back a fresh array get it by
 * calling whatever the global Array currently is; that call and argument conversions can run
 * script, so those methods keep a reference on `this` while they still need its elements. The
 * method table binds script names to the functions, and the call shortcut recognises push by
 * comparing function pointers with the one stored there.
 */
#include "script/classes/VASArrayPrototype.h"

#include <typeinfo>

#include "script/classes/VASClassFrame.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASValueStack.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/values/VASBuiltinAtoms.h"

VASArrayPrototype::VASArrayPrototype(const VASLookupContext& lookup, VASScriptObject* parent)
    : VASArrayObject<VASProtoObject>(lookup.runtime->GetCollector(), parent)
{
}

VASArrayPrototype* VASArrayPrototype::Create(const VASLookupContext& lookup, VASScriptObject* parent)
{
    // The object is allocated in the runtime's heap and registered through that runtime's
    // collector, so lookup.runtime must be set.
    return new (lookup.runtime->GetHeap()) VASArrayPrototype(lookup, parent);
}

// The global member is read again on each call, so a replaced Array is what runs. The caller owns
// the returned reference and either passes it on through SetArrayResult or releases it.
VASArrayInstance* VAS_NewArrayThroughConstructor(VASRunContext& ctx)
{
    VASRuntime* runtime = ctx.GetRuntime();
    if (!runtime)
        return nullptr;
    VASVariant member = ctx.GetGlobalFunction(runtime->GetBuiltin(kVASBuiltinArray));
    // The closure stays in a local because function is a bare pointer taken from it and is used
    // across script calls.
    VASClosureRef closure = member.ToClosure(ctx);
    VASCallable* function = static_cast<VASCallable*>(closure.GetFunction());
    if (!function)
        return nullptr;
    VASScriptObject* object = function->CreateNewObject(ctx);
    if (!object)
        return nullptr;
    // What the constructor returns is ignored; the object it was run on is the one that counts.
    VASVariant result;
    VAS_InvokeClosure(ctx, closure, object, 0, &result);
    // Both tests guard the cast below: an Array prototype is an array too, but its class is not
    // VASArrayInstance. A rejected object gives back its creation reference here.
    if (object->GetObjectType() != kVASObjectArray || object->IsPrototypeObject())
    {
        object->ReleaseChecked();
        return nullptr;
    }
    return static_cast<VASArrayInstance*>(object);
}

namespace
{
// `this` as an array, or the this-error naming Array.
VASArrayElements* ThisArray(const VASCallInfo& info)
{
    // The array test and the this-error of VAS_ThisOfType, asking the object its kind once.
    VASArrayElements* elements = VAS_GetArrayElements(info.thisObject);
    if (!elements)
        info.ThisTypeError("Array");
    return elements;
}

// A position argument of slice and splice: truncated, counted from the end when
// negative, clamped to [0, length].
uint32_t Position(const VASCallInfo& info, uint32_t arg, uint32_t length)
{
    double number = info.Arg(arg).ToNumber(info.ctx);
    // Only NaN differs from itself, so an argument that is not a number means position 0.
    if (number != number)
        return 0;
    int64_t position;
    // Large magnitudes and infinities are settled before the cast, since converting a double
    // outside the int64_t range is undefined.
    if (number >= 4294967296.0)
        position = int64_t(length);
    else if (number <= -4294967296.0)
        position = 0;
    else
        position = int64_t(number);
    // With length 5, -2 becomes 3, while -9 becomes -4 and is then raised to 0.
    if (position < 0)
        position += int64_t(length);
    if (position < 0)
        position = 0;
    if (position > int64_t(length))
        position = int64_t(length);
    return uint32_t(position);
}

// Copies elements [start, start + count) of the source into the target, holes kept.
void CopyRange(VASArrayElements& target, VASArrayElements& source, uint32_t start, uint32_t count)
{
    target.Resize(int64_t(target.GetLength()) + count);
    // The old end of the target: 2 elements grown by 3 give length 5 and base 2. Positions the
    // source does not store are skipped and remain holes.
    uint32_t base = target.GetLength() - count;
    for (uint32_t i = 0; i < count; ++i)
        if (VASVariant* value = source.Get(start + i))
            target.SetElement(base + i, *value);
}

void SetArrayResult(const VASCallInfo& info, VASArrayInstance* array)
{
    // The result takes the array before the creation reference is dropped; the other way round the
    // array could be freed in between.
    info.result->SetObject(array);
    array->ReleaseChecked();
}

void ArrayConcat(const VASCallInfo& info)
{
    VASArrayElements* self = ThisArray(info);
    if (!self)
        return;
    self->SetLengthAssigned(false);
    VASScriptObject* held = info.thisObject->ToScriptObject();
    // self points into this object, and the constructor may run script that drops the last other
    // reference to it.
    held->AddRef();
    VASArrayInstance* array = VAS_NewArrayThroughConstructor(info.ctx);
    if (!array)
    {
        info.result->SetNull();
        held->ReleaseChecked();
        return;
    }
    array->Elements().Append(*self);
    for (uint32_t i = 0; i < info.argCount; ++i)
        array->AppendFlattened(info.ctx, info.Arg(i));
    held->ReleaseChecked();
    SetArrayResult(info, array);
}

void ArrayJoin(const VASCallInfo& info)
{
    VASArrayElements* self = ThisArray(info);
    if (!self)
        return;
    self->SetLengthAssigned(false);
    // The comma applies only when no argument was passed; an explicit undefined is converted like
    // any other value.
    VASAtom separator =
        info.argCount > 0 ? info.Arg(0).ToAtom(info.ctx) : info.ctx.GetLookup().Intern(",");
    VASScriptObject* held = info.thisObject->ToScriptObject();
    held->AddRef();
    VASAtom text = VAS_JoinArray(info.ctx, *self, separator);
    held->ReleaseChecked();
    if (!text.IsNull())
        info.result->SetAtom(text);
}

void ArrayPop(const VASCallInfo& info)
{
    VASArrayElements* self = ThisArray(info);
    if (!self)
        return;
    self->SetLengthAssigned(false);
    uint32_t length = self->GetLength();
    if (length == 0)
        return;
    // The value is copied out before the resize discards its slot. A hole at the end leaves the
    // result untouched, yet the length still drops by one.
    if (VASVariant* last = self->Get(length - 1))
        *info.result = *last;
    self->Resize(length - 1);
}

void ArrayPush(const VASCallInfo& info)
{
    VASArrayElements* self = ThisArray(info);
    if (!self)
        return;
    self->SetLengthAssigned(false);
    for (uint32_t i = 0; i < info.argCount; ++i)
        self->PushBack(info.Arg(i));
    info.result->SetInt(int32_t(self->GetLength()));
}

void ArrayReverse(const VASCallInfo& info)
{
    VASArrayElements* self = ThisArray(info);
    if (!self)
        return;
    self->SetLengthAssigned(false);
    self->Reverse();
    // The result is the same array, reversed in place, not a copy.
    info.result->SetObject(info.thisObject->ToScriptObject());
}

void ArrayShift(const VASCallInfo& info)
{
    VASArrayElements* self = ThisArray(info);
    if (!self || self->GetLength() == 0)
        return;
    self->SetLengthAssigned(false);
    // Copied before the removal, which moves or discards the slot the pointer refers to.
    if (VASVariant* first = self->Get(0))
        *info.result = *first;
    self->RemoveRange(0, 1);
}

void ArraySlice(const VASCallInfo& info)
{
    VASArrayElements* self = ThisArray(info);
    if (!self)
        return;
    self->SetLengthAssigned(false);
    VASScriptObject* held = info.thisObject->ToScriptObject();
    held->AddRef();
    uint32_t length = self->GetLength();
    uint32_t start = info.argCount > 0 ? Position(info, 0, length) : 0;
    uint32_t end = info.argCount > 1 ? Position(info, 1, length) : length;
    // The positions are read before the array is made: conversions may run scripts.
    length = self->GetLength();
    // If a conversion shrank the array from 5 to 2, a range of 3 to 5 gets end 2 and copies
    // nothing; start needs no clamp because of the test further down.
    if (end > length)
        end = length;
    VASArrayInstance* array = VAS_NewArrayThroughConstructor(info.ctx);
    if (!array)
    {
        info.result->SetNull();
        held->ReleaseChecked();
        return;
    }
    // Also keeps the unsigned subtraction from wrapping when start lies past end.
    if (end > start)
        CopyRange(array->Elements(), *self, start, end - start);
    held->ReleaseChecked();
    SetArrayResult(info, array);
}

void ArraySplice(const VASCallInfo& info)
{
    VASArrayElements* self = ThisArray(info);
    if (!self || info.argCount == 0)
        return;
    self->SetLengthAssigned(false);
    VASScriptObject* held = info.thisObject->ToScriptObject();
    held->AddRef();
    uint32_t length = self->GetLength();
    uint32_t start = Position(info, 0, length);
    // Without a second argument, everything from start to the end is removed.
    int64_t count = int64_t(length) - start;
    if (info.argCount > 1)
    {
        double number = info.Arg(1).ToNumber(info.ctx);
        // The negated test sends NaN to 0 along with zero and negative counts. Huge counts become
        // the length before any cast.
        count = !(number > 0.0) ? 0 : number >= 4294967296.0 ? int64_t(length) : int64_t(number);
    }
    length = self->GetLength();
    if (start > length)
        start = length;
    // With length 5, start 3 and count 4, the sum 7 passes the end and count becomes 2. The sum is
    // 64-bit, so it cannot wrap.
    if (start + count >= int64_t(length))
        count = int64_t(length) - start;
    // Made before the first edit, so a failure here leaves the elements as they are.
    VASArrayInstance* array = VAS_NewArrayThroughConstructor(info.ctx);
    if (!array)
    {
        held->ReleaseChecked();
        return;
    }
    CopyRange(array->Elements(), *self, start, uint32_t(count));
    // Removal must follow the copy. For splice(1, 2, x) on a, b, c, d the result holds b, c, the
    // array shrinks to a, d, and the insertion then makes it a, x, d.
    self->RemoveRange(start, uint32_t(count));
    if (info.argCount > 2)
    {
        uint32_t inserted = info.argCount - 2;
        // Values are written only once the gap exists; otherwise they would overwrite the elements
        // that follow start.
        if (self->InsertHoles(start, inserted))
            for (uint32_t i = 0; i < inserted; ++i)
                self->SetElement(start + i, info.Arg(2 + i));
    }
    held->ReleaseChecked();
    SetArrayResult(info, array);
}

void ArrayToString(const VASCallInfo& info)
{
    VASScriptObject* object = VAS_ThisOfType(info, kVASObjectArray, "Array");
    if (!object)
        return;
    const char* text = object->GetTextValue(info.ctx);
    info.result->SetAtom(info.ctx.GetLookup().Intern(text ? text : ""));
}

void ArrayUnshift(const VASCallInfo& info)
{
    VASArrayElements* self = ThisArray(info);
    if (!self)
        return;
    self->SetLengthAssigned(false);
    // One gap is opened for all arguments, which keeps their order: unshift(a, b) on c gives a, b,
    // c.
    if (info.argCount > 0 && self->InsertHoles(0, info.argCount))
        for (uint32_t i = 0; i < info.argCount; ++i)
            self->SetElement(i, info.Arg(i));
    info.result->SetInt(int32_t(self->GetLength()));
}
}  // namespace

// True means the call is finished, false that nothing was done and the caller must make the call
// the ordinary way.
bool VAS_ArrayMethodShortcut(VASRunContext& ctx, VASCollectable* object, const VASAtom& name, uint32_t argCount,
                             uint32_t firstArg, VASVariant* result)
{
    // Only the instance kind itself: other objects read their members their own way.
    if (&typeid(*object) != &typeid(VASArrayInstance))
        return false;
    VASArrayInstance* array = static_cast<VASArrayInstance*>(object);
    const VASVariant* slot = array->FindPlainInheritedSlot(ctx.GetLookup(), name);
    VASCollectable* held = slot ? slot->GetClosureFunction() : nullptr;
    // The native check must come before the cast to VASNativeFunction below.
    if (!held || !static_cast<VASCallable*>(held)->IsNative())
        return false;
    const VASNativeMethod method = static_cast<VASNativeFunction*>(held)->GetMethod();
    // Compares the function, not the name, so push stored under another name also takes this path
    // and a replaced push does not.
    if (method == ArrayPush)
    {
        // What the built-in push does, without a call record: the arguments go from
        // their stack slots to the end of the elements.
        VASArrayElements& elements = array->Elements();
        elements.SetLengthAssigned(false);
        VASValueStack& stack = ctx.GetStack();
        // Argument 0 is on top of the stack and later ones lie below it: with firstArg 12 and two
        // arguments, slots 12 and 11 are appended in that order.
        for (uint32_t i = 0; i < argCount; ++i)
            elements.PushBack(*stack.At(firstArg - i));
        result->SetInt(int32_t(elements.GetLength()));
        return true;
    }
    // Another native: called as its invocation would call it, the function held for the
    // call (the method may remove it from the prototype).
    const VASVariant function(*slot);
    // A native function without a method still counts as handled, and the result stays as the
    // caller passed it.
    if (method)
    {
        VASCallInfo info(result, array, ctx, argCount, firstArg);
        method(info);
    }
    return true;
}

// valueOf shares the function of toString, so it yields text rather than the array. The null pair
// marks the end of the table.
const VASMethodEntry kVASArrayPrototypeMethods[] = {
    {"concat", ArrayConcat},     {"join", ArrayJoin},         {"pop", ArrayPop},
    {"push", ArrayPush},         {"reverse", ArrayReverse},   {"shift", ArrayShift},
    {"slice", ArraySlice},       {"splice", ArraySplice},     {"toString", ArrayToString},
    {"unshift", ArrayUnshift},   {"valueOf", ArrayToString},  {nullptr, nullptr},
};
