#pragma once

#include <cmath>
#include <cstdint>

#include <new>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "script/vm/VASInterpreter.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/values/VASNumberText.h"
#include "script/vm/values/VASVariant.h"

class VASAtomTable;

// One value of a Push record, prepared when its range was decoded. Literals (texts,
// numbers, booleans, null, undefined) are ready values; registers and constant-pool
// entries are read when the Push runs, as the registers and the pool in use then decide.
struct VASPushItem
{
    enum Source : uint8_t
    {
        kLiteral = 0,  // a value without a payload: copied as it is
        kText = 1,     // a text: its atom is counted again
        kRegister = 2,
        kPoolEntry = 3,
    };
    VASVariant value;      // the literal
    uint32_t number = 0;   // the register or pool index
    uint8_t type = 0;      // the item's type byte, for the action trace
    uint8_t source = kLiteral;
};

// Where a CallFunction record's last call by name found its function: an own member
// slot of the target, answered by VASScriptTarget::RememberCallSlot. It holds while the
// remembered-slots epoch is the one it was taken in (no key of the slot's table changed,
// neither the target nor its object ended) and the target's lookup still has the runtime
// and case rule it had; the value is read from the slot at every call.
struct VASCallMemo
{
    VASAtom name;                               // counted: a freed node may return as another name
    const VASScriptTarget* target = nullptr;    // not counted: its end starts a new epoch
    const VASVariant* slot = nullptr;
    const VASLookupContext* lookup = nullptr;   // the target's, read through at every call
    VASRuntime* runtime = nullptr;
    uint64_t epoch = 0;                         // 0: nothing remembered
    bool caseSensitive = false;
};

// How the engine's loop runs a decoded record: the commonest actions run in the loop
// itself when their usual case holds (a Push not cut, a branch to a decoded record,
// number operands, a register inside its window); every other record, and the unusual
// cases of these, go to the action's handler.
enum VASLoopOp : uint8_t
{
    kVASLoopHandler = 0,
    kVASLoopStop,  // the record does not fit in the range
    kVASLoopPush,
    kVASLoopPop,
    kVASLoopJump,
    kVASLoopIf,
    kVASLoopNot,
    kVASLoopStoreRegister,
    kVASLoopAdd,
    kVASLoopSubtract,
    kVASLoopMultiply,
    // The integer operators and Modulo of two numbers (register arithmetic).
    kVASLoopModulo,
    kVASLoopBitAnd,
    kVASLoopBitOr,
    kVASLoopBitXor,
    kVASLoopShiftLeft,
    kVASLoopShiftRight,
    kVASLoopShiftRightUnsigned,
    kVASLoopLess,
    kVASLoopGreater,
    kVASLoopEquals,
    kVASLoopReturn,
    // Increment and Decrement of a number.
    kVASLoopIncrement,
    kVASLoopDecrement,
    // A comparison followed by If, or by Not and If (the If's branch on the list): run
    // as one step when both operands are numbers and no script-time check falls inside
    // the group, else as the comparison alone. The Not and If keep their own entries, so
    // a branch into the group runs them as they are.
    kVASLoopLessIf,
    kVASLoopGreaterIf,
    kVASLoopEqualsIf,
    // A Push whose last item, a number literal or a register, is the right operand of
    // the number operator after it (one of Add to Equals above, or a comparison feeding
    // an If): run with the operator as one step when both operands are numbers and no
    // script-time check falls inside, the last item never stored; else as the Push
    // alone, the operator keeping its own entry.
    kVASLoopPushOperand,
    // A Push followed by Return: its last item (a literal, a text or a register) is the
    // returned value, as one step when no script-time check falls on the Return.
    kVASLoopPushReturn,
    // Push of [register N, a text, number or register], Add, StoreRegister N and Pop in a
    // register window (s += x): when register N holds a text and the operand is a text
    // or a number, the joined text goes straight into the register as one step, built
    // in a growing buffer the register owns instead of a new atom per step; else as the
    // Push alone, the others keeping their own entries.
    kVASLoopAppendRegister,
    // A Push of one text followed by GetVariable: when the text names a local of the
    // innermost function scope and no script-time check falls on the GetVariable, the
    // local's value is pushed in the text's place as one step; else as the Push alone,
    // the GetVariable keeping its own entry.
    kVASLoopPushGetVariable,
    // The entry after the last record: stepping onto it ends the range.
    kVASLoopEnd,
};

// The most values a Push the engine's loop runs itself may make. Each action counts one
// unit of script time; a wider Push, which is rare in compiled code and can make thousands
// of values, goes to its handler, which counts every value past the first as a unit of
// its own (as the Push counts on every other path), so an endless loop over such a Push
// meets the time check as soon as plain actions would.
constexpr uint32_t kVASLoopPushValues = 16;

