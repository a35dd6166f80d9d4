/*
 * Checks how a movie's load data is filled, watched and torn down while a load runs. The fixture
 * plays the load process itself: Begin hands over a header and sizes the frame lists, CloseFrame
 * stores one frame's command lists and then publishes the frame, and the load ends through
 * EndLoading or through a frame published as the last. Tests read the result back through the
 * movie data or through the load data it holds, some of them from a second thread that waits for
 * frames. A file-wide counter of destroyed commands shows whether objects placed in the arena get
 * their destructors run.
 */
#include "loader/movie/QvxMovieData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fonts/QvxTypeface.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/thread/VThread.h"
#include "loader/states/QvxLogState.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceCache.h"
#include "loader/QvxFrameCommand.h"
#include "text/field/QvxTextFieldCharacterDef.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/KernelFixture.h"

namespace
{
// SetUp puts this back to zero, so a test can compare it with the exact number of commands it
// made.
std::atomic<int> g_commandsDestroyed{0};

// Carries the index of the frame it was made for, so that a test can tell whether a list came back
// under the right frame. Execute is empty because no test here runs a command.
class CountedCommand : public QvxFrameCommand
{
public:
    explicit CountedCommand(int frame) : m_frame(frame) {}
    ~CountedCommand() override { ++g_commandsDestroyed; }
    void Execute(QvxFrameTarget*) override {}
    int Frame() const { return m_frame; }

private:
    int m_frame;
};

class TestTypeface : public QvxTypeface
{
public:
    explicit TestTypeface(const char* name) : m_name(name) {}
    const char* Name() const override { return m_name; }

private:
    // Only the pointer is kept, so the name must outlive the typeface; the tests pass string
    // literals.
    const char* m_name;
};

class QvxMovieDataTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        g_commandsDestroyed = 0;
        // The URL mixes both separators on purpose: the log message must repeat it unchanged,
        // while the heap name must use only the part after the last separator.
        m_movie = new QvxMovieData(QvxCacheKey(), QvxMovieData::kMovieFile, "dir/sub\\movie.swf", nullptr, false, 0);
        ASSERT_NE(m_movie, nullptr);
        ASSERT_NE(m_movie->LoadData(), nullptr);
    }
    void TearDown() override
    {
        // A test that releases the movie itself must set the pointer to null, or the movie would
        // be released twice here.
        if (m_movie)
            m_movie->Release();
        KernelTest::TearDown();
    }

    QvxMovieLoadData& Data() { return *m_movie->LoadData(); }

    void Begin(uint32_t declaredFrames)
    {
        QvxMovieHeader header;
        header.swfVersion = 8;
        header.frameCount = declaredFrames;
        header.fileLength = 1000;
        Data().BeginLoading(header);
        // An ASSERT inside a helper leaves only the helper; the calling test goes on, with the
        // failure recorded.
        ASSERT_TRUE(Data().SizeFrameLists(declaredFrames));
    }

    // What the load process does when it closes a frame: the frame's command list goes
    // to the arena, then the frame is published.
    void CloseFrame(int commands, bool last = false)
    {
        QvxFrameTagList list;
        if (commands > 0)
        {
            // The pointer array and the commands both come from the movie's arena, so nothing here
            // frees them. Their destructors are expected to run when the movie is destroyed.
            list.commands = static_cast<QvxFrameCommand**>(Data().Arena().Alloc(sizeof(QvxFrameCommand*) * commands));
            ASSERT_NE(list.commands, nullptr);
            for (int i = 0; i < commands; ++i)
            {
                void* place = Data().Arena().Alloc(sizeof(CountedCommand));
                // The frame is published last, so the count of loaded frames is still the index of
                // the frame being built: the third CloseFrame makes commands whose Frame() is 2.
                list.commands[i] = new (place) CountedCommand(int(Data().LoadedFrameCount()));
            }
            list.count = uint32_t(commands);
        }
        // Both lists are stored before the publish, because a reader woken by the new frame count
        // goes straight to the frame's commands.
        ASSERT_TRUE(Data().StoreFrameTags(list));
        // An empty init-action list is stored for each frame too, which keeps that array in step
        // with the frames: five closed frames give an InitActionFrameCount of 5.
        ASSERT_TRUE(Data().StoreInitActionTags(QvxFrameTagList()));
        auto record = new (Data().Arena().Alloc(sizeof(QvxFrameRecord))) QvxFrameRecord;
        record->frameIndex = Data().LoadedFrameCount();
        ASSERT_TRUE(Data().PublishFrame(record, last));
    }

    static int FrameOfFirstCommand(const QvxFrameTagList& list)
    {
        // The cast holds only for lists filled with CountedCommand, as CloseFrame does. An empty
        // list gives -1, which no frame index equals.
        return list.count ? static_cast<CountedCommand*>(list.commands[0])->Frame() : -1;
    }

    QvxMovieData* m_movie = nullptr;
};
}

