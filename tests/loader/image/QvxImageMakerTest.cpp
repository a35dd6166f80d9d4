/*
 * Checks how QvxImageMaker turns a creation record into a QvxImageHolder, and how
 * Qvx_LoadImageDefault picks a decoder. A record describes an image, a file or nothing; the
 * maker's keep setting, the renderer state and the loading thread then decide whether the holder
 * keeps the image, drops it after its first upload or gets its texture at once. Files come from an
 * in-memory opener, and the log and the renderer record what they are asked to do. Most tests
 * build a record with ImageRecord() or FileRecord(), pass it to Make() and release the holder
 * themselves.
 */
#include "loader/image/QvxImageMaker.h"

#include <gtest/gtest.h>

#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"
#include "render/QvxRendererState.h"
#include "tests/loader/image/ImageFileTestSupport.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
class QvxImageMakerTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_renderer = RecordingRenderer::Create();
        m_rendererState = new QvxRendererState(0, 0, 0);
        m_rendererState->SetRenderer(m_renderer);
        m_image = TestPicture(Image_RGBA, 4, 2);
        m_opener = new MemoryFileOpener();
        m_log = new CapturingLog();
    }
    void TearDown() override
    {
        m_log->Release();
        m_opener->Release();
        m_image->Release();
        m_rendererState->Release();
        m_renderer->Release();
        KernelTest::TearDown();
    }

    // The renderer state is a parameter, so a test can pass none, one without a renderer, or the
    // fixture's.
    QvxImageCreationRecord ImageRecord(QvxRendererState* rendererState) const
    {
        QvxImageCreationRecord record;
        record.kind = kQvxImageCreateFromImage;
        record.image = m_image;
        record.rendererState = rendererState;
        return record;
    }

    // Sets no renderer state, so a file's image becomes a holder only when the maker keeps images.
    QvxImageCreationRecord FileRecord(const char* path, uint32_t format, uint32_t use = 1) const
    {
        QvxImageCreationRecord record;
        record.kind = kQvxImageCreateFromFile;
        record.use = use;
        record.file.path = path;
        record.file.format = format;
        record.fileOpener = m_opener;
        record.log = m_log;
        return record;
    }

    // The maker is released before the holder is used, so a holder must not depend on its maker.
    // The result may be null; otherwise the kind is checked, because the cast itself would not
    // notice a sub-image.
    QvxImageHolder* Make(bool keep, const QvxImageCreationRecord& record)
    {
        QvxImageMaker* maker = new QvxImageMaker(keep);
        QvxImageInfo* info = maker->MakeImage(record);
        maker->Release();
        EXPECT_TRUE(!info || info->GetKind() == kQvxImageInfoHolder);
        return static_cast<QvxImageHolder*>(info);
    }

    RecordingRenderer* m_renderer = nullptr;
    QvxRendererState* m_rendererState = nullptr;
    QvxImage* m_image = nullptr;
    MemoryFileOpener* m_opener = nullptr;
    CapturingLog* m_log = nullptr;
};

TEST_F(QvxImageMakerTest, WithoutKeepingImagesNoRendererMeansNoHolder)
{
    EXPECT_EQ(Make(false, ImageRecord(nullptr)), nullptr);
    // 0x10000 makes the maker keep the image when a renderer is present, as the table further down
    // shows. Without a renderer it is not enough.
    QvxRendererState* bare = new QvxRendererState(0, 0x10000, 0);
    EXPECT_EQ(Make(false, ImageRecord(bare)), nullptr);
    bare->Release();
    // The given image lost no reference on the way.
    EXPECT_EQ(m_image->GetRefCount(), 1);
}

TEST_F(QvxImageMakerTest, KeepingImagesNeedsNoRenderer)
{
    QvxImageHolder* holder = Make(true, ImageRecord(nullptr));
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetImage(), m_image);
    EXPECT_FALSE(holder->ReleasesAfterUpload());
    EXPECT_EQ(holder->GetWidth(), 4u);
    // The second reference is the holder's; the record and the maker have left none behind.
    EXPECT_EQ(m_image->GetRefCount(), 2);
    holder->Release();
    EXPECT_EQ(m_image->GetRefCount(), 1);
}

