/*
 * Runs a text field in a movie, carrying text between scripts, a bound variable, a translator and
 * the text view that holds the document. SetText is the main path: it keeps the source string,
 * tries Translate, falls back to SetDocumentText, then may write the variable. Advance, driven by
 * play list membership, re-applies text after a refresh, polls the variable and runs the editor.
 * Make returns no field without a view, while the editor and the script object are created on
 * first need. Geometry is kept in twips, 20 to a pixel; script properties use pixels.
 */
#include "text/field/QvxTextFieldInstance.h"

#include <cmath>
#include <new>

#include "fonts/QvxFontResolver.h"
#include "kernel/math/VColor.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VStringBuffer.h"
#include "loader/states/QvxLogState.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/resource/QvxResourceBinding.h"
#include "loader/states/QvxStateSet.h"
#include "player/QvxMovieFocus.h"
#include "player/QvxMovieText.h"
#include "player/QvxMovieTimers.h"
#include "player/sprite/QvxSprite.h"
#include "player/QvxTransformParts.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRenderer.h"
#include "render/QvxRendererState.h"
#include "render/shape/QvxShapeBase.h"
#include "render/QvxTextFilterParams.h"
#include "render/mesh/QvxVertexFormat.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "text/QvxCharFormat.h"
#include "text/edit/QvxClipboardState.h"
#include "text/edit/QvxEditKeyBindings.h"
#include "text/QvxFormatPool.h"
#include "text/edit/QvxImeComposition.h"
#include "text/html/QvxHtmlImport.h"
#include "text/edit/QvxImeStyleSet.h"
#include "text/QvxParaFormat.h"
#include "text/edit/QvxTextEditor.h"
#include "text/field/QvxTextFieldCharacterDef.h"
#include "text/QvxTextView.h"
#include "text/QvxTranslator.h"
#include "text/document/QvxViewDocument.h"
#include "text/document/QvxWideText.h"
#include "text/field/VASTextFieldInstance.h"

namespace
{
// Rounds half away from zero into 32 bits.
int32_t RoundTwips(double v)
{
    // Halves move away from zero, so 2.5 gives 3 and -2.5 gives -3. The range checks come before
    // the cast because converting a double outside the int32_t range is undefined behaviour.
    const double r = std::round(v);
    // Written as a negated comparison so that NaN lands here too, as it fails every ordering test.
    // NaN becomes 0, and values at or below the minimum become INT32_MIN.
    if (!(r > -2147483648.0))
        return r != r ? 0 : INT32_MIN;
    if (!(r < 2147483647.0))
        return INT32_MAX;
    return int32_t(r);
}

// The sprite the field's fonts resolve through: its parent's chain.
QvxFontResolver* FindFontResolver(QvxCharacter* parent)
{
    // The walk starts at the parent itself and ends at the nearest sprite, whose resolver is
    // returned even if it is null; sprites further up are not asked. A null parent gives a null
    // resolver.
    for (QvxCharacter* c = parent; c; c = c->GetParent())
    {
        QvxScriptCharacter* script = c->AsScriptCharacter();
        if (script && c->GetCharacterType() == kQvxCharacterSprite && script->GetObjectType() == kVASObjectSprite)
            return static_cast<QvxSprite*>(script)->GetFontResolver();
    }
    return nullptr;
}
} // namespace

// Builds the field in the heap that owns its parent, or in the global heap when there is no
// parent. The constructor can't report failure, so a null m_view is the sign that it ran short of
// memory; the half-built field is then released and the caller gets null.
QvxTextFieldInstance* QvxTextFieldInstance::Make(QvxTextFieldCharacterDef* definition, QvxMovieDefinition* movie,
                                                 QvxCharacter* parent, uint32_t id)
{
    void* memory = parent ? VMemory::GlobalHeap->AllocInOwnerHeap(parent, sizeof(QvxTextFieldInstance),
                                                                  &VAllocInfo::MovieClip)
                          : VMemory::GlobalHeap->Alloc(sizeof(QvxTextFieldInstance), &VAllocInfo::MovieClip);
    if (!memory)
        return nullptr;
    QvxTextFieldInstance* field = new (memory) QvxTextFieldInstance(definition, movie, parent, id);
    if (!field->m_view)
    {
        field->Release();
        return nullptr;
    }
    return field;
}

// Takes its own references to the definition and the movie, copies the definition's flags, then
// builds the view. An early return leaves m_view null, which Make tests and the destructor
// tolerates. The formats are set before ApplyDefinition, which may create the editor.
QvxTextFieldInstance::QvxTextFieldInstance(QvxTextFieldCharacterDef* definition, QvxMovieDefinition* movie,
                                           QvxCharacter* parent, uint32_t id)
    : QvxScriptCharacter(movie, parent, id), m_textDef(definition), m_movie(movie)
{
    if (m_textDef)
        m_textDef->AddRef();
    if (m_movie)
        m_movie->AddRef();
    if (m_textDef)
    {
        m_variableName = m_textDef->VariableName().ToCStr();
        if (m_textDef->HasFlag(kQvxTextPassword))
            m_fieldFlags |= kPassword;
        if (m_textDef->HasFlag(kQvxTextHtml))
            m_fieldFlags |= kHtml;
        if (m_textDef->HasFlag(kQvxTextBorder))
        {
            // Sets the top byte of both colours and keeps the lower 24 bits, so a bordered field
            // starts with full alpha on its background as well as its border.
            m_backgroundColor |= 0xFF000000u;
            m_borderColor |= 0xFF000000u;
        }
    }
    m_fieldFlags |= kMouseWheelEnabled;
    m_listener.RefreshTranslatorFlag();

    void* block = VMemory::GlobalHeap->AllocInOwnerHeap(this, sizeof(QvxTextView), &VAllocInfo::MovieClip);
    if (!block)
        return;
    // The field interns its formats in its movie's pool; one without a movie gets a pool
    // of its own from its document.
    m_view = new (block) QvxTextView(QvxFormatPool::OfMovie(QvxMovieText::Of(GetScriptRoot())), FindFontResolver(parent), FindLog());
    m_view->SetListener(&m_listener);
    // A field's paragraphs end with CR, as its text reads back in scripts.
    if (QvxTextDocument* document = m_view->GetDocument())
        document->SetCrParagraphs(true);
    InitDefaultFormats();
    ApplyDefinition();
    // The TextField class's current prototype (the first field of a movie builds the
    // class), so scripts find the methods before the field has an object of its own.
    ScopedContext scope(this);
    if (VASRunContext* ctx = scope.Get())
        if (VASScriptObject* prototype = ctx->GetRuntime()->GetCurrentPrototype(*ctx, kVASBuiltinTextField))
            SetCharacterPrototype(prototype);
}

