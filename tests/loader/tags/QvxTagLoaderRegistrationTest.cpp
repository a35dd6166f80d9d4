// What the bitmap and exporter tag loaders register: image resources made at once
// through the image creator, or deferred records for the binding.

#include <gtest/gtest.h>


#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageFileInfo.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImageResourceMakers.h"
#include "loader/resource/QvxResourceHandle.h"
#include "render/QvxRendererState.h"
#include "tests/loader/LoadProcessTestSupport.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
// The tests put the states they need into m_states, build tags by hand and load them. They then
// look at what an id resolves to through HandleById, at the deferred records and at the log.
class QvxTagLoaderRegistrationTest : public LoadProcessTest
{
protected:
    static std::vector<uint8_t> Lossless(uint16_t id, uint16_t width, uint16_t height)
    {
        // A pixel takes four bytes, so a 4 by 2 image gets 32 bytes of 0x80 and a width of 0 gives
        // no pixel data. The width is widened first because the product of two 16-bit values may
        // not fit an int.
        return LosslessArgbBody(id, width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0x80));
    }

    // The deferred records of the loaded movie, in order.
    std::vector<QvxDeferredResourceRecord*> Deferred()
    {
        // The vector holds plain pointers into the movie's own list and owns nothing. The cast
        // below relies on the list that starts at FirstDeferredRecord holding deferred resource
        // records.
        std::vector<QvxDeferredResourceRecord*> out;
        for (QvxLoadRecord* r = m_movie->LoadData()->FirstDeferredRecord(); r; r = r->next.load())
            out.push_back(static_cast<QvxDeferredResourceRecord*>(r));
        return out;
    }

    // Takes over the caller's reference: the state is stored first and then released, so a test
    // can pass a new object straight in and must not release it again.
    void Put(QvxState* state)
    {
        m_states->PutState(0, state);
        state->Release();
    }

    // An exported movie of the given exporter version with the tags.
    QvxMovieLoadData* LoadExported(uint16_t version, const SwfTags& body)
    {
        SwfTags tags;
        // The exporter info goes in front of the body because its version decides how later tags
        // are read, such as the flags byte of tag 1009.
        tags.Add(1000, ExporterInfoBody(version, 0, 13, "", "movie.swf"));
        tags.AddRaw(body.Data());
        tags.ShowFrame();
        tags.End();
        return Load(tags, 1, "QVX");
    }

    // Body of a 1009 tag, whose id has 32 bits where tag 1001 has 16. With flagsByte false the
    // last byte is left out altogether and flags is ignored, which gives the shorter layout of
    // exporters before 0x36E.
    static std::vector<uint8_t> ExternalImage2(uint32_t id, const std::string& file, bool flagsByte, uint8_t flags)
    {
        return Body([&](SwfWriter& w) {
            w.U32(id);
            w.U16(13);
            w.U16(64);
            w.U16(32);
            w.ShortString("Exported");
            w.ShortString(file);
            if (flagsByte)
                w.U8(flags);
        });
    }
};

TEST_F(QvxTagLoaderRegistrationTest, WithoutImageCreatorBitmapsAreDeferredInTagOrder)
{
    SwfTags tags;
    tags.Add(36, Lossless(12, 4, 2));
    tags.Add(36, Lossless(13, 0, 2)); // no pixels: the id still gets an (empty) image
    tags.ShowFrame();
    tags.End();
    QvxMovieLoadData* data = Load(tags);
    std::vector<QvxDeferredResourceRecord*> records = Deferred();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->maker, &QvxImageDataMaker::Instance());
    ASSERT_NE(records[0]->data, nullptr);
    EXPECT_EQ(static_cast<QvxImage*>(records[0]->data)->GetWidth(), 4u);
    // Bind indices follow tag order from 0, and the image without pixels uses one up too: id 12
    // gets 0 and id 13 gets 1.
    EXPECT_EQ(records[0]->bindIndex, 0u);
    EXPECT_EQ(records[1]->data, nullptr);
    EXPECT_EQ(records[1]->bindIndex, 1u);
    QvxResourceHandle handle;
    ASSERT_TRUE(data->HandleById(&handle, 13));
    // A deferred image has no resource yet, so its id leads to a bind index instead of a resource
    // pointer.
    EXPECT_EQ(handle.GetKind(), uint32_t(QvxResourceHandle::kBindIndex));
    EXPECT_EQ(handle.GetBindIndex(), 1u);
    // Both bitmaps stand before the first ShowFrame, so the first frame's record counts them both
    // and points at the earlier one.
    EXPECT_EQ(data->FirstFrameRecord()->deferredCount, 2u);
    EXPECT_EQ(data->FirstFrameRecord()->firstDeferred, records[0]);
}

