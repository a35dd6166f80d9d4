#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"

class QvxClipboardState;
class QvxDisplayPass;
class QvxEditKeyBindings;
class QvxImeComposition;
class QvxTextView;

// The editing behaviour of an editable or selectable text field: the caret and its
// blinking, selection by keys and by mouse (double click selects a word, triple click a
// paragraph), the editing keys of the key map, the clipboard, overwrite mode with its
// block caret, scrolling the caret into view and drawing the caret.
//
// The editor works on its text view, which owns the document, the lines and the
// selection highlight; the selection is the view's (its start is the anchor, its end
// follows the caret). It reaches its field only through the view's listener: the
// listener may translate key codes and is told when editing changed the text.
//
// Positions are UTF-16 indices; rectangles are twips. Mouse points are in the field's
// space, whose origin is the view rectangle's top left corner. Keys are Windows
// virtual-key codes with a modifier byte (1 Shift, 2 Ctrl). One thread; no locks.
//
// The editor and its view hold each other: the view's Reset breaks the cycle.
class QvxTextEditor : public VRefCountedPlain
{
public:
    enum : uint16_t
    {
        kReadOnly = 0x0001,
        kSelectable = 0x0002,
        kStyledClipboard = 0x0004,   // copy and paste styled text
        kCaretShown = 0x0008,        // the current blink phase
        kKeepCaretShown = 0x0010,    // one more blink period shown
        kMouseSelecting = 0x0020,
        kExtending = 0x0040,         // Shift held: moves extend the selection
        kOverwrite = 0x0080,
        kBlockCaret = 0x0100,        // the caret is a highlighted character
        kDoubleClicked = 0x0200,     // the last mouse-down was a double click
        kFocusedColors = 0x0400,
    };
    // How long a caret phase lasts.
    static constexpr double kBlinkSeconds = 0.5;
    // Clicks at one point this close together (milliseconds) select a word, then a
    // paragraph.
    static constexpr uint64_t kMultiClickMilliseconds = 300;
    // How far past the caret the text scrolls sideways when the caret leaves the view.
    static constexpr float kScrollMargin = 1200.0f;

    // The millisecond clock the editor reads for clicks; tests set their own (null
    // restores the kernel's).
    using Clock = uint64_t (*)();
    static void SetClock(Clock clock);
    static uint64_t NowMilliseconds();

    // Holds a reference on the view.
    explicit QvxTextEditor(QvxTextView* view);

    QvxTextView* GetView() const { return m_view; }
    // Each gains a reference (null: none); the field gives them from its movie's states.
    void SetClipboard(QvxClipboardState* clipboard);
    void SetKeyBindings(QvxEditKeyBindings* keys);
    QvxClipboardState* GetClipboard() const { return m_clipboard; }
    QvxEditKeyBindings* GetKeyBindings() const { return m_keys; }

    uint16_t GetFlags() const { return m_flags; }
    bool IsReadOnly() const { return (m_flags & kReadOnly) != 0; }
    bool IsSelectable() const { return (m_flags & kSelectable) != 0; }
    void SetReadOnly(bool on) { SetFlag(kReadOnly, on); }
    void SetSelectable(bool on) { SetFlag(kSelectable, on); }
    void SetStyledClipboard(bool on) { SetFlag(kStyledClipboard, on); }
    void SetOverwriteMode(bool on) { SetFlag(kOverwrite, on); }
    bool IsOverwriteMode() const { return (m_flags & kOverwrite) != 0; }
    // Block caret on: the caret shows as a highlighted character. Off hides it.
    void SetBlockCaret(bool on);
    bool IsCaretShown() const { return (m_flags & kCaretShown) != 0; }
    bool IsMouseSelecting() const { return (m_flags & kMouseSelecting) != 0; }
    bool IsExtending() const { return (m_flags & kExtending) != 0; }

    // --- Caret and selection ------------------------------------------------------
    int32_t GetCaretIndex() const { return m_caret; }
    // Moves the caret (-1: none), cut to the text; a caret inside an image that stands for
    // several characters goes before or after it, the way the caret came. Shows the caret,
    // scrolls it into view and makes typing continue the formats there. With `keep`
    // false the selection collapses to the caret; with `keep` it is extended while Shift
    // is held and collapses otherwise (unless the mouse is selecting).
    void SetCaretPosition(int32_t position, bool keep);
    void SetCaretIndex(int32_t position) { SetCaretPosition(position, IsSelectable()); }
    void SetSelection(int32_t start, int32_t end);
    // Shows (unless read-only) or hides the caret and restarts its blinking; `keepShown`
    // keeps it shown for one more period.
    void ShowCaret(bool show, bool keepShown);
    float GetPreferredX() const { return m_preferredX; }

    // --- Input ----------------------------------------------------------------------
    // A key press: the key map's action for it. True when the caret was set.
    bool OnKeyDown(uint32_t key, uint32_t modifiers);
    // A key release: ends extending the selection when Shift is let go.
    bool OnKeyUp(uint32_t key, uint32_t modifiers);
    // A typed character (control characters are ignored); true when the caret moved.
    bool InsertChar(char16_t character);
    // Buttons: bit 0 the main button.
    void OnMouseDown(float x, float y, uint32_t buttons);
    void OnMouseMove(float x, float y);
    void OnMouseUp(float x, float y, uint32_t buttons);
    // Blinking and scrolling while the mouse selects past the text; `seconds` is the
    // movie's time.
    void Advance(double seconds);

