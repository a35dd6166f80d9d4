#include "loader/QvxUserImage.h"

#include <string>

#include <gtest/gtest.h>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/states/QvxLogState.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/fakes/CapturingLog.h"

namespace
{
class QvxUserImageTest : public KernelTest
{
};

class FixedLoader : public QvxImageLoader
{
public:
    QvxImageInfo* LoadImage(const char* url) override
    {
        asked = url;
        if (fail)
            return nullptr;
        QvxImage* image = QvxImage::Create(Image_RGBA, 5, 4);
        QvxImageInfo* info = new QvxImageHolder(image, false);
        image->Release();
        return info;
    }
    std::string asked;
    bool fail = false;
};

TEST_F(QvxUserImageTest, PlaceholderIsTheColouredPictureInThreePixelCells)
{
    QvxImageInfo* info = Qvx_CreatePlaceholderImage();
    ASSERT_NE(info, nullptr);
    QvxImage* image = info->GetImage();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetFormat(), uint32_t(Image_RGBA));
    EXPECT_EQ(image->GetWidth(), 57u);
    EXPECT_EQ(image->GetHeight(), 36u);
    const struct
    {
        uint32_t x, y;
        uint8_t r, g, b, a;
    } cases[] = {
        {0, 0, 0xFF, 0x00, 0xFF, 0x80},     // 'a'
        {6, 6, 0x00, 0x00, 0x00, 0xFF},     // '#' of "rr#r..."
        {8, 8, 0x00, 0x00, 0x00, 0xFF},
        {9, 6, 0xFF, 0x20, 0x20, 0x80},     // 'r'
        {0, 12, 0x20, 0xFF, 0x20, 0x80},    // 'g'
        {3, 12, 0x00, 0x00, 0x00, 0xFF},    // '#'
        {0, 18, 0x20, 0x20, 0xFF, 0x80},    // 'b'
        {0, 24, 0xFF, 0xFF, 0x00, 0x80},    // 'y'
        {56, 35, 0x00, 0xFF, 0xFF, 0x80},   // 'c'
    };
    for (const auto& c : cases)
    {
        const uint8_t* p = image->Row(c.y) + 4 * c.x;
        EXPECT_EQ(p[0], c.r) << c.x << "," << c.y;
        EXPECT_EQ(p[1], c.g) << c.x << "," << c.y;
        EXPECT_EQ(p[2], c.b) << c.x << "," << c.y;
        EXPECT_EQ(p[3], c.a) << c.x << "," << c.y;
    }
    info->Release();
}

TEST_F(QvxUserImageTest, MissingOrFailingLoaderGivesThePlaceholderWithAScriptWarningInTheGivenHeap)
{
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("UserImages", VHeapDesc{});
    ASSERT_NE(heap, nullptr);
    auto log = new CapturingLog;
    auto failing = new FixedLoader;
    failing->fail = true;
    auto working = new FixedLoader;
    const struct
    {
        FixedLoader* loader;
        const char* url;
        uint32_t width;
        bool warned;
    } cases[] = {
        {nullptr, "pics/a.png", 57, true},
        {failing, "pics/b.png", 57, true},
        {working, "pics/c.png", 5, false},
    };
    for (const auto& c : cases)
    {
        size_t before = log->Count(kQvxLogScriptWarning);
        QvxBitmapResource* resource = Qvx_LoadUserImageResource(c.url, c.loader, log, heap);
        ASSERT_NE(resource, nullptr) << c.url;
        EXPECT_EQ(resource->TypeCode(), 0x101) << c.url;
        EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(resource), heap) << c.url;
        EXPECT_EQ(resource->GetImageInfo()->GetWidth(), c.width) << c.url;
        if (c.loader)
            EXPECT_EQ(c.loader->asked, c.url);
        EXPECT_EQ(log->Count(kQvxLogScriptWarning), before + (c.warned ? 1 : 0)) << c.url;
        if (c.warned)
            EXPECT_TRUE(log->Has(kQvxLogScriptWarning, std::string("Could not load user image \"") + c.url +
                                                           "\" - QvxImageLoader failed or not specified\n"));
        resource->Release();
    }
    // Without a log the placeholder still comes.
    QvxBitmapResource* quiet = Qvx_LoadUserImageResource("pics/d.png", nullptr, nullptr, nullptr);
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->GetImageInfo()->GetHeight(), 36u);
    quiet->Release();
    working->Release();
    failing->Release();
    log->Release();
    heap->Release();
}
} // namespace
