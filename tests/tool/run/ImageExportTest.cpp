#include "tool/run/ImageExport.h"

#include "kernel/file/VOsFile.h"
#include "loader/image/QvxAtlasPacker.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageRegionResource.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/tool/ImageExportTestSupport.h"
#include "tool/MovieExporter.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/formats/ImageFileFormatFactory.h"
#include "tool/reports/GeneratedFileList.h"
#include "tool/writer/ExportedImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
std::string Text(const VString& s) { return s.ToCStr(); }

QvxImage* ReadTgaFile(const std::string& path)
{
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
    QvxImage* image = file->IsOpen() ? QvxImage::ReadTga(file, 0) : nullptr;
    file->Release();
    return image;
}

bool SamePixels(QvxImage* a, QvxImage* b)
{
    if (!a || !b || a->GetFormat() != b->GetFormat() || a->GetWidth() != b->GetWidth() ||
        a->GetHeight() != b->GetHeight())
        return false;
    const uint32_t row = uint32_t(QvxImage::BytesPerPixel(a->GetFormat()) * a->GetWidth());
    for (uint32_t y = 0; y < a->GetHeight(); ++y)
        if (std::memcmp(a->Row(y), b->Row(y), row) != 0)
            return false;
    return true;
}

// A bitmap resource holding an image, as the converter's load makes it.
struct Bitmap
{
    explicit Bitmap(QvxImage* image)
    {
        holder = new QvxImageHolder(image, false);
        resource = new QvxBitmapResource(holder, kQvxImageUseBitmap);
        image->Release();
    }
    ~Bitmap()
    {
        resource->Release();
        holder->Release();
    }
    QvxImageHolder* holder;
    QvxBitmapResource* resource;
};

// Bitmaps packed into one texture.
struct PackedTexture
{
    PackedTexture(QvxImage* image, uint32_t id, const std::vector<QvxImageRect>& rects) : texture(image), textureId(id)
    {
        for (const QvxImageRect& rect : rects)
            regions.push_back(new QvxImageRegionResource(texture.resource, textureId, rect, nullptr));
    }
    ~PackedTexture()
    {
        for (QvxImageRegionResource* r : regions)
            r->Release();
    }
    Bitmap texture;
    uint32_t textureId;
    std::vector<QvxImageRegionResource*> regions;
};

class FakeSubstitutions : public QvxSubstitutionFinder
{
public:
    ~FakeSubstitutions() override
    {
        for (auto& [name, image] : images)
            image->Release();
    }
    QvxImage* FindImage(const char* exportName) override
    {
        asked.push_back(exportName);
        auto it = images.find(exportName);
        if (it == images.end())
            return nullptr;
        it->second->AddRef();
        return it->second;
    }
    std::map<std::string, QvxImage*> images;
    std::vector<std::string> asked;
};

class ImageExportTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_imagesHolder.reset(new ExportedImageTable);
        m_filesHolder.reset(new GeneratedFileList);
    }
    void TearDown() override
    {
        m_export.reset();
        m_imagesHolder.reset();
        m_filesHolder.reset();
        m_exporter.reset();
        KernelTest::TearDown();
    }

    // An exporter with the program's image formats and these options.
    void Start(std::vector<const char*> args, uint32_t toProcess = 1, QvxSubstitutionFinder* substitutions = nullptr)
    {
        m_export.reset();
        m_imagesHolder->Clear();
        m_filesHolder->Clear();
        m_exporter.reset(new MovieExporter(0));
        for (uint32_t i = 0; i < ImageFormatFactoryCount(); ++i)
            if (ImageFileFormat* format = ImageFormatFactoryAt(i)->Create())
                m_exporter->AddImageFormat(format->GetFormatCode(), format);
        args.insert(args.begin(), "varareraz");
        args.push_back("movie.swf");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = m_exporter->ParseArgs(int(args.size()), args.data());
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(ok);
        m_export.reset(new ImageExport(m_exporter.get(), m_imagesHolder.get(), m_filesHolder.get()));
        m_export->BeginFile("movie", toProcess, substitutions);
    }

    // Writes one image, capturing what is printed.
    bool Write(QvxImageInfo* info, uint32_t id, const char* exportName, QvxBitmapResource* bitmap)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool written = m_export->WriteImage(info, id, Dir().c_str(), exportName, bitmap);
        out += testing::internal::GetCapturedStdout();
        err += testing::internal::GetCapturedStderr();
        return written;
    }
    bool Write(Bitmap& b, uint32_t id, const char* exportName = nullptr)
    {
        return Write(b.holder, id, exportName, b.resource);
    }

    std::string Dir() const { return m_dir.Path() + "/"; }
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<std::string> Listed() const
    {
        std::vector<std::string> names;
        for (const VString& path : m_filesHolder->Paths())
            names.push_back(Text(path));
        return names;
    }

    TempDir m_dir;
    std::unique_ptr<MovieExporter> m_exporter;
    std::unique_ptr<ImageExport> m_export;
    // Made and dropped while the kernel runs.
    std::unique_ptr<ExportedImageTable> m_imagesHolder;
    std::unique_ptr<GeneratedFileList> m_filesHolder;
    std::string out, err;
};
} // namespace

