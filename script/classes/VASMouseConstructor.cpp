/*
 * Implements the script's Mouse class object: cursor requests go out to the host as user events,
 * and mouse input comes back as broadcasts to script listeners. The movie's input calls the
 * listener held inside the class object, which forwards to Notify; that picks the arguments by the
 * runtime's extension state and broadcasts them through a MouseInvoker. With extensions on, member
 * reads also answer constants, query methods and a replaceable setCursorType. The factory installs
 * the listener, and Detach must remove it before the class object goes.
 */
#include "script/classes/VASMouseConstructor.h"

#include <cmath>
#include <cstring>

#include "kernel/VClock.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VPointF.h"
#include "player/QvxMovieHost.h"
#include "player/QvxMovieInput.h"
#include "player/QvxMovieLevels.h"
#include "player/QvxScriptCharacter.h"
#include "player/QvxUserEventHandler.h"
#include "player/input/QvxInputQueue.h"
#include "player/sprite/QvxSprite.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASListenerList.h"
#include "script/classes/VASPointInstance.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
constexpr uint8_t kExtensionsOn = 1;
// Pixel coordinates beyond this cannot lie on any stage; they hit nothing.
constexpr double kMaxPixelCoordinate = 1.0e7;

// Null means the system tick is used. Shared by the Mouse objects of all runtimes in the process.
VASMouseConstructor::Clock g_clock = nullptr;

uint64_t NowMilliseconds()
{
    return g_clock ? g_clock() : VClock::GetTickMicroseconds() / 1000u;
}

bool ExtensionsOn(VASRuntime* runtime)
{
    // Only state 1 counts: a runtime in another nonzero state behaves as if extensions were off.
    return runtime && runtime->GetExtensionState() == kExtensionsOn;
}

VASScriptRoot* MovieRoot(const VASCallInfo& info)
{
    VASRuntime* runtime = info.ctx.GetRuntime();
    return runtime ? runtime->GetRoot() : nullptr;
}

QvxMovieInput* MovieInput(const VASCallInfo& info)
{
    return QvxMovieInput::Of(MovieRoot(info));
}

bool SendCursorEvent(QvxMovieHost* host, uint32_t kind, int32_t value, uint32_t mouse)
{
    // False without a host or when the host's own answer is false; the script methods turn that
    // into a logged warning.
    if (!host)
        return false;
    QvxUserEvent event;
    event.kind = kind;
    event.value = value;
    event.mouseIndex = mouse;
    return host->SendUserEvent(event);
}

// Twips to whole pixels, truncated toward zero; positions no stage has count as 0.
int32_t WholePixels(float twips)
{
    const double pixels = double(twips) / 20.0;
    // 59 twips are 2.95 pixels and give 2, and -59 give -2. The bounds keep the cast within
    // int32_t; a NaN fails both tests and gives 0.
    return (pixels > -2.0e9 && pixels < 2.0e9) ? int32_t(pixels) : 0;
}

// The listener coordinate of a position in twips: rounded to the nearest twip.
double ListenerPixels(float twips)
{
    // Halves go up because of floor: 30.5 twips become 31, so 1.55 pixels, and -30.5 become -30,
    // so -1.5.
    return std::floor(double(twips) + 0.5) / 20.0;
}

// A mouse index argument (a number truncated toward zero; 0 when absent). Only mice the
// host declared and the root keeps a record of are valid: the records hold four.
bool MouseIndexArg(const VASCallInfo& info, uint32_t i, QvxMovieInput* input, uint32_t* out)
{
    if (!input)
        return false;
    const double index = info.argCount > i ? std::trunc(info.Arg(i).ToNumber(info.ctx)) : 0.0;
    uint32_t limit = input->GetMouseCount();
    if (limit > QvxMovieInput::kMaxMice)
        limit = QvxMovieInput::kMaxMice;
    // Written as a negation so that NaN is refused. By now 1.9 has become 1, and -0.5 has become
    // -0, which passes as mouse 0.
    if (!(index >= 0.0) || index >= double(limit))
        return false;
    *out = uint32_t(index);
    return true;
}