TEST_F(QvxTagLoaderRegistrationTest, ImageCreatorMakesTheImageResourceAtOnce)
{
    RecordingRenderer* renderer = RecordingRenderer::Create();
    QvxRendererState* rendererState = new QvxRendererState(0, 0, 0);
    rendererState->SetRenderer(renderer);
    // The renderer state keeps the renderer from here on, so the reference from Create is dropped,
    // but only after SetRenderer has run.
    renderer->Release();
    Put(rendererState);
    // With false the maker does not keep image data, which lets the loader make the image while it
    // reads the tag. With true the image would be deferred.
    Put(new QvxImageMaker(false));
    SwfTags tags;
    tags.Add(36, Lossless(12, 4, 2));
    tags.ShowFrame();
    tags.End();
    QvxMovieLoadData* data = Load(tags);
    EXPECT_TRUE(Deferred().empty());
    QvxResourceHandle handle;
    ASSERT_TRUE(data->HandleById(&handle, 12));
    ASSERT_EQ(handle.GetKind(), uint32_t(QvxResourceHandle::kResource));
    QvxResource* resource = handle.GetResource();
    // This must hold before the cast to QvxBitmapResource below, since static_cast checks nothing.
    ASSERT_TRUE(QvxBitmapResource::IsImageResource(resource));
    EXPECT_EQ(resource->TypeCode(), 0x101);
    QvxImageInfo* info = static_cast<QvxBitmapResource*>(resource)->GetImageInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetWidth(), 4u);
    EXPECT_EQ(info->GetHeight(), 2u);
}

TEST_F(QvxTagLoaderRegistrationTest, ImageThatGetsNoTextureStillGivesItsIdAnImageResource)
{
    Put(new QvxImageMaker(false)); // no renderer state: no texture can be made
    SwfTags tags;
    tags.Add(36, Lossless(12, 4, 2));
    tags.End();
    QvxMovieLoadData* data = Load(tags);
    // The failure is logged but does not stop the load: the id is registered all the same, with an
    // image info whose image is null. Code that looks up the id therefore has to check GetImage,
    // not just the handle.
    EXPECT_TRUE(m_log->Has(kQvxLogError, "the image of bitmap 12 could not be made"));
    QvxResourceHandle handle;
    ASSERT_TRUE(data->HandleById(&handle, 12));
    ASSERT_TRUE(QvxBitmapResource::IsImageResource(handle.GetResource()));
    QvxImageInfo* info = static_cast<QvxBitmapResource*>(handle.GetResource())->GetImageInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->GetImage(), nullptr);
}

TEST_F(QvxTagLoaderRegistrationTest, ImageCreatorThatKeepsImageDataOrFlag0x80DefersTheImages)
{
    // Round 0 uses a maker that keeps image data, round 1 one that does not, together with load
    // flag 0x80. The flag stays set in m_loadFlags once added, so the round that needs it comes
    // last.
    for (int variant = 0; variant < 2; ++variant)
    {
        if (variant == 0)
            Put(new QvxImageMaker(true));
        else
        {
            Put(new QvxImageMaker(false));
            m_loadFlags |= 0x80;
        }
        SwfTags tags;
        tags.Add(20, Lossless(3, 2, 2));
        tags.End();
        Load(tags);
        // The count is 1 in the second round as well, because Deferred reads the movie of the
        // latest Load.
        EXPECT_EQ(Deferred().size(), 1u) << variant;
    }
}

