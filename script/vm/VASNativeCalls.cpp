/*
 * Runs script functions from native code and implements several built-in functions that scripts
 * call. Calls by name resolve through FindMethod, calls with a format string build their arguments
 * in VAS_InvokeParsedV, and both end in VAS_Invoke, which takes arguments already lying on the
 * context's value stack. There the first argument has the highest index, firstArg, and the others
 * follow below it; VAS_Invoke leaves them for its caller to pop. The built-ins read their
 * arguments through VASCallInfo and answer through its result, the log, the movie root or an
 * object passed in.
 */
#include "script/vm/VASNativeCalls.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/math/VMatrix2D.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASSuperProxy.h"
#include "script/vm/VASScriptable.h"
#include "script/vm/values/VASVariant.h"

namespace
{
constexpr uint32_t kTraceMessage = 0x22;

// Swaps two stack slots; the slots' attribute bytes stay where they are.
void SwapValues(VASVariant* a, VASVariant* b)
{
    VASVariant held(*a);
    *a = *b;
    *b = held;
}

// The length of at most `limit` bytes of UTF-8 text that ends on a character boundary.
uint32_t Utf8Cut(const char* text, uint32_t limit)
{
    // The byte at `limit` is read first, so the text must be longer than `limit`. With limit 5 and
    // a three-byte character at bytes 4 to 6, byte 5 is a continuation and byte 4 the lead, so the
    // cut is 4 and the whole character is dropped.
    uint32_t cut = limit;
    // Step back over continuation bytes, then over the lead byte whose sequence does
    // not fit before the limit.
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}
}

bool VAS_Invoke(const VASVariant& function, VASVariant* result, VASScriptable* thisObject, VASRunContext& ctx,
                uint32_t argCount, uint32_t firstArg, const char* name)
{
    // The result is cleared before the function is read, so the two must not be the same variant.
    if (result)
        result->SetUndefined();
    // A refused call still answers true, with an undefined result: false is kept for values that
    // are not functions, and no such error is logged here.
    if (ctx.RefusesScriptCall())
        return true;
    VASClosureRef closure = function.ToClosure(ctx);
    // super called as a function runs the superclass constructor on the real this. The
    // proxy itself is passed as this: natives and byte-code both act on the real object
    // behind it, and a byte-code constructor makes its own super one level above the
    // proxy's, so a chain of constructors each calling super() climbs instead of calling
    // the same constructor again.
    VASScriptable* callee = function.GetType() == kVASTypeObject ? function.ToScriptable(ctx) : nullptr;
    if (!closure.GetFunction() && callee && callee->IsSuper())
    {
        callee->GetConstructorMember(&closure, ctx.GetLookup());
        thisObject = callee;
    }
    if (closure.GetFunction())
    {
        // Callees may write through info.result without a null check, as MouseButtonsMatch does,
        // so a caller that wants no result still gets a place to write to.
        VASVariant scratch;
        VASCallInfo info(result ? result : &scratch, thisObject, ctx, argCount, firstArg);
        static_cast<VASCallable*>(closure.GetFunction())->Invoke(info, closure.GetFrame(), nullptr);
        return true;
    }
    // The answer is false either way; leaving here only saves building a message that nobody
    // wants.
    if (!ctx.ErrorsEnabled())
        return false;
    const char* shown = name ? name : "<unknown>";
    int type = thisObject ? thisObject->GetObjectType() : 0;
    if (type >= kVASObjectSprite && type <= kVASObjectTextField && thisObject->ToCharacter())
    {
        VASAtom characterName = thisObject->ToCharacter()->GetName();
        ctx.LogScriptError("Error: Invoked method %s.%s is not a function\n", characterName.GetText(), shown);
    }
    else
        ctx.LogScriptError("Error: Invoked method %s is not a function\n", shown);
    return false;
}

// A short way for native functions that skips the closure conversion. False means that nothing ran
// and the caller must take the general path; a super as this always goes that way. The result is
// handed on as given and not cleared here, so it must come in non-null and undefined.
bool VAS_CallNative(VASRunContext& ctx, const VASVariant& function, VASScriptable* thisObject, uint32_t argCount,
                    uint32_t firstArg, VASVariant* result)
{
    VASCollectable* held = function.GetClosureFunction();
    if (!held || !static_cast<VASCallable*>(held)->IsNative() || (thisObject && thisObject->IsSuper()))
        return false;
    // A native without a method answers undefined, as its invocation does.
    if (VASNativeMethod method = static_cast<VASNativeFunction*>(held)->GetMethod())
    {
        VASCallInfo info(result, thisObject, ctx, argCount, firstArg);
        method(info);
    }
    return true;
}

