#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

class QvxSoundData;
class QvxSoundRenderer;
class QvxSoundRendererSample;

// One sound of a movie as the movie and the audio renderer see it: its data and what the
// renderer made of it, made when first asked for and kept while it stays valid.
class QvxSoundSample : public VRefCounted
{
public:
    // Takes a reference to `data` (may be null).
    explicit QvxSoundSample(QvxSoundData* data);

    uint64_t SampleCount() const;
    // 0 without data.
    uint32_t SoundFlags() const;
    QvxSoundData* SoundData() const { return m_data; }

    // The cached renderer sample while it is valid, else a new one made by the renderer
    // from the data (null without data or when the renderer makes none). The sample
    // keeps the reference; the answer is valid while it does.
    QvxSoundRendererSample* RendererSample(QvxSoundRenderer* renderer);
    // Takes the new data, lets go of the old and of the renderer sample made from it.
    bool SetSoundData(QvxSoundData* data);
    bool HasSoundData() const { return m_data != nullptr; }
    void DropRendererSample();

protected:
    ~QvxSoundSample() override;

private:
    QvxSoundData* m_data;
    QvxSoundRendererSample* m_rendererSample = nullptr;
};
