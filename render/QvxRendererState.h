#pragma once

#include <cstdint>

#include "loader/QvxState.h"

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

// Bits of the render flags.
enum QvxRenderFlag : uint32_t
{
    // Edge anti-aliasing is on.
    kQvxRenderEdgeAntialias = 0x100,
    // Edge anti-aliasing also for gradient and bitmap fills, and for lines with a fill.
    kQvxRenderAntialiasTextured = 0x200,
    // No anti-aliasing where it would need the factor format and the renderer lacks it
    // (a colour transform that adds alpha).
    kQvxRenderNoAntialiasWithoutFactor = 0x1000,
    // The image packer may make textures of exact sizes.
    kQvxRenderExactTextureSizes = 0x4000,
    // Image holders keep their images after making their textures.
    kQvxRenderKeepImages = 0x10000,
    // Images made on a loading thread get their textures at once, not on first use.
    kQvxRenderUploadOnLoadingThread = 0x100000,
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
class QvxRendererState : public QvxState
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
    uint32_t GetRenderFlags() const { return m_renderFlags; }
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
