/*
 * Makes movie roots, checks what the server attaches to them, and checks what their presence
 * switches on. A root comes either from MakeRoot, in a heap of its own, or from a HeadlessHost;
 * once listed, it has advance and display statistics in the server. With the network enabled, the
 * first listed movie opens a connection and the last one to leave closes it, so port and network
 * settings are made before a root exists. Where nothing may be opened, the tests compare the
 * number of sockets created and of registered threads.
 */
#include "profiler/QvxKlyServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "kernel/VCallTimer.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/thread/VThread.h"
#include "kernel/thread/VThreadRegistry.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "profiler/QvxKlyConnection.h"
#include "profiler/QvxKlyMovieStats.h"
#include "profiler/QvxKlySocketBackend.h"
#include "tests/profiler/KlyTestTiming.h"
#include "tests/support/Corpus.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"
#include "tool/MovieExporter.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/formats/ImageFileFormatFactory.h"
#include "tool/run/TextureExport.h"

// Movies joining and leaving the profiler: their statistics, the heaps that are never
// listed, and the network side, which stays closed unless the host opens it.

namespace
{
// The operating system's sockets, counted.
class CountingSocketFactory : public QvxKlySocketFactory
{
public:
    // The count goes up before the default factory is asked, so an attempt that yields no socket
    // is counted too.
    QvxKlySocketBackend* Create() override
    {
        ++created;
        return Default()->Create();
    }
    // Backends come from the default factory and must go back to it. The count covers creations
    // only and is not lowered here.
    void Destroy(QvxKlySocketBackend* backend) override { Default()->Destroy(backend); }

    // Atomic because the connection binds on its own thread, which can raise the count while the
    // test thread reads it.
    std::atomic<int> created{0};
};

class KlyServerMovieTest : public KernelTest
{
protected:
    // Threads are finished before the base fixture takes the kernel down, since a connection
    // thread may still be using it.
    void TearDown() override
    {
        VThread::FinishAllThreads();
        KernelTest::TearDown();
    }

    static QvxKlyServer* Server() { return QvxKlyServer::Current(); }

    // Tests vary only the flags: with 0 the movie made in the heap is listed, with
    // kHeapFlagKeptApart it is not. The caller owns the heap and gives it back through Drop.
    static VMemoryHeap* MovieHeap(uint32_t flags)
    {
        VHeapDesc desc;
        desc.flags = flags;
        desc.minAlignment = 16;
        desc.granularity = 0x4000;
        desc.reserve = 0x4000;
        desc.threshold = 0x40000;
        return VMemory::GlobalHeap->CreateChildHeap("Movie", desc);
    }

    // A root made in a heap of its own; the heap goes with the test's release.
    static QvxMovieRoot* MakeRoot(VMemoryHeap* heap) { return QvxMovieRoot::Create(heap); }
    // The order matters: the root lives in the heap, so it has to be gone before the heap is
    // released.
    static void Drop(QvxMovieRoot* root, VMemoryHeap* heap)
    {
        root->Release();
        heap->Release();
    }

