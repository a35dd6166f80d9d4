#include "render/shape/QvxMorphCharacterDef.h"

#include <cmath>
#include <initializer_list>
#include <new>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/states/QvxLogState.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagCode.h"
#include "render/QvxDisplayCharacter.h"
#include "render/QvxDisplayPass.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/mesh/QvxMeshGenContext.h"
#include "render/mesh/QvxMeshSet.h"
#include "render/QvxScale9Mapping.h"
#include "render/mesh/QvxTessellationCache.h"
#include "render/fill/QvxGradientDef.h"
#include "loader/QvxShapeLoadContext.h"
#include "render/shape/QvxShapeReader.h"

namespace
{
QvxPackedShape* NewPackedShape(const void* owner)
{
    void* block = VMemory::GlobalHeap->AllocInOwnerHeap(owner, sizeof(QvxPackedShape), &VAllocInfo::CharDefs);
    return block ? new (block) QvxPackedShape() : nullptr;
}

void ShapeTrace(QvxStream* stream, QvxLogState* log, const char* text)
{
    if (stream->IsShapeTraceOn())
        QvxLogState::Log(log, kQvxLogShapeParse, "%s", text);
}

// Count of a style array: a byte, 0xFF announcing a 16-bit count.
uint32_t ReadCount(QvxStream* stream)
{
    uint32_t n = stream->ReadU8();
    if (n == 0xFF)
        n = stream->ReadU16();
    return n;
}
}

QvxMorphCharacterDef::QvxMorphCharacterDef() : m_renderShape(this), m_pathsRatio(std::nanf(""))
{
    m_startShape = NewPackedShape(this);
    m_endShape = NewPackedShape(this);
}

QvxMorphCharacterDef::~QvxMorphCharacterDef()
{
    if (m_startShape)
        m_startShape->Release();
    if (m_endShape)
        m_endShape->Release();
}

bool QvxMorphCharacterDef::ReadMorphFillStyle(QvxShapeLoadContext* load, uint32_t tagCode, QvxFillStyle* start,
                                              QvxFillStyle* end)
{
    QvxStream* stream = load->GetCurrentStream();
    uint8_t type = stream->ReadU8();
    stream->TraceParse("morph fill style type = 0x%X\n", unsigned(type));
    start->SetType(type);
    end->SetType(type);
    start->SetFlags(0);
    end->SetFlags(0);

    if (type == kQvxFillSolid)
    {
        VColor a = stream->ReadColorRgba();
        VColor b = stream->ReadColorRgba();
        if (stream->IsParseTraceOn())
        {
            stream->TraceParse("morph fill style begin color: ");
            stream->TraceColor(a);
            stream->TraceParse("morph fill style end color: ");
            stream->TraceColor(b);
        }
        start->SetColor(a.argb);
        end->SetColor(b.argb);
        if (a.Alpha() < 255)
            start->SetFlags(kQvxFillTranslucent);
        if (b.Alpha() < 255)
            end->SetFlags(kQvxFillTranslucent);
        return true;
    }

    if (type & kQvxFillGradientBit)
    {
        VMatrix2D startMatrix, endMatrix;
        stream->ReadAffineMatrix(&startMatrix);
        stream->ReadAffineMatrix(&endMatrix);
        uint8_t spec = stream->ReadU8();
        uint16_t count = spec;
        bool linearRgb = false;
        if (tagCode == kQvxTagDefineMorphShape2 || type == kQvxFillFocalGradient)
        {
            count = spec & 0x0F;
            linearRgb = (spec & 0x10) != 0;
        }
        QvxGradientDef* a = new QvxGradientDef(type, count, linearRgb);
        QvxGradientDef* b = new QvxGradientDef(type, count, linearRgb);
        bool made = a && b && a->RecordCount() == count && b->RecordCount() == count;
        uint8_t flags = linearRgb ? kQvxFillLinearRgb : 0;
        for (uint32_t i = 0; i < count; ++i)
        {
            uint8_t ra = stream->ReadU8();
            VColor ca = stream->ReadColorRgba();
            uint8_t rb = stream->ReadU8();
            VColor cb = stream->ReadColorRgba();
            if (ca.Alpha() < 255 || cb.Alpha() < 255)
                flags |= kQvxFillTranslucent;
            if (made)
            {
                a->Record(i) = {ra, ca.argb};
                b->Record(i) = {rb, cb.argb};
            }
        }
        stream->TraceParse("morph fsr: numGradients = %d\n", int(count));
        if (type == kQvxFillFocalGradient)
        {
            float fa = float(stream->ReadS16()) / 256.0f;
            float fb = float(stream->ReadS16()) / 256.0f;
            if (made)
            {
                a->SetFocalPoint(fa);
                b->SetFocalPoint(fb);
            }
        }
        if (made)
        {
            VMatrix2D identity;
            start->SetGradient(type, a, identity);
            end->SetGradient(type, b, identity);
            start->SetMatrix(startMatrix);
            end->SetMatrix(endMatrix);
            start->SetFlags(flags);
            end->SetFlags(flags);
        }
        else
        {
            start->SetType(kQvxFillSolid);
            end->SetType(kQvxFillSolid);
        }
        if (a)
            a->Release();
        if (b)
            b->Release();
        return true;
    }

    if (type & kQvxFillBitmapBit)
    {
        uint16_t id = stream->ReadU16();
        stream->TraceParse("morph fsr BitmapChar = %d\n", int(id));
        start->Image().Clear();
        load->HandleById(&start->Image(), id);
        end->Image() = start->Image();
        VMatrix2D startMatrix, endMatrix;
        stream->ReadAffineMatrix(&startMatrix);
        stream->ReadAffineMatrix(&endMatrix);
        start->SetMatrix(startMatrix);
        end->SetMatrix(endMatrix);
        start->SetFlags(kQvxFillTranslucent);
        end->SetFlags(kQvxFillTranslucent);
    }
    return true;
}

