/*
 * Checks that the sound support state holds its renderer, supplies a tag reader and corrects a
 * sync interval of zero. The renderer's reference count is compared before, during and after the
 * state's life, so a reference that is not given back would show.
 */
#include "loader/sound/QvxSoundSupportState.h"

#include "loader/sound/QvxSoundTagReader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/FakeSoundRenderer.h"

#include <gtest/gtest.h>

using QvxSoundSupportStateTest = KernelTest;

TEST_F(QvxSoundSupportStateTest, HoldsItsRendererAndKeepsTheSyncIntervalAboveZero)
{
    FakeSoundRenderer* renderer = new FakeSoundRenderer;
    const int32_t before = renderer->GetRefCount();
    // The interval is passed as 0 and must read back as 1.
    QvxSoundSupportState* state = new QvxSoundSupportState(renderer, 0.25f, 0, 1);
    EXPECT_EQ(state->GetStateId(), uint32_t(kQvxStateSoundSupport));
    EXPECT_EQ(state->SoundRenderer(), renderer);
    EXPECT_NE(state->SoundTagReader(), nullptr);
    EXPECT_EQ(state->SyncInterval(), 1);
    EXPECT_FLOAT_EQ(state->SyncTolerance(), 0.25f);
    // Only growth is checked, not by how much, since the state's tag reader may hold the renderer
    // as well.
    EXPECT_GT(renderer->GetRefCount(), before);
    state->Release();
    EXPECT_EQ(renderer->GetRefCount(), before);

    // The converter's: no renderer.
    QvxSoundSupportState* converter = new QvxSoundSupportState(nullptr, 0.1f, 15, 2);
    EXPECT_EQ(converter->SoundRenderer(), nullptr);
    EXPECT_NE(converter->SoundTagReader(), nullptr);
    // With no renderer to ask, the reader reports no capability bits, and so no limits.
    EXPECT_EQ(converter->SoundTagReader()->RendererCapabilities(), 0u);
    converter->Release();
    renderer->Release();
}