// One action record of a decoded range, checked once against the range's end: a record
// that does not fit has `next` kPastEnd and stops the invocation when reached, as a
// record read from the bytes does.
struct VASDecodedAction
{
    static constexpr uint32_t kPastEnd = 0xFFFFFFFFu;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    const uint8_t* fields = nullptr;
    uint32_t offset = 0;
    uint32_t next = 0;
    uint32_t fieldLength = 0;
    // Jump and If: the entry at the branch destination, kNone when no record starts there.
    uint32_t branch = kNone;
    // Push: the prepared items and whether the record ends inside an item (the items
    // before it are pushed, then the invocation stops); null items: Push reads the bytes.
    const VASPushItem* items = nullptr;
    uint32_t itemCount = 0;
    uint8_t code = 0;
    bool itemsCut = false;
    uint8_t loopOp = kVASLoopHandler;
    // A comparison run with the If after it: the actions of the group (2, or 3 with a Not).
    uint8_t group = 0;
    // CallFunction: its memo of the last lookup (null when none could be had).
    VASCallMemo* callMemo = nullptr;
};

// The actions of one range [start, end) of an action block, decoded in order from its
// start. An invocation of the range steps through the list instead of reading each
// record's header and fields again; whatever lands on an offset where no decoded record
// starts (a jump into a record's middle, or out of the range) reads the bytes as before.
// The block's bytes never change once loaded, and the list is made at most once, so a
// running invocation may hold it while nested runs decode other ranges.
class VASDecodedActions : public VHeapObject
{
public:
    VASDecodedActions(uint32_t start, uint32_t end) : m_start(start), m_end(end) {}

    uint32_t GetStart() const { return m_start; }
    uint32_t GetEnd() const { return m_end; }
    bool IsDecoded() const { return m_decoded; }
    // Runs seen; the engine decodes a range on its second run or its first backward jump,
    // so code that runs once pays nothing.
    uint32_t CountRun() { return m_runs < 0xFFFFFFFFu ? ++m_runs : m_runs; }
    // Decodes the range of `bytes` (the block's data, `dataLength` bytes); texts become
    // atoms of `atoms`. False, with nothing decoded, when memory runs out or the range
    // would need more than `maxActions` entries; a failed range is never tried again.
    bool Decode(const uint8_t* bytes, uint32_t dataLength, VASAtomTable* atoms, uint32_t maxActions);
    bool HasFailed() const { return m_failed; }
    VASAtomTable* GetAtoms() const { return m_atoms; }
    const uint8_t* GetBytes() const { return m_bytes; }

    // The records in order, then one more entry (kVASLoopEnd, at the range's end) that
    // a step past the last record lands on.
    const VASDecodedAction* GetActions() const { return m_actions.Data(); }
    uint32_t GetActionCount() const { return m_records; }
    // The entry of the record that starts at `offset`; kNone when none does.
    uint32_t Find(uint32_t offset) const;

private:
    // Decode's step once the records are made: Jump and If whose destination starts a
    // record get that record's entry.
    void LinkBranches();
    // Decode's last step: each CallFunction record gets its memo.
    void AttachCallMemos();

    uint32_t m_start;
    uint32_t m_end;
    uint32_t m_runs = 0;
    uint32_t m_records = 0;
    bool m_decoded = false;
    bool m_failed = false;
    VASAtomTable* m_atoms = nullptr;
    const uint8_t* m_bytes = nullptr;
    VArray<VASDecodedAction> m_actions;
    VArray<VASPushItem> m_items;
    VArray<VASCallMemo> m_callMemos;
};

// Register n of the running function, counted down from the end of its window; null
// outside the window.
inline VASVariant* VAS_LocalRegisterInWindow(VASRunContext& ctx, uint32_t n)
{
    VASRegisterArray& registers = ctx.GetLocalRegisters();
    const uint32_t size = registers.Size();
    return n < size ? &registers[size - 1 - n] : nullptr;
}

// The same, but a register outside the window takes the run context's path, which
// reports it.
inline VASVariant& VAS_LocalRegister(VASRunContext& ctx, uint32_t n)
{
    VASVariant* inWindow = VAS_LocalRegisterInWindow(ctx, n);
    return inWindow ? *inWindow : ctx.GetLocalRegister(n);
}