void MouseObjectNative(const VASCallInfo& info)
{
    info.result->SetNull();
}

void Show(const VASCallInfo& info)
{
    const uint32_t mouse = info.argCount > 0 ? info.Arg(0).ToUInt32(info.ctx) : 0;
    if (!SendCursorEvent(QvxMovieHost::Of(MovieRoot(info)), QvxUserEvent::kShowCursor, 0, mouse))
        info.ctx.LogScriptWarning("Warning: no user event handler interface is installed; Mouse.show failed.\n");
}

void Hide(const VASCallInfo& info)
{
    const uint32_t mouse = info.argCount > 0 ? info.Arg(0).ToUInt32(info.ctx) : 0;
    if (!SendCursorEvent(QvxMovieHost::Of(MovieRoot(info)), QvxUserEvent::kHideCursor, 0, mouse))
        info.ctx.LogScriptWarning("Warning: no user event handler interface is installed; Mouse.hide failed.\n");
}

// The built-in setCursorType(type, mouse).
void SetCursorTypeNative(const VASCallInfo& info)
{
    // Missing arguments count as 0. This function's address also marks the default cursor
    // function: IsBuiltinCursorMethod looks for it.
    const int32_t type = info.argCount > 0 ? info.Arg(0).ToInt32(info.ctx) : 0;
    const int32_t mouse = info.argCount > 1 ? info.Arg(1).ToInt32(info.ctx) : 0;
    if (!SendCursorEvent(QvxMovieHost::Of(MovieRoot(info)), QvxUserEvent::kSetCursorType, type, uint32_t(mouse)))
        info.ctx.LogScriptWarning(
            "Warning: no user event handler interface is installed; Mouse.setCursorType failed.\n");
}

void GetButtonsState(const VASCallInfo& info)
{
    QvxMovieInput* input = MovieInput(info);
    uint32_t mouse = 0;
    if (MouseIndexArg(info, 0, input, &mouse))
        info.result->SetNumber(double(input->GetMouseRecord(mouse).buttons));
}

void GetPosition(const VASCallInfo& info)
{
    QvxMovieInput* input = MovieInput(info);
    uint32_t mouse = 0;
    if (!MouseIndexArg(info, 0, input, &mouse))
        return;
    VASPointInstance* point = VASPointInstance::Create(info.ctx);
    if (!point)
        return;
    const VPointF position = input->GetMousePosition(mouse);
    VASPointInstance::SetNumbers(point, info.ctx, ListenerPixels(position.x), ListenerPixels(position.y));
    info.result->SetObject(point);
    point->ReleaseChecked();
}

void GetTopMostEntity(const VASCallInfo& info)
{
    QvxMovieInput* input = MovieInput(info);
    if (!input)
        return;
    bool testAll = true;
    uint32_t mouse = 0;
    VPointF point;
    // The first argument's type picks the form: (100, 50) and (100, 50, false) are points, while
    // (true, 1) and (1) both ask for mouse 1.
    if (info.argCount >= 2 && info.Arg(0).GetType() != kVASTypeBoolean)
    {
        // A point in level-0 pixels.
        const double x = info.Arg(0).ToNumber(info.ctx);
        const double y = info.Arg(1).ToNumber(info.ctx);
        if (info.argCount >= 3)
            testAll = info.Arg(2).ToBoolean(info.ctx);
        QvxSprite* level0 = QvxMovieLevels::Of(MovieRoot(info))->GetLevel0Sprite();
        // The negated comparisons also refuse NaN, which would pass a plain test for being too
        // large.
        if (!level0 || !(std::fabs(x) < kMaxPixelCoordinate) || !(std::fabs(y) < kMaxPixelCoordinate))
            return;
        VMatrix2D world;
        level0->ComputeWorldMatrix(&world);
        // 100 pixels become 2000 twips, which level 0's world matrix takes into the space the hit
        // test works in. The mouse index stays 0 in this form.
        world.TransformPoint(point, VPointF{float(x * 20.0), float(y * 20.0)});
    }
    else
    {
        // A mouse's position: (), (testAll[, mouse]) or (mouse).
        uint32_t mouseArg = 0;
        if (info.argCount >= 1 && info.Arg(0).GetType() == kVASTypeBoolean)
        {
            testAll = info.Arg(0).GetBool();
            mouseArg = 1;
        }
        if (!MouseIndexArg(info, mouseArg, input, &mouse))
            return;
        point = input->GetMousePosition(mouse);
    }
    QvxCharacter* found = input->GetTopMostEntity(point, mouse, testAll);
    QvxScriptCharacter* character = found ? found->AsScriptCharacter() : nullptr;
    if (character)
        info.result->SetCharacter(character);
}

