/*
 * Keeps the Key object in step with the movie's keyboards and answers script queries about keys.
 * Key events arrive at VASKeyListener, which passes them to its owner to store the last key and,
 * for downs and ups, to broadcast to script listeners. getAscii and getCode read that stored key,
 * while isDown and isToggled ask the movie's key trackers directly. The natives reach the Key
 * object through the prototype registered with the runtime, so VAS_MakeKey has to link and
 * register that prototype.
 */
#include "script/classes/VASKeyConstructor.h"

#include "player/QvxMovieInput.h"
#include "script/classes/VASClassFrame.h"
#include "script/classes/VASKeyPrototype.h"
#include "script/classes/VASListenerList.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
constexpr uint8_t kExtensionsOn = 1;

// Besides answering null, this function's address marks a native function as the Key object;
// FindKey relies on no other class using it.
void KeyObjectNative(const VASCallInfo& info)
{
    info.result->SetNull();
}

bool ExtensionsOn(VASRuntime* runtime)
{
    return runtime && runtime->GetExtensionState() == kExtensionsOn;
}

// The Key object of the call's runtime: the one its registered prototype is linked to.
VASKeyConstructor* FindKey(const VASCallInfo& info)
{
    VASRuntime* runtime = info.ctx.GetRuntime();
    VASScriptObject* prototype = runtime ? runtime->GetPrototype(kVASBuiltinKey) : nullptr;
    // Type and prototype flag are both checked before the downcast below, as the registered object
    // is known only by its base type.
    if (!prototype || prototype->GetObjectType() != kVASObjectKey || !prototype->IsPrototypeObject())
        return nullptr;
    VASCollectable* function = static_cast<VASProtoObject*>(prototype)->GetConstructor().GetFunction();
    // Casting a null pointer gives null, so testing function afterwards is early enough. The
    // method comparison is what justifies the final cast to VASKeyConstructor.
    VASCallable* callable = static_cast<VASCallable*>(static_cast<VASScriptObject*>(function));
    if (!function || !callable->IsNative() ||
        static_cast<VASNativeFunction*>(callable)->GetMethod() != KeyObjectNative)
        return nullptr;
    return static_cast<VASKeyConstructor*>(callable);
}

// The keyboard index argument, read only with extensions on.
uint32_t KeyboardArg(const VASCallInfo& info, uint32_t i)
{
    // With extensions off the argument is not even converted, and keyboard 0 is used.
    return ExtensionsOn(info.ctx.GetRuntime()) ? info.Arg(i).ToUInt32(info.ctx) : 0;
}

void GetAscii(const VASCallInfo& info)
{
    VASKeyConstructor* key = FindKey(info);
    const uint32_t keyboard = KeyboardArg(info, 0);
    // The answer is 0 without a Key object, for a keyboard index of 16 or more, and before the
    // first key.
    info.result->SetInt(key ? key->GetLastKey(keyboard).asciiCode : 0);
}

void GetCode(const VASCallInfo& info)
{
    VASKeyConstructor* key = FindKey(info);
    const uint32_t keyboard = KeyboardArg(info, 0);
    info.result->SetInt(key ? key->GetLastKey(keyboard).keyCode : 0);
}

void KeyState(const VASCallInfo& info, bool toggled)
{
    // Without a key code the mistake is logged and the result stays untouched, so the script does
    // not get false.
    if (info.argCount == 0)
    {
        info.ctx.LogScriptError(toggled ? "Error: KeyIsToggled needs one Argument (the key code)\n"
                                        : "Error: KeyIsDown needs one Argument (the key code)\n");
        return;
    }
    const int32_t keyCode = info.Arg(0).ToInt32(info.ctx);
    const uint32_t keyboard = KeyboardArg(info, 1);
    QvxMovieInput* input = QvxMovieInput::Of(info.ctx.GetMovieRoot());
    QvxKeyTracker* tracker = input ? input->GetKeyTrackers().Get(keyboard) : nullptr;
    bool state = false;
    // A negative code is refused before the unsigned cast, which would turn -1 into 4294967295.
    if (tracker && keyCode >= 0)
        state = toggled ? tracker->IsToggled(uint32_t(keyCode)) : tracker->IsKeyDown(uint32_t(keyCode));
    info.result->SetBool(state);
}

void IsDown(const VASCallInfo& info)
{
    KeyState(info, false);
}

void IsToggled(const VASCallInfo& info)
{
    KeyState(info, true);
}

const VASMethodEntry kKeyMethods[] = {
    {"getAscii", GetAscii},
    {"getCode", GetCode},
    {"isDown", IsDown},
    {"isToggled", IsToggled},
    {nullptr, nullptr},
};

const VASMethodEntry kPrototypeNames[] = {
    {"addListener", VAS_ReturnUndefined},
    {"getAscii", VAS_ReturnUndefined},
    {"getCode", VAS_ReturnUndefined},
    {"isDown", VAS_ReturnUndefined},
    {"isToggled", VAS_ReturnUndefined},
    {"removeListener", VAS_ReturnUndefined},
    {nullptr, nullptr},
};

const struct
{
    const char* name;
    int32_t code;
} kKeyCodes[] = {
    {"BACKSPACE", 8}, {"CAPSLOCK", 20}, {"CONTROL", 17}, {"DELETEKEY", 46}, {"DOWN", 40}, {"END", 35},
    {"ENTER", 13},    {"ESCAPE", 27},   {"HOME", 36},    {"INSERT", 45},    {"LEFT", 37}, {"PGDN", 34},
    {"PGUP", 33},     {"RIGHT", 39},    {"SHIFT", 16},   {"SPACE", 32},     {"TAB", 9},   {"UP", 38},
};
}  // namespace

