/*
 * Keeps glyph shapes and glyph textures for text drawing, and turns visible text lines into
 * packages of textured quads. A fill walks the lines twice: CollectGlyphs finds or makes the
 * glyphs and sorts their records into batches by texture and pass, then PlaceQuads walks the lines
 * again in the same order and turns the records into quads. Vector shapes sit in a hash table and
 * in a list ordered by last use; m_raster makes its glyphs from those shapes. Creating, verifying,
 * drawing and releasing packages run under m_lock. Packages and raster textures belong to one
 * renderer and go when it changes, so a kept package has to pass VerifyBatchPackage before it is
 * drawn again.
 */
#include "fonts/QvxFontCacheManagerImpl.h"

#include <algorithm>
#include <cmath>

#include "fonts/QvxTypeface.h"
#include "fonts/glyphs/QvxTexGlyphSet.h"
#include "kernel/VCallTimer.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/states/QvxLogState.h"
#include "render/shape/QvxPathShape.h"
#include "render/shape/QvxShapePathIterator.h"

namespace
{
// Ascending sizes to which requested pixel sizes are rounded up. The single forward walk in
// SizeIndex depends on this order.
constexpr uint8_t kGlyphSizeTable[27] = {0,  2,  4,  6,  8,  12, 16, 18,  22,  26,  32,  36,  40, 45,
                                         50, 56, 64, 72, 80, 90, 108, 128, 147, 168, 194, 222, 255};
// The last entry stands for 256, which an 8-bit table cannot hold.
constexpr uint32_t kLargestGlyphSize = 256;

// Entry j: the index of the first size of the table that is at least j.
struct SizeIndex
{
    uint8_t first[256] = {};
    constexpr SizeIndex()
    {
        // k need not go back while j rises, so one walk fills the index. For j = 9 it stops at
        // entry 5, which is 12.
        uint32_t k = 0;
        for (uint32_t j = 0; j < 256; ++j)
        {
            // The walk ends at entry 25, which is 222. From j = 223 on that entry is too small,
            // and index 26 is stored for the largest size.
            while (k < 25 && kGlyphSizeTable[k] < j)
                ++k;
            first[j] = uint8_t(kGlyphSizeTable[k] >= j ? k : 26);
        }
    }
};
constexpr SizeIndex kSizeIndex;
constexpr uint16_t kVectorShapePageSize = 242;
constexpr float kFlattenTolerance = 10.0f;
// Factor put on y before the bold offset and taken off again in AddPolygons. An offset of d along
// y thus ends as d / 1000, while along x it stays d.
constexpr float kBoldYStretch = 1000.0f;
// Path coordinates are kept in twentieths of a font unit, so that offsets of a fraction
// of a unit survive.
constexpr float kCoordinateSteps = 20.0f;
constexpr uint32_t kLogWarning = 17;

// Converts font units to whole twentieths: 12.34 becomes 246.8 and is rounded to 247. The limits
// keep the result within int32_t.
int32_t Steps(float v)
{
    float scaled = v * kCoordinateSteps;
    // Written as a negated comparison so that NaN, which fails each comparison, also ends at the
    // lower limit and does not reach lround.
    if (!(scaled > -1e9f))
        return -1000000000;
    if (scaled > 1e9f)
        return 1000000000;
    return int32_t(std::lround(scaled));
}
}  // namespace

QvxFontCacheManagerImpl::QvxFontCacheManagerImpl() : m_nodePool(this), m_handlePool(this)
{
    m_stroker.m_miterLimit = 4.0f;
    m_stroker.m_joinKind = kQvxJoinMiterBevel;
    m_stroker.m_startCap = kQvxCapButt;
    m_stroker.m_endCap = kQvxCapButt;
    SetItalicSkew(0.3f);
    // The raster cache starts with a default configuration, so glyphs can be requested before
    // ApplyConfig is called.
    m_raster.Init(QvxFontCacheConfig());
}

QvxFontCacheManagerImpl::~QvxFontCacheManagerImpl()
{
    // Handles that were not released die with the manager, so their holders must not use them
    // afterwards. Packages go before the raster cache whose nodes their records point at.
    while (QvxGlyphBatchHandle* handle = m_firstHandle)
    {
        m_firstHandle = handle->next;
        delete handle->package;
        m_handlePool.Delete(handle);
    }
    DropRendererLocked();
    while (m_lruFirst)
        Evict(m_lruFirst);
    // The fonts still hold this manager as a destroy listener and would otherwise call an object
    // that is gone.
    for (auto it = m_fonts.Begin(); !it.IsEnd(); ++it)
    {
        if (m_fonts.IsUsed(it.Index()))
            const_cast<QvxFontResource*>(it.GetKey())->RemoveDestroyListener(this);
    }
    m_fonts.Clear();
}

void QvxFontCacheManagerImpl::ApplyConfig(const QvxFontCacheConfig& textures, const QvxVectorCacheConfig& vectors)
{
    VBiasedLockGuard guard(m_lock);
    // Packages point at raster nodes, which a new configuration frees.
    FreeAllPackageData();
    m_raster.Init(textures);
    // A lower limit evicts nothing here. FindVectorGlyph then removes one old glyph for each new
    // one, so the table stops growing but does not shrink at once.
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
    // The sign is negative because y grows downwards: for 0.3 the shear is tan(-0.3), about
    // -0.309, and a point at y = -1000 moves about 309 units to the right.
    m_italic.shx = std::tan(-radians);
}

// Maps a pixel size to one of a few raster sizes, so that neighbouring sizes share a cached glyph
// and small changes of scale need no new one.
uint32_t QvxFontCacheManagerImpl::QuantizeGlyphSize(uint32_t pixelSize)
{
    if (pixelSize > 255)
        return 255;
    // A quarter of the size, rounded up, is added before the lookup. Size 12 becomes 15 and finds
    // 16; size 20 becomes 25 and finds 26.
    const uint32_t i = pixelSize + ((pixelSize + 3) >> 2);
    if (i > 255)
        return 255;
    const uint32_t k = kSizeIndex.first[i];
    return k < 26 ? kGlyphSizeTable[k] : kLargestGlyphSize;
}

