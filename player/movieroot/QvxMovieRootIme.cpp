/*
 * Connects the movie to input methods in two ways. HandleImeBuiltIn turns the platform's
 * composition messages into edits of the focused text field, for Korean input only, and relies on
 * the module that ImeModule loads and unloads. The remaining commands and settings go to the
 * handler installed by the host: each call fetches it, asks it once and releases it, and answers
 * false when there is none. The candidate list style in m_imeStyle is the movie's own copy, apart
 * from the style the handler keeps.
 */
#include <cstring>

#include "loader/states/QvxLogState.h"
#include "platform/VPlatformIme.h"
#include "player/QvxEditTextField.h"
#include "player/QvxScriptCharacter.h"
#include "player/input/QvxImeHandler.h"
#include "player/movieroot/QvxMovieRoot.h"

namespace
{
// The first four are message numbers and are compared as a whole; the last three are bits of
// lParam and can be set together.
enum : uint32_t
{
    kImeStartComposition = 269,
    kImeEndComposition = 270,
    kImeComposition = 271,
    kImeChar = 646,
    kResultString = 0x800,
    kInsertChar = 0x2000,
    kNoMoveCaret = 0x4000,
};

// A composition result read into this many UTF-16 units, the terminator included.
constexpr uint32_t kResultUnits = 18;
} // namespace

// A failure is not reported here: the error code waits in loadError until HandleImeBuiltIn gets
// its first event. A null `module` is the sign that the built-in support is off.
QvxMovieRoot::ImeModule::ImeModule()
{
    const VPlatformImeFunctions& ime = VPlatformIme::Functions();
    uint32_t error = 0;
    if (!ime.load(&module, &error))
    {
        module = nullptr;
        loadError = error;
    }
}

QvxMovieRoot::ImeModule::~ImeModule()
{
    if (module)
        VPlatformIme::Functions().unload(module);
}

void QvxMovieRoot::SetImeCandidateListStyle(const VASImeCandidateStyle& style)
{
    // A plain byte copy of m_imeStyle's size: the style must be at least that large and hold
    // nothing that needs a copy constructor.
    std::memcpy(m_imeStyle, static_cast<const void*>(&style), sizeof m_imeStyle);
}

void QvxMovieRoot::GetImeCandidateListStyle(VASImeCandidateStyle* out) const
{
    std::memcpy(static_cast<void*>(out), m_imeStyle, sizeof m_imeStyle);
}

// The reference belongs to the caller, who has to release it. The cast relies on the state id
// being used for QvxImeHandler alone.
QvxImeHandler* QvxMovieRoot::FetchImeHandler()
{
    return static_cast<QvxImeHandler*>(FetchState(QvxImeHandler::kStateId));
}

// kInputIgnored leaves the event to others. Once the language and the message fit, the answer is
// kInputImeHandled, even if no field could take the text.
uint32_t QvxMovieRoot::HandleImeBuiltIn(const QvxInputEvent& event)
{
    if (!m_imeModule.module)
    {
        if (m_imeModule.loadError)
        {
            QvxLogState::LogError(GetCachedLog(),
                                  "Error: The system's IME is not available (error code 0x%X); IME input needs an IME "
                                  "handler of the host\n",
                                  m_imeModule.loadError);
            // Cleared so that the error is logged once and not for each key; later events are
            // ignored without a message.
            m_imeModule.loadError = 0;
        }
        return kInputIgnored;
    }
    if (event.ime.subKind == 1)
        return kInputIgnored;
    const VPlatformImeFunctions& ime = VPlatformIme::Functions();
    // The language is in the low 16 bits; the rest describes the keyboard layout and would spoil
    // the comparison.
    if ((ime.inputLanguage() & 0xFFFF) != VPlatformIme::kLanguageKorean)
        return kInputIgnored;
    const uint32_t message = event.ime.message;
    if (message != kImeStartComposition && message != kImeEndComposition && message != kImeComposition &&
        message != kImeChar)
        return kInputIgnored;

    // Comes with a reference, released at the end: the branches below must not return early.
    QvxScriptCharacter* target = GetFocusHolder(0);
    if (!target)
        return kInputImeHandled;
    QvxEditTextField* field =
        target->GetCharacterType() == kQvxCharacterEditText ? target->AsEditTextField() : nullptr;
    // A field with IME turned off is treated like no field: the message is swallowed and the text
    // stays unchanged.
    if (field && !field->IsIMEEnabled())
        field = nullptr;
    if (field && message == kImeStartComposition)
    {
        static const uint16_t kEmpty[1] = {0};
        // Replaces the selection with nothing, so that composing over selected text removes it
        // first, as typing does.
        field->ReplaceTextFromInput(kEmpty, 0, field->GetSelectionBegin(), field->GetSelectionEnd());
        field->StartComposition();
    }
    else if (field && message == kImeEndComposition)
    {
        field->SetBlockCaret(false);
        field->EndComposition();
    }
    else if (field && message == kImeComposition)
    {
        if (event.ime.lParam & kResultString)
        {
            void* context = ime.getContext(m_imeModule.module, event.ime.window);
            uint16_t buffer[kResultUnits] = {};
            // The buffer holds what the length query reported, cut to its size; a failed
            // read inserts nothing.
            int32_t bytes = context ? ime.readResult(m_imeModule.module, context, nullptr, 0) : 0;
            if (bytes < 0)
                bytes = 0;
            // The length comes in bytes. 40 bytes are 20 units, cut to 17 so that the terminator
            // still fits in the 18; the read then asks for 34 bytes.
            uint32_t units = uint32_t(bytes) / 2;
            if (units > kResultUnits - 1)
                units = kResultUnits - 1;
            bool read = false;
            if (context)
            {
                const int32_t got = ime.readResult(m_imeModule.module, context, buffer, units * 2);
                if (got != -1 && got != -2 && got >= 0)
                {
                    // Cut again to what was asked for, which keeps the index of the terminator
                    // inside the buffer.
                    uint32_t gotUnits = uint32_t(got) / 2;
                    if (gotUnits > units)
                        gotUnits = units;
                    buffer[gotUnits] = 0;
                    read = true;
                    field->SetBlockCaret(false);
                }
                // Given back whether or not the read worked.
                ime.releaseContext(m_imeModule.module, event.ime.window, context);
            }
            // No length is passed, only -1: the terminator written above ends the text.
            if (read)
                field->CommitComposition(buffer, -1);
        }
        // Not an else: one message can finish a text and begin the next character. The commit has
        // to come first, because the new composition starts at the caret it leaves behind.
        if ((event.ime.lParam & kInsertChar) && (event.ime.lParam & kNoMoveCaret))
        {
            // One UTF-16 unit, taken from the low 16 bits of wParam.
            const uint16_t character = uint16_t(event.ime.wParam);
            field->SetBlockCaret(true);
            field->SetCompositionPosition(field->GetCaretIndex());
            field->SetCompositionString(&character, 1);
            field->SetCompositionCursor(0);
        }
    }
    target->Release();
    return kInputImeHandled;
}