// A bitmap is written as a TGA file with its own pixels, listed, counted, and filed
// with its size, format and file name.
TEST_F(ImageExportTest, BitmapIsWrittenWithItsPixelsAndFiled)
{
    for (uint32_t pixelFormat : {uint32_t(Image_RGBA), uint32_t(Image_RGB)})
    {
        SCOPED_TRACE(pixelFormat);
        Start({}, 2);
        Bitmap b(imgtest::Picture(pixelFormat, 7, 5));
        ASSERT_TRUE(Write(b, 0x1F)) << out << err;
        EXPECT_EQ(Files(), std::vector<std::string>{"movie_I1F.tga"});
        EXPECT_EQ(Listed(), std::vector<std::string>{Dir() + "movie_I1F.tga"});
        QvxImage* back = ReadTgaFile(Dir() + "movie_I1F.tga");
        EXPECT_TRUE(SamePixels(back, b.holder->GetImage()));
        if (back)
            back->Release();
        const ExportedImage* r = m_imagesHolder->Find(0x1F);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(Text(r->fileName), "movie_I1F.tga");
        EXPECT_EQ(Text(r->baseName), "movie");
        EXPECT_EQ(r->width, 7u);
        EXPECT_EQ(r->height, 5u);
        EXPECT_EQ(r->formatCode, uint32_t(kImageFormatTga));
        EXPECT_EQ(r->holder, b.holder);
        EXPECT_EQ(r->textureId, 0u);
        EXPECT_FALSE(r->isTexture);
        EXPECT_EQ(m_export->ImagesWritten(), 1u);
        EXPECT_EQ(m_export->ImagesProcessed(), 1u);
        EXPECT_NE(out.find(" 50%\b\b\b\b"), std::string::npos) << out;
        out.clear();
    }
}

