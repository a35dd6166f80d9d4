/*
 * Runs small assembled scripts that use the Kly class and checks what they leave behind. A test
 * appends actions to an assembler, Run wraps them in a one-frame movie and opens it in a headless
 * host, and the test then reads marker counts from the movie's statistics and traced lines from
 * the host's first step.
 */
#include "script/classes/VASKlyConstructor.h"

#include <gtest/gtest.h>

#include "profiler/QvxKlyMovieStats.h"
#include "profiler/QvxKlyServer.h"
#include "tests/player/MovieClipScript.h"

// The Kly class against the profiling statistics of the movie that runs it.

namespace
{
using namespace clipscript;

class KlyClassTest : public KernelTest
{
protected:
    void TearDown() override
    {
        // The host is a member and would otherwise be destroyed only after the base TearDown, so
        // it is closed while the fixture's set-up still stands.
        host.Close();
        KernelTest::TearDown();
    }

    // Plays one frame of the code; the advance side's statistics of the movie.
    QvxKlyMovieStats* Run(const ActionAssembler& a)
    {
        SwfMovie movie;
        DoAction(movie.tags, a);
        movie.tags.ShowFrame();
        EXPECT_TRUE(movie.WriteFile(dir / "kly.swf", 'F'));
        EXPECT_TRUE(host.Open(dir.Path(), "kly.swf")) << host.Error();
        // Null when the movie has no root, hence the null checks in tests that read the
        // statistics.
        return host.Root() ? QvxKlyServer::Current()->GetAdvanceStats(host.Root()) : nullptr;
    }

    // Declared before the host so that it is destroyed after it.
    TempDir dir;
    HeadlessHost host;
};
} // namespace

TEST_F(KlyClassTest, AddMarkerCountsTextsAndNumbersByTheirText)
{
    ActionAssembler a;
    Do(a, "Kly", "addMarker", {Item::String("loop")});
    Do(a, "Kly", "addMarker", {Item::String("loop")});
    // Traces the call's result as well, which accounts for the single "null" line expected below.
    TraceCall(a, "Kly", "addMarker", {Item::Int(42)});
    // Without an argument nothing is counted.
    Do(a, "Kly", "addMarker", {});
    QvxKlyMovieStats* stats = Run(a);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->GetMarkerCount("loop"), 2u);
    EXPECT_EQ(stats->GetMarkerCount("42"), 1u);
    EXPECT_EQ(stats->GetMarkerCount(""), 0u);
    EXPECT_EQ(host.FirstStep().traces, Lines({"null"}));
}

TEST_F(KlyClassTest, AssigningAddMarkerAddsAMarkerAndKeepsTheMethod)
{
    ActionAssembler a;
    // The assigned value is counted as a marker instead of replacing the method, so typeof still
    // gives "function" and later calls still count.
    Assign(a, "Kly.addMarker", Item::String("assigned"));
    PushValue(a, Value::Path("Kly.addMarker"));
    a.Action(0x44); // typeof
    a.Trace();
    Do(a, "Kly", "addMarker", {Item::String("after")});
    // Deleting the stored method does not take it away either.
    PushValue(a, Value::Path("Kly"));
    a.Push({Item::String("addMarker")});
    a.Action(0x3A); // delete
    // Drops the result that delete leaves on the stack.
    a.Pop();
    Do(a, "Kly", "addMarker", {Item::String("after")});
    QvxKlyMovieStats* stats = Run(a);
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->GetMarkerCount("assigned"), 1u);
    // One call after the assignment and one after the delete, both of which must reach the method.
    EXPECT_EQ(stats->GetMarkerCount("after"), 2u);
    EXPECT_EQ(host.FirstStep().traces, Lines({"function"}));
}

TEST_F(KlyClassTest, CallingKlyAsAFunctionGivesNull)
{
    ActionAssembler a;
    // CallFunction pops the name first and then the argument count, so the count of 0 is pushed
    // before it.
    a.Push({Item::Int(0), Item::String("Kly")});
    a.CallFunction();
    a.Trace();
    Run(a);
    EXPECT_EQ(host.FirstStep().traces, Lines({"null"}));
}
