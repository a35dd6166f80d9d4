#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"
#include "render/QvxTextFilterParams.h"
#include "text/QvxImageSubstitutions.h"
#include "text/edit/QvxHighlightList.h"
#include "text/layout/QvxFormattedLines.h"

class QvxCharFormat;
class QvxCompositionSpan;
class QvxDisplayPass;
class QvxFontResolver;
class QvxHtmlImageRef;
class QvxStyleTable;
struct QvxFilterDesc;
class QvxParaFormat;
class QvxFormatPool;
class QvxTextImage;
class QvxLogState;
class QvxParagraph;
class QvxParagraphFormatter;
struct QvxFormatterSettings;
class QvxTextEditor;
class QvxTextViewListener;
class QvxTextDocument;
class QvxViewDocument;

// A line's metrics in twips.
struct QvxLineMetrics
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t ascent = 0;   // the baseline
    int32_t descent = 0;  // height - baseline
    int32_t x = 0;
    int32_t leading = 0;
};

// The arguments of an editing command; which members a kind reads is listed with
// QvxTextView::EditCommand.
struct QvxEditCommandData
{
    uint32_t start = 0;              // the position, or one end of the range
    uint32_t end = 0;                // the other end of the range
    char16_t character = 0;
    const char16_t* text = nullptr;
    ptrdiff_t count = 0;             // -1: up to the NUL
    const QvxTextDocument* document = nullptr;
};

// The formatted view over one text document: it owns the document and the line buffer,
// keeps the view rectangle and the scroll positions, and lays the text out lazily: edits
// only mark the view, and the next query runs a layout pass that formats again only the
// paragraphs whose lines are stale. After a pass the view sizes itself to its text when
// asked, scales its text to fit, aligns short text vertically and clamps its scroll
// positions, telling its listener of every scroll change.
//
// All positions are twips. The text rectangle is the view rectangle inset by 40 twips.
class QvxTextView : public VRefCountedPlain
{
public:
    // Options.
    enum : uint8_t
    {
        kAutoSize = 0x01,
        kVerticalAutoSize = 0x02,
        kMultiline = 0x04,
        kWordWrap = 0x08,
        kPassword = 0x10,
        kDeviceFonts = 0x20,
        kAdvancedAntiAliasing = 0x40,
        kCreated = 0x80,
    };
    // Dirty flags.
    enum : uint8_t
    {
        kTextChanged = 0x01,
        kLayoutChanged = 0x02,
        kFontScaled = 0x04,
    };
    // Sizing modes: horizontal anchor (bits 0-1), vertical alignment (2-3), text fit (4-5).
    enum : uint8_t
    {
        kAnchorLeft = 0,
        kAnchorRight = 1,
        kAnchorCenter = 2,
        kAlignTop = 0,
        kAlignBottom = 2,
        kAlignCenter = 3,
        kFitNone = 0,
        kFitShrink = 1,
        kFitFill = 2,
    };
    // Change kinds for MarkChanged, passed on to the editor: each bit names what the
    // change leaves stale, and a kind may combine them.
    enum : uint32_t
    {
        // The lines of the paragraphs whose text or formats changed; the next pass formats
        // only those.
        kChangeParagraphs = 0x001,
        // The caret's place: the editor moves it back to the start.
        kChangeCaret = 0x002,
        // The text came from outside the editor (set or appended); no reader tells it apart.
        kChangeNewText = 0x004,
        // The lines of every paragraph (the editor's caret goes back to the start as well).
        kChangeAllParagraphs = 0x100,
        // The whole text was set or replaced.
        kChangeTextReplaced = kChangeAllParagraphs | kChangeCaret | kChangeNewText,
        // Text was appended behind the old.
        kChangeTextAppended = kChangeCaret | kChangeNewText,
    };
    static constexpr float kInset = 40.0f;
    static constexpr float kMinFittedLineHeight = 120.0f;

    // The font resolver and the log (may be null) gain a reference.
    QvxTextView(QvxFormatPool* pool, QvxFontResolver* resolver, QvxLogState* log);

    QvxViewDocument* GetDocument() const { return m_document; }
    QvxFormattedLines& GetLines() { return m_lines; }
    // The listener is the owner's and outlives the view's use of it (null: none).
    void SetListener(QvxTextViewListener* listener) { m_listener = listener; }
    QvxTextViewListener* GetListener() const { return m_listener; }

    // `kind` combines the change kinds above; kChangeAllParagraphs asks for every
    // paragraph to be formatted again, any other kind only for the stale ones.
    virtual void MarkChanged(uint32_t kind);
    virtual void OnParagraphRemoved(QvxParagraph* paragraph);