namespace
{
// One hook for the whole process. Relaxed order makes only the pointer itself atomic, so data that
// a hook depends on must be made visible to other threads by other means.
std::atomic<VASMethodShortcut> g_methodShortcut{nullptr};
}

// Returns the hook that was installed before, so a caller can put it back later.
VASMethodShortcut VAS_SetMethodShortcut(VASMethodShortcut shortcut)
{
    return g_methodShortcut.exchange(shortcut, std::memory_order_relaxed);
}

// Offers a method call to the hook before the ordinary path. From the top down the stack holds the
// name, the object, the argument count and then the arguments. Until the hook answers true nothing
// is popped, so after false the caller finds its operands in place.
bool VAS_TryMethodShortcut(VASRunContext& ctx)
{
    VASMethodShortcut shortcut = g_methodShortcut.load(std::memory_order_relaxed);
    if (!shortcut)
        return false;
    VASValueStack& stack = ctx.GetStack();
    const uint32_t top = stack.GetTopIndex();
    // The bottom value is never an operand: three operands need a top index of 3.
    if (top < 3)
        return false;
    const VASVariant* nameValue = stack.At(top);
    const VASVariant* object = stack.At(top - 1);
    const VASVariant* count = stack.At(top - 2);
    if (!nameValue || !object || !count || !nameValue->IsString() || object->GetType() != kVASTypeObject ||
        count->GetType() != kVASTypeInteger)
        return false;
    const VASAtom name = nameValue->GetAtom();
    VASCollectable* self = object->GetCollectable();
    const int32_t n = count->GetInt();
    // At most top - 3 arguments can lie above the bottom value. With top 5 the operands are at 5,
    // 4 and 3, so a count of 2 uses slots 2 and 1, and a count of 3 is turned down because it
    // would reach slot 0.
    if (name.IsEmpty() || !self || n < 0 || uint32_t(n) > top - 3)
        return false;
    const uint32_t argCount = uint32_t(n);
    VASVariant result;
    if (!shortcut(ctx, self, name, argCount, top - 3, &result))
        return false;
    // Popped only after the hook is done, since it reads the arguments from these slots. With top
    // 5 and two arguments, five values go and the result lands at index 1.
    stack.Pop(argCount + 3);
    stack.Push(static_cast<VASVariant&&>(result));
    return true;
}

bool VAS_InvokeParsed(const VASVariant& function, VASVariant* result, VASScriptable* thisObject,
                      VASRunContext& ctx, const char* name, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool called = VAS_InvokeParsedV(function, result, thisObject, ctx, name, format, args);
    va_end(args);
    return called;
}

