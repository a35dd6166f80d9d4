/*
 * Stands in for the input, focus and IME collaborators of a movie root, turning each call of
 * interest into a log entry that a test can compare in order. Most doubles are objects whose
 * virtual methods append to their own log and return a fixed or configured answer. The focus
 * services and the platform IME are reached through tables of plain functions instead, so their
 * constructors install a table and publish the live object in a file-level pointer, and their
 * destructors undo both. Only one object of each of those two kinds can be active at a time.
 */
#include "tests/support/fakes/InputDoubles.h"

#include <cstring>

#include "player/input/QvxInputEvent.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "script/vm/VASScriptTarget.h"

// --- TrackedCharacter ------------------------------------------------------------------------

TrackedCharacter* TrackedCharacter::Create(QvxMovieRoot* root, QvxCharacter* parent, const VRectF& bounds)
{
    // The sprite type makes the inherited GetCharacterType report a sprite; 7 is the SWF version.
    TrackedCharacter* character = new TrackedCharacter(root, parent, kVASObjectSprite, 7);
    character->bounds = bounds;
    return character;
}

bool TrackedCharacter::FireEvent(const VASEventId& event)
{
    // Only these four values are kept, because the event reference need not outlive the call. The
    // event does not go on to the base class, and the answer is true whatever the code.
    fired.push_back(Fired{event.code, event.mouseOver, event.controllerIndex, event.asciiCode});
    return true;
}

// --- RecordingMouseListener ----------------------------------------------------------------

namespace
{
std::string TargetName(QvxCharacter* target)
{
    // A missing target and an unnamed one stay distinguishable in the log: button 1 of mouse 0
    // pressed over nothing gives "down 0 1 none", over an unnamed character "down 0 1 ?".
    if (!target)
        return "none";
    const char* name = target->GetInstanceName();
    return name && *name ? name : "?";
}
} // namespace

void RecordingMouseListener::OnMouseMove(VASRunContext& ctx, uint32_t mouse)
{
    (void)ctx;
    calls.push_back("move " + std::to_string(mouse));
}

void RecordingMouseListener::OnMouseDown(VASRunContext& ctx, uint32_t mouse, uint32_t button, QvxCharacter* target)
{
    (void)ctx;
    calls.push_back("down " + std::to_string(mouse) + " " + std::to_string(button) + " " + TargetName(target));
}

void RecordingMouseListener::OnMouseUp(VASRunContext& ctx, uint32_t mouse, uint32_t button, QvxCharacter* target)
{
    (void)ctx;
    calls.push_back("up " + std::to_string(mouse) + " " + std::to_string(button) + " " + TargetName(target));
}

void RecordingMouseListener::OnMouseWheel(VASRunContext& ctx, uint32_t mouse, int delta, QvxCharacter* target)
{
    (void)ctx;
    calls.push_back("wheel " + std::to_string(mouse) + " " + std::to_string(delta) + " " + TargetName(target));
}

// --- RecordingFocusServices ----------------------------------------------------------------

namespace
{
// The service callbacks get no pointer to the double, so they find it here. Both pointers are null
// when no double is alive, and the callbacks then record nothing.
RecordingFocusServices* g_focusServices = nullptr;
QvxMovieRoot* g_focusRoot = nullptr;

// Here `first` is the old focus and `second` the new one; the reason is recorded as 0 because a
// broadcast carries none.
void RecordBroadcast(VASRuntime* runtime, VASScriptTarget* oldFocus, VASScriptTarget* newFocus, uint32_t controller)
{
    (void)runtime;
    if (g_focusServices)
        g_focusServices->calls.push_back({"broadcast", oldFocus, newFocus, controller, 0});
}

void RecordQueue(VASRuntime* runtime, VASScriptTarget* newFocus, uint32_t controller, uint32_t reason)
{
    (void)runtime;
    if (!g_focusServices)
        return;
    // Unlike a broadcast, a queue call puts the new focus in `first`. It is logged before the
    // focus changes, so whatever ChangeFocus records in turn comes after it. With a null root the
    // call is only logged.
    g_focusServices->calls.push_back({"queue", newFocus, nullptr, controller, reason});
    // As Selection does when the queue runs.
    if (g_focusRoot)
        g_focusRoot->ChangeFocus(newFocus ? static_cast<QvxScriptCharacter*>(newFocus) : nullptr, controller, reason);
}
} // namespace

RecordingFocusServices::RecordingFocusServices(QvxMovieRoot* root) : m_saved(VAS_GetClassServices())
{
    // Starting from the saved table keeps every other service working as before; just the two
    // focus entries are replaced.
    VASClassServices services = m_saved;
    services.broadcastSetFocus = RecordBroadcast;
    services.queueFocusEvent = RecordQueue;
    VAS_SetClassServices(services);
    g_focusServices = this;
    g_focusRoot = root;
}

