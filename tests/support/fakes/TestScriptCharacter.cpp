/*
 * Provides a minimal character whose type, version and bounds come from the test. Questions about
 * the movie root and root character climb the parent chain, and the character answers them itself
 * only at the top.
 */
#include "tests/support/fakes/TestScriptCharacter.h"

TestScriptCharacter::TestScriptCharacter(QvxMovieRoot* root, QvxCharacter* parent, int objectType, uint8_t version)
    : QvxScriptCharacter(nullptr, parent, 1), m_root(root), m_objectType(objectType), m_version(version)
{
}

TestScriptCharacter* TestScriptCharacter::Create(QvxMovieRoot* root, QvxCharacter* parent, const VRectF& bounds,
                                                 int objectType, uint8_t version)
{
    TestScriptCharacter* character = new TestScriptCharacter(root, parent, objectType, version);
    if (character)
        character->bounds = bounds;
    return character;
}

uint32_t TestScriptCharacter::GetCharacterType() const
{
    switch (m_objectType)
    {
    case kVASObjectSprite:
        return kQvxCharacterSprite;
    case kVASObjectButton:
        return kQvxCharacterButton;
    case kVASObjectTextField:
        return kQvxCharacterEditText;
    // Any other object type counts as a plain character.
    default:
        return kQvxCharacterPlain;
    }
}

QvxMovieRoot* TestScriptCharacter::GetMovieRoot()
{
    QvxCharacter* parent = QvxCharacter::GetParent();
    // A parent takes precedence, so the root given to the constructor matters only for a character
    // without one.
    return parent ? parent->GetMovieRoot() : m_root;
}

QvxCharacter* TestScriptCharacter::GetRootMovieCharacter(bool lockRoot)
{
    QvxCharacter* parent = QvxCharacter::GetParent();
    if (parent)
        return parent->GetRootMovieCharacter(lockRoot);
    // At the top only a sprite can be the root movie; other types give null. lockRoot is merely
    // passed up the chain and has no effect here.
    return m_objectType == kVASObjectSprite ? this : nullptr;
}

void TestScriptCharacter::GetBounds(VRectF* out, const VMatrix2D& matrix) const
{
    // All-zero bounds mean no content. They skip the transform, so the matrix's translation cannot
    // turn them into a point somewhere else.
    if (bounds.left == 0 && bounds.top == 0 && bounds.right == 0 && bounds.bottom == 0)
    {
        *out = VRectF();
        return;
    }
    matrix.TransformRectBounds(*out, bounds);
}

bool TestScriptCharacter::OnEvent(const VASEventId& event)
{
    // Recorded in order of arrival, repeats included; the answer is false for every event.
    events.push_back(event.code);
    return false;
}