// Turns each % item of the format into a value, pushes it, calls the function and pops what was
// pushed. Blanks, tabs and commas separate items. A bad character or item is logged and left out,
// and the call still takes place with the remaining arguments. The argument types must match the
// format, because va_arg cannot check them.
bool VAS_InvokeParsedV(const VASVariant& function, VASVariant* result, VASScriptable* thisObject,
                       VASRunContext& ctx, const char* name, const char* format, va_list args)
{
    VASValueStack& stack = ctx.GetStack();
    const uint32_t base = stack.GetTopIndex();
    const VASLookupContext& lookup = ctx.GetLookup();
    const char* shownName = name ? name : "";
    const char* shownFormat = format ? format : "";
    uint32_t pushed = 0;
    for (const char* p = format; p && *p;)
    {
        char c = *p;
        if (c == ' ' || c == '\t' || c == ',')
        {
            ++p;
            continue;
        }
        if (c != '%')
        {
            ctx.LogScriptError("Error: InvokeParsed('%s','%s') - invalid char '%c'\n", shownName, shownFormat, c);
            ++p;
            continue;
        }
        char letter = p[1];
        // A lone % at the end must stop the loop here: stepping on by two would carry p past the
        // terminating NUL.
        if (!letter)
        {
            ctx.LogScriptError("Error: InvokeParsed('%s','%s') - invalid format '%%%c'\n", shownName, shownFormat,
                               ' ');
            break;
        }
        p += 2;
        VASVariant value;
        bool good = true;
        switch (letter)
        {
        // Variadic arguments arrive promoted, so a bool is fetched as int and a float as double.
        // The letters n and u take no argument from the list; u leaves the value as constructed.
        case 'b': value.SetBool(va_arg(args, int) != 0); break;
        case 'd': value.SetInt(int32_t(va_arg(args, int))); break;
        case 'f': value.SetNumber(va_arg(args, double)); break;
        case 'n': value.SetNull(); break;
        case 'u': break;
        case 's':
        {
            const char* text = va_arg(args, const char*);
            value.SetAtom(lookup.Intern(text ? text : ""));
            break;
        }
        case 'h':
        case 'l':
        {
            // These letters need a second one. If the format ends here, p stays on the NUL so that
            // the loop can finish.
            char next = *p;
            if (next)
                ++p;
            if (letter == 'h' && next == 'f')
                value.SetNumber(va_arg(args, double));
            else if (letter == 'l' && next == 's')
            {
                const char16_t* text = va_arg(args, const char16_t*);
                static const char16_t empty[1] = {0};
                value.SetAtom(VASAtom(lookup.runtime->GetAtomTable()->InternWide(text ? text : empty)));
            }
            else
            {
                if (letter == 'h')
                    ctx.LogScriptError("Error: InvokeParsed('%s','%s') - invalid format '%%h%c'\n", shownName,
                                       shownFormat, next);
                else
                    ctx.LogScriptError("Error: InvokeParsed('%s','%s') - invalid format '%%l%c'\n", shownName,
                                       shownFormat, next);
                good = false;
            }
            break;
        }
        default:
            ctx.LogScriptError("Error: InvokeParsed('%s','%s') - invalid format '%%%c'\n", shownName, shownFormat,
                               letter);
            good = false;
            break;
        }
        // Only pushes that succeeded are counted, because this number steers the reversal, the
        // call and the final pop.
        if (good && stack.Push(value))
            ++pushed;
    }

    // The first argument goes on top.
    for (uint32_t i = 0; i < pushed / 2; ++i)
        SwapValues(stack.At(base + 1 + i), stack.At(base + pushed - i));
    bool called = VAS_Invoke(function, result, thisObject, ctx, pushed, stack.GetTopIndex(), name);
    stack.Pop(pushed);
    return called;
}

// Writes one value to the log. An object, character or function whose toString member is a
// function is shown by calling it, and that text is logged whole. Other values are converted
// directly, cut to kVASTraceMaxBytes and have their carriage returns turned into line feeds.
void VAS_Trace(const VASCallInfo& info)
{
    VASRunContext& ctx = info.ctx;
    QvxLogState* log = ctx.GetLog();
    const VASVariant& argument = info.Arg(0);
    VASScriptable* self = (argument.GetType() == kVASTypeObject || argument.GetType() == kVASTypeCharacter ||
                           argument.GetType() == kVASTypeFunction)
                              ? argument.ToScriptable(ctx)
                              : nullptr;
    if (self && ctx.GetRuntime())
    {
        VASVariant member;
        if (self->GetMember(ctx, ctx.GetRuntime()->GetBuiltin(kVASBuiltinToString), &member) &&
            member.GetType() == kVASTypeFunction)
        {
            VASVariant result;
            VAS_Invoke(member, &result, self, ctx, 0, ctx.GetStack().GetTopIndex(), "toString");
            VASAtom text = result.ToAtom(ctx);
            QvxLogState::Log(log, kTraceMessage, "%s\n", text.GetText());
            return;
        }
    }
    VASAtom text = argument.ToAtom(ctx);
    uint32_t length = text.GetSize(); // bytes: the cut and the copy work on bytes
    bool cut = length > kVASTraceMaxBytes;
    uint32_t kept = cut ? Utf8Cut(text.GetText(), kVASTraceMaxBytes) : length;
    // One byte more than the limit, for the NUL; kept never exceeds kVASTraceMaxBytes. The text is
    // copied because the line ends are changed in place.
    char copy[kVASTraceMaxBytes + 1];
    std::memcpy(copy, text.GetText(), kept);
    copy[kept] = 0;
    for (uint32_t i = 0; i < kept; ++i)
        if (copy[i] == '\r')
            copy[i] = '\n';
    if (cut)
        QvxLogState::Log(log, kTraceMessage, "%s ...<truncated>\n", copy);
    else
        QvxLogState::Log(log, kTraceMessage, "%s\n", copy);
}

