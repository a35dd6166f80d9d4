#include "player/QvxCharacter.h"

#include <new>

#include "render/QvxScale9Mapping.h"

QvxCharacter::~QvxCharacter()
{
    delete m_3d;
}

void QvxCharacter::GetBounds(VRectF* out, const VMatrix2D& matrix) const
{
    (void)matrix;
    *out = VRectF();
}

bool QvxCharacter::GetVisibleRect(VRectF* out) const
{
    (void)out;
    return false;
}

bool QvxCharacter::Set3D(int which, const VMatrix4x4* matrix)
{
    if (!matrix)
    {
        if (m_3d)
            m_3d->has[which] = false;
        return true;
    }
    if (!m_3d)
    {
        m_3d = new (VInOwnerHeap{this}) Matrices3D;
        if (!m_3d)
            return false;
    }
    m_3d->matrix[which] = *matrix;
    m_3d->has[which] = true;
    return true;
}

bool QvxCharacter::Has3DTransform(bool withAncestors) const
{
    for (const QvxCharacter* c = this; c; c = c->m_parent)
    {
        if (c->GetMatrix3D())
            return true;
        if (!withAncestors)
            break;
    }
    return false;
}

void QvxCharacter::ComputeWorldMatrix(VMatrix2D* out) const
{
    VMatrix2D world = m_matrix;
    for (const QvxCharacter* c = m_parent; c; c = c->m_parent)
        world.MultiplyLeft(c->m_matrix);
    *out = world;
}

void QvxCharacter::ComputeWorldMatrix3D(VMatrix4x4* out) const
{
    VMatrix4x4 world;
    for (const QvxCharacter* c = this; c; c = c->m_parent)
    {
        // A level's own 3D matrix applies before its 2D placement, as the display pass
        // composes them.
        VMatrix4x4 level;
        level.SetFromMatrix2D(c->m_matrix);
        if (const VMatrix4x4* own = c->GetMatrix3D())
            level.SetProduct(*own, level);
        // Points are row vectors: the lower level applies first.
        world.SetProduct(world, level);
    }
    *out = world;
}

const VMatrix4x4* QvxCharacter::FindPerspectiveMatrix3D() const
{
    for (const QvxCharacter* c = this; c; c = c->m_parent)
        if (const VMatrix4x4* m = c->GetPerspective())
            return m;
    return nullptr;
}

const VMatrix4x4* QvxCharacter::FindViewMatrix3D() const
{
    for (const QvxCharacter* c = this; c; c = c->m_parent)
        if (const VMatrix4x4* m = c->GetView())
            return m;
    return nullptr;
}

uint32_t QvxCharacter::GetEffectiveBlendMode() const
{
    uint32_t mode = 0;
    for (const QvxCharacter* c = this; c; c = c->m_parent)
    {
        mode = c->GetBlendMode();
        if (mode > 2)
            return mode;
    }
    return mode;
}

void QvxCharacter::SetScale9Grid(const VRectF* grid)
{
    m_hasScale9Grid = grid != nullptr;
    m_scale9Grid = grid ? *grid : VRectF();
    if (grid)
        m_flags |= kQvxCharacterScale9;
}

QvxScale9Mapping* QvxCharacter::CreateScale9GridInfo(float scale) const
{
    VMatrix2D inner;
    for (const QvxCharacter* c = this; c; c = c->m_parent)
    {
        if (const VRectF* grid = c->GetScale9Grid())
        {
            VRectF bounds;
            VMatrix2D identity;
            c->GetBounds(&bounds, identity);
            // The mapping takes the grid as left, top, width and height.
            const VRectF cell{grid->left, grid->top, grid->right - grid->left, grid->bottom - grid->top};
            return new (VInOwnerHeap{this}) QvxScale9Mapping(cell, c->m_matrix, inner, scale, bounds);
        }
        // Matrices between the drawn character and the grid character; the lower one
        // applies first.
        inner.MultiplyLeft(c->m_matrix);
    }
    return nullptr;
}

void QvxCharacter::SetCachedHitTest(float x, float y, bool hit)
{
    m_hitX = x;
    m_hitY = y;
    m_flags = (m_flags & ~(kQvxCharacterHitCached | kQvxCharacterHitMiss)) |
              (hit ? kQvxCharacterHitCached : kQvxCharacterHitMiss);
}
