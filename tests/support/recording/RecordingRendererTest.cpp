/*
 * Drives the recording renderer directly and compares its log, its live counts and the objects it
 * hands out with what each call should leave behind. Every test creates its own renderer and
 * releases it last, after the textures, targets and caches it obtained are gone. Two small
 * listeners keep the event codes they receive and unregister from inside an event, so the tests
 * also cover listener lists that change while an event is being delivered.
 */
#include "tests/support/recording/RecordingRenderer.h"

#include <gtest/gtest.h>

#include "tests/support/KernelFixture.h"

namespace
{
class RecordingRendererTest : public KernelTest
{
};

// A listener that lets its texture go when told that it is destroyed.
class DroppingListener : public QvxTextureListener
{
public:
    // No reference is added here: the listener takes over the one its creator got from
    // CreateTexture, and OnTextureEvent gives it back.
    explicit DroppingListener(QvxTexture* texture) : m_texture(texture) { m_texture->AddListener(this); }
    void OnTextureEvent(uint32_t code) override
    {
        events.push_back(code);
        if (code == kQvxTextureDestroyed && m_texture)
        {
            // Leaving the listener list comes first because Release may free the texture, after
            // which it must not be touched. The cleared pointer then makes Holds and Reupload
            // answer false.
            m_texture->RemoveListener(this);
            m_texture->Release();
            m_texture = nullptr;
        }
    }
    bool Reupload() override { return m_texture != nullptr; }
    bool Holds() const { return m_texture != nullptr; }
    std::vector<uint32_t> events;

private:
    QvxTexture* m_texture;
};

TEST_F(RecordingRendererTest, CallsAreLoggedInOrderWithTheirArguments)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    VMatrix2D m;
    m.tx = 20.0f;
    renderer->SetMatrix(m);
    renderer->SetSolidFill(VColor{0xFF102030});
    renderer->SetWorldMatrix3D(nullptr);
    renderer->DrawIndexedTriangleList(0, 0, 4, 0, 2);
    renderer->BeginMask(kQvxMaskNested);
    // The matrix is logged row by row, so tx = 20 comes third and the untouched members show the
    // identity. The colour is logged as hex digits without a prefix.
    const std::vector<std::string> expected = {
        "SetMatrix 1 0 20 0 1 0", "SetSolidFill ff102030", "SetWorldMatrix3D null",
        "DrawIndexedTriangleList 0 0 4 0 2", "BeginMask 1"};
    // Comparing the whole list makes an extra, missing or reordered call fail, which HasCall alone
    // would not show.
    EXPECT_EQ(renderer->Calls(), expected);
    renderer->Release();
}

TEST_F(RecordingRendererTest, TexturesAreNumberedAndTheirEndIsLogged)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxTexture* first = renderer->CreateTexture();
    QvxTexture* second = renderer->CreateTexture();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->GetTextureId(), 1u);
    EXPECT_EQ(second->GetTextureId(), 2u);
    // This is the only reference, so the release ends the texture at once and the live count falls
    // from 2 to 1.
    first->Release();
    EXPECT_TRUE(renderer->HasCall("Texture#1.Destroyed"));
    EXPECT_EQ(renderer->LiveTextures().size(), 1u);
    // Refusal affects new textures only: the second one stays valid and still leaves the live list
    // when released.
    renderer->FailTextureCreation(true);
    EXPECT_EQ(renderer->CreateTexture(), nullptr);
    second->Release();
    EXPECT_TRUE(renderer->LiveTextures().empty());
    renderer->Release();
}

TEST_F(RecordingRendererTest, ListenerMayReleaseTheTextureInsideItsEvent)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    RecordingTexture* texture = static_cast<RecordingTexture*>(renderer->CreateTexture());
    ASSERT_NE(texture, nullptr);
    DroppingListener listener(texture);
    // The single listener still holds its texture and answers true, which gives 1.
    EXPECT_EQ(texture->AskReupload(), 1);
    // The listener holds the only reference and drops it from inside the event.
    texture->SignalEvent(kQvxTextureDestroyed);
    // The texture may be gone by now, so the remaining checks ask only the listener and the
    // renderer.
    EXPECT_FALSE(listener.Holds());
    EXPECT_EQ(listener.events, std::vector<uint32_t>{kQvxTextureDestroyed});
    EXPECT_TRUE(renderer->HasCall("Texture#1.Destroyed"));
    renderer->Release();
}

