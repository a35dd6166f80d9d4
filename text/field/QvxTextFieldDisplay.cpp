// The text field's drawing: background and border, the text (with the passes of its
// shadow style) and the caret; and the shadowStyle and shadowColor writes.

#include <cmath>

#include "kernel/math/VColor.h"
#include "kernel/math/VMatrix4x4.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRenderer.h"
#include "render/QvxRendererState.h"
#include "render/QvxTextFilterParams.h"
#include "render/mesh/QvxVertexFormat.h"
#include "render/shape/QvxShapeBase.h"
#include "script/vm/VASRuntime.h"
#include "text/QvxTextShadowStyle.h"
#include "text/QvxTextView.h"
#include "text/edit/QvxTextEditor.h"
#include "text/field/QvxTextFieldInstance.h"

namespace
{
constexpr float kLargestVertex = 32767.0f;

bool FitsVertex(float v)
{
    return v >= -32768.0f && v <= kLargestVertex;
}

// The matrix moved by an offset of the field's own space.
VMatrix2D Translated(const VMatrix2D& m, float x, float y)
{
    VMatrix2D out = m;
    out.tx += m.sx * x + m.shx * y;
    out.ty += m.shy * x + m.sy * y;
    return out;
}
} // namespace

void QvxTextFieldInstance::DisplayBox(QvxRenderer* renderer, const VMatrix2D& matrix,
                                      const VColorTransform& colorTransform, const VRectF& rect)
{
    // Vertices are 16-bit twips. A rectangle whose corners fit is drawn where it stands;
    // one that does not (a side above 32767 twips, about 1638 pixels, or a corner far
    // out) is drawn from its top left corner with each long side held at 32767 and the
    // matrix stretched by the rest, so that nothing wraps.
    VMatrix2D m = matrix;
    float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    if (!(FitsVertex(l) && FitsVertex(t) && FitsVertex(r) && FitsVertex(b)))
    {
        float w = r - l, h = b - t;
        m = Translated(matrix, l, t);
        Qvx_FitQuadToXY16(&m, &w, &h);
        l = 0.0f;
        t = 0.0f;
        r = w;
        b = h;
    }
    const int16_t x0 = int16_t(l), y0 = int16_t(t), x1 = int16_t(r), y1 = int16_t(b);
    const int16_t box[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    static const uint16_t kIndices[6] = {0, 1, 2, 2, 1, 3};
    const int16_t strip[10] = {x0, y0, x1, y0, x1, y1, x0, y1, x0, y0};
    renderer->SetMatrix(m);
    VColor fill;
    colorTransform.ApplyToColor(fill, VColor{m_backgroundColor});
    renderer->SetSolidFill(fill);
    renderer->SetVertexData(box, 4, kQvxVertexXY16, QvxCachedDataRef());
    renderer->SetIndexData(kIndices, 6, kQvxIndex16, QvxCachedDataRef());
    renderer->DrawIndexedTriangleList(0, 0, 4, 0, 2);
    // An alpha-0 colour draws, invisibly: both go whenever either is wanted.
    VColor line;
    colorTransform.ApplyToColor(line, VColor{m_borderColor});
    renderer->SetLineColor(line);
    renderer->SetVertexData(strip, 5, kQvxVertexXY16, QvxCachedDataRef());
    renderer->DrawLineStrip(0, 4);
    renderer->SetVertexData(nullptr, 0, 0, QvxCachedDataRef());
    renderer->SetIndexData(nullptr, 0, 0, QvxCachedDataRef());
}

void QvxTextFieldInstance::Display(QvxDisplayPass* pass)
{
    if (!pass || !m_view || !GetMovieRoot())
        return;
    QvxCharacterHold hold(this);
    // The field's matrix for this pass: its own on the pass's in 2D; in 3D the identity,
    // with the field's part folded into the renderer's world matrix.
    QvxCharacterState saved;
    VMatrix2D matrixStorage;
    VMatrix4x4 matrix3DStorage;
    VColorTransform colorStorage;
    pass->ApplyCharacterState(&saved, this, &matrixStorage, &matrix3DStorage, &colorStorage);
    const VMatrix2D m = pass->GetMatrix();
    const VColorTransform c = pass->GetColorTransform();
    QvxRenderer* renderer = pass->GetRenderer();

    const QvxRendererState* state = pass->GetRendererState();
    const bool culling = !pass->GetMatrix3D() && (!state || (state->GetCapabilities() & kQvxCapNoCulling) == 0);
    const VRectF rect = m_view->GetViewRect();
    VRectF visible;
    if (culling && GetVisibleRect(&visible))
    {
        VRectF mapped;
        m.TransformRectBounds(mapped, rect);
        if (mapped.right < visible.left || mapped.left > visible.right || mapped.bottom < visible.top ||
            mapped.top > visible.bottom)
        {
            pass->RestoreCharacterState(saved);
            return;
        }
    }
    if (std::fabs(c.alphaMultiply) < 0.001f && std::fabs(c.alphaAdd) < 1.0f)
    {
        pass->RestoreCharacterState(saved);
        return;
    }

    if (renderer && ((m_backgroundColor >> 24) != 0 || (m_borderColor >> 24) != 0))
        DisplayBox(renderer, m, c, rect);

    const bool advanced = (m_fieldFlags & kAdvanced) != 0;
    m_fieldFlags &= uint16_t(~kAdvanced);
    const bool focused = HoldsFocus();
    m_view->ForwardToEditor(QvxTextView::kEditorDisplay, 0, 0, focused);

    if (m_shadowStyle)
    {
        const uint32_t color = m_shadowStyle->GetColor();
        VColorTransform shadow = c;
        shadow.redMultiply = shadow.greenMultiply = shadow.blueMultiply = 0.0f;
        shadow.redAdd = float((color >> 16) & 0xFF);
        shadow.greenAdd = float((color >> 8) & 0xFF);
        shadow.blueAdd = float(color & 0xFF);
        // An offset that is no finite number would carry NaN or infinity into every
        // vertex of the pass: that pass is not drawn.
        for (const QvxTextShadowStyle::Offset& o : m_shadowStyle->ShadowOffsets())
            if (std::isfinite(o.x) && std::isfinite(o.y))
                m_view->Display(pass, Translated(m, o.x, o.y), shadow, advanced);
        const VArray<QvxTextShadowStyle::Offset>& passes = m_shadowStyle->TextOffsets();
        if (passes.IsEmpty())
            m_view->Display(pass, m, c, advanced);
        for (const QvxTextShadowStyle::Offset& o : passes)
            if (std::isfinite(o.x) && std::isfinite(o.y))
                m_view->Display(pass, Translated(m, o.x, o.y), c, advanced);
    }
    else
    {
        m_view->Display(pass, m, c, advanced);
    }

    if (focused)
        if (QvxTextEditor* editor = GetEditor())
            editor->DisplayCaret(pass, m, c);

    pass->RestoreCharacterState(saved);
    CallHostCallback();
    // The view's Display leaves its highlight geometry marked current.
}

// --- Shadow style ---------------------------------------------------------------------------

bool QvxTextFieldInstance::SetShadowStyle(const char* text)
{
    InvalidateRoot();
    if (!m_view)
        return false;
    if (!m_shadowStyle)
    {
        m_shadowStyle = new (VInOwnerHeap{this}) QvxTextShadowStyle;
        if (!m_shadowStyle)
            return false;
    }
    QvxTextFilterParams filter = m_view->GetFilterParams();
    m_shadowStyle->SetColor(filter.shadowColor);
    filter.flags |= QvxTextFilterParams::kShadowFromStyle;
    m_view->SetFilterParams(filter);
    return m_shadowStyle->Parse(text);
}

VASAtom QvxTextFieldInstance::GetShadowStyleText() const
{
    if (!m_shadowStyle || !m_shadowStyle->HasText())
        return VASAtom();
    VASRuntime* runtime = const_cast<QvxTextFieldInstance*>(this)->GetGlobalContext();
    if (!runtime)
        return VASAtom();
    return VASAtom(runtime->GetAtomTable()->InternCStr(m_shadowStyle->GetText().ToCStr()));
}

void QvxTextFieldInstance::SetShadowColor(uint32_t rgb)
{
    if (!m_view)
        return;
    QvxTextFilterParams filter = m_view->GetFilterParams();
    filter.shadowColor = (filter.shadowColor & 0xFF000000u) | (rgb & 0x00FFFFFFu);
    m_view->SetFilterParams(filter);
    if (m_shadowStyle)
        m_shadowStyle->SetColor(filter.shadowColor);
    InvalidateRoot();
}

void QvxTextFieldInstance::ReleaseDisplayState()
{
    delete m_shadowStyle;
    m_shadowStyle = nullptr;
}
