/*
 * Follows QvxImageHolder and its sub-images through the life of a texture, using a renderer that
 * logs its calls as text. A holder uploads its image on the first GetTexture() and returns the
 * same texture until an event or a new usage drops it. Whether it can make another depends on
 * whether it still has the image, which the release flag gives up after a successful upload.
 * Sub-images pass questions about size, image and texture on to their parent and add only a
 * rectangle. Holders belong to the test that makes them, and reference counts on the shared image
 * show whether they let go.
 */
#include "loader/image/QvxImageInfo.h"

#include <gtest/gtest.h>

#include "loader/image/QvxImage.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
class QvxImageInfoTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_renderer = RecordingRenderer::Create();
        m_image = QvxImage::Create(Image_RGBA, 8, 4);
        ASSERT_NE(m_image, nullptr);
    }
    void TearDown() override
    {
        m_image->Release();
        m_renderer->Release();
        KernelTest::TearDown();
    }

    RecordingTexture* Texture(QvxTexture* texture) { return static_cast<RecordingTexture*>(texture); }

    RecordingRenderer* m_renderer = nullptr;
    QvxImage* m_image = nullptr;
};

TEST_F(QvxImageInfoTest, HolderMakesItsTextureOnceOnFirstUse)
{
    QvxImageHolder* holder = new QvxImageHolder(m_image, false);
    // One reference is the fixture's, the other the holder's.
    EXPECT_EQ(m_image->GetRefCount(), 2);
    EXPECT_EQ(holder->GetWidth(), 8u);
    EXPECT_EQ(holder->GetHeight(), 4u);
    EXPECT_EQ(holder->GetFormat(), uint32_t(Image_RGBA));
    EXPECT_EQ(holder->GetKind(), uint32_t(kQvxImageInfoHolder));
    EXPECT_EQ(holder->GetUsage(), 1u);
    // Construction alone must not touch the renderer.
    EXPECT_TRUE(m_renderer->Calls().empty());

    QvxTexture* texture = holder->GetTexture(m_renderer);
    ASSERT_NE(texture, nullptr);
    const std::vector<std::string> made = {"CreateTexture -> Texture#1", "Texture#1.Upload 8x4 format 1 usage 1 -> true",
                                           "Texture#1.AddListener"};
    EXPECT_EQ(m_renderer->Calls(), made);
    // The second call returns the stored texture, and the unchanged log shows that nothing was
    // created or uploaded for it.
    EXPECT_EQ(holder->GetTexture(m_renderer), texture);
    EXPECT_EQ(m_renderer->Calls(), made);
    // The holder keeps its image.
    EXPECT_EQ(holder->GetImage(), m_image);

    holder->Release();
    // The holder takes itself off the texture's listeners before letting it go; otherwise the
    // texture could report to a holder that no longer exists.
    EXPECT_TRUE(m_renderer->HasCall("Texture#1.RemoveListener"));
    EXPECT_TRUE(m_renderer->HasCall("Texture#1.Destroyed"));
    EXPECT_EQ(m_image->GetRefCount(), 1);
}

TEST_F(QvxImageInfoTest, HolderWithoutImageOrRendererMakesNoTexture)
{
    QvxImageHolder* empty = new QvxImageHolder(static_cast<QvxImage*>(nullptr), false);
    EXPECT_EQ(empty->GetTexture(m_renderer), nullptr);
    EXPECT_EQ(empty->GetWidth(), 0u);
    EXPECT_EQ(empty->GetBytes(), 0u);
    EXPECT_EQ(empty->GetFormat(), 0u);
    empty->Release();

    QvxImageHolder* holder = new QvxImageHolder(m_image, false);
    // No texture exists yet, so a renderer is needed to make one.
    EXPECT_EQ(holder->GetTexture(nullptr), nullptr);
    holder->Release();
    EXPECT_TRUE(m_renderer->Calls().empty());
}