// Lets go of what the field holds, in order: input, image and display state first, then the script
// object, the view, and last the movie and the definition. A field whose view was never made
// passes through here as well, so each pointer is tested.
QvxTextFieldInstance::~QvxTextFieldInstance()
{
    ReleaseInputState();
    ReleaseImageIds();
    ReleaseDisplayState();
    if (m_ownObject)
    {
        // The object points back to this field and scripts may still hold references to it, so it
        // is detached before the field drops its own reference.
        m_ownObject->DetachField();
        m_ownObject->ReleaseChecked();
        m_ownObject = nullptr;
    }
    if (m_view)
    {
        // The editor holds the view: Reset lets both go.
        m_view->Reset();
        m_view->Release();
        m_view = nullptr;
    }
    m_variableValue.SetUndefined();
    m_variableAtom = VASAtom();
    if (m_movie)
        m_movie->Release();
    if (m_textDef)
        m_textDef->Release();
}

// Builds the starting character and paragraph formats in the format pool's heap and makes them the
// document's defaults. Fields without a definition, or flagged as made at run time, take the
// engine's defaults; others take the definition's formats and font.
void QvxTextFieldInstance::InitDefaultFormats()
{
    QvxTextDocument* document = m_view->GetDocument();
    QvxFormatPool* pool = document ? document->GetFormatPool() : nullptr;
    if (!document || !pool)
        return;
    VMemoryHeap* heap = pool->Heap();
    QvxCharFormat charFormat(heap);
    QvxParaFormat paraFormat;
    if (!m_textDef || m_textDef->HasFlag(kQvxTextRunTime))
    {
        // Fields that scripts make start from the engine's defaults.
        charFormat.InitDefaults();
        paraFormat.InitDefaults();
    }
    else
    {
        const QvxResourceBinding* binding = m_movie ? m_movie->Binding() : nullptr;
        // A font id of 0 means no font resource is looked up, so the definition gets a null font.
        // If the lookup fails or finds something that is not a font, the error is only logged and
        // the formats are still applied below.
        QvxResource* font = m_textDef->FontId() != 0 ? m_textDef->FontHandle().Resolve(binding) : nullptr;
        const QvxTextFieldCharacterDef::FontUse use =
            m_textDef->InitDefaultFormats(charFormat, paraFormat, font, m_movie, heap);
        if (use == QvxTextFieldCharacterDef::FontUse::kNotFound)
            QvxLogState::LogError(FindLog(), "Error: Resource for font id = %d is not found in text field id = %d, def text = '%s'\n",
                                  int(m_textDef->FontId()), int(GetId()), m_textDef->DefaultText().ToCStr());
        else if (use == QvxTextFieldCharacterDef::FontUse::kNotAFont)
            QvxLogState::LogError(FindLog(), "Error: Font id = %d is referring to non-font resource in text field id = %d, def text = '%s'\n",
                                  int(m_textDef->FontId()), int(GetId()), m_textDef->DefaultText().ToCStr());
    }
    if (const QvxCharFormat* current = document->GetDefaultCharFormat())
    {
        // Merge returns a new reference, or null on failure, in which case the document keeps the
        // default it had. The reference is released once the document has been given the merged
        // format.
        if (QvxCharFormat* merged = charFormat.Merge(*current))
        {
            document->SetDefaultCharFormat(*merged);
            merged->Release();
        }
    }
    else
        document->SetDefaultCharFormat(charFormat);
    if (const QvxParaFormat* current = document->GetDefaultParaFormat())
    {
        if (QvxParaFormat* merged = paraFormat.Merge(*current))
        {
            document->SetDefaultParaFormat(*merged);
            merged->Release();
        }
    }
    else
        document->SetDefaultParaFormat(paraFormat);
}

// Carries the definition's flags over to the view, and to the editor if one is needed. A maximum
// length of 0 leaves the view's limit untouched, and a field without a definition keeps the view's
// own settings.
void QvxTextFieldInstance::ApplyDefinition()
{
    if (!m_textDef)
        return;
    const QvxTextFieldCharacterDef& def = *m_textDef;
    if (def.MaxLength() > 0)
        m_view->SetMaxChars(def.MaxLength());
    m_view->SetViewRect(def.TextRect(), false);
    if (def.HasFlag(kQvxTextUseDeviceFont))
    {
        m_view->SetDeviceFonts(true);
        m_view->SetAdvancedAntiAliasing(true);
    }
    m_view->SetMultiline(def.HasFlag(kQvxTextMultiline));
    if (def.HasFlag(kQvxTextAutoSize))
    {
        // A field that both wraps and is multiline needs a fixed width to wrap against, so it
        // auto-sizes in height alone. With only one of the two flags, or neither, it auto-sizes in
        // width and height.
        if (!(def.HasFlag(kQvxTextWordWrap) && def.HasFlag(kQvxTextMultiline)))
            m_view->SetAutoSize(true);
        m_view->SetVerticalAutoSize(true);
    }
    if (def.HasFlag(kQvxTextWordWrap))
        m_view->SetWordWrap(true);
    if (m_fieldFlags & kPassword)
        m_view->SetPassword(true);
    if (def.HasFlag(kQvxTextCsmSettings))
        m_view->SetAdvancedAntiAliasing(true);
    // Only a field that is both read-only and not selectable starts without an editor. Such a
    // field can still get one later, for instance through SetSelection.
    if (!def.HasFlag(kQvxTextReadOnly) || def.HasFlag(kQvxTextSelectable))
        GetOrCreateEditor();
}

// --- Editor ---------------------------------------------------------------------------------

QvxTextEditor* QvxTextFieldInstance::GetEditor() const
{
    return m_view ? m_view->GetEditor() : nullptr;
}

// Returns the existing editor untouched, so the setup below runs once, when the editor is made.
// Later changes to read-only or selectable state are therefore not overwritten by the definition's
// flags.
QvxTextEditor* QvxTextFieldInstance::GetOrCreateEditor()
{
    if (!m_view)
        return nullptr;
    if (QvxTextEditor* editor = m_view->GetEditor())
        return editor;
    QvxTextEditor* editor = m_view->GetOrCreateEditor();
    if (!editor)
        return nullptr;
    if (m_textDef)
    {
        editor->SetReadOnly(m_textDef->HasFlag(kQvxTextReadOnly));
        editor->SetSelectable(m_textDef->HasFlag(kQvxTextSelectable));
    }
    if (QvxStateSet* root = dynamic_cast<QvxStateSet*>(GetScriptRoot()))
    {
        // FetchState hands back a reference that must be released here, after the editor has been
        // given the state. A null state is passed on to the editor as it is, and only the release
        // is skipped.
        QvxState* clipboard = root->FetchState(kQvxStateClipboard);
        editor->SetClipboard(static_cast<QvxClipboardState*>(clipboard));
        if (clipboard)
            clipboard->Release();
        QvxState* keys = root->FetchState(kQvxStateEditKeyBindings);
        editor->SetKeyBindings(static_cast<QvxEditKeyBindings*>(keys));
        if (keys)
            keys->Release();
    }
    editor->SetStyledClipboard((m_fieldFlags & kRichClipboard) != 0);
    return editor;
}