TEST_F(QvxMovieDataTest, MoreFramesThanDeclaredAreStoredAndCounted)
{
    Begin(2);
    // Frame n gets n + 1 commands, so each list is told apart by its length and the movie ends up
    // with 1 + 2 + 3 + 4 + 5 = 15 commands, the number destroyed at the end.
    for (int frame = 0; frame < 5; ++frame)
        CloseFrame(frame + 1);
    CapturingLog log;
    Data().EndLoading(QvxMovieLoadData::kFinished, &log);

    EXPECT_EQ(m_movie->FrameCount(), 5u);
    EXPECT_EQ(m_movie->LoadedFrameCount(), 5u);
    for (uint32_t frame = 0; frame < 5; ++frame)
    {
        QvxFrameTagList list = m_movie->FrameTagList(frame);
        EXPECT_EQ(list.count, frame + 1) << frame;
        EXPECT_EQ(FrameOfFirstCommand(list), int(frame));
    }
    // An index past the last frame gives an empty list rather than an error.
    EXPECT_EQ(m_movie->FrameTagList(5).count, 0u);
    EXPECT_EQ(Data().InitActionFrameCount(), 5u);
    // Holding more frames than declared is accepted without a message, unlike holding fewer.
    EXPECT_TRUE(log.entries.empty());
    m_movie->Release();
    m_movie = nullptr;
    EXPECT_EQ(g_commandsDestroyed.load(), 15) << "every stored command is destroyed with the movie";
}

TEST_F(QvxMovieDataTest, FewerFramesThanDeclaredCompleteWithTheFramesThereAreAndAWarning)
{
    Begin(10);
    CloseFrame(1);
    CloseFrame(0);
    CloseFrame(2);
    CapturingLog log;
    Data().EndLoading(QvxMovieLoadData::kFinished, &log);

    EXPECT_EQ(Data().GetLoadState(), QvxMovieLoadData::kFinished);
    // The count follows the three stored frames, not the ten of the header; the second frame
    // counts although it holds no commands.
    EXPECT_EQ(m_movie->FrameCount(), 3u);
    EXPECT_EQ(m_movie->LoadedFrameCount(), 3u);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].type, uint32_t(kQvxLogWarning));
    EXPECT_EQ(log.entries[0].text, "Warning: QvxLoader - 'dir/sub\\movie.swf' declares 10 frames but holds 3; loaded with those\n");
    // Nobody waits for the frames that never came.
    Data().AwaitFrame(7);
    Data().AwaitLoadEnd();
    EXPECT_EQ(m_movie->FrameTagList(7).count, 0u);
}