namespace
{
void ApplyFlags(VASScriptable* object, const VASLookupContext& lookup, const VASAtom& name, uint8_t set,
                uint8_t clear)
{
    // The member is looked up for its present attributes, and a name that is not found is skipped,
    // so no member is created here.
    VASVariant current;
    if (!object->FindMember(lookup, name, &current))
        return;
    // Clearing comes before setting, so a bit named in both ends up set. Attributes 6 with clear 2
    // and set 1 give 4 | 1 = 5.
    object->SetMemberFlags(lookup, name, uint8_t(set | (current.GetAttributes() & ~clear)));
}

void ApplyFlagsToList(VASScriptable* object, VASRunContext& ctx, const char* list, uint8_t set, uint8_t clear)
{
    const VASLookupContext& lookup = ctx.GetLookup();
    // The whole list is read: a long one is work in proportion.
    ctx.CountTextBytes(std::strlen(list));
    const char* start = list;
    for (const char* p = list;; ++p)
    {
        // The NUL closes the last name just as a comma closes the others, so the test for the end
        // comes after the name is applied. Names are taken exactly as written: in "a, b" the
        // second one starts with a space.
        if (*p == ',' || *p == 0)
        {
            VASAtom name(lookup.runtime->GetAtomTable()->Intern(start, size_t(p - start)));
            ApplyFlags(object, lookup, name, set, clear);
            if (!*p)
                break;
            start = p + 1;
        }
    }
}
}

// Changes the low three attribute bits of an object's members. The second argument picks them:
// null for a visit over the members, a string or String object for a comma-separated list, an
// array for one name per element. Anything else changes nothing.
void VAS_ASSetPropFlags(const VASCallInfo& info)
{
    VASRunContext& ctx = info.ctx;
    if (!ctx.GetRuntime())
        return;
    VASScriptable* object = info.Arg(0).ToScriptable(ctx);
    if (!object)
        return;
    const VASLookupContext& lookup = ctx.GetLookup();
    const VASVariant& properties = info.Arg(1);
    uint8_t set = uint8_t(info.Arg(2).ToInt32(ctx) & 7);
    uint32_t clear = info.Arg(3).ToUInt32(ctx);
    // With exactly three arguments the clear mask depends on the version. For a member with
    // attributes 6 and set 1, version 5 clears all three bits first and gives 1, while version 6
    // clears none and gives 7.
    if (info.argCount == 3)
        clear = ctx.GetVersion() <= 5 ? 0xFFFFFFFFu : 0;
    uint8_t clearBits = uint8_t(clear & 7);

    if (properties.IsNull())
    {
        VASMemberFlagsVisitor visitor(object, lookup, set, clearBits);
        object->VisitMembers(lookup, visitor, kVASVisitDontEnum | kVASVisitNoPlaceholders, object);
        return;
    }
    if (properties.IsString())
    {
        VASAtom list = properties.GetAtom();
        ApplyFlagsToList(object, ctx, list.GetText(), set, clearBits);
        return;
    }
    VASScriptable* source = properties.GetType() == kVASTypeObject ? properties.ToScriptable(ctx) : nullptr;
    if (!source)
        return;
    if (source->GetObjectType() == kVASObjectString)
    {
        const char* text = source->GetTextValue(ctx);
        ApplyFlagsToList(object, ctx, text ? text : "", set, clearBits);
        return;
    }
    if (source->GetObjectType() != kVASObjectArray)
        return;
    // The array is read through its members, so any array implementation answers.
    VASVariant lengthValue;
    // If the read yields no length, or a negative one, the loop below does not run.
    source->GetMember(ctx, ctx.GetRuntime()->GetBuiltin(kVASBuiltinLength), &lengthValue);
    int32_t length = lengthValue.ToInt32(ctx);
    // Each index is work, held or not: a length of billions over a few elements is
    // stopped like a loop of as many actions.
    VASScriptRoot* root = ctx.GetMovieRoot();
    for (int32_t i = 0; i < length; ++i)
    {
        if (root && root->CountScriptWork(1))
            return;
        // The largest index, 2147483647, has ten digits and fits with its NUL.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", i);
        VASVariant element;
        if (!source->GetMember(ctx, lookup.Intern(digits), &element))
            continue;
        ApplyFlags(object, lookup, element.ToAtom(ctx), set, clearBits);
    }
}

namespace
{
void MouseButtonsMatch(const VASCallInfo& info)
{
    info.result->SetUndefined();
    if (info.argCount < 1)
        return;
    VASScriptRoot* root = info.ctx.GetMovieRoot();
    uint32_t wanted = info.Arg(0).ToUInt32(info.ctx);
    uint32_t buttons = root ? root->GetMouseButtons() : 0;
    // Every wanted button must be down: wanted 3 with only bit 1 held gives 1, not 3, so the
    // answer is false. Wanted 0 is always true.
    info.result->SetBool((buttons & wanted) == wanted);
}
}