// The editor's state wins once there is one, since it can be changed after creation. Before that
// the definition answers, and a field with neither counts as read-only; IsSelectable likewise
// answers false for it.
bool QvxTextFieldInstance::IsReadOnly() const
{
    if (QvxTextEditor* editor = GetEditor())
        return editor->IsReadOnly();
    return !m_textDef || m_textDef->HasFlag(kQvxTextReadOnly);
}

bool QvxTextFieldInstance::IsSelectable() const
{
    if (QvxTextEditor* editor = GetEditor())
        return editor->IsSelectable();
    return m_textDef && m_textDef->HasFlag(kQvxTextSelectable);
}

bool QvxTextFieldInstance::HoldsFocus() const
{
    QvxTextFieldInstance* self = const_cast<QvxTextFieldInstance*>(this);
    QvxMovieFocus* root = QvxMovieFocus::Of(self->GetScriptRoot());
    if (!root)
        return false;
    // Each controller can have its own focused character, so the field holds the focus if any one
    // of them points at it.
    for (uint32_t c = 0; c < QvxMovieFocus::kMaxControllers; ++c)
        if (root->IsFocusedCharacter(this, c))
            return true;
    return false;
}

// Creates the editor if needed and clamps both ends to the document, each on its own. With a
// length of 5, (-1, 99) becomes (0, 5), while (7, 2) becomes (5, 2): the ends are not swapped, so
// a backward selection stays backward.
void QvxTextFieldInstance::SetSelection(int32_t begin, int32_t end)
{
    QvxTextEditor* editor = GetOrCreateEditor();
    if (!editor)
        return;
    const int32_t length = int32_t(m_view->GetDocument()->GetLength());
    begin = begin < 0 ? 0 : (begin > length ? length : begin);
    end = end < 0 ? 0 : (end > length ? length : end);
    editor->SetSelection(begin, end);
    InvalidateRoot();
}

void QvxTextFieldInstance::SetFilterParams(const QvxTextFilterParams& params)
{
    if (m_view)
        m_view->SetFilterParams(params);
}

void QvxTextFieldInstance::SetFilters(const QvxFilterDesc* filters, uint32_t count)
{
    if (m_view)
        m_view->SetFilters(filters, count);
    InvalidateRoot();
}

// --- Play list and advance ------------------------------------------------------------------

int QvxTextFieldInstance::CheckPlayList(bool registered)
{
    bool needed;
    // These flags override the reasons below, so even a field with a bound variable or a pending
    // check stays off the list.
    if ((GetScriptFlags() & (kQvxScriptNoAdvance | kQvxScriptNoAdvanceInherited)) ||
        (GetFlags() & kQvxCharacterLaterTimeline))
        needed = false;
    else if ((m_fieldFlags & kCheckPlayList) || !m_variableName.IsEmpty())
        needed = true;
    else
    {
        QvxTextEditor* editor = GetEditor();
        // Without those reasons the field must be visible and its editor in use: editable with the
        // focus, or read-only or editable with a mouse selection under way.
        needed = (GetScriptFlags() & kQvxScriptVisible) && editor &&
                 ((!editor->IsReadOnly() && HoldsFocus()) || editor->IsMouseSelecting());
    }
    if (needed)
        return registered ? 0 : 1;
    return registered ? -1 : 0;
}

void QvxTextFieldInstance::UpdatePlayListMembership()
{
    const int need = CheckPlayList((GetScriptFlags() & kQvxScriptInPlayList) != 0);
    if (need > 0)
        AddToPlayList();
    else if (need < 0)
        RemoveFromPlayList();
}

// Stores the bits and makes sure the field gets onto the play list, where the next Advance does
// the work. Zero bits are just stored, as there is nothing to refresh.
void QvxTextFieldInstance::RequestRefresh(uint32_t bits)
{
    QvxScriptCharacter::SetInheritedMode(bits);
    if (bits == 0)
        return;
    m_fieldFlags |= kCheckPlayList;
    UpdatePlayListMembership();
}

void QvxTextFieldInstance::RequestRelayout()
{
    m_fieldFlags |= kPositionStale;
    InvalidateRoot();
}

// The order matters: a pending refresh re-applies the text first, then membership is settled, then
// a new frame polls the variable, and the editor runs last on the resulting text. The hold keeps
// the field alive meanwhile, since setting text can run scripts.
void QvxTextFieldInstance::Advance(bool newFrame, float fraction)
{
    (void)fraction;
    if (!m_view)
        return;
    QvxCharacterHold hold(this);
    // A refresh request, or new fonts passed down by the movie root.
    if (GetInheritedMode() != 0)
    {
        m_view->MarkChanged(QvxTextView::kChangeAllParagraphs);
        m_listener.RefreshTranslatorFlag();
        // Sets the kept source string again, with the HTML mode it was assigned in, so the
        // translator sees the original text and not an earlier translation. The mode is cleared
        // afterwards, so the refresh isn't repeated on the next advance.
        SetText(m_assignedText.ToCStr(), (m_fieldFlags & kAssignedHtml) != 0, true);
        QvxScriptCharacter::SetInheritedMode(0);
    }
    if (m_fieldFlags & kCheckPlayList)
    {
        // The flag must be cleared before the check, as CheckPlayList treats it as a reason to
        // stay. With it gone, a field that was listed only for the refresh is now removed.
        m_fieldFlags &= uint16_t(~kCheckPlayList);
        UpdatePlayListMembership();
    }
    if (newFrame)
    {
        ReadVariable();
        m_fieldFlags |= kAdvanced;
    }
    else
        m_fieldFlags &= uint16_t(~kAdvanced);

    QvxTextEditor* editor = GetEditor();
    if (editor && (HoldsFocus() || editor->IsMouseSelecting()))
    {
        const QvxMovieTimers* root = QvxMovieTimers::Of(GetScriptRoot());
        // The movie's timer clock is divided by 1000 for the editor, so a clock of 2500 arrives as
        // 2.5. Without a movie root the editor is given 0.
        editor->Advance(root ? double(root->GetTimerClock()) / 1000.0 : 0.0);
        if (!editor->IsReadOnly())
            InvalidateRoot();
    }
}

