/*
 * Checks the bookkeeping of the profiler server that is current during a test: its list of
 * loaders, its numbered handles with their texts, its separate heap and its counters. The tests
 * borrow the server through Server() and compare exact values, such as a first handle of 2, which
 * hold only on a server that has given out no ids and holds no loaders yet. The last test also
 * takes the global server down and creates a new one, so pointers to the old server must not be
 * used after it.
 */
#include "profiler/QvxKlyServer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "loader/loading/QvxLoadReportSink.h"
#include "tests/support/KernelFixture.h"

namespace
{
class KlyServerTest : public KernelTest
{
protected:
    QvxKlyServer* Server() { return QvxKlyServer::Current(); }
};

QvxLoader* FakeLoader(int n)
{
    // Only the addresses matter: equal n gives the same pointer, different n different ones. No
    // loader lies behind them, so the code under test may store and compare them but not follow
    // them. The value n must stay within 0 to 15.
    static char loaders[16];
    return reinterpret_cast<QvxLoader*>(&loaders[n]);
}
}

TEST_F(KlyServerTest, LoadersAreRemovedOnceEachAndUnknownOnesAreIgnored)
{
    QvxKlyServer* server = Server();
    ASSERT_NE(server, nullptr);
    // The indices run from 0 to 9 and then 0 and 1 again, so loaders 0 and 1 hold two entries
    // each.
    for (int i = 0; i < 12; ++i) // past the first growth of the list
        server->AddLoader(FakeLoader(i % 10));
    EXPECT_EQ(server->LoaderCount(), 12u);
    server->RemoveLoader(FakeLoader(1)); // registered twice: one entry goes
    EXPECT_TRUE(server->HasLoader(FakeLoader(1)));
    server->RemoveLoader(FakeLoader(1));
    EXPECT_FALSE(server->HasLoader(FakeLoader(1)));
    server->RemoveLoader(FakeLoader(15)); // never registered
    // Of 12 entries the two for loader 1 are gone, and removing the unknown loader took nothing.
    EXPECT_EQ(server->LoaderCount(), 10u);
    EXPECT_TRUE(server->HasLoader(FakeLoader(9)));
    // Twelve removals meet ten entries: the two calls for loader 1 find nothing and must not take
    // the unsigned count below what is really left.
    for (int i = 0; i < 12; ++i)
        server->RemoveLoader(FakeLoader(i % 10));
    EXPECT_EQ(server->LoaderCount(), 0u);
}

TEST_F(KlyServerTest, SwdHandlesAreFreshProfilerIdsWithCopiedTexts)
{
    QvxKlyServer* server = Server();
    char id[] = "a1b2c3d4e5f60718";
    uint32_t first = server->AddSwdHandle(id, "movie.swf");
    uint32_t second = server->AddSwdHandle("ffffffffffffffffffffffffffffffff", "other.swf");
    // Handles and NewObjectId draw from one sequence: 2 and 3 here, 4 below, so the closing loop
    // gets 5 to 14 although its texts never change.
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(second, 3u);
    EXPECT_EQ(server->NewObjectId(), 4u);
    // Overwrites the caller's buffer but keeps its terminator. Had the server stored only the
    // pointer, the next line would read a row of x.
    memset(id, 'x', sizeof id - 1);
    EXPECT_STREQ(server->GetSwdDebugId(first), "a1b2c3d4e5f60718");
    EXPECT_STREQ(server->GetSwdFileName(second), "other.swf");
    EXPECT_EQ(server->GetSwdDebugId(99), nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(server->AddSwdHandle("0", "m.swf"), 5u + i);
}

TEST_F(KlyServerTest, ServerMemoryStaysInItsOwnHeapOutsideTheGlobalTotals)
{
    QvxKlyServer* server = Server();
    size_t globalTotal = VMemory::GlobalHeap->GetTotalUsedSpace();
    size_t klyUsed = server->Heap()->GetUsedSpace();
    for (int i = 0; i < 40; ++i)
        server->AddSwdHandle("0123456789abcdef", "some/long/path/to/a/movie.swf");
    EXPECT_GT(server->Heap()->GetUsedSpace(), klyUsed);
    EXPECT_EQ(VMemory::GlobalHeap->GetTotalUsedSpace(), globalTotal);
    VHeapTotals totals;
    VMemory::GlobalHeap->FillRootTotals(&totals);
    // Memory left out of the global total must still be reported here, and equality requires that
    // nothing else is counted in this field.
    EXPECT_EQ(totals.keptApartUsedSpace, server->Heap()->GetUsedSpace());
}

TEST_F(KlyServerTest, SoundMemoryCountsUpAndDownAndSwitchesStartOff)
{
    QvxKlyServer* server = Server();
    server->AddSoundMemory(1000);
    server->AddSoundMemory(24);
    server->RemoveSoundMemory(1000);
    EXPECT_EQ(server->GetSoundMemory(), 24);
    server->RemoveSoundMemory(24);
    EXPECT_EQ(server->GetSoundMemory(), 0);
    EXPECT_FALSE(server->IsStateFlagSet(0xFFFFFFFFu));
    EXPECT_EQ(server->GetProfileLevel(), 0);
    EXPECT_FALSE(server->IsInstructionProfiling());
    EXPECT_FALSE(server->IsProfiling());
    EXPECT_FALSE(server->HasClient());
    server->AddGlyphUpload();
    EXPECT_EQ(server->GlyphUploadCount(), 1u);
}

// The loader reports through the sink; a server that is no longer current must stop
// hearing them, or a load after a restart would write into a released heap.
TEST_F(KlyServerTest, ServerIsTheLoadersReportSinkExactlyWhileItIsCurrent)
{
    QvxKlyServer* server = Server();
    ASSERT_NE(server, nullptr);
    QvxLoadReportSink* sink = QvxLoadReportSink::Current();
    ASSERT_EQ(sink, static_cast<QvxLoadReportSink*>(server));
    // Measured against the value found, so this test does not depend on the counter starting at
    // zero.
    const int32_t before = server->GetSoundMemory();
    sink->AddSoundMemory(100);
    EXPECT_EQ(server->GetSoundMemory(), before + 100);
    sink->RemoveSoundMemory(100);
    const uint32_t handle = sink->AddSwdHandle("0a1b", "movie.swf");
    EXPECT_STREQ(server->GetSwdFileName(handle), "movie.swf");

    // The extra reference keeps the object alive across ReleaseGlobal, so the sink has to be
    // cleared when the server stops being current, not merely when it is destroyed.
    server->AddRef();
    QvxKlyServer::ReleaseGlobal();
    EXPECT_EQ(QvxLoadReportSink::Current(), nullptr);
    server->Release();
    // Put a server back for the rest of the run, as start-up does.
    QvxKlyServer::CreateGlobal(0, 0);
    EXPECT_EQ(QvxLoadReportSink::Current(), static_cast<QvxLoadReportSink*>(QvxKlyServer::Current()));
}

