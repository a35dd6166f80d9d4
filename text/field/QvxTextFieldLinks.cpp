// The text field's style sheet and links: link styles that follow the mice, and
// "asfunction:" links that call a function of the clip around the field. Other URLs are
// not opened: a field never leaves the movie on its own.

#include <cstring>

#include "kernel/QvxValue.h"
#include "player/QvxMovieHost.h"
#include "player/QvxMovieInput.h"
#include "script/vm/objects/VASScriptObject.h"
#include "text/QvxCharFormat.h"
#include "text/QvxCharRangeSet.h"
#include "text/QvxTextLinkState.h"
#include "text/QvxTextView.h"
#include "text/document/QvxViewDocument.h"
#include "text/edit/QvxTextEditor.h"
#include "text/field/QvxTextFieldInstance.h"

namespace
{
// Must stay in lower case, because the comparison lowers the letters of the URL only.
constexpr char kAsFunction[] = "asfunction:";
// sizeof also counts the terminating null, so 12 - 1 gives the 11 characters of the prefix.
constexpr size_t kAsFunctionLength = sizeof(kAsFunction) - 1;

bool StartsWithAsFunction(const VString& url)
{
    // Keeps the loop below within the text; a URL of exactly 11 characters passes and names no
    // function.
    if (url.GetSize() < kAsFunctionLength)
        return false;
    const char* text = url.ToCStr();
    for (size_t i = 0; i < kAsFunctionLength; ++i)
    {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != kAsFunction[i])
            return false;
    }
    return true;
}
} // namespace

void QvxTextFieldInstance::ReleaseInputState()
{
    // Both pointers are cleared after deletion, so a second call does nothing and the style sheet
    // getters answer null.
    delete m_restrict;
    m_restrict = nullptr;
    if (m_linkState)
    {
        delete m_linkState;
        m_linkState = nullptr;
    }
}

VASScriptObject* QvxTextFieldInstance::GetStyleSheet() const
{
    return m_linkState ? m_linkState->GetStyleSheet() : nullptr;
}

const QvxStyleTable* QvxTextFieldInstance::GetStyleTable() const
{
    return m_linkState ? m_linkState->GetStyleTable() : nullptr;
}

void QvxTextFieldInstance::SetStyleSheet(VASScriptObject* sheet)
{
    // An object of another type counts as null and so drops the sheet already set.
    if (sheet && sheet->GetObjectType() != kVASObjectStyleSheet)
        sheet = nullptr;
    // Only a real sheet makes the link state; clearing the sheet of a field without one allocates
    // nothing.
    if (sheet && !m_linkState)
        m_linkState = new (VInOwnerHeap{this}) QvxTextLinkState();
    if (m_linkState)
        m_linkState->SetStyleSheet(sheet);
    // Styled text is shown, not edited.
    if (sheet)
        if (QvxTextEditor* editor = GetEditor())
            editor->SetReadOnly(true);
    // The runs are collected first, since ApplyLinkStyles returns early while the run count is 0.
    CollectLinks();
    ApplyLinkStyles();
    InvalidateRoot();
}

void QvxTextFieldInstance::CollectLinks()
{
    if (m_linkState && m_view)
        m_linkState->Collect(*m_view->GetDocument());
}

void QvxTextFieldInstance::ApplyLinkStyles()
{
    if (!m_linkState || !m_view || m_linkState->RunCount() == 0)
        return;
    m_linkState->ApplyLinkStyles(*m_view->GetDocument());
    m_view->MarkChanged(QvxTextView::kChangeParagraphs);
}

void QvxTextFieldInstance::OnLinkEvent(uint32_t type, uint32_t mouse, const int32_t* range)
{
    if (!m_linkState || !m_view)
        return;
    // Layout and redraw are requested only when the link state answers true, so other mouse events
    // cost neither.
    if (m_linkState->OnLinkEvent(*m_view->GetDocument(), type, mouse, range))
    {
        m_view->MarkChanged(QvxTextView::kChangeParagraphs);
        InvalidateRoot();
    }
}

VPointF QvxTextFieldInstance::MouseInField(uint32_t mouse)
{
    const QvxMovieInput* root = QvxMovieInput::Of(GetScriptRoot());
    // Without a root the stage origin stands in for the mouse and still goes through the inverse
    // matrix, so the result need not be (0, 0).
    const VPointF stage = root ? root->GetMousePosition(mouse) : VPointF{0.0f, 0.0f};
    VMatrix2D world;
    ComputeWorldMatrix(&world);
    VPointF local;
    world.InverseTransformPoint(local, stage);
    return local;
}

bool QvxTextFieldInstance::OnEvent(const VASEventId& event)
{
    // False is answered only for events other than release; a release answers true even when no
    // link is run.
    if (event.code != VASEventId::kRelease)
        return false;
    if (!m_view || !(m_fieldFlags & kHtml) || !m_view->GetDocument()->HoldsLinks())
        return true;
    // Lasts until the method returns, and so spans the call into script, which may remove the
    // field.
    QvxCharacterHold hold(this);
    // An index outside the range of mice falls back to mouse 0.
    const uint32_t mouse = event.controllerIndex < QvxMovieInput::kMaxMice ? event.controllerIndex : 0;
    const VPointF local = MouseInField(mouse);
    const VRectF& rect = m_view->GetViewRect();
    // The view takes points relative to its rectangle: with left at 2, a local x of 30 is passed
    // as 28.
    const int32_t index = m_view->GetCharIndexAtPoint(local.x - rect.left, local.y - rect.top);
    QvxCharFormat* format = nullptr;
    QvxParaFormat* paragraph = nullptr;
    // The sign test must come first: cast to uint32_t, -1 would become 4294967295.
    if (index < 0 || !m_view->GetDocument()->GetFormatsAt(uint32_t(index), &format, &paragraph) || !format ||
        !format->HasUrl() || !StartsWithAsFunction(format->GetUrl()))
        return true;
    // The call may change the text and its formats: the URL is copied first.
    const VString url = format->GetUrl();
    const char* rest = url.ToCStr() + kAsFunctionLength;
    // Only the first comma splits: "asfunction:open,a,b" calls open with the single string "a,b".
    // "asfunction:open" passes no argument, while "asfunction:open," passes one empty string.
    const char* comma = std::strchr(rest, ',');
    const VString name = comma ? VString(rest, ptrdiff_t(comma - rest)) : VString(rest);
    QvxValue argument;
    uint32_t count = 0;
    if (comma)
    {
        argument.SetString(comma + 1);
        count = 1;
    }
    QvxMovieHost* root = QvxMovieHost::Of(GetScriptRoot());
    if (!root || name.IsEmpty())
        return true;
    QvxCharacter* parent = QvxCharacter::GetParent();
    QvxScriptCharacter* script = parent ? parent->AsScriptCharacter() : nullptr;
    // With a sprite as parent the name is invoked on that clip; with any other parent, or none, it
    // goes through the host's general Invoke.
    if (script && parent->GetCharacterType() == kQvxCharacterSprite)
        root->InvokeOnCharacter(script, name.ToCStr(), nullptr, count ? &argument : nullptr, count);
    else
        root->Invoke(name.ToCStr(), nullptr, count ? &argument : nullptr, count);
    return true;
}