// Tells whether a glyph, at the size the cache would use for it, is low enough for a band of the
// cache texture. Bounds are in units of 1024 to the em, with top above bottom and so the smaller
// value.
bool QvxFontCacheManagerImpl::GlyphFitsRasterCache(const VRectF& bounds, float size, float scale, bool exactSize,
                                                   bool blurred, float heightScale) const
{
    // Blurred glyphs are accepted whatever their height.
    if (blurred)
        return true;
    float scaled = scale * size + 0.5f;
    // A negative, huge or NaN size becomes 0, because converting such a float to an integer is
    // undefined.
    uint32_t s = scaled > 0.0f && scaled < 65536.0f ? uint32_t(scaled) : 0;
    if (!exactSize)
        s = QuantizeGlyphSize(s);
    // Rounding outwards counts each pixel row the glyph touches. With top -700, bottom 200 and s =
    // 26 the edges are -17.8 and 5.1, which give -18 and 6, a height of 24.
    float height = std::ceil(bounds.bottom * float(s) / 1024.0f) - std::floor(bounds.top * float(s) / 1024.0f);
    float usable = float(m_raster.BandHeight()) - 2.0f * float(m_raster.Margin());
    return height + 1.0f < heightScale * usable;
}

// Adds a font to the set and listens for its destruction. The listener is added only when the font
// is new to the set, which matches the single removal in OnFontDestroyed or the destructor. If the
// set cannot take the font, m_lastRegistered stays as it was.
void QvxFontCacheManagerImpl::RegisterOtherFont(QvxFontResource* font)
{
    if (m_fonts.Contains(font))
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

// Takes a node out of the use list. A node without prev is the head and one without next is the
// tail, so the list ends are updated in those cases. The node must be in the list: a detached one,
// with both links null, would make the list look empty.
void QvxFontCacheManagerImpl::Unlink(VectorNode* node)
{
    (node->prev ? node->prev->next : m_lruFirst) = node->next;
    (node->next ? node->next->prev : m_lruLast) = node->prev;
    node->next = node->prev = nullptr;
}

// Makes the node the most recently used one. It must already be unlinked; in an empty list it
// becomes the tail as well.
void QvxFontCacheManagerImpl::PushFront(VectorNode* node)
{
    node->prev = nullptr;
    node->next = m_lruFirst;
    (m_lruFirst ? m_lruFirst->prev : m_lruLast) = node;
    m_lruFirst = node;
}

// Removes a glyph from table and list together, since both name the same node. Only the cache's
// own reference is given up: a shape that a caller got from FindVectorGlyph lives until that
// caller releases it.
void QvxFontCacheManagerImpl::Evict(VectorNode* node)
{
    m_vectorTable.Remove(node->key);
    Unlink(node);
    if (node->shape)
        node->shape->Release();
    m_nodePool.Delete(node);
}

// Takes the lock itself, for callers that do not hold it. AgeLocked and DropRendererLocked, in
// spite of the like names, take no lock.
QvxPathShape* QvxFontCacheManagerImpl::FindVectorGlyphLocked(QvxFontResource* font, uint32_t glyph, uint32_t size,
                                                             bool fauxBold, bool fauxItalic, float offsetX,
                                                             float offsetY, uint32_t outlineWidth, QvxLogState* log)
{
    VBiasedLockGuard guard(m_lock);
    return FindVectorGlyph(font, glyph, size, fauxBold, fauxItalic, offsetX, offsetY, outlineWidth, log);
}

// Returns a shape with a reference that the caller must release, and moves the glyph to the front
// of the use list. The result is null if there is no typeface or outline, if the cache is full of
// glyphs in use, or if memory runs out. The lock must be held, because the table, the list and the
// path buffers are shared.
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
    // Only glyphs whose drawing depends on the size carry it in the key. The others use 0, so one
    // shape serves them at each size.
    bool sized = (typeface->Flags() & kQvxFontSizedVectorGlyphs) &&
                 typeface->VectorGlyphIsSized(int32_t(glyph), float(size));
    key.size = sized ? uint8_t(size) : 0;
    key.flags = uint8_t((fauxBold ? kFauxBold : 0) | (fauxItalic ? kFauxItalic : 0));
    key.outline = uint8_t(outlineWidth);

    if (VectorNode** found = m_vectorTable.Find(key))
    {
        VectorNode* node = *found;
        if (node != m_lruFirst)
        {
            Unlink(node);
            PushFront(node);
        }
        // The mark bars the glyph from eviction until AgeLocked clears it. It is set only when
        // renderer events arrive, as nothing else would clear it.
        if (m_eventsAvailable)
            node->marks |= kUsedMark;
        node->shape->AddRef();
        return node->shape;
    }

    // Fetched before room is made, so a glyph without an outline pushes nothing out. This
    // reference is released on each way out below.
    QvxShapeBase* outline = typeface->GlyphShapeAt(int32_t(glyph));
    if (!outline)
        return nullptr;

    if (m_vectorTable.Size() >= m_maxVectorGlyphs)
    {
        // The tail is the glyph unused for the longest time. If even that one is marked, those
        // ahead of it were used later still, so no search for another victim is made.
        VectorNode* oldest = m_lruLast;
        if (!oldest || (oldest->marks & kUsedMark))
        {
            if (log && m_vectorWarning)
                QvxLogState::Log(log, kLogWarning,
                                 "Warning: Increase vector glyph cache capacity - SetMaxVectorCacheSize().\n");
            // Silences the warning until the next renderer event, or a full cache would log it for
            // each missing glyph.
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

    // Starts with the typeface's bounds. BuildVectorGlyph replaces them only where bold or italic
    // changes the outline.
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
    // The reference from creation belongs to the cache node; this second one is the caller's.
    shape->AddRef();
    return shape;
}

// Adds flattened contours to the shape as closed polygons. A contour of one or two points encloses
// no area and is left out.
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
            // yScale takes off the stretch of the bold offset: a stretched y of 700000 comes back
            // as 700. The shift follows the scaling, so it is not scaled down with it.
            p.y = p.y * yScale + y;
            // The skew comes last and therefore works on the shifted y, as it also does in
            // CopyPaths.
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

// Copies the outline edge by edge, so curves stay curves; only bold and outlined glyphs are
// flattened to polygons.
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
    // Tells whether the builder holds a contour not yet packed. Edges before the first start are
    // ignored, and a contour is packed at its end item, at the next start or after the last item,
    // whichever comes first.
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

// Fills the shape in one of three ways: offset contours for bold, a stroke for an outline width,
// or a plain copy of the paths. Bold takes precedence when both are asked for. It works in m_flat,
// m_stroked and m_builder, which are reused from glyph to glyph.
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
            // Each side moves by half the bold width: a width of 0.04 em gives 0.02 em. The sign
            // follows the winding of the outer contour, so that fonts of either winding are offset
            // to the same side.
            float d = 0.5f * m_boldWidth * kQvxFontUnitsPerEm;
            m_stroker.SetHalfWidth(OutlineOrientation(m_flat) ? d : -d);
            m_stroker.StrokePathSet(m_flat, -1, m_stroked, false);
            yScale = 1.0f / kBoldYStretch;
        }
        else
        {
            // The stroke is centred on the outline, so half of the whole width lies on each side.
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
    // Bold and italic move the points, so the typeface's bounds no longer hold and are taken from
    // the finished paths.
    if (fauxBold || fauxItalic)
        shape->ComputeBound(bounds);
}

// Finds the winding of the outermost contour from the sign of its area. A set without a contour of
// three points gives true. Stretching y by a positive factor does not change the answer.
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
        // A contour that does not widen the box seen so far lies within it and cannot be the
        // outermost. Of those that do, the last decides: if the hole of an O comes first, the
        // outer ring that follows overrides it.
        if (!enlarged && any)
            continue;
        any = true;
        double sum = 0.0;
        // Starting from the last point closes the polygon.
        VPointF previous = set.Point(path.first + path.count - 1);
        for (uint32_t k = 0; k < path.count; ++k)
        {
            VPointF p = set.Point(path.first + k);
            // Adds up twice the signed area. The square (0,0), (10,0), (10,10), (0,10) gives 200,
            // hence true; walked the other way it gives -200.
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
    VBiasedLockGuard guard(m_lock);
    AgeLocked();
}

void QvxFontCacheManagerImpl::OnRendererEvent(QvxRenderer* renderer, uint32_t event)
{
    VBiasedLockGuard guard(m_lock);
    AgeLocked();
    // News of the end of some other renderer must not drop what was made with the current one.
    if (event == kQvxRendererEventGone && renderer && renderer == m_renderer)
        DropRendererLocked();
}

// Counts renderer events and, when the countdown ends, lifts the holds on vector glyphs and raster
// slots. With a period of 3 two events only count and the third clears the marks, so a glyph in
// steady use is marked again before it can become a victim.
void QvxFontCacheManagerImpl::AgeLocked()
{
    if (m_eventsAvailable && --m_agingCountdown == 0)
    {
        m_agingCountdown = m_agingPeriod ? m_agingPeriod : 1;
        for (VectorNode* node = m_lruFirst; node; node = node->next)
            node->marks = uint8_t(node->marks & ~kUsedMark);
        m_raster.UnlockSlots();
    }
    // Both warnings are allowed again at each event, not only when the countdown ends.
    m_rasterWarning = true;
    m_vectorWarning = true;
}

void QvxFontCacheManagerImpl::OnFontDestroyed(QvxFontResource* resource)
{
    VBiasedLockGuard guard(m_lock);
    // Forgotten first, since a new font at the same address would otherwise pass for one already
    // registered.
    if (m_lastRegistered == resource)
        m_lastRegistered = nullptr;
    if (m_fonts.Remove(resource))
    {
        // Keys hold the font's address, which a new font may be given: nothing of the
        // dead one may answer for it.
        m_raster.EvictFont(resource);
        resource->RemoveDestroyListener(this);
        // Only the packages go; the handles stay with their holders. VerifyBatchPackage then fails
        // for them, which tells the holder to fill again.
        for (QvxGlyphBatchHandle* handle = m_firstHandle; handle; handle = handle->next)
        {
            if (handle->package && handle->package->DrawsFont(resource))
            {
                delete handle->package;
                handle->package = nullptr;
            }
        }
    }
    for (VectorNode* node = m_lruFirst; node;)
    {
        // Read before Evict, which frees the node.
        VectorNode* next = node->next;
        if (node->key.font == resource)
            Evict(node);
        node = next;
    }
}

// ---------------------------------------------------------------------------------------
// Batch packages

namespace
{
constexpr float kTwipsPerPixel = 20.0f;

QvxImageInfo* TexGlyphImageInfo(const QvxTexGlyph& glyph, const QvxResourceBinding* binding)
{
    QvxResource* resource = glyph.texture.Resolve(binding);
    // The type is tested before the cast, because the binding may lead to a resource that is not
    // an image.
    if (!QvxBitmapResource::IsImageResource(resource))
        return nullptr;
    return static_cast<QvxBitmapResource*>(resource)->GetImageInfo();
}

// Drops the fraction and limits the value to 16 bits: 70000 becomes 65535, while negative values
// and NaN become 0.
uint16_t Word16(float v)
{
    return v >= 65535.0f ? uint16_t(0xFFFF) : v > 0.0f ? uint16_t(v) : uint16_t(0);
}

// Moves a point to the nearest whole device pixel and returns it in the source coordinates. If the
// matrix divides by 20, x = 107 is 5.35 pixels, rounds to 5 and comes back as 100. With bothAxes
// false the y of p is returned untouched.
VPointF Snap(const VMatrix2D& matrix, const VMatrix2D& inverse, VPointF p, bool bothAxes)
{
    VPointF device;
    matrix.TransformPoint(device, p);
    device.x = std::floor(device.x + 0.5f);
    if (bothAxes)
        device.y = std::floor(device.y + 0.5f);
    VPointF back;
    inverse.TransformPoint(back, device);
    return bothAxes ? back : VPointF{back.x, p.y};
}

void Offset(VRectF* r, float dx, float dy)
{
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}
}  // namespace

// What one fill works on.
struct QvxFontCacheManagerImpl::FillState
{
    // The pointers are borrowed, and the state lives only as long as one FillBatchPackage call.
    QvxGlyphBatchPackage* package;
    QvxGlyphSource* lines;
    // May be null, in which case no warning is logged.
    QvxLogState* log;
    float originX;
    float originY;
    // Written as well as read: LookUpRasterGlyph raises its largest blur and CollectGlyphs sets
    // its incomplete flag.
    QvxGlyphViewState* view;
    const QvxGlyphParams* params;
};

QvxGlyphBatchPackage* QvxFontCacheManagerImpl::NewPackage(VMemoryHeap* heap)
{
    return heap ? new (heap) QvxGlyphBatchPackage : new (VInOwnerHeap{this}) QvxGlyphBatchPackage;
}

// Deletes the packages but keeps the handles linked, so their holders can still pass them in. A
// handle without a package fails verification, draws nothing and gets a new package at the next
// fill.
void QvxFontCacheManagerImpl::FreeAllPackageData()
{
    for (QvxGlyphBatchHandle* handle = m_firstHandle; handle; handle = handle->next)
    {
        delete handle->package;
        handle->package = nullptr;
    }
}

void QvxFontCacheManagerImpl::DropRendererLocked()
{
    if (!m_renderer)
        return;
    // Packages and raster textures belong to the renderer they were made with.
    FreeAllPackageData();
    m_raster.ReleaseAll();
    // The listener is taken off while the reference is still held, since Release may end the
    // renderer.
    if (m_rendererRegistered)
        m_renderer->RemoveEventListener(this);
    m_rendererRegistered = false;
    m_renderer->Release();
    m_renderer = nullptr;
}

// Runs at the start of CreateBatchPackage and VerifyBatchPackage. A change of renderer deletes the
// packages of all handles in the list, so a handle's package must be looked at only after this
// call.
void QvxFontCacheManagerImpl::SetRenderer(QvxRenderer* renderer)
{
    // A display context without a renderer draws nothing and changes nothing.
    if (!renderer || renderer == m_renderer)
        return;
    DropRendererLocked();
    m_renderer = renderer;
    m_renderer->AddRef();
    if (renderer->GetCapabilities() & kQvxRendererEventMask)
    {
        renderer->AddEventListener(this);
        m_rendererRegistered = true;
    }
    // Without events nothing would ever age: slots and glyphs are then never held.
    m_eventsAvailable = m_rendererRegistered;
}

uint32_t QvxFontCacheManagerImpl::LiveBatchCount() const
{
    uint32_t n = 0;
    for (const QvxGlyphBatchHandle* handle = m_firstHandle; handle; handle = handle->next)
        ++n;
    return n;
}

// Fills a new or reused handle with the quads of the visible lines. The result is null only if no
// new handle could be made; a handle may also come back without a package when memory is short.
// The caller keeps the handle until ReleaseBatchPackage.
QvxGlyphBatchHandle* QvxFontCacheManagerImpl::CreateBatchPackage(VMemoryHeap* heap, QvxGlyphBatchHandle* handle,
                                                                 QvxGlyphSource* lines,
                                                                 const QvxGlyphDisplayContext& context,
                                                                 float originX, float originY,
                                                                 QvxGlyphViewState* view,
                                                                 const QvxGlyphParams& params, uint32_t glyphCount)
{
    VCallTimer timer(context.statistics, VCallStats::kNativeKind, kCallCreateBatchPackage);
    VBiasedLockGuard guard(m_lock);
    SetRenderer(context.renderer);
    // A handle of another manager loses its package here but stays in that manager's list and
    // pool. A new handle is made in its place.
    if (handle && handle->owner != this)
    {
        delete handle->package;
        handle->package = nullptr;
        handle = nullptr;
    }
    if (handle)
    {
        // Every reuse starts empty: records of an earlier fill name nodes that may be gone.
        if (handle->package)
            handle->package->Reset();
        else
            handle->package = NewPackage(heap);
    }
    else
    {
        handle = m_handlePool.New();
        if (!handle)
            return nullptr;
        handle->owner = this;
        handle->package = NewPackage(heap);
        handle->next = m_firstHandle;
        if (m_firstHandle)
            m_firstHandle->prev = handle;
        m_firstHandle = handle;
    }
    // Without lines or view the handle comes back with an empty package.
    if (handle->package && lines && view)
    {
        FillBatchPackage(handle->package, lines, context.log, originX, originY, view, params, glyphCount);
        // Must follow the fill, which is what requests the glyphs from the raster cache.
        m_raster.Flush(m_renderer);
    }
    return handle;
}

void QvxFontCacheManagerImpl::ReleaseBatchPackage(QvxGlyphBatchHandle* handle)
{
    if (!handle)
        return;
    VBiasedLockGuard guard(m_lock);
    delete handle->package;
    handle->package = nullptr;
    // A foreign handle is linked in its own manager's list, so it must not be unlinked or deleted
    // here.
    if (handle->owner != this)
        return;
    (handle->prev ? handle->prev->next : m_firstHandle) = handle->next;
    if (handle->next)
        handle->next->prev = handle->prev;
    m_handlePool.Delete(handle);
}

// Tells whether a kept package can still be drawn at this scale. It holds if each raster record's
// node still carries the record's key and the size class has not changed. On the way it marks the
// slots as used; after false the caller has to fill the package again.
bool QvxFontCacheManagerImpl::VerifyBatchPackage(QvxGlyphBatchHandle* handle, const QvxGlyphDisplayContext& context,
                                                 float scale)
{
    VBiasedLockGuard guard(m_lock);
    SetRenderer(context.renderer);
    // A package that lacked a slot is refused, so that the missing glyphs get another try.
    if (!handle || handle->owner != this || !handle->package || handle->package->slotMissing)
        return false;
    const QvxGlyphBatchPackage::List<QvxGlyphBatchRecord>& records = handle->package->records;
    // Glyphs of a line mostly share one size: its quantised size is computed once.
    uint32_t lastSize = UINT32_MAX;
    uint32_t lastQuantized = 0;
    for (uint32_t i = 0; i < records.Size(); ++i)
    {
        const QvxGlyphBatchRecord& record = records[i];
        // Glyphs from a font's own textures have no node and do not depend on the raster cache.
        if (!record.node)
            continue;
        if (scale != 0.0f && record.key.size != 0)
        {
            // PlaceQuads has put the entry's size, not sixteenths, into size16. Size 12 at scale
            // 1.5 gives 18 and quantises to 26; scale 1.6 gives 19 and also 26, so the package
            // stays valid, while scale 2 gives 24, hence 32, and fails.
            if (record.size16 != lastSize)
            {
                // Sizes below one pixel were filled as one pixel.
                float pixels = float(record.size16) * scale;
                if (!(pixels >= 1.0f))
                    pixels = 1.0f;
                const float scaled = pixels + 0.5f;
                lastSize = record.size16;
                lastQuantized = QuantizeGlyphSize(scaled > 0.0f && scaled < 65536.0f ? uint32_t(scaled) : 0u);
            }
            if (record.key.size != lastQuantized)
                return false;
        }
        // A slot may have been given to another glyph since the fill, and the key in the node then
        // differs.
        if (record.node->key != record.key)
            return false;
        m_raster.TouchSlot(record.node);
        if (m_eventsAvailable)
            QvxGlyphTexturePool::LockSlot(record.node);
    }
    return true;
}

void QvxFontCacheManagerImpl::DisplayBatchPackage(QvxGlyphBatchHandle* handle, const QvxGlyphDisplayContext& context,
                                                  const VColorTransform& transform, const VMatrix2D& matrix)
{
    QvxRenderer* renderer = context.renderer;
    if (!handle || handle->owner != this || !renderer)
        return;
    VBiasedLockGuard guard(m_lock);
    QvxGlyphBatchPackage* package = handle->package;
    if (!package || package->quads.Size() == 0)
        return;
    renderer->SetMatrix(matrix);
    // Batches stand in the order in which their textures turned up. Two passes make sure that
    // those with key 0, which hold the shadows, are drawn before those with key 1.
    for (uint32_t pass = 0; pass < 2; ++pass)
    {
        for (uint32_t i = 0; i < package->batches.Size(); ++i)
        {
            const QvxGlyphBatch& batch = package->batches[i];
            // A batch can end up without quads if the source changed between the two walks.
            if (batch.passKey != pass || !batch.written)
                continue;
            renderer->DrawGlyphBatch(package->quads.Data(), package->quads.Size(), batch.first, batch.written,
                                     batch.texture, transform, &package->rendererCache);
            // A renderer event from inside the draw may have freed the package.
            if (handle->package != package)
                return;
        }
    }
}

// Collects records, gives each batch its range in one quad array, then writes the quads. Shadow
// records come before text records, and both walks keep that order.
void QvxFontCacheManagerImpl::FillBatchPackage(QvxGlyphBatchPackage* package, QvxGlyphSource* lines,
                                               QvxLogState* log, float originX, float originY,
                                               QvxGlyphViewState* view, const QvxGlyphParams& params,
                                               uint32_t glyphCount)
{
    FillState fill{package, lines, log, originX, originY, view, &params};
    package->records.Clear();
    // A shadow needs a second record for each glyph. The product is taken in 64 bits so it cannot
    // wrap, and the cap keeps a huge count from reserving memory; the list can still grow by
    // PushBack.
    const uint64_t reserve = uint64_t(glyphCount) * (params.ShadowOn() ? 2u : 1u);
    package->records.Reserve(uint32_t(reserve < 0x100000u ? reserve : 0x100000u));
    // Measured anew by this fill: LookUpRasterGlyph raises them, and PlaceQuads widens its clip by
    // them.
    view->largestBlurX = 0.0f;
    view->largestBlurY = 0.0f;

    const bool shadowPass = params.ShadowOn();
    const bool textPass = !(shadowPass && (params.shadow.flags & kQvxGlyphHidesText));
    // With one cache texture the shadow and text quads of a texture share one batch,
    // shadow quads first.
    const bool shared = m_raster.TextureCount() <= 1;
    // With one texture and a shadow both passes use key 0, so each texture needs one draw. Without
    // a shadow the text uses key 1.
    const uint32_t firstPass = shadowPass ? 0u : 1u;
    if (shadowPass)
        CollectGlyphs(fill, 0, 0);
    if (textPass)
        CollectGlyphs(fill, 1, shared ? firstPass : 1u);

    // Running sum of the counts: batches of 3, 5 and 2 quads start at 0, 3 and 8.
    uint32_t first = 0;
    for (uint32_t i = 0; i < package->batches.Size(); ++i)
    {
        package->batches[i].first = first;
        package->batches[i].written = 0;
        first += package->batches[i].count;
    }
    package->quads.Clear();
    if (!package->quads.Resize(package->records.Size()))
    {
        // Without room for the quads nothing is drawn from raster glyphs.
        package->records.Clear();
        package->batches.Clear();
        package->incomplete = true;
        package->slotMissing = true;
        return;
    }
    // Carried from the shadow pass into the text pass, as the text records follow the shadow
    // records in the same list.
    uint32_t nextRecord = 0;
    if (shadowPass)
        PlaceQuads(fill, 0, &nextRecord);
    if (textPass)
        PlaceQuads(fill, 1, &nextRecord);
}

// Finds the texture for one glyph and fills its record, or returns null if it cannot be drawn as a
// raster glyph. A font with its own glyph textures is served from those; otherwise the vector
// shape is fetched and handed to m_raster.
QvxTexture* QvxFontCacheManagerImpl::LookUpRasterGlyph(FillState& fill, const QvxGlyphSourceEntry& entry,
                                                       uint32_t pass, QvxGlyphBatchRecord* record)
{
    const QvxGlyphTemplate& tpl = pass == 0 ? fill.params->shadow : fill.params->text;
    const bool exact = (tpl.flags & kQvxGlyphExactSize) != 0;
    QvxFontResource* font = entry.font;
    const float scale = fill.view->displayScale;
    float p = entry.Size() * scale;
    // Sizes below one pixel, and NaN, count as one pixel. VerifyBatchPackage uses the same lower
    // limit, so that it arrives at the same size.
    if (!(p >= 1.0f))
        p = 1.0f;
    const uint32_t n = p + 0.5f < 65535.0f ? uint32_t(p + 0.5f) : 65535u;

    QvxGlyphKey& key = record->key;
    key.font = font;
    key.glyphIndex = entry.glyph;
    key.blurX = key.blurY = 0;
    key.strength = 16;
    key.extra = tpl.extra;
    const bool bold = (entry.style & kQvxGlyphStyleBold) || (tpl.flags & kQvxGlyphFauxBold);
    const bool italic = (entry.style & kQvxGlyphStyleItalic) || (tpl.flags & kQvxGlyphFauxItalic);
    // Style bits from the entry or the template end up in the key. This has to run after key.flags
    // is assigned, or the assignment would wipe them out.
    auto finishKey = [&] {
        if (entry.style & kQvxGlyphStyleNoGridFit)
            key.flags = uint8_t(key.flags & ~kQvxGlyphGridFit);
        key.flags = uint8_t((key.flags & ~(kQvxGlyphFauxBold | kQvxGlyphFauxItalic)) |
                            (bold ? kQvxGlyphFauxBold : 0) | (italic ? kQvxGlyphFauxItalic : 0));
    };

    if (QvxTexGlyphSet* set = font->TexGlyphSet())
    {
        // The node stays null on this path, by which VerifyBatchPackage and PlaceQuads tell these
        // glyphs from those in the raster cache.
        record->size16 = 0;
        record->scale256 = 256;
        finishKey();
        const QvxTexGlyph& glyph = set->TexGlyphAt(entry.glyph);
        QvxImageInfo* info = glyph.HasTexture() ? TexGlyphImageInfo(glyph, font->Binding()) : nullptr;
        QvxTexture* texture = info && m_renderer ? info->GetTexture(m_renderer) : nullptr;
        if (texture)
        {
            record->textureWidth = uint16_t(info->GetWidth() > 0xFFFF ? 0xFFFF : info->GetWidth());
            record->textureHeight = uint16_t(info->GetHeight() > 0xFFFF ? 0xFFFF : info->GetHeight());
        }
        return texture;
    }

    QvxTypeface* face = font->Typeface();
    const bool useImage = exact && tpl.blurX == 0 && tpl.blurY == 0 && pass == 1 &&
                          face->RasterGlyphIsSized(int32_t(entry.glyph), 0.0f);
    const float em = face->Ascent() + face->Descent();
    // The offsets are given as fractions of ascent plus descent. Bits 1 to 4 of extra hold the
    // outline width: 6 gives 3. The shape comes with a reference, released at the end.
    QvxPathShape* shape = FindVectorGlyph(font, entry.glyph, exact && pass == 1 ? n : 0u, bold, italic,
                                          em * entry.offsetX, em * entry.offsetY, (uint32_t(tpl.extra) >> 1) & 0xFu,
                                          fill.log);
    uint32_t size16 = n * 16u;
    uint32_t scale256 = 256;
    if (!shape)
    {
        key.size = uint16_t(n);
        key.flags = tpl.flags;
    }
    else
    {
        VRectF bounds;
        if (shape->Flags() & kQvxShapeBoundsValid)
            bounds = shape->BoundsField();
        else
            face->GlyphBoundsOf(int32_t(entry.glyph), &bounds);
        const uint32_t s = exact ? n : QuantizeGlyphSize(n);
        QvxGlyphViewState* view = fill.view;
        // Blur is stored in sixteenths of a pixel: 24 is 1.5 pixels.
        view->largestBlurX = std::max(view->largestBlurX, float(tpl.blurX) / 16.0f);
        view->largestBlurY = std::max(view->largestBlurY, float(tpl.blurY) / 16.0f);
        QvxGlyphKey filter;
        filter.flags = tpl.flags;
        filter.blurX = tpl.blurX;
        filter.blurY = tpl.blurY;
        filter.strength = tpl.strength;
        filter.extra = tpl.extra;
        m_raster.ComputeGlyphParams(p, s, scale, bounds.bottom - bounds.top, filter, &key, &size16, &scale256);
        const float usable = float(m_raster.BandHeight()) - 2.0f * float(m_raster.Margin());
        // Tripling the width for oversampling is allowed only while the result stays below the
        // usable band size. A glyph 600 units wide at size 32 comes to 3 * 32 * 600 / 1024, about
        // 56 pixels.
        if (exact && !(tpl.extra & kQvxGlyphNoOversampling) && !useImage && tpl.blurX == 0 &&
            3.0f * float(key.size) * (bounds.right - bounds.left) / 1024.0f < usable)
            key.flags |= kQvxGlyphOversample;
    }
    finishKey();
    record->size16 = uint16_t(size16 > 0xFFFF ? 0xFFFF : size16);
    record->scale256 = uint16_t(scale256 > 0xFFFF ? 0xFFFF : scale256);

    QvxTexture* texture = nullptr;
    if (QvxGlyphNode* node = m_raster.GetGlyph(m_renderer, key, useImage, shape, size16))
    {
        texture = m_raster.TextureOf(node);
        if (texture)
        {
            QvxGlyphTexturePool::LockSlot(node);
            record->node = node;
        }
    }
    else if (shape)
    {
        // Only a glyph that has a shape counts as refused by the cache. slotMissing then makes
        // VerifyBatchPackage fail, so the package is filled again; a glyph without a shape would
        // gain nothing from that.
        if (fill.log && m_rasterWarning)
            QvxLogState::Log(fill.log, kLogWarning, "Warning: Increase raster glyph cache capacity - TextureConfig.\n");
        m_rasterWarning = false;
        fill.package->slotMissing = true;
    }
    if (shape)
        shape->Release();
    return texture;
}

// First walk of a pass: looks up each drawable glyph, files its record under a batch and counts it
// there. The entry's shadow or raster flag tells PlaceQuads which entries have a record, so flags
// and records must stay in step.
void QvxFontCacheManagerImpl::CollectGlyphs(FillState& fill, uint32_t pass, uint32_t passKey)
{
    QvxGlyphSource* lines = fill.lines;
    QvxGlyphBatchPackage* package = fill.package;
    QvxFontResource* previousFont = nullptr;
    uint32_t lastBatch = UINT32_MAX;
    QvxGlyphSourceEntry entry;
    for (uint32_t line = 0; line < lines->LineCount(); ++line)
    {
        if (!lines->IsLineVisible(line))
            continue;
        lines->BeginLine(line);
        while (lines->NextEntry(&entry))
        {
            uint16_t flags = entry.flags;
            // The flag may be left from an earlier fill. It is cleared first and set again below
            // only if a texture is found.
            if (pass == 0 && (flags & kQvxGlyphEntryShadow))
            {
                flags = uint16_t(flags & ~kQvxGlyphEntryShadow);
                lines->SetEntryFlags(flags);
            }
            if (flags & kQvxGlyphEntryNotDrawn)
                continue;
            if (entry.glyph == QvxGlyphSourceEntry::kNoGlyph)
            {
                package->incomplete = true;
                continue;
            }
            if (pass == 1 && !(flags & kQvxGlyphEntryRaster))
                continue;
            QvxTexture* texture = nullptr;
            QvxGlyphBatchRecord record;
            if (entry.font && entry.font->Typeface())
            {
                // Neighbouring glyphs tend to share a font, so registration is done once for each
                // run of the same font.
                if (entry.font != previousFont)
                {
                    RegisterFont(entry.font);
                    previousFont = entry.font;
                }
                texture = LookUpRasterGlyph(fill, entry, pass, &record);
            }
            if (!texture)
            {
                // With the flag off, PlaceQuads passes over this entry, and later text passes skip
                // it unless the source sets the flag again.
                if (pass == 1)
                    lines->SetEntryFlags(uint16_t(flags & ~kQvxGlyphEntryRaster));
                package->incomplete = true;
                fill.view->flags |= kQvxGlyphViewIncomplete;
                continue;
            }
            if (pass == 0)
                lines->SetEntryFlags(uint16_t(flags | kQvxGlyphEntryShadow));
            // The batch of the previous glyph is tried first, and the list is searched only when
            // texture or pass key differ.
            if (lastBatch == UINT32_MAX || package->batches[lastBatch].texture != texture ||
                package->batches[lastBatch].passKey != passKey)
            {
                lastBatch = UINT32_MAX;
                for (uint32_t i = 0; i < package->batches.Size(); ++i)
                    if (package->batches[i].texture == texture && package->batches[i].passKey == passKey)
                    {
                        lastBatch = i;
                        break;
                    }
                if (lastBatch == UINT32_MAX)
                {
                    QvxGlyphBatch batch;
                    batch.texture = texture;
                    batch.passKey = passKey;
                    if (!package->batches.PushBack(batch))
                    {
                        package->incomplete = true;
                        continue;
                    }
                    lastBatch = package->batches.Size() - 1;
                }
            }
            // Kept as an index, because the batch array may move when it grows.
            record.batch = lastBatch;
            record.texture = texture;
            if (!package->records.PushBack(record))
            {
                package->incomplete = true;
                continue;
            }
            ++package->batches[lastBatch].count;
        }
    }
}

// Second walk of a pass: advances a pen along each line and turns the records, taken in order,
// into quads at their place in the batch's range. It reads the positions afresh from the source,
// so the lines must be the same as in CollectGlyphs.
void QvxFontCacheManagerImpl::PlaceQuads(FillState& fill, uint32_t pass, uint32_t* nextRecord)
{
    const QvxGlyphParams& params = *fill.params;
    const QvxGlyphTemplate& tpl = pass == 0 ? params.shadow : params.text;
    const bool exact = (tpl.flags & kQvxGlyphExactSize) != 0;
    QvxGlyphViewState* view = fill.view;
    QvxGlyphBatchPackage* package = fill.package;
    QvxGlyphSource* lines = fill.lines;
    const float shadowX = float(params.shadowOffsetX);
    const float shadowY = float(params.shadowOffsetY);

    const VRectF& viewRect = view->viewRect;
    VRectF clip = viewRect;
    if (params.filterClip)
    {
        if (pass == 0 || params.ShadowOn() || params.glowColor)
        {
            // The clip is widened by the largest blur in twips, so that the soft edge around a
            // glyph is not cut: 1.5 pixels give 30.
            const float wx = kTwipsPerPixel * view->largestBlurX;
            const float wy = kTwipsPerPixel * view->largestBlurY;
            clip = VRectF{clip.left - wx, clip.top - wy, clip.right + wx, clip.bottom + wy};
        }
        // Shadow quads are shifted by the shadow offset, so their clip has to move along.
        if (pass == 0)
            Offset(&clip, shadowX, shadowY);
    }
    VMatrix2D inverse;
    inverse.SetInverseOf(view->matrix);
    // x and y mix only if both terms differ from zero. A quarter turn has sx = 0 and so does not
    // count as rotated.
    const bool rotated = std::fabs(view->matrix.sx) > 1e-6f && std::fabs(view->matrix.shy) > 1e-6f;
    const float textureWidth = float(m_raster.TextureWidth());
    const float textureHeight = float(m_raster.TextureHeight());
    const float scale = view->displayScale;

    QvxGlyphSourceEntry entry;
    for (uint32_t line = 0; line < lines->LineCount(); ++line)
    {
        if (!lines->IsLineVisible(line))
            continue;
        const VPointF origin = lines->LineOrigin(line);
        VPointF pen{fill.originX + origin.x - view->scrollX, fill.originY + origin.y};
        // Text of exact size starts on a whole pixel, so its bitmaps are not blurred by filtering.
        if (exact)
            pen = Snap(view->matrix, inverse, pen, true);
        lines->BeginLine(line);
        while (lines->NextEntry(&entry))
        {
            const float advance = float(entry.advance);
            const bool drawn = !(entry.flags & kQvxGlyphEntryNotDrawn) && entry.glyph != QvxGlyphSourceEntry::kNoGlyph;
            const bool taken =
                drawn && (entry.flags & (pass == 0 ? kQvxGlyphEntryShadow : kQvxGlyphEntryRaster)) != 0;
            // A source that changed between the two walks cannot be drawn from the records.
            if (taken && *nextRecord >= package->records.Size())
                package->incomplete = true;
            if (!taken || *nextRecord >= package->records.Size())
            {
                if (pass == 1 && !(entry.flags & kQvxGlyphEntryNotDrawn))
                    package->incomplete = true;
                // An entry without a quad still takes up its width and uses no record; otherwise
                // the glyphs after it would be misplaced.
                pen.x += advance;
                continue;
            }
            QvxGlyphBatchRecord& record = package->records[(*nextRecord)++];
            QvxGlyphBatch& batch = package->batches[record.batch];
            const float size = entry.Size();
            QvxGlyphQuad quad;
            bool snapX = false;
            if (record.node)
            {
                const QvxGlyphNode& node = *record.node;
                const float x = float(node.x), y = float(node.y), w = float(node.w), h = float(node.h);
                // An oversampled glyph is three times as wide in the texture, so its horizontal
                // measures are divided by 3.
                const float k = (record.key.flags & kQvxGlyphOversample) ? 3.0f : 1.0f;
                // One pixel is cut from each side of the slot. The screen rectangle below is cut
                // in the same way by its + 1 and - 2, so texture and screen stay matched.
                quad.uv = VRectF{(x + 1.0f) / textureWidth, (y + 1.0f) / textureHeight, (x + w - 1.0f) / textureWidth,
                                 (y + h - 1.0f) / textureHeight};
                // Distance from the glyph's origin in twips: with x = 100 and originX = 103 the
                // quad starts at -40, two pixels left of the pen.
                const float left = (x - float(node.originX) + 1.0f) * kTwipsPerPixel / k;
                const float top = (y - float(node.originY) + 1.0f) * kTwipsPerPixel;
                // A glyph shrunk to nothing (or a display scale of 0) gives an empty quad,
                // never an infinite one.
                const float divisor = (record.key.flags & kQvxGlyphExactSize) ? float(record.scale256) * scale
                                                                              : float(record.size16);
                // Scales the cached glyph to the wanted size. For entry size 12 and size16 = 416,
                // which is 26 pixels, the factor is 192 / 416, about 0.46. At exact size it only
                // undoes the display scale: scale256 = 256 and scale 2 give 0.5.
                const float dividend = (record.key.flags & kQvxGlyphExactSize) ? 256.0f : size * 16.0f;
                const float factor = divisor > 0.0f ? dividend / divisor : 0.0f;
                quad.screen = VRectF{left * factor, top * factor, (left + (w - 2.0f) * kTwipsPerPixel / k) * factor,
                                     (top + (h - 2.0f) * kTwipsPerPixel) * factor};
                if (pass == 0)
                    Offset(&quad.screen, shadowX, shadowY);
                // From here on the field holds the entry's rounded size, which VerifyBatchPackage
                // multiplies by its scale. The factor above needs the old value, so this must come
                // after it.
                record.size16 = Word16(std::floor(size + 0.5f));
                // Snapping helps only where texture pixels meet screen pixels one to one, which
                // rules out oversampled, blurred and rotated glyphs.
                snapX = (record.key.flags & kQvxGlyphExactSize) && !(record.key.flags & kQvxGlyphOversample) &&
                        record.key.blurX == 0 && !rotated;
            }
            else if (QvxTexGlyphSet* set = record.key.font->TexGlyphSet())
            {
                const QvxTexGlyph& glyph = set->TexGlyphAt(record.key.glyphIndex);
                quad.uv = VRectF{glyph.left, glyph.top, glyph.right, glyph.bottom};
                const float unit = size * kTwipsPerPixel / 1024.0f * set->GlyphScale();
                const float tw = float(record.textureWidth), th = float(record.textureHeight);
                // Glyph coordinates are fractions of the texture, so its width and height turn
                // them into pixels. With left 0.25, originX 0.5, width 256, size 16 and a glyph
                // scale of 1 the edge lies at -64 * 0.3125 = -20 twips.
                quad.screen = VRectF{(glyph.left - glyph.originX) * tw * unit, (glyph.top - glyph.originY) * th * unit,
                                     (glyph.right - glyph.originX) * tw * unit,
                                     (glyph.bottom - glyph.originY) * th * unit};
            }
            VPointF at = snapX ? Snap(view->matrix, inverse, pen, false) : pen;
            Offset(&quad.screen, at.x, at.y);
            quad.color = pass == 1 ? entry.color : params.shadowColor;

            if (pass == 1)
            {
                if (!(view->flags & kQvxGlyphViewNoClip))
                    Qvx_ClipGlyphQuad(&quad, clip);
            }
            else
            {
                QvxGlyphQuad inView = quad;
                const float width = quad.screen.right - quad.screen.left;
                // A shadow is kept only if more than half of its width lies in the view. Of a
                // width of 200, 100 visible units are too few and 101 are enough.
                if (!Qvx_ClipGlyphQuad(&inView, viewRect) || inView.screen.right - inView.screen.left <= 0.5f * width)
                {
                    // The quad shrinks to a point but is still written, so the batch keeps its
                    // count of quads.
                    quad.screen = VRectF{viewRect.left, viewRect.top, viewRect.left, viewRect.top};
                    quad.uv = VRectF{};
                }
                else
                {
                    Qvx_ClipGlyphQuad(&quad, clip);
                }
            }
            // The test keeps a batch from writing into the range of the next one.
            if (batch.written < batch.count)
                package->quads[batch.first + batch.written++] = quad;
            pen.x += advance;
        }
    }
}