    // --- Clipboard --------------------------------------------------------------------
    // Each orders the bounds. Nothing is copied or cut from a password field.
    void Copy(uint32_t start, uint32_t end, bool styled);
    // True when the range was removed.
    bool Cut(uint32_t start, uint32_t end, bool styled);
    // The position behind the pasted text, or -1 when nothing was pasted.
    int32_t Paste(uint32_t start, uint32_t end, bool styled);

    // The view tells of every change: a whole new text (kind bits 0x102) puts the caret
    // at 0 (for a field that has one), any other keeps it within the text.
    virtual void OnDocumentChanged(uint32_t kind);

    // --- Selection colours -------------------------------------------------------------
    void UseFocusedSelectionColors();
    void UseUnfocusedSelectionColors();
    void ApplySelectionColors();
    uint32_t GetFocusedBackground() const { return m_focusedBackground; }
    uint32_t GetFocusedTextColor() const { return m_focusedText; }
    uint32_t GetUnfocusedBackground() const { return m_unfocusedBackground; }
    uint32_t GetUnfocusedTextColor() const { return m_unfocusedText; }
    // Each refreshes the selection highlight.
    void SetFocusedColors(uint32_t background, uint32_t text);
    void SetUnfocusedColors(uint32_t background, uint32_t text);

    // --- Block caret, geometry, drawing ------------------------------------------------------
    void UpdateBlockCaret();
    void HideBlockCaret();
    // The box of the character at the position in the text's own space (the lines'
    // coordinates, unscrolled), its line, the entries before it in the line and the
    // line's alignment. False when the position has no line.
    bool GetCharRect(uint32_t position, VRectF* rect, int32_t* lineIndex, uint32_t* entries, bool skipComposition,
                     uint32_t* alignment);
    // The same box in the field's space, as it is shown (scrolls applied).
    bool GetCaretRect(uint32_t position, VRectF* rect, int32_t* lineIndex, uint32_t* entries, bool skipComposition,
                      uint32_t* alignment);
    // Scrolls so that the character at the position shows: one pixel of it, or its whole
    // width. True when a scroll changed.
    bool ScrollToPosition(uint32_t position, bool skipComposition, bool fullWidth);
    // Draws the caret, one device pixel wide on a whole pixel, while it is shown.
    void DisplayCaret(QvxDisplayPass* pass, const VMatrix2D& matrix, const VColorTransform& colorTransform);
    uint32_t GetCaretColor() const { return m_caretColor; }

    // --- IME composition ------------------------------------------------------------------
    // A new, empty composition replaces (and releases) the one there was; null without
    // memory. The view shows it from now on.
    QvxImeComposition* StartComposition();
    // The view stops showing the composition, which is released.
    void EndComposition();
    QvxImeComposition* GetComposition() const { return m_composition; }
    // Whether a composition holds a non-empty string.
    bool HasCompositionText() const;
    // A document position as the view shows it: positions after the composition's move
    // behind its string.
    uint32_t DocToViewPosition(uint32_t position) const;
    // The caret's rectangle is computed again when next drawn.
    void InvalidateCaretRect() { m_caretRectValid = false; }

protected:
    ~QvxTextEditor() override;

private:
    void SetFlag(uint16_t bit, bool on) { m_flags = on ? uint16_t(m_flags | bit) : uint16_t(m_flags & ~bit); }
    // The caret moved past the middle of an image that stands for several characters
    // lands before or after it.
    int32_t SkipSubstitution(int32_t position, int32_t previous) const;
    // The word (letters and digits) or the paragraph around the position.
    void WordAt(uint32_t position, uint32_t* start, uint32_t* end) const;
    void ParagraphAt(uint32_t position, uint32_t* start, uint32_t* end) const;
    // The caret's x for vertical moves: the preferred x, else the caret's own.
    float VerticalX();
    // Follows the mouse at a point of the view's space.
    void SelectTo(int32_t position);
    void TellChanged();
    void ComputeCaretRect();

    QvxTextView* m_view = nullptr;
    QvxClipboardState* m_clipboard = nullptr;
    QvxEditKeyBindings* m_keys = nullptr;
    QvxImeComposition* m_composition = nullptr;
    int32_t m_caret = 0;
    uint32_t m_caretColor = 0xFF000000u;
    VRectF m_caretRect;
    uint16_t m_caretRectLayout = 0;
    bool m_caretRectValid = false;
    double m_blinkTime = 0.0;
    double m_lastAdvance = 0.0;
    float m_preferredX = -1.0f;
    float m_clickX = 0.0f;
    float m_clickY = 0.0f;
    uint64_t m_clickTime = 0;
    bool m_clicked = false;
    // Where the mouse was last seen while selecting, for scrolling past the text.
    float m_mouseX = 0.0f;
    float m_mouseY = 0.0f;
    uint32_t m_focusedBackground = 0xFF000000u;
    uint32_t m_focusedText = 0xFFFFFFFFu;
    uint32_t m_unfocusedBackground = 0xFF808080u;
    uint32_t m_unfocusedText = 0xFFFFFFFFu;
    uint16_t m_flags = 0;
};