// Settles the first text of the field between the definition's default and the bound variable,
// then lets the base class finish and records the position if none is kept yet.
void QvxTextFieldInstance::OnAdded()
{
    QvxCharacterHold hold(this);
    if (m_textDef && m_view)
    {
        const bool html = (m_fieldFlags & kHtml) != 0;
        const VString& initial = m_textDef->DefaultText();
        if (!initial.IsEmpty())
        {
            bool readable = false;
            ScopedContext scope(this);
            if (!m_variableName.IsEmpty() && GetEnvironment() && scope.Get())
            {
                VASVariant value;
                VASVariableRequest request;
                request.name = VariableAtom(*scope.Get());
                request.result = &value;
                request.flags = VASVariableRequest::kQuiet;
                // Only tests whether the variable can already be read; the value itself is taken
                // by ReadVariable below. If it can't, the default text is set with notify on,
                // which writes it into the variable. If it can, the field is emptied without
                // notify, so the default never overwrites the script's value.
                readable = scope.Get()->ReadVariable(request);
            }
            if (!readable)
                SetText(initial.ToCStr(), html, true);
            else
                SetText("", html, false);
        }
        ReadVariable();
        m_view->Update();
    }
    QvxScriptCharacter::OnAdded();
    if (!GetKeptTransformParts())
    {
        QvxTransformParts parts;
        GetPosition(&parts, true);
    }
}

void QvxTextFieldInstance::OnRemoved()
{
    // The composition ends before the base class takes the focus away, while the editor is still
    // in its focused state.
    if (QvxTextEditor* editor = GetEditor())
        editor->EndComposition();
    InvalidateRoot();
    // The script character's removal takes the focus from the field.
    QvxScriptCharacter::OnRemoved();
}

bool QvxTextFieldInstance::AllowsFocusGroup(uint32_t controller)
{
    // A focus controller of -1 leaves the field open to every controller. Otherwise a controller
    // other than the field's own is refused before the base class is asked.
    if (m_focusController != -1 && uint32_t(m_focusController) != controller)
        return false;
    return QvxScriptCharacter::AllowsFocusGroup(controller);
}

bool QvxTextFieldInstance::ParentAllowsFocusGroup(uint32_t controller)
{
    if (m_focusController != -1 && uint32_t(m_focusController) != controller)
        return false;
    return QvxScriptCharacter::ParentAllowsFocusGroup(controller);
}

// --- Geometry -------------------------------------------------------------------------------

QvxCharacterDefinition* QvxTextFieldInstance::GetDefinition() const
{
    return m_textDef;
}

void QvxTextFieldInstance::GetBounds(VRectF* out, const VMatrix2D& matrix) const
{
    if (!m_view)
    {
        *out = VRectF();
        return;
    }
    matrix.TransformRectBounds(*out, m_view->GetViewRect());
}

// Takes a point in the field's own space, in twips, and counts all four edges of the view
// rectangle as inside. Bit 0x2 of the flags additionally requires the field to be shown; other
// bits are not read.
bool QvxTextFieldInstance::PointTest(const VPointF& point, uint32_t flags)
{
    if ((GetScriptFlags() & kQvxScriptHitTestDisabled) || !m_view)
        return false;
    if ((flags & 0x2) && !IsShown())
        return false;
    const VRectF& r = m_view->GetViewRect();
    return point.x >= r.left && point.x <= r.right && point.y >= r.top && point.y <= r.bottom;
}

// Maps the point from the parent's space and picks who gets the mouse: the field itself if it is
// selectable or the search wants the deepest character, the field again over an HTML link, and
// otherwise an enclosing sprite that acts as a button. Null means that nothing here takes it.
QvxCharacter* QvxTextFieldInstance::FindTopMostMouseTarget(const VPointF& point, const QvxMouseSearch& search)
{
    if ((GetScriptFlags() & kQvxScriptHitTestDisabled) || !IsShown() || search.excluded == this ||
        !AllowsFocusGroup(search.controller) || !m_view)
        return nullptr;
    VPointF local;
    MapPointFromParent(&local, point);
    if (GetClipDepth() != 0 || !PointTest(local, 0))
        return nullptr;
    if (search.findDeepest || IsSelectable())
        return this;
    if ((m_fieldFlags & kHtml) && m_view->GetDocument()->HoldsLinks())
    {
        const VRectF& rect = m_view->GetViewRect();
        // The view looks links up relative to its own corner, so the rectangle's origin is
        // subtracted from the local point.
        if (m_view->GetLinkAtPoint(local.x - rect.left, local.y - rect.top, nullptr))
            return this;
    }
    // A plain text field lets the clip around it take the mouse.
    for (QvxCharacter* up = QvxCharacter::GetParent(); up && up->GetCharacterType() == kQvxCharacterSprite;
         up = up->GetParent())
    {
        QvxScriptCharacter* script = up->AsScriptCharacter();
        if (script && up != search.excluded && script->ActsAsButton())
            return up;
    }
    return nullptr;
}

// Fills the transform parts, with x and y naming the text rectangle's corner as mapped by the
// matrix, not the matrix origin. The kept values serve until they are marked stale or the caller
// asks for a recompute; the new ones are then stored and the mark cleared.
void QvxTextFieldInstance::GetPosition(QvxTransformParts* out, bool recompute)
{
    GetTransformParts(out);
    if (!m_view || !(recompute || (m_fieldFlags & kPositionStale)))
        return;
    const VRectF& rect = m_view->GetViewRect();
    VPointF corner;
    GetMatrix().TransformPoint(corner, VPointF{rect.left, rect.top});
    out->x = RoundTwips(double(corner.x));
    out->y = RoundTwips(double(corner.y));
    SetTransformParts(*out);
    m_fieldFlags &= uint16_t(~kPositionStale);
}

// Handles the properties that mean something else for a field than for other characters: position
// goes by the text corner and size changes the view rectangle instead of the scale. The rest go to
// the base class. Unusable numbers are ignored but still reported as handled.
bool QvxTextFieldInstance::SetFieldProperty(VASRunContext& ctx, int number, const VASVariant& value)
{
    switch (number)
    {
    case kQvxMemberX:
    case kQvxMemberY:
    {
        if (!m_view)
            return false;
        const double v = value.ToNumber(ctx);
        if (v != v)
            return true;
        // The property names the text rectangle's corner: the origin lies that corner's
        // mapped offset before it.
        const VRectF& rect = m_view->GetViewRect();
        const VMatrix2D& m = GetMatrix();
        const bool isX = number == kQvxMemberX;
        const double offset = isX ? double(m.sx) * rect.left + double(m.shx) * rect.top
                                  : double(m.shy) * rect.left + double(m.sy) * rect.top;
        // Solves for the origin that puts the corner at v. With an unscaled matrix, a left edge of
        // -40 twips and v = 100, this is (2000 + 40) / 20 = 102 pixels.
        const double origin = (v * 20.0 - offset) / 20.0;
        const bool handled = SetPropertyIn(ctx, number, VASVariant(origin), false);
        if (handled)
        {
            // The kept parts record the corner the script asked for, not the origin just set. In
            // the same example x is kept as 2000 twips, so reading the property back gives 100 and
            // not 102.
            if (QvxTransformParts* parts = GetKeptTransformParts())
                (isX ? parts->x : parts->y) = RoundTwips(v * 20.0);
        }
        return handled;
    }
    case kQvxMemberWidth:
    case kQvxMemberHeight:
    {
        if (!m_view)
            return false;
        const double v = value.ToNumber(ctx);
        // The negated test also rejects NaN. Negative and infinite sizes are dropped in the same
        // way, leaving the rectangle as it was.
        if (!(v >= 0.0) || std::isinf(v))
            return true;
        VRectF rect = m_view->GetViewRect();
        if (number == kQvxMemberWidth)
            rect.right = rect.left + float(v * 20.0);
        else
            rect.bottom = rect.top + float(v * 20.0);
        m_view->SetViewRect(rect, true);
        RequestRelayout();
        return true;
    }
    case kQvxMemberXScale:
    case kQvxMemberYScale:
    case kQvxMemberRotation:
    {
        const bool handled = SetPropertyIn(ctx, number, value, false);
        // Scaling or turning about the origin moves the text corner whenever the corner isn't at
        // the origin, so the kept position must be worked out again.
        RequestRelayout();
        return handled;
    }
    default:
        return SetPropertyIn(ctx, number, value, false);
    }
}