// Tells whether a value is the built-in cursor function by comparing the native pointer, not the
// function object. A script that saved setCursorType, replaced it and puts it back is therefore
// recognised, whichever object wraps the native.
bool IsBuiltinCursorMethod(const VASVariant& value)
{
    if (value.GetType() != kVASTypeFunction)
        return false;
    VASCollectable* function = value.GetClosure().GetFunction();
    VASCallable* callable = function ? static_cast<VASCallable*>(static_cast<VASScriptObject*>(function)) : nullptr;
    return callable && callable->IsNative() &&
           static_cast<VASNativeFunction*>(callable)->GetMethod() == SetCursorTypeNative;
}

const VASMethodEntry kStaticMethods[] = {
    {"hide", Hide},
    {"show", Show},
    {nullptr, nullptr},
};

// The prototype carries the names only: calls through it do not reach Show or Hide.
const VASMethodEntry kPrototypeNames[] = {
    {"addListener", VAS_ReturnUndefined},
    {"hide", VAS_ReturnUndefined},
    {"removeListener", VAS_ReturnUndefined},
    {"show", VAS_ReturnUndefined},
    {nullptr, nullptr},
};

// The extension members: constants first written into the result (an own member of
// the name replaces them), methods made anew on each read.
const struct
{
    const char* name;
    int32_t value;
} kExtensionConstants[] = {
    {"LEFT", 1}, {"RIGHT", 2}, {"MIDDLE", 3}, {"ARROW", 0}, {"HAND", 1}, {"IBEAM", 2},
};

// Looked up by GetMemberRaw and not stored as members, so reads stop finding them as soon as
// extensions are off.
const VASMethodEntry kExtensionMethods[] = {
    {"getTopMostEntity", GetTopMostEntity},
    {"getPosition", GetPosition},
    {"getButtonsState", GetButtonsState},
    {nullptr, nullptr},
};

const char kSetCursorType[] = "setCursorType";

bool NameIs(const VASAtom& name, const char* text)
{
    const size_t length = std::strlen(text);
    return !name.IsNull() && name.GetSize() == length && std::memcmp(name.GetText(), text, length) == 0;
}

// Calls each listener's handler with the event's arguments. With the arity rule (a
// button event in extension mode), a handler that declares no parameters hears only
// the first button, and then without arguments.
class MouseInvoker : public VASListenerInvoker
{
public:
    // The longest list is that of a double click: button, path, mouse index, x, y and true.
    static constexpr uint32_t kMaxArgs = 6;

    void Add(const VASVariant& value)
    {
        if (count < kMaxArgs)
            args[count++] = value;
    }