// The load process wakes the waiters after the first frame and then when enough data has
// been read; the last frame wakes them by itself.
TEST_F(QvxMovieDataTest, WaitersWakeForPublishedFramesAndAtTheEnd)
{
    Begin(3);
    std::atomic<int> stage{0};
    std::thread reader([&] {
        // Frame index 1 is the second frame, so this wait needs two published frames.
        Data().AwaitFrame(1);
        EXPECT_GE(Data().LoadedFrameCount(), 2u);
        stage = 1;
        // Frame 100 does not come in a movie of three, so only the end of the load can finish this
        // wait.
        Data().AwaitFrame(100);
        EXPECT_EQ(Data().GetLoadState(), QvxMovieLoadData::kFinished);
        stage = 2;
    });
    CloseFrame(1);
    // This wakes the reader with one frame loaded, which is too few, so it must go back to
    // waiting. The pause after it gives a wrong return time to show; a correct reader passes
    // however the threads are scheduled.
    Data().NotifyLoadUpdate();
    VThread::SleepMilliseconds(20);
    EXPECT_EQ(stage.load(), 0);
    CloseFrame(1);
    Data().NotifyLoadUpdate();
    // The loop has no time limit: a lost wake shows up as a hanging test, not as a failed
    // expectation.
    while (stage.load() < 1)
        std::this_thread::yield();
    VThread::SleepMilliseconds(20);
    EXPECT_EQ(stage.load(), 1);
    // Publishing the frame as the last also ends the load as finished, with neither
    // NotifyLoadUpdate nor EndLoading called.
    CloseFrame(1, true);
    reader.join();
    EXPECT_EQ(stage.load(), 2);
}

TEST_F(QvxMovieDataTest, WaitEndsWhenThePublisherIsGone)
{
    Begin(3);
    std::thread reader([&] {
        Data().AwaitFrame(2);
        Data().AwaitLoadEnd();
    });
    // Gives the reader time to be inside its first wait, so that there is a sleeper to wake. The
    // test passes as well if the mark comes first.
    VThread::SleepMilliseconds(20);
    Data().MarkPublisherGone();
    reader.join();
    // Both waits returned although no frame was published and the load state did not change:
    // losing the publisher frees the waiters but does not end the load.
    EXPECT_TRUE(Data().IsLoading());
}

TEST_F(QvxMovieDataTest, DestroyingTheMovieDataWhileLoadingRequestsCancellation)
{
    Begin(3);
    CloseFrame(1);
    QvxMovieLoadData* data = m_movie->LoadData();
    data->AddRef();  // the load process's reference
    // Dropping the movie only asks for cancellation. The added reference keeps the load data
    // alive, and the load process has to answer the request by ending the load itself.
    m_movie->Release();
    m_movie = nullptr;
    EXPECT_TRUE(data->IsCancelRequested());
    data->EndLoading(QvxMovieLoadData::kCancelled, nullptr);
    EXPECT_EQ(data->GetLoadState(), QvxMovieLoadData::kCancelled);
    EXPECT_EQ(data->LoadedFrameCount(), 1u);
    // The request is repeated after the load has ended, while the added reference is all that
    // holds the data.
    data->RequestCancel();
    data->Release();
}

TEST_F(QvxMovieDataTest, FrameRecordThatCouldNotBeMadeFailsTheLoad)
{
    Begin(2);
    CloseFrame(1);
    // A null record means that its allocation failed. The publish answers false and turns the
    // state to failed, and the frame published before stays counted.
    EXPECT_FALSE(Data().PublishFrame(nullptr, false));
    EXPECT_EQ(Data().GetLoadState(), QvxMovieLoadData::kFailed);
    EXPECT_EQ(Data().LoadedFrameCount(), 1u);
}

