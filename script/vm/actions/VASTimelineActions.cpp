/*
 * Carries out the bytecode actions that move clips between frames, switch the current target,
 * start loads and drags, and read or change clips. Each handler takes its operands from the
 * record's fields, the value stack or both, resolves a clip through the run context, and passes
 * the work to that clip or to the movie root. A handler that finds no clip or root still leaves
 * the stack as the action requires, so the code after it sees the expected depth. The
 * target-setting actions decide which clip the later frame actions work on.
 */
#include "script/vm/actions/VASTimelineActions.h"

#include <cmath>
#include <cstring>

#include "kernel/VCallTimer.h"
#include "script/vm/VASInterpreter.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"

namespace
{
// Clips placed by the timeline live below this depth; scripts may only remove the
// clips they made above it.
constexpr int kFirstScriptDepth = 16384;

// The sprite a timeline action works on: none while the target is marked invalid.
VASScriptTarget* TimelineSprite(VASRunContext& ctx)
{
    // A null result makes the calling action do nothing, so after a failed target change the frame
    // and play actions do not fall on the wrong clip.
    VASScriptTarget* target = ctx.GetTarget();
    return target && !ctx.IsTargetInvalid() ? target->ToSprite() : nullptr;
}

VASAtom InternText(VASRunContext& ctx, const char* text, size_t length)
{
    return VASAtom(ctx.GetRuntime()->GetAtomTable()->Intern(text, length));
}

// Pops the top value into `out`.
void PopInto(VASRunContext& ctx, VASVariant* out)
{
    *out = ctx.GetStack().Top();
    // Top is a slot of the stack, so its value is copied out before the slot is given up.
    ctx.GetStack().Pop();
}

// Compares the first n characters. A text shorter than the word differs at its NUL and the loop
// ends there, so nothing past the text is read. Only `text` is folded to lower case, so `word` has
// to be given in lower case.
bool SameWord(const char* text, const char* word, size_t n, bool caseSensitive)
{
    for (size_t i = 0; i < n; ++i)
    {
        char x = text[i], y = word[i];
        if (!caseSensitive && x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// A movie or variables load of `url` into what `path` names: the character it resolves to,
// else the level it designates; nothing when it names neither.
void QueueLoadByPath(VASRunContext& ctx, const VASAtom& path, const char* url, int method, bool variables)
{
    VASScriptRoot* root = ctx.GetMovieRoot();
    if (!root)
        return;
    // The lookup is quiet because a path that names no character is no error yet: it may still be
    // a level such as "_level2".
    if (VASScriptTarget* found = ctx.FindTarget(path, VASVariableRequest::kQuiet))
    {
        root->QueueLoad(found, -1, url, method, variables);
        return;
    }
    int level = -1;
    // Names are case-sensitive from version 7 on, and a bare number is accepted here, so "3" means
    // level 3.
    if (VAS_ParseLevelDesignator(path.GetText(), ctx.GetVersion() >= 7, true, &level))
        root->QueueLoad(nullptr, level, url, method, variables);
}

// A url of this prefix is a command for the host, not a load. The prefix is compared
// exactly: "fscommand:" is an ordinary url.
constexpr char kFSCommandPrefix[] = "FSCommand:";
// sizeof counts the closing NUL, which is not part of the prefix; the length is 10.
constexpr size_t kFSCommandPrefixLength = sizeof kFSCommandPrefix - 1;

// `timed`: the host's handler call is timed for the profiler at every profile level.
bool HandFSCommand(VASRunContext& ctx, const VASAtom& url, const VASAtom& target, bool timed)
{
    // The size is tested first so that the comparison stays inside a short url.
    if (url.GetSize() < kFSCommandPrefixLength || std::memcmp(url.GetText(), kFSCommandPrefix, kFSCommandPrefixLength))
        return false;
    if (VASScriptRoot* root = ctx.GetMovieRoot())
    {
        VCallTimer timer(timed ? root->GetCallStats() : nullptr, VCallStats::kNativeKind, kCallFsCommandCallback, 0);
        root->FSCommand(ctx.GetTarget(), url.GetText() + kFSCommandPrefixLength, target.GetText());
    }
    // The url counts as handled even when there is no root to pass it to; otherwise the caller
    // would go on to load it. For "FSCommand:quit" the host gets "quit".
    return true;
}
}

// Accepts "_level" followed by decimal digits, or the digits alone when `bareNumbers` is set.
// "_level12" gives 12; "_level", "_level2x" and an empty text are refused. `level` is written only
// on success.
bool VAS_ParseLevelDesignator(const char* text, bool caseSensitive, bool bareNumbers, int* level)
{
    const char* p = text;
    if (SameWord(text, "_level", 6, caseSensitive))
        p = text + 6;
    else if (!bareNumbers)
        return false;
    if (*p < '0' || *p > '9')
        return false;
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        n = n * 10 + (*p - '0');
        // Testing after each digit keeps the 64-bit sum from overflowing however long the text is.
        // 2147483647 is accepted and 2147483648 is refused.
        if (n > 0x7FFFFFFF)
            return false;
    }
    // Anything left after the digits makes this an ordinary name, not a level.
    if (*p)
        return false;
    *level = int(n);
    return true;
}

// Turns a script's frame argument into a clip and a zero-based frame. A number refers to the
// current target; a string may carry a clip path before a colon, as in "clip:intro". Values of
// other types are refused. Callers may use `sprite` only when the result is true.
bool VAS_ResolveFrameArgument(VASRunContext& ctx, const VASVariant& value, VASScriptTarget** sprite,
                              uint32_t* frame)
{
    *sprite = nullptr;
    *frame = 0;
    VASScriptTarget* target = ctx.GetTarget();
    if (value.IsNumber())
    {
        // Scripts count frames from 1: 5.9 is cut to 5 and gives frame 4, while 0.5 becomes -1 and
        // is refused. The range test is written as a negation so that NaN fails it too, before the
        // cast to unsigned.
        double n = std::trunc(value.ToNumber(ctx)) - 1;
        if (!target || !target->ToSprite() || !(n >= 0 && n <= 4294967295.0))
            return false;
        *sprite = target;
        *frame = uint32_t(n);
        return true;
    }
    if (!value.IsString())
        return false;
    VASAtom text = value.GetAtom();
    const char* chars = text.GetText();
    const size_t length = text.GetSize();
    VASScriptTarget* found = target;
    const char* frameText = chars;
    bool colon = false;
    // Each colon is tried in turn as the end of a clip path, and the first prefix that resolves
    // wins. With "a:b:5", "a" is looked up first, and if it is found the frame text is "b:5";
    // otherwise "a:b" is tried, leaving "5".
    for (size_t i = 0; i < length; ++i)
    {
        if (chars[i] != ':')
            continue;
        colon = true;
        if (VASScriptTarget* at = ctx.FindTarget(InternText(ctx, chars, i), VASVariableRequest::kQuiet))
        {
            found = at;
            frameText = chars + i + 1;
            colon = false;
            break;
        }
    }
    // `colon` is still set when there were colons but no prefix named a clip. Such text is refused
    // and not looked up as a label of the current target.
    if (colon || !found || !found->ToSprite())
        return false;
    if (!found->FindFrame(frameText, frame))
        return false;
    *sprite = found;
    return true;
}

void VAS_ActionNextFrame(VASActionFrame& frame)
{
    if (VASScriptTarget* sprite = TimelineSprite(frame.ctx))
    {
        uint32_t current = sprite->GetCurrentFrame();
        // At the largest frame number the value stays put, since adding one would wrap round to
        // frame 0.
        sprite->GotoFrame(current < 0xFFFFFFFFu ? current + 1 : current);
    }
}

void VAS_ActionPrevFrame(VASActionFrame& frame)
{
    if (VASScriptTarget* sprite = TimelineSprite(frame.ctx))
    {
        uint32_t current = sprite->GetCurrentFrame();
        // Frame 0 is the first, so stepping back from it asks for frame 0 again and never wraps
        // below zero.
        sprite->GotoFrame(current > 0 ? current - 1 : 0);
    }
}

void VAS_ActionPlay(VASActionFrame& frame)
{
    if (VASScriptTarget* sprite = TimelineSprite(frame.ctx))
        sprite->SetPlayState(true);
}

void VAS_ActionStop(VASActionFrame& frame)
{
    if (VASScriptTarget* sprite = TimelineSprite(frame.ctx))
        sprite->SetPlayState(false);
}

void VAS_ActionGotoFrame(VASActionFrame& frame)
{
    VASFieldReader reader(frame.fields, frame.fieldLength);
    // The field is passed on as it stands, without the minus one that a script's frame number gets
    // in VAS_ResolveFrameArgument.
    uint32_t number = reader.U16();
    if (reader.IsBad())
        return frame.Abort();
    if (VASScriptTarget* sprite = TimelineSprite(frame.ctx))
        sprite->GotoFrame(number);
}

void VAS_ActionGotoLabel(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASFieldReader reader(frame.fields, frame.fieldLength);
    VASAtom label = reader.String(ctx.GetRuntime()->GetAtomTable());
    uint32_t number = 0;
    // A label the sprite does not have leaves it where it is, and nothing is logged.
    if (VASScriptTarget* sprite = TimelineSprite(ctx))
        if (sprite->FindFrame(label.GetText(), &number))
            sprite->GotoFrame(number);
}

void VAS_ActionGotoFrame2(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASFieldReader reader(frame.fields, frame.fieldLength);
    uint8_t flags = reader.U8();
    // The bias is present in the record only when bit 0x02 is set; reading it regardless would run
    // past a one-byte record.
    uint32_t bias = (flags & 0x02) ? reader.U16() : 0;
    // Checked before the pop, so a damaged record aborts with the stack untouched.
    if (reader.IsBad())
        return frame.Abort();
    VASVariant value;
    PopInto(ctx, &value);
    VASScriptTarget* sprite = nullptr;
    uint32_t number = 0;
    // Runs even after a failed tellTarget: the frame argument names its own clip.
    if (!VAS_ResolveFrameArgument(ctx, value, &sprite, &number))
        return;
    // The sum is made in 64 bits and capped, so a large frame plus bias cannot wrap to a low
    // frame. A value of 5 with a bias of 10 gives 4 + 10, frame 14.
    uint64_t destination = uint64_t(number) + bias;
    sprite->GotoFrame(destination <= 0xFFFFFFFFu ? uint32_t(destination) : 0xFFFFFFFFu);
    // Bit 0x01 chooses between playing and stopping, and it applies to the clip the argument
    // named, which need not be the current target.
    sprite->SetPlayState((flags & 0x01) != 0);
}

void VAS_ActionCall(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASVariant value;
    // Popped before the target is tested, so the early return leaves the stack balanced. The test
    // also guarantees the target whose name the error message uses.
    PopInto(ctx, &value);
    // The frame argument may name another clip's frame; only a failed tellTarget stops it.
    if (!ctx.GetTarget() || ctx.IsTargetInvalid())
        return;
    VASScriptTarget* sprite = nullptr;
    uint32_t number = 0;
    if (VAS_ResolveFrameArgument(ctx, value, &sprite, &number))
        sprite->CallFrame(number);
    else
        ctx.LogScriptError("Error: %s, CallFrame('%s') - unknown frame\n", ctx.GetTarget()->GetName().GetText(),
                           value.ToDebugAtom(ctx).GetText());
}

void VAS_ActionSetTarget(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASFieldReader reader(frame.fields, frame.fieldLength);
    VASAtom name = reader.String(ctx.GetRuntime()->GetAtomTable());
    // An empty name ends a target change by going back to the target held in the frame as its
    // entry target.
    if (name.IsEmpty())
        return ctx.SetTarget(frame.entryTarget);
    if (VASScriptTarget* found = ctx.FindTarget(name))
        return ctx.SetTarget(found);
    ctx.LogScriptError("Error: SetTarget(tellTarget) with invalid target '%s'.\n", name.GetText());
    // The mark makes TimelineSprite return null, so the frame actions that follow are skipped
    // instead of moving the entry target.
    ctx.SetTargetInvalid(frame.entryTarget);
}

void VAS_ActionSetTarget2(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    // The operand is copied here but stays on the stack until the work is done; both ways out of
    // this handler pop it exactly once.
    VASVariant value = ctx.GetStack().Top();
    VASScriptTarget* found = nullptr;
    VASAtom name;
    if (value.GetType() == kVASTypeCharacter)
    {
        found = value.ToCharacter(ctx);
        name = value.ToDebugAtom(ctx);
    }
    else
    {
        // The string form the version gives: undefined names the entry target up to
        // SWF 6, as an empty name does.
        name = value.ToAtomVersioned(ctx);
        if (name.IsEmpty())
        {
            ctx.SetTarget(frame.entryTarget);
            ctx.GetStack().Pop();
            return;
        }
        VASVariant read;
        VASVariableRequest request;
        request.name = name;
        request.result = &read;
        request.withStack = &frame.withStack;
        request.character = &found;
        ctx.ReadVariable(request);
        // The name may lead to a character directly, or to a variable whose value is one; the
        // value is consulted only when the first gave nothing.
        if (!found && read.GetType() == kVASTypeCharacter)
            found = read.ToCharacter(ctx);
    }
    if (found)
    {
        if (frame.trace)
            ctx.LogAction("-- ActionSetTarget2: %s (%d)\n", name.GetText(), found->GetCharacterId());
        ctx.SetTarget(found);
    }
    else
    {
        if (frame.trace)
            ctx.LogAction("-- ActionSetTarget2: %s - no target found\n", name.GetText());
        ctx.LogScriptError("Error: SetTarget2(tellTarget) with invalid target '%s'.\n", name.GetText());
        ctx.SetTargetInvalid(frame.entryTarget);
    }
    ctx.GetStack().Pop();
}

void VAS_ActionGetURL(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASAtomTable* atoms = ctx.GetRuntime()->GetAtomTable();
    VASFieldReader reader(frame.fields, frame.fieldLength);
    VASAtom url = reader.String(atoms);
    VASAtom target = reader.String(atoms);
    if (frame.trace)
        ctx.LogAction("GetURL - path: %s  URL: %s\n", target.GetText(), url.GetText());
    // A host command is tried first, since its url must not reach the loader. Anything else is
    // queued as a movie load with method 0.
    if (!HandFSCommand(ctx, url, target, true))
        QueueLoadByPath(ctx, target, url.GetText(), 0, false);
}

void VAS_ActionGetURL2(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASFieldReader reader(frame.fields, frame.fieldLength);
    uint8_t flags = reader.U8();
    if (reader.IsBad())
        return frame.Abort();
    VASValueStack& stack = ctx.GetStack();
    // The target lies on top with the url below it. Both are converted to atoms of their own
    // before the two slots are popped.
    VASAtom target = stack.Top().ToAtom(ctx);
    VASAtom url = stack.Second().ToAtom(ctx);
    stack.Pop(2);
    if (frame.trace)
        ctx.LogAction("GetURL2 - path: %s  URL: %s\n", target.GetText(), url.GetText());
    if (HandFSCommand(ctx, url, target, false))
        return;
    // The low two bits hold the method, and the value 3 is treated as 0. Flags of 0x42 therefore
    // mean method 2 and a movie load into the named target.
    int method = flags & 0x03;
    if (method == 3)
        method = 0;
    int level = -1;
    // Bit 0x80 asks for variables and takes precedence over 0x40. With neither bit, only a
    // "_level" name loads: bare numbers are not accepted in this test, so a target of "3" is left
    // alone, though with 0x40 it means level 3. The parsed level is not used here; QueueLoadByPath
    // resolves the target again and prefers a character.
    if (flags & 0x80)
        QueueLoadByPath(ctx, target, url.GetText(), method, true);
    else if ((flags & 0x40) || VAS_ParseLevelDesignator(target.GetText(), ctx.GetVersion() >= 7, false, &level))
        QueueLoadByPath(ctx, target, url.GetText(), method, false);
    // Any other target is a browser window, which a movie player does not have.
}

void VAS_ActionStartDrag(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    VASVariant targetValue = stack.Top();
    bool lockCenter = stack.Second().ToBoolean(ctx);
    // The third operand may be missing on a short stack, which counts as no constraint.
    VASVariant* constrainSlot = stack.Peek(2);
    bool constrain = constrainSlot && constrainSlot->ToBoolean(ctx);
    float bounds[4] = {0, 0, 0, 0};
    uint32_t used = 3;
    if (constrain)
    {
        // left, top, right, bottom lie 6, 5, 4 and 3 places below the top.
        for (uint32_t i = 0; i < 4; ++i)
        {
            VASVariant* slot = stack.Peek(6 - i);
            // Edges are scaled by 20, so 10 becomes 200; a missing slot gives 0.
            bounds[i] = slot ? float(slot->ToNumber(ctx) * 20.0) : 0.0f;
        }
        // The four edges are operands only when the constraint is on, so the action uses either 3
        // or 7 slots.
        used = 7;
    }
    VASScriptTarget* target = ctx.FindTargetByValue(targetValue);
    if (!target)
        ctx.LogScriptError("Error: StartDrag of invalid target '%s'.\n", targetValue.ToDebugAtom(ctx).GetText());
    else if (VASScriptRoot* root = ctx.GetMovieRoot())
        root->StartDrag(target, lockCenter, constrain ? bounds : nullptr);
    uint32_t top = stack.GetTopIndex();
    // The count is limited to what the stack reports, and the pop happens even when no target was
    // found, so a failed drag uses up its operands too.
    stack.Pop(used < top ? used : top);
}

void VAS_ActionEndDrag(VASActionFrame& frame)
{
    if (VASScriptRoot* root = frame.ctx.GetMovieRoot())
        root->StopDrag();
}

void VAS_ActionGetProperty(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    int32_t number = stack.Top().ToInt32(ctx);
    VASVariant targetValue = stack.Second();
    VASVariant value;
    if (VASScriptTarget* target = ctx.FindTargetByValue(targetValue))
        if (!target->GetPropertyByNumber(ctx, number, &value))
            value.SetUndefined();
    // Covers a target that was not found as well as a property that gave no value: the script gets
    // undefined, never an unset value.
    if (value.GetType() == kVASTypeUnset)
        value.SetUndefined();
    // Two operands become one result: the number is popped and the target's slot below it is
    // overwritten.
    stack.Pop();
    stack.Top() = value;
}

void VAS_ActionSetProperty(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    VASVariant value = stack.Top();
    int32_t number = stack.Second().ToInt32(ctx);
    // The operands from the top down are value, property number and target. The third may be
    // missing, and an empty value then stands in for it.
    VASVariant* targetSlot = stack.Peek(2);
    VASVariant targetValue = targetSlot ? *targetSlot : VASVariant();
    if (VASScriptTarget* target = ctx.FindTargetByValue(targetValue))
        target->SetPropertyByNumber(ctx, number, value);
    stack.Pop(3);
}

void VAS_ActionCloneSprite(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASValueStack& stack = ctx.GetStack();
    int32_t depth = stack.Top().ToInt32(ctx);
    VASAtom name = stack.Second().ToAtom(ctx);
    VASVariant* sourceSlot = stack.Peek(2);
    VASVariant sourceValue = sourceSlot ? *sourceSlot : VASVariant();
    if (VASScriptTarget* source = ctx.FindTargetByValue(sourceValue))
        source->Clone(name, depth);
    // All three operands go whether or not a source was found; the action pushes no result.
    stack.Pop(3);
}

void VAS_ActionRemoveSprite(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASVariant value;
    PopInto(ctx, &value);
    VASScriptTarget* target = ctx.FindTargetByValue(value);
    if (!target)
        return;
    // A clip at depth 16384 is removed, while one at 16383 belongs to the timeline and only draws
    // the warning.
    if (target->GetDepth() >= kFirstScriptDepth)
        target->Remove();
    else
        ctx.LogScriptWarning("removeMovieClip(\"%s\") failed - depth must be >= 0\n", target->GetName().GetText());
}

void VAS_ActionTargetPath(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    // The operand is replaced in place, so the stack depth does not change. Only a character value
    // has a path: a string that spells a clip's path gives undefined.
    VASVariant& top = ctx.GetStack().Top();
    VASScriptTarget* character = top.GetType() == kVASTypeCharacter ? top.ToCharacter(ctx) : nullptr;
    if (character)
        top.SetAtom(character->GetTargetPath());
    else
        top.SetUndefined();
}

void VAS_ActionStopSounds(VASActionFrame& frame)
{
    if (VASScriptRoot* root = frame.ctx.GetMovieRoot())
        root->StopAllSounds();
}

void VAS_ActionRandomNumber(VASActionFrame& frame)
{
    VASRunContext& ctx = frame.ctx;
    VASVariant& top = ctx.GetStack().Top();
    int32_t max = top.ToInt32(ctx);
    VASScriptRoot* root = ctx.GetMovieRoot();
    // Zero and negative limits are raised to 1 before the cast; without that, -1 would turn into
    // 4294967295. With no root the result is 0.
    uint32_t drawn = root ? root->RandomInt(max > 1 ? uint32_t(max) : 1u) : 0;
    top.SetInt(int32_t(drawn));
}

void VAS_ActionGetTime(VASActionFrame& frame)
{
    VASScriptRoot* root = frame.ctx.GetMovieRoot();
    // A value is pushed even without a root, as 0, because the code that follows expects one more
    // slot.
    frame.ctx.GetStack().Push(VASVariant(double(root ? root->GetTimerValue() : 0)));
}