bool QvxTextFieldInstance::SetProperty(int number, const VASVariant& value, bool logInvalid)
{
    ScopedContext scope(this);
    if (!scope.Get())
        return false;
    // Numbers 0 to 21 are the valid range. One outside it goes to the base class with logging on
    // if the caller asked for that; otherwise it falls through to SetFieldProperty, whose default
    // case passes it on with logging off.
    if (logInvalid && (number < 0 || number > 21))
        return QvxScriptCharacter::SetPropertyIn(*scope.Get(), number, value, true);
    return SetFieldProperty(*scope.Get(), number, value);
}

bool QvxTextFieldInstance::SetPropertyByNumber(VASRunContext& ctx, int number, const VASVariant& value)
{
    if (number < 0 || number > 21)
        return SetPropertyIn(ctx, number, value, true);
    return SetFieldProperty(ctx, number, value);
}

bool QvxTextFieldInstance::GetProperty(int number, VASVariant* out, bool logInvalid)
{
    ScopedContext scope(this);
    if (!scope.Get())
        return false;
    if (logInvalid && (number < 0 || number > 21))
        return GetPropertyIn(*scope.Get(), number, out, true);
    return GetPropertyByNumber(*scope.Get(), number, out);
}

bool QvxTextFieldInstance::GetPropertyByNumber(VASRunContext& ctx, int number, VASVariant* out)
{
    if (number == kQvxMemberX || number == kQvxMemberY)
    {
        QvxTransformParts parts;
        // Reads the kept corner and recomputes it only if stale, then turns twips into pixels:
        // 2000 reads as 100.
        GetPosition(&parts, false);
        out->SetNumber(double(number == kQvxMemberX ? parts.x : parts.y) / 20.0);
        return true;
    }
    return GetPropertyIn(ctx, number, out, true);
}

VASScriptObject* QvxTextFieldInstance::GetScriptObject()
{
    return GetOwnObject();
}

// Creates the script object on first use and keeps it for the field's lifetime. Without a runtime
// it returns null and tries again on the next call.
VASTextFieldInstance* QvxTextFieldInstance::GetOwnObject()
{
    if (m_ownObject)
        return m_ownObject;
    VASRuntime* runtime = GetGlobalContext();
    if (!runtime)
        return nullptr;
    // A prototype scripts gave the field wins; otherwise the TextField class's current
    // one (which builds the class on the first field that needs it).
    VASScriptObject* prototype = GetPrototype();
    if (!prototype)
        if (VASRunContext* ctx = GetEnvironment())
            prototype = runtime->GetCurrentPrototype(*ctx, kVASBuiltinTextField);
    // Reached when there is no environment to build the class in, or when that gave no prototype;
    // the runtime's own prototype for the class is used then.
    if (!prototype)
        prototype = runtime->GetPrototype(kVASBuiltinTextField);
    m_ownObject = VASTextFieldInstance::Create(this, runtime, prototype);
    return m_ownObject;
}

// --- Text -----------------------------------------------------------------------------------

QvxTranslator* QvxTextFieldInstance::FetchTranslator()
{
    QvxStateSet* root = dynamic_cast<QvxStateSet*>(GetScriptRoot());
    QvxState* state = root ? root->FetchState(kQvxStateFourthFontSource) : nullptr;
    return static_cast<QvxTranslator*>(state);
}

// Replaces the view's document with the text, read as HTML or as plain text. Image tags found in
// HTML are collected first and resolved afterwards, when the caller asks for it, so the document
// is complete by then.
void QvxTextFieldInstance::SetDocumentText(const char* text, bool html, bool resolveImages)
{
    if (html)
    {
        VArray<QvxHtmlImageRef> images;
        m_view->SetHtml(text, -1, (m_fieldFlags & kCondenseWhite) != 0, &images, GetStyleTable(), nullptr, nullptr);
        if (resolveImages && !images.IsEmpty())
            ProcessImageTags(images);
    }
    else
        m_view->SetText(text, -1);
}

// Returns true if the translator supplied a text, which is then already in the view. On false the
// caller must set the source itself, even though the view may have been filled here along the way.
// A conversion that fails skips the translator and counts as not translated.
bool QvxTextFieldInstance::Translate(const char* text, bool html)
{
    if (m_fieldFlags & kNoTranslate)
        return false;
    QvxTranslator* translator = FetchTranslator();
    if (!translator)
        return false;
    QvxTranslateRequest request;
    bool ok = true;
    // The key is the instance name, unless the character carries no name of its own.
    const char* name = (GetScriptFlags() & kQvxScriptNoName) ? "" : GetInstanceName();
    {
        QvxDecodedText key(name ? name : "", -1);
        ok = request.key.Assign(key.Units() ? key.Units() : u"", -1);
    }
    const uint32_t capabilities = translator->GetCapabilities();
    if (!html || (capabilities & QvxTranslator::kWantsHtmlSource))
    {
        QvxDecodedText source(text, -1);
        ok = ok && request.source.Assign(source.Units() ? source.Units() : u"", -1);
        if (html)
            request.flags |= QvxTranslateRequest::kSourceIsHtml;
    }
    else
    {
        // The translator sees the text the HTML shows.
        SetDocumentText(text, true);
        ok = ok && m_view->GetDocument()->GetWideText(request.source);
        // A zero unit at the end of the document's text is dropped so the translator doesn't get
        // it as a character: a length of 6 ending in zero becomes 5.
        if (ok && request.source.Length() > 0 && request.source.Data()[request.source.Length() - 1] == 0)
            request.source.Resize(request.source.Length() - 1);
        if (ok && (capabilities & QvxTranslator::kStripTrailingLineEnds))
            request.source.TrimTrailingLineEnds();
    }
    if (ok)
        translator->Translate(&request);
    // The translator can go before the result is used, because the request holds its own source
    // and result strings.
    translator->Release();
    if (!ok || !(request.flags & QvxTranslateRequest::kTranslated))
        return false;
    if (request.flags & QvxTranslateRequest::kResultIsHtml)
    {
        VArray<QvxHtmlImageRef> images;
        m_view->SetWideHtml(request.result.Data(), request.result.Length(), (m_fieldFlags & kCondenseWhite) != 0,
                            &images, GetStyleTable(), nullptr, nullptr);
        if (!images.IsEmpty())
            ProcessImageTags(images);
    }
    else
    {
        // The document may just have been filled from the source HTML above, so the default
        // formats are set at the start before the plain result goes in.
        m_view->SetDefaultFormatsAt(0);
        m_view->SetWideText(request.result.Data(), request.result.Length());
    }
    return true;
}