TEST_F(QvxImageInfoTest, FailedUploadReleasesTheTextureAndLaterUseTriesAgain)
{
    // The release flag is set on purpose: only a successful upload may give the image up,
    // otherwise the second try would have nothing to upload.
    QvxImageHolder* holder = new QvxImageHolder(m_image, true);
    m_renderer->FailUploads(true);
    EXPECT_EQ(holder->GetTexture(m_renderer), nullptr);
    EXPECT_TRUE(m_renderer->HasCall("Texture#1.Destroyed"));
    EXPECT_EQ(m_renderer->CountCalls("Texture#1.AddListener"), 0u);
    // A failed upload does not count as made: the image stays.
    EXPECT_EQ(holder->GetImage(), m_image);

    m_renderer->FailUploads(false);
    QvxTexture* texture = holder->GetTexture(m_renderer);
    ASSERT_NE(texture, nullptr);
    // The failed texture used up number 1, so the retry is a new texture and not the old one
    // filled again.
    EXPECT_EQ(texture->GetTextureId(), 2u);

    m_renderer->FailTextureCreation(true);
    // A fresh holder is needed here, because the first one would answer with the texture it
    // already has.
    QvxImageHolder* other = new QvxImageHolder(m_image, false);
    EXPECT_EQ(other->GetTexture(m_renderer), nullptr);
    other->Release();
    holder->Release();
}

TEST_F(QvxImageInfoTest, ReleaseFlagDropsTheImageButKeepsTheSize)
{
    QvxImageHolder* holder = new QvxImageHolder(m_image, true);
    // 8 x 4 pixels at 4 bytes are 128. After the upload the count falls to 0, since it covers the
    // image held in memory and not the texture.
    EXPECT_EQ(holder->GetBytes(), 8u * 4u * 4u);
    ASSERT_NE(holder->GetTexture(m_renderer), nullptr);
    EXPECT_EQ(holder->GetImage(), nullptr);
    EXPECT_EQ(m_image->GetRefCount(), 1);
    EXPECT_EQ(holder->GetWidth(), 8u);
    EXPECT_EQ(holder->GetHeight(), 4u);
    EXPECT_EQ(holder->GetBytes(), 0u);
    holder->Release();
}

TEST_F(QvxImageInfoTest, DestroyedTextureIsDroppedAndMadeAgainFromTheImage)
{
    QvxImageHolder* holder = new QvxImageHolder(m_image, false);
    RecordingTexture* texture = Texture(holder->GetTexture(m_renderer));
    ASSERT_NE(texture, nullptr);
    // The holder holds the only reference: the event ends the texture.
    texture->SignalEvent(kQvxTextureDestroyed);
    // The event freed the texture and left the pointer dangling, so these checks ask the renderer
    // instead.
    EXPECT_TRUE(m_renderer->HasCall("Texture#1.Destroyed"));
    EXPECT_TRUE(m_renderer->LiveTextures().empty());

    QvxTexture* again = holder->GetTexture(m_renderer);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetTextureId(), 2u);
    holder->Release();
}

TEST_F(QvxImageInfoTest, LostContentIsUploadedAgainWhileTheImageIsKept)
{
    QvxImageHolder* holder = new QvxImageHolder(m_image, false);
    RecordingTexture* texture = Texture(holder->GetTexture(m_renderer));
    ASSERT_NE(texture, nullptr);
    texture->SignalEvent(kQvxTextureContentLost);
    // The holder must stay subscribed, as the request to fill the texture again reaches it as a
    // listener. The second upload then goes into the same texture.
    EXPECT_EQ(texture->ListenerCount(), 1u);
    EXPECT_EQ(texture->AskReupload(), 1);
    EXPECT_EQ(texture->UploadCount(), 2u);
    EXPECT_EQ(holder->GetTexture(m_renderer), texture);
    holder->Release();
}

