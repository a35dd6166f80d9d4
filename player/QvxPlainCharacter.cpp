/*
 * Implements the display-list character that has no behaviour of its own: drawing, bounds and hit
 * tests are passed to its definition, at the morph ratio last drawn where a shape is measured. A
 * mouse search tests the character's own shape first and then climbs its parents for a sprite to
 * report.
 */
#include "player/QvxPlainCharacter.h"

#include <new>

#include "loader/movie/QvxCharacterDefinition.h"
#include "player/QvxScriptCharacter.h"

QvxPlainCharacter::QvxPlainCharacter(QvxCharacterDefinition* definition, QvxCharacter* parent, uint32_t id)
    : QvxCharacter(parent, id), m_definition(definition)
{
}

QvxPlainCharacter* QvxPlainCharacter::MakeInstance(QvxCharacterDefinition* definition, QvxCharacter* parent,
                                                   uint32_t id)
{
    void* memory = parent ? VMemory::GlobalHeap->AllocInOwnerHeap(parent, sizeof(QvxPlainCharacter),
                                                                  &VAllocInfo::MovieClip)
                          : VMemory::GlobalHeap->Alloc(sizeof(QvxPlainCharacter), &VAllocInfo::MovieClip);
    if (!memory)
        return nullptr;
    return new (memory) QvxPlainCharacter(definition, parent, id);
}

void QvxPlainCharacter::Display(QvxDisplayPass* pass)
{
    // Without a definition nothing counts as drawn, so the shown ratio keeps following the current
    // one.
    if (!m_definition)
        return;
    // Recorded before the definition draws, so a shown ratio read during drawing is already the
    // new one. Drawn at 0.25 and then set to 0.75, the character is still measured at 0.25 until
    // the next pass.
    m_drawnRatio = GetRatio();
    m_drawn = true;
    m_definition->Display(pass, this);
}

void QvxPlainCharacter::GetBounds(VRectF* out, const VMatrix2D& matrix) const
{
    if (!m_definition)
    {
        *out = VRectF();
        return;
    }
    matrix.TransformRectBounds(*out, m_definition->BoundsAtRatio(GetShownRatio()));
}

void QvxPlainCharacter::GetRectBounds(VRectF* out, const VMatrix2D& matrix) const
{
    if (!m_definition)
    {
        *out = VRectF();
        return;
    }
    matrix.TransformRectBounds(*out, m_definition->ComputeBoundsAtRatio(GetShownRatio()));
}

bool QvxPlainCharacter::PointTest(const VPointF& point, uint32_t flags)
{
    // Only the lowest flag bit reaches the definition: flags of 3 arrive as 1, flags of 2 as 0.
    return m_definition && m_definition->HitTest(point, int(flags & 1), this);
}

QvxCharacter* QvxPlainCharacter::FindTopMostMouseTarget(const VPointF& point, QvxCharacter* excluded, bool anySprite)
{
    if (!IsShown() || GetClipDepth() != 0)
        return nullptr;
    // 3D characters are picked through the movie root's projection, which comes with
    // the stage's display; in 2D the point goes through the inverse matrix.
    VPointF local;
    GetMatrix().InverseTransformPoint(local, point);
    if (!PointTest(local, 1))
        return nullptr;
    for (QvxCharacter* up = GetParent(); up && up->GetCharacterType() == kQvxCharacterSprite; up = up->GetParent())
    {
        QvxScriptCharacter* sprite = up->AsScriptCharacter();
        // The nearest sprite that qualifies settles the search: if it is the excluded one the
        // answer is null, and no sprite further up is tried.
        if (sprite && (anySprite || sprite->ActsAsButton()))
            return up != excluded ? up : nullptr;
    }
    return nullptr;
}