RecordingFocusServices::~RecordingFocusServices()
{
    // Puts back the whole table saved at construction, so doubles that overlap must be destroyed
    // in reverse order of creation.
    VAS_SetClassServices(m_saved);
    g_focusServices = nullptr;
    g_focusRoot = nullptr;
}

// --- FakeEditText --------------------------------------------------------------------------

namespace
{
// Makes UTF-16 text readable in a log line. A negative count means the text ends at a zero unit;
// otherwise exactly `count` units are read, zeros included. Units from 128 up become '?', so 0x41
// 0xAC00 with a count of 2 gives "A?". Null text gives "(null)", which differs from the empty
// string of a zero count.
std::string Units(const uint16_t* text, int32_t count)
{
    std::string out;
    if (!text)
        return "(null)";
    for (int32_t i = 0; count < 0 ? text[i] != 0 : i < count; ++i)
        out += text[i] < 128 ? char(text[i]) : '?';
    return out;
}
} // namespace

void FakeEditText::SetOverwriteMode(bool on)
{
    calls.push_back(on ? "overwrite on" : "overwrite off");
}

void FakeEditText::SetBlockCaret(bool on)
{
    calls.push_back(on ? "block on" : "block off");
}

// The range is logged as passed, and the caret and selection fields stay unchanged, so a test that
// needs them to move must set them itself.
void FakeEditText::ReplaceTextFromInput(const uint16_t* text, int32_t length, int32_t begin, int32_t end)
{
    calls.push_back("replace '" + Units(text, length) + "' " + std::to_string(begin) + " " + std::to_string(end));
}

void FakeEditText::StartComposition()
{
    calls.push_back("start");
}

void FakeEditText::ClearComposition()
{
    calls.push_back("clear");
}

void FakeEditText::EndComposition()
{
    calls.push_back("end");
}

void FakeEditText::CommitComposition(const uint16_t* text, int32_t count)
{
    calls.push_back("commit " + Units(text, count));
}

void FakeEditText::SetCompositionString(const uint16_t* text, int32_t count)
{
    calls.push_back("string " + Units(text, count));
}

void FakeEditText::SetCompositionPosition(int32_t position)
{
    calls.push_back("position " + std::to_string(position));
}

void FakeEditText::SetCompositionCursor(int32_t offset)
{
    calls.push_back("cursor " + std::to_string(offset));
}

void FakeEditText::AddCompositionClause(int32_t start, int32_t length, int32_t styleIndex)
{
    calls.push_back("clause " + std::to_string(start) + " " + std::to_string(length) + " " +
                    std::to_string(styleIndex));
}

void FakeEditText::GetCharRect(int32_t position, VRectF* rect, float* hscroll, float* firstLine)
{
    (void)position;
    // Each output is optional, and those given are reset so that the caller never reads stale
    // values.
    if (rect)
        *rect = VRectF();
    if (hscroll)
        *hscroll = 0.0f;
    if (firstLine)
        *firstLine = 0.0f;
}

// --- FakeTextFieldCharacter ----------------------------------------------------------------

FakeTextFieldCharacter* FakeTextFieldCharacter::Create(QvxMovieRoot* root, QvxCharacter* parent,
                                                       const VRectF& bounds)
{
    // The text field object type goes to the base class, while the overridden GetCharacterType and
    // AsEditTextField expose the edit side.
    FakeTextFieldCharacter* character = new FakeTextFieldCharacter(root, parent, kVASObjectTextField, 7);
    character->bounds = bounds;
    return character;
}

bool FakeTextFieldCharacter::OnCharEvent(uint32_t charCode, uint32_t controller)
{
    (void)controller;
    chars.push_back(charCode);
    return true;
}

// --- FakeImeHandler ------------------------------------------------------------------------

void FakeImeHandler::OnMovieFocusChange(QvxMovieRoot* root)
{
    // The state is asked of the root at the time of the call; a null root is logged as losing
    // focus.
    calls.push_back(root && root->IsMovieFocused() ? "movie focus in" : "movie focus out");
}

bool FakeImeHandler::IsImeWindowPath(const char* path)
{
    calls.push_back(std::string("path ") + (path ? path : ""));
    // An empty imeWindowPath matches nothing, not even an empty path. The query is logged either
    // way, with null shown as an empty path.
    return !imeWindowPath.empty() && path && imeWindowPath == path;
}

