#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "player/QvxEditTextField.h"
#include "player/QvxScriptCharacter.h"
#include "script/vm/values/VASAtom.h"
#include "script/vm/values/VASVariant.h"
#include "text/QvxTextViewListener.h"

class QvxCharFormat;
class QvxCharRangeSet;
class QvxHtmlImageRef;
class QvxMovieDefinition;
class QvxParaFormat;
class QvxRenderer;
class QvxStyleTable;
class QvxTextEditor;
class QvxTextFieldCharacterDef;
class QvxTextImage;
class QvxTextImageIdTable;
class QvxTextLinkState;
class QvxTextShadowStyle;
class QvxTextView;
class QvxTranslator;
class VASTextFieldInstance;
struct QvxPlaceInfo;
struct QvxTextFilterParams;

// The display-list character of a dynamic or input text field, made by its edit-text
// definition when a frame places it or a script calls createTextField. It owns a text
// view (the styled text, its lines and drawing) and, for editable or selectable fields,
// an editor with caret, selection and IME composition. Around these it keeps what is the
// character's: background and border colours, the binding to a script variable (polled
// every frame while the field is on the play list), the translation of its whole texts
// by the host's translator, its flags and its own script object.
//
// _x and _y name the corner of the text rectangle, not the character origin. Belongs to
// the thread that advances its movie.
class QvxTextFieldInstance : public QvxScriptCharacter, public QvxEditTextField
{
public:
    // The field's flag word.
    enum : uint16_t
    {
        kAutoSize = 0x0001,
        kHtml = 0x0002,
        kPassword = 0x0004,
        kNoTranslate = 0x0008,
        kCondenseWhite = 0x0010,
        kOverLink = 0x0020,
        kAdvanced = 0x0040,
        kMouseWheelEnabled = 0x0080,
        kRichClipboard = 0x0100,
        kAlwaysShowSelection = 0x0200,
        kNoAutoSelection = 0x0400,
        kDisableIme = 0x0800,
        kAssignedHtml = 0x1000,
        kPositionStale = 0x2000,
        kCheckPlayList = 0x4000,
    };
    // The SWF property numbers the field answers: _x, _y, the scales, _alpha to _target,
    // _name, _url, _highquality, _soundbuftime to _ymouse, _parent, filters, tabEnabled
    // and tabIndex.
    static constexpr uint32_t kStandardPropertyMask = 0x627DAFCF;

    QvxTextFieldInstance(QvxTextFieldCharacterDef* definition, QvxMovieDefinition* movie, QvxCharacter* parent,
                         uint32_t id);
    // In the heap that owns `parent` (the global heap without one), counted as a movie
    // clip; null when memory ran out.
    static QvxTextFieldInstance* Make(QvxTextFieldCharacterDef* definition, QvxMovieDefinition* movie,
                                      QvxCharacter* parent, uint32_t id);

    QvxTextFieldCharacterDef* GetTextDefinition() const { return m_textDef; }
    QvxTextView* GetTextView() const { return m_view; }
    uint16_t GetFieldFlags() const { return m_fieldFlags; }
    void SetFieldFlag(uint16_t flag, bool on)
    {
        m_fieldFlags = on ? uint16_t(m_fieldFlags | flag) : uint16_t(m_fieldFlags & ~flag);
    }
    uint32_t GetBackgroundColor() const { return m_backgroundColor; }
    uint32_t GetBorderColor() const { return m_borderColor; }
    void SetBackgroundColor(uint32_t color) { m_backgroundColor = color; }
    void SetBorderColor(uint32_t color) { m_borderColor = color; }
    const VString& GetAssignedText() const { return m_assignedText; }
    const VASVariant& GetVariableValue() const { return m_variableValue; }
    int32_t GetFocusController() const { return m_focusController; }
    void SetFocusController(int32_t controller) { m_focusController = controller; }

    // The editor, made (with the definition's read-only and selectable flags and the
    // movie's clipboard and key bindings) on first need; null without memory.
    QvxTextEditor* GetOrCreateEditor();
    QvxTextEditor* GetEditor() const;
    // With an editor its flags, else the definition's.
    bool IsReadOnly() const;
    bool IsSelectable() const;
    // Whether a controller's focus is on the field.
    bool HoldsFocus() const;

