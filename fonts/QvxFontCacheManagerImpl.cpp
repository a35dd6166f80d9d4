#include "fonts/QvxFontCacheManagerImpl.h"

#include <cmath>

#include "fonts/QvxTypeface.h"
#include "loader/QvxLogState.h"
#include "render/QvxPathShape.h"
#include "render/QvxShapePathIterator.h"

namespace
{
constexpr uint8_t kGlyphSizeTable[27] = {0,  2,  4,  6,  8,  12, 16, 18,  22,  26,  32,  36,  40, 45,
                                         50, 56, 64, 72, 80, 90, 108, 128, 147, 168, 194, 222, 255};
// The last entry stands for 256, which an 8-bit table cannot hold.
constexpr uint32_t kLargestGlyphSize = 256;
constexpr uint16_t kVectorShapePageSize = 242;
constexpr float kFlattenTolerance = 10.0f;
constexpr float kBoldYStretch = 1000.0f;
// Path coordinates are kept in twentieths of a font unit, so that offsets of a fraction
// of a unit survive.
constexpr float kCoordinateSteps = 20.0f;
constexpr uint32_t kLogWarning = 17;

int32_t Steps(float v)
{
    float scaled = v * kCoordinateSteps;
    if (!(scaled > -1e9f))
        return -1000000000;
    if (scaled > 1e9f)
        return 1000000000;
    return int32_t(std::lround(scaled));
}
}  // namespace

QvxFontCacheManagerImpl::QvxFontCacheManagerImpl() : m_nodePool(this)
{
    m_stroker.m_miterLimit = 4.0f;
    m_stroker.m_joinKind = kQvxJoinMiterBevel;
    m_stroker.m_startCap = kQvxCapButt;
    m_stroker.m_endCap = kQvxCapButt;
    SetItalicSkew(0.3f);
    m_raster.Init(QvxFontCacheConfig());
}

QvxFontCacheManagerImpl::~QvxFontCacheManagerImpl()
{
    while (m_lruFirst)
        Evict(m_lruFirst);
    for (auto it = m_fonts.Begin(); !it.IsEnd(); ++it)
    {
        if (m_fonts.IsUsed(it.Index()))
            const_cast<QvxFontResource*>(it.GetKey())->RemoveDestroyListener(this);
    }
    m_fonts.Clear();
}

void QvxFontCacheManagerImpl::ApplyConfig(const QvxFontCacheConfig& textures, const QvxVectorCacheConfig& vectors)
{
    VLockGuard guard(m_lock);
    m_raster.Init(textures);
    m_maxVectorGlyphs = vectors.maxVectorGlyphs;
    SetItalicSkew(vectors.italicSkew);
    m_boldWidth = vectors.boldWidth;
    m_agingPeriod = vectors.agingPeriod;
    m_agingCountdown = vectors.agingPeriod;
}

void QvxFontCacheManagerImpl::SetItalicSkew(float radians)
{
    m_italicSkew = radians;
    m_italic.SetIdentity();
    m_italic.shx = std::tan(-radians);
}

uint32_t QvxFontCacheManagerImpl::QuantizeGlyphSize(uint32_t pixelSize)
{
    uint32_t i = pixelSize + ((pixelSize + 3) >> 2);
    if (i > 255)
        return 255;
    for (uint32_t k = 0; k < 26; ++k)
    {
        if (kGlyphSizeTable[k] >= i)
            return kGlyphSizeTable[k];
    }
    return kLargestGlyphSize;
}

bool QvxFontCacheManagerImpl::GlyphFitsRasterCache(const VRectF& bounds, float size, float scale, bool exactSize,
                                                   bool blurred, float heightScale) const
{
    if (blurred)
        return true;
    float scaled = scale * size + 0.5f;
    uint32_t s = scaled > 0.0f && scaled < 65536.0f ? uint32_t(scaled) : 0;
    if (!exactSize)
        s = QuantizeGlyphSize(s);
    float height = std::ceil(bounds.bottom * float(s) / 1024.0f) - std::floor(bounds.top * float(s) / 1024.0f);
    float usable = float(m_raster.BandHeight()) - 2.0f * float(m_raster.Margin());
    return height + 1.0f < heightScale * usable;
}