TEST_F(QvxMovieDataTest, LabelsNameTheFrameBeingLoaded)
{
    Begin(4);
    ASSERT_TRUE(Data().LabelCurrentFrame("Start", nullptr));
    CloseFrame(1);
    CloseFrame(1);
    ASSERT_TRUE(Data().LabelCurrentFrame("Middle", nullptr));
    // Labels ignore case and the latest one wins: "Start" named frame 0, and "START" now moves it
    // to frame 2, which "Middle" names as well.
    ASSERT_TRUE(Data().LabelCurrentFrame("START", nullptr));
    CloseFrame(1, true);
    struct Case
    {
        const char* text;
        bool found;
        // The text "2" is no label here; it is read as a frame number counted from one and gives
        // index 1.
        uint32_t frame;
    } cases[] = {{"start", true, 2}, {"MIDDLE", true, 2}, {"2", true, 1}, {"end", false, 0}};
    for (const Case& c : cases)
    {
        // None of the cases expects 99, so a lookup that reports success without writing the frame
        // would be noticed.
        uint32_t frame = 99;
        EXPECT_EQ(m_movie->FrameByLabel(c.text, &frame), c.found) << c.text;
        if (c.found)
            EXPECT_EQ(frame, c.frame) << c.text;
    }
}

TEST_F(QvxMovieDataTest, EveryMovieCarriesTheEmptyClipAndTheRunTimeTextField)
{
    QvxResourceHandle handle;
    // Begin has not been called: both entries exist before the movie has a header.
    ASSERT_TRUE(Data().HandleById(&handle, 0x10001));
    ASSERT_NE(handle.GetResource(), nullptr);
    EXPECT_EQ(handle.GetResource()->TypeCode(), 0x8400);
    ASSERT_TRUE(Data().HandleById(&handle, 0x10002));
    auto field = static_cast<QvxTextFieldCharacterDef*>(handle.GetResource());
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->TypeCode(), 0x8300);
    EXPECT_EQ(field->FontHeight(), 240.0f);
    EXPECT_EQ(field->Flags(), 0x0D28);
    EXPECT_EQ(field->TextColor(), 0xFF000000u);
}

TEST_F(QvxMovieDataTest, DeferredHandlesTakeBindingIndicesInOrderWhateverTheirIds)
{
    Begin(1);
    QvxResourceHandle first, second;
    // Binding indices count up from 0 in the order of the calls, whatever the ids: 0x50003 gets
    // index 0 and 7 gets index 1.
    ASSERT_TRUE(Data().AddDeferredHandle(&first, 0x50003));
    ASSERT_TRUE(Data().AddDeferredHandle(&second, 7));
    EXPECT_EQ(first.GetKind(), uint32_t(QvxResourceHandle::kBindIndex));
    EXPECT_EQ(first.GetBindIndex(), 0u);
    EXPECT_EQ(second.GetBindIndex(), 1u);
    QvxResourceHandle found;
    ASSERT_TRUE(Data().HandleById(&found, 7));
    EXPECT_EQ(found, second);
    // Generated ids start at 0x50000 and go up by one; the 0x50003 entered by hand does not move
    // the counter.
    EXPECT_EQ(Data().NextGeneratedId(), 0x50000u);
    EXPECT_EQ(Data().NextGeneratedId(), 0x50001u);

    ASSERT_TRUE(Data().AddExport("Hero", second));
    QvxResourceHandle exported;
    ASSERT_TRUE(Data().FindExport("HERO", &exported));
    EXPECT_EQ(exported, second);
    // The way back from a handle's word to its name gives the name as it was stored, though the
    // search by name ignores case. A handle without an export gives an empty name.
    EXPECT_STREQ(Data().ExportNameOf(second.GetWord()).ToCStr(), "Hero");
    EXPECT_TRUE(Data().ExportNameOf(first.GetWord()).IsEmpty());
}

TEST_F(QvxMovieDataTest, FontDataIsFoundByIdInTagOrder)
{
    auto arial = new TestTypeface("Arial");
    auto other = new TestTypeface("Other");
    auto record = [&](uint32_t id, QvxTypeface* font, uint32_t index) {
        return new (Data().Arena().Alloc(sizeof(QvxFontRecord))) QvxFontRecord(id, font, index);
    };
    Data().AppendFontRecord(record(3, arial, 0));
    // The second record reuses id 3; the lookup answers with the record appended first.
    Data().AppendFontRecord(record(3, other, 1));
    Data().AppendFontRecord(record(4, other, 2));
    EXPECT_EQ(Data().FontDataById(3), arial);
    EXPECT_EQ(Data().FontDataById(4), other);
    EXPECT_EQ(Data().FontDataById(5), nullptr);
    // One reference is the test's own and the other is held by the font record, so the test still
    // has to release its own.
    EXPECT_EQ(arial->GetRefCount(), 2);
    arial->Release();
    other->Release();
}

