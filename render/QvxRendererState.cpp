/*
 * Keeps the render configuration and one counted reference to the renderer, which also serves as
 * the texture factory.
 */
#include "render/QvxRendererState.h"

#include "render/QvxRenderer.h"

QvxRendererState::QvxRendererState(uint32_t capabilities, uint32_t renderFlags, uint32_t vertexFormats)
    : m_capabilities(capabilities), m_renderFlags(renderFlags),
      m_vertexFormats(vertexFormats)
{
}

QvxRendererState::~QvxRendererState()
{
    if (m_renderer)
        m_renderer->Release();
}

void QvxRendererState::SetRenderer(QvxRenderer* renderer)
{
    // Adding the reference first keeps the renderer alive when the same one is set again.
    if (renderer)
        renderer->AddRef();
    QvxRenderer* old = m_renderer;
    m_renderer = renderer;
    if (old)
        old->Release();
}

QvxTextureFactory* QvxRendererState::GetTextureFactory() const { return m_renderer; }