// Names: an export name alone, or prefix / base name + "_" + the id's text with -ne or
// without export name; -lwr wins over -upr; an export name that could leave the output
// directory is not used, with a warning.
TEST_F(ImageExportTest, FileNamesFollowExportNamesAndOptions)
{
    struct Case
    {
        std::vector<const char*> args;
        const char* exportName;
        const char* file;
        bool warned;
    } cases[] = {
        {{}, "logo", "logo.tga", false},
        {{"-ne"}, "logo", "movie_I2A.tga", false},
        {{"-ne", "-p", "pre"}, "logo", "pre_I2A.tga", false},
        {{"-p", "pre"}, nullptr, "pre_I2A.tga", false},
        {{"-upr"}, "Logo", "LOGO.TGA", false},
        {{"-lwr", "-upr"}, "Logo", "logo.tga", false},
        {{"-i", "dds"}, "logo", "logo.dds", false},
        {{}, "../../evil", "movie_I2A.tga", true},
        {{}, "a/b", "movie_I2A.tga", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        for (const std::string& f : Files())
            std::filesystem::remove(m_dir / f);
        err.clear();
        Start(c.args);
        Bitmap b(imgtest::Picture(Image_RGBA, 8, 8));
        EXPECT_TRUE(Write(b, 0x2A, c.exportName));
        EXPECT_EQ(Files(), std::vector<std::string>{c.file});
        ASSERT_NE(m_imagesHolder->Find(0x2A), nullptr);
        EXPECT_EQ(Text(m_imagesHolder->Find(0x2A)->fileName), c.file);
        EXPECT_EQ(err.find("can't be a file name") != std::string::npos, c.warned) << err;
    }
}

// Two bitmaps packed into one texture: one texture file, named after the first bitmap's
// export name, filed as a whole texture; a region record for each bitmap.
TEST_F(ImageExportTest, PackedBitmapsShareOneTextureFile)
{
    Start({"-pack"}, 2);
    const uint32_t textureId = 0x90000;
    PackedTexture packed(imgtest::Picture(Image_RGBA, 32, 16), textureId, {{0, 0, 10, 8}, {12, 2, 30, 14}});
    EXPECT_TRUE(Write(packed.regions[0]->GetImageInfo(), 4, "first", packed.regions[0]));
    EXPECT_FALSE(Write(packed.regions[1]->GetImageInfo(), 5, "second", packed.regions[1]));
    EXPECT_EQ(Files(), std::vector<std::string>{"first.tga"});
    EXPECT_EQ(m_export->ImagesWritten(), 1u);
    EXPECT_EQ(m_export->ImagesProcessed(), 2u);

    const ExportedImage* texture = m_imagesHolder->Find(textureId);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->isTexture);
    EXPECT_EQ(Text(texture->fileName), "first.tga");
    EXPECT_EQ(texture->width, 32u);
    EXPECT_EQ(texture->height, 16u);
    QvxImage* back = ReadTgaFile(Dir() + "first.tga");
    EXPECT_TRUE(SamePixels(back, packed.texture.holder->GetImage()));
    if (back)
        back->Release();

    const struct
    {
        uint32_t id;
        int32_t x1, y1, x2, y2;
    } regions[] = {{4, 0, 0, 10, 8}, {5, 12, 2, 30, 14}};
    for (const auto& r : regions)
    {
        const ExportedImage* region = m_imagesHolder->Find(r.id);
        ASSERT_NE(region, nullptr);
        EXPECT_EQ(region->textureId, textureId);
        EXPECT_FALSE(region->isTexture);
        EXPECT_TRUE(region->fileName.IsEmpty());
        EXPECT_EQ(region->x1, r.x1);
        EXPECT_EQ(region->y1, r.y1);
        EXPECT_EQ(region->x2, r.x2);
        EXPECT_EQ(region->y2, r.y2);
    }
    EXPECT_EQ(Text(m_imagesHolder->Find(5)->exportName), "second");

    // Without export name the texture is named after its own id.
    Start({"-pack"}, 1);
    PackedTexture unnamed(imgtest::Picture(Image_RGBA, 8, 8), 0x90003, {{0, 0, 4, 4}});
    EXPECT_TRUE(Write(unnamed.regions[0]->GetImageInfo(), 6, nullptr, unnamed.regions[0]));
    ASSERT_NE(m_imagesHolder->Find(0x90003), nullptr);
    EXPECT_EQ(Text(m_imagesHolder->Find(0x90003)->fileName), "movie_F3.tga");
}

// -strip_images writes no file for the movie's bitmaps (nor for their packed texture) but
// files every record; font textures and gradient images are still written.
TEST_F(ImageExportTest, StripImagesKeepsRecordsAndWritesOnlyGeneratedImages)
{
    Start({"-strip_images"}, 4);
    Bitmap bitmap(imgtest::Picture(Image_RGBA, 8, 8));
    PackedTexture packed(imgtest::Picture(Image_RGBA, 16, 16), 0x90000, {{0, 0, 4, 4}});
    Bitmap font(imgtest::Picture(Image_A8, 16, 16));
    Bitmap gradient(imgtest::Picture(Image_RGBA, 256, 1));
    EXPECT_FALSE(Write(bitmap, 3));
    EXPECT_FALSE(Write(packed.regions[0]->GetImageInfo(), 7, nullptr, packed.regions[0]));
    EXPECT_TRUE(Write(font.holder, 0x60002, nullptr, nullptr));
    EXPECT_TRUE(Write(gradient.holder, 0x50000, nullptr, nullptr));
    EXPECT_EQ(Files(), (std::vector<std::string>{"movie_F2.tga", "movie_G0.tga"}));
    for (uint32_t id : {3u, 7u, 0x90000u, 0x60002u, 0x50000u})
        EXPECT_NE(m_imagesHolder->Find(id), nullptr) << std::hex << id;
    EXPECT_EQ(Text(m_imagesHolder->Find(3)->fileName), "movie_I3.tga");
    EXPECT_EQ(m_export->ImagesWritten(), 2u);
    // A gradient image is written as RGBA whatever it holds.
    QvxImage* back = ReadTgaFile(Dir() + "movie_G0.tga");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetFormat(), uint32_t(Image_RGBA));
    back->Release();
}