    void Call(VASRunContext& ctx, VASScriptable* listener, const VASClosureRef& handler) override
    {
        uint32_t argCount = count;
        if (arityRule)
        {
            VASCollectable* function = handler.GetFunction();
            const VASCallable* callable =
                function ? static_cast<VASCallable*>(static_cast<VASScriptObject*>(function)) : nullptr;
            if (callable && callable->GetParamCount() <= 0)
            {
                if (button != 1)
                    return;
                argCount = 0;
            }
        }
        VASValueStack& stack = ctx.GetStack();
        // Counts only the pushes that succeeded, so the handler is told the real number and Pop
        // takes off exactly that many.
        uint32_t pushed = 0;
        // Argument 0 ends on top.
        for (uint32_t i = argCount; i > 0; --i)
            if (stack.Push(args[i - 1]))
                ++pushed;
        VASVariant result;
        VAS_InvokeClosure(ctx, handler, listener, pushed, &result);
        stack.Pop(pushed);
    }

    VASVariant args[kMaxArgs];
    uint32_t count = 0;
    bool arityRule = false;
    int32_t button = 0;
};
}  // namespace

// --- The listener ------------------------------------------------------------------------------

void VASMouseListener::OnMouseMove(VASRunContext& ctx, uint32_t mouse)
{
    m_owner->Notify(ctx, VASMouseConstructor::kMove, mouse, 0, nullptr);
}

void VASMouseListener::OnMouseDown(VASRunContext& ctx, uint32_t mouse, uint32_t button, QvxCharacter* target)
{
    m_owner->Notify(ctx, VASMouseConstructor::kDown, mouse, int32_t(button), target);
}

void VASMouseListener::OnMouseUp(VASRunContext& ctx, uint32_t mouse, uint32_t button, QvxCharacter* target)
{
    m_owner->Notify(ctx, VASMouseConstructor::kUp, mouse, int32_t(button), target);
}

void VASMouseListener::OnMouseWheel(VASRunContext& ctx, uint32_t mouse, int delta, QvxCharacter* target)
{
    // The wheel's delta travels in the parameter that holds the button for presses and releases.
    m_owner->Notify(ctx, VASMouseConstructor::kWheel, mouse, delta, target);
}

bool VASMouseListener::IsEmpty()
{
    return m_owner->ListenersEmpty();
}

// --- The class object --------------------------------------------------------------------------

void VASMouseConstructor::SetClock(Clock clock)
{
    g_clock = clock;
}

VASMouseConstructor::VASMouseConstructor(const VASLookupContext& lookup, QvxMovieInput* input)
    : VASNativeFunction(lookup, MouseObjectNative),
      m_input(input),
      m_root(input ? lookup.runtime->GetRoot() : nullptr),
      m_runtime(lookup.runtime)
{
    m_cursorFunction.InitNativeFunction(lookup, SetCursorTypeNative);
}

VASMouseConstructor* VASMouseConstructor::Create(const VASLookupContext& lookup, QvxMovieInput* input)
{
    return new (lookup.runtime->GetHeap()) VASMouseConstructor(lookup, input);
}

VASMouseConstructor::~VASMouseConstructor()
{
    Detach();
}

void VASMouseConstructor::Finalize()
{
    // The input must let go of the listener before the object's parts are dropped.
    Detach();
    m_cursorFunction.DropNonCollectable();
    VASNativeFunction::Finalize();
}

void VASMouseConstructor::Traverse(VASCycleCollector* collector, CollectOp op)
{
    VASNativeFunction::Traverse(collector, op);
    // The cursor function sits in a field, not among the members, so it has to be reported here. A
    // script function there can lead back to this object and form a cycle.
    m_cursorFunction.Traverse(collector, op);
}

void VASMouseConstructor::Detach()
{
    // Another Mouse object may have installed its own listener since; then the listener and the
    // cursor flag belong to that one and must stay.
    if (m_input && m_input->GetMouseListener() == &m_listener)
    {
        m_input->SetMouseListener(nullptr);
        // The cursor function went with this object.
        m_root->ClearFlags(QvxMovieInput::kFlagCursorToScript);
    }
    // Cleared so that a second call, from the destructor after Finalize, does nothing.
    m_input = nullptr;
    m_root = nullptr;
}

