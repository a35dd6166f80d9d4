#pragma once

#include <cstdint>

#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VMatrix4x4.h"
#include "kernel/math/VRectF.h"

class QvxDisplayPass;
class QvxScale9Mapping;

// Bits of a character's flag word.
enum : uint32_t
{
    kQvxCharacterScale9 = 0x1,      // a scale-9 grid applies (the character's or an ancestor's)
    kQvxCharacterHitMiss = 0x4,     // the cached hit test missed
    kQvxCharacterHitCached = 0x8,   // the cached hit test hit
};

// Blend mode of a filter target.
constexpr uint32_t kQvxBlendFilterTarget = 13;

// What the display pass, shapes and morph shapes ask of a character instance they draw
// or hit-test: its placement (parent, matrices, colour transform, blend mode, morph
// ratio), its scale-9 grid and its cached hit test. The render part declares it; the
// display list's characters implement it.
class QvxDisplayCharacter
{
public:
    // Draws the character with the pass (a mask character draws its mask this way).
    virtual void Display(QvxDisplayPass* pass) = 0;
    // The character's own blend mode; 0 for a plain character.
    virtual uint32_t GetBlendMode() const = 0;
    // The bounds of the character's content mapped by `matrix` (twips); an empty
    // rectangle when it has none.
    virtual void GetBounds(VRectF* out, const VMatrix2D& matrix) const = 0;
    // The visible rectangle of the character's movie (twips); false when the character
    // belongs to no movie that has one.
    virtual bool GetVisibleRect(VRectF* out) const = 0;

    // The parent on the display list, or null at the root.
    virtual QvxDisplayCharacter* GetDisplayParent() const = 0;
    virtual const VMatrix2D& GetMatrix() const = 0;
    virtual const VColorTransform& GetColorTransform() const = 0;
    // Morph ratio: 0 shows the start shape, 1 the end shape.
    virtual float GetRatio() const = 0;
    // The ratio that bounds and hit tests answer for: what is on the screen, so the ratio
    // the character was last drawn at; before its first drawing its own ratio.
    virtual float GetShownRatio() const { return GetRatio(); }
    virtual uint32_t GetFlags() const = 0;
    // Whether the character asks to be drawn without edge anti-aliasing.
    virtual bool WantsNoEdgeAntialias() const = 0;

    // The character's own 3D matrices (null when it has none).
    virtual const VMatrix4x4* GetMatrix3D() const = 0;
    virtual const VMatrix4x4* GetPerspective() const = 0;
    virtual const VMatrix4x4* GetView() const = 0;
    // Whether the character (with `withAncestors` also one of its parents) has a 3D
    // matrix of its own.
    virtual bool Has3DTransform(bool withAncestors) const = 0;
    // The product of the matrices from the character up to the root (the character's
    // applied first), in 2D and in 4x4 form.
    virtual void ComputeWorldMatrix(VMatrix2D* out) const = 0;
    virtual void ComputeWorldMatrix3D(VMatrix4x4* out) const = 0;
    // The first blend mode above 2 from the character up its parents, or the root's.
    virtual uint32_t GetEffectiveBlendMode() const = 0;
    // The scale-9 mapping of the nearest character from this one up whose grid is set,
    // or null; one reference, for the caller.
    virtual QvxScale9Mapping* CreateScale9GridInfo(float scale) const = 0;

    // The cached result of the last exact hit test, kept for exactly one point.
    virtual bool HasCachedHitTest(float x, float y) const = 0;
    virtual bool CachedHitResult() const = 0;
    virtual void SetCachedHitTest(float x, float y, bool hit) = 0;

protected:
    ~QvxDisplayCharacter() = default;
};
