/*
 * Scales shapes by nine regions: the strips around an inner grid keep their thickness where they
 * fit, and the middle takes up the rest. Setup derives one matrix per region and must run before
 * points are mapped. For fills, extents are collected first, then turned into matrices, then
 * copied out. For a bitmap, Build cuts the image into at most nine cells, and Display fits their
 * texture coordinates to the current texture before drawing.
 */
#include "render/QvxScale9Mapping.h"

#include <cmath>

#include "render/fill/QvxFillStyle.h"
#include "render/mesh/QvxFillMesh.h"
#include "render/mesh/QvxFlatPathSet.h"

namespace
{
// Region of each sum of: 1 right of the inner rectangle, 2 below, 4 left, 8 above.
const int kRegionTable[16] = {4, 5, 7, 8, 3, 0, 6, 0, 1, 2, 0, 0, 0, 0, 0, 0};

VPointF Apply(const VMatrix2D& m, float x, float y)
{
    return VPointF{m.sx * x + m.shx * y + m.tx, m.shy * x + m.sy * y + m.ty};
}

float Length(VPointF a, VPointF b)
{
    return std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
}
}

QvxScale9Mapping::QvxScale9Mapping(const VRectF& grid, const VMatrix2D& outer, const VMatrix2D& inner, float scale,
                                   const VRectF& bounds)
    : m_grid(grid), m_outer(outer), m_inner(inner), m_scale(scale), m_bounds(bounds), m_content(bounds)
{
}

void QvxScale9Mapping::Setup()
{
    m_innerIdentity = m_inner.sx == 1.0f && m_inner.shx == 0.0f && m_inner.shy == 0.0f && m_inner.sy == 1.0f;
    VMatrix2D inverseOuter;
    inverseOuter.SetInverseOf(m_outer);
    m_return.SetInverseOf(m_inner);
    m_return.MultiplyRight(inverseOuter);

    // The grid's right and bottom fields hold its width and height, so they are added to the
    // origin here.
    float l = m_grid.left, t = m_grid.top;
    float r = l + m_grid.right, b = t + m_grid.bottom;
    // The content reaches strictly beyond the grid on every side.
    m_content = m_bounds;
    if (m_content.left >= l)
        m_content.left = l - 0.1f;
    if (m_content.top >= t)
        m_content.top = t - 0.1f;
    if (m_content.right <= r)
        m_content.right = r + 0.1f;
    if (m_content.bottom <= b)
        m_content.bottom = b + 0.1f;
    float x0 = m_content.left, y0 = m_content.top, x1 = m_content.right, y1 = m_content.bottom;

    VPointF p00 = Apply(m_outer, x0, y0), p10 = Apply(m_outer, x1, y0), p11 = Apply(m_outer, x1, y1);
    VPointF p01 = Apply(m_outer, x0, y1);
    float a = Length(p00, p10), bl = Length(p10, p11);
    if (a == 0.0f)
        a = 0.1f;
    if (bl == 0.0f)
        bl = 0.1f;
    // Each margin becomes a fraction of the transformed edge. With content 0 to 100, grid 10 to 90
    // and an outer x scale of 2, a is 200 and left is 0.05, so the left strip still covers 10
    // units while the middle grows from 80 to 180.
    float left = (l - x0) / a, right = (x1 - r) / a;
    float top = (t - y0) / bl, bottom = (y1 - b) / bl;
    // Margins that do not fit are shrunk together, keeping their ratio. For 0.8 and 0.6, d is 1.45
    // and they become about 0.55 and 0.41, which leaves a thin middle; unshrunk, the cuts would
    // cross and the middle would fold over.
    if (left + right > 1.0f)
    {
        float d = left + right + 0.05f;
        left /= d;
        right /= d;
    }
    if (top + bottom > 1.0f)
    {
        float d = top + bottom + 0.05f;
        top /= d;
        bottom /= d;
    }
    const float fx[4] = {0.0f, left, 1.0f - right, 1.0f};
    const float fy[4] = {0.0f, top, 1.0f - bottom, 1.0f};
    const float xs[4] = {x0, l, r, x1};
    const float ys[4] = {y0, t, b, y1};
    // Cutting along the transformed edges rather than the axes keeps the regions joined under a
    // rotated or skewed outer matrix.
    VPointF ux{p10.x - p00.x, p10.y - p00.y}, uy{p01.x - p00.x, p01.y - p00.y};
    auto cut = [&](int i, int j) {
        return VPointF{p00.x + fx[i] * ux.x + fy[j] * uy.x, p00.y + fx[i] * ux.y + fy[j] * uy.y};
    };
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
        {
            // Top left, top right and bottom right fix the region's matrix. The row-major index
            // must match kRegionTable.
            const VPointF destination[3] = {cut(column, row), cut(column + 1, row), cut(column + 1, row + 1)};
            m_regions[row * 3 + column].SetRectMapping(xs[column], ys[row], xs[column + 1], ys[row + 1], destination);
        }
    m_innerRect = VRectF{l, t, r, b};
}