// Answers a function only for the pair 800 and 2; other pairs or another argument count give
// undefined.
void VAS_ASnative(const VASCallInfo& info)
{
    info.result->SetUndefined();
    if (info.argCount != 2 || !info.ctx.GetRuntime())
        return;
    if (info.Arg(0).ToUInt32(info.ctx) != 800 || info.Arg(1).ToUInt32(info.ctx) != 2)
        return;
    info.result->InitNativeFunction(info.ctx.GetLookup(), MouseButtonsMatch);
}

// Converts the point's x and y and writes the world x, y and z back into the same object. On each
// early return the point keeps its members unchanged.
void VAS_ScreenToWorld(const VASCallInfo& info)
{
    VASRunContext& ctx = info.ctx;
    VASScriptRoot* root = ctx.GetMovieRoot();
    if (info.argCount != 1 || !root || !ctx.GetRuntime() || info.Arg(0).GetType() != kVASTypeObject)
        return;
    VASScriptable* point = info.Arg(0).ToScriptable(ctx);
    if (!point)
        return;
    const VASLookupContext& lookup = ctx.GetLookup();
    VASVariant xValue, yValue;
    bool hasX = point->GetMember(ctx, lookup.Intern("x"), &xValue);
    bool hasY = point->GetMember(ctx, lookup.Intern("y"), &yValue);
    if (!hasX && !hasY)
        return;
    VMatrix2D view;
    root->GetViewTransform(&view);
    // A missing coordinate counts as 0.
    float x = hasX ? float(xValue.ToNumber(ctx)) : 0.0f;
    float y = hasY ? float(yValue.ToNumber(ctx)) : 0.0f;
    // Undoes the view's offset and scale before the root is asked: with sx 2 and tx 10, an x of 50
    // becomes 20. A scale of 0 cannot be divided by and gives 0.
    x = view.sx != 0.0f ? (x - view.tx) / view.sx : 0.0f;
    y = view.sy != 0.0f ? (y - view.ty) / view.sy : 0.0f;
    float world[3] = {};
    if (!root->ScreenToWorld(x, y, world))
        return;
    static const char* const names[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i)
        point->SetMember(ctx, lookup.Intern(names[i]), VASVariant(double(world[i])), 0);
}

namespace
{
// One row ties a script member name to a field of the style and to its mask bit. Setter and getter
// both walk this table, so a new row serves both; its bit must be one that no other row uses.
struct StyleField
{
    const char* name;
    int32_t VASImeCandidateStyle::*field;
    uint16_t bit;
    bool colour;
};
const StyleField kStyleFields[] = {
    {"textColor", &VASImeCandidateStyle::textColor, 0x001, true},
    {"backgroundColor", &VASImeCandidateStyle::backgroundColor, 0x002, true},
    {"indexBackgroundColor", &VASImeCandidateStyle::indexBackgroundColor, 0x004, true},
    {"selectedTextColor", &VASImeCandidateStyle::selectedTextColor, 0x008, true},
    {"selectedTextBackgroundColor", &VASImeCandidateStyle::selectedTextBackgroundColor, 0x010, true},
    {"selectedIndexBackgroundColor", &VASImeCandidateStyle::selectedIndexBackgroundColor, 0x020, true},
    {"readingWindowTextColor", &VASImeCandidateStyle::readingWindowTextColor, 0x080, false},
    {"readingWindowBackgroundColor", &VASImeCandidateStyle::readingWindowBackgroundColor, 0x100, false},
    {"fontSize", &VASImeCandidateStyle::fontSize, 0x040, false},
    {"readingWindowFontSize", &VASImeCandidateStyle::readingWindowFontSize, 0x200, false},
};
}

void VAS_SetIMECandidateListStyle(const VASCallInfo& info)
{
    VASRunContext& ctx = info.ctx;
    VASScriptRoot* root = ctx.GetMovieRoot();
    if (info.argCount < 1 || !root || !ctx.GetRuntime())
        return;
    VASScriptable* object = info.Arg(0).ToScriptable(ctx);
    if (!object)
        return;
    VASImeCandidateStyle style;
    for (const StyleField& row : kStyleFields)
    {
        VASVariant value;
        if (!object->GetMember(ctx, ctx.GetLookup().Intern(row.name), &value))
            continue;
        // A member that is absent or not a finite number is passed over without setting its mask
        // bit, so the root can tell it from a member given as 0.
        double number = value.ToNumber(ctx);
        if (VAS_IsNonFinite(number))
            continue;
        style.*row.field = VASVariant::DoubleToInt32(number);
        style.mask = uint16_t(style.mask | row.bit);
    }
    root->SetImeCandidateStyle(style);
}

