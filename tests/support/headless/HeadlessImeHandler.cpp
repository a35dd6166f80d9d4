/*
 * Turns pre-edit and commit events into edits of the focused text field. An event carries only a
 * pointer to its input, packed by MakeEvent and unpacked by HandleImeEvent. The composing field
 * kept by the base class links one event to the next: it tells whether a composition already runs
 * in the focused field.
 */
#include "tests/support/headless/HeadlessImeHandler.h"

#include "player/QvxEditTextField.h"
#include "player/QvxScriptCharacter.h"
#include "player/movieroot/QvxMovieRoot.h"

QvxInputEvent HeadlessImeHandler::MakeEvent(uint32_t message, const HeadlessImeInput* input)
{
    return QvxInputEvent::MakeIme(message, 0, 0, 0, reinterpret_cast<uintptr_t>(input));
}

bool HeadlessImeHandler::IsAttachedTo(QvxMovieRoot* root)
{
    return root && root == GetMovieRoot();
}

void HeadlessImeHandler::EndComposition()
{
    QvxScriptCharacter* composing = GetComposingField();
    QvxEditTextField* field = composing ? composing->AsEditTextField() : nullptr;
    if (field)
        field->EndComposition();
}

uint32_t HeadlessImeHandler::HandleImeEvent(QvxMovieRoot* root, const QvxInputEvent& event)
{
    const HeadlessImeInput* input = reinterpret_cast<const HeadlessImeInput*>(event.ime.window);
    const uint32_t message = event.ime.message;
    if (!root || !input || (message != kPreedit && message != kCommit))
        return QvxMovieRoot::kInputIgnored;
    SetMovieRoot(root);
    QvxScriptCharacter* focus = root->GetFocusHolder(0);
    QvxEditTextField* field = focus && IsTextFieldFocused(focus) ? focus->AsEditTextField() : nullptr;
    if (!field)
    {
        // Nothing takes IME input: what was composed elsewhere ends, the text goes nowhere.
        FinalizeComposition();
        // The reference from GetFocusHolder is given back on each path out, here only if something
        // had the focus.
        if (focus)
            focus->Release();
        return QvxMovieRoot::kInputImeHandled;
    }
    const uint16_t* units = reinterpret_cast<const uint16_t*>(input->text.data());
    const int32_t count = int32_t(input->text.size());
    if (message == kPreedit && count == 0)
    {
        // Composed text is cleared only when it belongs to the focused field.
        if (GetComposingField() == focus)
            field->ClearComposition();
        FinalizeComposition();
        focus->Release();
        return QvxMovieRoot::kInputImeHandled;
    }
    // A commit with no pre-edit before it comes through here too, so it also replaces the
    // selection.
    if (GetComposingField() != focus)
    {
        FinalizeComposition();
        static const uint16_t kEmpty[1] = {0};
        field->ReplaceTextFromInput(kEmpty, 0, field->GetSelectionBegin(), field->GetSelectionEnd());
        field->StartComposition();
        SetComposingField(focus);
    }
    if (message == kPreedit)
    {
        field->SetCompositionString(units, count);
        // A cursor outside 0 to count goes to the end: with three units, 2 stays 2, while -1 and 5
        // become 3.
        field->SetCompositionCursor(input->cursor >= 0 && input->cursor <= count ? input->cursor : count);
    }
    else
    {
        field->CommitComposition(units, count);
        FinalizeComposition();
    }
    focus->Release();
    return QvxMovieRoot::kInputImeHandled;
}
