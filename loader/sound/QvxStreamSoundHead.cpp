/*
 * Holds a stream's sample and keeps its playing channel in step with the timeline. Each sync call
 * turns the frame number into an expected time, then drops, starts or corrects the channel that
 * the sprite holds. The sample must be set before a call has any effect.
 */
#include "loader/sound/QvxStreamSoundHead.h"

#include <cmath>

#include "loader/sound/QvxSoundRenderer.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxSoundSupportState.h"

QvxStreamSoundHead::~QvxStreamSoundHead()
{
    if (m_sample)
        m_sample->Release();
}

void QvxStreamSoundHead::SetSample(QvxSoundSample* sample)
{
    // The new reference is taken before the old one is dropped, so setting the same sample again
    // cannot destroy it.
    if (sample)
        sample->AddRef();
    if (m_sample)
        m_sample->Release();
    m_sample = sample;
}

bool QvxStreamSoundHead::SyncStreamSound(const QvxMovieSoundContext& context, uint32_t frame,
                                         QvxStreamSoundHolder* sprite)
{
    QvxSoundSupportState* state = context.state;
    QvxSoundRenderer* renderer = context.renderer;
    if (!m_sample || !state || !renderer || !sprite)
        return true;
    QvxSoundChannel* channel = sprite->GetStreamSound();
    // Signed 64-bit operands keep the difference from wrapping for frames before the first. At
    // 0.25 seconds a frame, frame 18 of a stream starting at 10 expects 2.0 seconds.
    const float expected = context.secondsPerFrame * float(int64_t(frame) - int64_t(FirstFrame));

    if (frame < FirstFrame || frame >= EndFrame)
    {
        if (channel && channel->IsPlaying())
            sprite->SetStreamSound(nullptr);
        return true;
    }

    if (!channel || !channel->IsPlaying())
    {
        QvxSoundRendererSample* rendererSample = m_sample->RendererSample(renderer);
        QvxSoundChannel* started = rendererSample ? renderer->CreateChannel(rendererSample, 1) : nullptr;
        if (!started)
            return false;
        // Positioned before it is unpaused. The sprite keeps its own reference, so the local one
        // is released.
        started->Seek(expected);
        sprite->SetStreamSound(started);
        started->Pause(false);
        started->Release();
        return true;
    }

    // SyncInterval is a divisor and must not be 0 while a sync mode is set.
    if (state->SyncMode() != 0 && frame % state->SyncInterval() == 0)
    {
        const float position = channel->Time();
        const float tolerance = state->SyncTolerance();
        if (position - expected > tolerance)
        {
            // The sound is ahead: move it back, or have the timeline catch up with it.
            if (state->SyncMode() == 1)
                channel->Seek(expected);
            else if (context.frameDelay && *context.frameDelay == 0 && context.secondsPerFrame > 0.0f)
            {
                // The channel's time is the host's: a lead beyond any movie's length is
                // held to one, not converted out of range.
                const float lead = std::fmin((position - expected) / context.secondsPerFrame, 65535.0f);
                int32_t frames = int32_t(lead);
                // A lead of 1.0 second at 0.25 seconds a frame is 4 frames and stores 5; less than
                // one frame stores nothing. A counter already running is left alone.
                if (frames != 0)
                    *context.frameDelay = frames + 1;
            }
        }
        else if (expected - position > tolerance)
            channel->Seek(expected);
    }
    return true;
}