void QvxFontCacheManagerImpl::RegisterFont(QvxFontResource* font)
{
    // Text asks for glyph after glyph of one font: the last font registered needs no
    // second look.
    if (font == m_lastRegistered || m_fonts.Contains(font))
    {
        m_lastRegistered = font;
        return;
    }
    if (m_fonts.Add(font))
    {
        font->AddDestroyListener(this);
        m_lastRegistered = font;
    }
}

void QvxFontCacheManagerImpl::Unlink(VectorNode* node)
{
    (node->prev ? node->prev->next : m_lruFirst) = node->next;
    (node->next ? node->next->prev : m_lruLast) = node->prev;
    node->next = node->prev = nullptr;
}

void QvxFontCacheManagerImpl::PushFront(VectorNode* node)
{
    node->prev = nullptr;
    node->next = m_lruFirst;
    (m_lruFirst ? m_lruFirst->prev : m_lruLast) = node;
    m_lruFirst = node;
}

void QvxFontCacheManagerImpl::Evict(VectorNode* node)
{
    m_vectorTable.Remove(node->key);
    Unlink(node);
    if (node->shape)
        node->shape->Release();
    m_nodePool.Delete(node);
}

QvxPathShape* QvxFontCacheManagerImpl::FindVectorGlyphLocked(QvxFontResource* font, uint32_t glyph, uint32_t size,
                                                             bool fauxBold, bool fauxItalic, float offsetX,
                                                             float offsetY, uint32_t outlineWidth, QvxLogState* log)
{
    VLockGuard guard(m_lock);
    return FindVectorGlyph(font, glyph, size, fauxBold, fauxItalic, offsetX, offsetY, outlineWidth, log);
}

QvxPathShape* QvxFontCacheManagerImpl::FindVectorGlyph(QvxFontResource* font, uint32_t glyph, uint32_t size,
                                                       bool fauxBold, bool fauxItalic, float offsetX, float offsetY,
                                                       uint32_t outlineWidth, QvxLogState* log)
{
    QvxTypeface* typeface = font ? font->Typeface() : nullptr;
    if (!typeface)
        return nullptr;
    RegisterFont(font);

    QvxVectorGlyphKey key;
    key.font = font;
    key.glyph = uint16_t(glyph);
    bool sized = (typeface->Flags() & kQvxFontSizedVectorGlyphs) &&
                 typeface->VectorGlyphIsSized(int32_t(glyph), float(size));
    key.size = sized ? uint8_t(size) : 0;
    key.flags = uint8_t((fauxBold ? kFauxBold : 0) | (fauxItalic ? kFauxItalic : 0));
    key.outline = uint8_t(outlineWidth);

    if (VectorNode** found = m_vectorTable.Find(key))
    {
        VectorNode* node = *found;
        Unlink(node);
        PushFront(node);
        if (m_eventsAvailable)
            node->marks |= kUsedMark;
        node->shape->AddRef();
        return node->shape;
    }

    QvxShapeBase* outline = typeface->GlyphShapeAt(int32_t(glyph));
    if (!outline)
        return nullptr;

    if (m_vectorTable.Size() >= m_maxVectorGlyphs)
    {
        VectorNode* oldest = m_lruLast;
        if (!oldest || (oldest->marks & kUsedMark))
        {
            if (log && m_vectorWarning)
                QvxLogState::Log(log, kLogWarning,
                                 "Warning: Increase vector glyph cache capacity - SetMaxVectorCacheSize().\n");
            m_vectorWarning = false;
            outline->Release();
            return nullptr;
        }
        Evict(oldest);
    }

    VectorNode* node = m_nodePool.New();
    auto shape = node ? new QvxPathShape(kVectorShapePageSize) : nullptr;
    if (!shape)
    {
        m_nodePool.Delete(node);
        outline->Release();
        return nullptr;
    }
    node->key = key;
    node->shape = shape;

    VRectF bounds;
    typeface->GlyphBoundsOf(int32_t(glyph), &bounds);
    BuildVectorGlyph(shape, outline, &bounds, fauxBold, fauxItalic, offsetX, offsetY, outlineWidth);
    shape->SetBoundsField(bounds);
    shape->AddFlags(kQvxShapeBoundsValid);
    outline->Release();

    if (!m_vectorTable.Add(key, node))
    {
        node->shape = nullptr;
        m_nodePool.Delete(node);
        return shape;  // the caller's reference; the cache keeps none
    }
    PushFront(node);
    if (m_eventsAvailable)
        node->marks |= kUsedMark;
    shape->AddRef();
    return shape;
}