TEST_F(QvxTagLoaderRegistrationTest, ExternalImagesAreDeferredWithTheirFileInfo)
{
    SwfTags body;
    // Id 5, format 13, width 64 and height 0, then the export name and the file name. This layout
    // has no flags byte.
    body.Add(1001, Body([](SwfWriter& w) {
                 w.U16(5);
                 w.U16(13);
                 w.U16(64);
                 w.U16(0);
                 w.ShortString("Logo");
                 w.ShortString("images/logo.tga");
             }));
    // A gradient image has no export name, and its 256 is not taken as a width: GetWidth gives 0
    // for it below.
    body.Add(1003, Body([](SwfWriter& w) {
                 w.U16(7);
                 w.U16(14);
                 w.U16(256);
                 w.ShortString("gradients/g7.dds");
             }));
    body.Add(1009, ExternalImage2(0x000A0005, "a.tga", true, 0));
    body.Add(1009, ExternalImage2(0x00060009, "b.tga", true, 1));
    // The values are the region's id 9, its texture 3, and then left 1, top 2, right 30 and bottom
    // 40.
    body.Add(1008, Body([](SwfWriter& w) {
                 for (uint16_t v : {9, 3, 1, 2, 30, 40})
                     w.U16(v);
             }));
    QvxMovieLoadData* data = LoadExported(0x36F, body);
    ASSERT_TRUE(m_headerRead) << m_log->Text();
    std::vector<QvxDeferredResourceRecord*> records = Deferred();
    // The five tags give five records in tag order, so the indices below follow the order of the
    // Add calls above.
    ASSERT_EQ(records.size(), 5u) << m_log->Text();

    // Valid for records 0 to 3 only; the data of record 4 is a QvxImageRegionRecord.
    auto info = [&](size_t i) { return static_cast<QvxImageFileInfo*>(records[i]->data); };
    EXPECT_EQ(records[0]->maker, &QvxImageFileMaker::Instance());
    EXPECT_STREQ(info(0)->FileName().ToCStr(), "images/logo.tga");
    EXPECT_STREQ(info(0)->GetExportName().ToCStr(), "Logo");
    EXPECT_EQ(info(0)->Format(), 13u);
    EXPECT_EQ(info(0)->GetWidth(), 64);
    EXPECT_EQ(info(0)->GetUse(), 1u);
    // Tag 1001 carries no flags, so 1 is the value an image gets when its tag does not say. A 1009
    // tag without the flags byte gives the same.
    EXPECT_EQ(info(0)->GetFlags(), 1);
    // The info points at the exporter info inside the movie's header and holds no copy, so that
    // header has to outlive the info's use of it.
    EXPECT_EQ(info(0)->ExporterInfo(), &data->Header().exporterInfo);

    QvxResourceHandle handle;
    // The 16-bit id 7 from the tag is combined with 0x50000, which keeps gradients apart from an
    // ordinary resource 7.
    EXPECT_TRUE(data->HandleById(&handle, 0x50007)); // gradient image ids
    EXPECT_STREQ(info(1)->FileName().ToCStr(), "gradients/g7.dds");
    EXPECT_EQ(info(1)->GetWidth(), 0);

    // 0x000A0005 & 0x9FFFF is 0x00080005: bit 19 stays and bit 17 is cleared. The id as written in
    // the tag therefore finds nothing.
    EXPECT_TRUE(data->HandleById(&handle, 0x00080005)); // masked by 0x9FFFF
    EXPECT_FALSE(data->HandleById(&handle, 0x000A0005));
    EXPECT_EQ(info(2)->GetFlags(), 0);
    EXPECT_EQ(info(2)->GetUse(), 1u);
    // 0x00060009 & 0x9FFFF is 9.
    EXPECT_TRUE(data->HandleById(&handle, 9)); // the type bits 17 and 18 do not pass the mask
    EXPECT_EQ(info(3)->GetUse(), 1u);

    EXPECT_EQ(records[4]->maker, &QvxImageRegionMaker::Instance());
    auto region = static_cast<QvxImageRegionRecord*>(records[4]->data);
    // The tag says texture 3, and the record stores it with 0x90000 added.
    EXPECT_EQ(region->textureId, 0x90003u);
    EXPECT_EQ(region->left, 1);
    EXPECT_EQ(region->bottom, 40);
    EXPECT_TRUE(data->HandleById(&handle, 9));
}