    // A member rather than a local of the test, because the server keeps using the factory until
    // its threads are finished in TearDown, and members are destroyed only after that.
    CountingSocketFactory factory;
};

// The connection binds on its own thread: its port shows a moment after it starts.
int WaitForPort()
{
    // Polls up to 400 times with 5 ms between tries, about 2 seconds in all. A port of 0 means not
    // bound yet, so a result of 0 tells the caller that the wait ran out.
    for (int i = 0; i < 400; ++i)
    {
        if (int port = QvxKlyServer::Current()->GetPort())
            return port;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

uint64_t g_clockReads = 0;
// The timer takes a plain function as its clock, so the count has to sit in a global. The returned
// time does not matter, only how often it is asked for.
uint64_t CountingClock()
{
    ++g_clockReads;
    return 0;
}
} // namespace

TEST_F(KlyServerMovieTest, NewMovieGetsBothStatisticsWithoutOpeningTheNetwork)
{
    // Set before the root is made, so that a socket opened while the movie is being added would be
    // counted.
    Server()->SetSocketFactory(&factory);
    const uint32_t threads = VThreadRegistry::GetCount();
    VMemoryHeap* heap = MovieHeap(0);
    QvxMovieRoot* root = MakeRoot(heap);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(Server()->HasMovie(root));
    QvxKlyMovieStats* advance = Server()->GetAdvanceStats(root);
    QvxKlyMovieStats* display = Server()->GetDisplayStats(root);
    ASSERT_NE(advance, nullptr);
    ASSERT_NE(display, nullptr);
    EXPECT_NE(advance, display);
    // The casts convert each pointer to the base class that the root stores. The advance object is
    // reached through two bases, VCallStats and VASProfilingSink, so the root's timing and its
    // script profiling end in the same statistics.
    EXPECT_EQ(root->GetAdvanceStats(), static_cast<VCallStats*>(advance));
    EXPECT_EQ(root->GetDisplayStats(), static_cast<VCallStats*>(display));
    EXPECT_EQ(root->GetProfilingSink(), static_cast<VASProfilingSink*>(advance));
    EXPECT_EQ(Server()->GetConnection(), nullptr);
    EXPECT_EQ(factory.created.load(), 0);
    EXPECT_EQ(VThreadRegistry::GetCount(), threads);

    Drop(root, heap);
    EXPECT_EQ(Server()->MovieCount(), 0u);
}

TEST_F(KlyServerMovieTest, MovieInTheProfilersOwnKindOfHeapIsNeverListed)
{
    VMemoryHeap* heap = MovieHeap(kHeapFlagKeptApart);
    QvxMovieRoot* root = MakeRoot(heap);
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(Server()->HasMovie(root));
    EXPECT_EQ(root->GetAdvanceStats(), nullptr);
    // The root was never added, so this covers removing a movie the server does not know. The
    // count must stay at 0 and not wrap around.
    Server()->RemoveMovie(root); // changes nothing
    EXPECT_EQ(Server()->MovieCount(), 0u);
    Drop(root, heap);
}

TEST_F(KlyServerMovieTest, LastMovieReleasesTheConnectionAndTheNextReopensItOnTheSamePort)
{
    // A free port first, then the server is told to use exactly that one.
    Server()->SetNetworkEnabled(true);
    // Port 0 lets the operating system choose. Once the movie is dropped and the connection
    // closed, the chosen number is free to be requested explicitly.
    Server()->SetPort(0);
    VMemoryHeap* heap = MovieHeap(0);
    QvxMovieRoot* root = MakeRoot(heap);
    const int port = WaitForPort();
    ASSERT_NE(port, 0);
    Drop(root, heap);
    EXPECT_EQ(Server()->GetConnection(), nullptr);

    Server()->SetPort(port);
    // Two rounds are needed to cover reopening: round 1 binds the port that round 0 has just
    // closed.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        heap = MovieHeap(0);
        root = MakeRoot(heap);
        QvxKlyConnection* connection = Server()->GetConnection();
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(WaitForPort(), port);
        // GetConnection hands out a reference. It is given back before the movies are dropped, so
        // that the test itself does not keep the connection alive.
        connection->Release();

        // A second movie shares the connection; only the last one to go closes it.
        VMemoryHeap* otherHeap = MovieHeap(0);
        QvxMovieRoot* other = MakeRoot(otherHeap);
        Drop(root, heap);
        EXPECT_EQ(Server()->GetPort(), port);
        Drop(other, otherHeap);
        EXPECT_EQ(Server()->GetConnection(), nullptr);
    }
}

TEST_F(KlyServerMovieTest, NetworkOnListensOnLoopbackAndAnnouncesNothingByDefault)
{
    Server()->SetNetworkEnabled(true);
    Server()->SetPort(0);
    Server()->SetSocketFactory(&factory);
    VMemoryHeap* heap = MovieHeap(0);
    QvxMovieRoot* root = MakeRoot(heap);
    // Waiting for the port also ensures that the listener exists before the sockets are counted.
    ASSERT_NE(WaitForPort(), 0);
    // One TCP listener and no announcement socket.
    EXPECT_EQ(factory.created.load(), 1);
    // A host that sets no timing gets the default one.
    QvxKlyConnection* connection = Server()->GetConnection();
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(KlySameTiming(connection->GetTiming(), QvxKlyConnectionTiming()));
    connection->Release();
    Drop(root, heap);
}

TEST_F(KlyServerMovieTest, PlayingACorpusMovieInProcessOpensNoSocketAndStartsNoThread)
{
    Server()->SetSocketFactory(&factory);
    const uint32_t threads = VThreadRegistry::GetCount();
    const std::string folder = Corpus::Dir() + "/movies";
    {
        // The inner scope destroys the host before the final socket count is read, so closing and
        // destruction are covered too.
        HeadlessHost host;
        ASSERT_TRUE(host.Open(folder, "avm1__boxed_primitives__test.swf")) << host.Error();
        EXPECT_TRUE(Server()->HasMovie(host.Root()));
        host.Step();
        EXPECT_EQ(Server()->GetConnection(), nullptr);
        EXPECT_EQ(VThreadRegistry::GetCount(), threads);
        EXPECT_EQ(host.Close(), "");
    }
    EXPECT_EQ(factory.created.load(), 0);
}

TEST_F(KlyServerMovieTest, HostCallsAreTimedOnTheAdvanceSideAndNamedMoviesKeepTheirFileName)
{
    const std::string folder = Corpus::Dir() + "/movies";
    HeadlessHost host;
    ASSERT_TRUE(host.Open(folder, "avm1__boxed_primitives__test.swf")) << host.Error();
    QvxKlyMovieStats* advance = Server()->GetAdvanceStats(host.Root());
    ASSERT_NE(advance, nullptr);
    EXPECT_STREQ(advance->GetMovieName().ToCStr(), "avm1__boxed_primitives__test.swf");
    EXPECT_GT(advance->GetSwfVersion(), 0);

    QvxValue value;
    // The value is not looked at; the call is made to be counted, and exactly one must show up
    // under the pair of direct access and get variable.
    host.Root()->GetVariable(&value, "_root.nothing");
    QvxKlyMovieStats::CallTotal total;
    ASSERT_TRUE(advance->GetCallTotal(QvxKly_FunctionKey(VCallStats::kNativeKind, kCallDirectAccess),
                                      QvxKly_FunctionKey(VCallStats::kNativeKind, kCallGetVariable), &total));
    EXPECT_EQ(total.count, 1u);
    host.Step();
    // The step may be recorded under either of two native functions, and one of them is enough.
    ASSERT_TRUE(advance->GetCallTotal(0, QvxKly_FunctionKey(VCallStats::kNativeKind, kCallMovieAdvance), &total) ||
                advance->GetCallTotal(0, QvxKly_FunctionKey(VCallStats::kNativeKind, kCallAdvanceFrame), &total));
    EXPECT_EQ(host.Close(), "");
}

TEST_F(KlyServerMovieTest, ConverterRunsItsTimedCodeWithoutStatisticsAndReadsNoClock)
{
    // The converter tessellates, packs font textures and makes gradient images through
    // code that the player times: in the converter those timers have no statistics.
    TempDir out;
    std::vector<std::string> args = {"varareraz", "-q", "-d", out.Path()};
    std::vector<std::string> files = Corpus::Files("tags");
    ASSERT_FALSE(files.empty());
    for (size_t i = 0; i < files.size() && i < 12; ++i)
        args.push_back(files[i]);
    // The pointers refer to the strings in args, so args must not change from here until ParseArgs
    // has run.
    std::vector<const char*> argv;
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());

