/*
 * Gives scripts the focus and text selection of the calling movie, and carries focus changes back
 * out to script listeners. The methods find the focus keeper through VAS_SelectionRoot, get a
 * controller index from VAS_SelectionController and work on that controller's focus holder; those
 * that need a text field reach it through FocusedField. In the other direction QueueFocusEvent
 * stores a change as a deferred action, ChangeFocusStep applies it later, and BroadcastSetFocus
 * sends onSetFocus through the object that _global's Selection holds at that moment. Member reads
 * and assignments try the extension names before the ordinary members when extensions are on.
 */
#include "script/classes/VASSelectionConstructor.h"

#include "player/QvxDeferredActions.h"
#include "player/QvxMovieActions.h"
#include "player/QvxMovieFocus.h"
#include "player/QvxMovieLevels.h"
#include "player/QvxScriptCharacter.h"
#include "player/sprite/QvxSprite.h"
#include "script/classes/VASClassTemplate.h"
#include "script/classes/VASListenerList.h"
#include "script/classes/VASSelectionFocus.h"
#include "script/classes/VASSelectionPrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "text/field/QvxTextFieldInstance.h"

namespace
{
void SelectionNative(const VASCallInfo& info)
{
    info.result->SetNull();
}

// The focused text field of a controller, held while the holder lives.
class FocusedField
{
public:
    FocusedField(QvxMovieFocus* root, uint32_t controller)
    {
        // GetFocusHolder hands back a counted reference, which the destructor gives up. A null
        // root leaves the holder empty, so callers need not test the root first.
        m_focus = root ? root->GetFocusHolder(controller) : nullptr;
    }
    ~FocusedField()
    {
        if (m_focus)
            m_focus->Release();
    }
    // A copy would release the same count a second time.
    FocusedField(const FocusedField&) = delete;
    FocusedField& operator=(const FocusedField&) = delete;

    // The pointer is borrowed and good only while this holder lives. Null covers both no focus and
    // a focus on something other than an edit text, so callers have one test to make.
    QvxTextFieldInstance* Get() const
    {
        if (!m_focus || m_focus->GetCharacterType() != kQvxCharacterEditText)
            return nullptr;
        return dynamic_cast<QvxTextFieldInstance*>(m_focus);
    }

private:
    QvxScriptCharacter* m_focus = nullptr;
};

enum class Index
{
    kBegin,
    kCaret,
    kEnd,
};

void GetIndex(const VASCallInfo& info, Index which)
{
    // Set before the tests, so a controller index of 16 with extensions on, a missing root and a
    // focus that is no text field all answer -1.
    info.result->SetInt(-1);
    uint32_t controller = 0;
    if (!VAS_SelectionController(info, 0, &controller))
        return;
    FocusedField focus(VAS_SelectionRoot(info), controller);
    QvxTextFieldInstance* field = focus.Get();
    if (!field)
        return;
    int32_t index = 0;
    switch (which)
    {
    case Index::kBegin:
        index = field->GetSelectionBegin();
        break;
    case Index::kCaret:
        index = field->GetCaretIndex();
        break;
    case Index::kEnd:
        index = field->GetSelectionEnd();
        break;
    }
    info.result->SetNumber(double(index));
}

void GetBeginIndex(const VASCallInfo& info)
{
    GetIndex(info, Index::kBegin);
}

void GetCaretIndex(const VASCallInfo& info)
{
    GetIndex(info, Index::kCaret);
}

void GetEndIndex(const VASCallInfo& info)
{
    GetIndex(info, Index::kEnd);
}

void GetFocus(const VASCallInfo& info)
{
    info.result->SetNull();
    uint32_t controller = 0;
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    if (!root || !VAS_SelectionController(info, 0, &controller))
        return;
    QvxScriptCharacter* focus = root->GetFocusHolder(controller);
    if (!focus)
        return;
    // The path is read while the reference is still held. A character with an empty path leaves
    // the null set above.
    const VASAtom path = focus->GetTargetPath();
    if (!path.IsEmpty())
        info.result->SetAtom(path);
    focus->Release();
}

// A string names the target as a variable path of the calling context; any other value
// must be a movie-clip value.
VASScriptTarget* FocusTarget(const VASCallInfo& info, const VASVariant& value)
{
    if (!value.IsString())
        return value.ToCharacter(info.ctx);
    VASVariant found;
    VASVariableRequest request;
    request.name = value.GetAtom();
    request.result = &found;
    request.flags = VASVariableRequest::kQuiet;
    // A path that leads to something other than a character, such as a number, counts as no
    // target, just like a path that does not resolve.
    if (!info.ctx.ResolveVariablePath(request, true, nullptr) || found.GetType() != kVASTypeCharacter)
        return nullptr;
    return found.ToCharacter(info.ctx);
}

void SetFocus(const VASCallInfo& info)
{
    info.result->SetBool(false);
    uint32_t controller = 0;
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    if (!root || info.argCount == 0 || !VAS_SelectionController(info, 1, &controller))
        return;
    // Finding no character is not a failure: a null target passes the test below, goes to the root
    // as null, and the script gets true. A character that does not accept focus ends the call with
    // false.
    QvxScriptCharacter* target = dynamic_cast<QvxScriptCharacter*>(FocusTarget(info, info.Arg(0)));
    if (target && !target->IsFocusEnabled())
        return;
    {
        // Focusing the field that holds the focus selects its text again, as gaining the
        // focus does.
        FocusedField focus(root, controller);
        QvxTextFieldInstance* field = focus.Get();
        if (field && field == target)
            field->AutoSelectAll();
    }
    root->SetFocusFromScript(target, controller);
    info.result->SetBool(true);
}

void SetSelection(const VASCallInfo& info)
{
    uint32_t controller = 0;
    if (!VAS_SelectionController(info, 2, &controller))
        return;
    FocusedField focus(VAS_SelectionRoot(info), controller);
    QvxTextFieldInstance* field = focus.Get();
    if (!field)
        return;
    // With fewer than two arguments the range is 0 to the largest int32, and a lone argument is
    // ignored; setSelection(2, 5) passes 2 and 5 on. The controller is the third argument, so it
    // comes after both ends.
    int32_t begin = 0;
    int32_t end = 2147483647;
    if (info.argCount >= 2)
    {
        begin = info.Arg(0).ToInt32(info.ctx);
        end = info.Arg(1).ToInt32(info.ctx);
    }
    field->SetSelection(begin, end);
}

// The queued focus change: [new focus, reason, controller].
void ChangeFocusStep(const VASCallInfo& info)
{
    QvxMovieFocus* root = VAS_SelectionRoot(info);
    if (!root)
        return;
    // The indices must match the order in which QueueFocusEvent fills the entry: 0 is the
    // character or null, 1 the reason, 2 the controller.
    QvxScriptCharacter* focus = dynamic_cast<QvxScriptCharacter*>(info.Arg(0).ToCharacter(info.ctx));
    const uint32_t controller = info.Arg(2).ToUInt32(info.ctx);
    const uint32_t reason = info.Arg(1).ToUInt32(info.ctx);
    root->ChangeFocus(focus, controller, reason);
}

// Ties the method tables to the class for VASClassTemplate. The builtin id is the one
// BroadcastSetFocus looks up on the global object, and InitConstructor makes the class object the
// broadcaster which that call relies on.
struct SelectionClass : VASClassTraits<VASSelectionConstructor, VASSelectionPrototype>
{
    static constexpr uint32_t kBuiltinId = kVASBuiltinSelection;
    static constexpr const VASMethodEntry* kClassMethods = kVASSelectionStaticMethods;
    static constexpr const VASMethodEntry* kPrototypeMethods = kVASSelectionPrototypeMethods;