void VAS_GetIMECandidateListStyle(const VASCallInfo& info)
{
    VASRunContext& ctx = info.ctx;
    VASScriptRoot* root = ctx.GetMovieRoot();
    VASImeCandidateStyle style;
    // Without a stored style the result is left as it came in.
    if (!root || !ctx.GetRuntime() || !root->GetImeCandidateStyle(&style))
        return;
    VASScriptObject* object = VASScriptObject::Create(ctx);
    if (!object)
        return;
    for (const StyleField& row : kStyleFields)
    {
        if (!(style.mask & row.bit))
            continue;
        int32_t value = style.*row.field;
        // Colour rows drop the top byte and read as unsigned: a stored -1 is returned as 16777215.
        // In the other rows it stays -1.
        double number = row.colour ? double(uint32_t(value) & 0xFFFFFFu) : double(value);
        object->SetMemberRaw(ctx.GetLookup(), ctx.GetLookup().Intern(row.name), VASVariant(number), 0);
    }
    // The result takes its hold on the object before the creator's reference is released; in the
    // other order the object could be gone before it is stored.
    info.result->SetObject(object);
    object->ReleaseChecked();
}

namespace
{
// The function a method name reads as, and the `this` it is called with: the object or
// character it was found on, else the character its path named, else the given this.
bool FindMethod(const char* name, VASScriptable* thisObject, VASRunContext& ctx, VASVariant* function,
                VASScriptable** self)
{
    if (!name || !*name || !ctx.GetRuntime())
        return false;
    VASVariant owner;
    VASScriptTarget* character = nullptr;
    VASVariableRequest request;
    request.name = ctx.GetLookup().Intern(name);
    request.result = function;
    request.owner = &owner;
    request.character = &character;
    // The lookup is asked to stay quiet because the errors are worded below, where a missing name
    // and a value that is not a function get different messages.
    request.flags = VASVariableRequest::kQuiet;
    bool found = ctx.ReadVariable(request);
    // The value itself is tested, not `found`. `self` is written only on this path, so callers may
    // use it only after true.
    if (function->IsFunctionLike())
    {
        VASVariantType type = owner.GetType();
        VASScriptable* face =
            (type == kVASTypeObject || type == kVASTypeCharacter || type == kVASTypeFunction) ? owner.ToScriptable(ctx)
                                                                                               : nullptr;
        *self = face ? face : character ? character : thisObject;
        return true;
    }
    VASScriptTarget* shown = thisObject ? thisObject->ToCharacter() : nullptr;
    if (found)
    {
        if (shown)
            ctx.LogScriptError("Error: Invoked method '%s.%s' is not a function\n", shown->GetName().GetText(), name);
        else
            ctx.LogScriptError("Error: Invoked method '%s' is not a function\n", name);
    }
    else if (shown)
        ctx.LogScriptError("Error: Can't find method '%s.%s' to invoke.\n", shown->GetName().GetText(), name);
    else
        ctx.LogScriptError("Error: Can't find method '%s' to invoke.\n", name);
    return false;
}
}

// The arguments must already be on the stack, and they stay there for the caller to pop, also when
// no method is found. False then means that nothing ran and FindMethod has reported why.
bool VAS_InvokeMethod(const char* name, VASVariant* result, VASScriptable* thisObject, VASRunContext& ctx,
                      uint32_t argCount, uint32_t firstArg)
{
    VASVariant function;
    VASScriptable* self = nullptr;
    if (!FindMethod(name, thisObject, ctx, &function, &self))
        return false;
    return VAS_Invoke(function, result, self, ctx, argCount, firstArg, name);
}

bool VAS_InvokeMethodParsed(const char* name, VASVariant* result, VASScriptable* thisObject, VASRunContext& ctx,
                            const char* format, ...)
{
    VASVariant function;
    VASScriptable* self = nullptr;
    if (!FindMethod(name, thisObject, ctx, &function, &self))
        return false;
    // Started only after the method is found, so the early return leaves no open argument list and
    // nothing on the stack.
    va_list args;
    va_start(args, format);
    bool called = VAS_InvokeParsedV(function, result, self, ctx, name, format, args);
    va_end(args);
    return called;
}
