#pragma once

// Shared set-up of the display tests: a recording renderer behind a renderer state, a
// mesh cache state, a state store holding both, and characters that draw a shape.

#include <string>
#include <vector>

#include "loader/image/QvxImageMaker.h"
#include "loader/resource/QvxResourceCache.h"
#include "loader/states/QvxStateSet.h"
#include "player/QvxCharacter.h"
#include "render/QvxDisplayPass.h"
#include "render/QvxRendererState.h"
#include "render/fill/QvxGradientImage.h"
#include "render/mesh/QvxTessellationCache.h"
#include "render/shape/QvxPathShape.h"
#include "render/shape/QvxShapeBase.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace displaytest
{
class StyledShape : public QvxPathStyledShape
{
public:
    using QvxShapeBase::m_flags;
    // A closed rectangle path filled on its left with fill `fill` (1-based) and stroked
    // with line `line` (0 none).
    void AddRect(float x0, float y0, float x1, float y1, uint32_t fill, uint32_t line = 0)
    {
        const int32_t w = int32_t(x1 - x0), h = int32_t(y1 - y0);
        const QvxPathEdgeDelta edges[4] = {{w, 0, w, 0, 1}, {0, h, 0, h, 1}, {-w, 0, -w, 0, 1}, {0, -h, 0, -h, 1}};
        AddPath(fill, 0, line, int32_t(x0), int32_t(y0), edges, 4);
    }
    void ValidateBounds()
    {
        VRectF b;
        ComputeBound(&b);
        SetBoundsField(b);
        AddFlags(kQvxShapeBoundsValid);
    }
};

// A character that draws a shape, with an optional visible rectangle of its movie.
class ShapeCharacter : public QvxCharacter
{
public:
    explicit ShapeCharacter(QvxShapeBase* shape, QvxCharacter* parent = nullptr) : QvxCharacter(parent), m_shape(shape)
    {
        m_shape->AddRef();
    }
    void Display(QvxDisplayPass* pass) override { m_shape->DisplayCharacter(pass, this); }
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override
    {
        VRectF b;
        m_shape->ComputeBound(&b);
        matrix.TransformRectBounds(*out, b);
    }
    bool GetVisibleRect(VRectF* out) const override
    {
        if (!m_hasVisible)
            return false;
        *out = m_visible;
        return true;
    }
    void SetVisibleRect(const VRectF& rect)
    {
        m_visible = rect;
        m_hasVisible = true;
    }

private:
    ~ShapeCharacter() override { m_shape->Release(); }
    QvxShapeBase* m_shape;
    VRectF m_visible;
    bool m_hasVisible = false;
};

// A character without content of its own (a sprite holding others), with fixed bounds.
class GroupCharacter : public QvxCharacter
{
public:
    explicit GroupCharacter(QvxCharacter* parent = nullptr) : QvxCharacter(parent) {}
    void GetBounds(VRectF* out, const VMatrix2D& matrix) const override { matrix.TransformRectBounds(*out, bounds); }
    VRectF bounds{0.0f, 0.0f, 1000.0f, 1000.0f};

private:
    ~GroupCharacter() override = default;
};

struct Display
{
    explicit Display(uint32_t capabilities = 0, uint32_t renderFlags = 0)
    {
        renderer = RecordingRenderer::Create();
        state = new QvxRendererState(capabilities, renderFlags, 0);
        state->SetRenderer(renderer);
        cache = new QvxTessellationCacheState(false);
        states = new QvxStateStore();
        states->PutState(kQvxStateRenderer, state);
        states->PutState(kQvxStateTessellationCache, cache);
    }
    ~Display()
    {
        delete states;
        cache->Release();
        state->Release();
        renderer->Release();
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    QvxDisplayPass* NewPass(float scale = 1.0f, bool keepTarget = false)
    {
        VMatrix2D stage;
        stage.sx = stage.sy = 0.05f * scale;
        return new QvxDisplayPass(states, nullptr, nullptr, scale, stage, nullptr, keepTarget);
    }
    QvxTessellationCache* Cache() const { return cache->Cache(); }
    std::vector<std::string> TakeCalls()
    {
        std::vector<std::string> calls = renderer->Calls();
        renderer->ClearCalls();
        return calls;
    }

    RecordingRenderer* renderer = nullptr;
    QvxRendererState* state = nullptr;
    QvxTessellationCacheState* cache = nullptr;
    QvxStateStore* states = nullptr;
};

// What gradient images are made with while drawing: an image creator that uploads at
// once, 16-pixel radial images, and a resource cache for the passes to share them in.
struct ImageStates
{
    explicit ImageStates(Display& d)
    {
        QvxImageMaker* maker = new QvxImageMaker(false);
        d.states->PutState(kQvxStateImageMaker, maker);
        maker->Release();
        QvxGradientParams* params = new QvxGradientParams(16, false);
        d.states->PutState(kQvxStateGradientParams, params);
        params->Release();
        cache = new QvxResourceCache(false);
    }
    ~ImageStates() { cache->Release(); }
    ImageStates(const ImageStates&) = delete;
    ImageStates& operator=(const ImageStates&) = delete;

    QvxResourceCache* cache;
};

// Textures filled with pixels so far: one per image made.
inline size_t CountUploads(const RecordingRenderer* renderer)
{
    size_t n = 0;
    for (const std::string& call : renderer->Calls())
        if (call.find(".Upload ") != std::string::npos)
            ++n;
    return n;
}
}