TEST_F(QvxImageInfoTest, LostContentWithoutImageDropsTheTexture)
{
    QvxImageHolder* holder = new QvxImageHolder(m_image, true);
    RecordingTexture* texture = Texture(holder->GetTexture(m_renderer));
    ASSERT_NE(texture, nullptr);
    // This extra reference keeps the texture readable after the holder drops it. The count of 1
    // below is therefore the test's own, and the test has to release it.
    texture->AddRef();
    texture->SignalEvent(kQvxTextureContentLost);
    EXPECT_EQ(texture->ListenerCount(), 0u);
    EXPECT_EQ(texture->GetRefCount(), 1);
    // Nothing is left to make a texture from.
    EXPECT_EQ(holder->GetTexture(m_renderer), nullptr);
    texture->Release();
    holder->Release();
}

TEST_F(QvxImageInfoTest, NewUsageDropsTheTextureAndTheNextOneUploadsWithIt)
{
    QvxImageHolder* holder = new QvxImageHolder(m_image, false);
    ASSERT_NE(holder->GetTexture(m_renderer), nullptr);
    // 1 is already the usage of a new holder, so setting it again must cost no texture.
    holder->SetUsage(1);
    EXPECT_EQ(m_renderer->TexturesMade(), 1u);
    EXPECT_EQ(m_renderer->LiveTextures().size(), 1u);

    // A texture is uploaded for one usage, so a different one drops it at once. The replacement is
    // made only when GetTexture() is next called.
    holder->SetUsage(2);
    EXPECT_TRUE(m_renderer->LiveTextures().empty());
    RecordingTexture* texture = Texture(holder->GetTexture(m_renderer));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->LastUsage(), 2u);

    // Usage 0 is stored without dropping the texture.
    holder->SetUsage(0);
    EXPECT_EQ(holder->GetUsage(), 0u);
    EXPECT_EQ(holder->GetTexture(m_renderer), texture);
    holder->Release();
}

TEST_F(QvxImageInfoTest, TextureOnlyHolderAnswersItsGivenSize)
{
    QvxTexture* texture = m_renderer->CreateTexture();
    ASSERT_NE(texture, nullptr);
    QvxImageHolder* holder = new QvxImageHolder(texture, 64, 32);
    // The holder has taken its own reference, so the test can give up the one from
    // CreateTexture().
    texture->Release();
    EXPECT_EQ(holder->GetTexture(m_renderer), texture);
    EXPECT_EQ(holder->GetWidth(), 64u);
    EXPECT_EQ(holder->GetHeight(), 32u);
    EXPECT_EQ(holder->GetImage(), nullptr);
    EXPECT_EQ(holder->GetBytes(), 0u);
    EXPECT_EQ(holder->GetFormat(), 0u);
    EXPECT_EQ(holder->GetRect(), (QvxImageRect{0, 0, 64, 32}));
    // Without an image the usage cannot change anything.
    holder->SetUsage(5);
    EXPECT_EQ(holder->GetUsage(), 1u);
    EXPECT_EQ(holder->GetTexture(m_renderer), texture);
    holder->Release();
    EXPECT_TRUE(m_renderer->LiveTextures().empty());
}

TEST_F(QvxImageInfoTest, BytesFollowTheFormatsBytesPerPixel)
{
    struct Case
    {
        uint32_t format;
        uint32_t width;
        uint32_t height;
        uint32_t bytes;
    };
    // The expected bytes are width x height x a factor per format: 5 x 3 x 4 = 60 for RGBA, 8 x 8
    // x 2 = 128 for DXT1 and 8 x 8 x 1 = 64 for DXT5.
    const Case cases[] = {
        {Image_RGBA, 5, 3, 60}, {Image_RGB, 5, 3, 45}, {Image_A8, 5, 3, 15},
        {Image_DXT1, 8, 8, 128}, {Image_DXT5, 8, 8, 64}, {Image_Indexed, 5, 3, 15},
    };
    for (const Case& c : cases)
    {
        QvxImage* image = QvxImage::Create(c.format, c.width, c.height);
        ASSERT_NE(image, nullptr);
        // A given width of 100 replaces the image's, while a height of 0 means the image's own.
        // The byte count still follows the real image, not the 100.
        QvxImageHolder* holder = new QvxImageHolder(image, 100, 0, false);
        EXPECT_EQ(holder->GetBytes(), c.bytes) << c.format;
        EXPECT_EQ(holder->GetWidth(), 100u);
        EXPECT_EQ(holder->GetHeight(), c.height);
        holder->Release();
        image->Release();
    }
}

