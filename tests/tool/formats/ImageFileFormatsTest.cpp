/*
 * Checks the image formats an exporter can write: TGA, DDS and ORIG, which keeps a movie's JPEG
 * data where it can. Images are built in memory, written through a format object to a temporary or
 * in-memory file, and read back to compare pixels, names and messages. The first fixture covers
 * the registry, TGA, DDS and the options that settings derive for an image. The second builds a
 * small movie, reads its JPEG data into a table and passes that table to ORIG through the write
 * options, so the table must be filled before an image is named or written.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/file/VOsFile.h"
#include "tests/loader/image/ImageTestSupport.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/tool/ImageExportTestSupport.h"
#include "tool/MovieExporter.h"
#include "tool/formats/DdsFileFormat.h"
#include "tool/formats/ImageFileFormatFactory.h"
#include "tool/formats/ImageResampler.h"
#include "tool/formats/JpegSourceTable.h"
#include "tool/formats/OrigFileFormat.h"
#include "tool/formats/TgaFileFormat.h"
#include "tool/writer/ExportedImage.h"

namespace
{
class ImageFileFormatsTest : public KernelTest
{
protected:
    // Returns a new file that the caller owns; the tests wrap it in Held at once. An existing file
    // at the path is emptied.
    VOsFile* Create(const std::string& path) { return new VOsFile(path.c_str(), kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate); }

    // Runs the exporter's own command line parser over args, framed by a program name and a movie
    // name. The vector is taken by value because it is changed here.
    bool Parse(MovieExporter& exporter, std::vector<const char*> args)
    {
        args.insert(args.begin(), "varareraz");
        args.push_back("movie.swf");
        // Both streams are captured and thrown away to keep parser messages out of the test log.
        // Google Test allows one capture per stream at a time, so Parse must not be called while a
        // test is capturing.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        bool ok = exporter.ParseArgs(int(args.size()), args.data());
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        return ok;
    }

    TempDir dir;
};

std::string Text(const VString& s) { return s.ToCStr(); }

// The caller takes over the returned image; null means the format could not read the path.
QvxImage* ReadWith(ImageFileFormat& format, const std::string& path) { return format.ReadImage(path.c_str()); }
}

TEST_F(ImageFileFormatsTest, RegistryHoldsTgaDdsOrigInOrder)
{
    // The loop indexes the registry by position, so a wrong count has to stop the test first.
    ASSERT_EQ(ImageFormatFactoryCount(), 3u);
    struct Expected
    {
        const char* name;
        uint32_t code;
        const char* extension;
        bool rescales;
        bool buffered;
        bool holdsTextures;
        bool keepsStoredJpeg;
    };
    // For ORIG, 0xFFFF and jpg belong to the format itself; the code and extension of a given
    // image depend on its stored data and are asked for separately.
    const Expected expected[] = {{"TGA", 13, "tga", true, true, true, false},
                                 {"DDS", 14, "dds", false, false, true, false},
                                 {"ORIG", 0xFFFF, "jpg", false, false, false, true}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        ImageFileFormat* format = ImageFormatFactoryAt(i)->Create();
        ASSERT_NE(format, nullptr);
        EXPECT_STREQ(format->GetName(), expected[i].name);
        EXPECT_EQ(format->GetFormatCode(), expected[i].code);
        EXPECT_EQ(Text(format->GetExtension()), expected[i].extension);
        EXPECT_EQ(format->RescalesBeforeWrite(), expected[i].rescales);
        EXPECT_EQ(format->WritesBuffered(), expected[i].buffered) << expected[i].name;
        EXPECT_EQ(format->HoldsTextures(), expected[i].holdsTextures) << expected[i].name;
        EXPECT_EQ(format->KeepsStoredJpeg(), expected[i].keepsStoredJpeg) << expected[i].name;
        delete format;
    }
}

TEST_F(ImageFileFormatsTest, OnlyTgaAsksForConversion)
{
    HeldImage rgb(imgtest::Picture(Image_RGB, 4, 4));
    TgaFileFormat tga;
    DdsFileFormat dds;
    OrigFileFormat orig;
    // TGA asks for conversion when the image's format differs from the requested one, so RGB to
    // RGBA is true and RGB to RGB is false. The other two answer false even for the differing
    // pair.
    EXPECT_TRUE(tga.NeedsConversion(rgb.get(), Image_RGBA));
    EXPECT_FALSE(tga.NeedsConversion(rgb.get(), Image_RGB));
    EXPECT_FALSE(dds.NeedsConversion(rgb.get(), Image_RGBA));
    EXPECT_FALSE(orig.NeedsConversion(rgb.get(), Image_RGBA));
}

TEST_F(ImageFileFormatsTest, TgaWritesTheImageWritersBytesAndReadsThemBack)
{
    for (uint32_t pixelFormat : {uint32_t(Image_RGBA), uint32_t(Image_RGB), uint32_t(Image_A8)})
    {
        HeldImage image(imgtest::Picture(pixelFormat, 7, 5));
        HeldFile reference(FileOf({}));
        ASSERT_TRUE(image->WriteTga(reference.get()));

        TgaFileFormat tga;
        const std::string path = dir / "image.tga";
        Held<VOsFile> file(Create(path));
        ImageWriteOptions options;
        options.id = 0x10003;
        ASSERT_TRUE(tga.WriteImage(image.get(), file.get(), options, nullptr));
        file->CloseFile();
        const std::vector<uint8_t> bytes = ReadBytesFromFile(path);
        EXPECT_EQ(bytes, reference->Bytes()) << "format " << pixelFormat;
        // Uncompressed true colour, or alpha as 8-bit indices into a 256-entry grey map.
        const bool grey = pixelFormat == Image_A8;
        const size_t pixelBytes = 7 * 5 * QvxImage::BytesPerPixel(pixelFormat);
        // 18 header bytes, 256 grey entries of 3 bytes for alpha, then the pixels: 18 + 140 = 158
        // for RGBA, 18 + 105 = 123 for RGB and 18 + 768 + 35 = 821 for A8.
        ASSERT_EQ(bytes.size(), 18 + (grey ? 768 : 0) + pixelBytes);
        EXPECT_EQ(bytes[1], grey ? 1 : 0);
        EXPECT_EQ(bytes[2], grey ? 1 : 2);
        EXPECT_EQ(bytes[5] | bytes[6] << 8, grey ? 256 : 0);
        EXPECT_EQ(bytes[12] | bytes[13] << 8, 7);
        EXPECT_EQ(bytes[14] | bytes[15] << 8, 5);
        EXPECT_EQ(bytes[16], grey ? 8 : 8 * QvxImage::BytesPerPixel(pixelFormat));
        // Entry 200 of the map starts at 18 + 600 and must hold the grey level 200, so that an
        // index stands for its own value; the middle of its three bytes is sampled.
        if (grey)
            EXPECT_EQ(bytes[18 + 3 * 200 + 1], 200) << "grey map entry";
        // First pixel, top row first: B, G, R (, A) from the image's R, G, B (, A).
        const uint8_t* first = &bytes[18 + (grey ? 768 : 0)];
        const uint8_t* pixel = image->Row(0);
        if (grey)
            EXPECT_EQ(first[0], pixel[0]);
        else
        {
            EXPECT_EQ(first[0], pixel[2]);
            EXPECT_EQ(first[2], pixel[0]);
        }
        HeldImage back(ReadWith(tga, path));
        ASSERT_TRUE(back);
        if (pixelFormat != Image_A8)
        {
            EXPECT_TRUE(back->Equals(*image)) << "format " << pixelFormat;
            continue;
        }
        // Alpha is stored through a grey palette and reads back as grey.
        ASSERT_EQ(back->GetFormat(), uint32_t(Image_RGB));
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 7; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    ASSERT_EQ(back->Row(y)[x * 3 + c], image->Row(y)[x]) << x << "," << y;
    }
}

TEST_F(ImageFileFormatsTest, FailedTgaWriteIsReported)
{
    HeldImage image(imgtest::Picture(Image_RGBA, 8, 8));
    HeldFile file(FileOf({}));
    file->writeLimit = 20;
    file->m_path = "out/movie_I1.tga";
    TgaFileFormat tga;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tga.WriteImage(image.get(), file.get(), ImageWriteOptions(), nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: Can't write to 'out/movie_I1.tga' file\n");
}

TEST_F(ImageFileFormatsTest, WriteHoldsNoReferenceToTheImageOrFile)
{
    HeldImage image(imgtest::Picture(Image_RGB, 4, 4));
    HeldFile file(FileOf({}));
    TgaFileFormat tga;
    ASSERT_TRUE(tga.WriteImage(image.get(), file.get(), ImageWriteOptions(), nullptr));
    EXPECT_EQ(image->GetRefCount(), 1) << "the format keeps nothing of the image it wrote";
    EXPECT_EQ(file->GetRefCount(), 1) << "the format keeps nothing of the file it wrote";
}

TEST_F(ImageFileFormatsTest, WriteOptionsFollowOptionsKindAndImageHeight)
{
    struct Case
    {
        std::vector<const char*> args;
        uint32_t id;
        int32_t kind;
        uint32_t height;
        bool uncompressed, mipmaps;
        int32_t rescaleMode;
    };
    // Bitmaps follow -d0, -mipmap and -rescale directly. Font textures have mipmaps unless
    // -fnomipmap is given, which wins over -mipmap, and -rescale leaves them alone. Gradients
    // ignore -d0 and -rescale: -gi decides, with uncompressed as the default and dds selecting
    // compression, except that a gradient one pixel high stays uncompressed.
    const Case cases[] = {
        {{}, 0x00001, kImageKindBitmap, 8, false, false, kRescaleNone},
        {{"-d0", "-mipmap", "-rescale", "low"}, 0x00001, kImageKindBitmap, 8, true, true, kRescaleLow},
        {{"-rescale", "low"}, 0x60001, kImageKindFontTexture, 8, false, true, kRescaleNone},
        {{"-fnomipmap", "-mipmap"}, 0x60001, kImageKindFontTexture, 8, false, false, kRescaleNone},
        {{"-rescale", "hi"}, 0x50001, kImageKindGradient, 8, true, false, kRescaleNone}, // -gi dds32 by default
        {{"-gi", "dds", "-d0"}, 0x50001, kImageKindGradient, 8, false, false, kRescaleNone},
        {{"-gi", "dds"}, 0x50001, kImageKindGradient, 8, false, false, kRescaleNone},
        {{"-gi", "dds"}, 0x50001, kImageKindGradient, 1, true, false, kRescaleNone}, // one pixel high
    };
    for (const Case& c : cases)
    {
        MovieExporter exporter;
        ASSERT_TRUE(Parse(exporter, c.args));
        const ImageWriteOptions options = exporter.Settings().WriteOptionsFor(c.kind, c.id, c.height);
        const std::string what = "id " + std::to_string(c.id) + " args " + std::to_string(c.args.size());
        EXPECT_EQ(options.id, c.id) << what;
        EXPECT_EQ(options.kind, c.kind) << what;
        EXPECT_EQ(options.uncompressed, c.uncompressed) << what;
        EXPECT_EQ(options.mipmaps, c.mipmaps) << what;
        EXPECT_EQ(options.rescaleMode, c.rescaleMode) << what;
    }
}

TEST_F(ImageFileFormatsTest, DefaultSettingsResolveTheDefaultWriteOptions)
{
    // Without a command line the settings still give each kind its own options.
    ExportSettings settings;
    EXPECT_FALSE(settings.WriteOptionsFor(kImageKindBitmap, 1, 8).mipmaps);
    EXPECT_TRUE(settings.WriteOptionsFor(kImageKindFontTexture, 0x60001, 8).mipmaps);
    EXPECT_TRUE(settings.WriteOptionsFor(kImageKindGradient, 0x50001, 8).uncompressed);
    EXPECT_FALSE(settings.WriteOptionsFor(kImageKindBitmap, 1, 8).uncompressed);
}

TEST_F(ImageFileFormatsTest, DdsWritesThroughTheResamplerAndReadsBack)
{
    MovieExporter exporter;
    // -d0 makes the surface uncompressed, which is what allows the exact comparison after reading
    // back; block compression would change pixels.
    ASSERT_TRUE(Parse(exporter, {"-d0"}));
    HeldImage image(imgtest::Picture(Image_RGBA, 6, 3));
    const std::string path = dir / "image.dds";
    Held<VOsFile> file(Create(path));
    DdsFileFormat dds;
    ImageResampler resampler;
    const ImageWriteOptions options = exporter.Settings().WriteOptionsFor(kImageKindBitmap, 1, 3);
    ASSERT_TRUE(dds.WriteImage(image.get(), file.get(), options, &resampler));
    file->CloseFile();
    HeldImage back(ReadWith(dds, path));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Equals(*image));

    // A refused write names the file and the library's text.
    HeldFile full(FileOf({}));
    full->writeLimit = 0;
    full->m_path = "out/a.dds";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(dds.WriteImage(image.get(), full.get(), options, &resampler));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Can't compress image 'out/a.dds' to DDS, error: 'Error writing through output handler'\n");
}

namespace
{
// An ORIG format over the JPEG data of a movie with a DefineBits (id 1, with JPEGTables),
// a DefineBitsJPEG2 (id 2) and a DefineBitsJPEG3 (id 3).
class OrigFormatTest : public ImageFileFormatsTest
{
protected:
    void SetUp() override
    {
        ImageFileFormatsTest::SetUp();
        picture.Reset(imgtest::Picture(Image_RGB, 24, 16));
        jpeg = imgtest::JpegOf(picture.get());
        ASSERT_FALSE(jpeg.empty());
        std::vector<uint8_t> tables, stream;
        // DefineBits holds a stream without its tables, which sit in a tag of their own. Splitting
        // one JPEG gives both halves, so ids 1, 2 and 3 carry the same picture.
        imgtest::SplitTables(jpeg, &tables, &stream);
        // The tag data starts with the JPEG's length as four bytes, low byte first, and the alpha
        // data begins after the JPEG. Only the low 16 bits are filled in, so the stream must stay
        // under 65536 bytes: a length of 0x0312 becomes 12 03 00 00.
        std::vector<uint8_t> jpeg3{uint8_t(jpeg.size()), uint8_t(jpeg.size() >> 8), 0, 0};
        jpeg3.insert(jpeg3.end(), jpeg.begin(), jpeg.end());
        jpeg3.push_back(0x78);
        SwfMovie movie;
        movie.tags.Add(8, tables);
        movie.tags.Add(6, imgtest::WithId(1, stream));
        movie.tags.Add(21, imgtest::WithId(2, jpeg));
        movie.tags.Add(35, imgtest::WithId(3, jpeg3));
        movie.tags.End();
        const std::string path = dir / "movie.swf";
        ASSERT_TRUE(movie.WriteFile(path));
        // The tag infos come from Build() and the data from the file, so both have to describe the
        // same finished movie.
        std::vector<QvxTagInfo> infos = imgtest::TagInfosOf(movie.Build());
        ASSERT_TRUE(sources.Read(path.c_str(), infos.data(), uint32_t(infos.size())));
        jpegSources = &sources;

        HeldFile in(FileOf(jpeg));
        QvxJpegCodec* codec = QvxJpegCodec::Create();
        // JPEG loses detail, so images read back are compared with these decoded pixels and not
        // with picture.
        decoded.Reset(QvxImage::ReadJpeg(in.get(), codec));
        // Released before the assertion, so that a failed decode does not leave the codec behind.
        codec->Release();
        ASSERT_TRUE(decoded);
    }

    ImageWriteOptions OptionsFor(uint32_t id)
    {
        ImageWriteOptions options;
        options.id = id;
        options.jpegSources = jpegSources;
        return options;
    }

    // Names the file of id in `dir`, opens it and writes; the path of the file.
    std::string Write(uint32_t id, QvxImage* image, bool* ok)
    {
        // The order matters: the extension depends on the image's stored data, so the options need
        // the id and the table before the name is asked for, and the full path goes into them
        // before WriteImage sees them.
        ImageWriteOptions options = OptionsFor(id);
        recordFormatCode = orig.RecordFormatCode(kImageFormatOrig, options);
        const std::string name = Text(orig.ImageFileName(("movie_I" + std::to_string(id)).c_str(), options));
        options.path = orig.MakePath((dir.Path() + "/").c_str(), name.c_str());
        const std::string path = Text(options.path);
        Held<VOsFile> file(Create(path));
        *ok = orig.WriteImage(image, file.get(), options, nullptr);
        file->CloseFile();
        return path;
    }

    // Everything that holds kernel memory goes before the kernel checks for leaks.
    void TearDown() override
    {
        picture.Reset();
        decoded.Reset();
        // Destroys the table and the format together. From here on sources and orig refer to
        // objects that are gone and must not be used.
        held.reset();
        ImageFileFormatsTest::TearDown();
    }

    struct Parts
    {
        JpegSourceTable sources;
        OrigFileFormat orig;
    };
    HeldImage picture, decoded;
    std::vector<uint8_t> jpeg;
    // Held by pointer because plain members would live until the fixture's destructor, which runs
    // after TearDown and its leak check. It must be declared before the two references, which bind
    // to its contents during construction.
    std::unique_ptr<Parts> held{new Parts};
    JpegSourceTable& sources = held->sources;
    OrigFileFormat& orig = held->orig;
    const JpegSourceTable* jpegSources = nullptr;
    uint32_t recordFormatCode = 0;
};

QvxImage* ReadJpegFile(const std::string& path)
{
    std::vector<uint8_t> bytes = ReadBytesFromFile(path);
    HeldFile in(FileOf(bytes));
    QvxJpegCodec* codec = QvxJpegCodec::Create();
    QvxImage* image = QvxImage::ReadJpeg(in.get(), codec);
    codec->Release();
    return image;
}
}

TEST_F(OrigFormatTest, NamesFollowTheStoredData)
{
    EXPECT_EQ(Text(orig.GetExtension()), "jpg") << "the format's own extension";
    struct Case
    {
        uint32_t id;
        uint32_t code;
        const char* extension;
    };
    // Ids 1 and 2 are plain JPEG and keep that form. Id 3 also has alpha, which JPEG cannot carry,
    // and id 4 is not in the movie, so both are named as TGA.
    const Case cases[] = {{1, kExportedFormatJpeg, "jpg"}, {2, kExportedFormatJpeg, "jpg"}, {3, 13, "tga"}, {4, 13, "tga"}};
    for (const Case& c : cases)
    {
        const ImageWriteOptions options = OptionsFor(c.id);
        EXPECT_EQ(orig.RecordFormatCode(kImageFormatOrig, options), c.code) << c.id;
        EXPECT_EQ(Text(orig.ImageExtension(options)), c.extension) << c.id;
        EXPECT_EQ(Text(orig.ImageFileName("logo", options)), std::string("logo.") + c.extension) << c.id;
    }
    // Without the movie's JPEG data every image is lossless.
    EXPECT_EQ(Text(orig.ImageExtension(ImageWriteOptions())), "tga");
    EXPECT_EQ(Text(orig.MakePath("out.d/", "logo.jpg")), "out.d/logo.jpg");
    EXPECT_EQ(Text(OrigFileFormat::BasePathOf(VString("out.d/logo.jpg"))), "out.d/logo");
    // The dot in out.d belongs to a directory and must not be taken for the start of an extension.
    EXPECT_EQ(Text(OrigFileFormat::BasePathOf(VString("out.d/logo"))), "out.d/logo");
}

TEST_F(OrigFormatTest, DefineBitsBecomesOneCleanJpegWithItsTables)
{
    for (uint32_t id : {1u, 2u})
    {
        bool ok = false;
        const std::string path = Write(id, decoded.get(), &ok);
        ASSERT_TRUE(ok) << id;
        EXPECT_EQ(path, dir / ("movie_I" + std::to_string(id) + ".jpg"));
        std::vector<uint8_t> bytes = ReadBytesFromFile(path);
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ(bytes[0], 0xFF);
        EXPECT_EQ(bytes[1], 0xD8);
        // One stream: the tables' end marker is gone.
        size_t ends = 0;
        // JPEG puts a zero after a 0xFF in its compressed data, so the pair FF D9 counts end
        // markers and not picture data.
        for (size_t i = 0; i + 1 < bytes.size(); ++i)
            ends += bytes[i] == 0xFF && bytes[i + 1] == 0xD9;
        EXPECT_EQ(ends, 1u) << id;
        HeldImage back(ReadJpegFile(path));
        ASSERT_TRUE(back) << id;
        EXPECT_TRUE(back->Equals(*decoded)) << "re-packing changes no pixel (id " << id << ")";
    }
}

TEST_F(OrigFormatTest, JpegWithAlphaWritesTheDecodedTgaAndTheJpegBeside)
{
    // A different image from the one stored in the movie, so the two results can be told apart:
    // the TGA must hold the image passed in, the JPEG the stored stream.
    HeldImage withAlpha(imgtest::Picture(Image_RGBA, 24, 16));
    bool ok = false;
    const std::string path = Write(3, withAlpha.get(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(path, dir / "movie_I3.tga");
    TgaFileFormat tga;
    HeldImage tgaBack(ReadWith(tga, path));
    ASSERT_TRUE(tgaBack);
    EXPECT_TRUE(tgaBack->Equals(*withAlpha));
    HeldImage jpegBack(ReadJpegFile(dir / "movie_I3.jpg"));
    ASSERT_TRUE(jpegBack);
    EXPECT_TRUE(jpegBack->Equals(*decoded));
}

TEST_F(OrigFormatTest, LosslessImagesAreTga)
{
    HeldImage lossless(imgtest::Picture(Image_RGBA, 5, 5));
    bool ok = false;
    const std::string path = Write(4, lossless.get(), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(recordFormatCode, 13u);
    EXPECT_EQ(path, dir / "movie_I4.tga");
    HeldImage back(ReadWith(orig, path));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Equals(*lossless));
}

TEST_F(OrigFormatTest, ReadsByExtensionWithoutRegardToCase)
{
    HeldImage lossless(imgtest::Picture(Image_RGBA, 5, 5));
    TgaFileFormat tga;
    const std::string upper = dir / "IMAGE.TGA";
    {
        // The block ends the holder, and with it the test's hold on the file, before the path is
        // read.
        Held<VOsFile> file(Create(upper));
        ASSERT_TRUE(lossless->WriteTga(file.get()));
    }
    HeldImage back(ReadWith(orig, upper));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->Equals(*lossless));
    ASSERT_TRUE(WriteBytesToFile(dir / "photo.JPG", jpeg));
    HeldImage photo(ReadWith(orig, dir / "photo.JPG"));
    ASSERT_TRUE(photo);
    EXPECT_TRUE(photo->Equals(*decoded));
    // The content is a valid JPEG, so the null result shows that the extension picks the reader.
    ASSERT_TRUE(WriteBytesToFile(dir / "image.png", jpeg));
    EXPECT_EQ(ReadWith(orig, dir / "image.png"), nullptr);
    EXPECT_EQ(ReadWith(orig, dir / "noextension"), nullptr);
}

TEST_F(OrigFormatTest, UndecodableJpegDataIsKeptAsStored)
{
    // Begins with a JPEG start marker and an empty APP0 segment, then plain text, so it looks like
    // a JPEG at first but holds no picture.
    const std::vector<uint8_t> garbage{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 'n', 'o', 't', ' ', 'j', 'p', 'e', 'g'};
    SwfMovie movie;
    movie.tags.Add(21, imgtest::WithId(7, garbage));
    movie.tags.End();
    const std::string swf = dir / "garbage.swf";
    ASSERT_TRUE(movie.WriteFile(swf));
    std::vector<QvxTagInfo> infos = imgtest::TagInfosOf(movie.Build());
    JpegSourceTable table;
    ASSERT_TRUE(table.Read(swf.c_str(), infos.data(), uint32_t(infos.size())));
    // Write takes its table from this member; the fixture's own table has no id 7.
    jpegSources = &table;
    bool ok = false;
    testing::internal::CaptureStderr();
    const std::string path = Write(7, decoded.get(), &ok);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ok);
    EXPECT_NE(err.find("Warning: The JPEG data in '" + path + "' could not be decoded"), std::string::npos) << err;
    EXPECT_EQ(ReadBytesFromFile(path), garbage);
    // The table is local to this test, so the member must not keep pointing at it once the test
    // returns.
    jpegSources = nullptr;
}