void QvxTextFieldInstance::SetText(const char* text, bool html, bool notify)
{
    if (!m_view)
        return;
    if (!text)
        text = "";
    QvxCharacterHold hold(this);
    // A style sheet styles HTML only: its text is HTML whatever the caller says.
    if (HasStyleSheet())
        html = true;
    // The text may be the assigned text itself, and a script the import calls may assign
    // another: the import reads a copy, made in the field's heap, that the assigned text
    // shares.
    VStringInHeap copy(VMemory::GlobalHeap->FindOwnerHeap(this));
    copy = text;
    m_assignedText = copy;
    // The mode is kept together with the string, as Advance needs both to assign the same text
    // again.
    SetFieldFlag(kAssignedHtml, html);
    const bool translated = Translate(copy.ToCStr(), html);
    if (!translated)
        SetDocumentText(copy.ToCStr(), html, true);
    if (QvxTextEditor* editor = GetEditor())
    {
        const int32_t length = int32_t(m_view->GetDocument()->GetLength());
        // The new text may be shorter than the old one, so an editable field's caret is pulled
        // back to the end. With the caret at 12 and a new length of 5, it moves to 5.
        if (!editor->IsReadOnly() && editor->GetCaretIndex() > length)
            editor->SetCaretPosition(length, false);
    }
    if (HasStyleSheet() && m_view->GetDocument()->HoldsLinks())
        CollectLinks();
    // The variable receives the text the document now shows, so a translated field writes out the
    // translation. Calls from ReadVariable pass false here, which keeps a value just read from
    // being written back.
    if (notify)
        UpdateVariable();
    if (translated)
        NotifyChanged();
    RequestRelayout();
}

// Sets the field's lasting HTML mode as well as the text. SetText alone leaves that mode as it is
// and records only how this one string was read; GetText looks at the lasting mode to decide
// whether to export HTML.
void QvxTextFieldInstance::SetTextHtml(const char* text, bool html)
{
    SetFieldFlag(kHtml, html);
    SetText(text, html, true);
}

void QvxTextFieldInstance::SetTextWide(const char16_t* text, bool html)
{
    SetFieldFlag(kHtml, html);
    VString utf8;
    if (text)
        utf8.AssignWide(text);
    SetText(utf8.ToCStr(), html, true);
}

VASAtom QvxTextFieldInstance::GetText(bool html)
{
    VASRuntime* runtime = GetGlobalContext();
    if (!runtime || !m_view)
        return VASAtom();
    VASAtomTable* atoms = runtime->GetAtomTable();
    // With a style sheet the assigned source is returned as it was given, not an export of the
    // styled document. A request for HTML from a field not in HTML mode falls through to plain
    // text.
    if (html && HasStyleSheet())
        return VASAtom(atoms->Intern(m_assignedText.ToCStr(), m_assignedText.GetSize()));
    // The text is built in the field's heap, as the atom made of it is.
    VStringBuffer text(VMemory::GlobalHeap->FindOwnerHeap(this));
    if (html && (m_fieldFlags & kHtml))
        m_view->GetDocument()->ExportHtml(text);
    else
        m_view->GetDocument()->GetText(text);
    return VASAtom(atoms->Intern(text.ToCStr(), text.GetSize()));
}

VASAtom QvxTextFieldInstance::VariableAtom(VASRunContext& ctx)
{
    // Interned once and reused, since the variable is polled on new frames. SetVariableName and
    // the destructor clear it.
    if (m_variableAtom.IsEmpty() && !m_variableName.IsEmpty())
        m_variableAtom = VASAtom(ctx.GetRuntime()->GetAtomTable()->InternCStr(m_variableName.ToCStr()));
    return m_variableAtom;
}

// Forgets the cached atom and the last value before reading, so the new variable isn't compared
// with the old one's value. Null unbinds the field and keeps its text; the pending check then lets
// Advance take it off the play list if nothing else needs it there.
void QvxTextFieldInstance::SetVariableName(const char* name)
{
    m_variableName = name ? name : "";
    m_variableAtom = VASAtom();
    m_variableValue.SetUndefined();
    ReadVariable();
    m_fieldFlags |= kCheckPlayList;
    UpdatePlayListMembership();
}

void QvxTextFieldInstance::UpdateVariable()
{
    if (m_variableName.IsEmpty() || !m_view || !GetEnvironment())
        return;
    ScopedContext scope(this);
    VASRunContext* ctx = scope.Get();
    if (!ctx)
        return;
    const VString text = m_view->GetDocument()->GetText();
    const VASAtom atom(ctx->GetRuntime()->GetAtomTable()->InternCStr(text.ToCStr()));
    // Remembering the value before it is written breaks the loop: the next ReadVariable finds the
    // variable equal to it and leaves the text alone.
    m_variableValue.SetAtom(atom);
    ctx->SetVariable(VariableAtom(*ctx), m_variableValue, nullptr, false);
}

// Returns true if there is no variable or the text was replaced, and false if the value is
// unchanged or couldn't be read. A variable that can't be read empties the field.
bool QvxTextFieldInstance::ReadVariable()
{
    if (m_variableName.IsEmpty())
        return true;
    if (!GetEnvironment())
        return false;
    ScopedContext scope(this);
    VASRunContext* ctx = scope.Get();
    if (!ctx)
        return false;
    VASVariant value;
    VASVariableRequest request;
    request.name = VariableAtom(*ctx);
    request.result = &value;
    request.flags = VASVariableRequest::kQuiet;
    if (!ctx->ReadVariable(request))
    {
        SetText("", false, false);
        return false;
    }
    if (value.LooseEquals(m_variableValue, *ctx))
        return false;
    // Stored before SetText runs, so the same value isn't applied again on the next frame.
    m_variableValue = value;
    const VASAtom text = value.ToAtom(*ctx);
    SetText(text.GetText(), false, false);
    return true;
}