bool QvxMorphCharacterDef::Read(QvxShapeLoadContext* load, uint32_t tagCode)
{
    QvxStream* stream = load->GetCurrentStream();
    QvxLogState* log = load->GetLog();
    if (!m_startShape || !m_endShape)
        return false;

    VRectF startBounds, endBounds, startEdges, endEdges;
    stream->ReadRectangle(&startBounds);
    stream->ReadRectangle(&endBounds);
    if (tagCode == kQvxTagDefineMorphShape2)
    {
        stream->ReadRectangle(&startEdges);
        stream->ReadRectangle(&endEdges);
        stream->ReadU8();
    }
    else
    {
        startEdges = startBounds;
        endEdges = endBounds;
    }
    m_startShape->SetBoundsField(startBounds);
    m_startShape->SetRectBounds(startEdges);
    m_endShape->SetBoundsField(endBounds);
    m_endShape->SetRectBounds(endEdges);

    uint32_t offset = stream->ReadU32();
    const int64_t endEdgesAt = stream->Tell() + int64_t(offset);

    // Counts are checked against the bytes left before anything is allocated for them.
    uint32_t fillCount = ReadCount(stream);
    if (int64_t(fillCount) > Qvx_StreamBytesLeft(stream) || !m_startFills.Resize(fillCount) ||
        !m_endFills.Resize(fillCount))
    {
        m_startFills.Clear();
        m_endFills.Clear();
        QvxLogState::LogWarning(log, "Error: Corrupted shape detected in file %s\n", stream->GetFileName().ToCStr());
        return false;
    }
    for (uint32_t i = 0; i < fillCount; ++i)
        ReadMorphFillStyle(load, tagCode, &m_startFills[i], &m_endFills[i]);

    uint32_t lineCount = ReadCount(stream);
    if (int64_t(lineCount) > Qvx_StreamBytesLeft(stream) || !m_startLines.Resize(lineCount) ||
        !m_endLines.Resize(lineCount))
    {
        m_startLines.Clear();
        m_endLines.Clear();
        QvxLogState::LogWarning(log, "Error: Corrupted shape detected in file %s\n", stream->GetFileName().ToCStr());
        return false;
    }
    for (uint32_t i = 0; i < lineCount; ++i)
    {
        QvxStrokeStyle& a = m_startLines[i];
        QvxStrokeStyle& b = m_endLines[i];
        a.SetWidth(stream->ReadU16());
        b.SetWidth(stream->ReadU16());
        uint16_t flags = 0;
        if (tagCode == kQvxTagDefineMorphShape2)
        {
            flags = stream->ReadU16();
            a.SetLineFlags(flags);
            b.SetLineFlags(flags);
            if ((flags & kQvxLineJoinMask) == kQvxLineJoinMiter)
            {
                float limit = float(stream->ReadU16()) / 256.0f;
                a.SetMiterLimit(limit);
                b.SetMiterLimit(limit);
            }
        }
        if (flags & kQvxLineHasFill)
        {
            QvxFillStyle* fa = a.AcquireFill();
            QvxFillStyle* fb = b.AcquireFill();
            QvxFillStyle droppedA, droppedB;
            ReadMorphFillStyle(load, tagCode, fa ? fa : &droppedA, fb ? fb : &droppedB);
            for (QvxStrokeStyle* line : {&a, &b})
            {
                const QvxFillStyle* fill = line->OwnFill();
                if (!fill)
                    continue;
                // A gradient line is drawn in its first colour; a solid fill gives its
                // colour; a bitmap line has none of its own.
                if (fill->IsGradient() && fill->Gradient() && fill->Gradient()->RecordCount() > 0)
                    line->SetColor(fill->Gradient()->Record(0).color);
                else if (fill->IsSolid())
                    line->SetColor(fill->Color());
                else
                    line->SetColor(0);
            }
        }
        else
        {
            a.SetColor(stream->ReadColorRgba().argb);
            b.SetColor(stream->ReadColorRgba().argb);
        }
    }

    // End edges before the position: the tag ends here and draws nothing. Past the end of
    // the tag (or of the data) the outlines cannot be read: a corrupt shape.
    const int64_t here = stream->Tell();
    if (endEdgesAt < here)
        return true;
    const int64_t left = Qvx_StreamBytesLeft(stream);
    if (endEdgesAt - here > left || stream->IsPastEnd())
    {
        QvxLogState::LogWarning(log, "Error: Corrupted shape detected in file %s\n", stream->GetFileName().ToCStr());
        return false;
    }
    ShapeTrace(stream, log, "QvxMorphCharacterDef, first shape:\n");
    bool ok = m_startShape->ReadSwfGlyph(load, tagCode, endEdgesAt - here, false, nullptr);
    ShapeTrace(stream, log, "QvxMorphCharacterDef, second shape:\n");
    if (stream->Seek(endEdgesAt) < 0)
        return false;
    // The end edges fill the rest of the tag.
    int64_t rest = Qvx_StreamBytesLeft(stream);
    if (rest == INT64_MAX)
        rest = 0;
    if (ok)
        ok = m_endShape->ReadSwfGlyph(load, tagCode, rest, false, nullptr);
    if (!ok)
        return false;

    // One render style per morph style: the start's type, no gradient, no image.
    QvxPathStyledShape::FillArray& fills = m_renderShape.Fills();
    QvxPathStyledShape::LineArray& lines = m_renderShape.Lines();
    if (!fills.Resize(fillCount) || !lines.Resize(lineCount))
        return false;
    for (uint32_t i = 0; i < fillCount; ++i)
        fills[i].SetType(m_startFills[i].Type());
    return Qvx_LayoutMorphPaths(m_startShape, m_endShape, fillCount, lineCount, &m_renderPaths);
}