void QvxFontCacheManagerImpl::AddPolygons(QvxPathShape* shape, const QvxFlatPathSet& set, float yScale,
                                          bool fauxItalic, float x, float y)
{
    for (uint32_t i = 0; i < set.PathCount(); ++i)
    {
        const QvxFlatPath& path = set.Path(i);
        if (path.count <= 2)
            continue;
        m_builder.Reset();
        m_builder.m_fill0 = 1;
        for (uint32_t k = 0; k < path.count; ++k)
        {
            VPointF p = set.Point(path.first + k);
            p.x += x;
            p.y = p.y * yScale + y;
            if (fauxItalic)
                m_italic.TransformPoint(p, p);
            if (k == 0)
                m_builder.MoveTo(Steps(p.x), Steps(p.y));
            else
                m_builder.LineTo(Steps(p.x), Steps(p.y));
        }
        m_builder.ClosePath();
        m_builder.PackInto(shape->Pool(), shape->Paths());
    }
}

void QvxFontCacheManagerImpl::CopyPaths(QvxPathShape* shape, const QvxShapeBase* outline, bool fauxItalic, float x,
                                        float y)
{
    QvxShapePathIteratorObject* paths = outline->NewPathIterator();
    if (!paths)
        return;
    auto point = [&](float px, float py) {
        VPointF p{px + x, py + y};
        if (fauxItalic)
            m_italic.TransformPoint(p, p);
        return p;
    };
    bool open = false;
    QvxPathItem item;
    while (paths->Next(&item))
    {
        if (item.kind == kQvxPathItemStart)
        {
            if (open)
                m_builder.PackInto(shape->Pool(), shape->Paths());
            m_builder.Reset();
            m_builder.m_fill0 = 1;
            VPointF p = point(item.start.x, item.start.y);
            m_builder.MoveTo(Steps(p.x), Steps(p.y));
            open = true;
        }
        else if (item.kind == kQvxPathItemEdge && open)
        {
            VPointF a = point(item.edge.anchorX, item.edge.anchorY);
            if (item.edge.curve)
            {
                VPointF c = point(item.edge.controlX, item.edge.controlY);
                m_builder.CurveTo(Steps(c.x), Steps(c.y), Steps(a.x), Steps(a.y));
            }
            else
            {
                m_builder.LineTo(Steps(a.x), Steps(a.y));
            }
        }
        else if (item.kind == kQvxPathItemEnd && open)
        {
            m_builder.PackInto(shape->Pool(), shape->Paths());
            open = false;
        }
    }
    if (open)
        m_builder.PackInto(shape->Pool(), shape->Paths());
    paths->Release();
}

