/*
 * Checks how gradient images are gathered into a table with one entry per image and written as DDS
 * files. Some tests render gradients directly into bitmap resources and add them by hand; others
 * load a small movie and let GradientExport::Collect find its gradient fills. An entry keeps the
 * first id met for an image and lists later ids of the same image as shared. The gradient
 * parameters decide the size of radial images and whether images are made at all.
 */
#include "tool/run/GradientExport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "kernel/file/VOsFile.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/states/QvxZlibState.h"
#include "render/fill/QvxGradientDef.h"
#include "render/fill/QvxGradientImage.h"
#include "tests/support/FileLoader.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfShapeWriter.h"
#include "tests/support/swf/SwfWriter.h"
#include "tool/MovieExporter.h"
#include "tool/formats/DdsFileFormat.h"
#include "tool/formats/TgaFileFormat.h"
#include "tool/reports/GeneratedFileList.h"
#include "tool/run/ImageExport.h"
#include "tool/writer/ExportedMovieWriter.h"

namespace
{
class GradientExportTest : public KernelTest
{
protected:
    void TearDown() override
    {
        // The resources hold images made during the test, so they are dropped before the base
        // class's TearDown.
        for (QvxResource* r : m_resources)
            r->Release();
        m_resources.clear();
        KernelTest::TearDown();
    }

    // The image resource of a two-colour gradient of a fill type (0x10 linear, 0x12
    // radial), with the given use, as the load makes it.
    QvxBitmapResource* Gradient(uint8_t type, uint32_t from, uint32_t to, uint32_t use = kQvxImageUseGradient)
    {
        // Each object is released once the next one has been made from it: the definition and
        // parameters after rendering, the image after the holder, the holder after the resource.
        // That leaves one reference, to the resource, which the fixture releases in TearDown. The
        // two records put the colours at 0 and 255, the ends of the gradient.
        QvxGradientDef* def = new QvxGradientDef(type, 2, false);
        def->Records()[0] = QvxGradientRecord{0, from};
        def->Records()[1] = QvxGradientRecord{255, to};
        QvxGradientParams* params = new QvxGradientParams(32);
        QvxImage* image = Qvx_RenderGradientImage(*def, params, nullptr);
        params->Release();
        def->Release();
        QvxImageHolder* holder = new QvxImageHolder(image, false);
        image->Release();
        QvxBitmapResource* resource = new QvxBitmapResource(holder, use);
        holder->Release();
        m_resources.push_back(resource);
        return resource;
    }

    // Returns whether the options were accepted. The formats are added first and the fixed ending
    // last, so a test passes only the options it needs; the parser's output is swallowed.
    static bool Parse(MovieExporter& exporter, std::vector<std::string> args)
    {
        exporter.AddImageFormat(kImageFormatTga, new TgaFileFormat);
        exporter.AddImageFormat(kImageFormatDds, new DdsFileFormat);
        std::vector<const char*> argv{"varareraz"};
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        argv.push_back("-x");
        argv.push_back("movie.swf");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = exporter.ParseArgs(int(argv.size()), argv.data());
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        return ok;
    }

    // Gives null when the file can't be opened. The caller releases the image.
    static QvxImage* ReadDds(const std::string& path)
    {
        VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
        QvxImage* image = file->IsOpen() ? QvxImage::ReadDds(file) : nullptr;
        file->Release();
        return image;
    }

    // A loaded one-frame movie whose shape has a linear and a radial gradient fill, read
    // with the given gradient parameters; the caller releases it through Close.
    struct LoadedSquare
    {
        QvxLoader* loader = nullptr;
        CapturingLog* log = nullptr;
        QvxMovieDefinition* definition = nullptr;
    };
    // Takes over the caller's reference to params and releases it once the loader has the state,
    // so a caller that wants to ask params something does so before this call. If the movie can't
    // be written or loaded, definition stays null while loader and log are set, so Close is needed
    // in that case too.
    static LoadedSquare LoadGradientSquare(QvxGradientParams* params, const TempDir& dir)
    {
        LoadedSquare loaded;
        loaded.loader = NewFileLoader();
        loaded.log = new CapturingLog;
        loaded.loader->PutState(0, loaded.log);
        QvxImageMaker* keeping = new QvxImageMaker(true);
        loaded.loader->PutState(0, keeping);
        keeping->Release();
        loaded.loader->PutState(0, params);
        params->Release();

        SwfMovie movie;
        movie.tags.Add(32, GradientSquareShape(1), true);
        movie.tags.ShowFrame();
        movie.tags.End();
        if (WriteBytesToFile(dir / "g.swf", movie.Build()))
            loaded.definition = loaded.loader->LoadMovie((dir / "g.swf").c_str(), 0);
        return loaded;
    }
    // Works for a failed load as well, where there is no definition. The loader is deleted after
    // the definition and the log have been released.
    static void Close(LoadedSquare& loaded)
    {
        if (loaded.definition)
            loaded.definition->Release();
        loaded.log->Release();
        delete loaded.loader;
    }