namespace
{
float Mix(float s, float e, float t)
{
    return s + t * (e - s);
}

// Channels rounded as colours blend: trunc(s + (e - s) x t + 0.5).
uint32_t MixColor(uint32_t a, uint32_t b, float t)
{
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const float s = float(a >> shift & 0xFF);
        const float e = float(b >> shift & 0xFF);
        float v = s + (e - s) * t + 0.5f;
        v = v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
        out |= uint32_t(v) << shift;
    }
    return out;
}

// A ratio as drawn: not a number counts as the start, and beyond the ends is clamped
// so that interpolated widths and colours stay in range.
float DrawnRatio(float t)
{
    return t >= 0.0f ? (t <= 1.0f ? t : 1.0f) : 0.0f;
}
}

VRectF QvxMorphCharacterDef::BoundsAt(float t) const
{
    VRectF s = m_startShape ? m_startShape->BoundsField() : VRectF();
    VRectF e = m_endShape ? m_endShape->BoundsField() : VRectF();
    return VRectF{Mix(s.left, e.left, t), Mix(s.top, e.top, t), Mix(s.right, e.right, t), Mix(s.bottom, e.bottom, t)};
}

void QvxMorphCharacterDef::InterpolateStyles(float t)
{
    QvxPathStyledShape::FillArray& fills = m_renderShape.Fills();
    for (uint32_t i = 0; i < fills.Size() && i < m_startFills.Size() && i < m_endFills.Size(); ++i)
        fills[i].Interpolate(m_startFills[i], m_endFills[i], t);
    QvxPathStyledShape::LineArray& lines = m_renderShape.Lines();
    for (uint32_t i = 0; i < lines.Size() && i < m_startLines.Size() && i < m_endLines.Size(); ++i)
    {
        const QvxStrokeStyle& a = m_startLines[i];
        const QvxStrokeStyle& b = m_endLines[i];
        QvxStrokeStyle& line = lines[i];
        line.SetLineFlags(a.LineFlags());
        line.SetMiterLimit(a.MiterLimit());
        line.SetWidth(uint16_t(Mix(float(a.Width()), float(b.Width()), t) + 0.5f));
        line.SetColor(MixColor(a.Color(), b.Color(), t));
        if (a.OwnFill())
            if (QvxFillStyle* own = line.AcquireFill())
                own->Interpolate(*a.OwnFill(), b.OwnFill() ? *b.OwnFill() : *a.OwnFill(), t);
    }
}

