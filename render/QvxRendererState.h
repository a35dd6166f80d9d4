#pragma once

#include <cstdint>

#include "loader/image/QvxTextureState.h"

class QvxRenderer;

// Bits of the capability word.
enum QvxRendererCapability : uint32_t
{
    // Bits 0 and 1: how strokes are meshed. 0 in screen space; 1 or 3 in shape space, at
    // least one pixel wide; 2 as one-pixel line strips.
    kQvxCapStrokeModeMask = 0x3,
    kQvxCapStrokeScreenSpace = 0,
    kQvxCapStrokeShapeSpace = 1,
    kQvxCapStrokeLineStrips = 2,
    // Edge anti-aliasing is possible.
    kQvxCapEdgeAntialias = 0x10,
    // The tessellator regroups pieces and triangulates for quality.
    kQvxCapQualityTriangulation = 0x20,
};

// Bits of the vertex format word.
enum QvxVertexFormatFlag : uint32_t
{
    // The formats with colour and factor may be used.
    kQvxVertexColorFactor = 0x10,
};

// The renderer a host draws with and the render configuration that image creation, mesh
// generation, stroke meshes and the display pass consult (state id 1). The DefineShape
// loader makes one without a renderer to tessellate shapes while a movie loads.
class QvxRendererState : public QvxTextureState
{
public:
    QvxRendererState(uint32_t capabilities, uint32_t renderFlags, uint32_t vertexFormats);

    // The renderer (no reference added), or null.
    QvxRenderer* GetRenderer() const { return m_renderer; }
    // Holds a reference to the new renderer (may be null) and lets the old one go.
    void SetRenderer(QvxRenderer* renderer);

    float GetCurveTolerance() const { return m_curveTolerance; }
    void SetCurveTolerance(float tolerance) { m_curveTolerance = tolerance; }
    uint32_t GetCapabilities() const { return m_capabilities; }
    uint32_t GetStrokeMode() const { return m_capabilities & kQvxCapStrokeModeMask; }
    float GetStrokeThreshold() const { return m_strokeThreshold; }
    void SetStrokeThreshold(float threshold) { m_strokeThreshold = threshold; }
    uint32_t GetRenderFlags() const override { return m_renderFlags; }
    QvxTextureFactory* GetTextureFactory() const override;
    uint32_t GetVertexFormats() const { return m_vertexFormats; }

protected:
    ~QvxRendererState() override;

private:
    QvxRenderer* m_renderer = nullptr;
    float m_curveTolerance = 1.0f;
    uint32_t m_capabilities;
    float m_strokeThreshold = 1.2f;
    uint32_t m_renderFlags;
    uint32_t m_vertexFormats;
};
