#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "render/fill/QvxFillStyle.h"
#include "render/shape/QvxMorphRenderPath.h"
#include "render/shape/QvxPackedShape.h"
#include "render/shape/QvxShapeCharacter.h"
#include "render/stroke/QvxStrokeStyle.h"

// The character definition of DefineMorphShape and DefineMorphShape2: a shape that changes
// from a start outline to an end outline with the morph ratio of the character showing
// it. It keeps both outlines as packed shapes without styles, the pairs of start and end
// styles, the render paths laid out from the two outlines and a render shape whose
// styles and bounds every display refreshes for its ratio.
class QvxMorphCharacterDef : public QvxShapeCharacterDef
{
public:
    using FillArray = VArray<QvxFillStyle, VElementTraits<QvxFillStyle>, VOwnerStorage<258>>;
    using LineArray = VArray<QvxStrokeStyle, VElementTraits<QvxStrokeStyle>, VOwnerStorage<258>>;

    QvxMorphCharacterDef();

    // Reads the rest of the tag (after the character id). False when the outlines proved
    // corrupt or memory ran out; the definition then draws nothing.
    bool Read(QvxShapeLoadContext* load, uint32_t tagCode);

    // Draws the shape at the character's ratio: the render shape's bounds and styles are
    // interpolated, and on a mesh-cache miss the render paths too.
    void Display(QvxDisplayPass* pass, QvxDisplayCharacter* character) override;
    // Tests the point against the shape at the character's shown ratio (the ratio last
    // displayed without a character).
    bool HitTest(const VPointF& point, int testKind, QvxDisplayCharacter* character) override;
    // The start and end bounds interpolated for a ratio.
    VRectF BoundsAt(float ratio) const;
    // The bounds of the outline at a ratio, from its edges.
    void ComputeBoundAt(float ratio, VRectF* out);
    // Fills the mesh set from the render paths (filled in for the ratio being displayed).
    void Tessellate(QvxMeshSet* meshSet, float tolerance, QvxDisplayPass* pass, QvxScale9Mapping* mapping);
    // Clears the rectangle, then the bounds of the render paths.
    VRectF ComputeBounds() override;
    void ComputeBound(VRectF* out) override;
    // The bounds for a character's ratio, whatever was drawn last (or nothing yet).
    VRectF BoundsAtRatio(float ratio) override;
    VRectF ComputeBoundsAtRatio(float ratio) override;
    void CollectPaths(QvxFlatPathSet* set, float tolerance) override;
    QvxShapeBase* GetShape() override { return &m_renderShape; }

    const QvxPackedShape* StartShape() const { return m_startShape; }
    const QvxPackedShape* EndShape() const { return m_endShape; }
    const FillArray& StartFills() const { return m_startFills; }
    const FillArray& EndFills() const { return m_endFills; }
    const LineArray& StartLines() const { return m_startLines; }
    const LineArray& EndLines() const { return m_endLines; }
    const QvxMorphRenderPaths& RenderPaths() const { return m_renderPaths; }
    QvxPathStyledShape& RenderShape() { return m_renderShape; }

protected:
    ~QvxMorphCharacterDef() override;

private:
    // The render shape hands its tessellation to the definition, which owns the paths.
    class EmbeddedShape final : public QvxPathStyledShape
    {
    public:
        explicit EmbeddedShape(QvxMorphCharacterDef* owner) : m_owner(owner) {}
        ~EmbeddedShape() override = default;
        void Tessellate(QvxMeshSet* meshSet, float tolerance, QvxDisplayPass* pass,
                        QvxScale9Mapping* mapping) override
        {
            m_owner->Tessellate(meshSet, tolerance, pass, mapping);
        }

    private:
        QvxMorphCharacterDef* m_owner;
    };

    // The render paths for a ratio (nothing to do when they hold it already).
    void FillRenderPaths(float ratio);
    void InterpolateStyles(float ratio);

    bool ReadMorphFillStyle(QvxShapeLoadContext* load, uint32_t tagCode, QvxFillStyle* start, QvxFillStyle* end);

    EmbeddedShape m_renderShape;
    QvxPackedShape* m_startShape = nullptr;
    QvxPackedShape* m_endShape = nullptr;
    FillArray m_startFills;
    FillArray m_endFills;
    LineArray m_startLines;
    LineArray m_endLines;
    QvxMorphRenderPaths m_renderPaths;
    // The ratio last displayed, and the ratio the render paths hold (not a number while
    // they hold none).
    float m_displayRatio = 0.0f;
    float m_pathsRatio;
};