void QvxFontCacheManagerImpl::BuildVectorGlyph(QvxPathShape* shape, const QvxShapeBase* outline, VRectF* bounds,
                                               bool fauxBold, bool fauxItalic, float x, float y,
                                               uint32_t outlineWidth)
{
    shape->AddFlags(kQvxShapeScaled);
    if (fauxBold || outlineWidth > 0)
    {
        outline->CollectPaths(&m_flat, kFlattenTolerance);
        m_stroked.Reset();
        m_stroked.SetTolerance(kFlattenTolerance);
        float yScale = 1.0f;
        if (fauxBold)
        {
            // Stretching y while offsetting makes the offset act almost only sideways.
            m_flat.Points().ScaleTranslate(1.0f, kBoldYStretch, 0.0f, 0.0f);
            float d = 0.5f * m_boldWidth * kQvxFontUnitsPerEm;
            m_stroker.SetHalfWidth(OutlineOrientation(m_flat) ? d : -d);
            m_stroker.StrokePathSet(m_flat, -1, m_stroked, false);
            yScale = 1.0f / kBoldYStretch;
        }
        else
        {
            m_stroker.SetHalfWidth(0.5f * m_outlineStep * float(outlineWidth) * kQvxFontUnitsPerEm);
            m_stroker.StrokePathSet(m_flat, -1, m_stroked, true);
        }
        // Offset and stroke contours overlap where they loop: filled by the non-zero rule.
        shape->AddFlags(kQvxShapeNonZero);
        AddPolygons(shape, m_stroked, yScale, fauxItalic, x, y);
    }
    else
    {
        CopyPaths(shape, outline, fauxItalic, x, y);
    }
    if (fauxBold || fauxItalic)
        shape->ComputeBound(bounds);
}

bool QvxFontCacheManagerImpl::OutlineOrientation(const QvxFlatPathSet& set)
{
    bool any = false;
    bool answer = true;
    float x0 = 1e10f, y0 = 1e10f, x1 = -1e10f, y1 = -1e10f;
    for (uint32_t i = 0; i < set.PathCount(); ++i)
    {
        const QvxFlatPath& path = set.Path(i);
        if (path.count < 3)
            continue;
        bool enlarged = false;
        for (uint32_t k = 0; k < path.count; ++k)
        {
            VPointF p = set.Point(path.first + k);
            if (p.x < x0) { x0 = p.x; enlarged = true; }
            if (p.y < y0) { y0 = p.y; enlarged = true; }
            if (p.x > x1) { x1 = p.x; enlarged = true; }
            if (p.y > y1) { y1 = p.y; enlarged = true; }
        }
        if (!enlarged && any)
            continue;
        any = true;
        double sum = 0.0;
        VPointF previous = set.Point(path.first + path.count - 1);
        for (uint32_t k = 0; k < path.count; ++k)
        {
            VPointF p = set.Point(path.first + k);
            sum += double(previous.x) * p.y - double(p.x) * previous.y;
            previous = p;
        }
        answer = sum > 0.0;
    }
    return answer;
}

void QvxFontCacheManagerImpl::OnRendererEvent(uint32_t event)
{
    (void)event;
    VLockGuard guard(m_lock);
    if (m_eventsAvailable && --m_agingCountdown == 0)
    {
        m_agingCountdown = m_agingPeriod ? m_agingPeriod : 1;
        for (VectorNode* node = m_lruFirst; node; node = node->next)
            node->marks = uint8_t(node->marks & ~kUsedMark);
        m_raster.UnlockSlots();
    }
    m_rasterWarning = true;
    m_vectorWarning = true;
}

void QvxFontCacheManagerImpl::OnFontDestroyed(QvxFontResource* resource)
{
    VLockGuard guard(m_lock);
    if (m_lastRegistered == resource)
        m_lastRegistered = nullptr;
    if (m_fonts.Remove(resource))
        resource->RemoveDestroyListener(this);
    for (VectorNode* node = m_lruFirst; node;)
    {
        VectorNode* next = node->next;
        if (node->key.font == resource)
            Evict(node);
        node = next;
    }
}
