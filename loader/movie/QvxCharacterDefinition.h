#pragma once

#include <cstdint>

#include "kernel/math/VPointF.h"
#include "kernel/math/VRectF.h"
#include "loader/resource/QvxResource.h"

class QvxCharacter;
class QvxDisplayCharacter;
class QvxDisplayPass;
class QvxMovieDefinition;

// The resource base of everything that can be placed on a display list. Definitions
// without geometry (movie data, sprite definitions) keep the defaults: they draw nothing,
// are never hit and have empty bounds.
class QvxCharacterDefinition : public QvxResource
{
public:
    virtual void Display(QvxDisplayPass* pass, QvxDisplayCharacter* character)
    {
        (void)pass;
        (void)character;
    }
    virtual bool HitTest(const VPointF& point, int testKind, QvxDisplayCharacter* character)
    {
        (void)point;
        (void)testKind;
        (void)character;
        return false;
    }
    // The stored bounds and the computed bounds, in twips.
    virtual VRectF Bounds() { return VRectF(); }
    virtual VRectF ComputeBounds() { return VRectF(); }
    // The same two for a character that shows the definition at the morph ratio `ratio`
    // (0 start, 1 end). Only a morph shape depends on it, and it answers without having
    // been drawn at that ratio.
    virtual VRectF BoundsAtRatio(float ratio)
    {
        (void)ratio;
        return Bounds();
    }
    virtual VRectF ComputeBoundsAtRatio(float ratio)
    {
        (void)ratio;
        return ComputeBounds();
    }
    // The SWF version of a movie data; 0 for the other definitions.
    virtual uint32_t Version() { return 0; }
    // A new character instance of this definition below `parent`, or null. The default
    // factory is the display list's plain character (the player registers it among the
    // part makers); without a player the base makes none, and callers treat null as a
    // failed allocation.
    virtual QvxCharacter* MakeInstance(QvxCharacter* parent, uint32_t characterId, QvxMovieDefinition* definition);

protected:
    ~QvxCharacterDefinition() override = default;
};