TEST_F(QvxMovieDataTest, InitActionListsAnswerOnlyInsideTheirArray)
{
    Begin(2);
    CloseFrame(0);
    QvxFrameTagList list;
    // Only frame 0 was closed, yet index 1 is answered, because the limit is the array size of 2
    // set in Begin and not the number of published frames.
    EXPECT_TRUE(m_movie->InitActionTagList(1, &list));
    EXPECT_FALSE(m_movie->InitActionTagList(2, &list));
    EXPECT_EQ(Data().InitActionListSize(), 2u);
}

TEST_F(QvxMovieDataTest, MovieDataLivesInItsOwnHeapNamedAfterTheFile)
{
    auto info = static_cast<QvxMovieFileInfo*>(m_movie->ExtraInterface());
    EXPECT_STREQ(info->FileName().ToCStr(), "movie.swf");
    VMemoryHeap* heap = info->Heap();
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap->GetName(), "MovieData \"movie.swf\"");
    // Starting from the address of the load data, the global heap finds the heap that holds it,
    // which shows that the data lies in the movie's own heap.
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(m_movie->LoadData()), heap);
    VMemoryHeap* images = Data().ImageHeap();
    ASSERT_NE(images, nullptr);
    EXPECT_STREQ(images->GetName(), "_Images");
    // A second call gives the same heap, so the image heap is made once.
    EXPECT_EQ(Data().ImageHeap(), images);
    // The length of 6 leaves out the terminator, yet the text reads back as a C string, so the
    // stored copy is terminated.
    ASSERT_TRUE(Data().StoreMetadata("<rdf/>", 6));
    EXPECT_STREQ(Data().Metadata(), "<rdf/>");
    EXPECT_EQ(m_movie->TypeCode(), 0x8000);
    EXPECT_EQ(m_movie->Version(), 0xFFFFFFFFu) << "no header copied in yet";
    EXPECT_EQ(m_movie->FrameCount(), 1u);
}

TEST_F(QvxMovieDataTest, FinishLoadMakesEveryDeclaredFrame)
{
    QvxMovieHeader header;
    header.frameCount = 3;
    Data().BeginLoading(header);
    // The frame lists were not sized and no frame was published; the call itself supplies three
    // empty frames and finishes the load.
    Data().FinishLoad();
    EXPECT_EQ(m_movie->LoadedFrameCount(), 3u);
    EXPECT_EQ(Data().GetLoadState(), QvxMovieLoadData::kFinished);
    QvxFrameTagList list;
    EXPECT_TRUE(m_movie->InitActionTagList(2, &list));
    EXPECT_EQ(list.count, 0u);
}

TEST_F(QvxMovieDataTest, SecondRequestForTheSameFileSharesTheMovieData)
{
    auto cache = new QvxResourceCache(false);
    QvxResourceTable* table = cache->Table();
    QvxCacheKey key = QvxCacheKey::MakeMovieKey("dir/movie.swf", 5, nullptr, nullptr, nullptr);
    QvxResource* first;
    {
        // The inner scope ends the first lookup before the second begins, so the second one finds
        // a resolved entry and not a lookup still under way.
        QvxCacheLookup lookup;
        ASSERT_EQ(table->BeginLookup(key, &lookup), QvxCacheLookup::kNewSlot);
        auto movie = new QvxMovieData(key, QvxMovieData::kMovieFile, "dir/movie.swf", nullptr, false, 0);
        lookup.Slot()->Resolve(movie);
        movie->Release();
        // This gives the test a reference of its own, which it releases further down.
        first = lookup.WaitForResource();
    }
    QvxCacheLookup again;
    // The key is built anew from the same values, so the match rests on the contents of the key.
    ASSERT_EQ(table->BeginLookup(QvxCacheKey::MakeMovieKey("dir/movie.swf", 5, nullptr, nullptr, nullptr), &again),
              QvxCacheLookup::kResolved);
    EXPECT_EQ(again.Resource(), first);
    // The second lookup must let go before the test's reference is released. The entry then
    // disappears with the last reference, so the table does not keep the movie alive.
    again.Reset();
    first->Release();
    EXPECT_EQ(table->EntryCount(), 0u);
    key.Clear();
    cache->Release();
}

