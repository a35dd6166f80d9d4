/*
 * Forwards a shape character's display, hit test, bounds and pre-tessellation to the shape from
 * GetShape; any non-zero test kind asks for the exact hit test.
 */
#include "render/shape/QvxShapeCharacter.h"

void QvxShapeCharacterDef::Display(QvxDisplayPass* pass, QvxDisplayCharacter* character)
{
    if (pass && character)
        GetShape()->DisplayCharacter(pass, character);
}

bool QvxShapeCharacterDef::HitTest(const VPointF& point, int testKind, QvxDisplayCharacter* character)
{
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
    QvxShapeBase* shape = GetShape();
    // Passes the same stroke extent that QvxShapeBase::Tessellate gives to TessellateImpl.
    shape->PreTessellateImpl(displayScale, renderer, shape->ScaleValue());
}