// A copy of a register's value into an uninitialised slot, as every read of a register
// makes it: a loose text being built in the register (kVASLoopAppendRegister) is read
// as its atom.
void VAS_ReadLooseRegister(const VASVariant& reg, VASVariant* slot);
inline void VAS_CopyRegister(const VASVariant& reg, VASVariant* slot)
{
    if (reg.GetType() == kVASTypeString && reg.GetHeldAtomNode()->IsLoose())
        VAS_ReadLooseRegister(reg, slot);
    else
        new (slot) VASVariant(reg);
}
// Appends the text of `operand` (a text or a number) to the text in register `slot`,
// building it loose; false, with nothing done, for any other operand or when the text
// cannot grow (the usual Add then joins them).
bool VAS_AppendToRegister(VASRunContext& ctx, VASVariant& slot, const VASVariant& operand);

// Whether the answers of comparisons and logical actions (Equals, Less, And, Or, Not,
// StringEquals, StringLess, Equals2, Less2, StrictEquals, Greater, StringGreater) are the
// numbers 1 and 0, as the SWF 4 format gives them to a movie of SWF 4 or older (its
// scripts compute with them), rather than Booleans. Version 0 is no movie's: Booleans.
inline bool VAS_TruthsAreNumbers(const VASRunContext& ctx)
{
    return VAS_IsSwf4Version(ctx.GetVersion());
}

// A truth as the answer of one of those actions.
inline void VAS_SetTruth(VASVariant& value, bool truth, const VASRunContext& ctx)
{
    if (VAS_TruthsAreNumbers(ctx))
        value.SetNumber(truth ? 1.0 : 0.0);
    else
        value.SetBool(truth);
}

// The same for an answer already made: a Boolean becomes 1 or 0 where truths are
// numbers; an undefined answer (no order) stays.
inline void VAS_TruthForVersion(VASVariant& value, const VASRunContext& ctx)
{
    if (value.GetType() == kVASTypeBoolean && VAS_TruthsAreNumbers(ctx))
        value.SetNumber(value.GetBool() ? 1.0 : 0.0);
}

// The Not action on the stack's top value, in place.
inline void VAS_NotInPlace(VASVariant& top, VASRunContext& ctx)
{
    bool truth;
    if (top.GetType() == kVASTypeBoolean)
        truth = !top.GetBool();
    else if (top.IsUndefined())
        truth = true;
    else
        truth = !top.ToBoolean(ctx);
    VAS_SetTruth(top, truth, ctx);
}

// The arithmetic and comparisons of two number operands, which convert to themselves
// without running script code; the operator's result goes into the left operand. The
// handlers and the engine's loop share them.
inline void VAS_NumbersAdd(VASVariant& a, double x, double y) { a.SetNumber(x + y); }
inline void VAS_NumbersSubtract(VASVariant& a, double x, double y) { a.SetNumber(x - y); }
inline void VAS_NumbersMultiply(VASVariant& a, double x, double y) { a.SetNumber(x * y); }
// fmod's answer, taken from integer division when both are whole numbers that fit (the
// sign of a zero answer is the dividend's, as fmod gives it); a zero divisor gives NaN.
inline void VAS_NumbersModulo(VASVariant& a, double x, double y)
{
    if (y == 0)
    {
        a.SetNumber(std::nan(""));
        return;
    }
    constexpr double kWhole = 9007199254740992.0; // 2^53
    if (x > -kWhole && x < kWhole && y > -kWhole && y < kWhole && x == double(int64_t(x)) && y == double(int64_t(y)))
    {
        const double r = double(int64_t(x) % int64_t(y));
        a.SetNumber(r == 0 ? std::copysign(0.0, x) : r);
        return;
    }
    a.SetNumber(std::fmod(x, y));
}
// ToInt32 of a number value, in line for integers and doubles in range.
inline int32_t VAS_NumberToInt32(const VASVariant& v)
{
    if (v.GetType() == kVASTypeInteger)
        return v.GetInt();
    const double d = v.GetNumber();
    if (d >= -2147483648.0 && d <= 2147483647.0)
        return int32_t(d);
    return VASVariant::DoubleToInt32(d);
}
// The integer operators of two number values, as VASVariant's operators compute them.
inline void VAS_NumbersInteger(VASVariant& a, uint8_t op, const VASVariant& b)
{
    const int32_t y = VAS_NumberToInt32(b);
    const int32_t x = VAS_NumberToInt32(a);
    const uint32_t count = uint32_t(y) & 31u;
    switch (op)
    {
    case kVASLoopBitAnd: a.SetInt(x & y); break;
    case kVASLoopBitOr: a.SetInt(x | y); break;
    case kVASLoopBitXor: a.SetInt(x ^ y); break;
    case kVASLoopShiftLeft: a.SetInt(int32_t(uint32_t(x) << count)); break;
    case kVASLoopShiftRight: a.SetInt(x >= 0 ? int32_t(uint32_t(x) >> count) : int32_t(~(~uint32_t(x) >> count))); break;
    default:
    {
        // ToUInt32 of the same number: the same 32 bits.
        a.SetInt(int32_t(uint32_t(x) >> count));
        break;
    }
    }
}
// An unordered pair has no answer: undefined.
inline void VAS_NumbersLess(VASVariant& a, double x, double y)
{
    if (std::isnan(x) || std::isnan(y))
        a.SetUndefined();
    else
        a.SetBool(x < y);
}
inline void VAS_NumbersGreater(VASVariant& a, double x, double y) { VAS_NumbersLess(a, y, x); }
// NaN equals NaN here, as in the loose comparison of any two numbers.
inline bool VAS_NumbersAreEqual(double x, double y) { return std::isnan(x) ? std::isnan(y) : x == y; }
inline void VAS_NumbersEqual(VASVariant& a, double x, double y) { a.SetBool(VAS_NumbersAreEqual(x, y)); }
// What an If reads from the answer of comparison `op` (kVASLoopLess, kVASLoopGreater or
// kVASLoopEquals): an unordered pair's undefined reads as false.
inline bool VAS_NumbersCompareHolds(uint8_t op, double x, double y)
{
    if (op == kVASLoopEquals)
        return VAS_NumbersAreEqual(x, y);
    if (std::isnan(x) || std::isnan(y))
        return false;
    return op == kVASLoopLess ? x < y : y < x;
}