// How the creator chooses between keeping the image, dropping it after the first
// texture, and making the texture at once.
TEST_F(QvxImageMakerTest, RenderFlagsAndLoadingThreadChooseTheHolder)
{
    enum Outcome
    {
        Keeps,
        ReleasesAfterUpload,
        TextureNow,
    };
    struct Case
    {
        bool keep;
        uint32_t renderFlags;
        bool onLoadingThread;
        Outcome outcome;
    };
    // Keeping wins over the rest, and 0x10000 has the same effect on either thread. Without them
    // the loading thread puts the upload off until first use, while other threads make the texture
    // at once. 0x100000 makes it at once on the loading thread too.
    const Case cases[] = {
        {true, 0, false, Keeps},
        {true, 0, true, Keeps},
        {false, 0x10000, false, Keeps},
        {false, 0x10000, true, Keeps},
        {false, 0, true, ReleasesAfterUpload},
        {false, 0, false, TextureNow},
        {false, 0x100000, true, TextureNow},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "keep " << c.keep << " flags " << std::hex << c.renderFlags << " thread "
                                        << c.onLoadingThread);
        QvxRendererState* state = new QvxRendererState(0, c.renderFlags, 0);
        state->SetRenderer(m_renderer);
        QvxImageCreationRecord record = ImageRecord(state);
        record.onLoadingThread = c.onLoadingThread;
        // Clears the log but not the texture count. The expected names are therefore built from
        // TexturesMade(): the two TextureNow rows make Texture#1 and Texture#2.
        m_renderer->ClearCalls();
        QvxImageHolder* holder = Make(c.keep, record);
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->GetWidth(), 4u);
        EXPECT_EQ(holder->GetHeight(), 2u);
        switch (c.outcome)
        {
        case Keeps:
        case ReleasesAfterUpload:
            EXPECT_TRUE(m_renderer->Calls().empty());
            // In both outcomes the holder still has its image and no texture; they differ only in
            // what the first upload will do with that image.
            EXPECT_EQ(holder->GetImage(), m_image);
            EXPECT_EQ(holder->ReleasesAfterUpload(), c.outcome == ReleasesAfterUpload);
            break;
        case TextureNow:
        {
            const std::vector<std::string> made = {"CreateTexture -> Texture#" +
                                                       std::to_string(m_renderer->TexturesMade()),
                                                   "Texture#" + std::to_string(m_renderer->TexturesMade()) +
                                                       ".Upload 4x2 format 1 usage 1 -> true",
                                                   "Texture#" + std::to_string(m_renderer->TexturesMade()) +
                                                       ".AddListener"};
            EXPECT_EQ(m_renderer->Calls(), made);
            EXPECT_EQ(holder->GetImage(), nullptr);
            // A null renderer is enough here, because the texture already exists and only has to
            // be returned.
            EXPECT_NE(holder->GetTexture(nullptr), nullptr);
            EXPECT_EQ(m_image->GetRefCount(), 1);
            break;
        }
        }
        holder->Release();
        state->Release();
        EXPECT_EQ(m_image->GetRefCount(), 1);
    }
    EXPECT_TRUE(m_renderer->LiveTextures().empty());
}

TEST_F(QvxImageMakerTest, TextureThatCannotBeMadeGivesNoHolder)
{
    // A holder made for later use could try its upload again. Here the texture is wanted at once,
    // so a failure gives no holder, and the half-made texture must be gone as well.
    m_renderer->FailUploads(true);
    EXPECT_EQ(Make(false, ImageRecord(m_rendererState)), nullptr);
    EXPECT_TRUE(m_renderer->LiveTextures().empty());
    m_renderer->FailUploads(false);
    m_renderer->FailTextureCreation(true);
    EXPECT_EQ(Make(false, ImageRecord(m_rendererState)), nullptr);
    EXPECT_EQ(m_image->GetRefCount(), 1);
}

TEST_F(QvxImageMakerTest, KindZeroAndAMissingImageGiveAnEmptyHolder)
{
    QvxImageCreationRecord record = FileRecord("img/a.tga", 13);
    // The path and format stay filled in, to show that the kind decides: the opener is not asked
    // for the file.
    record.kind = kQvxImageCreateEmpty;
    QvxImageHolder* empty = Make(false, record);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetImage(), nullptr);
    EXPECT_EQ(empty->GetWidth(), 0u);
    EXPECT_TRUE(m_opener->opened.empty());
    empty->Release();

    // An image whose decoding failed reaches the creator as none.
    QvxImageCreationRecord missing = ImageRecord(nullptr);
    missing.image = nullptr;
    // The same call with a real image and no renderer state gives null. Having no image is a
    // separate case that still gives a holder, only an empty one.
    QvxImageHolder* holder = Make(false, missing);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetImage(), nullptr);
    holder->Release();
}

TEST_F(QvxImageMakerTest, FileSizeOverridesReplaceOnlyTheGivenSide)
{
    m_opener->files["img/a.tga"] = TgaBytes(6, 3);
    QvxImageCreationRecord record = FileRecord("img/a.tga", 13);
    // Only the height is given, so the width of 6 comes from the picture. The override changes
    // what the holder answers and leaves the decoded image at 3 rows.
    record.file.height = 64;
    QvxImageHolder* holder = Make(true, record);
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->GetWidth(), 6u);
    EXPECT_EQ(holder->GetHeight(), 64u);
    ASSERT_NE(holder->GetImage(), nullptr);
    EXPECT_EQ(holder->GetImage()->GetHeight(), 3u);
    // Comparing the whole list also shows that the file was opened only once.
    EXPECT_EQ(m_opener->opened, std::vector<std::string>{"img/a.tga"});
    holder->Release();
}

