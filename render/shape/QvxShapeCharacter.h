#pragma once

#include <cstdint>

#include "loader/movie/QvxCharacterDefinition.h"
#include "render/shape/QvxPackedShape.h"
#include "render/shape/QvxPathShape.h"

class QvxFlatPathSet;
class QvxRendererState;

// The operations that the shape character definitions share: a definition with one shape
// (DefineShape characters, bitmaps shown as shapes, and the render shape of morph shapes).
class QvxShapeCharacterDef : public QvxCharacterDefinition
{
public:
    uint16_t TypeCode() const override { return kQvxResourceShape; }
    void Display(QvxDisplayPass* pass, QvxDisplayCharacter* character) override;
    bool HitTest(const VPointF& point, int testKind, QvxDisplayCharacter* character) override;
    // The shape's bounds field, and its Bounds.
    VRectF Bounds() override;
    VRectF ComputeBounds() override;

    virtual void SetRectBounds(const VRectF& rect) { GetShape()->SetRectBounds(rect); }
    // Builds the shape's kept mesh set for one display scale while the movie loads.
    virtual void PreTessellate(float displayScale, QvxRendererState* renderer);
    virtual void ComputeBound(VRectF* out) { GetShape()->ComputeBound(out); }
    virtual void CollectPaths(QvxFlatPathSet* set, float tolerance) { GetShape()->CollectPaths(set, tolerance); }
    virtual uint32_t GeometricHash() { return Qvx_GeometricHash(GetShape()); }
    // Compares with the shape of another shape definition.
    virtual bool SameGeometryAs(QvxShapeCharacterDef* other)
    {
        return other && Qvx_SameGeometry(GetShape(), other->GetShape());
    }
    virtual QvxShapeBase* GetShape() = 0;
    QvxShapePathIteratorObject* NewPathIterator() { return GetShape()->NewPathIterator(); }
    const void* PathSource() { return GetShape()->PathSource(); }
    bool HoldsPathData() { return GetShape()->HoldsPathData(); }
    void GetPathSizes(uint32_t* first, uint32_t* second) { GetShape()->GetPathSizes(first, second); }

protected:
    ~QvxShapeCharacterDef() override = default;
};

// A DefineShape character.
class QvxPackedShapeCharacter : public QvxShapeCharacterDef
{
public:
    QvxPackedShapeCharacter() = default;

    QvxShapeBase* GetShape() override { return &m_shape; }
    QvxPackedStyledShape& Shape() { return m_shape; }
    // Reads the body of a DefineShape tag (after the character id).
    bool Read(QvxShapeLoadContext* load, uint32_t tagCode, int64_t length)
    {
        return m_shape.ReadSwf(load, tagCode, length, true);
    }

protected:
    ~QvxPackedShapeCharacter() override = default;

private:
    class EmbeddedShape final : public QvxPackedStyledShape
    {
    public:
        ~EmbeddedShape() override = default;
    };
    EmbeddedShape m_shape;
};

// A bitmap shown as a shape (a plain image file loaded as a movie).
class QvxPathShapeCharacter : public QvxShapeCharacterDef
{
public:
    QvxPathShapeCharacter() = default;

    QvxShapeBase* GetShape() override { return &m_shape; }
    QvxPathStyledShape& Shape() { return m_shape; }

protected:
    ~QvxPathShapeCharacter() override = default;

private:
    class EmbeddedShape final : public QvxPathStyledShape
    {
    public:
        ~EmbeddedShape() override = default;
    };
    EmbeddedShape m_shape;
};
