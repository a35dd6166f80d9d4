// The action handlers and the dispatch table. Adding an action is writing its handler
// and adding its row to kActionRows; codes without a row do nothing.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <typeinfo>

#include "script/vm/VASActivation.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassOperators.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASInterpreter.h"
#include "script/vm/VASLogContext.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/VASNativeLimits.h"
#include "script/vm/VASProfilingSink.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASDecodedActions.h"
#include "script/vm/actions/VASTimelineActions.h"
#include "script/vm/objects/VASBytecodeFunction.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/objects/VASSuperProxy.h"
#include "script/vm/values/VASNumberText.h"
#include "script/vm/values/VASOperators.h"
#include "script/vm/values/VASVariantObjects.h"

namespace
{
constexpr uint32_t kMaxWithDepth = 8;

inline void CountTextWork(VASRunContext& ctx, const VASVariant& value)
{
    if (value.GetType() == kVASTypeString)
        ctx.CountTextWork(value.GetHeldAtomNode());
}

// A record that makes, builds or walks many values (a Push, an array literal, an
// enumeration, a constant pool) counts toward the script time one unit per value, the
// engine having counted the record as one: the values past the first count here. A
// check that falls among them and finds the time spent stops the movie's scripts, which
// the engine sees before the next action (as it sees a push that met the stack's
// ceiling).
void CountValuesWork(VASRunContext& ctx, uint32_t values)
{
    if (values <= 1)
        return;
    if (VASScriptRoot* root = ctx.GetMovieRoot())
        root->CountScriptWork(values - 1);
}

// A count taken from the stack: the number truncated to 32 bits, where NaN, the
// infinities and counts beyond 32 bits give the most negative integer; negative counts
// take nothing, and a count never exceeds the values that lie below the `above` values
// the action itself uses.
// Compilers push counts as integers, which need no conversion.
inline uint32_t StackCount(VASRunContext& ctx, const VASVariant& value, uint32_t above)
{
    const int32_t n = value.GetType() == kVASTypeInteger ? value.GetInt() : VAS_TruncateToInt32(value.ToNumber(ctx));
    uint32_t count = n > 0 ? uint32_t(n) : 0;
    uint32_t top = ctx.GetStack().GetTopIndex();
    uint32_t available = top > above ? top - above : 0;
    return count < available ? count : available;
}

// The value k places below the top (undefined past the bottom).
VASVariant StackValue(VASRunContext& ctx, uint32_t k)
{
    VASVariant* slot = ctx.GetStack().Peek(k);
    return slot ? *slot : VASVariant();
}

// Values whose members a script can read or call; a declared class not built yet
// (LazyClass) answers through the constructor it is built into.
bool IsFaceValue(const VASVariant& value)
{
    VASVariantType type = value.GetType();
    return type == kVASTypeObject || type == kVASTypeCharacter || type == kVASTypeFunction ||
           type == kVASTypeLazyClass;
}

bool IsWrappable(const VASVariant& value)
{
    VASVariantType type = value.GetType();
    return type == kVASTypeBoolean || type == kVASTypeNumber || type == kVASTypeInteger || type == kVASTypeString;
}

// Calls a closure with the arguments on the stack below `firstArg`.
void CallClosure(VASRunContext& ctx, const VASClosureRef& closure, VASScriptable* self, uint32_t argCount,
                 uint32_t firstArg, const VASAtom* methodName, VASVariant* result)
{
    VASCallInfo info(result, self, ctx, argCount, firstArg);
    static_cast<VASCallable*>(closure.GetFunction())->Invoke(info, closure.GetFrame(), methodName);
}

const char* NameOf(VASScriptable* face)
{
    VASScriptTarget* character = face ? face->ToCharacter() : nullptr;
    return character ? character->GetName().GetText() : nullptr;
}

// --- Control flow --------------------------------------------------------------------

void ActionEnd(VASActionFrame& frame)
{
    // Try blocks registered before an End are never unwound nor finalised.
    for (; frame.tryCount > 0 && frame.ctx.GetTryCount() > 0; --frame.tryCount)
        frame.ctx.PopTry();
    frame.tryCount = 0;
    frame.EndInvocation();
}

void ActionReturn(VASActionFrame& frame)
{
    VAS_ReturnTop(frame.ctx.GetStack(), frame.result);
    frame.EndInvocation();
}

void ActionJump(VASActionFrame& frame)
{
    VASFieldReader reader(frame.fields, frame.fieldLength);
    int16_t offset = int16_t(reader.U16());
    if (reader.IsBad())
        return frame.Abort();
    int64_t destination = int64_t(frame.next) + offset;
    if (destination < 0 || destination >= int64_t(frame.dataLength))
    {
        frame.ctx.SetTarget(frame.entryTarget);
        frame.ctx.LogScriptError(" Error: Branch destination %d is out of action buffer bounds!\n", int(destination));
        frame.stopNow = true;
        return;
    }
    frame.next = uint32_t(destination);
}

void ActionIf(VASActionFrame& frame)
{
    VASFieldReader reader(frame.fields, frame.fieldLength);
    int16_t offset = int16_t(reader.U16());
    if (reader.IsBad())
        return frame.Abort();
    VASRunContext& ctx = frame.ctx;
    bool condition = ctx.GetStack().Top().ToBoolean(ctx);
    ctx.GetStack().Pop();
    if (!condition)
        return;
    int64_t destination = int64_t(frame.next) + offset;
    if (destination < int64_t(frame.start))
    {
        // Before the invocation's code: as a Jump out of the data.
        frame.ctx.SetTarget(frame.entryTarget);
        ctx.LogScriptError(" Error: Branch destination %d is out of action buffer bounds!\n", int(destination));
        frame.stopNow = true;
        return;
    }
    if (destination > int64_t(frame.end))
    {
        ctx.LogScriptError("Error: branch to offset %d - this section only runs to %d\n", int(destination),
                           int(frame.end));
        frame.next = frame.end;
        return;
    }
    frame.next = uint32_t(destination);
}

void ActionConstantPool(VASActionFrame& frame)
{
    VASLogContext log(frame.ctx.GetTarget());
    CountValuesWork(frame.ctx, frame.block.ProcessDeclDict(frame.ctx.GetRuntime(), frame.pc, frame.next, log));
}

// The action trace's line for one pushed item.
void TracePush(VASActionFrame& frame, uint8_t type, uint32_t number, bool bad, const VASVariant& value)
{
    VASRunContext& ctx = frame.ctx;
    switch (type)
    {
    case 1: ctx.LogAction("-------------- pushed '%f'\n", value.GetNumber()); break;
    case 2: ctx.LogAction("-------------- pushed NULL\n"); break;
    case 3: ctx.LogAction("-------------- pushed UNDEFINED\n"); break;
    case 4:
    {
        const char* kind = frame.HasLocalRegisters() ? "local" : "global";
        if (value.GetType() == kVASTypeObject)
            ctx.LogAction("-------------- pushed %s register[%d] = '%s' at %p\n", kind, int(number),
                          value.ToDebugAtom(ctx).GetText(), static_cast<void*>(value.GetObject()));
        else
            ctx.LogAction("-------------- pushed %s register[%d] = '%s'\n", kind, int(number),
                          value.ToDebugAtom(ctx).GetText());
        break;
    }
    case 5: ctx.LogAction("-------------- pushed %s\n", value.GetBool() ? "true" : "false"); break;
    case 6: ctx.LogAction("-------------- pushed double %f\n", value.GetNumber()); break;
    case 7: ctx.LogAction("-------------- pushed int32 %d\n", int(value.GetInt())); break;
    case 8:
    case 9:
        if (bad)
            ctx.LogAction("-------------- pushed 0\n");
        else
            ctx.LogAction("-------------- pushed '%s'\n", value.GetAtom().GetText());
        break;
    default: ctx.LogAction("-------------- pushed '%s'\n", value.GetAtom().GetText()); break;
    }
}

// Little-endian words of a Push record; the caller has checked that the bytes are there.
uint32_t PushedWord(const uint8_t* at)
{
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// A Push counts as one action up to the values the engine's loop pushes itself, and as
// its values beyond (see kVASLoopPushValues), on every path alike.
void CountPushedValues(VASActionFrame& frame, uint32_t values)
{
    if (values > kVASLoopPushValues)
        CountValuesWork(frame.ctx, values);
}

// A Push whose record was decoded: its literals are ready values, copied onto the stack;
// registers and pool entries are read now, as the byte path reads them.
void PushDecoded(VASActionFrame& frame, const VASDecodedAction& decoded)
{
    const bool trace = frame.trace;
    VAS_PushDecodedItems(frame, decoded, [&frame, trace](const VASPushItem& item, bool bad, const VASVariant& value) {
        if (trace)
            TracePush(frame, item.type, item.number, bad, value);
    });
    CountPushedValues(frame, decoded.itemCount);
    if (decoded.itemsCut)
        frame.Abort();  // the record ends inside an item
}

void ActionPush(VASActionFrame& frame)
{
    if (frame.decoded && frame.decoded->items)
        return PushDecoded(frame, *frame.decoded);
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    VASAtomTable* atoms = ctx.GetRuntime()->GetAtomTable();
    const bool trace = frame.trace;
    // The record is walked through a local cursor that stays in registers; every item
    // checks that its bytes lie before the record's end before it reads them.
    const uint8_t* at = frame.fields;
    const uint8_t* const end = at + frame.fieldLength;
    // Each item is built in its stack slot; when no slot can be had it is built aside
    // (its errors still logged) and dropped.
    VASVariant aside;
    uint32_t items = 0;
    while (at < end)
    {
        const uint8_t type = *at++;
        if (type > 9)
            continue;  // an unknown type byte is consumed alone
        static constexpr uint8_t kItemSize[10] = {0, 4, 0, 0, 1, 1, 8, 4, 1, 2};
        if (uint32_t(end - at) < kItemSize[type])
        {
            CountPushedValues(frame, items);
            return frame.Abort();  // the record ends inside the item
        }
        ++items;
        VASVariant* value = stack.PushUndefined();
        if (!value)
        {
            aside.SetUndefined();
            value = &aside;
        }
        uint32_t number = 0;
        bool bad = false;
        switch (type)
        {
        case 0:
        {
            VASFieldReader reader(at, uint32_t(end - at));
            value->SetAtom(reader.String(atoms, ctx.GetActionTextCache()));
            at = reader.Here();
            break;
        }
        case 1:
        {
            const uint32_t bits = PushedWord(at);
            at += 4;
            float single;
            std::memcpy(&single, &bits, sizeof single);
            value->SetNumber(double(single));
            break;
        }
        case 2: value->SetNull(); break;
        case 3: break;
        case 4:
        {
            number = *at++;
            // The slot holds undefined, so the register's value is copied straight in.
            if (frame.HasLocalRegisters())
                VAS_CopyRegister(VAS_LocalRegister(ctx, number), value);
            else if (number < 4)
                *value = ctx.GetGlobalRegister(number);
            else
                ctx.LogScriptError("Error: push register[%d] - register out of bounds\n", int(number));
            break;
        }
        case 5: value->SetBool(*at++ != 0); break;
        case 6:
        {
            // The SWF double: the high word first, each word little-endian.
            const uint64_t bits = uint64_t(PushedWord(at)) << 32 | PushedWord(at + 4);
            at += 8;
            double number64;
            std::memcpy(&number64, &bits, sizeof number64);
            value->SetNumber(number64);
            break;
        }
        case 7:
            value->SetInt(int32_t(PushedWord(at)));
            at += 4;
            break;
        default:
        {
            number = type == 8 ? at[0] : uint32_t(at[0] | at[1] << 8);
            at += type == 8 ? 1 : 2;
            if (number < frame.block.GetPoolSize())
                value->SetAtom(frame.block.GetPoolEntry(number));
            else
            {
                bad = true;
                ctx.LogScriptError("Error: DictLookup(%d) is out of bounds\n", int(number));
            }
            break;
        }
        }
        if (trace && value != &aside)
            TracePush(frame, type, number, bad, *value);
    }
    CountPushedValues(frame, items);
}

void ActionWith(VASActionFrame& frame)
{
    VASFieldReader reader(frame.fields, frame.fieldLength);
    uint32_t size = reader.U16();
    if (reader.IsBad())
        return frame.Abort();
    VASRunContext& ctx = frame.ctx;
    if (frame.trace)
        ctx.LogAction("-------------- with block start: stack size is %d\n", int(frame.withStack.Size()));
    VASVariant value = ctx.GetStack().Top();
    ctx.GetStack().Pop();
    if (frame.withStack.Size() >= kMaxWithDepth)
        return;
    uint64_t endOffset = uint64_t(frame.next) + size;
    if (endOffset > frame.dataLength)
        endOffset = frame.dataLength;
    if (value.GetType() == kVASTypeCharacter)
    {
        if (VASScriptTarget* character = value.ToCharacter(ctx))
            frame.withStack.PushBack(VASWithEntry(character, uint32_t(endOffset)));
        return;
    }
    VASVariant wrapper;
    VASScriptObject* object = value.ToObject(ctx);
    if (!object && IsWrappable(value))
    {
        ctx.WrapPrimitive(value, &wrapper);
        object = wrapper.GetObject();
    }
    if (object)
        frame.withStack.PushBack(VASWithEntry(object, uint32_t(endOffset)));
}

void ActionTry(VASActionFrame& frame)
{
    VASFieldReader reader(frame.fields, frame.fieldLength);
    uint8_t flags = reader.U8();
    reader.U16();
    reader.U16();
    reader.U16();
    if (flags & 0x04)
        reader.U8();
    if (reader.IsBad())
        return frame.Abort();
    VASRunContext& ctx = frame.ctx;
    ctx.LeaveTryBlocks(frame.pc, &frame.tryCount);
    VASTryBlock block;
    block.record = frame.fields;
    block.bodyStart = frame.next;
    block.stackDepth = ctx.GetStack().GetTopIndex();
    if (ctx.PushTry(block))
        ++frame.tryCount;
}

void ActionThrow(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    ctx.LeaveTryBlocks(frame.pc, &frame.tryCount);
    ctx.GetPendingException() = ctx.GetStack().Top();
    ctx.GetStack().Pop();
    frame.next = VAS_HandleThrow(frame, frame.pc);
}

void DefineFunctionCommon(VASActionFrame& frame, bool two)
{
    VASRunContext& ctx = frame.ctx;
    VASRuntime* runtime = ctx.GetRuntime();
    const VASLookupContext& lookup = ctx.GetLookup();
    VASAtomTable* atoms = runtime->GetAtomTable();
    VASFieldReader reader(frame.fields, frame.fieldLength);
    VASAtom name = reader.String(atoms);
    uint32_t paramCount = reader.U16();
    uint8_t registerCount = 0;
    uint16_t flags = 0;
    if (two)
    {
        registerCount = reader.U8();
        flags = reader.U16();
    }
    VArray<VASBytecodeFunction::Param, VRelocateByCopyTraits<VASBytecodeFunction::Param>> params;
    for (uint32_t i = 0; i < paramCount && !reader.IsBad(); ++i)
    {
        VASBytecodeFunction::Param param;
        if (two)
            param.reg = reader.U8();
        param.name = reader.String(atoms);
        if (!params.PushBack(param))
            break;
    }
    uint32_t codeSize = reader.U16();
    if (reader.IsBad())
        return frame.Abort();

    VASBytecodeFunction* function =
        VASBytecodeFunction::Create(ctx, &frame.block, frame.next, codeSize, frame.withStack,
                                    two ? VASBytecodeFunction::kDefineFunction2 : VASBytecodeFunction::kDefineFunction);
    uint64_t after = uint64_t(frame.next) + codeSize;
    frame.next = after < frame.end ? uint32_t(after) : frame.end;
    if (!function)
        return;
    function->SetName(name);
    function->SetFlags(flags);
    function->SetRegisterCount(registerCount);
    for (const VASBytecodeFunction::Param& param : params)
        function->AddParam(param.reg, param.name);

    VASClosureRef closure(function, ctx.GetActivation(0));
    VASVariant value;
    value.SetClosure(closure);
    if (VASProtoObject* prototype = VASProtoObject::Create(lookup, runtime->GetPrototype(kVASBuiltinObject)))
    {
        VASProtoObject::LinkConstructor(lookup, prototype, closure);
        prototype->ReleaseChecked();
    }
    function->ReleaseChecked();
    if (!name.IsEmpty())
    {
        if (VASScriptTarget* target = ctx.GetTarget())
            target->SetMemberRaw(lookup, name, value, 0);
        VAS_RegisterScriptFunction(ctx.GetMovieRoot(), static_cast<VASBytecodeFunction*>(closure.GetFunction()),
                                   name);
    }
    else
        ctx.GetStack().Push(value);
}

void ActionDefineFunction(VASActionFrame& frame)
{
    DefineFunctionCommon(frame, false);
}

void ActionDefineFunction2(VASActionFrame& frame)
{
    DefineFunctionCommon(frame, true);
}

// Skips the `count` actions after the WaitForFrame when the frame is not loaded yet.
void WaitForFrameSkip(VASActionFrame& frame, VASScriptTarget* sprite, int64_t frameNumber, bool known,
                      uint32_t count)
{
    if (!sprite || !known || frameNumber < 0)
        return;
    uint32_t frames = sprite->GetFrameCount();
    if (frames == 0)
        return;
    uint64_t wanted = uint64_t(frameNumber) < frames ? uint64_t(frameNumber) : frames - 1;
    if (wanted < sprite->GetLoadedFrameCount())
        return;
    uint64_t at = frame.next;
    for (uint32_t i = 0; i < count; ++i)
    {
        if (at >= frame.end)
        {
            frame.ctx.LogScriptError("Error: WaitForFrame branch to offset %d - this section only runs to %d\n",
                                     int(at), int(frame.end));
            return;
        }
        uint8_t code = frame.bytes[at];
        if (code < 0x80)
            at += 1;
        else if (at + 3 <= frame.end)
            at += 3 + (uint32_t(frame.bytes[at + 1]) | uint32_t(frame.bytes[at + 2]) << 8);
        else
            at = uint64_t(frame.end) + 1;
    }
    if (at > frame.end)
    {
        frame.ctx.LogScriptError("Error: WaitForFrame branch to offset %d - this section only runs to %d\n", int(at),
                                 int(frame.end));
        return;
    }
    frame.next = uint32_t(at);
}

VASScriptTarget* TargetSprite(VASActionFrame& frame)
{
    VASScriptTarget* target = frame.ctx.GetTarget();
    return target && !frame.ctx.IsTargetInvalid() ? target->ToSprite() : nullptr;
}

void ActionWaitForFrame(VASActionFrame& frame)
{
    VASFieldReader reader(frame.fields, frame.fieldLength);
    uint32_t number = reader.U16();
    uint32_t count = reader.U8();
    if (reader.IsBad())
        return frame.Abort();
    WaitForFrameSkip(frame, TargetSprite(frame), number, true, count);
}

void ActionWaitForFrame2(VASActionFrame& frame)
{
    VASFieldReader reader(frame.fields, frame.fieldLength);
    uint32_t count = reader.U8();
    if (reader.IsBad())
        return frame.Abort();
    VASRunContext& ctx = frame.ctx;
    VASVariant value = ctx.GetStack().Top();
    ctx.GetStack().Pop();
    if (ctx.IsTargetInvalid())
        return;
    VASScriptTarget* sprite = nullptr;
    uint32_t number = 0;
    bool known = VAS_ResolveFrameArgument(ctx, value, &sprite, &number);
    WaitForFrameSkip(frame, sprite, number, known, count);
}

// --- Values and variables ------------------------------------------------------------

void ActionPop(VASActionFrame& frame)
{
    frame.ctx.GetStack().Pop();
}

void ActionStoreRegister(VASActionFrame& frame)
{
    VASFieldReader reader(frame.fields, frame.fieldLength);
    uint8_t r = reader.U8();
    if (reader.IsBad())
        return frame.Abort();
    VASRunContext& ctx = frame.ctx;
    const VASVariant& value = ctx.GetStack().Top();
    if (frame.HasLocalRegisters())
        VAS_LocalRegister(ctx, r) = value;
    else if (r < 4)
        ctx.GetGlobalRegister(r) = value;
    else
        ctx.LogScriptError("Error: StoreRegister[%d] - register out of bounds!", int(r));
    if (frame.trace)
        ctx.LogAction("-------------- %s register[%d] = '%s'\n", frame.HasLocalRegisters() ? "local" : "global",
                      int(r), value.ToDebugAtom(ctx).GetText());
}

// The slot of a plain name that is a local of the innermost scope, for a read that no
// with scope comes before: what the full lookup would find first, without building its
// request. Null when the full lookup must answer: a path, a special name read before the
// locals (NaN, Infinity, -Infinity), a value that a getter, a handler or a class build
// stands for, or a name the innermost scope does not hold.
const VASVariant* InnermostLocalFor(VASRunContext& ctx, VASAtomNode* name)
{
    VASActivation* activation = ctx.GetMadeActivation(0);
    if (!activation || activation->locals.IsEmpty())
        return nullptr;
    const VASLookupContext& lookup = ctx.GetLookup();
    const VASVariant* slot = activation->locals.Find(VASNameKey{name, lookup.IsCaseSensitive()});
    if (!slot)
        return nullptr;
    const VASVariantType type = slot->GetType();
    if (type == kVASTypeProperty || type == kVASTypeLazyClass || type == kVASTypeResolveHandler)
        return nullptr;
    if (!VASAtomNode::IsKnownPlain(name) && VASAtom(name).IsPath())
        return nullptr;
    // Compared by identity, a name that is no built-in one is none of the special names.
    if (lookup.IsCaseSensitive() && !VASAtomNode::MayBeBuiltin(name, true))
        return slot;
    VASRuntime* runtime = lookup.runtime;
    for (VASBuiltin special : {kVASBuiltinNaN, kVASBuiltinInfinity, kVASBuiltinMinusInfinity})
    {
        const VASAtom& specialName = runtime->GetBuiltin(special);
        if (specialName.GetNode() == name ||
            (!lookup.IsCaseSensitive() && specialName.EqualsVersioned(VASAtom(name), false)))
            return nullptr;
    }
    return slot;
}

// Whether a read of `this` (the very atom: another case goes the general way) finds the
// target: no with scope, and no function scope whose locals, or the scopes around it,
// could hold the name. The target's own members come after `this` in the chain, so a
// member of that name does not matter; the special names and a path cannot be `this`,
// and a text that short counts no work.
bool ReadsThisAsTarget(VASRunContext& ctx, const VASActionFrame& frame, const VASAtomNode* name)
{
    if (!frame.withStack.IsEmpty() || frame.trace || !ctx.GetTarget() ||
        name != ctx.GetRuntime()->GetBuiltin(kVASBuiltinThis).GetNode())
        return false;
    const VASActivation* activation = ctx.GetMadeActivation(0);
    return !activation || (activation->locals.IsEmpty() && !activation->GetParent());
}

void ActionGetVariable(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASRuntime* runtime = ctx.GetRuntime();
    VASVariant& top = ctx.GetStack().Top();
    if (top.GetType() == kVASTypeString && frame.withStack.IsEmpty() && !frame.trace)
    {
        VASAtomNode* node = top.GetAtomNode();
        // Every handler reads `this`. When it finds the target, no local holds it; a
        // target left by a removal is left first, below.
        if (ctx.GetTarget() == frame.entryTarget && ReadsThisAsTarget(ctx, frame, node))
        {
            top.SetCharacter(ctx.GetTarget());
            return;
        }
        // Function bodies read their parameters and locals by name over and over.
        if (const VASVariant* slot = InnermostLocalFor(ctx, node))
        {
            // Overwriting the name drops its count; the local's slot is the scope's, not
            // the stack's, so it stays valid.
            top = *slot;
            return;
        }
    }
    // A tellTarget target the script removed: names are read on the clip that owns it.
    // Only then can `this` answer the target where the test above did not.
    if (ctx.GetTarget() != frame.entryTarget)
    {
        VAS_LeaveRemovedTarget(frame);
        if (top.GetType() == kVASTypeString && ReadsThisAsTarget(ctx, frame, top.GetAtomNode()))
        {
            top.SetCharacter(ctx.GetTarget());
            return;
        }
    }
    CountTextWork(ctx, top);
    VASAtom name = top.ToAtom(ctx);
    if (ctx.SameName(name, runtime->GetBuiltin(kVASBuiltinNaN)))
        top.SetNumber(std::nan(""));
    else if (ctx.SameName(name, runtime->GetBuiltin(kVASBuiltinInfinity)))
        top.SetNumber(HUGE_VAL);
    else if (ctx.SameName(name, runtime->GetBuiltin(kVASBuiltinMinusInfinity)))
        top.SetNumber(-HUGE_VAL);
    else
    {
        top.SetUndefined();
        VASVariableRequest request;
        request.name = name;
        request.result = &top;
        request.withStack = &frame.withStack;
        ctx.ReadVariable(request);
    }
    if (frame.trace)
        ctx.LogAction("-- get var: %s=%s\n", name.GetText(), top.ToDebugAtom(ctx).GetText());
}

void ActionSetVariable(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    if (ctx.GetTarget() != frame.entryTarget)
        VAS_LeaveRemovedTarget(frame);
    VASValueStack& stack = ctx.GetStack();
    CountTextWork(ctx, stack.Second());
    VASAtom name = stack.Second().ToAtom(ctx);
    VASVariant value = stack.Top();
    ctx.SetVariable(name, value, &frame.withStack, true);
    if (frame.trace)
        ctx.LogAction("-- set var: %s \n", name.GetText());
    stack.Pop(2);
}

void ActionDefineLocal(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    VASAtom name = stack.Second().ToAtom(ctx);
    VASVariant value = stack.Top();
    if (frame.IsFunctionBody())
        ctx.AssignLocal(name, value);
    else
        ctx.SetVariable(name, value, &frame.withStack, true);
    stack.Pop(2);
}

void ActionDefineLocal2(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    if (frame.IsFunctionBody())
        ctx.DeclareLocal(ctx.GetStack().Top().ToAtom(ctx));
    ctx.GetStack().Pop();
}

void ActionTrace(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASVariant ignored;
    {
        VASCallInfo info(&ignored, nullptr, ctx, 1, ctx.GetStack().GetTopIndex());
        VAS_Trace(info);
    }
    ctx.GetStack().Pop();
}

// Enumerate, its names counted as the values of a Push.
void EnumerateCounted(VASRunContext& ctx, const VASVariant& value)
{
    const uint32_t before = ctx.GetStack().GetTopIndex();
    ctx.Enumerate(value);
    const uint32_t after = ctx.GetStack().GetTopIndex();
    CountValuesWork(ctx, after > before ? after - before : 0);
}

void ActionEnumerate(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASAtom name = ctx.GetStack().Top().ToAtom(ctx);
    ctx.GetStack().Pop();
    VASVariant value;
    VASVariableRequest request;
    request.name = name;
    request.result = &value;
    request.withStack = &frame.withStack;
    ctx.ReadVariable(request);
    EnumerateCounted(ctx, value);
}

void ActionEnumerate2(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASVariant value = ctx.GetStack().Top();
    ctx.GetStack().Pop();
    EnumerateCounted(ctx, value);
}

// Arrays hold at most 2^31 - 1 elements; larger indices are ordinary member names.
constexpr double kMaxArrayIndex = 2147483646.0;

// The element index of a number name on an Array: the truncated number when it is not
// negative. Other names (and negative numbers, read by their text) are members.
bool ArrayElementIndex(VASRunContext& ctx, VASScriptable* face, const VASVariant& name, uint32_t* index)
{
    if (!face || face->GetObjectType() != kVASObjectArray || !name.IsNumber())
        return false;
    double n = std::trunc(name.ToNumber(ctx));
    if (!(n >= 0 && n <= kMaxArrayIndex))
        return false;
    *index = uint32_t(n);
    return true;
}

VASAtom IndexName(VASRunContext& ctx, uint32_t index)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", index);
    return ctx.GetLookup().Intern(digits);
}

// The object of an Object value when it is a plain object of the base class itself, whose
// member access no subclass changes, read by a movie that compares names exactly;
// otherwise null and the member goes the general way.
VASScriptObject* ExactPlainObject(VASRunContext& ctx, const VASVariant& value)
{
    if (value.GetType() != kVASTypeObject || !ctx.GetLookup().IsCaseSensitive())
        return nullptr;
    // An Object value holds a script object or null.
    VASScriptObject* object = static_cast<VASScriptObject*>(value.GetCollectable());
    return object && &typeid(*object) == &typeid(VASScriptObject) ? object : nullptr;
}

// The names whose reads and writes a plain object handles apart from its member table
// (compared as atoms: the caller reads names exactly).
bool IsSpecialMemberName(VASRuntime* runtime, const VASAtomNode* name)
{
    return name == runtime->GetBuiltin(kVASBuiltinProto).GetNode() ||
           name == runtime->GetBuiltin(kVASBuiltinResolve).GetNode() ||
           name == runtime->GetBuiltin(kVASBuiltinOnEnterFrame).GetNode();
}

// The own member slot a plain object answers a read of `name` with when the read needs
// nothing but the slot: no getter, resolver or class placeholder to run, and a lookup
// nesting far from its limit. Null sends the read the general way, which gives the same
// value for every other case.
const VASVariant* PlainOwnMemberForRead(VASRunContext& ctx, const VASVariant& object, const VASVariant& nameValue)
{
    if (!nameValue.IsString())
        return nullptr;
    VASScriptObject* plain = ExactPlainObject(ctx, object);
    VASRuntime* runtime = ctx.GetRuntime();
    if (!plain || runtime->LookupDepth() >= uint32_t(VASScriptable::kMaxPrototypeChain) ||
        IsSpecialMemberName(runtime, nameValue.GetAtomNode()))
        return nullptr;
    // The name is read exactly (ExactPlainObject), so its node is the key.
    const VASVariant* slot = plain->FindOwnSlot(VASNameKey{nameValue.GetAtomNode(), true});
    return slot && slot->GetType() <= kVASTypeFunction && slot->GetType() != kVASTypeUnset ? slot : nullptr;
}

// The own member slot a write of `value` to `name` may store into directly: a plain
// object's existing, writable data member without watchpoints, and a value that is not
// a getter-setter pair. Null sends the write the general way.
VASVariant* PlainOwnMemberForWrite(VASRunContext& ctx, const VASVariant& object, const VASVariant& nameValue,
                                   const VASVariant& value)
{
    if (!nameValue.IsString() || value.GetType() == kVASTypeProperty)
        return nullptr;
    VASScriptObject* plain = ExactPlainObject(ctx, object);
    if (!plain || plain->HasWatchpoints() || IsSpecialMemberName(ctx.GetRuntime(), nameValue.GetAtomNode()))
        return nullptr;
    VASVariant* slot = plain->FindOwnSlot(VASNameKey{nameValue.GetAtomNode(), true});
    if (!slot || slot->GetType() == kVASTypeProperty || (slot->GetAttributes() & kVASAttrReadOnly))
        return nullptr;
    return slot;
}

// The function a class slot of _global holds without anything having to run: a Function
// value's function, or the built constructor of a declared class; null otherwise.
VASCallable* BuiltClassFunction(VASRuntime* runtime, const VASVariant* slot)
{
    if (!slot)
        return nullptr;
    if (slot->GetType() == kVASTypeFunction)
        return static_cast<VASCallable*>(slot->GetClosure().GetFunction());
    if (slot->GetType() == kVASTypeLazyClass)
    {
        VASLazyClassEntry* entry = runtime->FindLazyClass(slot->GetAtom());
        return entry ? entry->constructor : nullptr;
    }
    return nullptr;
}

// The answer of "length" on a text: a read wraps the text in a new String object whose
// own placeholder answers the character count. When the wrapper would be exactly that
// (_global.String holds the built-in String constructor, Object is another function, and
// the prototype's "constructor" leads back to String, so String's own object is made and
// only its native body runs), the count is answered without making it. False sends the
// read the general way.
bool PrimitiveStringLength(VASRunContext& ctx, const VASVariant& text, const VASVariant& nameValue, int32_t* length)
{
    if (!text.IsString() || !nameValue.IsString())
        return false;
    VASRuntime* runtime = ctx.GetRuntime();
    VASScriptObject* global = runtime->GetGlobal();
    if (nameValue.GetAtomNode() != runtime->GetBuiltin(kVASBuiltinLength).GetNode() || !global)
        return false;
    const VASLookupContext& lookup = ctx.GetLookup();
    const VASAtom& className = runtime->GetBuiltin(kVASBuiltinString);
    VASLazyClassEntry* entry = runtime->FindLazyClass(className);
    VASCallable* string = entry ? entry->constructor : nullptr;
    if (!string || BuiltClassFunction(runtime, global->FindOwnSlot(lookup, className)) != string)
        return false;
    // With String standing in for Object the construction takes another path.
    const VASVariant* objectSlot = global->FindOwnSlot(lookup, runtime->GetBuiltin(kVASBuiltinObject));
    if (objectSlot && objectSlot->GetType() == kVASTypeFunction && objectSlot->GetClosure().GetFunction() == string)
        return false;
    // The object construction picks the maker through the prototype's "constructor".
    VASCallable* maker = string;
    VASVariantObjects::ConstructionPrototype(string, ctx, &maker);
    if (maker != string)
        return false;
    *length = int32_t(text.GetAtom().GetLength());
    return true;
}

// Every read but a plain object's own data member.
[[gnu::noinline]] void GetMemberGeneral(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    int32_t length = 0;
    if (PrimitiveStringLength(ctx, stack.Second(), stack.Top(), &length))
    {
        if (frame.trace)
            ctx.LogAction("-- GetMember %s=%d\n", stack.Top().GetAtom().GetText(), int(length));
        stack.Pop();
        stack.Top().SetInt(length);
        return;
    }
    VASVariant object = stack.Second();
    VASScriptable* objectFace = IsFaceValue(object) ? object.ToScriptable(ctx) : nullptr;
    uint32_t index = 0;
    if (ArrayElementIndex(ctx, objectFace, stack.Top(), &index))
    {
        // The element itself: undefined past the end or for a hole, never a prototype's.
        VASVariant element;
        if (!objectFace->GetMemberRaw(ctx.GetLookup(), IndexName(ctx, index), &element) ||
            element.GetType() == kVASTypeUnset)
            element.SetUndefined();
        if (frame.trace)
            ctx.LogAction("-- GetMember %p[%d]=%s\n", static_cast<void*>(objectFace), int(index),
                          element.ToDebugAtom(ctx).GetText());
        stack.Pop();
        stack.Top() = element;
        return;
    }
    VASAtom name = stack.Top().ToAtom(ctx);
    VASVariant value;
    if (IsFaceValue(object))
        ctx.GetMemberResolved(objectFace, name, &value);
    else if (IsWrappable(object))
    {
        VASVariant wrapper;
        ctx.WrapPrimitive(object, &wrapper);
        if (VASScriptable* face = wrapper.ToScriptable(ctx))
            ctx.GetMemberResolved(face, name, &value);
    }
    if (value.GetType() == kVASTypeUnset)
        value.SetUndefined();
    if (frame.trace)
        ctx.LogAction("-- GetMember %s=%s\n", name.GetText(), value.ToDebugAtom(ctx).GetText());
    stack.Pop();
    stack.Top() = value;
}

// The read of a plain object's own data member is the one loops run most. It is compiled
// with everything it calls in line (the value copies and releases and the stack's
// accessors), which the compiler's growth limits for a translation unit this large would
// otherwise leave out of line; every other read goes the general way.
[[gnu::flatten]] void ActionGetMember(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    VASVariant& object = stack.Second();
    if (const VASVariant* slot = PlainOwnMemberForRead(ctx, object, stack.Top()))
    {
        if (frame.trace)
            ctx.LogAction("-- GetMember %s=%s\n", stack.Top().GetAtom().GetText(), slot->ToDebugAtom(ctx).GetText());
        // The member replaces the object under the name; the copy is taken before the
        // object's reference goes, which may free the object and its slot.
        object = *slot;
        stack.Pop();
        return;
    }
    GetMemberGeneral(frame);
}

// Every write but the replacement of a plain object's own writable data member.
[[gnu::noinline]] void SetMemberGeneral(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    VASVariant object = StackValue(ctx, 2);
    VASVariant value = stack.Top();
    VASScriptable* face = IsFaceValue(object) ? object.ToScriptable(ctx) : nullptr;
    uint32_t index = 0;
    if (ArrayElementIndex(ctx, face, stack.Second(), &index))
    {
        VAS_ArraySetElementGrow(face->ToScriptObject(), index, value);
        if (frame.trace)
            ctx.LogAction("-- SetMember %p[%d]=%s\n", static_cast<void*>(face), int(index),
                          value.ToDebugAtom(ctx).GetText());
        stack.Pop(3);
        return;
    }
    VASAtom name = stack.Second().ToAtom(ctx);
    if (face)
        face->SetMember(ctx, name, value, 0);
    if (frame.trace)
        ctx.LogAction(face ? "-- SetMember %s.%s=%s\n" : "- SetMember %s.%s=%s on invalid object\n",
                      object.ToDebugAtom(ctx).GetText(), name.GetText(), value.ToDebugAtom(ctx).GetText());
    stack.Pop(3);
}

// Compiled with everything it calls in line, as the member read is.
[[gnu::flatten]] void ActionSetMember(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    // The object stays held by its stack slot while the member is stored.
    const uint32_t topIndex = stack.GetTopIndex();
    const VASVariant* objectSlot = topIndex >= 2 ? stack.At(topIndex - 2) : nullptr;
    if (VASVariant* slot = objectSlot ? PlainOwnMemberForWrite(ctx, *objectSlot, stack.Second(), stack.Top()) : nullptr)
    {
        *slot = stack.Top();
        if (frame.trace)
        {
            ctx.LogAction("-- SetMember %s.%s=%s\n", objectSlot->ToDebugAtom(ctx).GetText(),
                          stack.Second().GetAtom().GetText(), stack.Top().ToDebugAtom(ctx).GetText());
        }
        stack.Pop(3);
        return;
    }
    SetMemberGeneral(frame);
}

// --- Calls ---------------------------------------------------------------------------

// Refills a call's memo after a full lookup found `name` on `target`; a target that
// cannot say where leaves the memo empty.
[[gnu::noinline]] void RefillCallMemo(VASCallMemo& memo, VASScriptTarget* target, const VASAtom& name)
{
    memo.epoch = 0;
    // Read before the slot is found: a change after it leaves the memo out of date, one
    // before it is what the slot's lookup sees.
    const uint64_t epoch = VAS_RememberedSlotsEpoch();
    const VASLookupContext* lookup = nullptr;
    const VASVariant* slot = target->RememberCallSlot(name, &lookup);
    if (!slot || !lookup || !lookup->runtime)
        return;
    memo.name = name;
    memo.target = target;
    memo.slot = slot;
    memo.lookup = lookup;
    memo.runtime = lookup->runtime;
    memo.caseSensitive = lookup->IsCaseSensitive();
    memo.epoch = epoch;
}

// Whether the memo answers for `name` on `target` now: the slot it remembers is the one
// GetMemberRaw would read (see VASCallMemo).
inline bool CallMemoHolds(const VASCallMemo& memo, const VASScriptTarget* target, const VASAtomNode* name)
{
    if (memo.name.GetNode() != name || memo.target != target || memo.epoch != VAS_RememberedSlotsEpoch())
        return false;
    // The name's marks are read again: a built-in or member name is never remembered,
    // and a runtime made later on the same atoms could mark it.
    const VASLookupContext& lookup = *memo.lookup;
    return lookup.runtime == memo.runtime && lookup.IsCaseSensitive() == memo.caseSensitive &&
           !(name->hashAndFlags & VASAtomNode::kFlagCharacterMember) &&
           !VASAtomNode::MayBeBuiltin(name, memo.caseSensitive) &&
           memo.runtime->LookupDepth() < uint32_t(VASScriptable::kMaxPrototypeChain);
}

// The member `name` of the call's target, as GetMemberRaw answers it; a decoded call
// reads it from the slot its memo remembers while the memo holds, and remembers it
// afresh after a full lookup that found it.
[[gnu::always_inline]] inline bool ReadTargetMember(VASActionFrame& frame, VASScriptTarget* target,
                                                     const VASAtom& name, VASVariant* out)
{
    VASCallMemo* memo = frame.decoded ? frame.decoded->callMemo : nullptr;
    if (memo && CallMemoHolds(*memo, target, name.GetNode()))
    {
        *out = *memo->slot;
        return true;
    }
    if (!target->GetMemberRaw(frame.ctx.GetLookup(), name, out))
        return false;
    if (memo)
        RefillCallMemo(*memo, target, name);
    return true;
}

// Compiled with everything it calls in line, as the member read is: the name's and the
// callee's releases and the stack's accessors would otherwise stay calls on every call.
[[gnu::flatten]] void ActionCallFunction(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    VASVariant callee;
    VASVariant owner;
    // A plain name's owner comes as its face (held by the with-stack, the context or
    // the runtime); a path's as a value.
    VASScriptable* ownerFace = nullptr;
    // The name is read from its stack slot, which stays until the call's operands are
    // popped; what it names lands in `callee` (left undefined, as good as the name for
    // what follows, when nothing has it).
    const VASVariant& nameValue = stack.Top();
    const bool byName = nameValue.IsString();
    const VASAtom name(byName ? nameValue.GetAtomNode() : nullptr);
    if (!byName)
        callee = nameValue;
    else if (!VASAtomNode::IsKnownPlain(name.GetNode()) ||
             !ctx.ReadsTargetAndGlobalOnly(name.GetNode(), &frame.withStack))
        ctx.ReadVariable({name, &callee, &frame.withStack, nullptr, &owner, &ownerFace, 0});
    else if (VASScriptTarget* target = ctx.GetTarget(); ReadTargetMember(frame, target, name, &callee))
    {
        // Found where ReadVariable would look first: only what it does with the value
        // remains.
        ownerFace = target;
        const VASVariantType type = callee.GetType();
        if (type == kVASTypeLazyClass || type == kVASTypeProperty || type == kVASTypeResolveHandler)
            ctx.FinishRead({name, &callee, &frame.withStack, nullptr, &owner, &ownerFace, 0}, true);
    }
    else
        ctx.ReadVariable(
            {name, &callee, &frame.withStack, nullptr, &owner, &ownerFace, VASVariableRequest::kTargetAsked});
    const uint32_t argCount = StackCount(ctx, stack.Second(), 2);
    const uint32_t top = stack.GetTopIndex();
    const uint32_t firstArg = top >= 2 ? top - 2 : 0;
    VASVariant result;
    if (callee.GetType() == kVASTypeFunction)
    {
        // `callee` holds the function and its frame for the call: no closure of our own.
        if (VASCollectable* function = callee.GetClosureFunction())
        {
            VASScriptable* self = ownerFace ? ownerFace : (IsFaceValue(owner) ? owner.ToScriptable(ctx) : nullptr);
            VASCallInfo info(&result, self, ctx, argCount, firstArg);
            info.functionHeld = true;
            info.targetHeld = frame.entryTarget;
            static_cast<VASCallable*>(function)->Invoke(info, callee.GetClosureFrame(), nullptr);
        }
        else
            ctx.LogScriptError("Error: CallFunction - attempt to call invalid function\n");
    }
    else
    {
        VASScriptable* calleeFace = callee.GetType() == kVASTypeObject ? callee.ToScriptable(ctx) : nullptr;
        if (calleeFace && calleeFace->IsSuper())
            VAS_Invoke(callee, &result, calleeFace, ctx, argCount, firstArg, name.GetText());
        else if (!callee.IsFunctionLike())
            ctx.LogScriptError("Error: CallFunction - '%s' is not a function\n", name.GetText());
        else
        {
            VASClosureRef closure = callee.ToClosure(ctx);
            if (closure.IsEmpty())
                ctx.LogScriptError("Error: CallFunction - attempt to call invalid function\n");
            else
            {
                VASScriptable* self = ownerFace ? ownerFace : (IsFaceValue(owner) ? owner.ToScriptable(ctx) : nullptr);
                CallClosure(ctx, closure, self, argCount, firstArg, nullptr, &result);
            }
        }
    }
    // The result replaces the count (a count that was the bottom value is popped with
    // the rest, and the result pushed).
    if (stack.GetTopIndex() > argCount + 1)
    {
        stack.Pop(argCount + 1);
        stack.Top() = static_cast<VASVariant&&>(result);
        return;
    }
    stack.Pop(argCount + 2);
    stack.Push(static_cast<VASVariant&&>(result));
}

void ActionCallMethod(VASActionFrame& frame)
{
    if (VAS_TryMethodShortcut(frame.ctx))
        return;
    VASRunContext& ctx = frame.ctx;
    VASRuntime* runtime = ctx.GetRuntime();
    VASValueStack& stack = ctx.GetStack();
    VASVariant nameValue = stack.Top();
    // Held for the call: the method may drop the last other reference.
    VASVariant object = StackValue(ctx, 1);
    uint32_t argCount = StackCount(ctx, StackValue(ctx, 2), 3);
    uint32_t top = stack.GetTopIndex();
    uint32_t firstArg = top >= 3 ? top - 3 : 0;
    VASVariant result;
    VASAtom name = nameValue.IsUndefined() ? runtime->GetBuiltin(kVASBuiltinEmpty) : nameValue.ToAtom(ctx);

    if (name.IsEmpty())
    {
        VASScriptable* face = object.GetType() == kVASTypeObject ? object.ToScriptable(ctx) : nullptr;
        if (face && face->IsSuper())
            VAS_Invoke(object, &result, face, ctx, argCount, firstArg, nullptr);
        else if (object.IsFunctionLike())
        {
            VASVariant thisValue;
            VASVariableRequest request;
            request.name = runtime->GetBuiltin(kVASBuiltinThis);
            request.result = &thisValue;
            request.withStack = &frame.withStack;
            request.flags = VASVariableRequest::kQuiet;
            ctx.GetVariableRaw(request);
            VASScriptable* self = IsFaceValue(thisValue) ? thisValue.ToScriptable(ctx) : nullptr;
            VASClosureRef closure = object.ToClosure(ctx);
            if (!closure.IsEmpty())
                CallClosure(ctx, closure, self, argCount, firstArg, nullptr, &result);
        }
        else
            ctx.LogScriptError("Error: CallMethod \"as a function\" - pushed object is not a function object\n");
    }
    else if (object.IsFunctionLike())
    {
        // A static method: a member of the function object itself.
        VASScriptObject* function = object.ToObject(ctx);
        VASVariant method;
        if (!function)
            ctx.LogScriptError("Error: Function is not an object for static method '%s'.\n", name.GetText());
        else if (!ctx.GetMemberResolved(function, name, &method) && method.IsUndefined())
            ctx.LogScriptError("Error: Static method '%s' is not found.\n", name.GetText());
        else if (!method.IsFunctionLike() || method.ToClosure(ctx).IsEmpty())
            ctx.LogScriptError("Error: Invoked method (%s) is not a function\n", name.GetText());
        else
            CallClosure(ctx, method.ToClosure(ctx), function, argCount, firstArg, &name, &result);
    }
    else if (IsFaceValue(object) || IsWrappable(object))
    {
        VASVariant wrapper;
        VASScriptable* face = nullptr;
        if (IsFaceValue(object))
            face = object.ToScriptable(ctx);
        else
        {
            ctx.WrapPrimitive(object, &wrapper);
            face = wrapper.ToScriptable(ctx);
        }
        if (!face)
            ctx.LogScriptError("Error: CallMethod - '%s' on invalid object.\n", name.GetText());
        else
        {
            VASScriptTarget* character = face->ToCharacter();
            if (character && (character->ReadCharacterFlags() & VASScriptTarget::kFlagUnloaded))
                frame.skipStopCheck = true;
            VASSuperProxy* proxy = face->IsSuper() ? static_cast<VASSuperProxy*>(face->ToScriptObject()) : nullptr;
            if (proxy)
            {
                // The proxy moves to the prototype that defines the method, so the
                // method's own super climbs from there.
                int links = 0;
                for (VASScriptObject* p = proxy->GetSuperPrototype(); p && links <= VASScriptable::kMaxPrototypeChain;
                     p = p->GetPrototype(), ++links)
                {
                    VASVariant found;
                    if (p->FindMember(ctx.GetLookup(), name, &found))
                    {
                        proxy->RedirectPrototype(p);
                        break;
                    }
                }
            }
            VASVariant method;
            bool found = ctx.GetMemberResolved(face, name, &method);
            const char* owner = NameOf(face);
            if (!found && method.IsUndefined())
            {
                if (owner)
                    ctx.LogScriptError("Error: CallMethod - can't find method %s.%s\n", owner, name.GetText());
                else
                    ctx.LogScriptError("Error: CallMethod - can't find method %s\n", name.GetText());
            }
            else if (VAS_CallNative(ctx, method, face, argCount, firstArg, &result))
            {
                // A native method ran straight off the stack.
            }
            else if (method.IsFunctionLike())
            {
                VASClosureRef closure = method.ToClosure(ctx);
                if (closure.IsEmpty())
                {
                    if (owner)
                        ctx.LogScriptError("Error: Invoked method (%s.%s) is null\n", owner, name.GetText());
                    else
                        ctx.LogScriptError("Error: Invoked method (%s) is null\n", name.GetText());
                }
                else
                    CallClosure(ctx, closure, face, argCount, firstArg, &name, &result);
            }
            else if (owner)
                ctx.LogScriptError("Error: CallMethod - '%s.%s' is not a method\n", owner, name.GetText());
            else
                ctx.LogScriptError("Error: CallMethod - '%s' is not a method\n", name.GetText());
            if (proxy)
                proxy->RestorePrototype();
        }
    }
    else
        ctx.LogScriptError("Error: CallMethod - '%s' on invalid object.\n", name.GetText());
    stack.Pop(argCount + 3);
    stack.Push(static_cast<VASVariant&&>(result));
}

// --- Construction and literals -------------------------------------------------------

// args... n name -> the new object (undefined when it could not be made).
void ActionNewObject(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    VASAtom name = stack.Top().ToAtom(ctx);
    uint32_t argCount = StackCount(ctx, stack.Second(), 2);
    stack.Pop(2);
    if (frame.trace)
        ctx.LogAction("---new object: %s\n", name.GetText());
    VASVariant constructor;
    VASVariableRequest request;
    request.name = name;
    request.result = &constructor;
    request.withStack = &frame.withStack;
    ctx.ReadVariable(request);
    VASClosureRef closure = constructor.IsFunctionLike() ? constructor.ToClosure(ctx) : VASClosureRef();
    VASVariant made;
    if (closure.IsEmpty())
        ctx.LogScriptError("Error: can't create object with unknown class '%s'\n", name.GetText());
    else
        ctx.ConstructObject(closure, argCount, -1, &made);
    stack.Pop(argCount);
    stack.Push(made);
    if (frame.trace)
        ctx.LogAction("New object %s at %p\n", name.GetText(), static_cast<void*>(made.GetObject()));
}

// args... n obj name -> the new object; an undefined or empty name constructs with the
// object itself.
void ActionNewMethod(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    VASVariant nameValue = stack.Top();
    VASVariant object = StackValue(ctx, 1);
    uint32_t argCount = StackCount(ctx, StackValue(ctx, 2), 3);
    stack.Pop(3);
    VASAtom name = nameValue.IsUndefined() ? ctx.GetRuntime()->GetBuiltin(kVASBuiltinEmpty) : nameValue.ToAtom(ctx);
    if (frame.trace)
        ctx.LogAction("---new method: %s\n", name.GetText());
    VASVariant constructor;
    if (name.IsEmpty())
        constructor = object;
    else
    {
        VASScriptable* face = IsFaceValue(object) ? object.ToScriptable(ctx) : nullptr;
        bool found = face && ctx.GetMemberResolved(face, name, &constructor);
        if (!found && constructor.IsUndefined())
        {
            if (const char* owner = NameOf(face))
                ctx.LogScriptError("Error: Method '%s.%s' is not found.\n", owner, name.GetText());
            else
                ctx.LogScriptError("Error: Method '%s' is not found.\n", name.GetText());
        }
    }
    VASClosureRef closure = constructor.IsFunctionLike() ? constructor.ToClosure(ctx) : VASClosureRef();
    VASVariant made;
    bool built = false;
    if (closure.IsEmpty())
        ctx.LogScriptError("Error: can't create object with unknown ctor\n");
    else
        built = ctx.ConstructObject(closure, argCount, -1, &made);
    stack.Pop(argCount);
    // A failed construction still pushes an object value, one without an object.
    if (!built || made.IsUndefined())
        made.SetCollectable(nullptr);
    stack.Push(made);
    if (frame.trace)
        ctx.LogAction("New object created at %p\n", static_cast<void*>(made.GetObject()));
}

// args... n -> an Array whose element 0 is the top value.
void ActionInitArray(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    uint32_t count = StackCount(ctx, stack.Top(), 1);
    stack.Pop();
    CountValuesWork(ctx, count);
    VASVariant array;
    {
        VASCallInfo info(&array, nullptr, ctx, count, stack.GetTopIndex());
        VAS_NewArrayFromArgs(info);
    }
    stack.Pop(count);
    stack.Push(array);
}

// (name value)... n -> a new Object with those members; pairs whose name is not a
// string are dropped.
void ActionInitObject(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASRuntime* runtime = ctx.GetRuntime();
    VASValueStack& stack = ctx.GetStack();
    uint32_t pairs = StackCount(ctx, stack.Top(), 1);
    uint32_t below = stack.GetTopIndex() - 1;
    if (pairs > below / 2)
        pairs = below / 2;
    stack.Pop();
    CountValuesWork(ctx, pairs);
    VASVariant made;
    VASVariant objectFunction = ctx.GetGlobalFunction(runtime->GetBuiltin(kVASBuiltinObject));
    VASClosureRef closure = objectFunction.GetClosure();
    if (!closure.IsEmpty())
        ctx.ConstructObject(closure, 0, -1, &made);
    else if (VASScriptObject* plain = VASScriptObject::Create(ctx.GetLookup(), runtime->GetPrototype(kVASBuiltinObject)))
    {
        made.SetObject(plain);
        plain->ReleaseChecked();
    }
    VASScriptable* face = IsFaceValue(made) ? made.ToScriptable(ctx) : nullptr;
    // The pair on top is the last one written in the source: the first of a repeated
    // name is the one that stays.
    for (uint32_t i = 0; i < pairs; ++i)
    {
        const VASVariant& name = stack.Second();
        if (face && name.IsString())
            face->SetMember(ctx, name.GetAtom(), stack.Top(), 0);
        stack.Pop(2);
    }
    stack.Push(made);
}


// --- Value operators -----------------------------------------------------------------
// Binary operators work in place: the left operand (second value) receives the result
// and the right operand (top) is popped afterwards, so a valueOf that runs while
// converting still sees both operands on the stack. The string comparisons convert the
// top (b) before a, as movies observe through toString.

// Long text operands count toward the script time (an Add that joins texts counts what
// it joins itself, having the lengths at hand).
template <void (*Op)(VASVariant&, const VASVariant&, VASRunContext&), bool CountsTexts = true>
void BinaryAction(VASActionFrame& frame)
{
    VASValueStack& stack = frame.ctx.GetStack();
    if (CountsTexts)
    {
        CountTextWork(frame.ctx, stack.Second());
        CountTextWork(frame.ctx, stack.Top());
    }
    VASVariant right = stack.Top();
    Op(stack.Second(), right, frame.ctx);
    stack.Pop();
}

// Two number operands convert to themselves without running script code, so the
// operator's arithmetic is done in place; any other pair takes the operator's full path.
template <void (*Op)(VASVariant&, const VASVariant&, VASRunContext&), void (*Numbers)(VASVariant&, double, double),
          bool CountsTexts = true>
void NumberBinaryAction(VASActionFrame& frame)
{
    VASValueStack& stack = frame.ctx.GetStack();
    VASVariant& a = stack.Second();
    const VASVariant& b = stack.Top();
    if (a.IsNumber() && b.IsNumber())
    {
        Numbers(a, a.ToNumber(frame.ctx), b.ToNumber(frame.ctx));
        stack.Pop();
        return;
    }
    BinaryAction<Op, CountsTexts>(frame);
}

// A comparison, whose Boolean answer a movie of SWF 4 or older gets as 1 or 0.
template <void (*Op)(VASVariant&, const VASVariant&, VASRunContext&), void (*Numbers)(VASVariant&, double, double)>
void CompareAction(VASActionFrame& frame)
{
    NumberBinaryAction<Op, Numbers>(frame);
    VAS_TruthForVersion(frame.ctx.GetStack().Top(), frame.ctx);
}


// The text a string or number operand of Add shows; null for other values. A number's
// text is written into the buffer, not interned: a loop building text from numbers
// would otherwise make and drop an atom for every number it joins.
const char* AddOperandText(const VASVariant& value, char* buffer, size_t size, size_t* length)
{
    const char* text = nullptr;
    switch (value.GetType())
    {
    case kVASTypeString:
        // A loose text's bytes are read as they are: joining needs no atom of it.
        if (const VASAtomNode* node = value.GetHeldAtomNode())
        {
            *length = node->length;
            return node->text;
        }
        return nullptr;
    case kVASTypeNumber: text = VAS_NumberToString(value.GetNumber(), buffer, size, 10); break;
    case kVASTypeInteger: text = VAS_IntToString(value.GetInt(), buffer, size); break;
    default: return nullptr;
    }
    *length = std::strlen(text);
    return text;
}

// A long text, or one being built already, with more bytes after it, built loose in `a`
// (see VASAtomTable::AppendLoose): s += x in a loop then costs the bytes of x, not a
// hashing of the whole text, wherever s lives. The work counted toward the script time
// is the bytes copied. False, with nothing done, for a left operand that is no text, a
// short text (joined and interned the usual way) or when the text cannot grow.
bool AppendToText(VASVariant& a, const char* text, size_t length, VASRunContext& ctx)
{
    if (!a.IsString())
        return false;
    const VASAtomNode* base = a.GetHeldAtomNode();
    if (!base->IsLoose() && uint64_t(base->length) + length <= VASAtomTable::kLooseFrom)
        return false;
    uint64_t copied = 0;
    if (!a.AppendLooseText(text, length, &copied))
        return false;
    if (copied > VASRunContext::kFreeTextBytes)
        ctx.CountTextBytes(copied);
    return true;
}

void OpAdd(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    // A string with a string or a number joins in one step, as the full addition would
    // join the two texts; everything else converts through the full addition.
    if ((a.IsString() && (b.IsString() || b.IsNumber())) || (a.IsNumber() && b.IsString()))
    {
        char buffer[40];
        size_t lengthA = 0, lengthB = 0;
        const char* textA = AddOperandText(a, buffer, sizeof buffer, &lengthA);
        const char* textB = textA ? AddOperandText(b, buffer, sizeof buffer, &lengthB) : nullptr;
        if (textA && textB)
        {
            if (AppendToText(a, textB, lengthB, ctx))
                return;
            if (lengthA + lengthB > VASRunContext::kFreeTextBytes)
                ctx.CountTextBytes(lengthA + lengthB);
            VAS_ConcatTexts(ctx, textA, lengthA, textB, lengthB, &a);
            return;
        }
    }
    CountTextWork(ctx, a);
    CountTextWork(ctx, b);
    a.Add(b, ctx);
}
void OpSubtract(VASVariant& a, const VASVariant& b, VASRunContext& ctx) { a.Subtract(b, ctx); }
void OpMultiply(VASVariant& a, const VASVariant& b, VASRunContext& ctx) { a.Multiply(b, ctx); }
void OpDivide(VASVariant& a, const VASVariant& b, VASRunContext& ctx) { a.Divide(b, ctx); }
void OpBitAnd(VASVariant& a, const VASVariant& b, VASRunContext& ctx) { a.BitAnd(b, ctx); }
void OpBitOr(VASVariant& a, const VASVariant& b, VASRunContext& ctx) { a.BitOr(b, ctx); }
void OpBitXor(VASVariant& a, const VASVariant& b, VASRunContext& ctx) { a.BitXor(b, ctx); }
void OpShiftLeft(VASVariant& a, const VASVariant& b, VASRunContext& ctx) { a.ShiftLeft(b, ctx); }
void OpShiftRight(VASVariant& a, const VASVariant& b, VASRunContext& ctx) { a.ShiftRight(b, ctx); }
void OpShiftRightUnsigned(VASVariant& a, const VASVariant& b, VASRunContext& ctx) { a.ShiftRightUnsigned(b, ctx); }

void OpModulo(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    double x = a.ToNumber(ctx);
    double y = b.ToNumber(ctx);
    a.SetNumber(y == 0 ? std::nan("") : std::fmod(x, y));
}

// The SWF 4 Add, Equals and Less work on numbers: that format's values are texts (text
// fields, variables files), where "1" + "2" must make 3 and "10" < "9" be false. Both
// operands convert (a SWF 4 movie's texts as that format read them), in the order movies
// observe (Equals the top first, the others the left one first); a NaN equals nothing and
// is less than nothing.
void OpAddNumbers(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    const double x = a.ToNumber(ctx);
    const double y = b.ToNumber(ctx);
    a.SetNumber(x + y);
}

void OpEqualsNumbers(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    const double y = b.ToNumber(ctx);
    const double x = a.ToNumber(ctx);
    VAS_SetTruth(a, x == y, ctx);
}

void OpLessNumbers(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    const double x = a.ToNumber(ctx);
    const double y = b.ToNumber(ctx);
    VAS_SetTruth(a, x < y, ctx);
}

void OpAnd(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    bool x = a.ToBoolean(ctx);
    bool y = b.ToBoolean(ctx);
    VAS_SetTruth(a, x && y, ctx);
}

void OpOr(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    bool x = a.ToBoolean(ctx);
    bool y = b.ToBoolean(ctx);
    VAS_SetTruth(a, x || y, ctx);
}

void OpStringEquals(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    VASAtom y = b.ToAtomVersioned(ctx);
    VASAtom x = a.ToAtomVersioned(ctx);
    VAS_SetTruth(a, x == y, ctx);
}

void OpStringLess(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    VASAtom y = b.ToAtomVersioned(ctx);
    VASAtom x = a.ToAtomVersioned(ctx);
    VAS_SetTruth(a, x.LessThan(y), ctx);
}

void OpStringGreater(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    VASAtom y = b.ToAtomVersioned(ctx);
    VASAtom x = a.ToAtomVersioned(ctx);
    VAS_SetTruth(a, x.GreaterThan(y), ctx);
}

void OpStringAdd(VASVariant& a, const VASVariant& b, VASRunContext& ctx)
{
    // A text on the left converts to itself, so converting the right one first shows
    // nowhere; it then may take the bytes in place.
    VASAtom y;
    if (a.IsString())
    {
        y = b.ToAtomVersioned(ctx);
        if (AppendToText(a, y.GetText(), y.GetSize(), ctx))
            return;
    }
    VASAtom x = a.ToAtomVersioned(ctx);
    if (!a.IsString())
        y = b.ToAtomVersioned(ctx);
    if (x.GetSize() + y.GetSize() > VASRunContext::kFreeTextBytes)
        ctx.CountTextBytes(uint64_t(x.GetSize()) + y.GetSize());
    VAS_ConcatTexts(ctx, x.GetText(), x.GetSize(), y.GetText(), y.GetSize(), &a);
}

void ActionNot(VASActionFrame& frame)
{
    VAS_NotInPlace(frame.ctx.GetStack().Top(), frame.ctx);
}

void ActionStringLength(VASActionFrame& frame)
{
    VASVariant& top = frame.ctx.GetStack().Top();
    CountTextWork(frame.ctx, top);
    VASAtom text = top.ToAtomVersioned(frame.ctx);
    top.SetInt(int32_t(text.GetLength()));
}

// s i n -> the n characters of s from the 1-based position i.
void ActionStringExtract(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    // Converted from the top down, as the values are popped.
    int32_t length = stack.Top().ToInt32(ctx);
    int32_t position = stack.Second().ToInt32(ctx);
    VASAtom text = StackValue(ctx, 2).ToAtomVersioned(ctx);
    ctx.CountTextWork(text.GetNode());
    // 1-based position to 0-based start, without overflowing at INT32_MIN.
    int32_t start = position == INT32_MIN ? INT32_MIN : position - 1;
    VASAtom result;
    VAS_StringSubstring(text, start, length, &result);
    if (result.IsNull())  // no string class has supplied the cutter: the rule is the machine's own
        result = VAS_ExtractString(text, start, length);
    stack.Pop(2);
    stack.Top().SetAtom(result);
}

void ActionToInteger(VASActionFrame& frame)
{
    VASVariant& top = frame.ctx.GetStack().Top();
    CountTextWork(frame.ctx, top);
    top.SetInt(top.ToInt32(frame.ctx));
}

void ActionCharToAscii(VASActionFrame& frame)
{
    VASVariant& top = frame.ctx.GetStack().Top();
    VASAtom text = top.ToAtom(frame.ctx);
    const char* bytes = text.GetText();
    // The first byte as a signed byte: UTF-8 lead bytes read back negative.
    top.SetInt(text.IsEmpty() || !bytes ? 0 : int32_t(int8_t(uint8_t(bytes[0]))));
}

void ActionAsciiToChar(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASVariant& top = ctx.GetStack().Top();
    // The atom table reads a character's trail bytes up to a terminator: a lone byte of
    // 0x80 or more must have one after it.
    const char text[2] = {char(uint8_t(top.ToInt32(ctx) & 0xFF)), 0};
    VASAtom empty = ctx.GetRuntime()->GetBuiltin(kVASBuiltinEmpty);
    top.SetAtom(text[0] ? VASAtom(ctx.GetRuntime()->GetAtomTable()->Intern(text, 1)) : empty);
}

void ActionMBCharToAscii(VASActionFrame& frame)
{
    VASVariant& top = frame.ctx.GetStack().Top();
    VASAtom text = top.ToAtomVersioned(frame.ctx);
    top.SetInt(int32_t(text.GetCharAt(0)));
}

void ActionMBAsciiToChar(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASVariant& top = ctx.GetStack().Top();
    uint32_t code = top.ToUInt32(ctx) & 0xFFFFu;
    VASAtom empty = ctx.GetRuntime()->GetBuiltin(kVASBuiltinEmpty);
    // Code 0 would put a NUL inside the text; like AsciiToChar it gives the empty string.
    top.SetAtom(code ? empty.AppendChar(code) : empty);
}

// Increment adds as numbers: AddInteger would concatenate a string ("5" gives "51"),
// where every player gives 6.
void ActionIncrement(VASActionFrame& frame)
{
    VASVariant& top = frame.ctx.GetStack().Top();
    top.SetNumber(top.ToNumber(frame.ctx) + 1);
}

void ActionDecrement(VASActionFrame& frame)
{
    frame.ctx.GetStack().Top().SubtractInteger(1, frame.ctx);
}

void ActionToNumber(VASActionFrame& frame)
{
    CountTextWork(frame.ctx, frame.ctx.GetStack().Top());
    frame.ctx.GetStack().Top().ConvertToNumber(frame.ctx);
}

void ActionToString(VASActionFrame& frame)
{
    // The conversion may run a script (a toString) that pops below its own values: the
    // operand is taken off first and the text pushed after, never written into a slot
    // the script may have popped, where it would never be released.
    VASValueStack& stack = frame.ctx.GetStack();
    const VASVariant value = stack.Top();
    stack.Pop();
    VASVariant text;
    text.SetAtom(value.ToAtomVersioned(frame.ctx));
    stack.Push(static_cast<VASVariant&&>(text));
}

void ActionPushDuplicate(VASActionFrame& frame)
{
    VASValueStack& stack = frame.ctx.GetStack();
    VASVariant copy = stack.Top();
    stack.Push(copy);
}

void ActionStackSwap(VASActionFrame& frame)
{
    VASValueStack& stack = frame.ctx.GetStack();
    VASVariant top = stack.Top();
    stack.Top() = stack.Second();
    stack.Second() = top;
}

void ActionTypeOf(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASVariant& top = ctx.GetStack().Top();
    VASBuiltin name = kVASBuiltinUndefined;
    switch (top.GetType())
    {
    case kVASTypeUndefined:
    case kVASTypeUnset:
        break;
    case kVASTypeNull:
        name = kVASBuiltinNull;
        break;
    case kVASTypeBoolean:
        name = kVASBuiltinTypeBoolean;
        break;
    case kVASTypeString:
        name = kVASBuiltinTypeString;
        break;
    case kVASTypeNumber:
    case kVASTypeInteger:
        name = kVASBuiltinTypeNumber;
        break;
    case kVASTypeObject:
        name = kVASBuiltinTypeObject;
        break;
    case kVASTypeFunction:
        name = kVASBuiltinTypeFunction;
        break;
    case kVASTypeCharacter:
    {
        // A character that no longer exists still reads as a movie clip.
        VASScriptable* face = top.ToScriptable(ctx);
        name = !face || face->GetObjectType() == kVASObjectSprite ? kVASBuiltinTypeMovieClip : kVASBuiltinTypeObject;
        break;
    }
    default:
        ctx.LogScriptError("Error: typeof unknown: %02X\n", unsigned(top.GetType()));
        break;
    }
    top.SetAtom(ctx.GetRuntime()->GetBuiltin(name));
}

// Deletes a plain name from the innermost with scope, the target or _global that has it.
bool DeleteFromOwner(VASActionFrame& frame, const VASAtom& name)
{
    VASRunContext& ctx = frame.ctx;
    VASVariant owner;
    if (!ctx.FindOwner(name, &owner, &frame.withStack))
        return false;
    VASScriptable* face = IsFaceValue(owner) ? owner.ToScriptable(ctx) : nullptr;
    return face && face->DeleteMember(ctx.GetLookup(), name);
}

// obj name -> whether the member went. Before SWF 7 a missing object deletes the
// variable of that name instead.
void ActionDelete(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    VASAtom name = stack.Top().ToAtom(ctx);
    VASVariant object = stack.Second();
    bool deleted = false;
    if (ctx.GetVersion() <= 6 && (object.IsUndefined() || object.IsNull()))
        deleted = DeleteFromOwner(frame, name);
    else if (VASScriptable* face = IsFaceValue(object) ? object.ToScriptable(ctx) : nullptr)
        deleted = face->DeleteMember(ctx.GetLookup(), name);
    stack.Pop();
    stack.Top().SetBool(deleted);
}

// name -> whether the variable went; a path names its owner.
void ActionDelete2(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASVariant& top = ctx.GetStack().Top();
    VASAtom name = top.ToAtom(ctx);
    bool deleted = false;
    if (name.IsPath())
    {
        VASVariant owner;
        VASAtom last;
        VASVariableRequest request;
        request.name = name;
        request.withStack = &frame.withStack;
        request.owner = &owner;
        request.flags = VASVariableRequest::kQuiet;
        ctx.ResolveVariablePath(request, false, &last);
        VASScriptable* face = IsFaceValue(owner) ? owner.ToScriptable(ctx) : nullptr;
        if (face && !last.IsNull())
            deleted = face->DeleteMember(ctx.GetLookup(), last);
    }
    else
        deleted = DeleteFromOwner(frame, name);
    top.SetBool(deleted);
}

void ActionInstanceOf(VASActionFrame& frame)
{
    VAS_InstanceOf(frame.ctx);
}

void ActionCastOp(VASActionFrame& frame)
{
    VAS_Cast(frame.ctx);
}

void ActionImplementsOp(VASActionFrame& frame)
{
    VAS_Implements(frame.ctx);
}

void ActionExtends(VASActionFrame& frame)
{
    VAS_Extends(frame.ctx);
}

struct ActionRowEntry
{
    uint8_t code;
    VASActionHandler handler;
    bool checksException;
    bool checksStop;
};

constexpr ActionRowEntry kActionRows[] = {
    {0x00, ActionEnd, false, false},
    {0x04, VAS_ActionNextFrame, false, true},
    {0x05, VAS_ActionPrevFrame, false, true},
    {0x06, VAS_ActionPlay, false, false},
    {0x07, VAS_ActionStop, false, false},
    {0x09, VAS_ActionStopSounds, false, false},
    {0x0A, NumberBinaryAction<OpAddNumbers, VAS_NumbersAdd>, false, false},
    {0x0B, NumberBinaryAction<OpSubtract, VAS_NumbersSubtract>, false, false},
    {0x0C, NumberBinaryAction<OpMultiply, VAS_NumbersMultiply>, false, false},
    {0x0D, BinaryAction<OpDivide>, false, false},
    {0x0E, BinaryAction<OpEqualsNumbers>, false, false},
    {0x0F, BinaryAction<OpLessNumbers>, false, false},
    {0x10, BinaryAction<OpAnd>, false, false},
    {0x11, BinaryAction<OpOr>, false, false},
    {0x12, ActionNot, false, false},
    {0x13, BinaryAction<OpStringEquals>, false, false},
    {0x14, ActionStringLength, false, false},
    {0x15, ActionStringExtract, false, false},
    {0x17, ActionPop, false, false},
    {0x18, ActionToInteger, false, false},
    // A getter, a setter or a watch callback may throw: the try block around the
    // variable's read or write must see it, as for a member's.
    {0x1C, ActionGetVariable, true, false},
    {0x1D, ActionSetVariable, true, false},
    {0x20, VAS_ActionSetTarget2, false, false},
    {0x21, BinaryAction<OpStringAdd>, false, false},
    {0x22, VAS_ActionGetProperty, false, false},
    {0x23, VAS_ActionSetProperty, false, false},
    {0x24, VAS_ActionCloneSprite, false, false},
    {0x25, VAS_ActionRemoveSprite, false, false},
    {0x26, ActionTrace, false, false},
    {0x27, VAS_ActionStartDrag, false, false},
    {0x28, VAS_ActionEndDrag, false, false},
    {0x29, BinaryAction<OpStringLess>, false, false},
    {0x2A, ActionThrow, false, false},
    {0x2B, ActionCastOp, false, false},
    {0x2C, ActionImplementsOp, false, false},
    {0x30, VAS_ActionRandomNumber, false, false},
    {0x31, ActionStringLength, false, false},
    {0x32, ActionCharToAscii, false, false},
    {0x33, ActionAsciiToChar, false, false},
    {0x34, VAS_ActionGetTime, false, false},
    {0x35, ActionStringExtract, false, false},
    {0x36, ActionMBCharToAscii, false, false},
    {0x37, ActionMBAsciiToChar, false, false},
    {0x3A, ActionDelete, false, false},
    {0x3B, ActionDelete2, false, false},
    {0x3C, ActionDefineLocal, false, false},
    {0x3D, ActionCallFunction, true, true},
    {0x3E, ActionReturn, false, false},
    {0x3F, NumberBinaryAction<OpModulo, VAS_NumbersModulo>, false, false},
    {0x40, ActionNewObject, true, true},
    {0x41, ActionDefineLocal2, false, false},
    {0x42, ActionInitArray, false, false},
    {0x43, ActionInitObject, true, true},
    {0x44, ActionTypeOf, false, false},
    {0x45, VAS_ActionTargetPath, false, false},
    {0x46, ActionEnumerate, false, false},
    {0x47, NumberBinaryAction<OpAdd, VAS_NumbersAdd, false>, false, false},
    {0x48, CompareAction<VAS_OpLess, VAS_NumbersLess>, false, false},
    {0x49, CompareAction<VAS_OpEquals, VAS_NumbersEqual>, false, false},
    {0x4A, ActionToNumber, false, false},
    {0x4B, ActionToString, false, false},
    {0x4C, ActionPushDuplicate, false, false},
    {0x4D, ActionStackSwap, false, false},
    {0x4E, ActionGetMember, true, false},
    {0x4F, ActionSetMember, true, false},
    {0x50, ActionIncrement, false, false},
    {0x51, ActionDecrement, false, false},
    {0x52, ActionCallMethod, true, true},
    {0x53, ActionNewMethod, true, true},
    {0x54, ActionInstanceOf, false, false},
    {0x55, ActionEnumerate2, false, false},
    {0x60, BinaryAction<OpBitAnd>, false, false},
    {0x61, BinaryAction<OpBitOr>, false, false},
    {0x62, BinaryAction<OpBitXor>, false, false},
    {0x63, BinaryAction<OpShiftLeft>, false, false},
    {0x64, BinaryAction<OpShiftRight>, false, false},
    {0x65, BinaryAction<OpShiftRightUnsigned>, false, false},
    {0x66, CompareAction<VAS_OpStrictEquals, VAS_NumbersEqual>, false, false},
    {0x67, CompareAction<VAS_OpGreater, VAS_NumbersGreater>, false, false},
    {0x68, BinaryAction<OpStringGreater>, false, false},
    {0x69, ActionExtends, false, false},
    {0x81, VAS_ActionGotoFrame, false, true},
    {0x83, VAS_ActionGetURL, false, false},
    {0x87, ActionStoreRegister, false, false},
    {0x88, ActionConstantPool, false, false},
    {0x8A, ActionWaitForFrame, false, false},
    {0x8B, VAS_ActionSetTarget, false, false},
    {0x8C, VAS_ActionGotoLabel, false, true},
    {0x8D, ActionWaitForFrame2, false, false},
    {0x8E, ActionDefineFunction2, false, false},
    {0x8F, ActionTry, false, false},
    {0x94, ActionWith, false, false},
    {0x96, ActionPush, false, false},
    {0x99, ActionJump, false, false},
    {0x9A, VAS_ActionGetURL2, false, false},
    {0x9B, ActionDefineFunction, false, false},
    {0x9D, ActionIf, false, false},
    {0x9E, VAS_ActionCall, false, false},
    {0x9F, VAS_ActionGotoFrame2, false, true},
};

// Built by the compiler: the engine asks for the table at every invocation, and a table
// made at first use would cost a guard test each time.
struct ActionTable
{
    constexpr ActionTable() : rows()
    {
        for (const ActionRowEntry& entry : kActionRows)
        {
            rows[entry.code].handler = entry.handler;
            rows[entry.code].checksException = entry.checksException;
            rows[entry.code].checksStop = entry.checksStop;
        }
    }
    VASActionRow rows[256];
};
constexpr ActionTable kActionTable;
}

const VASActionRow* VAS_GetActionRows()
{
    return kActionTable.rows;
}

const VASActionRow& VAS_GetActionRow(uint8_t code)
{
    return VAS_GetActionRows()[code];
}

const VASVariant* VAS_InnermostLocalFor(VASRunContext& ctx, VASAtomNode* name)
{
    return InnermostLocalFor(ctx, name);
}