TEST_F(QvxTagLoaderRegistrationTest, ExternalImage2HasAFlagsByteFromExporterVersion0x36E)
{
    // One version below the limit of 0x36E and one above it. The tag body is written to match, so
    // the older movie has one byte less.
    for (uint16_t version : {uint16_t(0x36D), uint16_t(0x36F)})
    {
        SwfTags body;
        body.Add(1009, ExternalImage2(4, "x.tga", version >= 0x36E, 0));
        // A label in the tag right behind shows that the loader still finds the next tag, whether
        // or not the flags byte was there.
        body.Add(43, Body([](SwfWriter& w) { w.String("next"); }));
        QvxMovieLoadData* data = LoadExported(version, body);
        ASSERT_EQ(Deferred().size(), 1u) << version;
        // The written flags byte is 0, so a result of 0 means it was read, while 1 is the default
        // for a tag without it.
        EXPECT_EQ(static_cast<QvxImageFileInfo*>(Deferred()[0]->data)->GetFlags(), version >= 0x36E ? 0 : 1);
        uint32_t frame = 9;
        EXPECT_TRUE(data->FrameByLabel("next", &frame, false)) << version;
    }
}

TEST_F(QvxTagLoaderRegistrationTest, ExternalFileNamesOutsideTheMovieDirectoryAreRefused)
{
    SwfTags body;
    // The names climb out directly, start at the root, start at a drive, climb out after first
    // going down, or are empty. In the fourth, "a/.." returns to the movie's directory and the
    // second ".." leaves it.
    for (const char* name : {"../secret.tga", "/etc/passwd", "c:\\windows\\x.tga", "a/../../b.tga", ""})
        body.Add(1001, Body([&](SwfWriter& w) {
                     w.U16(1);
                     w.U16(13);
                     w.U16(0);
                     w.U16(0);
                     w.ShortString("");
                     w.ShortString(name);
                 }));
    body.Add(1003, Body([](SwfWriter& w) {
                 w.U16(7);
                 w.U16(14);
                 w.U16(256);
                 w.ShortString("../../g.dds");
             }));
    QvxMovieLoadData* data = LoadExported(0x400, body);
    EXPECT_TRUE(Deferred().empty());
    QvxResourceHandle handle;
    // A refused file registers nothing, so id 1, which all five image tags share, stays unknown.
    EXPECT_FALSE(data->HandleById(&handle, 1));
    // Five image names and one gradient name make six warnings, one for each refused tag.
    EXPECT_EQ(m_log->Count(kQvxLogWarning), 6u) << m_log->Text();
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "image file name '../secret.tga' of resource 0x1 leaves the movie's directory"));
}

TEST_F(QvxTagLoaderRegistrationTest, FontTextureInfoRegistersItsTextureEvenWithoutGlyphs)
{
    SwfTags body;
    body.Add(1002, Body([](SwfWriter& w) {
                 w.U32(0x60001); // an id the exporter made (type 6): an 8-bit texture
                 w.U16(14);
                 w.ShortString("fonts/f0.dds");
                 w.U16(512);
                 w.U16(256);
                 w.U8(2);
                 w.U16(32);
                 w.U16(0);     // texture glyphs
                 w.U16(2);     // fonts
                 w.U16(4);     // font id
                 w.U16(1);     // one mapping
                 w.U16(0);
                 w.U16(0);
                 w.U16(5);
                 w.U16(60000); // more mappings than the tag holds
             }));
    // The label behind the tag must still load, although the second font claims 60000 mappings and
    // the tag ends right after that count. The loader has to stop at the tag's end and not read on
    // into this one.
    body.Add(43, Body([](SwfWriter& w) { w.String("after"); }));
    QvxMovieLoadData* data = LoadExported(0x400, body);
    std::vector<QvxDeferredResourceRecord*> records = Deferred();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_STREQ(static_cast<QvxImageFileInfo*>(records[0]->data)->FileName().ToCStr(), "fonts/f0.dds");
    // Font textures get use 3, where the external images of tags 1001 and 1009 get use 1.
    EXPECT_EQ(static_cast<QvxImageFileInfo*>(records[0]->data)->GetUse(), 3u);
    QvxResourceHandle handle;
    EXPECT_TRUE(data->HandleById(&handle, 0x60001));
    uint32_t frame = 9;
    EXPECT_TRUE(data->FrameByLabel("after", &frame, false));
}

