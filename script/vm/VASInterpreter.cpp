// The byte-code engine: entry, the main loop and its dispatch through the action table,
// try blocks and exceptions, and the exit path. What each action does lives with its
// handler (VASActionHandlers.cpp).

#include "script/vm/VASInterpreter.h"
#include "script/vm/actions/VASDisassembler.h"

#include <cstring>

#include "kernel/VCallTimer.h"
#include "script/vm/VASActivation.h"
#include "script/vm/VASProfilingSink.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/actions/VASDecodedActions.h"

float VASFieldReader::F32()
{
    uint32_t bits = U32();
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

double VASFieldReader::D64()
{
    uint64_t high = U32();
    uint64_t low = U32();
    uint64_t bits = high << 32 | low;
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

VASAtom VASFieldReader::String(VASAtomTable* atoms)
{
    const void* nul = m_left ? memchr(m_at, 0, m_left) : nullptr;
    uint32_t length = nul ? uint32_t(static_cast<const uint8_t*>(nul) - m_at) : m_left;
    VASAtom text(atoms->Intern(reinterpret_cast<const char*>(m_at), length));
    uint32_t used = nul ? length + 1 : length;
    m_at += used;
    m_left -= used;
    return text;
}

namespace
{
// Names in code are short: a few bytes compare in line for less than a library call.
bool SameBytes(const uint8_t* a, const char* b, uint32_t length)
{
    if (length > 16)
        return std::memcmp(a, b, length) == 0;
    for (uint32_t i = 0; i < length; ++i)
        if (a[i] != uint8_t(b[i]))
            return false;
    return true;
}
}

VASAtom VASFieldReader::String(VASAtomTable* atoms, VASActionTextCache& cache)
{
    uintptr_t address = reinterpret_cast<uintptr_t>(m_at);
    const uint32_t index = uint32_t((address ^ (address >> 6)) % VASActionTextCache::kSlots);
    VASActionTextCache::Slot& slot = cache.slots[index];
    if (slot.at == m_at && slot.node && slot.node->GetTable() == atoms)
    {
        // The same text ends at the same place: at its NUL, or at the record's end.
        uint32_t length = slot.node->length;
        bool ended = length < m_left ? m_at[length] == 0 : length == m_left;
        if (ended && SameBytes(m_at, slot.node->text, length))
        {
            uint32_t used = length < m_left ? length + 1 : length;
            m_at += used;
            m_left -= used;
            return VASAtom(slot.node);
        }
    }
    const uint8_t* at = m_at;
    VASAtom text = String(atoms);
    if (VASAtomNode* node = text.GetNode())
    {
        node->AddRef();
        if (slot.node)
            slot.node->Release();
        slot.at = at;
        slot.node = node;
        cache.filled |= uint64_t(1) << index;
    }
    return text;
}

void VASActionTextCache::Clear()
{
    for (uint64_t left = filled; left != 0; left &= left - 1)
    {
        Slot& slot = slots[__builtin_ctzll(left)];
        if (slot.node)
            slot.node->Release();
        slot.at = nullptr;
        slot.node = nullptr;
    }
    filled = 0;
}

namespace
{
// The target can no longer run this invocation's actions.
bool TargetUnusable(VASScriptTarget* target, uint8_t kind)
{
    if (!target)
        return false;
    uint32_t flags = target->ReadCharacterFlags();
    if (flags & VASScriptTarget::kFlagUnloaded)
        return true;
    return (kind == 0 || kind == 3) && ((flags & VASScriptTarget::kFlagUnloading) || target->GetDepth() < -1);
}

// After an action that may end the invocation: true when it ends. A removed tellTarget
// target does not end the script of the clip that owns it.
inline bool StopsAfterAction(VASActionFrame& frame)
{
    if (!TargetUnusable(frame.ctx.GetTarget(), frame.kind))
        return false;
    return !VAS_LeaveRemovedTarget(frame) || TargetUnusable(frame.ctx.GetTarget(), frame.kind);
}

// Pops the value stack back to an index.
void PopTo(VASValueStack& stack, uint32_t depth)
{
    uint32_t top = stack.GetTopIndex();
    if (top > depth)
        stack.Pop(top - depth);
}

// Pops what a stopped run left, out of the invocation's way.
[[gnu::noinline, gnu::cold]] void PopStoppedRun(VASValueStack& stack, uint32_t depth)
{
    PopTo(stack, depth);
}

// Drops the invocation's try blocks from the run context (End, and stops that run no
// finally block).
void DropTryBlocks(VASActionFrame& frame)
{
    for (; frame.tryCount > 0 && frame.ctx.GetTryCount() > 0; --frame.tryCount)
        frame.ctx.PopTry();
    frame.tryCount = 0;
}

// What a watched run does besides the actions: the action trace and the profiler's
// per-instruction times.
struct ActionWatch
{
    VASProfilingSink* sink = nullptr;
    uint32_t bufferId = 0;
    uint32_t swfOffset = 0;
    bool timeInstructions = false;
};

// A decoded list serves only the bytes and atom table it was made from.
bool ServesRun(const VASDecodedActions* range, VASRunContext& ctx, const uint8_t* bytes)
{
    return range->GetAtoms() == ctx.GetRuntime()->GetAtomTable() && range->GetBytes() == bytes;
}

// A number operator the loops run themselves, when both operands are numbers: the result
// takes the place of `a`. False, with nothing done, for any other operands, which the
// operator's handler then takes.
[[gnu::always_inline]] inline bool NumberOperatorInPlace(VASRunContext& ctx, uint8_t op, VASVariant& a,
                                                       const VASVariant& b)
{
    if (!a.IsNumber() || !b.IsNumber())
        return false;
    const double x = a.ToNumber(ctx);
    const double y = b.ToNumber(ctx);
    switch (op)
    {
    case kVASLoopAdd: VAS_NumbersAdd(a, x, y); return true;
    case kVASLoopSubtract: VAS_NumbersSubtract(a, x, y); return true;
    case kVASLoopMultiply: VAS_NumbersMultiply(a, x, y); return true;
    case kVASLoopModulo: VAS_NumbersModulo(a, x, y); return true;
    case kVASLoopBitAnd:
    case kVASLoopBitOr:
    case kVASLoopBitXor:
    case kVASLoopShiftLeft:
    case kVASLoopShiftRight:
    case kVASLoopShiftRightUnsigned: VAS_NumbersInteger(a, op, b); return true;
    case kVASLoopLess: VAS_NumbersLess(a, x, y); break;
    case kVASLoopGreater: VAS_NumbersGreater(a, x, y); break;
    default: VAS_NumbersEqual(a, x, y); break;
    }
    // A comparison's answer, as the movie's version has it.
    VAS_TruthForVersion(a, ctx);
    return true;
}

// Where a fused comparison-and-If group that starts at `op` goes on, its operands two
// numbers: the comparison's answer, through the Not when the group has one, as the If
// reads it.
[[gnu::always_inline]] inline const VASDecodedAction* CompareAndBranch(VASRunContext& ctx,
                                                                     const VASDecodedAction* list,
                                                                     const VASDecodedAction* op, const VASVariant& a,
                                                                     const VASVariant& b)
{
    const uint8_t compare = uint8_t(op->loopOp - kVASLoopLessIf + kVASLoopLess);
    bool condition = VAS_NumbersCompareHolds(compare, a.ToNumber(ctx), b.ToNumber(ctx));
    const VASDecodedAction* branch = op + (op->group - 1);
    // Not of undefined is true, as of false.
    if (op->group == 3)
        condition = !condition;
    return condition ? list + branch->branch : branch + 1;
}

// The decoded record that starts at an offset; null when none does.
const VASDecodedAction* Entry(const VASDecodedActions* range, uint32_t offset)
{
    const uint32_t index = range->Find(offset);
    return index != VASDecodedAction::kNone ? range->GetActions() + index : nullptr;
}

// The root's script-action count while RunListed runs: the loop keeps in a register only
// how many actions are left until the next script-time check, and the count is written
// back before anything that may read it or count on from it runs (a handler, a nested
// run, the exits). Without a root nothing is counted, and the check never finds the time
// spent.
class ActionClock
{
public:
    static constexpr uint32_t kCheckActions = VASScriptRoot::kScriptTimeCheckActions;

    explicit ActionClock(VASScriptRoot* root) : m_root(root) { Load(); }
    // Counts the step onto `action`; true only for the action at which the time was found
    // spent. The entry past the last record is no action: no check falls on it, and its
    // step gives the count back (Untick).
    bool Tick(const VASDecodedAction* action)
    {
        if (--m_left != 0 || action->loopOp == kVASLoopEnd)
            return false;
        return Check();
    }
    void Untick() { ++m_left; }
    // Whether `group` actions, the first of them counted already, can be counted at once:
    // no check falls on the others.
    bool CanCountGroup(uint32_t group) const { return m_left >= group; }
    void CountGroup(uint32_t group) { m_left -= group - 1; }
    void Store() const
    {
        if (m_root)
            m_root->SetScriptActionCount(Count());
    }
    void Load()
    {
        m_base = m_root ? m_root->GetScriptActionCount() : 0;
        m_baseLeft = kCheckActions - m_base % kCheckActions;
        m_left = m_baseLeft;
    }

private:
    uint32_t Count() const { return m_base + (m_baseLeft - m_left); }
    bool Check()
    {
        m_base = Count();
        m_baseLeft = kCheckActions;
        m_left = kCheckActions;
        return CheckAt(m_root, m_base);
    }
    // Out of line, and away from the clock, which stays in registers.
    [[gnu::noinline, gnu::cold]] static bool CheckAt(VASScriptRoot* root, uint32_t count)
    {
        if (!root)
            return false;
        root->SetScriptActionCount(count);
        return root->CheckScriptTime();
    }

    VASScriptRoot* const m_root;
    // The count when last loaded or checked, and the actions then left until a check.
    uint32_t m_base = 0;
    uint32_t m_baseLeft = 0;
    uint32_t m_left = 0;
};

// The window of local registers of the running DefineFunction2 body, in locals; a nested
// call moves and resizes the registers, so it is loaded again after every handler. Empty
// for other bodies.
class RegisterWindow
{
public:
    RegisterWindow(VASRunContext& ctx, bool local) : m_registers(local ? &ctx.GetLocalRegisters() : nullptr) { Load(); }
    void Load()
    {
        m_count = m_registers ? m_registers->Size() : 0;
        // The address past the window's first register; only read within the window.
        m_end = m_registers ? reinterpret_cast<uintptr_t>(m_registers->Data() + m_count) : 0;
    }
    bool Holds(uint32_t n) const { return n < m_count; }
    // Register n, which the window holds.
    VASVariant& At(uint32_t n) const { return reinterpret_cast<VASVariant*>(m_end)[-1 - int64_t(n)]; }

private:
    VASRegisterArray* const m_registers;
    uintptr_t m_end;
    uint32_t m_count;
};

// The local of the innermost function scope that the text a Push of one item pushes
// names, for the GetVariable after it; null when the handler must read it.
[[gnu::noinline]] const VASVariant* LocalOfPushedName(VASActionFrame& frame, const VASDecodedAction& push)
{
    if (frame.trace)
        return nullptr;
    return VAS_InnermostLocalFor(frame.ctx, push.items[0].value.GetAtomNode());
}

// A push at a page's end, out of line as the loop's other rare steps.
[[gnu::noinline]] bool PushOntoNextPage(VASValueStack& stack, const VASVariant& value)
{
    return stack.Push(value);
}

// Runs decoded records from `action` on, for a run nobody watches, while the with-stack
// is empty: the records the loop runs itself step in place with the stack top in a
// register, the rest go to their handlers. Answers the offset to go on at from the bytes
// or the list (the entry in `action`, null off the list); an offset at or past the end,
// or frame.stopNow, ends the invocation. Every action it starts is counted against the
// script time; the one at the answered offset is not started yet.
[[gnu::noinline]] uint32_t RunListed(VASActionFrame& frame, VASScriptRoot* root, VASDecodedActions* range,
                                     const VASDecodedAction*& actionInOut)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& valueStack = ctx.GetStack();
    if (!valueStack.EnsureStarted())
    {
        // The byte path copes with a stack that has no page.
        const uint32_t offset = actionInOut->offset;
        actionInOut = nullptr;
        return offset;
    }
    const VASDecodedAction* const list = range->GetActions();
    const uint32_t end = frame.end;
    const bool localRegisters = frame.HasLocalRegisters();
    constexpr uint32_t kNone = VASDecodedAction::kNone;
    const VASDecodedAction* action = actionInOut;
    VASValueStack::Cursor stack(valueStack);
    ActionClock clock(root);
    RegisterWindow registers(ctx, localRegisters);
    // Builds items [first, last) of a Push in the slots above the top, which the caller
    // found room for, and grows the stack over those built; answers where it stopped.
    // Literals, and registers of the window whose values hold no payload but a text, are
    // built here; the first item of any other kind stops it, and the caller takes that
    // item and the rest the general way.
    auto pushItems = [&stack, &registers](const VASDecodedAction* push, uint32_t first, uint32_t last) {
        const VASPushItem* item = push->items + first;
        VASVariant* slot = stack.Above(1);
        uint32_t done = first;
        for (; done < last; ++done, ++item, ++slot)
        {
            const uint8_t source = item->source;
            const VASVariant* from;
            if (source == VASPushItem::kLiteral)
            {
                // The decoder makes literals of values without a payload only.
                if (item->value.GetType() >= kVASTypeString)
                    __builtin_unreachable();
                new (slot) VASVariant(item->value);
                continue;
            }
            if (source == VASPushItem::kRegister)
            {
                if (!registers.Holds(item->number))
                    break;
                from = &registers.At(item->number);
                if (from->GetType() < kVASTypeString)
                {
                    new (slot) VASVariant(*from);
                    continue;
                }
                if (from->GetType() != kVASTypeString)
                    break;
                if (from->GetHeldAtomNode()->IsLoose())
                {
                    VAS_ReadLooseRegister(*from, slot);
                    continue;
                }
            }
            else if (source == VASPushItem::kText)
                from = &item->value;
            else
                break;
            // A text: its atom counted again.
            new (slot) VASVariant();
            slot->SetAtomNode(from->GetHeldAtomNode());
        }
        stack.Grow(done - first);
        return done;
    };
    for (;;)
    {
        if (clock.Tick(action))
        {
            stack.Store();
            frame.stopNow = true;
            return end;
        }
        switch (action->loopOp)
        {
        case kVASLoopAppendRegister:
        {
            const uint32_t target = action->items[0].number;
            const VASPushItem& operand = action->items[1];
            if (registers.Holds(target) && clock.CanCountGroup(4))
            {
                const VASVariant* x = operand.source != VASPushItem::kRegister ? &operand.value
                                      : registers.Holds(operand.number)     ? &registers.At(operand.number)
                                                                            : nullptr;
                // The append runs no script code and moves no register.
                if (x)
                {
                    if (VAS_AppendToRegister(ctx, registers.At(target), *x))
                    {
                        clock.CountGroup(4);
                        action += 4;
                        continue;
                    }
                }
            }
            // The Push alone; the Add, StoreRegister and Pop keep their entries.
            [[fallthrough]];
        }
        case kVASLoopPush:
        plainPush:
        {
            // A push refused at the stack's ceiling stops the movie's scripts, which the
            // loop finds at its next handler or time check (a refused push takes no
            // memory meanwhile).
            const uint32_t count = action->itemCount;
            uint32_t done = 0;
            if (stack.HasRoom(count))
                done = pushItems(action, 0, count);
            if (done < count)
            {
                stack.Store();
                clock.Store();
                VAS_PushDecodedItems(frame, *action, [](const VASPushItem&, bool, const VASVariant&) {}, done);
                stack.Load();
            }
            ++action;
            continue;
        }
        case kVASLoopPushOperand:
        {
            const uint32_t count = action->itemCount;
            if (count == 2 && action->items[0].source == VASPushItem::kRegister && stack.HasRoom(2))
            {
                // The commonest form, a register and the operand (`n - 1`, `n < 2`): as
                // below, the register read where it is; any other case takes the way
                // below, nothing done yet.
                const VASPushItem& left = action->items[0];
                const VASPushItem& right = action->items[1];
                const VASVariant* a = registers.Holds(left.number) ? &registers.At(left.number) : nullptr;
                const VASVariant* b = right.source == VASPushItem::kLiteral ? &right.value
                                      : registers.Holds(right.number)        ? &registers.At(right.number)
                                                                             : nullptr;
                const VASDecodedAction* const op = action + 1;
                if (a && b && a->IsNumber() && b->IsNumber())
                {
                    if (op->loopOp <= kVASLoopEquals)
                    {
                        if (clock.CanCountGroup(2))
                        {
                            VASVariant* const slot = new (stack.Above(1)) VASVariant(*a);
                            NumberOperatorInPlace(ctx, op->loopOp, *slot, *b);
                            stack.Grow(1);
                            clock.CountGroup(2);
                            action = op + 1;
                            continue;
                        }
                    }
                    else if (clock.CanCountGroup(1 + op->group))
                    {
                        // Nothing reaches the stack.
                        clock.CountGroup(1 + op->group);
                        action = CompareAndBranch(ctx, list, op, *a, *b);
                        continue;
                    }
                }
            }
            uint32_t done = 0;
            if (stack.HasRoom(count) && (done = pushItems(action, 0, count - 1)) == count - 1)
            {
                // The decoder gives this op a number literal or a register as the last
                // item.
                const VASPushItem& last = action->items[count - 1];
                const VASVariant* b = last.source == VASPushItem::kLiteral ? &last.value
                                      : registers.Holds(last.number)        ? &registers.At(last.number)
                                                                            : nullptr;
                const VASDecodedAction* const op = action + 1;
                VASVariant& a = stack.Top();
                if (b && b->IsNumber() && a.IsNumber())
                {
                    if (op->loopOp <= kVASLoopEquals)
                    {
                        if (clock.CanCountGroup(2))
                        {
                            NumberOperatorInPlace(ctx, op->loopOp, a, *b);
                            clock.CountGroup(2);
                            action = op + 1;
                            continue;
                        }
                    }
                    else if (clock.CanCountGroup(1 + op->group))
                    {
                        // As the comparison and If group runs it, the right operand
                        // never on the stack.
                        const VASDecodedAction* const next = CompareAndBranch(ctx, list, op, a, *b);
                        stack.Pop();
                        clock.CountGroup(1 + op->group);
                        action = next;
                        continue;
                    }
                }
                // Pushed after all; the operator runs as its own entry.
                done = pushItems(action, count - 1, count);
            }
            if (done < count)
            {
                stack.Store();
                clock.Store();
                VAS_PushDecodedItems(frame, *action, [](const VASPushItem&, bool, const VASVariant&) {}, done);
                stack.Load();
            }
            ++action;
            continue;
        }
        case kVASLoopPushReturn:
        {
            const uint32_t count = action->itemCount;
            uint32_t done = 0;
            if (stack.HasRoom(count) && (done = pushItems(action, 0, count - 1)) == count - 1)
            {
                // The decoder leaves pool entries to the Push alone.
                const VASPushItem& last = action->items[count - 1];
                const VASVariant* value = last.source != VASPushItem::kRegister ? &last.value
                                          : registers.Holds(last.number)       ? &registers.At(last.number)
                                                                               : nullptr;
                if (value && clock.CanCountGroup(2))
                {
                    // As the Return after it: the invocation ends here.
                    clock.CountGroup(2);
                    stack.Store();
                    clock.Store();
                    frame.pc = action[1].offset;
                    if (VASVariant* const result = frame.result)
                    {
                        if (value->GetType() == kVASTypeString && value->GetHeldAtomNode()->IsLoose())
                            result->SetAtomNode(value->GetAtomNode());
                        else
                            *result = *value;
                    }
                    return end;
                }
                done = pushItems(action, count - 1, count);
            }
            if (done < count)
            {
                stack.Store();
                clock.Store();
                VAS_PushDecodedItems(frame, *action, [](const VASPushItem&, bool, const VASVariant&) {}, done);
                stack.Load();
            }
            ++action;
            continue;
        }
        case kVASLoopPop:
            stack.Pop();
            ++action;
            continue;
        case kVASLoopJump:
            // A destination on the list lies within the range, hence the data.
            action = list + action->branch;
            continue;
        case kVASLoopIf:
        {
            const VASVariant& top = stack.Top();
            bool condition;
            if (top.GetType() == kVASTypeBoolean)
                condition = top.GetBool();
            else
            {
                stack.Store();
                clock.Store();
                condition = top.ToBoolean(ctx);
            }
            stack.Pop();
            action = condition ? list + action->branch : action + 1;
            continue;
        }
        case kVASLoopNot:
        {
            VASVariant& top = stack.Top();
            // A SWF 4 movie's answer is a number: the handler's way.
            if (top.GetType() == kVASTypeBoolean && !VAS_TruthsAreNumbers(ctx))
                top.SetBool(!top.GetBool());
            else
            {
                stack.Store();
                clock.Store();
                VAS_NotInPlace(top, ctx);
            }
            ++action;
            continue;
        }
        case kVASLoopStoreRegister:
        {
            const uint32_t r = action->fields[0];
            VASVariant* slot = nullptr;
            if (localRegisters)
                slot = registers.Holds(r) ? &registers.At(r) : nullptr;
            else if (r < 4)
                slot = &ctx.GetGlobalRegister(r);
            if (!slot)
                break;
            stack.Store();
            *slot = stack.Top();
            ++action;
            continue;
        }
        case kVASLoopAdd:
        case kVASLoopSubtract:
        case kVASLoopMultiply:
        case kVASLoopModulo:
        case kVASLoopBitAnd:
        case kVASLoopBitOr:
        case kVASLoopBitXor:
        case kVASLoopShiftLeft:
        case kVASLoopShiftRight:
        case kVASLoopShiftRightUnsigned:
        case kVASLoopLess:
        case kVASLoopGreater:
        case kVASLoopEquals:
        {
            if (!NumberOperatorInPlace(ctx, action->loopOp, stack.Second(), stack.Top()))
                break;
            stack.Pop();
            ++action;
            continue;
        }
        case kVASLoopIncrement:
        case kVASLoopDecrement:
        {
            VASVariant& top = stack.Top();
            if (!top.IsNumber())
                break;
            top.SetNumber(top.ToNumber(ctx) + (action->loopOp == kVASLoopIncrement ? 1.0 : -1.0));
            ++action;
            continue;
        }
        case kVASLoopLessIf:
        case kVASLoopGreaterIf:
        case kVASLoopEqualsIf:
        {
            static_assert(kVASLoopGreaterIf - kVASLoopLessIf == kVASLoopGreater - kVASLoopLess &&
                              kVASLoopEqualsIf - kVASLoopLessIf == kVASLoopEquals - kVASLoopLess,
                          "a fused comparison maps onto its plain one");
            const uint8_t op = uint8_t(action->loopOp - kVASLoopLessIf + kVASLoopLess);
            const VASVariant& b = stack.Top();
            VASVariant& a = stack.Second();
            const uint32_t group = action->group;
            if (a.IsNumber() && b.IsNumber() && clock.CanCountGroup(group))
            {
                const VASDecodedAction* const next = CompareAndBranch(ctx, list, action, a, b);
                stack.Pop();
                stack.Pop();
                clock.CountGroup(group);
                action = next;
                continue;
            }
            if (!NumberOperatorInPlace(ctx, op, stack.Second(), stack.Top()))
                break;
            stack.Pop();
            ++action;
            continue;
        }
        case kVASLoopReturn:
        {
            // As the Return handler, which checks nothing after it; the invocation ends
            // here.
            stack.Store();
            clock.Store();
            frame.pc = action->offset;
            if (VASVariant* const result = frame.result)
            {
                // A counted value is moved, its slot being popped next.
                VASVariant& top = stack.Top();
                if (top.GetType() >= kVASTypeString)
                    *result = static_cast<VASVariant&&>(top);
                else
                    *result = top;
            }
            stack.Pop();
            stack.Store();
            return end;
        }
        case kVASLoopEnd:
            // Stepped past the last record, which ran last.
            stack.Store();
            clock.Untick();
            clock.Store();
            frame.pc = action[-1].offset;
            return end;
        case kVASLoopStop:
            stack.Store();
            clock.Store();
            frame.stopNow = true;
            return end;
        case kVASLoopPushGetVariable:
        {
            // Only a function body has a scope of its own; the lookup is out of line, so
            // the loop keeps its registers for the other actions.
            const VASVariant* slot =
                frame.IsFunctionBody() && clock.CanCountGroup(2) ? LocalOfPushedName(frame, *action) : nullptr;
            if (!slot)
                goto plainPush;
            if (stack.HasRoom(1))
            {
                new (stack.Above(1)) VASVariant(*slot);
                stack.Grow(1);
            }
            else
            {
                // At a page's end (a call's first push often is): the value alone steps
                // onto the next page. A push refused leaves the GetVariable to read what
                // the stack holds, as it would after the name's push was refused.
                stack.Store();
                clock.Store();
                const bool pushed = PushOntoNextPage(valueStack, *slot);
                stack.Load();
                if (!pushed)
                {
                    ++action;
                    continue;
                }
            }
            clock.CountGroup(2);
            action += 2;
            continue;
        }
        case kVASLoopHandler: break;
        default:
            // The decoder gives every record one of the ops above.
            __builtin_unreachable();
        }

        // The action's handler, which counts on from the root's count.
        stack.Store();
        clock.Store();
        const uint32_t pc = action->offset;
        frame.pc = pc;
        frame.next = action->next;
        frame.fields = action->fields;
        frame.fieldLength = action->fieldLength;
        frame.code = action->code;
        frame.decoded = action;
        const VASActionRow& row = VAS_GetActionRows()[action->code];
        frame.skipStopCheck = false;
        if (row.handler)
            row.handler(frame);
        if (frame.stopNow)
            return end;
        if (row.checksStop && !frame.skipStopCheck && StopsAfterAction(frame))
            frame.next = end;
        if (row.checksException && ctx.GetPendingException().GetType() != kVASTypeUnset)
        {
            ctx.LeaveTryBlocks(pc, &frame.tryCount);
            frame.next = VAS_HandleThrow(frame, pc);
        }
        const uint32_t next = frame.next;
        if (next >= end)
            return next;
        // The following entry starts where this record ends.
        if (next == action->next)
            ++action;
        else if (action->branch != kNone && list[action->branch].offset == next)
            action = list + action->branch;
        else
            action = Entry(range, next);
        // Only a handler can stop the movie's scripts.
        if (root && root->AreScriptsStopped())
        {
            frame.stopNow = true;
            return end;
        }
        if (!action || !frame.withStack.IsEmpty())
        {
            actionInOut = action;
            return next;
        }
        stack.Load();
        clock.Load();
        registers.Load();
    }
}

// The main loop, from frame.start until the invocation ends; leaves frame.pc at the last
// action run and frame.stopNow set when it stopped at once. A run nobody watches takes
// the copy without the trace and timing tests, which also leaves the compiler registers
// for what every action needs; handlers see the frame through a reference, so what no
// handler changes is kept in locals.
//
// Where the range has a decoded list, records come from it; an offset where no decoded
// record starts (a jump into a record's middle or out of the range) is read from the
// bytes, and the list is picked up again at the next offset where a record of it starts.
// A range not decoded yet is decoded at its first backward jump: a loop pays for it at
// once, straight code never.
//
// Only a handler can stop the movie's scripts (by running code that stops them, or a
// nested run that finds the script time spent), so the stop flag is read before the
// first action and after each handler; the actions RunListed runs itself go straight on
// to the next, which is still counted against the script time.
//
// It starts at `pc`, with `action` the decoded record there (null: read from the bytes).
template <bool Watched>
[[gnu::noinline]] void RunActions(VASActionFrame& frame, VASScriptRoot* root, const ActionWatch& watch,
                                  VASDecodedActions* range, uint32_t pc, const VASDecodedAction* action)
{
    VASRunContext& ctx = frame.ctx;
    const VASActionRow* const rows = VAS_GetActionRows();
    const uint8_t* const bytes = frame.bytes;
    const uint32_t end = frame.end;
    constexpr uint32_t kNone = VASDecodedAction::kNone;
    const VASDecodedAction* list = range && range->IsDecoded() ? range->GetActions() : nullptr;
    while (pc < end)
    {
        if (root && root->AreScriptsStopped())
        {
            frame.stopNow = true;
            break;
        }
        if (!Watched && action && frame.withStack.IsEmpty())
        {
            pc = RunListed(frame, root, range, action);
            if (frame.stopNow)
                break;
            continue;
        }
        if (root && root->CountScriptAction())
        {
            frame.stopNow = true;
            break;
        }
        while (!frame.withStack.IsEmpty() && frame.withStack.Back().GetEndOffset() <= pc)
            frame.withStack.PopBack();

        uint8_t code;
        frame.pc = pc;
        if (action)
        {
            // Checked against this same end when decoded. Records of the list run here
            // through their handlers: a run nobody watches takes RunListed's loop except
            // while a with scope is open, and those scopes are rare in hot code.
            if (action->loopOp == kVASLoopStop)
            {
                frame.stopNow = true;
                break;
            }
            code = action->code;
            frame.next = action->next;
            frame.fields = action->fields;
            frame.fieldLength = action->fieldLength;
        }
        else if ((code = bytes[pc]) < 0x80)
        {
            frame.next = pc + 1;
            frame.fields = nullptr;
            frame.fieldLength = 0;
        }
        else
        {
            // The whole record must lie within the invocation.
            uint32_t fieldLength = 0;
            if (uint64_t(pc) + 3 <= end)
                fieldLength = uint32_t(bytes[pc + 1]) | uint32_t(bytes[pc + 2]) << 8;
            if (uint64_t(pc) + 3 + fieldLength > end)
            {
                frame.stopNow = true;
                break;
            }
            frame.next = pc + 3 + fieldLength;
            frame.fields = bytes + pc + 3;
            frame.fieldLength = fieldLength;
        }
        frame.code = code;
        frame.decoded = action;
        if (Watched && frame.trace)
        {
            ctx.LogAction("EX: %4.4X\t", unsigned(pc));
            VASLogChannel channel;
            channel.log = ctx.GetLog();
            channel.type = kQvxLogActionTrace;
            VAS_DisassembleAction(channel, bytes + pc, end - pc);
        }

        {
            const VASActionRow& row = rows[code];
            frame.skipStopCheck = false;
            if (row.handler)
                row.handler(frame);
            if (Watched && watch.timeInstructions)
            {
                VASProfilingSink* sink = watch.sink;
                const uint64_t ticks = sink->SampleInstructionTicks();
                if (uint64_t* times = sink->AcquireBufferTimes(watch.bufferId, watch.swfOffset, frame.dataLength))
                {
                    times[pc] += ticks;
                    sink->ReleaseBufferTimes();
                }
            }
            if (frame.stopNow)
                break;
            if (row.checksStop && !frame.skipStopCheck && StopsAfterAction(frame))
                frame.next = end;
            if (row.checksException && ctx.GetPendingException().GetType() != kVASTypeUnset)
            {
                ctx.LeaveTryBlocks(pc, &frame.tryCount);
                frame.next = VAS_HandleThrow(frame, pc);
            }
        }
        if (Watched && frame.trace)
            ctx.LogAction("==== stack top index %d ====\n", int(ctx.GetStack().GetTopIndex()));
        {
            const uint32_t next = frame.next;
            if (action)
            {
                // The following entry starts where this record ends (a record that ends
                // the range is the last, and the loop then stops before reading further).
                if (next == action->next)
                    ++action;
                else if (action->branch != kNone && list[action->branch].offset == next)
                    action = list + action->branch;
                else
                    action = next < end ? Entry(range, next) : nullptr;
            }
            else if (range && next < end)
            {
                if (!list && next <= pc && frame.block.DecodeRange(range, ctx.GetRuntime()->GetAtomTable()) &&
                    ServesRun(range, ctx, bytes))
                    list = range->GetActions();
                if (list)
                    action = Entry(range, next);
            }
            pc = next;
        }
    }
}
}

uint32_t VAS_HandleThrow(VASActionFrame& frame, uint32_t pc)
{
    (void)pc;
    VASRunContext& ctx = frame.ctx;
    uint32_t continuation = frame.next;
    while (ctx.GetPendingException().GetType() != kVASTypeUnset)
    {
        if (frame.tryCount < 1 || ctx.GetTryCount() == 0)
            return frame.dataLength;
        VASTryBlock block = ctx.PopTry();
        --frame.tryCount;
        PopTo(ctx.GetStack(), block.stackDepth);
        // The record was checked to hold its fixed fields when the Try ran; its length
        // bounds the catch name.
        const uint8_t* record = block.record;
        uint32_t recordLength = uint32_t(record[-2]) | uint32_t(record[-1]) << 8;
        VASFieldReader reader(record, recordLength);
        uint8_t flags = reader.U8();
        uint32_t trySize = reader.U16();
        uint32_t catchSize = reader.U16();
        uint32_t finallySize = reader.U16();
        uint64_t catchStart = uint64_t(block.bodyStart) + trySize;
        uint64_t finallyStart = catchStart + catchSize;
        bool handled = false;
        if (flags & 0x01)
        {
            VASVariant thrown = ctx.GetPendingException();
            uint32_t activations = ctx.GetActivationCount();
            VASVariant* registerSlot = nullptr;
            if (flags & 0x04)
            {
                registerSlot = &ctx.GetLocalRegister(reader.U8());
                *registerSlot = thrown;
            }
            else
            {
                VASAtom name = reader.String(ctx.GetRuntime()->GetAtomTable());
                VASActivation* outer = ctx.GetActivation(0);
                VASActivation* scope = ctx.PushActivation();
                if (scope)
                {
                    scope->SetParent(outer);
                    if (VASVariant* slot = ctx.FindLocal(name))
                        *slot = thrown;
                    else
                        ctx.SetLocal(name, thrown);
                }
            }
            ctx.GetPendingException().SetUnset();
            if (catchStart <= frame.dataLength)
                frame.block.Interpret(ctx, uint32_t(catchStart), catchSize, frame.result, &frame.withStack, frame.kind);
            if (registerSlot)
                ctx.GetLocalRegister(uint32_t(record[7])).SetUndefined();
            else
                ctx.SetActivationCount(activations);
            uint64_t after = finallyStart + finallySize;
            continuation = after < frame.dataLength ? uint32_t(after) : frame.dataLength;
            handled = true;
        }
        if ((flags & 0x02) && finallyStart <= frame.dataLength)
            frame.block.Interpret(ctx, uint32_t(finallyStart), finallySize, frame.result, &frame.withStack,
                                  frame.kind);
        if (!handled && frame.tryCount < 1)
            return frame.dataLength;
    }
    return continuation;
}

bool VAS_LeaveRemovedTarget(VASActionFrame& frame)
{
    VASScriptTarget* target = frame.ctx.GetTarget();
    if (!target || target == frame.entryTarget || !frame.entryTarget)
        return false;
    const uint32_t flags = target->ReadCharacterFlags();
    if (!(flags & (VASScriptTarget::kFlagUnloaded | VASScriptTarget::kFlagUnloading)) && target->GetDepth() >= -1)
        return false;
    frame.ctx.RestoreTarget(frame.entryTarget, frame.entryTargetInvalid);
    return true;
}

void VASActionBlock::Run(VASRunContext& ctx)
{
    Interpret(ctx, 0, GetLength(), nullptr, nullptr, 0);
}

namespace
{
// The run of an invocation once its entry checks passed: the frame, the run of its
// actions and the exit. A profiler with buffer statistics takes the Profiled copy, which
// times the whole run and, when asked, every instruction; the plain copy sets up no
// timer. A finally block run at the exit starts its own Interpret. Counted takes the
// block's own count for the run; a caller that holds the block already leaves it out.
// countedTarget: the target when the run holds a count of it, null when its caller holds
// one for the whole run. trace: the root's action log is on.
template <bool Profiled, bool Counted = true>
[[gnu::always_inline]] inline void RunInvocation(VASActionBlock& block, VASRunContext& ctx, VASScriptRoot* root,
                                                VASScriptTarget* target, VASScriptTarget* countedTarget, uint32_t start,
                                                uint32_t length, VASVariant* result, const VASWithStack* withStack,
                                                uint8_t kind, bool trace, VASProfilingSink* sink,
                                                VCallStats* bufferStats)
{
    const uint32_t dataLength = block.GetLength();
    // The block may lose its last holder while its actions run (a function redefined).
    if (Counted)
        block.VRefCountedPlain::AddRef();
    if (++ctx.Nesting() == 1)
        ctx.OuterRunDepth() = ctx.GetStack().GetTopIndex();
    VASActionFrame frame(ctx, block, result, kind);
    frame.bytes = block.GetBytes();
    frame.dataLength = dataLength;
    frame.start = start;
    frame.end = length < dataLength - start ? start + length : dataLength;
    if (withStack)
        for (const VASWithEntry& entry : *withStack)
        {
            VASWithEntry scope = entry.Resolved(root);
            if (!scope.IsEmpty() && !frame.withStack.PushBack(scope))
                break;
        }
    frame.trace = trace;
    frame.entryTarget = target;
    if (countedTarget)
        countedTarget->AddRef();
    frame.entryTargetInvalid = ctx.IsTargetInvalid();
    if (frame.trace)
        ctx.LogAction("\n");

    // A watching profiler times the whole run under the buffer's id and, when it asks,
    // every instruction under the buffer's key.
    ActionWatch watch;
    uint32_t bufferId = 0;
    uint32_t swfOffset = 0;
    if (Profiled)
    {
        bufferId = VAS_ProfilerIdOf(block.GetData(), sink);
        swfOffset = block.GetData() ? uint32_t(block.GetData()->GetSwfOffset()) : 0;
    }
    VCallTimer bufferTimer(Profiled ? bufferStats : nullptr, bufferId, swfOffset + start, 1);
    if (Profiled)
    {
        if (uint64_t* times = sink->AcquireBufferTimes(bufferId, swfOffset, dataLength))
        {
            (void)times;
            sink->ReleaseBufferTimes();
            watch.timeInstructions = true;
            sink->SampleInstructionTicks();
        }
        watch.sink = sink;
        watch.bufferId = bufferId;
        watch.swfOffset = swfOffset;
    }

    VASValueStack& stack = ctx.GetStack();
    VASAtomTable* const atoms = ctx.GetRuntime()->GetAtomTable();
    VASDecodedActions* range = block.GetReadyRange(start, frame.end, atoms);
    if (!range && (range = block.GetDecodedRange(start, frame.end)) != nullptr)
    {
        if (!range->IsDecoded() && range->CountRun() >= 2)
            block.DecodeRange(range, atoms);
        if (range->IsDecoded() && !ServesRun(range, ctx, frame.bytes))
            range = nullptr;
        else if (range->IsDecoded())
            block.SetReadyRange(range, start, frame.end, atoms);
    }
    const VASDecodedAction* action = range && range->IsDecoded() ? range->GetActions() : nullptr;
    if (frame.trace || (Profiled && watch.timeInstructions))
        RunActions<true>(frame, root, watch, range, start, action);
    else
    {
        // The scripts were found running above, and nothing ran since: the list's loop
        // takes the first action at once.
        uint32_t pc = start;
        if (action && frame.withStack.IsEmpty())
            pc = RunListed(frame, root, range, action);
        if (pc < frame.end && !frame.stopNow)
            RunActions<false>(frame, root, watch, range, pc, action);
    }

    // Exit. Try blocks whose body holds the action the invocation ended at (a Return
    // inside a try) run their finally blocks; blocks whose body was already left are
    // dropped, their finally code having run in line.
    if (frame.stopNow)
        DropTryBlocks(frame);
    else if (frame.tryCount > 0)
    {
        ctx.LeaveTryBlocks(frame.pc, &frame.tryCount);
        while (frame.tryCount > 0 && ctx.GetTryCount() > 0)
        {
            VASTryBlock tryBlock = ctx.PopTry();
            --frame.tryCount;
            PopTo(stack, tryBlock.stackDepth);
            uint32_t recordLength = uint32_t(tryBlock.record[-2]) | uint32_t(tryBlock.record[-1]) << 8;
            VASFieldReader reader(tryBlock.record, recordLength);
            uint8_t flags = reader.U8();
            uint64_t finallyStart = uint64_t(tryBlock.bodyStart) + reader.U16();
            finallyStart += reader.U16();
            uint32_t finallySize = reader.U16();
            if ((flags & 0x02) && finallyStart <= dataLength && !(root && root->AreScriptsStopped()))
                block.Interpret(ctx, uint32_t(finallyStart), finallySize, result, &frame.withStack, kind);
        }
    }
    if (--ctx.Nesting() == 0)
    {
        if (ctx.GetPendingException().GetType() != kVASTypeUnset)
            ctx.GetPendingException().SetUnset();
        // A run that the movie's stop ended gives back the values it and the calls in it
        // left on the stack: nothing reads them again, and held they would keep their
        // objects, and a loop's thousands of values, alive as long as the clip. What
        // lay below its start (the arguments a native pushed before calling in) stays
        // for its owner.
        if (root && root->AreScriptsStopped())
            PopStoppedRun(stack, ctx.OuterRunDepth());
        ctx.ReleaseCallScratch();
    }
    ctx.RestoreTarget(frame.entryTarget, frame.entryTargetInvalid);
    if (frame.trace)
        ctx.LogAction("\n");
    if (countedTarget)
        countedTarget->Release();
    if (!frame.withStack.IsEmpty())
        frame.withStack.Clear();
    if (Counted)
        block.VRefCountedPlain::Release();
}

// Out of line: the plain copy stays small in Interpret.
[[gnu::noinline]] void RunProfiledInvocation(VASActionBlock& block, VASRunContext& ctx, VASScriptRoot* root,
                                             VASScriptTarget* target, uint32_t start, uint32_t length,
                                             VASVariant* result, const VASWithStack* withStack, uint8_t kind,
                                             bool trace, VASProfilingSink* sink, VCallStats* bufferStats)
{
    RunInvocation<true>(block, ctx, root, target, target, start, length, result, withStack, kind, trace, sink,
                        bufferStats);
}

// A run with the action log on or a profiler watching, out of line behind the one test
// of the entry state: the plain copy then carries no trace or profiler test. It takes
// its own counts of the block and the target, as the profiled copy does.
[[gnu::noinline, gnu::cold]] void RunWatchedInvocation(VASActionBlock& block, VASRunContext& ctx,
                                                       VASScriptRoot* root, VASScriptTarget* target, uint32_t start,
                                                       uint32_t length, VASVariant* result,
                                                       const VASWithStack* withStack, uint8_t kind, bool trace,
                                                       VASProfilingSink* sink)
{
    if (VCallStats* bufferStats = sink && VASProfilingSink::AnyWatch() ? sink->GetBufferCallStats() : nullptr)
        RunProfiledInvocation(block, ctx, root, target, start, length, result, withStack, kind, trace, sink,
                              bufferStats);
    else
        RunInvocation<false>(block, ctx, root, target, target, start, length, result, withStack, kind, trace, nullptr,
                             nullptr);
}
}

namespace
{
// The entry checks of an invocation, then its run (see RunInvocation for Counted). A
// run on `heldTarget` leaves the count of its target to the caller.
template <bool Counted>
[[gnu::always_inline]] inline void Enter(VASActionBlock& block, VASRunContext& ctx, uint32_t start, uint32_t length,
                                         VASVariant* result, const VASWithStack* withStack, uint8_t kind,
                                         const VASScriptTarget* heldTarget)
{
    VASScriptTarget* target = ctx.GetTarget();
    if (TargetUnusable(target, kind) || !ctx.GetRuntime())
        return;
    VASScriptRoot* root = ctx.GetMovieRoot();
    if (root && root->AreScriptsStopped())
        return;
    if (start >= block.GetLength())
        return;
    const VASScriptRoot::EntryState state = root ? root->ReadEntryState() : VASScriptRoot::EntryState{0, nullptr};
    // One test for what a run nobody watches never does: the log and a profiler that
    // watches (a profiler attached but watching nothing times nothing).
    if ((state.flags & VASScriptRoot::kFlagActionLog) != 0 || (state.sink && VASProfilingSink::AnyWatch()))
        RunWatchedInvocation(block, ctx, root, target, start, length, result, withStack, kind,
                             (state.flags & VASScriptRoot::kFlagActionLog) != 0, state.sink);
    else
        RunInvocation<false, Counted>(block, ctx, root, target, Counted || target != heldTarget ? target : nullptr,
                                      start, length, result, withStack, kind, false, nullptr, nullptr);
}
}

void VASActionBlock::Interpret(VASRunContext& ctx, uint32_t start, uint32_t length, VASVariant* result,
                               const VASWithStack* withStack, uint8_t kind)
{
    Enter<true>(*this, ctx, start, length, result, withStack, kind, nullptr);
}

void VASActionBlock::InterpretHeld(VASRunContext& ctx, uint32_t start, uint32_t length, VASVariant* result,
                                   const VASWithStack* withStack, uint8_t kind, const VASScriptTarget* heldTarget)
{
    Enter<false>(*this, ctx, start, length, result, withStack, kind, heldTarget);
}