void QvxMorphCharacterDef::FillRenderPaths(float t)
{
    if (t == m_pathsRatio || !m_startShape || !m_endShape)
        return;
    Qvx_FillMorphPaths(m_startShape, m_endShape, t, &m_renderPaths);
    m_pathsRatio = t;
}

void QvxMorphCharacterDef::Display(QvxDisplayPass* pass, QvxDisplayCharacter* character)
{
    if (!pass || !character)
        return;
    const float t = DrawnRatio(character->GetRatio());
    m_displayRatio = t;
    m_renderShape.SetBoundsField(BoundsAt(t));
    m_renderShape.AddFlags(kQvxShapeBoundsValid);
    InterpolateStyles(t);

    QvxShapeDisplayContext context;
    if (!m_renderShape.PrepareDisplayContext(&context, pass, character))
        return;
    context.morph = true;
    context.ratio = t;
    m_renderShape.Display(context, character->WantsNoEdgeAntialias(), character);
}

void QvxMorphCharacterDef::Tessellate(QvxMeshSet* meshSet, float tolerance, QvxDisplayPass* pass,
                                      QvxScale9Mapping* mapping)
{
    FillRenderPaths(m_displayRatio);
    QvxFlatPathSet* shared = nullptr;
    if (pass)
        if (QvxTessellationCacheState* cache = pass->GetMeshCache())
            if (QvxMeshGenContext* gen = cache->Context())
                shared = &gen->m_paths;
    QvxFlatPathSet* own = shared ? nullptr : new QvxFlatPathSet();
    QvxFlatPathSet* set = shared ? shared : own;
    if (!set)
        return;
    set->Reset();
    set->SetTolerance(tolerance);
    set->m_tessellationFlag = (m_renderShape.Flags() & kQvxShapeNonZero) ? 1 : 0;
    if (mapping)
        mapping->Setup();
    if (m_renderShape.Flags() & kQvxShapeBoundsValid)
    {
        VRectF bounds = m_renderShape.BoundsField();
        if (mapping)
            bounds = mapping->MapBounds(bounds);
        meshSet->UpdateCoordScale(bounds, m_renderShape.ScaleValue());
    }
    for (const QvxMorphRenderPath& path : m_renderPaths)
    {
        set->BeginPathAt(path.fill0 - 1, path.fill1 - 1, path.line - 1, path.startX, path.startY);
        for (const QvxMorphEdge& e : path.edges)
            set->AddQuadCurve(e.controlX, e.controlY, e.anchorX, e.anchorY);
    }
    if (set->PathCount())
        m_renderShape.TessellatePathSet(meshSet, *set, pass, mapping);
    set->Reset();
    if (mapping && mapping->HasFillExtents())
    {
        mapping->ComputeFillMatrices();
        VArray<VMatrix2D> matrices;
        if (const VMatrix2D* data = mapping->FillMatricesData(&matrices))
            meshSet->SetFillMatrices(data, matrices.Size());
    }
    delete own;
}