// Asks the host's handler, not the copy in m_imeStyle. A handler without a movie is tied to this
// one first; one that has a movie keeps it.
bool QvxMovieRoot::GetImeCandidateStyle(VASImeCandidateStyle* out)
{
    QvxImeHandler* ime = FetchImeHandler();
    if (!ime)
        return false;
    if (!ime->GetMovieRoot())
        ime->SetMovieRoot(this);
    const bool ok = ime->GetCandidateListStyle(out);
    ime->Release();
    return ok;
}

// True only says that a handler took the call: it gives no answer about the style itself.
bool QvxMovieRoot::SetImeCandidateStyle(const VASImeCandidateStyle& style)
{
    QvxImeHandler* ime = FetchImeHandler();
    if (!ime)
        return false;
    if (!ime->GetMovieRoot())
        ime->SetMovieRoot(this);
    ime->SetCandidateListStyle(style);
    ime->Release();
    return true;
}

// False means either that there is no handler or that it refused the command.
bool QvxMovieRoot::ImeCommand(const char* command, const char* value)
{
    QvxImeHandler* ime = FetchImeHandler();
    if (!ime)
        return false;
    const bool ok = ime->Command(command, value);
    ime->Release();
    return ok;
}

bool QvxMovieRoot::GetImeInputLanguage(char* out, uint32_t size)
{
    QvxImeHandler* ime = FetchImeHandler();
    if (!ime)
        return false;
    const bool ok = ime->GetInputLanguage(out, size);
    ime->Release();
    return ok;
}

namespace
{
// Runs `ask` on the movie's IME handler; false without one.
template <typename Ask>
bool AskImeHandler(QvxImeHandler* ime, Ask ask)
{
    // Takes over the reference of the handler it is given and drops it after the question. The
    // result tells whether there was a handler, not what it answered.
    if (!ime)
        return false;
    ask(ime);
    ime->Release();
    return true;
}
} // namespace

bool QvxMovieRoot::GetImeConversionMode(char* out, uint32_t size)
{
    // Starts as false for the case that `ask` never runs.
    bool known = false;
    const bool handled = AskImeHandler(FetchImeHandler(), [&](QvxImeHandler* ime) { known = ime->GetConversionMode(out, size); });
    return handled && known;
}

// Two answers: the result says whether there was a handler, `accepted` whether it took the mode.
// Without a handler `accepted` is not written, so the caller must set it beforehand or test the
// result first.
bool QvxMovieRoot::SetImeConversionMode(int32_t mode, bool* accepted)
{
    return AskImeHandler(FetchImeHandler(), [&](QvxImeHandler* ime) { *accepted = ime->SetConversionMode(mode); });
}

bool QvxMovieRoot::GetImeEnabled(bool* enabled)
{
    return AskImeHandler(FetchImeHandler(), [&](QvxImeHandler* ime) { *enabled = ime->IsEnabled(); });
}

bool QvxMovieRoot::SetImeEnabled(bool enabled, bool* accepted)
{
    return AskImeHandler(FetchImeHandler(), [&](QvxImeHandler* ime) { *accepted = ime->SetEnabled(enabled); });
}

bool QvxMovieRoot::SetImeCompositionString(const char* text, bool* accepted)
{
    return AskImeHandler(FetchImeHandler(), [&](QvxImeHandler* ime) { *accepted = ime->SetCompositionString(text); });
}