    // --- Text, translation and variable ------------------------------------------------
    // Every whole text goes through here: kept as assigned, offered to the translator,
    // set as HTML or plain text and, with `notify`, written to the bound variable.
    void SetText(const char* text, bool html, bool notify);
    // The text as an atom: with `html` the HTML export when the field is an HTML field.
    VASAtom GetText(bool html);
    void SetTextHtml(const char* text, bool html);
    void SetTextWide(const char16_t* text, bool html);
    // Writes the view's plain text to the bound variable.
    void UpdateVariable();
    // Reads the bound variable into the text; true when the text was set from it.
    bool ReadVariable();
    // Binds the field to another variable path (empty: none) and reads it.
    void SetVariableName(const char* name);
    const VString& GetVariableName() const { return m_variableName; }
    // The text changed by editing or translation: "onChanged" for the field's listeners.
    void NotifyChanged();
    // The translation or the fonts may have changed: the next advance sets the text again.
    // The request (two bits) is the character's inherited mode, which sprites pass down.
    void RequestRefresh(uint32_t bits);
    // The position is computed again when next read.
    void RequestRelayout();
    // The field's selection (clamped to the text); makes the editor.
    void SetSelection(int32_t begin, int32_t end);
    // Copies the glyph filter into the view.
    void SetFilterParams(const QvxTextFilterParams& params);

    // --- Display and shadow style ------------------------------------------------------
    // Parses the shadowStyle text (made on the first write; the view's shadow then comes
    // from it); false when refused, the last accepted style then stays.
    bool SetShadowStyle(const char* text);
    // The last accepted style text; the empty atom before the first.
    VASAtom GetShadowStyleText() const;
    // The view's shadow colour takes the RGB and keeps its alpha; the shadow style's
    // colour follows.
    void SetShadowColor(uint32_t rgb);
    const QvxTextShadowStyle* GetShadowStyle() const { return m_shadowStyle; }

    // --- Images -----------------------------------------------------------------------
    // Resolves the IMG elements of the last HTML parse: host images ("img://",
    // "imgps://") through the image loader, other sources as export names.
    void ProcessImageTags(const VArray<QvxHtmlImageRef>& images);
    // The field's side of the TextField extension methods; both answer false even when
    // they did their work.
    bool SetImageSubstitutions(VASRunContext& ctx, const VASVariant& value);
    bool UpdateImageSubstitution(VASRunContext& ctx, const VASVariant* args, uint32_t count);
    // The image filed under the id by a substitution, or null.
    QvxTextImage* FindImageById(const char* id) const;

    // Whether the field stays on the play list: -1 leave, 1 join, 0 no change.
    int CheckPlayList(bool registered);
    // The own script object, made on first call (null without memory or runtime).
    VASTextFieldInstance* GetOwnObject();
    // The host's translator of the field's movie (one reference), or null.
    QvxTranslator* FetchTranslator();

