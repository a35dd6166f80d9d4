#pragma once

#include <cstdint>

#include "player/QvxCharacter.h"

class QvxCharacterDefinition;

// The display-list presence of a definition without an instance class of its own
// (shapes, morph shapes, static text): it draws, bounds and hit-tests through its
// definition. The definition is not counted: the movie definition keeps it alive.
class QvxPlainCharacter : public QvxCharacter
{
public:
    QvxPlainCharacter(QvxCharacterDefinition* definition, QvxCharacter* parent, uint32_t id);

    // The default instance factory: a plain character in the heap that owns the parent
    // (or the global heap without one), counted as "MovieClip"; null when memory ran out.
    static QvxPlainCharacter* MakeInstance(QvxCharacterDefinition* definition, QvxCharacter* parent, uint32_t id);

    QvxCharacterDefinition* GetDefinition() const override { return m_definition; }
    void Display(QvxDisplayPass* pass) override;
    // A morph keeps the shape it was drawn with until it is drawn again: a ratio a script
    // sets in between does not move its bounds and hit tests yet.
    float GetShownRatio() const override { return m_drawn ? m_drawnRatio : GetRatio(); }
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override;
    void GetRectBounds(VRectF* out, const VMatrix2D& matrix) const override;
    bool PointTest(const VPointF& point, uint32_t flags) override;
    using QvxCharacter::FindTopMostMouseTarget;
    // The sprite that acts as a button for a hit on this character (or any sprite
    // ancestor when `anySprite` is set), unless it is `excluded`; null on a miss, for a
    // mask and for a character that is not shown. A plain character is never the target
    // itself. The point is in the parent's coordinates.
    QvxCharacter* FindTopMostMouseTarget(const VPointF& point, QvxCharacter* excluded, bool anySprite);

protected:
    ~QvxPlainCharacter() override = default;

private:
    QvxCharacterDefinition* m_definition;
    float m_drawnRatio = 0.0f;
    bool m_drawn = false;
};
