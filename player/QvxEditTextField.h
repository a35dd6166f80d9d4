#pragma once

#include <cstdint>

#include "kernel/math/VRectF.h"

// What the player asks of an edit-text character (character type 4) without knowing the
// text engine above it: the caret and selection, the input replacement, and the IME
// composition operations that the movie root's IME handling drives in the focused field.
// The text field instance implements it; a script character answers it through
// QvxScriptCharacter::AsEditTextField. Positions count UTF-16 units of the field's text.
class QvxEditTextField
{
public:
    // -1 without an editor, or when the field is read-only and not selectable.
    virtual int32_t GetCaretIndex() = 0;
    // 0 under the same conditions; else the smaller and the larger end of the selection.
    virtual int32_t GetSelectionBegin() = 0;
    virtual int32_t GetSelectionEnd() = 0;
    virtual void SetOverwriteMode(bool on) = 0;
    // The block caret shows an in-place composition character.
    virtual void SetBlockCaret(bool on) = 0;
    // Replaces [begin, end) by `length` units of `text` (-1: up to a zero unit) as typed input.
    virtual void ReplaceTextFromInput(const uint16_t* text, int32_t length, int32_t begin, int32_t end) = 0;
    // Whether the field takes IME input: not disabled, not read-only, not a password field.
    virtual bool IsIMEEnabled() = 0;

    virtual void StartComposition() = 0;
    virtual void ClearComposition() = 0;
    virtual void EndComposition() = 0;
    // Inserts a composition result at the caret (`count` -1: up to a zero unit).
    virtual void CommitComposition(const uint16_t* text, int32_t count) = 0;
    virtual void SetCompositionString(const uint16_t* text, int32_t count) = 0;
    virtual void SetCompositionPosition(int32_t position) = 0;
    // -1 without a composition.
    virtual int32_t GetCompositionPosition() = 0;
    // 0 without a composition.
    virtual int32_t GetCompositionLength() = 0;
    virtual void SetCompositionCursor(int32_t offset) = 0;
    virtual void AddCompositionClause(int32_t start, int32_t length, int32_t styleIndex) = 0;
    // The caret rectangle at `position` in the field's twips, with the view's horizontal
    // scroll and first visible line (either out pointer may be null); all zero without
    // an editor.
    virtual void GetCharRect(int32_t position, VRectF* rect, float* hscroll, float* firstLine) = 0;
    // 0xFFFFFFFF and 0xFF000000 without an editor.
    virtual uint32_t GetSelectionTextColor() = 0;
    virtual uint32_t GetSelectionBackgroundColor() = 0;

protected:
    ~QvxEditTextField() = default;
};