TEST_F(QvxTagLoaderRegistrationTest, FontTextureInfoGlyphCountBeyondTheTagIsCut)
{
    SwfTags body;
    body.Add(1002, Body([](SwfWriter& w) {
                 w.U32(0x90002);
                 w.U16(14);
                 w.ShortString("f.dds");
                 w.U16(64);
                 w.U16(64);
                 w.U8(1);
                 w.U16(16);
                 // The count claims 65535 glyphs, but the six floats that follow are enough for
                 // just one. The loader goes by the bytes present, logs the difference and still
                 // registers the texture.
                 w.U16(65535);
                 for (int i = 0; i < 6; ++i)
                     w.Float(0.5f);
             }));
    LoadExported(0x400, body);
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "FontTextureInfo declares 65535 texture glyphs but holds 1"));
    EXPECT_EQ(Deferred().size(), 1u);
}
} // namespace

#include "loader/sound/QvxSoundSupportState.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "tests/support/Corpus.h"

namespace
{
// The converter's sound support (no audio renderer) keeps the stream sound of every
// corpus MP3 movie, its blocks from the first frame on.
TEST_F(QvxTagLoaderRegistrationTest, StreamSoundsOfTheCorpusAreKeptWithTheMovie)
{
    Put(new QvxSoundSupportState(nullptr, 0.1f, 15, 2));
    m_parse->SetFlags(0);
    std::vector<std::string> files = Corpus::Files("sound");
    // With no files the loop below would check nothing and the test would pass.
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files)
    {
        QvxMovieLoadData* data = Load(ReadBytesFromFile(path));
        ASSERT_TRUE(m_headerRead) << path;
        auto head = static_cast<QvxStreamSoundHead*>(m_movie->StreamSound());
        ASSERT_NE(head, nullptr) << path;
        EXPECT_EQ(head->StreamFormat, 2u) << path;
        EXPECT_NE(head->Sample(), nullptr) << path;
        // EndFrame lies past FirstFrame, so the stream covers at least one frame, and it may not
        // exceed the number of frames loaded.
        EXPECT_GT(head->EndFrame, head->FirstFrame) << path;
        EXPECT_LE(head->EndFrame, data->LoadedFrameCount()) << path;
    }
}

TEST_F(QvxTagLoaderRegistrationTest, ExternalStreamSoundNamesOutsideTheMovieDirectoryAreRefused)
{
    Put(new QvxSoundSupportState(nullptr, 0.1f, 15, 2));
    for (const char* name : {"../music.mp3", "music.mp3"})
    {
        SwfTags body;
        body.Add(1007, Body([&](SwfWriter& w) {
                     w.U16(0x22);
                     w.U16(0);
                     w.U16(0);
                     for (uint32_t v : {44100u, 1470u, 0u, 0u, 10u})
                         w.U32(v);
                     w.ShortString(name);
                 }));
        // Cleared before each load, or the warning about the first name would still be found when
        // the second is checked.
        m_log->entries.clear();
        LoadExported(0x400, body);
        // The first character is enough to tell these two names apart; another name in the list
        // may need a different test.
        bool confined = name[0] != '.';
        EXPECT_EQ(m_movie->StreamSound() != nullptr, confined) << name;
        EXPECT_EQ(m_log->Has(kQvxLogWarning, "leaves the movie's directory"), !confined) << name;
    }
}
} // namespace