void QvxTextFieldInstance::NotifyChanged()
{
    VASScriptRoot* root = GetScriptRoot();
    if (!root)
        return;
    VASVariant args[2];
    args[0].SetCharacter(this);
    uint32_t count = 1;
    // With the extensions on, listeners also learn which controller typed.
    VASRuntime* runtime = root->GetRuntime();
    if (runtime && runtime->GetExtensionState() == 1 && m_focusController >= 0)
        args[count++].SetNumber(double(m_focusController));
    BroadcastEvent("onChanged", args, count);
}

// --- Input ----------------------------------------------------------------------------------

int32_t QvxTextFieldInstance::GetCaretIndex()
{
    QvxTextEditor* editor = GetEditor();
    if (!editor || (editor->IsReadOnly() && !editor->IsSelectable()))
        return -1;
    return editor->GetCaretIndex();
}

int32_t QvxTextFieldInstance::GetSelectionBegin()
{
    QvxTextEditor* editor = GetEditor();
    if (!editor || (editor->IsReadOnly() && !editor->IsSelectable()))
        return 0;
    const int32_t a = m_view->GetSelectionStart(), b = m_view->GetSelectionEnd();
    // The view's start and end follow the direction of the selection, so they are put in order
    // here: one made from 7 back to 3 begins at 3 and ends at 7. Negative positions are reported
    // as 0.
    const int32_t lo = a < b ? a : b;
    return lo < 0 ? 0 : lo;
}

int32_t QvxTextFieldInstance::GetSelectionEnd()
{
    QvxTextEditor* editor = GetEditor();
    if (!editor || (editor->IsReadOnly() && !editor->IsSelectable()))
        return 0;
    const int32_t a = m_view->GetSelectionStart(), b = m_view->GetSelectionEnd();
    const int32_t hi = a > b ? a : b;
    return hi < 0 ? 0 : hi;
}

void QvxTextFieldInstance::SetOverwriteMode(bool on)
{
    if (QvxTextEditor* editor = GetEditor())
        editor->SetOverwriteMode(on);
}

void QvxTextFieldInstance::SetBlockCaret(bool on)
{
    if (QvxTextEditor* editor = GetEditor())
        editor->SetBlockCaret(on);
    InvalidateRoot();
}

// Replaces a range on behalf of outside text input. The range is clamped to the document, and an
// end before the beginning collapses onto it: in a text of 10, (4, 2) becomes an insertion at 4.
// Null text counts as length 0, so the range is simply deleted.
void QvxTextFieldInstance::ReplaceTextFromInput(const uint16_t* text, int32_t length, int32_t begin, int32_t end)
{
    QvxTextEditor* editor = GetEditor();
    if (!editor)
        return;
    QvxCharacterHold hold(this);
    const int32_t total = int32_t(m_view->GetDocument()->GetLength());
    begin = begin < 0 ? 0 : (begin > total ? total : begin);
    end = end < begin ? begin : (end > total ? total : end);
    m_view->ReplaceText(reinterpret_cast<const char16_t*>(text), uint32_t(begin), uint32_t(end),
                        text ? ptrdiff_t(length) : 0);
    const int32_t now = int32_t(m_view->GetDocument()->GetLength());
    if (editor->GetCaretIndex() > now)
        editor->SetCaretPosition(now, false);
    // The variable is written before the event goes out, so a listener that reads it finds the new
    // text. CommitComposition and the document listener keep the same order.
    UpdateVariable();
    NotifyChanged();
}

bool QvxTextFieldInstance::IsIMEEnabled()
{
    if (m_fieldFlags & kDisableIme)
        return false;
    return !IsReadOnly() && !(m_fieldFlags & kPassword);
}

// Opens a composition at the caret with an empty string, styled from the set found for the field's
// script object; GetOwnObject creates that object if it doesn't exist yet. The extra reference
// keeps the composition alive through these calls, as in the methods below.
void QvxTextFieldInstance::StartComposition()
{
    QvxTextEditor* editor = GetEditor();
    if (!editor)
        return;
    QvxImeComposition* composition = editor->StartComposition();
    if (!composition)
        return;
    composition->AddRef();
    if (const QvxImeStyleSet* styles = QvxImeStyleSet::Find(GetOwnObject()))
        composition->SetStyles(*styles);
    composition->SetString(u"", 0);
    composition->SetPosition(editor->GetCaretIndex() < 0 ? 0 : editor->GetCaretIndex());
    composition->Release();
    InvalidateRoot();
}

// Empties the composition and moves it to 0 but leaves it open, so more text can be composed.
// EndComposition is what closes it.
void QvxTextFieldInstance::ClearComposition()
{
    QvxTextEditor* editor = GetEditor();
    QvxImeComposition* composition = editor ? editor->GetComposition() : nullptr;
    if (!composition)
        return;
    composition->AddRef();
    composition->SetString(u"", 0);
    composition->SetPosition(0);
    composition->Release();
    InvalidateRoot();
}

void QvxTextFieldInstance::EndComposition()
{
    QvxTextEditor* editor = GetEditor();
    if (!editor || !editor->GetComposition())
        return;
    editor->EndComposition();
    InvalidateRoot();
}

// Turns the composed text into typed characters: copies the units, empties the composition,
// inserts the units one by one, then moves the composition past them. The composition stays open
// afterwards.
void QvxTextFieldInstance::CommitComposition(const uint16_t* text, int32_t count)
{
    QvxTextEditor* editor = GetEditor();
    QvxImeComposition* composition = editor ? editor->GetComposition() : nullptr;
    if (!composition)
        return;
    QvxCharacterHold hold(this);
    composition->AddRef();
    // The composition's own string when none is given; copied, as clearing it follows.
    VArray<char16_t> units;
    const char16_t* source = text ? reinterpret_cast<const char16_t*>(text) : composition->CompositionText();
    int64_t n = text ? count : composition->CompositionLength();
    // A negative count means the text ends at a zero unit, so its length is counted here. A null
    // source gives 0.
    if (n < 0)
    {
        n = 0;
        while (source && source[n] != 0 && n < INT32_MAX)
            ++n;
    }
    const uint32_t limit = m_view->GetMaxChars();
    const int64_t length = m_view->GetDocument()->GetLength();
    // Cuts the text to the room left under the character limit: with a limit of 10 and 8
    // characters present, 5 new units become 2, and a full field takes none. A limit of 0 means
    // there is none.
    if (limit > 0)
        n = length >= limit ? 0 : (n > int64_t(limit) - length ? int64_t(limit) - length : n);
    for (int64_t i = 0; source && i < n; ++i)
        if (!units.PushBack(source[i]))
            break;
    const int32_t caret = editor->GetCaretIndex();
    if (caret >= 0 && caret != composition->CompositionPosition())
        composition->SetPosition(caret);
    composition->SetString(u"", 0);
    uint32_t inserted = 0;
    if (GetMovieRoot() && (!IsReadOnly() || IsSelectable()))
        for (char16_t unit : units)
        {
            // Composed characters pass the restrict set as typed ones do.
            uint32_t typed = unit;
            // The filter may refuse a unit or replace it through typed, and the editor may refuse
            // it too. Only accepted ones are counted, so three units with one refused move the
            // composition on by 2.
            if (FilterTypedChar(unit, &typed) && editor->InsertChar(char16_t(typed)))
                ++inserted;
        }
    composition->SetPosition(composition->CompositionPosition() + int32_t(inserted));
    composition->Release();
    InvalidateRoot();
    UpdateVariable();
    NotifyChanged();
}