    uint32_t SetWideText(const char16_t* text, ptrdiff_t count);
    uint32_t SetText(const char* text, ptrdiff_t count);
    // Replaces the document by the HTML of text fields (UTF-8), paragraph ends only when
    // the view is multiline. IMG elements go to `images` (dropped when null); the styles
    // and the base formats may be null (the document's defaults).
    bool SetHtml(const char* html, ptrdiff_t count, bool condenseWhiteSpace, VArray<QvxHtmlImageRef>* images = nullptr,
                 const QvxStyleTable* styles = nullptr, const QvxCharFormat* charFormat = nullptr,
                 const QvxParaFormat* paraFormat = nullptr);
    // The same from UTF-16 (count -1: up to the NUL).
    bool SetWideHtml(const char16_t* html, ptrdiff_t count, bool condenseWhiteSpace,
                     VArray<QvxHtmlImageRef>* images = nullptr, const QvxStyleTable* styles = nullptr,
                     const QvxCharFormat* charFormat = nullptr, const QvxParaFormat* paraFormat = nullptr);
    // Appends HTML (UTF-8) behind the text with the default formats and no style table.
    bool AppendHtml(const char* html, ptrdiff_t count, bool condenseWhiteSpace,
                    VArray<QvxHtmlImageRef>* images = nullptr);
    // The formats of the character before the position (of the position itself when it
    // starts a paragraph) become the document's defaults, so that typing there continues
    // them.
    void SetDefaultFormatsAt(uint32_t position);
    // Lets go of the document's text, the listener, the editor and every line; the
    // owner's teardown (the editor holds the view, so only this lets both go). The view
    // keeps an empty document, so that a late call finds nothing to do.
    void Reset();
    // Appends with the formats of the last character, CR and LF each ending a paragraph.
    uint32_t AppendText(const char* text, ptrdiff_t count);
    // Removes [start, end) (nothing when end < start) and inserts the text at start.
    uint32_t ReplaceText(const char16_t* text, uint32_t start, uint32_t end, ptrdiff_t count);
    bool SetCharFormat(const QvxCharFormat& format, uint32_t start, ptrdiff_t end);
    bool SetParaFormat(const QvxParaFormat& format, uint32_t start, ptrdiff_t end);

    uint8_t GetOptions() const { return m_options; }
    void SetAutoSize(bool on) { SetOption(kAutoSize, on); }
    void SetVerticalAutoSize(bool on) { SetOption(kVerticalAutoSize, on); }
    void SetWordWrap(bool on) { SetOption(kWordWrap, on); }
    void SetMultiline(bool on) { SetOption(kMultiline, on); }
    void SetPassword(bool on) { SetOption(kPassword, on); }
    void SetAdvancedAntiAliasing(bool on) { SetOption(kAdvancedAntiAliasing, on); }
    void SetDeviceFonts(bool on) { SetOption(kDeviceFonts, on); }
    // Only the anchor, alignment and fit bits are kept.
    void SetSizingModes(uint8_t modes);
    uint8_t GetSizingModes() const { return m_sizingModes; }
    void SetFontScale(float scale);
    // The factor SetFontScale kept (in twentieths).
    float GetFontScale() const { return float(m_fontScale) / 20.0f; }
    // Scripts' auto-fit setting; the view only keeps it.
    void SetAutoFit(bool on) { m_autoFit = on; }
    bool IsAutoFit() const { return m_autoFit; }
    // The next query lays the text out again without formatting it anew.
    void RequestLayout() { m_dirty |= kLayoutChanged; }
    uint8_t GetDirtyFlags() const { return m_dirty; }
    uint8_t GetDrawingFlags() const { return m_drawingFlags; }

    const VRectF& GetViewRect();
    const VRectF& GetTextRect() { return m_lines.GetViewRect(); }
    void SetViewRect(const VRectF& rect, bool relayout);

    // The layout pass; queries run it first when the view is marked.
    void Format();
    void Update()
    {
        if (m_dirty & (kTextChanged | kLayoutChanged))
            Format();
    }
    float GetTextWidth();
    float GetTextHeight();
    uint32_t GetLineCount();
    uint32_t GetScroll();
    uint32_t GetHScroll();
    uint32_t GetMaxScroll();
    uint32_t GetMaxHScroll();
    bool SetScroll(uint32_t line);
    bool SetHScroll(uint32_t x);
    void ScrollLineToBottom(uint32_t line);

