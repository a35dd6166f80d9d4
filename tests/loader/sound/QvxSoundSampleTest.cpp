/*
 * Checks how a sound sample caches the object a renderer makes from its data. The first request
 * creates a renderer sample, and later requests return it while it is valid. An invalid sample or
 * new sound data makes the next request create another. The fake renderer keeps its samples in a
 * list, so the tests can count creations and see from the reference counts when the sound has let
 * go.
 */
#include "loader/sound/QvxSoundSample.h"

#include "loader/sound/QvxSoundData.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/FakeSoundRenderer.h"

#include <gtest/gtest.h>

using QvxSoundSampleTest = KernelTest;

TEST_F(QvxSoundSampleTest, RendererSampleIsMadeOnceWhileValidAndAgainWhenNot)
{
    FakeSoundRenderer* renderer = new FakeSoundRenderer;
    QvxSoundBuffer* data = new QvxSoundBuffer(kQvxSound16Bit | kQvxSoundPcm, 22050, 10, 20);
    QvxSoundSample* sample = new QvxSoundSample(data);
    data->Release();
    EXPECT_EQ(sample->SampleCount(), 10u);
    EXPECT_EQ(sample->SoundFlags(), uint32_t(kQvxSound16Bit | kQvxSoundPcm));

    QvxSoundRendererSample* first = sample->RendererSample(renderer);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->SampleRate(), 22050u);
    EXPECT_EQ(sample->RendererSample(renderer), first);
    EXPECT_EQ(renderer->samples.size(), 1u);

    // Makes the cached sample stale from the renderer's side, without the sound being told; the
    // next request has to find out by itself.
    renderer->samples[0]->valid = false;
    QvxSoundRendererSample* second = sample->RendererSample(renderer);
    EXPECT_NE(second, first);
    EXPECT_EQ(renderer->samples.size(), 2u);
    // The reference that remains belongs to the renderer's list.
    EXPECT_EQ(renderer->samples[0]->GetRefCount(), 1); // the sound let go of the stale one

    // New data drops what was made from the old.
    QvxSoundBuffer* other = new QvxSoundBuffer(kQvxSound8Bit | kQvxSoundPcm, 5512, 4, 4);
    EXPECT_TRUE(sample->SetSoundData(other));
    other->Release();
    // The old sample goes as soon as the data is replaced, before anything new is requested.
    EXPECT_EQ(renderer->samples[1]->GetRefCount(), 1);
    // The new rate shows that the sample was built from the new data.
    EXPECT_EQ(sample->RendererSample(renderer)->SampleRate(), 5512u);
    EXPECT_EQ(renderer->samples.size(), 3u);

    sample->Release();
    renderer->Release();
}

TEST_F(QvxSoundSampleTest, WithoutDataThereIsNothingToRender)
{
    FakeSoundRenderer* renderer = new FakeSoundRenderer;
    QvxSoundSample* sample = new QvxSoundSample(nullptr);
    EXPECT_FALSE(sample->HasSoundData());
    EXPECT_EQ(sample->SoundFlags(), 0u);
    EXPECT_EQ(sample->SampleCount(), 0u);
    EXPECT_EQ(sample->RendererSample(renderer), nullptr);
    // Without data the renderer is not even asked to make a sample.
    EXPECT_TRUE(renderer->samples.empty());
    EXPECT_EQ(sample->RendererSample(nullptr), nullptr);

    // A renderer that makes nothing leaves nothing cached.
    QvxSoundBuffer* data = new QvxSoundBuffer(kQvxSoundMp3, 44100, 1152, 400);
    sample->SetSoundData(data);
    data->Release();
    renderer->refuseSamples = true;
    EXPECT_EQ(sample->RendererSample(renderer), nullptr);
    renderer->refuseSamples = false;
    // The earlier refusal was not remembered, so the same sound works once the renderer does.
    EXPECT_NE(sample->RendererSample(renderer), nullptr);
    EXPECT_TRUE(sample->SetSoundData(nullptr));
    EXPECT_FALSE(sample->HasSoundData());
    // Setting null data drops the renderer sample too, just as replacing the data does.
    EXPECT_EQ(renderer->samples[0]->GetRefCount(), 1);
    sample->Release();
    renderer->Release();
}