// Strict comparisons put points on a grid edge in the middle row or column. A point right of and
// below the grid gives 1 + 2 = 3, and entry 3 is region 8, the bottom right.
int QvxScale9Mapping::RegionOf(float x, float y) const
{
    int index = 0;
    if (x > m_innerRect.right)
        index |= 1;
    if (y > m_innerRect.bottom)
        index |= 2;
    if (x < m_innerRect.left)
        index |= 4;
    if (y < m_innerRect.top)
        index |= 8;
    return kRegionTable[index];
}

// The region is chosen after the inner matrix, since the grid lies in that space; m_return then
// brings the result back to the shape's own coordinates.
void QvxScale9Mapping::MapPoint(float* x, float* y) const
{
    VPointF p = Apply(m_inner, *x, *y);
    p = Apply(m_regions[RegionOf(p.x, p.y)], p.x, p.y);
    p = Apply(m_return, p.x, p.y);
    *x = p.x;
    *y = p.y;
}

VRectF QvxScale9Mapping::MapBounds(const VRectF& rect) const
{
    const float xs[2] = {rect.left, rect.right};
    const float ys[2] = {rect.top, rect.bottom};
    // A rotation or flip can put any corner at an extreme, so all four are mapped. The inverted
    // start values let the first corner set every side.
    VRectF out{1e30f, 1e30f, -1e30f, -1e30f};
    for (float cx : xs)
        for (float cy : ys)
        {
            float x = cx, y = cy;
            MapPoint(&x, &y);
            out.left = std::fmin(out.left, x);
            out.top = std::fmin(out.top, y);
            out.right = std::fmax(out.right, x);
            out.bottom = std::fmax(out.bottom, y);
        }
    return out;
}

void QvxScale9Mapping::CollectFillExtents(const QvxFlatPathSet& paths, const QvxFillStyle* fills, uint32_t fillCount)
{
    if (!fills || fillCount == 0)
        return;
    if (m_extents.Size() < fillCount)
    {
        uint32_t old = m_extents.Size();
        if (!m_extents.Resize(fillCount))
            return;
        // Inverted extents mark fills that no path has reached; ComputeFillMatrices skips them.
        // Earlier entries are kept, so calls for several path sets add up.
        for (uint32_t i = old; i < fillCount; ++i)
            m_extents[i] = Extent{1e30f, 1e30f, -1e30f, -1e30f, VMatrix2D()};
    }
    for (uint32_t i = 0; i < paths.PathCount(); ++i)
    {
        const QvxFlatPath& path = paths.Path(i);
        for (int32_t fill : {path.leftFill, path.rightFill})
        {
            if (fill < 0 || uint32_t(fill) >= fillCount)
                continue;
            if (!(fills[fill].Type() & (kQvxFillGradientBit | kQvxFillBitmapBit)))
                continue;
            Extent& e = m_extents[uint32_t(fill)];
            paths.ExtendByPath(path, &e.x0, &e.y0, &e.x1, &e.y1);
        }
    }
}

void QvxScale9Mapping::ComputeFillMatrices()
{
    for (Extent& e : m_extents)
    {
        if (!(e.x1 > e.x0) || !(e.y1 > e.y0))
            continue;
        VPointF corners[3] = {{e.x0, e.y0}, {e.x1, e.y0}, {e.x1, e.y1}};
        for (VPointF& c : corners)
            MapPoint(&c.x, &c.y);
        // One matrix cannot follow all nine regions: it agrees with MapPoint at these three
        // corners and stretches evenly between them.
        e.matrix.SetRectMapping(e.x0, e.y0, e.x1, e.y1, corners);
    }
}

// Entries follow the fill index. The result points into the caller's array, or is null when the
// resize failed.
const VMatrix2D* QvxScale9Mapping::FillMatricesData(VArray<VMatrix2D>* out) const
{
    if (!out->Resize(m_extents.Size()))
        return nullptr;
    for (uint32_t i = 0; i < m_extents.Size(); ++i)
        (*out)[i] = m_extents[i].matrix;
    return out->Data();
}

void QvxScale9Mapping::KeyValues(float (&out)[19]) const
{
    // The outer translation is left out because m_return cancels it: moving the outer matrix alone
    // does not change the mapping, rounding aside.
    const float values[19] = {m_grid.left,   m_grid.top,    m_grid.right,  m_grid.bottom, m_outer.sx,
                              m_outer.shx,   m_outer.shy,   m_outer.sy,    m_inner.sx,    m_inner.shx,
                              m_inner.tx,    m_inner.shy,   m_inner.sy,    m_inner.ty,    m_scale,
                              m_bounds.left, m_bounds.top,  m_bounds.right, m_bounds.bottom};
    for (int i = 0; i < 19; ++i)
        out[i] = values[i];
}

// ---------------------------------------------------------------------------------------
// QvxTexture9Grid