    // One reference for each resource made by Gradient, released in TearDown.
    std::vector<QvxResource*> m_resources;
};

TEST_F(GradientExportTest, IdsShowingOneImageShareItsEntryInTheOrderMet)
{
    QvxBitmapResource* red = Gradient(0x10, 0xFFFF0000, 0xFF0000FF);
    QvxBitmapResource* round = Gradient(0x12, 0xFF000000, 0xFFFFFFFF);
    // Rendered like the others but marked as a bitmap, to show that a resource without the
    // gradient use gets no entry.
    QvxBitmapResource* bitmap = Gradient(0x10, 0xFF000000, 0xFFFFFFFF, kQvxImageUseBitmap);
    GradientTable table;
    // The ids are added out of order on purpose. round comes first, as 0x50003, and so makes entry
    // 0; red makes entry 1 as 0x50000 and 0x50001 joins it; 7 is passed over; 0x50002 joins entry
    // 0. The entry's id is therefore the first one met, not the lowest: entry 0 stays 0x50003
    // although 0x50002 shares it.
    GradientExport::AddGradient(&table, 0x50003, round);
    GradientExport::AddGradient(&table, 0x50000, red);
    GradientExport::AddGradient(&table, 0x50001, red);
    GradientExport::AddGradient(&table, 7, bitmap);
    GradientExport::AddGradient(&table, 0x50002, round);
    ASSERT_EQ(table.Size(), 2u);
    EXPECT_EQ(table[0].id, 0x50003u);
    EXPECT_EQ(table[0].holder, round->GetImageInfo());
    ASSERT_EQ(table[0].sharedIds.Size(), 1u);
    EXPECT_EQ(table[0].sharedIds[0], 0x50002u);
    EXPECT_EQ(table[1].id, 0x50000u);
    ASSERT_EQ(table[1].sharedIds.Size(), 1u);
    EXPECT_EQ(table[1].sharedIds[0], 0x50001u);
}

TEST_F(GradientExportTest, DdsGradientsAreUncompressedUnlessAskedAndTaller)
{
    // Only a radial image (0x12) written with plain dds is block-compressed. A linear one (0x10)
    // is a single row of pixels and stays uncompressed with dds too, and dds32 compresses neither.
    struct Case
    {
        const char* format;
        uint8_t type;
        bool compressed;
    } cases[] = {
        {"dds32", 0x10, false},
        {"dds32", 0x12, false},
        {"dds", 0x10, false},
        {"dds", 0x12, true},
    };
    for (const Case& c : cases)
    {
        QvxBitmapResource* gradient = Gradient(c.type, 0xFFFF0000, 0xFF00FF00);
        GradientTable table;
        GradientExport::AddGradient(&table, 0x50000, gradient);
        TempDir dir;
        MovieExporter exporter;
        ASSERT_TRUE(Parse(exporter, {"-gradients", "-gi", c.format}));
        ExportedImageTable images;
        GeneratedFileList files;
        ImageExport writer(&exporter, &images, &files);
        // Base name "m" and id 0x50000 give the file m_G0.dds read below.
        writer.BeginFile("m", 1, nullptr);
        EXPECT_TRUE(writer.WriteImage(table[0].holder, table[0].id, (dir.Path() + "/").c_str(), nullptr, nullptr));
        writer.EndFile();
        QvxImage* back = ReadDds(dir / "m_G0.dds");
        ASSERT_NE(back, nullptr) << c.format;
        EXPECT_EQ(QvxImage::IsBlockFormat(back->GetFormat()), c.compressed) << c.format << " " << int(c.type);
        EXPECT_EQ(images.Find(0x50000u)->formatCode, kImageFormatDds);
        back->Release();
    }
}

TEST_F(GradientExportTest, GradientFillsOfALoadedMovieBecomeOneEntryPerImage)
{
    TempDir dir;
    LoadedSquare loaded = LoadGradientSquare(new QvxGradientParams(16), dir);
    QvxMovieDefinition* definition = loaded.definition;
    // A failed assertion returns from the test at once, so the loader and log are cleaned up
    // before it. The local copy of the pointer is what gets tested.
    if (!definition)
        Close(loaded);
    ASSERT_NE(definition, nullptr);
    GradientTable table;
    // The shape has three gradient ids but only two images: 0x50000 and 0x50001 show the same one,
    // 0x50002 the radial one. Collect returns the number of entries, not of ids.
    EXPECT_EQ(GradientExport::Collect(definition, &table), 2u);
    ASSERT_EQ(table.Size(), 2u);
    EXPECT_EQ(table[0].id, 0x50000u);
    ASSERT_EQ(table[0].sharedIds.Size(), 1u);
    EXPECT_EQ(table[0].sharedIds[0], 0x50001u);
    EXPECT_EQ(table[1].id, 0x50002u);
    // The linear image is 256 x 1 although the parameters were given 16, which sets only the side
    // of the radial one.
    EXPECT_EQ(table[0].holder->GetWidth(), 256u);
    EXPECT_EQ(table[0].holder->GetHeight(), 1u);
    // The radial image takes its side from the gradient parameters.
    EXPECT_EQ(table[1].holder->GetWidth(), 16u);
    Close(loaded);
}

// Parameters that ask for no gradient images still give every gradient fill its
// resource (the fills keep their handles); only the pixels are left out. Parameters that
// ask for images (as with -gradients) still get them.
TEST_F(GradientExportTest, FillsKeepGradientResourcesWhetherOrNotImagesAreMade)
{
    struct Case
    {
        bool makesImages;
        uint32_t entries; // images the export would write
    } cases[] = {
        {true, 2},
        {false, 0},
    };
    for (const Case& c : cases)
    {
        QvxGradientParams* params = new QvxGradientParams(16, false, c.makesImages);
        // Asked before the load, because LoadGradientSquare gives up the reference to params.
        EXPECT_EQ(params->MakesImages(), c.makesImages);
        TempDir dir;
        LoadedSquare loaded = LoadGradientSquare(params, dir);
        QvxMovieDefinition* definition = loaded.definition;
        if (!definition)
            Close(loaded);
        ASSERT_NE(definition, nullptr);

        // Counts gradient resources and, separately, those that hold an image, so a fill that lost
        // its resource can be told from one whose pixels were left out. The type is checked before
        // the cast, and each comparison adds 0 or 1.
        struct Counter : QvxResourceVisitor
        {
            uint32_t gradients = 0;
            uint32_t withImage = 0;
            void Visit(QvxMovieDefinition*, QvxResource* resource, uint32_t, const char*) override
            {
                if (!QvxBitmapResource::IsImageResource(resource))
                    return;
                auto* image = static_cast<QvxBitmapResource*>(resource);
                gradients += image->GetUse() == kQvxImageUseGradient;
                withImage += image->GetImageInfo() != nullptr;
            }
        } counter;
        definition->ForEachResource(&counter, QvxMovieDefinition::kVisitGradients);
        // Three resources either way, one per gradient id. With images all three hold one, yet
        // Collect makes two entries because two ids share an image; without images it makes none.
        EXPECT_EQ(counter.gradients, 3u) << c.makesImages;
        EXPECT_EQ(counter.withImage, c.makesImages ? 3u : 0u);
        GradientTable table;
        EXPECT_EQ(GradientExport::Collect(definition, &table), c.entries) << c.makesImages;
        // Leaving the images out must not be logged as a failure.
        EXPECT_EQ(loaded.log->Text().find("Failed"), std::string::npos) << loaded.log->Text();
        Close(loaded);
    }
}
} // namespace
