/*
 * Checks that an image name resolves to a PNG or TGA file inside one fixed directory and to
 * nothing else. WriteImage encodes real pictures of different sizes into a temporary tree, and the
 * test asks one source for them by name, telling from width and height which file was decoded.
 */
#include "tool/run/ImageSubstitutionSource.h"

#include "kernel/file/VOsFile.h"
#include "loader/image/QvxImage.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class ImageSubstitutionSourceTest : public KernelTest
{
};

// Returns void because ASSERT_NE needs it; a failed creation leaves only this helper, and the
// calling test goes on.
void WriteImage(const std::string& path, uint32_t width, uint32_t height, bool png)
{
    QvxImage* image = QvxImage::Create(Image_RGBA, width, height);
    ASSERT_NE(image, nullptr);
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate);
    EXPECT_TRUE(png ? image->WritePng(file) : image->WriteTga(file));
    file->CloseFile();
    file->Release();
    image->Release();
}
} // namespace

TEST_F(ImageSubstitutionSourceTest, NamesFindPngAndTgaFilesAndNothingOutsideTheDirectory)
{
    TempDir dir;
    dir.WriteFile("subst/placeholder");
    WriteImage(dir / "subst/logo.png", 8, 4, true);
    WriteImage(dir / "subst/pic.tga", 2, 3, false);
    // Lies one level above subst/, so "../secret.png" names a picture that does exist. The null
    // results further down therefore come from the name, not from an absent file.
    WriteImage(dir / "secret.png", 5, 5, true);
    ImageSubstitutionSource* source = new ImageSubstitutionSource(VString((dir / "subst/").c_str()));

    // A name without extension finds its PNG.
    QvxImage* image = source->LoadImage("logo");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 8u);
    EXPECT_EQ(image->GetHeight(), 4u);
    image->Release();
    image = source->FindImage("pic.TGA");
    EXPECT_EQ(image, nullptr); // the file is pic.tga: names keep their case
    image = source->LoadImage("pic.tga");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetHeight(), 3u);
    image->Release();

    EXPECT_EQ(source->LoadImage(nullptr), nullptr);
    EXPECT_EQ(source->LoadImage("missing"), nullptr);
    // Export names that would leave the directory find nothing.
    EXPECT_EQ(source->LoadImage("../secret"), nullptr);
    EXPECT_EQ(source->LoadImage("../secret.png"), nullptr);

    // Capturing starts here, so the exact comparison covers the output of this one call.
    testing::internal::CaptureStderr();
    EXPECT_EQ(source->LoadImage("logo.bmp"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Unexpected image file extension 'logo.bmp'\n");
    source->Release();
}