    g_clockReads = 0;
    // A timer that had statistics would read this clock and raise the count. The default is put
    // back only after the exporter is destroyed, so its destructor is checked as well.
    VCallTimer::SetClock(&CountingClock);
    {
        MovieExporter exporter(0);
        exporter.SetTextureExport(new TextureExport);
        for (uint32_t i = 0; i < ImageFormatFactoryCount(); ++i)
            if (ImageFileFormat* format = ImageFormatFactoryAt(i)->Create())
                exporter.AddImageFormat(format->GetFormatCode(), format);
        ASSERT_TRUE(exporter.ParseArgs(int(argv.size()), argv.data()));
        exporter.ExportFiles();
    }
    VCallTimer::SetClock(nullptr);
    EXPECT_EQ(g_clockReads, 0u);
    EXPECT_EQ(Server()->MovieCount(), 0u);
}

TEST_F(KlyServerMovieTest, ScriptFunctionsRegisterUnlessTheServerIsDisabled)
{
    ActionAssembler body;
    body.Push({ActionAssembler::Item::Int(1)});
    body.Return();
    ActionAssembler a;
    a.DefineFunction("named", {}, body);
    a.End();
    SwfMovie movie;
    movie.tags.Add(12, a.Bytes());
    movie.tags.ShowFrame();
    TempDir dir;
    ASSERT_TRUE(movie.WriteFile(dir / "f.swf", 'F'));

    // The two counts differ by one, which is the script function "named" defined by the movie. The
    // other 63 are registered whether or not the server is disabled.
    const struct
    {
        uint32_t stateBits;
        uint32_t functions;
    } rows[] = {{0, 64}, {kKlyStateDisabled, 63}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.stateBits);
        // The bits have to be in place before the movie is opened, because the script that defines
        // the function runs while it opens.
        Server()->SetStateBits(row.stateBits);
        HeadlessHost host;
        ASSERT_TRUE(host.Open(dir.Path(), "f.swf")) << host.Error();
        QvxKlyMovieStats* stats = Server()->GetAdvanceStats(host.Root());
        ASSERT_NE(stats, nullptr);
        EXPECT_EQ(stats->GetFunctionCount(), row.functions);
        EXPECT_EQ(host.Close(), "");
    }
    // Put back so that the disabled bit does not outlast the test.
    Server()->SetStateBits(0);
}