bool VASMouseConstructor::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    return GetMemberRaw(ctx.GetLookup(), name, out);
}

bool VASMouseConstructor::GetMemberRaw(const VASLookupContext& lookup, const VASAtom& name, VASVariant* out)
{
    // With extensions on, the answers come in this order: the cursor function, the constants, the
    // extension methods, then ordinary members. An own member can stand in for a constant but not
    // for an extension method.
    if (!ExtensionsOn(lookup.runtime) || name.IsNull())
        return VASNativeFunction::GetMemberRaw(lookup, name, out);
    if (NameIs(name, kSetCursorType))
    {
        *out = m_cursorFunction;
        return true;
    }
    for (const auto& constant : kExtensionConstants)
    {
        if (NameIs(name, constant.name))
        {
            out->SetInt(constant.value);
            VASNativeFunction::GetMemberRaw(lookup, name, out);
            return true;
        }
    }
    for (const VASMethodEntry* method = kExtensionMethods; method->name; ++method)
        if (NameIs(name, method->name))
            return out->InitNativeFunction(lookup, method->method);
    return VASNativeFunction::GetMemberRaw(lookup, name, out);
}

bool VASMouseConstructor::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                    uint8_t attributes)
{
    if (ExtensionsOn(ctx.GetRuntime()) && NameIs(name, kSetCursorType))
    {
        // A value that gives no closure leaves undefined as the cursor function. That is not the
        // built-in either, so the flag below is set for it as well.
        const VASClosureRef closure = value.ToClosure(ctx);
        if (closure.IsEmpty())
            m_cursorFunction.SetUndefined();
        else
            m_cursorFunction.SetClosure(closure);
        if (m_root)
        {
            if (IsBuiltinCursorMethod(m_cursorFunction))
                m_root->ClearFlags(QvxMovieInput::kFlagCursorToScript);
            else
                m_root->SetFlags(QvxMovieInput::kFlagCursorToScript);
        }
    }
    // The value goes to the ordinary member too, which is what a read looks up while extensions
    // are off.
    return VASNativeFunction::SetMember(ctx, name, value, attributes);
}

// True only for a listener array that is known to be empty. With no runtime, no listener member or
// a value that is not an array the answer is false, so an unknown state does not pass as empty.
bool VASMouseConstructor::ListenersEmpty()
{
    if (!m_runtime)
        return false;
    const VASLookupContext lookup = VAS_FactoryLookup(m_runtime);
    VASVariant value;
    if (!VASNativeFunction::GetMemberRaw(lookup, m_runtime->GetBuiltin(kVASBuiltinListeners), &value))
        return false;
    VASArrayElements* elements = value.GetType() == kVASTypeObject ? VAS_GetArrayElements(value) : nullptr;
    return elements && elements->GetLength() == 0;
}

bool VASMouseConstructor::TakeClick(uint32_t mouse)
{
    const uint64_t now = NowMilliseconds();
    const VPointF position = m_input ? m_input->GetMousePosition(mouse) : VPointF();
    const int32_t x = WholePixels(position.x);
    const int32_t y = WholePixels(position.y);
    // Positions match by whole pixel: 41 and 59 twips both give 2, but 39 gives 1. Adding to the
    // old time instead of subtracting it from now keeps the unsigned values from wrapping below
    // zero when the clock has gone back.
    const bool doubleClick = m_lastClickTime + kDoubleClickMilliseconds >= now && x == m_lastClickX &&
                             y == m_lastClickY;
    // Each press becomes the new reference, even one that completed a double click, so a third
    // quick press on the spot counts as double again.
    m_lastClickX = x;
    m_lastClickY = y;
    m_lastClickTime = now;
    return doubleClick;
}

