/*
 * Forwards hit tests and bounds queries to the shape returned by GetShape, while display and
 * pre-tessellation do nothing here.
 */
#include "render/QvxShapeCharacter.h"

void QvxShapeCharacterDef::Display(QvxDisplayPass* pass, QvxCharacter* character)
{
    // Shapes are drawn through their meshes, which the display code builds.
    (void)pass;
    (void)character;
}

bool QvxShapeCharacterDef::HitTest(const VPointF& point, int testKind, QvxCharacter* character)
{
    // A nonzero testKind reaches the shape as true, so kinds 1 and 2 give the same test.
    return GetShape()->HitTest(point, testKind != 0, character);
}

VRectF QvxShapeCharacterDef::Bounds()
{
    return GetShape()->BoundsField();
}

VRectF QvxShapeCharacterDef::ComputeBounds()
{
    VRectF rect;
    GetShape()->Bounds(&rect);
    return rect;
}

void QvxShapeCharacterDef::PreTessellate(float displayScale, QvxRendererState* renderer)
{
    (void)displayScale;
    (void)renderer;
}