void QvxTextFieldInstance::SetCompositionString(const uint16_t* text, int32_t count)
{
    QvxTextEditor* editor = GetEditor();
    QvxImeComposition* composition = editor ? editor->GetComposition() : nullptr;
    if (!composition)
        return;
    composition->AddRef();
    composition->SetString(reinterpret_cast<const char16_t*>(text), text ? count : 0);
    composition->Release();
    InvalidateRoot();
}

void QvxTextFieldInstance::SetCompositionPosition(int32_t position)
{
    QvxTextEditor* editor = GetEditor();
    QvxImeComposition* composition = editor ? editor->GetComposition() : nullptr;
    if (!composition)
        return;
    composition->AddRef();
    composition->SetPosition(position);
    composition->Release();
    InvalidateRoot();
}

int32_t QvxTextFieldInstance::GetCompositionPosition()
{
    QvxTextEditor* editor = GetEditor();
    QvxImeComposition* composition = editor ? editor->GetComposition() : nullptr;
    return composition ? composition->CompositionPosition() : -1;
}

int32_t QvxTextFieldInstance::GetCompositionLength()
{
    QvxTextEditor* editor = GetEditor();
    QvxImeComposition* composition = editor ? editor->GetComposition() : nullptr;
    return composition ? composition->CompositionLength() : 0;
}

void QvxTextFieldInstance::SetCompositionCursor(int32_t offset)
{
    QvxTextEditor* editor = GetEditor();
    QvxImeComposition* composition = editor ? editor->GetComposition() : nullptr;
    if (!composition)
        return;
    composition->AddRef();
    composition->SetCursor(offset);
    composition->Release();
    InvalidateRoot();
}

void QvxTextFieldInstance::AddCompositionClause(int32_t start, int32_t length, int32_t styleIndex)
{
    QvxTextEditor* editor = GetEditor();
    QvxImeComposition* composition = editor ? editor->GetComposition() : nullptr;
    if (!composition)
        return;
    composition->AddRef();
    // A negative index means no particular style. It is passed as the style count, because a plain
    // cast would turn -1 into a huge unsigned index.
    composition->AddClause(start, length, styleIndex < 0 ? QvxImeStyleSet::kStyleCount : uint32_t(styleIndex));
    composition->Release();
    InvalidateRoot();
}

// The outputs are optional and cleared first, so a missing editor, a negative position or a failed
// lookup leaves zeros. The rectangle is read into a local first, so a failed lookup can't leave a
// partial one with the caller.
void QvxTextFieldInstance::GetCharRect(int32_t position, VRectF* rect, float* hscroll, float* firstLine)
{
    if (rect)
        *rect = VRectF();
    if (hscroll)
        *hscroll = 0.0f;
    if (firstLine)
        *firstLine = 0.0f;
    QvxTextEditor* editor = GetEditor();
    if (!editor || position < 0)
        return;
    VRectF box;
    if (!editor->GetCaretRect(uint32_t(position), &box, nullptr, nullptr, false, nullptr))
        return;
    if (rect)
        *rect = box;
    if (hscroll)
        *hscroll = float(m_view->GetHScroll());
    if (firstLine)
        *firstLine = float(m_view->GetScroll());
}

uint32_t QvxTextFieldInstance::GetSelectionTextColor()
{
    QvxTextEditor* editor = GetEditor();
    // Without an editor the selection colours fall back to opaque white text, here, on an opaque
    // black background, below.
    return editor ? editor->GetFocusedTextColor() : 0xFFFFFFFFu;
}

uint32_t QvxTextFieldInstance::GetSelectionBackgroundColor()
{
    QvxTextEditor* editor = GetEditor();
    return editor ? editor->GetFocusedBackground() : 0xFF000000u;
}

// --- Listener -------------------------------------------------------------------------------

void QvxTextFieldInstance::Listener::RefreshTranslatorFlag()
{
    QvxTranslator* translator = m_field->FetchTranslator();
    // Clears just the line break bit and sets it again only if there is an enabled translator; the
    // other flags are kept. It runs on construction and on a refresh in Advance, so enabling a
    // translator later takes effect with the next refresh.
    uint8_t flags = uint8_t(Flags() & ~kLineBreakHook);
    if (translator && translator->IsEnabled())
        flags |= kLineBreakHook;
    SetFlags(flags);
    if (translator)
        translator->Release();
}

void QvxTextFieldInstance::Listener::OnDocumentChanged()
{
    m_field->UpdateVariable();
    m_field->NotifyChanged();
}

// Offers a line break to the translator and returns whether it answered. On false, whether from a
// missing translator, a failed copy or a refusal, the formatter's record is unchanged and its own
// break stands.
bool QvxTextFieldInstance::Listener::OnLineBreak(QvxLineBreakRecord* record)
{
    if (!record)
        return false;
    QvxTranslator* translator = m_field->FetchTranslator();
    if (!translator)
        return false;
    // The translator works in pixels. The formatter's record and its x array stay in
    // twips: the translator gets a converted copy of both.
    VArray<float> positions;
    bool ok = true;
    // A record without an x array is passed on with a count of 0, so the translator never gets a
    // count without positions behind it.
    const int32_t count = record->charX ? record->charCount : 0;
    for (int32_t i = 0; i < count && ok; ++i)
        ok = positions.PushBack(record->charX[i] / 20.0f);
    bool answered = false;
    if (ok)
    {
        QvxLineBreakRecord copy = *record;
        // Copying the record copies just the pointer to the x array, so it is redirected to the
        // converted positions. An available width of 2400 twips likewise becomes 120 pixels in the
        // copy.
        copy.charX = positions.Data();
        copy.charCount = count;
        copy.availableWidth /= 20.0f;
        copy.pen /= 20.0f;
        copy.proposedX /= 20.0f;
        copy.hyphenWidth /= 20.0f;
        answered = translator->OnLineBreak(&copy);
        if (answered)
        {
            // Only the break position and the hyphen choice come back. Neither is a length, so
            // nothing has to be converted to twips, and other changes the translator makes to its
            // copy are dropped.
            record->breakPosition = copy.breakPosition;
            record->hyphen = copy.hyphen;
        }
    }
    translator->Release();
    return answered;
}
