/*
 * Checks the renderer state's starting values, its hold on a renderer and its lookup in a state
 * store. Objects start with one reference owned by the test; the state adds one to its renderer
 * and drops it when it is destroyed, which the reference counts make visible.
 */
#include "render/QvxRendererState.h"

#include <gtest/gtest.h>

#include "loader/states/QvxStateSet.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
class QvxRendererStateTest : public KernelTest
{
};

TEST_F(QvxRendererStateTest, StateWithoutRendererHasTheDefaultTolerances)
{
    // The three arguments come back as capabilities, render flags and vertex formats; their values
    // differ, so a mix-up would show.
    QvxRendererState* state = new QvxRendererState(0x13, 0x100100, 0x10);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetStateId(), uint32_t(kQvxStateRenderer));
    EXPECT_EQ(state->GetRefCount(), 1);
    EXPECT_EQ(state->GetRenderer(), nullptr);
    EXPECT_EQ(state->GetCurveTolerance(), 1.0f);
    EXPECT_EQ(state->GetStrokeThreshold(), 1.2f);
    EXPECT_EQ(state->GetCapabilities(), 0x13u);
    EXPECT_EQ(state->GetStrokeMode(), 3u);
    EXPECT_EQ(state->GetRenderFlags(), 0x100100u);
    EXPECT_EQ(state->GetVertexFormats(), 0x10u);
    state->Release();
}

TEST_F(QvxRendererStateTest, StateHoldsItsRendererUntilItDies)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxRendererState* state = new QvxRendererState(0, 0, 0);
    state->SetRenderer(renderer);
    EXPECT_EQ(state->GetRenderer(), renderer);
    EXPECT_EQ(renderer->GetRefCount(), 2);
    // Setting the same renderer again keeps exactly one reference for the state.
    state->SetRenderer(renderer);
    EXPECT_EQ(renderer->GetRefCount(), 2);
    state->Release();
    EXPECT_EQ(renderer->GetRefCount(), 1);
    renderer->Release();
}

TEST_F(QvxRendererStateTest, StateIsFiledUnderIdOne)
{
    QvxStateStore* store = new QvxStateStore();
    QvxRendererState* state = new QvxRendererState(0, 0, 0);
    store->PutState(0, state);
    QvxRendererState* fetched = store->Fetch<QvxRendererState>(kQvxStateRenderer);
    EXPECT_EQ(fetched, state);
    // Fetch hands out a reference that the caller must release. EXPECT_EQ does not stop the test,
    // so a failed fetch still gets here with null.
    if (fetched)
        fetched->Release();
    state->Release();
    delete store;
}
}
