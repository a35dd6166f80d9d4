/*
 * Pairs a sound's data with the renderer sample made from it, which is created on demand and
 * dropped when the data changes.
 */
#include "loader/sound/QvxSoundSample.h"

#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundRenderer.h"

QvxSoundSample::QvxSoundSample(QvxSoundData* data) : m_data(data)
{
    if (m_data)
        m_data->AddRef();
}

QvxSoundSample::~QvxSoundSample()
{
    DropRendererSample();
    if (m_data)
        m_data->Release();
}

uint64_t QvxSoundSample::SampleCount() const { return m_data ? m_data->SampleCount() : 0; }

uint32_t QvxSoundSample::SoundFlags() const { return m_data ? m_data->Flags() : 0; }

QvxSoundRendererSample* QvxSoundSample::RendererSample(QvxSoundRenderer* renderer)
{
    if (m_rendererSample && m_rendererSample->IsValid())
        return m_rendererSample;
    QvxSoundRendererSample* made = m_data && renderer ? renderer->CreateSample(m_data) : nullptr;
    // The stale sample goes even when no new one was made; the cache is then null and the next
    // call tries again.
    DropRendererSample();
    m_rendererSample = made;
    return m_rendererSample;
}

bool QvxSoundSample::SetSoundData(QvxSoundData* data)
{
    // The new reference comes first, so that passing the data already held cannot destroy it in
    // the release below.
    if (data)
        data->AddRef();
    if (m_data)
        m_data->Release();
    m_data = data;
    DropRendererSample();
    return true;
}

void QvxSoundSample::DropRendererSample()
{
    if (m_rendererSample)
    {
        m_rendererSample->Release();
        m_rendererSample = nullptr;
    }
}
