/*
 * Loads small SWF movies built tag by tag and checks what the load leaves behind: frame records,
 * labels, imports, exports, log lines and the tags the observer saw. Most tests fill an SwfTags,
 * pass it to the fixture's Load and then query the QvxMovieLoadData it returns, along with
 * m_observer and m_log. The log and observer keep their entries between loads, so tests that load
 * several movies clear them where it matters. Other tests cover file name rules, compare a corpus
 * with an independent tag walk, wake a waiting thread, and drive QvxLoadProcess by hand for sprite
 * frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "loader/resource/QvxCacheKey.h"
#include "loader/QvxFrameCommand.h"
#include "loader/tags/QvxControlTagLoaders.h"
#include "loader/bind/QvxImportCommand.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/QvxParseOptions.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/states/QvxStateSet.h"
#include "loader/tags/QvxTagLoaderTables.h"
#include "loader/tags/QvxTagObserver.h"
#include "loader/loading/QvxUrl.h"
#include "loader/states/QvxZlibState.h"
#include "loader/image/QvxJpegSystem.h"
#include "profiler/QvxKlyServer.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/loader/LoadProcessTestSupport.h"

namespace
{
// Adds nothing to LoadProcessTest; it only gives these tests their own suite name. The load
// helpers and the m_ members used below come from the base.
class QvxLoadProcessTest : public LoadProcessTest
{
};

// --- The frame loop --------------------------------------------------------------------

TEST_F(QvxLoadProcessTest, ObserverSeesEveryTagAndUnknownCodesAreSkipped)
{
    SwfTags tags;
    tags.Add(3, {1, 2, 3});
    tags.Add(16, {});
    tags.Add(1010, {9});
    tags.Add(1023, std::vector<uint8_t>(70, 7)); // long header
    tags.ShowFrame();
    tags.End();
    QvxMovieLoadData* data = Load(tags);
    ASSERT_TRUE(m_headerRead);
    ASSERT_EQ(m_observer->tags.size(), 6u);
    const uint32_t codes[] = {3, 16, 1010, 1023, 1, 0};
    // The first tag's offset is taken as found, because it depends on the length of the movie
    // header. From there every tag must start where the previous body ended: the 3-byte tag at
    // offset p has its data at p + 2, so the next one starts at p + 5.
    int64_t offset = m_observer->tags[0].offset;
    for (size_t i = 0; i < 6; ++i)
    {
        const SeenTag& t = m_observer->tags[i];
        EXPECT_EQ(t.code, codes[i]);
        EXPECT_EQ(t.offset, offset);
        // A length of 63 or more does not fit the short tag header, which then grows from 2 bytes
        // to 6. The 70-byte tag 1023 therefore has its data 6 bytes after its start, and its
        // successor begins 76 bytes after it.
        EXPECT_EQ(t.dataOffset, offset + (t.length >= 63 ? 6 : 2));
        EXPECT_EQ(t.inside, 0);
        offset = t.dataOffset + t.length;
    }
    EXPECT_EQ(m_observer->tags[3].length, 70);
    EXPECT_EQ(m_observer->url, "dir/movie.swf");
    // Every record names the movie, the first as much as the last.
    EXPECT_EQ(m_observer->urls, std::vector<std::string>(6, "dir/movie.swf"));
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "*** no tag loader for type 3"));
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "*** no tag loader for type 1010"));
    EXPECT_EQ(data->GetLoadState(), QvxMovieLoadData::kFinished);
    EXPECT_EQ(data->LoadedFrameCount(), 1u);
    EXPECT_EQ(data->TagCount(), 6u);
}

TEST_F(QvxLoadProcessTest, LastFrameWithCommandsButNoShowFrameIsPublished)
{
    // The import is the only content of the second frame and no ShowFrame closes it. The end of
    // the load has to publish that frame, or the import's init action would be lost.
    SwfTags tags;
    tags.ShowFrame();
    tags.Add(57, ImportBody(57, "lib.swf", {{1, "a"}}));
    tags.End();
    QvxMovieLoadData* data = Load(tags, 2);
    EXPECT_EQ(data->GetLoadState(), QvxMovieLoadData::kFinished);
    EXPECT_EQ(data->LoadedFrameCount(), 2u);
    QvxFrameTagList init;
    // Index 1 is the frame without a ShowFrame; its one command is the import's.
    ASSERT_TRUE(data->InitActionTagList(1, &init));
    EXPECT_EQ(init.count, 1u);
}

TEST_F(QvxLoadProcessTest, MovieOfOnlyAnEndTagFinishesWithOneEmptyFrameNotZero)
{
    // The header's frame count must not decide the outcome: whether it declares 0, 1 or 3 frames,
    // the movie reports one frame in total and none loaded.
    for (uint16_t declared : {0, 1, 3})
    {
        SCOPED_TRACE(declared);
        SwfTags tags;
        tags.End();
        QvxMovieLoadData* data = Load(tags, declared);
        EXPECT_EQ(data->GetLoadState(), QvxMovieLoadData::kFinished);
        EXPECT_EQ(data->LoadedFrameCount(), 0u);
        EXPECT_EQ(data->FrameCount(), 1u);
    }
}

TEST_F(QvxLoadProcessTest, EndTagInTheMiddleStopsWithOneWarningAndKeepsTheFrames)
{
    // The second ShowFrame and End lie behind the first End, so the observer must see two tags,
    // not four, and the frame already published must survive.
    SwfTags tags;
    tags.ShowFrame();
    tags.End();
    tags.ShowFrame();
    tags.End();
    QvxMovieLoadData* data = Load(tags, 2);
    EXPECT_EQ(data->GetLoadState(), QvxMovieLoadData::kFinished);
    EXPECT_EQ(data->LoadedFrameCount(), 1u);
    EXPECT_EQ(m_observer->tags.size(), 2u);
    EXPECT_EQ(m_log->Count(kQvxLogWarning), 2u) << m_log->Text(kQvxLogWarning); // early End, then fewer frames
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "QvxStream-end tag hit, but not at the end of the file yet"));
}

TEST_F(QvxLoadProcessTest, MoreFramesThanDeclaredAreAllPublished)
{
    SwfTags tags;
    for (int i = 0; i < 5; ++i)
        tags.ShowFrame();
    tags.End();
    // The header says 2 but five ShowFrames follow, so the declared count must not act as a limit
    // on publishing.
    QvxMovieLoadData* data = Load(tags, 2);
    EXPECT_EQ(data->GetLoadState(), QvxMovieLoadData::kFinished);
    EXPECT_EQ(data->LoadedFrameCount(), 5u);
    uint32_t frames = 0;
    // Starting from 0 makes the strict comparison hold for the first record too. Each later record
    // must end further into the stream than the one before it.
    uint32_t lastEnd = 0;
    // The links are atomic because another thread may follow the list while the loader appends to
    // it, so each step goes through load().
    for (QvxFrameRecord* r = data->FirstFrameRecord(); r; r = r->next.load())
    {
        EXPECT_EQ(r->frameIndex, frames);
        EXPECT_GT(r->endOffset, lastEnd);
        lastEnd = r->endOffset;
        ++frames;
    }
    EXPECT_EQ(frames, 5u);
}

TEST_F(QvxLoadProcessTest, CancellingStopsAtTheNextTagAndKeepsEarlierFrames)
{
    SwfTags tags;
    for (int i = 0; i < 4; ++i)
    {
        tags.Add(57, ImportBody(57, "x.swf", {{uint16_t(i), "s"}}));
        tags.ShowFrame();
    }
    tags.End();
    int shown = 0;
    // The cancel is requested while the second of four ShowFrames is being reported. That tag
    // still completes, so two frames are kept, and the load stops before the third import is
    // handled.
    m_observer->onTag = [&](const QvxTagRecord& record) {
        if (record.TagType == 1 && ++shown == 2)
            m_movie->LoadData()->RequestCancel();
    };
    QvxMovieLoadData* data = Load(tags, 4);
    EXPECT_EQ(data->GetLoadState(), QvxMovieLoadData::kCancelled);
    EXPECT_EQ(data->LoadedFrameCount(), 2u);
}

TEST_F(QvxLoadProcessTest, TruncatedFileEndsWithAWarningAndItsFrames)
{
    SwfTags tags;
    tags.ShowFrame();
    tags.AddRawHeader(9, 3, false); // a header whose body is missing
    SwfMovie movie;
    movie.frameCount = 3;
    movie.tags = tags;
    // The movie is built to bytes first so that a stray byte can be added behind everything the
    // writer produced.
    std::vector<uint8_t> bytes = movie.Build();
    bytes.push_back(0x3F); // half a tag header
    QvxMovieLoadData* data = Load(bytes);
    // Running out of data is not a failed load: the state is still finished, with the one complete
    // frame, although the header declares three.
    EXPECT_EQ(data->GetLoadState(), QvxMovieLoadData::kFinished);
    EXPECT_EQ(data->LoadedFrameCount(), 1u);
}

TEST_F(QvxLoadProcessTest, ExporterTagsOfAPlainSwfAreSkippedWithAWarning)
{
    SwfTags tags;
    tags.Add(1001, Body([](SwfWriter& w) {
                 w.U16(1);
                 w.U16(13);
                 w.U16(0);
                 w.U16(0);
                 w.ShortString("");
                 w.ShortString("/etc/passwd");
             }));
    tags.Add(1004, {});
    tags.ShowFrame();
    tags.End();
    Load(tags);
    // One warning for each of the two exporter tags and no others.
    EXPECT_EQ(m_log->Count(kQvxLogWarning), 2u) << m_log->Text();
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "exporter tag 1001 in a movie that is not in the exported format"));
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "exporter tag 1004 in a movie that is not in the exported format"));
    // This is the message tag 1004's own loader logs, as the next test shows. Its absence proves
    // that the tag was dropped before reaching the loader.
    EXPECT_FALSE(m_log->Has(kQvxLogWarning, "Deprecated tag 1004"));
    // Skipped tags are still reported to the observer: 1001, 1004, ShowFrame and End.
    EXPECT_EQ(m_observer->tags.size(), 4u);
}

TEST_F(QvxLoadProcessTest, ExporterTagsOfAnExportedMovieReachTheirLoaders)
{
    SwfTags tags;
    tags.Add(1000, ExporterInfoBody(0x400, 0, 13, "", "movie.swf"));
    tags.Add(1004, {});
    tags.End();
    // The signature is what opens the way to the exporter loaders; the same tag 1004 under the
    // default signature is skipped in the test above.
    Load(tags, 1, "QVX");
    ASSERT_TRUE(m_headerRead) << m_log->Text();
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "Deprecated tag 1004 - DefineGradientMapLoader encountered, ignored"));
    EXPECT_FALSE(m_log->Has(kQvxLogWarning, "not in the exported format"));
}

// --- Control tags --------------------------------------------------------------------------

TEST_F(QvxLoadProcessTest, FrameLabelsNameTheFrameBeingLoaded)
{
    SwfTags tags;
    tags.Add(43, Body([](SwfWriter& w) { w.String("Intro"); }));
    tags.ShowFrame();
    tags.Add(43, Body([](SwfWriter& w) { w.String("main"); }));
    tags.ShowFrame();
    tags.End();
    QvxMovieLoadData* data = Load(tags, 2);
    // Starts at a value no lookup here can return, so a lookup that succeeds without writing the
    // frame fails the check below.
    uint32_t frame = 99;
    // The label was written as "Intro", so finding "INTRO" shows that case is ignored. A label
    // belongs to the frame still being read, which is frame 0 before the first ShowFrame and frame
    // 1 after it.
    EXPECT_TRUE(data->FrameByLabel("INTRO", &frame, false));
    EXPECT_EQ(frame, 0u);
    EXPECT_TRUE(data->FrameByLabel("main", &frame, false));
    EXPECT_EQ(frame, 1u);
}

TEST_F(QvxLoadProcessTest, ImportAssets2ImportsEverySymbolWithBindIndicesInTagOrder)
{
    SwfTags tags;
    tags.ShowFrame();
    tags.Add(71, ImportBody(71, "lib.swf", {{7, "one"}, {8, "two"}, {9, "three"}}));
    tags.ShowFrame();
    tags.End();
    QvxMovieLoadData* data = Load(tags, 2);
    auto record = static_cast<QvxImportRecord*>(data->FirstImportRecord());
    // Stops the test before the record is dereferenced.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->next.load(), nullptr);
    EXPECT_STREQ(record->url.ToCStr(), "lib.swf");
    EXPECT_EQ(record->frameIndex, 1u);
    EXPECT_EQ(record->importIndex, 0u);
    ASSERT_EQ(record->symbols.Size(), 3u);
    const char* names[] = {"one", "two", "three"};
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_STREQ(record->symbols[i].name.ToCStr(), names[i]);
        EXPECT_EQ(record->symbols[i].id, 7 + i);
        EXPECT_EQ(record->symbols[i].bindIndex, i);
        QvxResourceHandle handle;
        // An imported id has no resource yet, so its handle holds a bind index instead. Ids 7, 8
        // and 9 map to 0, 1 and 2, their order in the tag, and must agree with the bindIndex in
        // the record's symbols.
        ASSERT_TRUE(data->HandleById(&handle, 7 + i));
        EXPECT_EQ(handle.GetKind(), uint32_t(QvxResourceHandle::kBindIndex));
        EXPECT_EQ(handle.GetBindIndex(), i);
    }
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "importAssets2: SourceUrl = lib.swf, count = 3"));
    // The frame record counts the import, and the frame's init actions run it.
    QvxFrameRecord* second = data->FirstFrameRecord()->next.load();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->importCount, 1u);
    EXPECT_EQ(second->firstImport, record);
    QvxFrameTagList init;
    ASSERT_TRUE(data->InitActionTagList(1, &init));
    ASSERT_EQ(init.count, 1u);
    // The command names its import by index, which has to match the record's importIndex of 0
    // checked above.
    EXPECT_EQ(static_cast<QvxImportCommand*>(init.commands[0])->GetImportIndex(), 0u);
}

TEST_F(QvxLoadProcessTest, ExportOfAnUnknownIdLogsAndTheOthersAreExported)
{
    SwfTags tags;
    // Three entries, of which the middle one, id 6, has no definition. The third reuses id 5, so
    // it shows both that reading goes on after the error and that one resource may be exported
    // under two names.
    tags.Add(56, Body([](SwfWriter& w) {
                 w.U16(3);
                 w.U16(5);
                 w.String("Five");
                 w.U16(6);
                 w.String("Nobody");
                 w.U16(5);
                 w.String("AlsoFive");
             }));
    tags.End();
    GridDefinition* definition = new GridDefinition(0x8400);
    // The callback has to register id 5 before the export tag is read, otherwise all three entries
    // would be unknown.
    QvxMovieLoadData* data =
        Load(tags, 1, "FWS", [&](QvxMovieLoadData* d) { d->AddHandle(5, definition); });
    // Gives up the test's own reference. The later check only compares the address with the one in
    // the handle.
    definition->Release();
    EXPECT_TRUE(m_log->Has(kQvxLogError, "Export error: don't know how to export QvxResource 'Nobody'"));
    QvxResourceHandle handle;
    // Exported as "Five" and found as "five": export names are matched without regard to case.
    EXPECT_TRUE(data->FindExport("five", &handle));
    EXPECT_EQ(handle.GetResource(), definition);
    EXPECT_TRUE(data->FindExport("AlsoFive", &handle));
    EXPECT_FALSE(data->FindExport("Nobody", &handle));
}

TEST_F(QvxLoadProcessTest, ExportCountBeyondTheTagStopsAtTheTagEnd)
{
    SwfTags tags;
    tags.Add(56, Body([](SwfWriter& w) {
                 w.U16(60000);
                 w.U16(5);
                 w.String("a");
             }));
    tags.End();
    Load(tags);
    // The one error is for the single entry present, whose id 5 was never registered. Trusting the
    // declared 60000 would have read past the tag and logged many more.
    EXPECT_EQ(m_log->Count(kQvxLogError), 1u);
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "ExportAssets declares 60000 entries but holds 1"));
}

TEST_F(QvxLoadProcessTest, FileAttributesTraceTheirNamesWithSeparators)
{
    // The three cases cover the separator: 0x11 sets two flags and needs one comma, 0x10 sets only
    // the later flag and must have no leading comma, and 0 must print no line at all.
    struct Case
    {
        uint16_t flags;
        const char* trace;
    } cases[] = {{0x11, "  fileAttr: UseNetwork,HasMetadata\n"}, {0x10, "  fileAttr: HasMetadata\n"}, {0, ""}};
    for (const Case& c : cases)
    {
        // The log is shared by all cases, and the search below takes the first match, so the
        // previous case's line would be found otherwise.
        m_log->entries.clear();
        SwfTags tags;
        tags.Add(69, Body([&](SwfWriter& w) { w.U32(c.flags); }));
        tags.End();
        QvxMovieLoadData* data = Load(tags);
        EXPECT_EQ(data->FileAttributes(), c.flags);
        std::string traced = m_log->Text(kQvxLogParse);
        size_t at = traced.find("  fileAttr:");
        // Cuts out the line including its newline, hence the + 1. When there is no such line the
        // result is empty, which is what the zero case expects.
        std::string got = at == std::string::npos ? "" : traced.substr(at, traced.find('\n', at) + 1 - at);
        EXPECT_EQ(got, c.trace);
    }
}

TEST_F(QvxLoadProcessTest, MetadataIsStoredWholeAndTracedCut)
{
    std::string text(1000, 'm');
    // A different last character makes a stored copy that lost or repeated its end compare
    // unequal.
    text[999] = 'z';
    SwfTags tags;
    // The body carries no terminating zero, so the length must come from the tag.
    tags.Add(77, std::vector<uint8_t>(text.begin(), text.end()));
    tags.End();
    QvxMovieLoadData* data = Load(tags);
    ASSERT_EQ(data->MetadataLength(), 1000u);
    EXPECT_EQ(std::string(data->Metadata(), 1000), text);
    // Only the trace is shortened: 255 of the 1000 characters, followed directly by the newline.
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "  metadata: " + std::string(255, 'm') + "\n"));
}

TEST_F(QvxLoadProcessTest, ScalingGridGoesToSpritesAndButtonsOnly)
{
    // Arguments follow the order of the SWF rectangle, both x values and then both y values, not
    // left, top, right, bottom.
    auto grid = [](uint16_t id, int32_t x0, int32_t x1, int32_t y0, int32_t y1) {
        return Body([=](SwfWriter& w) {
            w.U16(id);
            w.Rect(x0, x1, y0, y1);
        });
    };
    SwfTags tags;
    tags.Add(78, grid(1, 20, 220, 40, 440));
    tags.Add(78, grid(2, 20, 220, 40, 440));
    tags.Add(78, grid(3, 20, 220, 40, 440));
    tags.Add(78, grid(1, 100, 100, 0, 40)); // no width
    tags.Add(78, grid(1, 0, 40, 60, 20));   // negative height
    tags.End();
    GridDefinition* sprite = new GridDefinition(0x8400);
    GridDefinition* button = new GridDefinition(0x8101);
    GridDefinition* shape = new GridDefinition(0x8500);
    Load(tags, 1, "FWS", [&](QvxMovieLoadData* d) {
        d->AddHandle(1, sprite);
        d->AddHandle(2, button);
        d->AddHandle(3, shape);
    });
    // Three grid tags name the sprite, but the one with no width and the one with negative height
    // are refused, so only the first is applied.
    EXPECT_EQ(sprite->gridCount, 1);
    EXPECT_EQ(sprite->grid.left, 20.0f);
    EXPECT_EQ(sprite->grid.top, 40.0f);
    // The rectangle's right and bottom members carry sizes here: 220 - 20 gives 200, and 440 - 40
    // gives 400 below.
    EXPECT_EQ(sprite->grid.right, 200.0f);  // width
    EXPECT_EQ(sprite->grid.bottom, 400.0f); // height
    EXPECT_EQ(button->gridCount, 1);
    EXPECT_EQ(shape->gridCount, 0);
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "Scale9Grid has negative width 0.000000"));
    // The grid itself stays in the tag's units, while the warning prints twentieths of them: (20 -
    // 60) / 20 is -2.
    EXPECT_TRUE(m_log->Has(kQvxLogWarning, "Scale9Grid has negative height -2.000000"));
    for (GridDefinition* d : {sprite, button, shape})
        d->Release();
}

TEST_F(QvxLoadProcessTest, DebugIdBytesBecomeHexTextWithoutPadding)
{
    // Bytes below 0x10 give one digit, not two: 00 becomes "0", 0a becomes "a", ff and 10 keep
    // both digits, and 1 to 12 become "123456789abc". The 16 bytes make 18 characters, so the text
    // cannot be split back into bytes reliably.
    std::vector<uint8_t> id = {0x00, 0x0a, 0xff, 0x10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    SwfTags tags;
    tags.Add(63, id);
    tags.End();
    QvxMovieLoadData* data = Load(tags);
    QvxKlyServer* server = QvxKlyServer::Current();
    ASSERT_NE(server, nullptr);
    // The load data keeps the handle as a pointer-sized value, while the server looks ids up by a
    // 32-bit one.
    uint32_t handle = uint32_t(reinterpret_cast<uintptr_t>(data->DebugIdHandle()));
    ASSERT_NE(handle, 0u);
    EXPECT_STREQ(server->GetSwdDebugId(handle), "0aff10123456789abc");
    EXPECT_STREQ(server->GetSwdFileName(handle), "dir/movie.swf");
}

TEST_F(QvxLoadProcessTest, SoundAndVideoTagsWithoutSupportAreDumpedAndLoadingGoesOn)
{
    SwfTags tags;
    tags.Add(14, {1, 0, 0x3F, 4, 0, 0, 0, 9, 9});
    tags.Add(19, {1, 2, 3});
    tags.Add(60, {1, 0});
    tags.Add(43, Body([](SwfWriter& w) { w.String("after"); }));
    tags.ShowFrame();
    tags.End();
    QvxMovieLoadData* data = Load(tags);
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "Qvx_DefineSoundLoader: Audio library is not set.\n"));
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "Qvx_SoundStreamBlockLoader: Audio library is not set.\n"));
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "Qvx_DefineVideoStream: Video libarary is not set.\n"));
    // The whole body of tag 14 is dumped, as two-digit upper-case hex separated by spaces.
    EXPECT_NE(m_log->Text(kQvxLogParse).find("01 00 3F 04 00 00 00 09 09"), std::string::npos);
    uint32_t frame = 9;
    // Finding the label shows that the stream was positioned correctly after the three unsupported
    // tags.
    EXPECT_TRUE(data->FrameByLabel("after", &frame, false));
    EXPECT_EQ(data->GetLoadState(), QvxMovieLoadData::kFinished);
}

// --- File names ------------------------------------------------------------------------------

class QvxUrlTest : public KernelTest
{
};

TEST_F(QvxUrlTest, DefaultUrlRuleAndMovieDirectory)
{
    // A separator is added only when the base is not empty and does not already end in '/' or '\'.
    // A name starting with '/' or with a drive such as "c:\" ignores the base. The colon in
    // "sub/a:b.swf" is not in the drive position, so that name stays relative.
    struct Case
    {
        const char* name;
        const char* base;
        const char* url;
    } cases[] = {
        {"a.swf", "dir", "dir/a.swf"},       {"a.swf", "dir/", "dir/a.swf"},  {"a.swf", "dir\\", "dir\\a.swf"},
        {"/abs/a.swf", "dir", "/abs/a.swf"}, {"c:\\a.swf", "dir", "c:\\a.swf"}, {"a.swf", "", "a.swf"},
        {"sub/a:b.swf", "d", "d/sub/a:b.swf"},
    };
    for (const Case& c : cases)
    {
        QvxFileLocation location;
        location.url = c.name;
        location.basePath = c.base;
        EXPECT_STREQ(Qvx_BuildUrlDefault(location).ToCStr(), c.url) << c.name << " in " << c.base;
    }
    // Cuts after the last separator of either kind and keeps it; a bare file name leaves an empty
    // directory.
    EXPECT_STREQ(Qvx_TrimToDirectory("a/b\\c.swf").ToCStr(), "a/b\\");
    EXPECT_STREQ(Qvx_TrimToDirectory("c.swf").ToCStr(), "");
}

TEST_F(QvxUrlTest, MovieFileNamesMustStayInTheMovieDirectoryButMayHoldAColon)
{
    // ".." is refused only as a complete path component, so "a..b.tga" and "..x/y.tga" pass while
    // "sub/.." does not, even though it leads no higher than the movie directory. A single letter
    // before a colon at the start counts as a drive; "1:x.tga" passes because 1 is not a letter.
    struct Case
    {
        const char* name;
        bool confined;
    } cases[] = {
        {"image.tga", true},     {"sub/dir/image.dds", true}, {"a..b.tga", true},      {"..x/y.tga", true},
        {"", false},             {"/etc/passwd", false},      {"\\share\\x", false},   {"c:\\x.tga", false},
        {"c:x.tga", false},      {"../x.tga", false},         {"a/../../x", false},    {"a\\..\\x", false},
        {"..", false},           {"sub/..", false},           {"file://x", false},     {"Z:x", false},
        // ':' elsewhere is an ordinary character: the converter writes such names.
        {"scene:1.tga", true},   {"ab:c/d.dds", true},        {"1:x.tga", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Qvx_IsConfinedFileName(c.name), c.confined) << c.name;
}
} // namespace

#include "kernel/file/VOsFile.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"
#include "tests/support/Corpus.h"

namespace
{
// Every corpus movie loads to the end: the observer sees each top-level tag with the
// offsets an independent walk finds, every ShowFrame publishes a frame and every frame
// label can be found.
TEST_F(QvxLoadProcessTest, EveryCorpusMovieLoadsWithEveryTagReported)
{
    m_parse->SetFlags(0);
    int loaded = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        // These movies are LZMA-compressed; they are left out of both the comparison and the
        // loaded count.
        if (entry.signature == "ZWS")
            continue;
        SCOPED_TRACE(entry.file);
        std::string path = Corpus::Dir() + "/" + entry.file;
        std::vector<uint8_t> bytes = ReadBytesFromFile(path);

        // The independent walk: top-level tags, ShowFrames and labels.
        std::vector<SeenTag> expected;
        std::vector<std::string> labels;
        std::vector<uint32_t> bitmapIds;
        struct ShapeTag
        {
            uint32_t id;
            VRectF bounds;
            bool morph;
        };
        std::vector<ShapeTag> shapes;
        uint32_t showFrames = 0;
        {
            MemoryFile* file = new MemoryFile(bytes);
            // The stream starts without a file; reading the header connects it to the tag data,
            // decompressed through the zlib state where needed.
            QvxStream stream(static_cast<VFile*>(nullptr), nullptr, nullptr);
            QvxHeaderReadRecord record;
            record.stream = &stream;
            record.file = file;
            QvxZlibState* zlib = new QvxZlibState;
            record.zlib = zlib;
            ASSERT_TRUE(Qvx_ReadMovieHeader(&record));
            bool ended = false;
            Qvx_WalkTags(stream, record.tagStreamEnd, [&](QvxStream& s, const QvxTagInfo& info, bool inside) {
                // The walk itself carries on after an End tag, so the flag is what discards
                // everything behind it. Returning true keeps the walk going.
                if (inside || ended)
                    return true;
                expected.push_back({info.TagType, info.TagOffset, info.TagLength, info.TagDataOffset, 0});
                if (info.TagType == 1)
                    ++showFrames;
                // The bitmap tags all begin with the 16-bit character id, which is all that is
                // needed from them.
                if (info.TagType == 6 || info.TagType == 20 || info.TagType == 21 || info.TagType == 35 ||
                    info.TagType == 36)
                    bitmapIds.push_back(s.ReadU16());
                // Shape and morph shape tags share their opening layout, the id followed by a
                // rectangle, so one branch reads both.
                if (info.TagType == 2 || info.TagType == 22 || info.TagType == 32 || info.TagType == 83 ||
                    info.TagType == 46 || info.TagType == 84)
                {
                    uint32_t id = s.ReadU16();
                    VRectF bounds;
                    s.ReadRectangle(&bounds);
                    shapes.push_back({id, bounds, info.TagType == 46 || info.TagType == 84});
                }
                if (info.TagType == 43)
                {
                    VString label;
                    s.ReadCString(label);
                    labels.push_back(label.ToCStr());
                }
                // The loader stops at an End tag before the end of the data.
                ended = info.TagType == 0;
                return true;
            });
            // Released only after the walk, because the stream reads through both objects.
            zlib->Release();
            file->Release();
        }

        m_observer->tags.clear();
        QvxMovieLoadData* data = Load(bytes);
        ASSERT_TRUE(m_headerRead);
        ++loaded;
        EXPECT_EQ(data->GetLoadState(), QvxMovieLoadData::kFinished);
        // The tags inside sprites are reported too; this walk checks the top level.
        m_observer->tags.erase(std::remove_if(m_observer->tags.begin(), m_observer->tags.end(),
                                              [](const SeenTag& t) { return t.inside != 0; }),
                               m_observer->tags.end());
        // Stops here on a mismatch, since the loop below indexes both lists with the same i.
        ASSERT_EQ(m_observer->tags.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(m_observer->tags[i].code, expected[i].code) << i;
            EXPECT_EQ(m_observer->tags[i].offset, expected[i].offset) << i;
            EXPECT_EQ(m_observer->tags[i].length, expected[i].length) << i;
            EXPECT_EQ(m_observer->tags[i].dataOffset, expected[i].dataOffset) << i;
        }
        // One more frame than there are ShowFrames is allowed, because commands after the last
        // ShowFrame get a frame of their own. A movie with 10 ShowFrames may load 10 or 11.
        EXPECT_GE(data->LoadedFrameCount(), showFrames);
        EXPECT_LE(data->LoadedFrameCount(), showFrames + 1);
        // Every shape and morph shape is found by its id with the bounds of its tag.
        for (const ShapeTag& shape : shapes)
        {
            QvxResourceHandle handle;
            ASSERT_TRUE(data->HandleById(&handle, shape.id)) << "shape " << shape.id;
            auto definition = static_cast<QvxCharacterDefinition*>(handle.GetResource());
            ASSERT_NE(definition, nullptr);
            EXPECT_EQ(definition->TypeCode(), 0x8500);
            // The rectangle read by the walk covers only a morph's start shape, so it is no
            // measure for the whole definition.
            if (shape.morph)
                continue;
            VRectF bounds = definition->Bounds();
            EXPECT_EQ(bounds.left, shape.bounds.left) << "shape " << shape.id;
            EXPECT_EQ(bounds.top, shape.bounds.top) << "shape " << shape.id;
            EXPECT_EQ(bounds.right, shape.bounds.right) << "shape " << shape.id;
            EXPECT_EQ(bounds.bottom, shape.bounds.bottom) << "shape " << shape.id;
        }
        // Every bitmap has its id, decoded or not.
        for (uint32_t id : bitmapIds)
        {
            QvxResourceHandle handle;
            EXPECT_TRUE(data->HandleById(&handle, id)) << "bitmap " << id;
        }
        for (const std::string& label : labels)
        {
            uint32_t frame = 0;
            EXPECT_TRUE(data->FrameByLabel(label.c_str(), &frame, false)) << label;
        }
        // Exports of definitions whose loaders are still to come are the only errors.
        for (const CapturingLog::Entry& e : m_log->entries)
            if (e.type == kQvxLogError)
                EXPECT_EQ(e.text.rfind("Export error: don't know how to export", 0), 0u) << e.text;
        // Cleared so that an error is reported under the movie that caused it.
        m_log->entries.clear();
    }
    // Without this the test would pass on a missing or nearly empty corpus.
    EXPECT_GT(loaded, 200);
}
} // namespace

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
// A player waiting for the first frame is woken as soon as the tag after the first
// ShowFrame is read, not only when the whole movie has loaded.
TEST_F(QvxLoadProcessTest, FirstShowFrameWakesWaitersAtTheNextTag)
{
    SwfTags tags;
    tags.ShowFrame();
    tags.Add(43, Body([](SwfWriter& w) { w.String("second"); }));
    tags.ShowFrame();
    tags.End();
    std::atomic<bool> woken{false};
    std::atomic<bool> sawWakeDuringLoad{false};
    std::thread waiter;
    m_observer->onTag = [&](const QvxTagRecord& record) {
        // joinable() is true once the thread has been started, so the second ShowFrame does not
        // start another. Assigning to a thread that is still joinable would terminate the program.
        if (record.TagType == 1 && !waiter.joinable())
        {
            // Before the first frame is published: a player starts waiting for it.
            QvxMovieLoadData* data = m_movie->LoadData();
            // The waiter gets its own reference, taken before it starts, so the data cannot go
            // away under AwaitFrame; the thread releases it when done.
            data->AddRef();
            waiter = std::thread([data, &woken] {
                data->AwaitFrame(0);
                woken = true;
                data->Release();
            });
            // Gives the waiter time to block in AwaitFrame before the loader goes on to publish
            // the frame.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        else if (record.TagType == 43)
        {
            // Holds the loader inside the second frame's label tag for up to 500 * 10 ms = 5
            // seconds. The load cannot finish meanwhile, so a wake seen here cannot come from its
            // end.
            for (int i = 0; i < 500 && !woken; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Stored now because woken would also become true once the load has finished, which
            // proves nothing.
            sawWakeDuringLoad = woken.load();
        }
    };
    Load(tags, 2);
    // The thread writes to woken by reference, so it must end before the locals do.
    waiter.join();
    EXPECT_TRUE(sawWakeDuringLoad);
}
} // namespace

namespace
{
// Counts its own destructions through a counter owned by the test, which therefore has to outlive
// each command.
class CountingCommand : public QvxFrameCommand
{
public:
    explicit CountingCommand(int* destroyed) : m_destroyed(destroyed) {}
    ~CountingCommand() override { ++*m_destroyed; }
    void Execute(QvxFrameTarget*) override {}

private:
    int* m_destroyed;
};

// Stands in for a sprite definition and keeps only the number of commands in each frame. It does
// not take over or destroy the commands it is handed, which the destruction count at the end
// relies on.
class RecordingSprite : public QvxSpriteFrameSink
{
public:
    bool AddFrame(const QvxFrameTagList& frame) override
    {
        frames.push_back(frame.count);
        return true;
    }
    void AddFrameLabel(const char* label, QvxLogState*) override { labels.push_back(label); }
    std::vector<uint32_t> frames;
    std::vector<std::string> labels;
};

// Inside DefineSprite the frames go to the sprite being read, not to the movie; commands
// left when the load is dropped are destroyed.
TEST_F(QvxLoadProcessTest, SpriteFramesGoToTheSpriteAndPendingCommandsAreDestroyed)
{
    SwfTags tags;
    tags.End();
    SwfMovie movie;
    movie.tags = tags;
    // The process is built by hand from here on, since the test has to call its methods between
    // reading the header and the tags.
    DropMovie();
    m_movie = new QvxMovieData(QvxCacheKey(), QvxMovieData::kMovieFile, "dir/movie.swf", nullptr, false, 0);
    QvxLoadEnvironment* environment = new QvxLoadEnvironment(m_states, nullptr);
    QvxLoadProcess* process = new QvxLoadProcess(m_movie, environment, 0x11);
    environment->Release();
    MemoryFile* file = new MemoryFile(movie.Build());
    ASSERT_TRUE(process->ReadHeader(file));
    file->Release();

    int destroyed = 0;
    QvxTagDataArena& arena = m_movie->LoadData()->Arena();
    // The commands are placed in the movie's arena, so their memory is never deleted one by one;
    // whoever drops a command has to run its destructor.
    auto command = [&] { return new (arena.Alloc(sizeof(CountingCommand))) CountingCommand(&destroyed); };
    RecordingSprite sprite;
    process->BeginSprite(&sprite);
    EXPECT_FALSE(process->IsMainTimeline());
    // Both commands go into the sprite's first frame. The second CloseFrame finds nothing pending
    // and still delivers a frame, hence the counts 2 and 0.
    EXPECT_TRUE(process->AppendFrameCommand(command()));
    EXPECT_TRUE(process->AppendFrameCommand(command()));
    EXPECT_TRUE(process->CloseFrame(false));
    EXPECT_TRUE(process->CloseFrame(false));
    process->EndSprite();
    EXPECT_EQ(sprite.frames, (std::vector<uint32_t>{2, 0}));
    // Closing frames between BeginSprite and EndSprite must not advance the movie's own timeline.
    EXPECT_EQ(m_movie->LoadData()->LoadedFrameCount(), 0u);

    // Main-timeline commands never published die with the process.
    EXPECT_TRUE(process->AppendFrameCommand(command()));
    // One pending command of each kind, so that dropping the process has to clean up both lists.
    EXPECT_TRUE(process->AppendInitActionCommand(command()));
    EXPECT_EQ(destroyed, 0);
    process->Release();
    // Four commands were made, but only the two still pending are destroyed with the process. The
    // other two left its hands when the sprite's frame was closed.
    EXPECT_EQ(destroyed, 2);
}
} // namespace