// The passed context is ignored, because NotifyKey picks the level-0 context itself. Codes go
// through int16_t, so 65535 would be stored as -1.
void VASKeyListener::OnKeyDown(VASRunContext* ctx, uint16_t keyCode, uint8_t asciiCode, uint32_t charCode,
                               uint8_t controller)
{
    (void)ctx;
    m_owner->NotifyKey(true, int16_t(keyCode), asciiCode, int32_t(charCode), controller);
}

void VASKeyListener::OnKeyUp(VASRunContext* ctx, uint16_t keyCode, uint8_t asciiCode, uint32_t charCode,
                             uint8_t controller)
{
    (void)ctx;
    m_owner->NotifyKey(false, int16_t(keyCode), asciiCode, int32_t(charCode), controller);
}

// Stores the key without a broadcast, so that a character's key handler can read it through
// getCode and getAscii.
void VASKeyListener::OnKeyEventHandled(uint16_t keyCode, uint8_t asciiCode, uint32_t charCode, uint8_t controller)
{
    m_owner->SetLastKey(int16_t(keyCode), asciiCode, int32_t(charCode), controller);
}

VASKeyConstructor::VASKeyConstructor(const VASLookupContext& lookup, QvxMovieInput* input)
    : VASNativeFunction(lookup, KeyObjectNative), m_input(input), m_runtime(lookup.runtime)
{
}

VASKeyConstructor* VASKeyConstructor::Create(const VASLookupContext& lookup, QvxMovieInput* input)
{
    return new (lookup.runtime->GetHeap()) VASKeyConstructor(lookup, input);
}

VASKeyConstructor::~VASKeyConstructor()
{
    Detach();
}

// Detaches before the base class finalizes, so the input stops pointing at the listener inside
// this object. The destructor detaches again, which does nothing once m_input is null.
void VASKeyConstructor::Finalize()
{
    Detach();
    VASNativeFunction::Finalize();
}

void VASKeyConstructor::Detach()
{
    // The slot is cleared only while it still holds this object's listener; one set later by
    // another owner stays in place.
    if (m_input && m_input->GetKeyListener() == &m_listener)
        m_input->SetKeyListener(nullptr);
    m_input = nullptr;
}

VASKeyConstructor::LastKey VASKeyConstructor::GetLastKey(uint32_t keyboard) const
{
    return keyboard < kLastKeyCount ? m_lastKeys[keyboard] : LastKey();
}

void VASKeyConstructor::SetLastKey(int32_t keyCode, uint8_t asciiCode, int32_t charCode, uint32_t keyboard)
{
    // An index past the array is dropped, matching GetLastKey, which answers zeros for it.
    if (keyboard >= kLastKeyCount)
        return;
    m_lastKeys[keyboard].keyCode = keyCode;
    m_lastKeys[keyboard].asciiCode = asciiCode;
    m_lastKeys[keyboard].charCode = charCode;
}

void VASKeyConstructor::NotifyKey(bool down, int32_t keyCode, uint8_t asciiCode, int32_t charCode, uint32_t keyboard)
{
    // Stored before the broadcast, and even when there is no context, so a handler that calls
    // getCode already sees this key.
    SetLastKey(keyCode, asciiCode, charCode, keyboard);
    VASScriptRoot* root = m_runtime ? m_runtime->GetRoot() : nullptr;
    VASScriptTarget* level0 = root ? root->GetLevel(0) : nullptr;
    VASRunContext* ctx = level0 ? level0->FindParentEnvironment() : nullptr;
    if (!ctx)
        return;
    // Handlers may drop every other reference to the Key object.
    AddRef();
    VASValueStack& stack = ctx->GetStack();
    uint32_t argCount = 0;
    // The count becomes 1 only if the push succeeded, so the Pop below removes exactly what was
    // added.
    if (ExtensionsOn(m_runtime) && stack.Push(VASVariant(int32_t(keyboard))))
        argCount = 1;
    const VASAtom name = ctx->GetLookup().Intern(down ? "onKeyDown" : "onKeyUp");
    VAS_BroadcastMessage(*ctx, this, name, argCount, stack.GetTopIndex());
    stack.Pop(argCount);
    // Comes last, since it may drop the final reference; no member may be used after it.
    ReleaseChecked();
}

VASScriptObject* VAS_MakeKey(VASRuntime* runtime)
{
    if (!runtime)
        return nullptr;
    const VASLookupContext lookup = VAS_FactoryLookup(runtime);
    QvxMovieInput* input = QvxMovieInput::Of(runtime->GetRoot());
    VASKeyConstructor* key = VASKeyConstructor::Create(lookup, input);
    if (!key)
        return nullptr;
    // Constants and methods get no attributes here, unlike the prototype's names, which are hidden
    // from enumeration.
    for (const auto& code : kKeyCodes)
        key->SetMemberRaw(lookup, lookup.Intern(code.name), VASVariant(code.code), 0);
    VASScriptObject::InstallMethods(key, lookup, kKeyMethods, 0);
    VAS_InitBroadcaster(lookup, key);

    VASKeyPrototype* prototype = VASKeyPrototype::Create(lookup, runtime->GetPrototype(kVASBuiltinObject));
    if (prototype)
    {
        VASScriptObject::InstallMethods(prototype, lookup, kPrototypeNames, kVASAttrDontEnum);
        // This link is the one FindKey follows from the prototype back to the Key object. If the
        // prototype could not be made, the Key object is still returned, but without this link.
        VASProtoObject::LinkConstructor(lookup, prototype, VASClosureRef(key, nullptr));
        runtime->RegisterPrototype(kVASBuiltinKey, prototype);
        prototype->ReleaseChecked();
    }
    // Connected last, so that key events reach a Key object that already has its members and
    // listener list.
    if (input)
        input->SetKeyListener(&key->Listener());
    return key;
}