// -share_images: a file identical in format, size and pixels to one already in the output
// directory is not kept; the record names the existing file, which is listed, and the
// shared count grows. A different image is kept under its own name.
TEST_F(ImageExportTest, ShareImagesNamesAnIdenticalExistingFile)
{
    Start({});
    Bitmap first(imgtest::Picture(Image_RGBA, 6, 6));
    ASSERT_TRUE(Write(first, 1, "existing"));

    Start({"-share_images"}, 2);
    Bitmap same(imgtest::Picture(Image_RGBA, 6, 6));
    Bitmap other(imgtest::Picture(Image_RGBA, 6, 7));
    EXPECT_TRUE(Write(same, 2));
    EXPECT_TRUE(Write(other, 3));
    EXPECT_EQ(Files(), (std::vector<std::string>{"existing.tga", "movie_I3.tga"}));
    EXPECT_EQ(Text(m_imagesHolder->Find(2)->fileName), "existing.tga");
    EXPECT_EQ(Text(m_imagesHolder->Find(3)->fileName), "movie_I3.tga");
    EXPECT_EQ(m_export->ImagesShared(), 1u);
    EXPECT_EQ(m_export->ImagesWritten(), 1u);
    EXPECT_EQ(Listed(), (std::vector<std::string>{Dir() + "existing.tga", Dir() + "movie_I3.tga"}));
}

// -info prints each file's name and size and writes nothing.
TEST_F(ImageExportTest, InfoPrintsSizesAndWritesNothing)
{
    Start({"-info", "-rescale", "hi"}, 1);
    Bitmap b(imgtest::Picture(Image_RGB, 5, 3));
    EXPECT_FALSE(Write(b, 1));
    EXPECT_TRUE(Files().empty());
    EXPECT_TRUE(Listed().empty());
    // RGB rows of 8 pixels padded to 4 bytes: 24 x 4.
    EXPECT_NE(out.find("  movie_I1.tga         "), std::string::npos) << out;
    EXPECT_NE(out.find("   8 x   4  estimated size (bytes) :        96\n"), std::string::npos) << out;
    EXPECT_EQ(m_export->EstimatedBytes(), 96u);
    EXPECT_EQ(m_export->ImagesWritten(), 1u);
    EXPECT_NE(m_imagesHolder->Find(1), nullptr);
}

// -rescale resizes TGA images by its mode and the pixel format stays the image's own.
TEST_F(ImageExportTest, RescaleResizesTheWrittenImage)
{
    struct Case
    {
        const char* mode;
        uint32_t w, h;
    } cases[] = {{"hi", 8, 8}, {"low", 4, 4}, {"mult4", 8, 8}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        Start({"-rescale", c.mode});
        Bitmap b(imgtest::Picture(Image_RGB, 5, 7));
        ASSERT_TRUE(Write(b, 1));
        QvxImage* back = ReadTgaFile(Dir() + "movie_I1.tga");
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->GetWidth(), c.w);
        EXPECT_EQ(back->GetHeight(), c.h);
        EXPECT_EQ(back->GetFormat(), uint32_t(Image_RGB));
        back->Release();
        // The record keeps the size as held.
        EXPECT_EQ(m_imagesHolder->Find(1)->width, 5u);
    }
}