    // --- Character -----------------------------------------------------------------------
    uint32_t GetCharacterType() const override { return kQvxCharacterEditText; }
    QvxCharacterDefinition* GetDefinition() const override;
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override;
    void GetRectBounds(VRectF* out, const VMatrix2D& matrix) const override { GetBounds(out, matrix); }
    bool PointTest(const VPointF& point, uint32_t flags) override;
    QvxCharacter* FindTopMostMouseTarget(const VPointF& point, const QvxMouseSearch& search) override;
    void Display(QvxDisplayPass* pass) override;
    void Advance(bool newFrame, float fraction) override;
    void OnAdded() override;
    void SetInheritedMode(uint32_t mode) override { RequestRefresh(mode); }
    void OnRemoved() override;
    void SetFilters(const QvxFilterDesc* filters, uint32_t count) override;
    QvxEditTextField* AsEditTextField() override { return this; }
    int GetAdvanceNeed(bool inPlayList) override { return CheckPlayList(inPlayList); }
    bool AllowsFocusGroup(uint32_t controller) override;
    bool ParentAllowsFocusGroup(uint32_t controller) override;
    uint32_t GetPropertyMask() const override { return kStandardPropertyMask; }
    // The built-in members the field keeps itself, in its member table's order: up to
    // `capacity` ids are copied to `out`; the answer is how many there are.
    static uint32_t GetFieldMembers(QvxBuiltinMember* out, uint32_t capacity);
    bool SetProperty(int number, const VASVariant& value, bool logInvalid) override;
    bool GetProperty(int number, VASVariant* out, bool logInvalid) override;
    bool SetPropertyByNumber(VASRunContext& ctx, int number, const VASVariant& value) override;
    bool GetPropertyByNumber(VASRunContext& ctx, int number, VASVariant* out) override;
    VASScriptObject* GetScriptObject() override;
    int GetObjectType() const override { return kVASObjectTextField; }
    bool SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value, uint8_t attributes) override;
    bool GetMember(VASRunContext& ctx, const VASAtom& name, VASVariant* out) override;
    // The position as _x and _y read it: the text rectangle's corner under the matrix
    // (computed again when asked or stale), in the transform parts.
    void GetPosition(QvxTransformParts* out, bool recompute);
    // Where a placement puts the character's origin, in pixels: the record's x and y
    // (the stored position for a value it does not give) name the text rectangle's
    // corner, as _x and _y do (QvxTextFieldPlacement.cpp).
    void GetPlacedPosition(const QvxPlaceInfo& placement, double* x, double* y);
    // Fills every value of the record from the field's position.
    void GetPlaceInfo(QvxPlaceInfo* out);

    // --- Input, focus and links (QvxTextFieldInput.cpp, QvxTextFieldLinks.cpp) ---------
    // Mouse moves, button downs and ups (clip event codes 8, 16, 32) of one mouse.
    void OnMouseEvent(const VASEventId& event);
    // Mouse clip events go to OnMouseEvent; the others as for any character.
    void PropagateEvent(const VASEventId& event) override;
    // The release event runs an "asfunction:" link under the mouse.
    bool OnEvent(const VASEventId& event) override;
    bool OnKeyEvent(const VASEventId& event, uint32_t* handled) override;
    bool OnCharEvent(uint32_t charCode, uint32_t controller) override;
    bool OnMouseWheel(int delta) override;
    // Selects the whole text as gaining the focus does: not in a field that cannot be
    // selected or that has noAutoSelection set.
    void AutoSelectAll();
    void OnFocusChange(bool gained, VASScriptTarget* other, uint32_t controller,
                       uint32_t reason = kFocusByKeyOrScript) override;
    uint32_t GetCursorType() override;
    bool IsTabEnabled() override { return IsTabable(); }
    bool IsFocusEnabled() override { return IsFocusable(); }
    // A press anywhere else takes the focus (and the caret) away from the field.
    bool ReleasesFocusOnClick() override { return true; }
    bool IsTabable();
    bool IsFocusable() const { return !IsReadOnly() || IsSelectable(); }
    // The deferred key work: `this` the field, arguments [kind, value]; kind 0 key down
    // and 1 key up (value: key code | modifier byte << 16), 2 a typed character.
    static void RunKeyAction(const VASCallInfo& info);
    // Whether typing may enter the character: the restrict set holds it or its other
    // case (answered in `out`); true without a set.
    bool FilterTypedChar(uint32_t charCode, uint32_t* out) const;
    // The characters typing may enter (see QvxCharRangeSet); null removes the
    // restriction, the empty text allows none.
    void SetRestrict(const char* text);
    const QvxCharRangeSet* GetRestrict() const { return m_restrict; }
    // A StyleSheet object (one reference kept; null drops it). With a sheet the editor is
    // read-only and links take its "a" styles.
    void SetStyleSheet(VASScriptObject* sheet);
    VASScriptObject* GetStyleSheet() const;
    bool HasStyleSheet() const { return GetStyleSheet() != nullptr; }
    // The sheet's style table, or null.
    const QvxStyleTable* GetStyleTable() const;
    QvxTextLinkState* GetLinkState() const { return m_linkState; }
    void CollectLinks();
    void ApplyLinkStyles();
    // "onScroller" for the field's listeners, queued at most once until it runs.
    void QueueScroller();
    // Broadcasts an event to the field's listeners (the field's own handler when its
    // object has no listener list).
    void BroadcastEvent(const char* name, const VASVariant* args, uint32_t count);

    // --- QvxEditTextField --------------------------------------------------------------
    int32_t GetCaretIndex() override;
    int32_t GetSelectionBegin() override;
    int32_t GetSelectionEnd() override;
    void SetOverwriteMode(bool on) override;
    void SetBlockCaret(bool on) override;
    void ReplaceTextFromInput(const uint16_t* text, int32_t length, int32_t begin, int32_t end) override;
    bool IsIMEEnabled() override;
    void StartComposition() override;
    void ClearComposition() override;
    void EndComposition() override;
    void CommitComposition(const uint16_t* text, int32_t count) override;
    void SetCompositionString(const uint16_t* text, int32_t count) override;
    void SetCompositionPosition(int32_t position) override;
    int32_t GetCompositionPosition() override;
    int32_t GetCompositionLength() override;
    void SetCompositionCursor(int32_t offset) override;
    void AddCompositionClause(int32_t start, int32_t length, int32_t styleIndex) override;
    void GetCharRect(int32_t position, VRectF* rect, float* hscroll, float* firstLine) override;
    uint32_t GetSelectionTextColor() override;
    uint32_t GetSelectionBackgroundColor() override;

    // How the view reports to the field.
    class Listener : public QvxTextViewListener
    {
    public:
        explicit Listener(QvxTextFieldInstance* field) : m_field(field) {}
        // Hands the break to the translator in pixels: the formatter's record and array
        // are left as they are; the translator sees a converted copy.
        bool OnLineBreak(QvxLineBreakRecord* record) override;
        void OnHScroll() override { m_field->QueueScroller(); }
        void OnScroll() override { m_field->QueueScroller(); }
        void OnMaxScrollChanged() override { m_field->QueueScroller(); }
        void OnLayout() override { m_field->InvalidateRoot(); }
        void OnDocumentChanged() override;
        // Pasted text passes the restrict set as typed characters do.
        bool FilterInputChar(uint32_t code, uint32_t* out) override { return m_field->FilterTypedChar(code, out); }
        void GetFieldName(VString* out) override { m_field->AppendTargetPath(out); }
        // Switches the line-break hook on while the translator is present and enabled.
        void RefreshTranslatorFlag();

    private:
        QvxTextFieldInstance* m_field;
    };
    Listener& GetListener() { return m_listener; }