// Chooses the arguments by event and extension state, then broadcasts. With extensions off, only
// the wheel has any: the delta, and the path if there is one. With them on, a move gives (mouse,
// x, y) and the others (button or delta, path, mouse, x, y). Button 1 pressed at 2000, 1000 twips
// with mouse 0 gives (1, path, 0, 100, 50).
void VASMouseConstructor::Notify(VASRunContext& ctx, Event event, uint32_t mouse, int32_t value,
                                 QvxCharacter* target)
{
    if (!m_runtime || !ctx.GetRuntime())
        return;
    VASVariant path;
    path.SetNull();
    if (QvxScriptCharacter* character = target ? target->AsScriptCharacter() : nullptr)
        path.SetAtom(character->GetTargetPath());

    MouseInvoker invoker;
    if (!ExtensionsOn(m_runtime))
    {
        if (event == kWheel)
        {
            invoker.Add(VASVariant(value));
            if (!path.IsNull())
                invoker.Add(path);
        }
    }
    else
    {
        const VPointF position = m_input ? m_input->GetMousePosition(mouse) : VPointF();
        const VASVariant index(static_cast<int32_t>(mouse));
        const VASVariant px(ListenerPixels(position.x));
        const VASVariant py(ListenerPixels(position.y));
        if (event == kMove)
        {
            invoker.Add(index);
        }
        else
        {
            VASVariant first(value);
            // A button of 0 reaches handlers as null, while a wheel delta of 0 stays a number.
            if (event != kWheel && value == 0)
                first.SetNull();
            invoker.Add(first);
            // A null path is passed here, not left out, so that the later arguments keep their
            // places.
            invoker.Add(path);
            invoker.Add(index);
            invoker.arityRule = event != kWheel && value != 0;
            invoker.button = value;
        }
        invoker.Add(px);
        invoker.Add(py);
        // TakeClick records the press, so it must run once per press and for no other event; the
        // order of the && sees to that.
        if (event == kDown && TakeClick(mouse))
            invoker.Add(VASVariant(true));
    }

    // Indexed by the event, so the order must match the Event enumerators.
    static const VASBuiltin kNames[] = {kVASBuiltinOnMouseMove, kVASBuiltinOnMouseDown, kVASBuiltinOnMouseUp,
                                        kVASBuiltinOnMouseWheel};
    // A handler may drop every other reference to the class object.
    AddRef();
    VAS_BroadcastToListeners(ctx, this, m_runtime->GetBuiltin(kNames[event]), invoker);
    // May free this object, so no member can be used after it.
    ReleaseChecked();
}

// --- Services and the factory ------------------------------------------------------------------

bool VAS_MouseNotifyCursor(VASScriptRoot* root, uint32_t mouseIndex, uint32_t cursorType)
{
    // The same event as the built-in setCursorType, for callers that hold a root and no call info;
    // a failure is returned, not logged.
    return SendCursorEvent(QvxMovieHost::Of(root), QvxUserEvent::kSetCursorType, int32_t(cursorType),
                           mouseIndex);
}

namespace
{
struct MouseClass : VASClassTraits<VASMouseConstructor, VASProtoObject>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinMouse;
    static constexpr const VASMethodEntry* kClassMethods = kStaticMethods;
    static constexpr const VASMethodEntry* kPrototypeMethods = kPrototypeNames;

    static VASMouseConstructor* NewConstructor(const VASLookupContext& lookup)
    {
        return VASMouseConstructor::Create(lookup, QvxMovieInput::Of(lookup.runtime->GetRoot()));
    }

    // The mouse's events reach the class object through its listener.
    static void InitConstructor(const VASLookupContext& lookup, VASMouseConstructor* mouse)
    {
        // Made a broadcaster first, so that this side is ready before the input can deliver an
        // event.
        VAS_InitBroadcaster(lookup, mouse);
        if (QvxMovieInput* input = mouse->GetInput())
            input->SetMouseListener(&mouse->Listener());
    }
};
}  // namespace

VASClosureRef VAS_MouseClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<MouseClass>::Factory(runtime);
}