    // --- Queries (each lays the text out first when it is marked) -------------------
    // Points are in the view's space: (0, 0) is the view rectangle's top left corner.
    int32_t GetParagraphStart(uint32_t position);
    int32_t GetCharIndexAtPoint(float x, float y);
    int32_t GetCaretIndexAtPoint(float x, float y);
    int32_t GetCaretIndexAtX(uint32_t line, float x);
    // Whether the entry under the point carries a link; with `range`, the stretch of its
    // paragraph around it whose characters have the same URL ({start, end}).
    bool GetLinkAtPoint(float x, float y, int32_t* range);
    int32_t GetLineAtY(float y);
    // The line under the point (moved as for GetCharIndexAtPoint): among the lines at
    // that height the one whose span holds x; -1 when none does.
    int32_t GetLineIndexAtPoint(float x, float y);
    int32_t GetLineOfPosition(uint32_t position);
    int32_t GetLineOffset(uint32_t line);
    int32_t GetLineLength(uint32_t line, bool* endsParagraph);
    const char16_t* GetLineText(uint32_t line, int32_t* length);
    bool GetLineMetrics(uint32_t line, QvxLineMetrics* out);
    // The box of the entry at index (position - line position): entries are counted, not
    // characters, so a line whose entries cover several characters answers by entry.
    bool GetCharBoundaries(uint32_t position, VRectF* rect);
    // The same entry's drawn box: an image's own bounds, or the glyph's outline bounds at
    // the entry's size between the font's ascent and descent (a paragraph end a third of
    // its width).
    bool GetExactCharBoundaries(uint32_t position, VRectF* rect);
    uint32_t GetBottomScroll();

    // --- Selection and highlights -------------------------------------------------
    QvxHighlightList* GetHighlighter() { return &m_highlighter; }
    // The selection's range (id QvxHighlightList::kSelectionId), added empty on first need;
    // null only when memory fails.
    QvxHighlightRange* GetSelectionHighlight();
    // Stores the ends as given; the highlight covers [min, max).
    void SetSelection(int32_t start, int32_t end);
    int32_t GetSelectionStart() const { return m_selectionStart; }
    int32_t GetSelectionEnd() const { return m_selectionEnd; }
    void SetSelectionBackground(uint32_t color);
    void SetSelectionTextColor(uint32_t color);
    // The highlighter must rebuild its geometry.
    void InvalidateHighlights() { m_highlighter.MarkChanged(); }

    // --- Image substitutions ------------------------------------------------------
    // Characters matching a pattern are shown as its image from the next layout on.
    bool AddImageSubstitution(const QvxImageSubstitution& entry);
    void RemoveImageSubstitutions(const QvxTextImage* image);
    void ClearImageSubstitutions() { m_substitutions.Clear(); }
    const QvxImageSubstitution* FindImageSubstitution(const char16_t* text, uint32_t length) const;
    bool HasImageSubstitutions() const { return !m_substitutions.IsEmpty(); }

    // --- Editor ----------------------------------------------------------------------
    // Input events that ForwardToEditor passes on: the display (the block caret follows
    // the blink), a key press or release (a: key, b: modifiers) and a typed character (a).
    enum EditorEvent : uint32_t
    {
        kEditorDisplay = 0,
        kEditorKeyDown = 1,
        kEditorKeyUp = 2,
        kEditorChar = 3,
    };
    QvxTextEditor* GetEditor() const { return m_editor; }
    // The editor, made on first need (in the view's heap, counted as text memory); null
    // without memory.
    QvxTextEditor* GetOrCreateEditor();
    // Passes the event to the editor when there is one and `enabled` is set; the editor's
    // answer, false when nothing handled it.
    bool ForwardToEditor(uint32_t event, uint32_t a, uint32_t b, bool enabled);
    // Whether the editor holds a non-empty IME composition string.
    bool HasComposition() const;
    // Empties the text of a composition record.
    static void ClearCompositionText(QvxParagraph* record);

    // --- Editing commands --------------------------------------------------------
    // 0 insert a character, 1 insert text, 2 insert a document, 3 remove a character,
    // 4 remove a range, 5-7 replace a range by a character, text or document, 8
    // Backspace. Insertions are cut to the character limit: the room is what the limit
    // leaves once the replaced range is gone, never less than 0, so text longer than the
    // limit (set by script) takes nothing more. Returns the characters inserted (or
    // removed, for removals); 0 when refused.
    uint32_t EditCommand(uint32_t kind, const QvxEditCommandData& data);
    // Removes [start, end); nothing (but the view is still marked) when end <= start.
    void RemoveRange(uint32_t start, uint32_t end);
    void SetMaxChars(uint32_t limit) { m_maxChars = limit; }
    uint32_t GetMaxChars() const { return m_maxChars; }

