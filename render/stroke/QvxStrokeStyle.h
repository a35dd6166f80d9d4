#pragma once

#include <cstdint>

#include "kernel/containers/VContainerPolicies.h"

class QvxFillStyle;
class QvxRenderer;
class QvxShapeLoadContext;
class VMemoryHeap;

// Line style flags.
enum : uint16_t
{
    kQvxLinePixelHinting = 0x0001,
    kQvxLineNoVScale = 0x0002,
    kQvxLineNoHScale = 0x0004,
    kQvxLineHasFill = 0x0008,
    kQvxLineJoinMask = 0x0030,  // 0 round, 1 bevel, 2 miter
    kQvxLineStartCapMask = 0x00C0, // 0 round, 1 none, 2 square
    kQvxLineEndCapMask = 0x0300,
    kQvxLineNoClose = 0x0400,
};

constexpr uint16_t kQvxLineJoinBevel = 0x0010;
constexpr uint16_t kQvxLineJoinMiter = 0x0020;

// How a path is stroked: width, colour or an own fill, caps, joins, miter limit, hinting
// and scaling. Copies own separate copies of the own fill.
class QvxStrokeStyle
{
public:
    QvxStrokeStyle() = default;
    QvxStrokeStyle(const QvxStrokeStyle& other);
    QvxStrokeStyle& operator=(const QvxStrokeStyle& other);
    ~QvxStrokeStyle();

    uint16_t Width() const { return m_width; }
    void SetWidth(uint16_t width) { m_width = width; }
    uint32_t Color() const { return m_color; }
    void SetColor(uint32_t argb) { m_color = argb; }
    uint16_t LineFlags() const { return m_flags; }
    void SetLineFlags(uint16_t flags) { m_flags = flags; }
    uint32_t Join() const { return (m_flags & kQvxLineJoinMask) >> 4; }
    float MiterLimit() const { return m_miterLimit; }
    void SetMiterLimit(float limit) { m_miterLimit = limit; }
    // The fill of a gradient or bitmap line, or null.
    const QvxFillStyle* OwnFill() const { return m_ownFill; }
    QvxFillStyle* OwnFill() { return m_ownFill; }

    // The own fill, made (solid, identity matrix) on first use; null without memory.
    QvxFillStyle* AcquireFill();
    // Replaces the own fill by a copy of `fill`; false without memory.
    bool SetOwnFill(const QvxFillStyle& fill);
    // Takes over a fill made in some heap (the readers make own fills in the movie's).
    void AdoptOwnFill(QvxFillStyle* fill);

    // Reads one LINESTYLE (LINESTYLE2 for DefineShape4) record.
    void Read(QvxShapeLoadContext* load, uint32_t tagCode);

    // Gives the renderer the line colour.
    void ApplyToRenderer(QvxRenderer* renderer) const;

private:
    void DropOwnFill();

    uint16_t m_width = 0;
    uint16_t m_flags = 0;
    uint32_t m_color = 0;
    QvxFillStyle* m_ownFill = nullptr;
    float m_miterLimit = 1.0f;
};

template <>
struct VIsBitwiseRelocatable<QvxStrokeStyle> : std::true_type
{
};

// A fill style in a heap block of its own (own fills of line styles); null without memory.
QvxFillStyle* Qvx_NewFillStyle(VMemoryHeap* heap, const QvxFillStyle* copyOf = nullptr);
void Qvx_DeleteFillStyle(QvxFillStyle* fill);