protected:
    ~QvxTextFieldInstance() override;

private:
    void InitDefaultFormats();
    void ApplyDefinition();
    bool SetFieldProperty(VASRunContext& ctx, int number, const VASVariant& value);
    // Runs the translator over a text; true when it translated (the document then holds
    // the translation).
    bool Translate(const char* text, bool html);
    // With `resolveImages` the IMG elements of HTML are resolved (ProcessImageTags).
    void SetDocumentText(const char* text, bool html, bool resolveImages = false);
    VASAtom VariableAtom(VASRunContext& ctx);
    void UpdatePlayListMembership();
    // The field's own properties by built-in member number, through the member table in
    // QvxTextFieldMembers.cpp: false when the number has no entry (or is an extension
    // property while the extensions are off), so that the caller treats the name as an
    // ordinary member.
    bool WriteFieldMember(VASRunContext& ctx, uint32_t member, const VASVariant& value);
    bool ReadFieldMember(VASRunContext& ctx, uint32_t member, VASVariant* out);
    friend struct QvxTextFieldMemberTable;
    // After autoSize, wordWrap or multiline changed: the view sizes its width and height
    // to the text as the flags now say.
    void UpdateAutoSize();
    // Queues RunKeyAction with [kind, value]; false when nothing was queued.
    bool QueueKeyAction(int kind, uint32_t value);
    // One link event of a mouse; restyled text is laid out again.
    void OnLinkEvent(uint32_t type, uint32_t mouse, const int32_t* range);
    // The mouse's position in the field's coordinates.
    VPointF MouseInField(uint32_t mouse);
    // Frees the restrict set and the link state.
    void ReleaseInputState();
    // The 16-bit background and border geometry.
    void DisplayBox(QvxRenderer* renderer, const VMatrix2D& matrix, const VColorTransform& colorTransform,
                    const VRectF& rect);
    // One description of setImageSubstitutions (index n in the messages).
    void AddImageSubstitution(VASRunContext& ctx, VASScriptObject* description, int32_t index);
    void ReleaseDisplayState();
    void ReleaseImageIds();

    QvxTextFieldCharacterDef* m_textDef;
    QvxMovieDefinition* m_movie;  // counted: fonts of the definition resolve through it
    QvxTextView* m_view = nullptr;
    uint32_t m_backgroundColor = 0x00FFFFFFu;
    uint32_t m_borderColor = 0x00000000u;
    VString m_variableName;
    VASAtom m_variableAtom;
    VASVariant m_variableValue;
    uint16_t m_fieldFlags = 0;
    // In the field's own heap, as all the text a movie gives its fields.
    VStringInOwnerHeap m_assignedText;
    Listener m_listener{this};
    VASTextFieldInstance* m_ownObject = nullptr;  // counted
    int32_t m_focusController = -1;
    QvxCharRangeSet* m_restrict = nullptr;    // owned; null: no restriction
    QvxTextLinkState* m_linkState = nullptr;  // owned
    QvxTextShadowStyle* m_shadowStyle = nullptr;  // owned; null until shadowStyle is written
    QvxTextImageIdTable* m_imageIds = nullptr;    // owned; null until an id is given
};