    // --- Drawing -------------------------------------------------------------------
    // The glyph filter of the text (blur, drop shadow, glow), as the field's filters give it.
    void SetFilterParams(const QvxTextFilterParams& filter) { m_filter = filter; }
    // The defaults, then each description folded in.
    void SetFilters(const QvxFilterDesc* filters, uint32_t count);
    const QvxTextFilterParams& GetFilterParams() const { return m_filter; }
    // Outline width of vector glyphs (low 4 bits), faux bold and faux italic.
    void SetOutline(uint8_t outline) { m_outline = outline; }
    uint8_t GetOutline() const { return m_outline; }
    void SetFauxBold(bool on);
    void SetFauxItalic(bool on);
    // Drawing flags 0x01 and 0x02, as SetFauxBold and SetFauxItalic keep them.
    bool IsFauxBold() const { return (m_drawingFlags & 0x01) != 0; }
    bool IsFauxItalic() const { return (m_drawingFlags & 0x02) != 0; }
    // The font cache's glyph parameters the view draws with: the filter's, with the
    // anti-aliasing bits of options 0x40 (exact sizes) and 0x80 (grid fitting) in both
    // layers, faux bold and italic and the outline width in the text layer.
    void MakeGlyphParams(QvxGlyphParams* out) const;
    // The IME composition shown in the text (the editor's; null for none): the layout
    // inserts its characters and the highlights move around it. It must outlive its use.
    void SetComposition(const QvxCompositionSpan* composition);
    const QvxCompositionSpan* GetComposition() const { return m_composition; }
    // Draws the view: the layout first when it is marked, the highlight backgrounds (their
    // geometry rebuilt when the highlights, the scroll or the layout changed), then the
    // lines with the highlights merged in.
    void Display(QvxDisplayPass* pass, const VMatrix2D& matrix, const VColorTransform& colorTransform,
                 bool staticHint = false);

    uint16_t GetLayoutCount() const { return m_layoutCount; }
    // Paragraphs the last layout pass formatted (the others kept their lines).
    uint32_t GetParagraphsFormatted() const { return m_paragraphsFormatted; }

protected:
    ~QvxTextView() override;

private:
    void SetOption(uint8_t bit, bool on);
    void ReleaseDocument();
    void StoreViewRect(const VRectF& rect);
    float TextRectWidth() const;
    float TextRectHeight() const;
    // The steps of Format.
    struct LayoutPass;
    QvxFormatterSettings FormatterSettings(bool textFit);
    // Answers whether aligned lines must be placed again once the view has its size.
    bool LayOutParagraphs(QvxParagraphFormatter& formatter);
    void DropStaleLines(const QvxParagraph& paragraph, bool all, uint32_t cursor);
    void MoveKeptLines(const QvxParagraph& paragraph, LayoutPass* pass);
    void FormatParagraphLines(QvxParagraphFormatter& formatter, const QvxParagraph& paragraph, LayoutPass* pass);
    // Answers whether the height followed the text.
    bool SizeToText();
    // Answers the vertical alignment to use (text fit centres a single line).
    uint32_t FitTextToRect(uint32_t fit);
    void AlignShortText(uint32_t vertical);
    void ClampScrollPositions(uint32_t oldMaxScroll, uint32_t oldMaxHScroll);
    void Realign();
    bool AnyParagraphNotLeftAligned() const;
    uint32_t ComputeMaxScroll();
    uint32_t ComputeMaxHScroll() const;
    uint32_t Room(uint32_t replaced) const;
    // An editor that may change the text: the view leaves room to type behind the text.
    bool HasEditableEditor() const;
    void ReleaseEditor();
    QvxLayoutLine* QueryLine(uint32_t index);
    // The line and entry under a point of the view's space; false when there is none.
    bool EntryAtPoint(float x, float y, bool scrolled, uint32_t* lineIndex, uint32_t* entry, int32_t* position);

    QvxViewDocument* m_document = nullptr;
    QvxFontResolver* m_resolver = nullptr;
    QvxLogState* m_log = nullptr;
    QvxTextViewListener* m_listener = nullptr;
    QvxFormattedLines m_lines;
    VRectF m_viewRect;
    uint32_t m_textWidth = 0;
    uint32_t m_textHeight = 0;
    uint32_t m_cachedMaxScroll = 0;
    uint16_t m_maxScrollLayout = 0;
    bool m_haveMaxScroll = false;
    uint16_t m_layoutCount = 1;
    uint16_t m_fontScale = 20;
    uint8_t m_sizingModes = 0;
    uint8_t m_options = kCreated;
    uint8_t m_drawingFlags = 0;
    uint8_t m_dirty = 0;
    uint32_t m_paragraphsFormatted = 0;
    uint32_t m_maxChars = 0;
    QvxImageSubstitutions m_substitutions;
    QvxHighlightList m_highlighter;
    int32_t m_selectionStart = -1;
    int32_t m_selectionEnd = -1;
    QvxTextFilterParams m_filter;
    uint8_t m_outline = 0;
    bool m_autoFit = false;
    const QvxCompositionSpan* m_composition = nullptr;
    QvxTextEditor* m_editor = nullptr;
};
