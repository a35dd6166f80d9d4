/*
 * Holds the input-method rules that host handlers share: when a composition is finished, which
 * clicks leave the focus where it was, and where the candidate-list style is read and written.
 * OnMouseDown and OnFocusChange act only for a movie the handler is attached to, and both end a
 * composition through FinalizeComposition. OnFocusChange also tells the host when IME input has to
 * switch, with m_imeOff remembering the last state reported.
 */
#include "player/input/QvxImeHandler.h"

#include "kernel/QvxValue.h"
#include "kernel/text/VString.h"
#include "player/QvxEditTextField.h"
#include "player/QvxScriptCharacter.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"

QvxImeHandler::~QvxImeHandler()
{
    SetComposingField(nullptr);
}

void QvxImeHandler::SetComposingField(QvxScriptCharacter* field)
{
    if (field == m_composing)
        return;
    if (field)
        field->AddRef();
    // The member already names the new field when the old one is released, so code run by that
    // release does not find the old pointer here.
    QvxScriptCharacter* old = m_composing;
    m_composing = field;
    if (old)
        old->Release();
}

void QvxImeHandler::FinalizeComposition()
{
    // The host ends the composition while the field is still set, so GetComposingField can still
    // answer inside EndComposition.
    EndComposition();
    SetComposingField(nullptr);
}

void QvxImeHandler::OnMouseDown(QvxMovieRoot* root, uint32_t buttons, QvxCharacter* clicked)
{
    (void)buttons;
    if (!root || !IsAttachedTo(root) || !clicked || !m_composing)
        return;
    if (clicked == static_cast<QvxCharacter*>(m_composing))
        FinalizeComposition();
}

namespace
{
bool TakesIme(QvxScriptCharacter* character)
{
    if (!character || character->GetCharacterType() != kQvxCharacterEditText)
        return false;
    QvxEditTextField* field = character->AsEditTextField();
    return field && field->IsIMEEnabled();
}

bool HasMemberNamed(QvxScriptCharacter* character, const char* name)
{
    QvxMovieRoot* root = character->GetMovieRoot();
    VASRunContext* ctx = character->GetEnvironment();
    if (!root || !ctx)
        return false;
    const VASAtom atom = ctx->GetLookup().Intern(name);
    return !atom.IsNull() && character->HasMember(ctx->GetLookup(), atom, true);
}
} // namespace

bool QvxImeHandler::IsTextFieldFocused(QvxScriptCharacter* field)
{
    QvxMovieRoot* root = field ? field->GetMovieRoot() : nullptr;
    return root && root->IsFocusedCharacter(field, 0) && TakesIme(field);
}

bool QvxImeHandler::IsCandidateListActive()
{
    if (!m_root || !m_root->FindLevelSprite(kCandidateListLevel))
        return false;
    QvxValue value;
    if (!m_root->GetVariable(&value, kCandidateStateVariable))
        return false;
    // The kind is tested as well as the value, so a string "2" does not count as shown.
    return value.GetKind() == QvxValue::kNumber && value.GetNumber() == 2.0;
}

bool QvxImeHandler::SetCandidateListStyle(const VASImeCandidateStyle& style)
{
    if (!m_root)
        return false;
    // The root's copy is written even when no list is shown, and GetCandidateListStyle falls back
    // to it; a false answer then only means that no list took the style.
    m_root->SetImeCandidateListStyle(style);
    if (!IsCandidateListActive())
        return false;
    SetCandidateStyle(style);
    return true;
}

bool QvxImeHandler::GetCandidateListStyle(VASImeCandidateStyle* out)
{
    if (!m_root)
        return false;
    if (IsCandidateListActive())
        GetCandidateStyle(out);
    else
        m_root->GetImeCandidateListStyle(out);
    return true;
}

QvxScriptCharacter* QvxImeHandler::OnFocusChange(QvxMovieRoot* root, QvxScriptCharacter* oldFocus,
                                                 QvxScriptCharacter* newFocus, QvxCharacter* clicked)
{
    if (!root || !IsAttachedTo(root))
        return newFocus;
    if (oldFocus && oldFocus->GetCharacterType() == kQvxCharacterEditText)
    {
        if (!newFocus)
        {
            QvxScriptCharacter* script = clicked ? clicked->AsScriptCharacter() : nullptr;
            // A click that gives no new focus may have hit one of the IME's own windows. The
            // clicked path is tested first, then marker members on the character and its
            // ancestors, then the language bar and status window paths.
            if (script)
            {
                VString path;
                script->AppendTargetPath(&path);
                bool keep = IsImeWindowPath(path.ToCStr());
                for (QvxScriptCharacter* c = script; !keep && c;)
                {
                    keep = HasMemberNamed(c, "isLanguageBar") || HasMemberNamed(c, "isStatusWindow");
                    QvxCharacter* parent = c->QvxCharacter::GetParent();
                    c = parent ? parent->AsScriptCharacter() : nullptr;
                }
                if (!keep)
                    keep = IsLanguageBarPath(path.ToCStr()) || IsStatusWindowPath(path.ToCStr());
                // Returning here leaves both the composition and the IME on/off state untouched.
                if (keep)
                    return oldFocus;
            }
            FinalizeComposition();
        }
        else
            FinalizeComposition();
    }
    // The handler starts with IME input on; only changes are reported.
    const bool enable = TakesIme(newFocus);
    // m_imeOff starts false, so the first move to a character that takes no IME input calls
    // EnableIme(false), and a second such move calls nothing.
    if (enable != !m_imeOff)
    {
        EnableIme(enable);
        m_imeOff = !enable;
    }
    return newFocus;
}
