/*
 * Holds a line's width, flags, colour and miter limit, plus an optional fill that the style owns.
 * The fill is a separate heap block, so copying a style duplicates it and destroying the style
 * frees it. Read takes a style from a shape tag's stream and, for solid and gradient fills, also
 * derives a plain colour, the one ApplyToRenderer passes on.
 */
#include "render/stroke/QvxStrokeStyle.h"

#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagCode.h"
#include "render/fill/QvxFillStyle.h"
#include "render/fill/QvxGradientDef.h"
#include "render/QvxRenderer.h"
#include "loader/QvxShapeLoadContext.h"

namespace
{
// The heap that holds a stroke style (a drawing canvas's are in its movie's heap, under
// the movie's memory ceiling), or null for one outside every heap.
VMemoryHeap* HeapOf(const QvxStrokeStyle* style)
{
    return VMemory::GlobalHeap ? VMemory::GlobalHeap->FindOwnerHeap(style) : nullptr;
}
}

QvxFillStyle* Qvx_NewFillStyle(VMemoryHeap* heap, const QvxFillStyle* copyOf)
{
    // HeapOf gives null for a style outside every heap; the global heap then serves the block.
    void* block = (heap ? heap : VMemory::GlobalHeap)->Alloc(sizeof(QvxFillStyle), &VAllocInfo::CharDefs);
    if (!block)
        return nullptr;
    return copyOf ? new (block) QvxFillStyle(*copyOf) : new (block) QvxFillStyle();
}

void Qvx_DeleteFillStyle(QvxFillStyle* fill)
{
    if (!fill)
        return;
    // The fill was built by placement new in a VMemory block, so destruction and release are
    // separate steps.
    fill->~QvxFillStyle();
    VMemory::Free(fill);
}

QvxStrokeStyle::QvxStrokeStyle(const QvxStrokeStyle& other)
    : m_width(other.m_width), m_flags(other.m_flags), m_color(other.m_color), m_miterLimit(other.m_miterLimit)
{
    if (other.m_ownFill)
        m_ownFill = Qvx_NewFillStyle(HeapOf(this), other.m_ownFill);
}

QvxStrokeStyle& QvxStrokeStyle::operator=(const QvxStrokeStyle& other)
{
    if (this == &other)
        return *this;
    // Copied before the old fill is dropped, and into this style's heap rather than the other's.
    QvxFillStyle* fill = other.m_ownFill ? Qvx_NewFillStyle(HeapOf(this), other.m_ownFill) : nullptr;
    DropOwnFill();
    m_width = other.m_width;
    m_flags = other.m_flags;
    m_color = other.m_color;
    m_miterLimit = other.m_miterLimit;
    m_ownFill = fill;
    return *this;
}

QvxStrokeStyle::~QvxStrokeStyle()
{
    DropOwnFill();
}

void QvxStrokeStyle::DropOwnFill()
{
    Qvx_DeleteFillStyle(m_ownFill);
    m_ownFill = nullptr;
}

QvxFillStyle* QvxStrokeStyle::AcquireFill()
{
    if (!m_ownFill)
        m_ownFill = Qvx_NewFillStyle(HeapOf(this));
    return m_ownFill;
}

bool QvxStrokeStyle::SetOwnFill(const QvxFillStyle& fill)
{
    // Copying first keeps the old fill when memory runs out, and lets the argument be this style's
    // own fill.
    QvxFillStyle* copy = Qvx_NewFillStyle(HeapOf(this), &fill);
    if (!copy)
        return false;
    DropOwnFill();
    m_ownFill = copy;
    return true;
}

// Takes ownership, so the fill must come from Qvx_NewFillStyle. Passing the current fill changes
// nothing; without that check it would be freed and then kept.
void QvxStrokeStyle::AdoptOwnFill(QvxFillStyle* fill)
{
    if (fill == m_ownFill)
        return;
    DropOwnFill();
    m_ownFill = fill;
}

void QvxStrokeStyle::Read(QvxShapeLoadContext* load, uint32_t tagCode)
{
    QvxStream* stream = load->GetCurrentStream();
    m_width = stream->ReadU16();
    if (tagCode == kQvxTagDefineShape4)
    {
        m_flags = stream->ReadU16();
        // Only miter joins have this extra word in the stream. It is 8.8 fixed point: 0x0300 is
        // 768 / 256 = 3.0.
        if ((m_flags & kQvxLineJoinMask) == kQvxLineJoinMiter)
            m_miterLimit = float(stream->ReadU16()) / 256.0f;
    }
    if (!(m_flags & kQvxLineHasFill))
    {
        VColor color = tagCode > kQvxTagDefineShape2 ? stream->ReadColorRgba() : stream->ReadColorRgb();
        m_color = color.argb;
        return;
    }
    QvxFillStyle* fill = Qvx_NewFillStyle(load->GetMovieHeap());
    if (!fill)
    {
        // No memory for the fill: it is read past, and the line keeps its colour.
        QvxFillStyle dropped;
        dropped.Read(load, tagCode);
        return;
    }
    fill->Read(load, tagCode);
    // A gradient lends the colour of its first record; other kinds of fill leave m_color as it
    // was.
    if (fill->IsSolid())
        m_color = fill->Color();
    else if (fill->IsGradient() && fill->Gradient() && fill->Gradient()->RecordCount() > 0)
        m_color = fill->Gradient()->Record(0).color;
    AdoptOwnFill(fill);
}

void QvxStrokeStyle::ApplyToRenderer(QvxRenderer* renderer) const
{
    renderer->SetLineColor(VColor{m_color});
}