    static void InitConstructor(const VASLookupContext& lookup, VASSelectionConstructor* constructor)
    {
        VAS_InitBroadcaster(lookup, constructor);
    }
};

// A missing character becomes script null, so the arguments after it keep their positions.
VASVariant CharacterValue(VASScriptTarget* character)
{
    VASVariant value;
    if (character)
        value.SetCharacter(character);
    else
        value.SetNull();
    return value;
}
}  // namespace

QvxMovieFocus* VAS_SelectionRoot(const VASCallInfo& info)
{
    return QvxMovieFocus::Of(info.ctx.GetMovieRoot());
}

bool VAS_SelectionExtensionsOn(VASRuntime* runtime)
{
    // Only the state value 1 counts as on; a null runtime counts as off.
    return runtime && runtime->GetExtensionState() == 1;
}

// With extensions off the argument is not converted at all, and the index 0 passes the range test.
// The index is written even when the answer is false, so callers must test the answer before using
// it.
bool VAS_SelectionController(const VASCallInfo& info, uint32_t argIndex, uint32_t* controller)
{
    *controller = VAS_SelectionExtensionsOn(info.ctx.GetRuntime()) ? info.Arg(argIndex).ToUInt32(info.ctx) : 0;
    // The root holds 16 controllers; a larger index is no controller at all.
    return *controller < QvxMovieFocus::kMaxControllers;
}

VASSelectionConstructor::VASSelectionConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, SelectionNative)
{
}

VASSelectionConstructor* VASSelectionConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASSelectionConstructor(lookup);
}

bool VASSelectionConstructor::GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out)
{
    // While extensions are on, an extension name hides an ordinary member of the same name.
    if (VAS_SelectionExtensionsOn(ctx.GetRuntime()) && VAS_GetSelectionExtension(ctx, name, out))
        return true;
    return VASNativeFunction::GetMember(ctx, name, out);
}