void QvxTexture9Grid::Build(const QvxScale9Mapping& mapping, const VRectF& image, float coordScale, int32_t fillIndex)
{
    m_inverseScale = coordScale != 0.0f ? 1.0f / coordScale : 1.0f;
    m_fillIndex = fillIndex;
    m_textureId = 0;
    m_textureRect = QvxImageRect{};
    m_count = 0;
    const VRectF& b = mapping.Bounds();
    const VRectF& g = mapping.InnerRect();
    const float xs[4] = {b.left, g.left, g.right, b.right};
    const float ys[4] = {b.top, g.top, g.bottom, b.bottom};
    VMatrix2D toShape;
    toShape.SetInverseOf(mapping.Inner());
    float iw = image.right - image.left, ih = image.bottom - image.top;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
        {
            VPointF c0 = Apply(toShape, xs[column], ys[row]);
            VPointF c1 = Apply(toShape, xs[column + 1], ys[row + 1]);
            // The inverse of the inner matrix may flip a cell, so its corners are sorted before
            // they are clipped to the image.
            float x0 = std::fmax(std::fmin(c0.x, c1.x), image.left);
            float y0 = std::fmax(std::fmin(c0.y, c1.y), image.top);
            float x1 = std::fmin(std::fmax(c0.x, c1.x), image.right);
            float y1 = std::fmin(std::fmax(c0.y, c1.y), image.bottom);
            // Cells wholly outside the image are dropped and the others packed from index 0, so
            // m_count may be below nine.
            if (!(x1 > x0) || !(y1 > y0))
                continue;
            float mx0 = x0, my0 = y0, mx1 = x1, my1 = y1;
            mapping.MapPoint(&mx0, &my0);
            mapping.MapPoint(&mx1, &my1);
            QvxTexturedCell& cell = m_cells[m_count];
            cell.x0 = mx0 * coordScale;
            cell.y0 = my0 * coordScale;
            cell.x1 = mx1 * coordScale;
            cell.y1 = my1 * coordScale;
            // Image coordinates come from the clipped cell before mapping: an image from 0 to 200
            // and a cell from 50 to 150 give 0.25 and 0.75.
            float* st = m_imageCoords[m_count];
            st[0] = iw != 0.0f ? (x0 - image.left) / iw : 0.0f;
            st[1] = ih != 0.0f ? (y0 - image.top) / ih : 0.0f;
            st[2] = iw != 0.0f ? (x1 - image.left) / iw : 0.0f;
            st[3] = ih != 0.0f ? (y1 - image.top) / ih : 0.0f;
            cell.s0 = st[0];
            cell.t0 = st[1];
            cell.s1 = st[2];
            cell.t1 = st[3];
            ++m_count;
        }
}

// Positions change but texture coordinates do not. A scale of 2 rescaled by 2 takes m_inverseScale
// from 0.5 to 0.25, the inverse of 4. The ratio must not be zero.
void QvxTexture9Grid::Rescale(float ratio)
{
    for (uint32_t i = 0; i < m_count; ++i)
    {
        m_cells[i].x0 *= ratio;
        m_cells[i].y0 *= ratio;
        m_cells[i].x1 *= ratio;
        m_cells[i].y1 *= ratio;
    }
    m_inverseScale /= ratio;
}

void QvxTexture9Grid::Display(QvxRenderer* renderer, const QvxFillLookup& fills, const VMatrix2D& matrix)
{
    if (m_count == 0)
        return;
    QvxFillTexture texture;
    if (!fills.GetFillTexture(m_fillIndex, 1.0f, &texture) || !texture.texture)
        return;
    uint32_t id = texture.texture->GetTextureId();
    QvxImageRect rect = texture.texture->GetImageRect();
    float tw = float(texture.texture->GetWidth()), th = float(texture.texture->GetHeight());
    if (rect.Width() != 0 && rect.Height() != 0 && tw > 0.0f && th > 0.0f &&
        (id != m_textureId || rect != m_textureRect))
    {
        // From the image's own coordinates each time, so that a texture that changes (or
        // a packed image that moves) never converts converted coordinates again.
        for (uint32_t i = 0; i < m_count; ++i)
        {
            const float* st = m_imageCoords[i];
            // An image at 64 to 128 in a 256-wide texture turns 0.5 into 64 / 256 + 0.5 * 64 / 256
            // = 0.375.
            m_cells[i].s0 = float(rect.left) / tw + st[0] * float(rect.Width()) / tw;
            m_cells[i].t0 = float(rect.top) / th + st[1] * float(rect.Height()) / th;
            m_cells[i].s1 = float(rect.left) / tw + st[2] * float(rect.Width()) / tw;
            m_cells[i].t1 = float(rect.top) / th + st[3] * float(rect.Height()) / th;
        }
        m_textureId = id;
        m_textureRect = rect;
    }
    renderer->DrawTexturedCells(m_cells, m_count, id, matrix);
}
