// A movie loaded on the host's threads reports its progress while its file arrives: the
// test serves the file through an opener whose reads stop at a gate until the test opens
// it, so the listener's events before and after the rest of the file are known.

#include "player/QvxLoadQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loader/loading/QvxFileOpener.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/states/QvxState.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASVariant.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/TestTaskManager.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
using Item = ActionAssembler::Item;

struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

// The file's bytes up to `gateAt` read at once; a read reaching past it waits until the
// gate opens (at most ten seconds, so a broken test cannot hang).
class GatedFile : public MemoryFile
{
public:
    GatedFile(std::vector<uint8_t> bytes, int64_t gateAt, Gate* gate)
        : MemoryFile(std::move(bytes), false), m_gateAt(gateAt), m_gate(gate)
    {
    }
    int32_t ReadBytes(void* buffer, int32_t count) override
    {
        if (Position() + count > m_gateAt)
        {
            std::unique_lock<std::mutex> lock(m_gate->mutex);
            m_gate->changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_gate->open; });
        }
        return MemoryFile::ReadBytes(buffer, count);
    }

private:
    int64_t m_gateAt;
    Gate* m_gate;
};

class GatedOpener : public QvxFileOpener
{
public:
    GatedOpener(std::string name, std::vector<uint8_t> bytes, int64_t gateAt, Gate* gate)
        : m_name(std::move(name)), m_bytes(std::move(bytes)), m_gateAt(gateAt), m_gate(gate)
    {
    }
    VFile* OpenFile(const char* path, uint32_t openFlags, int mode) override
    {
        const std::string text = path ? path : "";
        if (text.size() >= m_name.size() && text.compare(text.size() - m_name.size(), m_name.size(), m_name) == 0)
            return new GatedFile(m_bytes, m_gateAt, m_gate);
        return QvxFileOpener::OpenFile(path, openFlags, mode);
    }

private:
    std::string m_name;
    std::vector<uint8_t> m_bytes;
    int64_t m_gateAt;
    Gate* m_gate;
};

struct Event
{
    std::string name;
    double loaded = -1;
    double total = -1;
};

std::vector<Event> g_events;

void RecordEvent(VASRunContext& ctx, const VASVariant& listener, const char* event, const VASVariant* args,
                 uint32_t count)
{
    (void)listener;
    Event e;
    e.name = event;
    if (count >= 3)
    {
        e.loaded = args[1].ToNumber(ctx);
        e.total = args[2].ToNumber(ctx);
    }
    g_events.push_back(e);
}

void DoAction(SwfTags& tags, ActionAssembler a)
{
    a.End();
    tags.Add(12, a.Bytes());
}

ActionAssembler Trace(const std::string& text)
{
    ActionAssembler a;
    a.Push({Item::String(text)});
    a.Trace();
    return a;
}

// Two frames: the first traces, the second carries `padding` bytes of binary data and
// traces again, then stops.
std::vector<uint8_t> BigMovie(size_t padding)
{
    SwfMovie movie;
    movie.frameCount = 2;
    DoAction(movie.tags, Trace("first frame"));
    movie.tags.ShowFrame();
    SwfWriter w;
    w.U16(9);
    w.U32(0);
    w.Bytes(std::vector<uint8_t>(padding, 0x5A));
    movie.tags.Add(87, w.Take(), true);
    ActionAssembler last = Trace("second frame");
    last.Action(0x07);
    DoAction(movie.tags, last);
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie.Build('F');
}

class LoadProgressTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        g_events.clear();
        QvxLoadQueue::InstallListenerNotifier(RecordEvent);
    }
    void TearDown() override
    {
        gate.Open();
        const std::string leaks = host.Close();
        EXPECT_EQ(leaks, "");
        if (manager)
        {
            manager->Shutdown();
            manager->Release();
        }
        QvxLoadQueue::InstallListenerNotifier(nullptr);
        KernelTest::TearDown();
    }

    // Steps until `done` holds or five seconds passed; the traces of every step.
    bool StepUntil(const std::function<bool()>& done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end)
        {
            const HeadlessStep step = host.Step();
            traces.insert(traces.end(), step.traces.begin(), step.traces.end());
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    size_t Count(const char* name) const
    {
        size_t n = 0;
        for (const Event& e : g_events)
            n += e.name == name;
        return n;
    }

    TempDir dir;
    HeadlessHost host;
    TestTaskManager* manager = nullptr;
    Gate gate;
    std::vector<std::string> traces;
};
} // namespace

TEST_F(LoadProgressTest, ThreadedLoadReportsProgressBeforeTheFileHasArrivedAndCompletesOnce)
{
    const std::vector<uint8_t> big = BigMovie(512 * 1024);
    const double total = double(big.size());
    SwfMovie main;
    main.tags.ShowFrame();
    main.tags.End();
    ASSERT_TRUE(main.WriteFile(dir / "main.swf"));
    ASSERT_TRUE(host.Open(dir.Path(), "main.swf")) << host.Error();
    manager = new TestTaskManager(2, false);
    host.Root()->PutState(kQvxStateTaskManager, manager);
    // Reads stop halfway through the padding of the second frame.
    GatedOpener* opener = new GatedOpener("big.swf", big, int64_t(big.size() / 2), &gate);
    host.Root()->PutState(kQvxStateFileOpener, opener);
    opener->Release();

    VASVariant listener;
    listener.SetNumber(1);
    host.Root()->QueueLoadByPath(nullptr, "_level2", "big.swf", &listener, 0);

    // The movie is placed and heard of while its file is still held at the gate.
    ASSERT_TRUE(StepUntil([&] { return Count("onLoadStart") > 0; })) << "the load never started";
    ASSERT_GE(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].name, "onLoadStart");
    EXPECT_EQ(g_events[1].name, "onLoadProgress");
    EXPECT_EQ(g_events[1].total, total);
    EXPECT_NE(host.Root()->FindLevelSprite(2), nullptr) << "the loading movie is not in its level";
    // The first frame is bound before the gate: progress reports its bytes.
    ASSERT_TRUE(StepUntil([&] { return !g_events.empty() && g_events.back().loaded > 0; }))
        << "no progress while the file loaded";
    for (const Event& e : g_events)
    {
        EXPECT_NE(e.name, "onLoadComplete") << "completed before the file had arrived";
        EXPECT_NE(e.name, "onLoadInit");
        if (e.name == "onLoadProgress")
            EXPECT_LT(e.loaded, total);
    }
    EXPECT_EQ(host.Root()->GetLoadTaskCount(), 1u);

    gate.Open();
    ASSERT_TRUE(StepUntil([&] { return host.Root()->GetLoadTaskCount() == 0; })) << "the load never finished";
    ASSERT_GE(g_events.size(), 3u);
    const size_t n = g_events.size();
    EXPECT_EQ(g_events[n - 3].name, "onLoadProgress");
    EXPECT_EQ(g_events[n - 3].loaded, total);
    EXPECT_EQ(g_events[n - 2].name, "onLoadComplete");
    EXPECT_EQ(g_events[n - 1].name, "onLoadInit");
    EXPECT_EQ(Count("onLoadStart"), 1u);
    // Progress only ever grows.
    double last = -1;
    for (const Event& e : g_events)
        if (e.name == "onLoadProgress")
        {
            EXPECT_GT(e.loaded, last);
            last = e.loaded;
        }
    // The whole movie plays: each frame's script once.
    StepUntil([&] { return traces.size() >= 2; });
    EXPECT_EQ(traces, (std::vector<std::string>{"first frame", "second frame"}));
}