uint32_t FakeImeHandler::HandleImeEvent(QvxMovieRoot* root, const QvxInputEvent& event)
{
    (void)root;
    calls.push_back("message " + std::to_string(event.ime.message));
    return answer;
}

// --- ScriptedPlatformIme -------------------------------------------------------------------

namespace
{
// The platform functions carry no pointer to the double either. The addresses of the two tokens
// serve as the module and context handles; their values are never read.
ScriptedPlatformIme* g_ime = nullptr;
int g_moduleToken = 0;
int g_contextToken = 0;

bool ScriptedLoad(void** module, uint32_t* error)
{
    // With no live double the load fails as a missing module; with one that has `loads` off, it
    // fails with the configured error.
    if (!g_ime || !g_ime->loads)
    {
        *module = nullptr;
        *error = g_ime ? g_ime->loadError : VPlatformIme::kErrorModuleNotFound;
        return false;
    }
    *module = &g_moduleToken;
    return true;
}

void ScriptedUnload(void* module)
{
    (void)module;
}

uint32_t ScriptedLanguage()
{
    return g_ime ? g_ime->language : 0;
}

void* ScriptedGetContext(void* module, uintptr_t window)
{
    (void)window;
    // Only the handle given out by ScriptedLoad is accepted, and a refused request leaves the
    // count alone. `contexts` is therefore back at 0 exactly when every context handed out has
    // been released.
    if (!g_ime || module != &g_moduleToken)
        return nullptr;
    ++g_ime->contexts;
    return &g_contextToken;
}

void ScriptedReleaseContext(void* module, uintptr_t window, void* context)
{
    (void)module;
    (void)window;
    if (g_ime && context == &g_contextToken)
        --g_ime->contexts;
}

int32_t ScriptedReadResult(void* module, void* context, uint16_t* buffer, uint32_t bytes)
{
    (void)module;
    if (!g_ime || context != &g_contextToken)
        return -1;
    // Lengths here are in bytes, two for each unit, so a result of three units reports 6.
    const uint32_t length = uint32_t(g_ime->result.size() * 2);
    // A null buffer asks for the size alone: it is not counted as a read and succeeds even when
    // failRead is set.
    if (!buffer)
        return int32_t(length);
    ++g_ime->reads;
    // The size is noted before the failure check, so failed reads also show how much the caller
    // allowed.
    if (bytes > g_ime->largestRead)
        g_ime->largestRead = bytes;
    if (g_ime->failRead)
        return g_ime->failRead;
    // A short buffer gets a truncated result: with 6 bytes available and 4 allowed, two units are
    // copied and 4 is returned. No terminator is written, so the caller must rely on the returned
    // length.
    const uint32_t copy = bytes < length ? bytes : length;
    for (uint32_t i = 0; i < copy / 2; ++i)
        buffer[i] = g_ime->result[i];
    return int32_t(copy);
}
} // namespace

ScriptedPlatformIme::ScriptedPlatformIme()
{
    // The table is static so that the address given to SetFunctions stays valid after the
    // constructor returns. g_ime is set first, so the functions find their double as soon as they
    // are installed.
    static const VPlatformImeFunctions kScripted = {ScriptedLoad,       ScriptedUnload,         ScriptedLanguage,
                                                    ScriptedGetContext, ScriptedReleaseContext, ScriptedReadResult};
    g_ime = this;
    VPlatformIme::SetFunctions(&kScripted);
}

ScriptedPlatformIme::~ScriptedPlatformIme()
{
    VPlatformIme::SetFunctions(nullptr);
    // The scripted functions test this pointer, so one called later sees that no double is active
    // and does not touch a destroyed object.
    g_ime = nullptr;
}

bool FakeImeHandler::GetConversionMode(char* out, uint32_t size)
{
    // The terminator needs room too: "KOREAN" has six characters and fits only from a size of 7.
    // On failure `out` is left untouched.
    if (size == 0 || conversionMode.size() >= size)
        return false;
    std::memcpy(out, conversionMode.c_str(), conversionMode.size() + 1);
    return true;
}

bool FakeImeHandler::SetConversionMode(int32_t mode)
{
    // Only logged: conversionMode keeps its value, so GetConversionMode does not reflect the new
    // mode.
    calls.push_back("mode " + std::to_string(mode));
    return true;
}

bool FakeImeHandler::SetEnabled(bool on)
{
    calls.push_back(on ? "ime on" : "ime off");
    // Unlike the conversion mode, this is stored, and IsEnabled reports it from now on.
    enabled = on;
    return true;
}

bool FakeImeHandler::SetCompositionString(const char* text)
{
    // The text must not be null, since it is appended directly. The answer is false even though
    // the call is recorded.
    calls.push_back(std::string("composition ") + text);
    return false;
}