TEST_F(QvxMovieDataTest, PlainImageFileBecomesAOneFrameMovieShowingTheImage)
{
    class Stand : public QvxResource
    {
    public:
        explicit Stand(uint16_t type) : m_type(type) {}
        uint16_t TypeCode() const override { return m_type; }

    private:
        uint16_t m_type;
    };
    auto image = new Stand(0x101);
    auto shape = new Stand(0x8500);
    auto place = new (Data().Arena().Alloc(sizeof(CountedCommand))) CountedCommand(0);
    // One call takes the place of Begin, CloseFrame and the end of the load. The image is entered
    // under id 0 and the shape under id 1, and the command becomes the only one of frame 0.
    ASSERT_TRUE(Data().InitForImageFile(4321, image, shape, place));
    EXPECT_EQ(Data().GetLoadState(), QvxMovieLoadData::kFinished);
    EXPECT_EQ(m_movie->FrameCount(), 1u);
    EXPECT_EQ(m_movie->LoadedFrameCount(), 1u);
    EXPECT_EQ(Data().Header().fileLength, 4321u);
    QvxFrameTagList frame = m_movie->FrameTagList(0);
    ASSERT_EQ(frame.count, 1u);
    EXPECT_EQ(frame.commands[0], place);
    QvxResourceHandle handle;
    ASSERT_TRUE(Data().HandleById(&handle, 0));
    EXPECT_EQ(handle.GetResource(), image);
    ASSERT_TRUE(Data().HandleById(&handle, 1));
    EXPECT_EQ(handle.GetResource(), shape);
    // The handle still refers to the shape and is emptied before the test gives up its own
    // references.
    handle.Clear();
    image->Release();
    shape->Release();
    m_movie->Release();
    m_movie = nullptr;
    EXPECT_EQ(g_commandsDestroyed.load(), 1);
}

TEST_F(QvxMovieDataTest, ReaderFollowsALoadThatOutgrowsItsDeclaredFrames)
{
    // Thirty times the declared ten frames, so the frame lists have to grow while the other thread
    // reads them.
    constexpr uint32_t kFrames = 300;
    Begin(10);
    std::atomic<uint32_t> checked{0};
    std::thread reader([&] {
        for (uint32_t frame = 0; frame < kFrames; ++frame)
        {
            Data().AwaitFrame(frame);
            // In a lambda a failed ASSERT ends only the reader thread; the check of the counter
            // after the join then fails too.
            ASSERT_LT(frame, Data().LoadedFrameCount());
            QvxFrameTagList list = Data().FrameTagList(frame);
            ASSERT_EQ(list.count, 1u) << frame;
            ASSERT_EQ(FrameOfFirstCommand(list), int(frame));
            checked = frame + 1;
        }
    });
    for (uint32_t frame = 0; frame < kFrames; ++frame)
    {
        CloseFrame(1, frame + 1 == kFrames);
        // Waiters are notified after frames 0, 7, 14 and so on, so the reader often has to catch
        // up on several frames. Frame 299 is not a multiple of 7; its last flag wakes the reader.
        if (frame % 7 == 0)
            Data().NotifyLoadUpdate();
    }
    reader.join();
    EXPECT_EQ(checked.load(), kFrames);
    EXPECT_EQ(m_movie->FrameCount(), kFrames);
}