TEST_F(RecordingRendererTest, RenderTargetsAreCountedAndCanBeRefused)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxRenderTarget* target = renderer->PushRenderTarget(VRectF{0, 0, 200, 100}, 10, 5, true);
    ASSERT_NE(target, nullptr);
    // The log line holds the rectangle, the size, the flag as a word and the number given to the
    // new target.
    EXPECT_TRUE(renderer->HasCall("PushRenderTarget [0 0 200 100] 10x5 first true -> Target#1"));
    target->Release();
    renderer->FailRenderTargets(true);
    EXPECT_EQ(renderer->PushRenderTarget(VRectF{}, 1, 1, false), nullptr);
    renderer->Release();
}
}

namespace
{
// A renderer listener that counts events and unregisters on the renderer's goodbye.
class GoodbyeListener : public QvxRendererEventListener
{
public:
    // On the goodbye code the listener removes itself while the renderer is still delivering that
    // event; other codes leave it registered.
    void OnRendererEvent(QvxRenderer* renderer, uint32_t event) override
    {
        events.push_back(event);
        if (event == kQvxRendererEventGone)
            renderer->RemoveEventListener(this);
    }
    std::vector<uint32_t> events;
};

TEST_F(RecordingRendererTest, RendererEventsReachListenersThatMayLeaveInsideTheEvent)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    GoodbyeListener a, b;
    renderer->AddEventListener(&a);
    renderer->AddEventListener(&b);
    renderer->SignalRendererEvent(7);
    // Here a leaves while b still waits for the same event. A plain index walk would fail: with a
    // removed from slot 0, b moves there and the walk goes on at slot 1, missing b.
    renderer->SignalRendererEvent(kQvxRendererEventGone);
    // Both listeners have left, so 9 must appear in neither list.
    renderer->SignalRendererEvent(9);
    EXPECT_EQ(a.events, (std::vector<uint32_t>{7, kQvxRendererEventGone}));
    EXPECT_EQ(b.events, (std::vector<uint32_t>{7, kQvxRendererEventGone}));
    EXPECT_EQ(renderer->EventListenerCount(), 0u);
    renderer->Release();
}

TEST_F(RecordingRendererTest, GlyphBatchKeepsItsRangeMatrixAndOneCachePerSlot)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxTexture* texture = renderer->CreateTexture();
    QvxGlyphQuad quads[3];
    // Colours 1, 2 and 3 mark the quads, so a recorded copy can be traced back to its place in the
    // array.
    for (int i = 0; i < 3; ++i)
        quads[i].color = uint32_t(i + 1);
    VMatrix2D matrix;
    matrix.tx = 5.0f;
    renderer->SetMatrix(matrix);
    // The first draw fills this empty slot and the second finds it filled, so both batches must
    // report the same cache id.
    QvxGlyphBatchCache* cache = nullptr;
    renderer->DrawGlyphBatch(quads, 3, 1, 2, texture, VColorTransform(), &cache);
    // First 2 and count 2 would end at 4, past the 3 quads, so the batch is recorded without quads
    // and its log line ends in "outside". The draw before ends exactly at 3 and is taken whole,
    // giving colours 2 and 3.
    renderer->DrawGlyphBatch(quads, 3, 2, 2, texture, VColorTransform(), &cache);
    const std::vector<RecordedGlyphBatch> batches = renderer->GlyphBatches();
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_EQ(batches[0].quads.size(), 2u);
    EXPECT_EQ(batches[0].quads[0].color, 2u);
    EXPECT_EQ(batches[0].quads[1].color, 3u);
    EXPECT_EQ(batches[0].matrix.tx, 5.0f);
    EXPECT_EQ(batches[0].textureId, texture->GetTextureId());
    EXPECT_EQ(batches[0].cacheId, batches[1].cacheId);
    EXPECT_TRUE(batches[1].quads.empty()) << "a range past the array is not read";
    EXPECT_TRUE(renderer->HasCall("DrawGlyphBatch quads 3 first 2 count 2 Texture#1 cache 1 outside"));
    EXPECT_EQ(renderer->LiveBatchCaches(), 1);
    // The test owns the cache reference; the count falling to 0 shows that the renderer kept none
    // of its own.
    cache->Release();
    EXPECT_EQ(renderer->LiveBatchCaches(), 0);
    texture->Release();
    renderer->Release();
}
}  // namespace
