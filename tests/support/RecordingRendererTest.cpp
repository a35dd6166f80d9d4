/*
 * Checks the recording renderer that other tests rely on: the text and order of its call log, the
 * numbering and lifetime of its textures and targets, and its refusals on request. The fixture
 * supplies a running kernel and compares heap use after each test, so every test releases what it
 * creates.
 */
#include "tests/support/RecordingRenderer.h"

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
    // Adds no reference of its own: the listener takes over the one the caller holds, and the
    // caller must not release it again.
    explicit DroppingListener(QvxTexture* texture) : m_texture(texture) { m_texture->AddListener(this); }
    void OnTextureEvent(uint32_t code) override
    {
        events.push_back(code);
        if (code == kQvxTextureDestroyed && m_texture)
        {
            // Unregisters first, because Release may end the texture. Clearing the pointer makes a
            // second destroyed event harmless.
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
    // The matrix is logged by rows, so tx = 20 is the third number. The colour appears as hex
    // digits and kQvxMaskNested as 1.
    const std::vector<std::string> expected = {
        "SetMatrix 1 0 20 0 1 0", "SetSolidFill ff102030", "SetWorldMatrix3D null",
        "DrawIndexedTriangleList 0 0 4 0 2", "BeginMask 1"};
    EXPECT_EQ(renderer->Calls(), expected);
    renderer->Release();
}

TEST_F(RecordingRendererTest, TexturesAreNumberedAndTheirEndIsLogged)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxTexture* first = renderer->CreateTexture();
    QvxTexture* second = renderer->CreateTexture();
    ASSERT_TRUE(first && second);
    // Numbers start at 1 for a new renderer, which is why other tests here can expect "Texture#1".
    EXPECT_EQ(first->GetTextureId(), 1u);
    EXPECT_EQ(second->GetTextureId(), 2u);
    first->Release();
    EXPECT_TRUE(renderer->HasCall("Texture#1.Destroyed"));
    EXPECT_EQ(renderer->LiveTextures().size(), 1u);
    // The refusal concerns new textures only; `second` stays valid and is released normally
    // afterwards.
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
    // One listener is registered and it still holds its texture, so the answer is 1.
    EXPECT_EQ(texture->AskReupload(), 1);
    // The listener holds the only reference and drops it from inside the event.
    texture->SignalEvent(kQvxTextureDestroyed);
    // `texture` is dangling from here on, so the checks use only the listener and the renderer's
    // log.
    EXPECT_FALSE(listener.Holds());
    // Exactly one event: the release made inside the callback must not notify the listener a
    // second time.
    EXPECT_EQ(listener.events, std::vector<uint32_t>{kQvxTextureDestroyed});
    EXPECT_TRUE(renderer->HasCall("Texture#1.Destroyed"));
    renderer->Release();
}

TEST_F(RecordingRendererTest, RenderTargetsAreCountedAndCanBeRefused)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxRenderTarget* target = renderer->PushRenderTarget(VRectF{0, 0, 200, 100}, 10, 5, true);
    ASSERT_NE(target, nullptr);
    // The entry holds the rectangle, the size, the flag and the number given to the new target.
    EXPECT_TRUE(renderer->HasCall("PushRenderTarget [0 0 200 100] 10x5 first true -> Target#1"));
    target->Release();
    renderer->FailRenderTargets(true);
    // A refused target comes back as null, which callers have to handle.
    EXPECT_EQ(renderer->PushRenderTarget(VRectF{}, 1, 1, false), nullptr);
    renderer->Release();
}
}