TEST_F(QvxImageMakerTest, FileThatDoesNotOpenOrDoesNotDecodeGivesNothing)
{
    // Three bytes are too few for a TGA header, so this file opens but cannot be decoded.
    m_opener->files["img/bad.tga"] = {1, 2, 3};
    EXPECT_EQ(Make(true, FileRecord("img/none.tga", 13)), nullptr);
    EXPECT_EQ(Make(true, FileRecord("img/bad.tga", 13)), nullptr);
    QvxImageCreationRecord noOpener = FileRecord("img/bad.tga", 13);
    noOpener.fileOpener = nullptr;
    EXPECT_EQ(Make(true, noOpener), nullptr);
    // A codec failure is not a message of the creator's.
    EXPECT_TRUE(m_log->entries.empty());
}

// Qvx_LoadImageDefault by detected format, with and without the codec states.
TEST_F(QvxImageMakerTest, DefaultLoaderReadsEachFormatOrSaysWhatIsMissing)
{
    m_opener->files["m/a.tga"] = TgaBytes(4, 4);
    m_opener->files["m/a.png"] = PngBytes(5, 3);
    m_opener->files["m/a.jpg"] = JpegBytes(8, 8);
    m_opener->files["m/a.dds"] = DdsBytes();
    m_opener->files["m/a.gif"] = {'G', 'I', 'F', '8', '9', 'a'};
    QvxJpegSystem* jpeg = QvxJpegSystem::Create();
    QvxPNGState* png = new QvxPNGState();

    struct Case
    {
        const char* path;
        uint32_t format;
        uint32_t use;
        bool withStates;
        uint32_t imageFormat; // 0: no image
        const char* message;  // of type 18, or null
    };
    // The format argument picks the decoder, not the file's contents: a sound TGA passed as format
    // 2 fails. The same TGA with use 3 comes back as A8. PNG and JPEG need their states and name
    // what is missing, while formats without a decoder get the general message.
    const Case cases[] = {
        {"m/a.tga", 13, 1, false, Image_RGBA, nullptr},
        {"m/a.tga", 13, 3, false, Image_A8, nullptr},
        {"m/a.dds", 14, 1, false, Image_DXT1, nullptr},
        {"m/a.png", 11, 1, true, Image_RGB, nullptr},
        {"m/a.png", 11, 1, false, 0, "Unable to load PNG at URL \"m/a.png\" - QvxPNGState not set\n"},
        {"m/a.jpg", 10, 1, true, Image_RGB, nullptr},
        {"m/a.jpg", 10, 1, false, 0, "Unable to load JPEG at URL \"m/a.jpg\" - libjpeg not included\n"},
        {"m/a.gif", 12, 1, true, 0, "Default image loader failed to load 'm/a.gif'"},
        {"m/a.tga", 2, 1, true, 0, "Default image loader failed to load 'm/a.tga'"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        SCOPED_TRACE(c.format);
        m_log->entries.clear();
        VFile* file = m_opener->OpenFile(c.path, 0x21, 0666);
        ASSERT_NE(file, nullptr);
        // Both codec states are passed or left out together, so a row without them shows which one
        // its format asks for.
        QvxImage* image = Qvx_LoadImageDefault(file, c.format, c.use, m_log, c.withStates ? jpeg : nullptr,
                                               c.withStates ? png : nullptr, nullptr);
        // A null image counts as format 0, which lets one comparison cover success and failure.
        EXPECT_EQ(image ? image->GetFormat() : 0u, c.imageFormat);
        if (c.message)
        {
            ASSERT_EQ(m_log->entries.size(), 1u);
            EXPECT_EQ(m_log->entries[0].type, uint32_t(kQvxLogMessage));
            EXPECT_EQ(m_log->entries[0].text, c.message);
        }
        else
        {
            EXPECT_TRUE(m_log->entries.empty());
        }
        // Without a log nothing is said and nothing breaks.
        if (!image)
        {
            // The first attempt may have read part of the file, so the second starts again from
            // the beginning.
            file->SetPosition64(0, 0);
            EXPECT_EQ(Qvx_LoadImageDefault(file, c.format, c.use, nullptr, nullptr, nullptr, nullptr), nullptr);
        }
        if (image)
            image->Release();
        file->Release();
    }
    png->Release();
    jpeg->Release();
}

TEST_F(QvxImageMakerTest, FileImageIsMadeInTheRecordsHeap)
{
    VHeapDesc desc;
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("Images", desc);
    ASSERT_NE(heap, nullptr);
    m_opener->files["img/a.tga"] = TgaBytes(2, 2);
    QvxImageCreationRecord record = FileRecord("img/a.tga", 13);
    record.heap = heap;
    QvxImageHolder* holder = Make(true, record);
    ASSERT_NE(holder, nullptr);
    // The record's heap must reach both the holder and the pixels decoded for it, not just one of
    // them.
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(holder), heap);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(holder->GetImage()), heap);
    // The holder and its image occupy memory of the child heap, so they have to be released before
    // it.
    holder->Release();
    heap->Release();
}
}