// Return's step: the top value goes to `result` when there is one (a counted value is
// moved, its slot being popped next, rather than taking a count the pop drops again),
// and the top is popped.
inline void VAS_ReturnTop(VASValueStack& stack, VASVariant* result)
{
    if (result)
    {
        VASVariant& top = stack.Top();
        if (top.GetType() >= kVASTypeString)
            *result = static_cast<VASVariant&&>(top);
        else
            *result = top;
    }
    stack.Pop();
}

// Builds the value of one decoded Push item in `slot` (raw storage, or a value holding
// undefined), as the Push action builds it from the bytes: a literal is copied, a
// register or pool entry read now, an out-of-range one logged and built undefined.
// Answers whether the item was a bad pool index (the trace tells those apart).
inline bool VAS_BuildPushItem(VASActionFrame& frame, const VASPushItem& item, VASVariant* slot)
{
    switch (item.source)
    {
    case VASPushItem::kLiteral: new (slot) VASVariant(item.value); return false;
    case VASPushItem::kText:
        new (slot) VASVariant();
        slot->SetAtomNode(item.value.GetAtomNode());
        return false;
    case VASPushItem::kRegister:
    {
        VASRunContext& ctx = frame.ctx;
        const uint32_t number = item.number;
        if (frame.HasLocalRegisters())
            VAS_CopyRegister(VAS_LocalRegister(ctx, number), slot);
        else if (number < 4)
            new (slot) VASVariant(ctx.GetGlobalRegister(number));
        else
        {
            new (slot) VASVariant();
            ctx.LogScriptError("Error: push register[%d] - register out of bounds\n", int(number));
        }
        return false;
    }
    default:
        new (slot) VASVariant();
        if (item.number < frame.block.GetPoolSize())
        {
            slot->SetAtom(frame.block.GetPoolEntry(item.number));
            return false;
        }
        frame.ctx.LogScriptError("Error: DictLookup(%d) is out of bounds\n", int(item.number));
        return true;
    }
}

// Pushes the items of a decoded Push record (whose items are not cut; the caller stops
// the invocation after a cut record), as the Push action pushes them from the bytes,
// from item `first` on (the items before it already pushed). `pushed(item, bad, value)`
// sees each item that found a stack slot. Each item is built in its slot; when no slot
// can be had it is built aside (its errors still logged) and dropped.
template <class Pushed>
inline void VAS_PushDecodedItems(VASActionFrame& frame, const VASDecodedAction& decoded, Pushed&& pushed,
                                 uint32_t first = 0)
{
    VASValueStack& stack = frame.ctx.GetStack();
    const VASPushItem* item = decoded.items + first;
    for (const VASPushItem* const last = decoded.items + decoded.itemCount; item != last; ++item)
    {
        if (VASVariant* value = stack.PushUndefined())
        {
            const bool bad = VAS_BuildPushItem(frame, *item, value);
            pushed(*item, bad, *value);
        }
        else
        {
            VASVariant aside;
            VAS_BuildPushItem(frame, *item, &aside);
        }
    }
}