// -replace_images -id: a substitute of the same size is written in place of the movie's
// image; one of another size, or none, leaves the movie's image with a warning; names
// that could leave the substitution directory are not looked up.
TEST_F(ImageExportTest, SubstitutionImagesReplaceOnlyWhenTheSizeMatches)
{
    FakeSubstitutions subs;
    QvxImage* replacement = imgtest::Picture(Image_RGBA, 4, 4);
    for (uint32_t y = 0; y < 4; ++y)
        std::memset(replacement->Row(y), 0xEE, 16);
    subs.images["same"] = replacement;
    subs.images["bigger"] = imgtest::Picture(Image_RGBA, 8, 8);
    Start({"-replace_images", "-id", m_dir.Path().c_str()}, 4, &subs);
    Bitmap a(imgtest::Picture(Image_RGBA, 4, 4)), b(imgtest::Picture(Image_RGBA, 4, 4)),
        c(imgtest::Picture(Image_RGBA, 4, 4)), d(imgtest::Picture(Image_RGBA, 4, 4));
    EXPECT_TRUE(Write(a, 1, "same"));
    EXPECT_TRUE(Write(b, 2, "bigger"));
    EXPECT_TRUE(Write(c, 3, "missing"));
    EXPECT_TRUE(Write(d, 4, "../same"));
    EXPECT_NE(err.find("Warning: Substitution image for 'bigger' has different resolution."), std::string::npos);
    EXPECT_NE(err.find("Warning: Can't find substitution image for 'missing'."), std::string::npos);
    EXPECT_EQ(subs.asked, (std::vector<std::string>{"same", "bigger", "missing"}));
    struct Expect
    {
        const char* file;
        QvxImage* pixels;
    } expect[] = {{"same.tga", replacement}, {"bigger.tga", b.holder->GetImage()}, {"missing.tga", c.holder->GetImage()}};
    for (const Expect& e : expect)
    {
        QvxImage* back = ReadTgaFile(Dir() + e.file);
        EXPECT_TRUE(SamePixels(back, e.pixels)) << e.file;
        if (back)
            back->Release();
    }
}

// A file that cannot be written is reported; its record stays, but it is neither counted
// as written nor listed.
TEST_F(ImageExportTest, FailedWriteIsNotCountedNorListed)
{
    Start({}, 1);
    Bitmap b(imgtest::Picture(Image_RGBA, 4, 4));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_export->WriteImage(b.holder, 1, (Dir() + "missing/").c_str(), nullptr, b.resource));
    testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: Can't open file '" + Dir() + "missing/movie_I1.tga' for writing"), std::string::npos)
        << err;
    EXPECT_EQ(m_export->ImagesWritten(), 0u);
    EXPECT_TRUE(Listed().empty());
    EXPECT_NE(m_imagesHolder->Find(1), nullptr);
}

// A font texture follows -fi and its bit depth; DDS files of bitmaps read back at the
// size the DDS writer gives them.
TEST_F(ImageExportTest, FontTexturesAndDdsFollowTheirOptions)
{
    Start({"-fi", "tga32"}, 1);
    Bitmap font(imgtest::Picture(Image_A8, 16, 16));
    ASSERT_TRUE(Write(font.holder, 0x60001, nullptr, nullptr));
    QvxImage* back = ReadTgaFile(Dir() + "movie_F1.tga");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetFormat(), uint32_t(Image_RGBA));
    back->Release();
    EXPECT_EQ(m_imagesHolder->Find(0x60001)->formatCode, uint32_t(kImageFormatTga));

    Start({"-i", "dds"}, 1);
    Bitmap b(imgtest::Picture(Image_RGBA, 6, 5));
    ASSERT_TRUE(Write(b, 1));
    VOsFile* file = new VOsFile((Dir() + "movie_I1.dds").c_str(), kFileOpenRead | kFileOpenBuffered);
    QvxImage* dds = QvxImage::ReadDds(file);
    file->Release();
    ASSERT_NE(dds, nullptr);
    EXPECT_EQ(dds->GetWidth(), 8u);
    EXPECT_EQ(dds->GetHeight(), 8u);
    dds->Release();
    EXPECT_EQ(m_imagesHolder->Find(1)->formatCode, uint32_t(kImageFormatDds));
}

// The plug-in is offered every written file's path with the export name and may rename
// the file in the record (the file itself keeps its name).
TEST_F(ImageExportTest, PluginRenamesTheRecordedFileName)
{
    Start({}, 1);
    ASSERT_TRUE(m_exporter->Plugin().Load(VARARERAZ_TEST_PLUGIN));
    const std::string rule = "name=" + Dir() + "logo.tga>renamed.tga";
    testing::internal::CaptureStdout();
    ASSERT_EQ(m_exporter->Plugin().HandleOption(rule.c_str()), 1);
    testing::internal::GetCapturedStdout();
    Bitmap b(imgtest::Picture(Image_RGBA, 4, 4));
    EXPECT_TRUE(Write(b, 1, "logo"));
    EXPECT_NE(out.find("plugin: TranslateName 0 " + Dir() + "logo.tga logo"), std::string::npos) << out;
    EXPECT_EQ(Text(m_imagesHolder->Find(1)->fileName), "renamed.tga");
    EXPECT_EQ(Files(), std::vector<std::string>{"logo.tga"});
}