bool VASSelectionConstructor::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                        uint8_t attributes)
{
    // Only the switches and modalClip are taken here. An assignment to a method name such as
    // moveFocus goes on to the ordinary members, yet a read with extensions on is still answered
    // by the extension.
    if (VAS_SelectionExtensionsOn(ctx.GetRuntime()) && VAS_SetSelectionExtension(ctx, name, value))
        return true;
    return VASNativeFunction::SetMember(ctx, name, value, attributes);
}

void VASSelectionConstructor::BroadcastSetFocus(VASRuntime* runtime, VASScriptTarget* oldFocus,
                                                VASScriptTarget* newFocus, uint32_t controller)
{
    VASScriptRoot* root = runtime ? runtime->GetRoot() : nullptr;
    VASScriptTarget* level0 = root ? root->GetLevel(0) : nullptr;
    VASRunContext* ctx = level0 ? level0->FindParentEnvironment() : nullptr;
    if (!ctx)
        return;
    VASVariant selection;
    runtime->GetGlobal()->GetMember(*ctx, runtime->GetBuiltin(kVASBuiltinSelection), &selection);
    // A class that is still lazy must be built first, since the broadcast needs the class object
    // itself.
    if (selection.GetType() == kVASTypeLazyClass)
        ctx->ResolveLazyClassValue(&selection);
    VASScriptObject* broadcaster = selection.GetObject();
    if (!broadcaster)
        return;
    // Listeners may drop every other reference to the class object.
    broadcaster->AddRef();
    VASValueStack& stack = ctx->GetStack();
    // Arguments are pushed last one first. With extensions on and controller 2 the pushes are 2,
    // new, old, so the top index points at old and listeners get (old, new, 2).
    uint32_t pushed = 0;
    if (VAS_SelectionExtensionsOn(runtime))
        pushed += stack.Push(VASVariant(double(controller))) ? 1 : 0;
    pushed += stack.Push(CharacterValue(newFocus)) ? 1 : 0;
    pushed += stack.Push(CharacterValue(oldFocus)) ? 1 : 0;
    // A failed push would leave an argument out and shift the others, so nothing is sent unless
    // the full count is there.
    if (pushed == (VAS_SelectionExtensionsOn(runtime) ? 3u : 2u))
        VAS_BroadcastMessage(*ctx, broadcaster, runtime->GetBuiltin(kVASBuiltinOnSetFocus), pushed,
                             stack.GetTopIndex());
    // Pops the number really pushed, also when nothing was sent, so the stack is left as it was
    // found.
    stack.Pop(pushed);
    broadcaster->ReleaseChecked();
}

void VASSelectionConstructor::QueueFocusEvent(VASRuntime* runtime, VASScriptTarget* newFocus, uint32_t controller,
                                              uint32_t reason)
{
    VASScriptRoot* movieRoot = runtime ? runtime->GetRoot() : nullptr;
    QvxMovieFocus* root = QvxMovieFocus::Of(movieRoot);
    if (!root)
        return;
    QvxScriptCharacter* focus = dynamic_cast<QvxScriptCharacter*>(newFocus);
    QvxSprite* level0 = QvxMovieLevels::Of(movieRoot)->GetLevel0Sprite();
    QvxDeferredAction* entry = level0 ? QvxMovieActions::Of(movieRoot)->GetActionQueue().InsertEntry(4) : nullptr;
    VArray<VASVariant>* args = entry ? &entry->arguments : nullptr;
    // The tests run left to right, so the argument list is touched only once the entry is known to
    // exist.
    if (!entry || !args->Reserve(3) || !args->PushBack(CharacterValue(newFocus)) ||
        !args->PushBack(VASVariant(int32_t(reason))) || !args->PushBack(VASVariant(double(controller))))
    {
        // A change that cannot wait in the queue is made now rather than lost.
        if (entry)
            entry->kind = QvxDeferredAction::kNone;
        // An entry that could not be filled has been marked as no action above, so the change is
        // made once, here.
        root->ChangeFocus(focus, controller, reason);
        return;
    }
    // The entry becomes a native action only after its three arguments are stored, since
    // ChangeFocusStep reads them all.
    entry->kind = QvxDeferredAction::kNative;
    entry->native = ChangeFocusStep;
    entry->SetCharacter(level0);
}

// The pair of nulls marks the end of the table.
const VASMethodEntry kVASSelectionStaticMethods[] = {
    {"getBeginIndex", GetBeginIndex},
    {"getCaretIndex", GetCaretIndex},
    {"getEndIndex", GetEndIndex},
    {"getFocus", GetFocus},
    {"setFocus", SetFocus},
    {"setSelection", SetSelection},
    {nullptr, nullptr},
};

VASClosureRef VAS_SelectionClassFactory(VASRuntime* runtime)
{
    return VASClassTemplate<SelectionClass>::Factory(runtime);
}