bool QvxMorphCharacterDef::HitTest(const VPointF& point, int testKind, QvxDisplayCharacter* character)
{
    // The character's shown ratio decides: the render shape holds whatever was drawn
    // last, possibly for another instance.
    const float t = character ? DrawnRatio(character->GetShownRatio()) : m_displayRatio;
    // A morph without outlines draws nothing and is never hit.
    if (m_renderPaths.IsEmpty())
        return false;
    QvxScale9Mapping* mapping = nullptr;
    if (character && (character->GetFlags() & kQvxCharacterScale9))
        if ((mapping = character->CreateScale9GridInfo(1.0f)) != nullptr)
            mapping->Setup();
    VRectF bounds = BoundsAt(t);
    if (mapping)
        bounds = mapping->MapBounds(bounds);
    bool hit = false;
    if (point.x >= bounds.left && point.x <= bounds.right && point.y >= bounds.top && point.y <= bounds.bottom)
    {
        hit = true;
        if (testKind != 0)
        {
            FillRenderPaths(t);
            QvxFlatPathSet* set = new QvxFlatPathSet();
            hit = false;
            if (set)
            {
                CollectPaths(set, 10.0f);
                if (mapping)
                    for (uint32_t i = 0; i < set->PointCount(); ++i)
                    {
                        VPointF& p = set->Point(i);
                        mapping->MapPoint(&p.x, &p.y);
                    }
                hit = set->HitTest(point.x, point.y, (m_renderShape.Flags() & kQvxShapeNonZero) != 0);
                delete set;
            }
        }
    }
    if (mapping)
        mapping->Release();
    return hit;
}

void QvxMorphCharacterDef::ComputeBoundAt(float ratio, VRectF* out)
{
    FillRenderPaths(DrawnRatio(ratio));
    ComputeBound(out);
}

VRectF QvxMorphCharacterDef::BoundsAtRatio(float ratio)
{
    return BoundsAt(DrawnRatio(ratio));
}

VRectF QvxMorphCharacterDef::ComputeBoundsAtRatio(float ratio)
{
    VRectF rect;
    ComputeBoundAt(ratio, &rect);
    return rect;
}

VRectF QvxMorphCharacterDef::ComputeBounds()
{
    VRectF rect;
    ComputeBound(&rect);
    return rect;
}

void QvxMorphCharacterDef::ComputeBound(VRectF* out)
{
    VRectF rect{1e10f, 1e10f, -1e10f, -1e10f};
    for (const QvxMorphRenderPath& path : m_renderPaths)
    {
        VPointF p0{path.startX, path.startY};
        Qvx_ExtendBoundsByCurve(&rect, p0, p0, p0);
        for (const QvxMorphEdge& e : path.edges)
        {
            VPointF anchor{e.anchorX, e.anchorY};
            Qvx_ExtendBoundsByCurve(&rect, p0, VPointF{e.controlX, e.controlY}, anchor);
            p0 = anchor;
        }
    }
    *out = rect;
}

void QvxMorphCharacterDef::CollectPaths(QvxFlatPathSet* set, float tolerance)
{
    set->Reset();
    set->SetTolerance(tolerance);
    for (const QvxMorphRenderPath& path : m_renderPaths)
    {
        set->BeginPathAt(path.fill0 - 1, path.fill1 - 1, path.line - 1, path.startX, path.startY);
        for (const QvxMorphEdge& e : path.edges)
            set->AddQuadCurve(e.controlX, e.controlY, e.anchorX, e.anchorY);
    }
}