TEST_F(QvxImageInfoTest, SubImageOfSubImageMovesTheRectangle)
{
    QvxImageHolder* holder = new QvxImageHolder(m_image, false);
    QvxImageInfo* sub = holder->CreateSubImage(QvxImageRect{10, 20, 30, 40}, nullptr);
    ASSERT_NE(sub, nullptr);
    QvxImageInfo* inner = sub->CreateSubImage(QvxImageRect{1, 2, 5, 6}, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(sub->GetRect(), (QvxImageRect{10, 20, 30, 40}));
    // The inner rectangle is relative to its parent, whose left and top are added to both corners:
    // 1 + 10, 2 + 20, 5 + 10, 6 + 20. Nothing is clipped to the 8x4 image.
    EXPECT_EQ(inner->GetRect(), (QvxImageRect{11, 22, 15, 26}));
    EXPECT_EQ(inner->GetKind(), uint32_t(kQvxImageInfoSubImage));
    EXPECT_EQ(inner->GetParent(), sub);
    EXPECT_EQ(sub->GetParent(), holder);
    EXPECT_EQ(holder->GetParent(), nullptr);
    // Size, format and image are the texture's; the pixels are counted there only.
    EXPECT_EQ(inner->GetWidth(), 8u);
    EXPECT_EQ(inner->GetHeight(), 4u);
    EXPECT_EQ(inner->GetFormat(), uint32_t(Image_RGBA));
    EXPECT_EQ(inner->GetImage(), m_image);
    EXPECT_EQ(inner->GetBytes(), 0u);
    EXPECT_NE(inner->GetId(), sub->GetId());

    // Drawing a sub-image uses the one texture of the holder.
    QvxTexture* texture = inner->GetTexture(m_renderer);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(holder->GetTexture(m_renderer), texture);
    EXPECT_EQ(m_renderer->TexturesMade(), 1u);

    // Sub-images keep their parents alive.
    holder->Release();
    sub->Release();
    // Only inner is still referenced by the test. Reaching the image goes through sub and the
    // holder, so both must have survived their Release().
    EXPECT_EQ(inner->GetImage(), m_image);
    inner->Release();
    EXPECT_EQ(m_image->GetRefCount(), 1);
}

TEST_F(QvxImageInfoTest, SubImageInAGivenHeapLivesThere)
{
    VHeapDesc desc;
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("SubImages", desc);
    ASSERT_NE(heap, nullptr);
    QvxImageHolder* holder = new QvxImageHolder(m_image, false);
    QvxImageInfo* sub = holder->CreateSubImage(QvxImageRect{0, 0, 1, 1}, heap);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(sub), heap);
    // The sub-image lives inside the child heap and must go before the heap does.
    sub->Release();
    holder->Release();
    heap->Release();
}

TEST_F(QvxImageInfoTest, IdsComeFromOneCounter)
{
    QvxImageHolder* a = new QvxImageHolder(m_image, false);
    QvxImageHolder* b = new QvxImageHolder(m_image, false);
    QvxImageInfo* c = b->CreateSubImage(QvxImageRect{}, nullptr);
    EXPECT_GE(a->GetId(), 1u);
    // Holders and sub-images draw from the same counter, so ids are unique across both kinds. The
    // exact steps hold only while nothing else makes an image info in between.
    EXPECT_EQ(b->GetId(), a->GetId() + 1);
    EXPECT_EQ(c->GetId(), b->GetId() + 1);
    c->Release();
    b->Release();
    a->Release();
}
}
