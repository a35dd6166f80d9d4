/*
 * Drives movie statistics with timed calls on a fake clock and checks the totals, call trees and
 * categories that result. TimedCall opens a timer, runs nested work and moves the clock, so
 * durations are exact sums. When a call ends, the server's state bits decide whether it adds to
 * flat caller and callee pairs or becomes a tree record, and several tests switch them while calls
 * are running. A host call made with nothing else under way is placed under a direct-access
 * wrapper, which explains the second pair or extra tree level in many expectations. Names,
 * sampling, markers, view numbers and buffer times are tested separately.
 */
#include "profiler/QvxKlyMovieStats.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "kernel/VStatRegistry.h"
#include "profiler/QvxKlyServer.h"
#include "tests/support/KernelFixture.h"

// The statistics of one movie side: flat and tree call totals, the categories they add
// up to, the movie's descriptive values, markers and instruction sampling.

namespace
{
constexpr uint32_t kNative = VCallStats::kNativeKind;

// Reading this clock doesn't move it. Timers that start or end with no work between them see the
// same time, which is what allows exact comparisons; the read counter shows whether a timer asked
// for the time at all.
uint64_t g_now = 0;
uint32_t g_clockReads = 0;
uint64_t FakeClock()
{
    ++g_clockReads;
    return g_now;
}

uint64_t Key(uint32_t kind, uint32_t id) { return QvxKly_FunctionKey(kind, id); }

class KlyMovieStatsTest : public KernelTest
{
protected:
    void SetUp() override
    {
        // The kernel is set up before the statistics are made, and the clock is replaced before a
        // timer can run. Starting at 1000 gives the tests that check absolute start times a known,
        // nonzero origin.
        KernelTest::SetUp();
        g_now = 1000;
        g_clockReads = 0;
        VCallTimer::SetClock(&FakeClock);
        stats = new QvxKlyMovieStats();
    }
    void TearDown() override
    {
        // Undone in reverse order: the statistics go while the kernel still exists, and the fake
        // clock is withdrawn so that it doesn't carry over to other tests.
        stats->Release();
        VCallTimer::SetClock(nullptr);
        KernelTest::TearDown();
    }

    // A call of (kind, id) that lasts `ticks`, with `inner` run inside it.
    template <class F>
    void TimedCall(uint32_t kind, uint32_t id, uint64_t ticks, F inner)
    {
        // The timer reads its end time in its destructor, after the clock has moved by `ticks`.
        // The measured time is therefore the inner work plus `ticks`: 50 around an inner call of 7
        // measures 57.
        VCallTimer timer(stats, kind, id);
        inner();
        g_now += ticks;
    }
    void TimedCall(uint32_t kind, uint32_t id, uint64_t ticks)
    {
        TimedCall(kind, id, ticks, [] {});
    }

    // A caller of 0 stands for no caller, that is, an outermost call. A missing pair fails the
    // test but still returns a total, so the remaining checks run.
    QvxKlyMovieStats::CallTotal Total(uint64_t caller, uint64_t callee)
    {
        QvxKlyMovieStats::CallTotal total;
        EXPECT_TRUE(stats->GetCallTotal(caller, callee, &total)) << caller << " -> " << callee;
        return total;
    }

    // An absent statistic counts as 0 here; a test that must tell absent from zero has to ask the
    // bag itself.
    static uint64_t BagTicks(VStatBag& bag, uint32_t id)
    {
        const void* value = bag.Find(id);
        return value ? *static_cast<const uint64_t*>(value) : 0;
    }

    QvxKlyMovieStats* stats = nullptr;
};
} // namespace

TEST_F(KlyMovieStatsTest, NativeTableNamesEveryIdAndGapsAreUnknown)
{
    const struct
    {
        uint32_t id;
        const char* name;
    } rows[] = {
        {0, "QvxMovieRoot::Display"},
        {5, "QvxFontCacheManagerImpl::CreateBatchPackage"},
        {13, "QvxShapeBase::TessellateImpl"},
        {14, "Unknown function"},
        {15, "Unknown function"},
        {22, "Direct Access API"},
        {32, "QvxMovieRoot::GetVariableArraySize"},
        {33, "QvxValue::ObjectInterface::HasMember"},
        {60, "QvxValue::ObjectInterface::AttachMovie"},
        {61, "Unknown function"},
        {62, "QvxKlyServer::WaitForKlyThread"},
        {63, "Unknown function"},
        {0xFFFFFFFF, "Unknown function"},
    };
    for (const auto& row : rows)
    {
        EXPECT_STREQ(QvxKly_GetFunctionName(row.id), row.name) << row.id;
        VString name;
        // Ids 0 to 62 are registered with new statistics, gaps included: id 14 is found there
        // under the name "Unknown function". Larger ids have no entry and are looked up only in
        // the static table.
        if (row.id < 63)
        {
            ASSERT_TRUE(stats->GetFunctionName(Key(kNative, row.id), &name)) << row.id;
            EXPECT_STREQ(name.ToCStr(), row.name);
        }
    }
    EXPECT_EQ(stats->GetFunctionCount(), 63u);
}

TEST_F(KlyMovieStatsTest, HostInvokeIsFiledUnderTheDirectAccessWrapperWithEqualTimes)
{
    // With nothing else on the stack, this one timer produces two pairs: no caller to wrapper, and
    // wrapper to Invoke. Both cover the same 30 ticks, and neither may stay on the stack
    // afterwards.
    TimedCall(kNative, kCallInvoke, 30);
    EXPECT_EQ(stats->GetCallDepth(), 0u) << "the wrapper was left on the stack";
    EXPECT_EQ(stats->GetCallPairCount(), 2u);
    QvxKlyMovieStats::CallTotal outer = Total(0, Key(kNative, kCallDirectAccess));
    QvxKlyMovieStats::CallTotal inner = Total(Key(kNative, kCallDirectAccess), Key(kNative, kCallInvoke));
    EXPECT_EQ(outer.count, 1u);
    EXPECT_EQ(inner.count, 1u);
    EXPECT_EQ(outer.ticks, 30u);
    EXPECT_EQ(inner.ticks, 30u);

    QvxKlyFrameRecord* record = new QvxKlyFrameRecord();
    stats->FillCategories(record);
    EXPECT_EQ(record->GetTicks(kKlyTimeInvoke), 30u);
    EXPECT_EQ(record->GetTicks(kKlyTimeDirectAccess), record->GetTicks(kKlyTimeInvoke));
    record->Release();
}

TEST_F(KlyMovieStatsTest, RepeatedHostCallsAddToTheirOwnPairsAcrossGrowthAndClearing)
{
    // A host calling the same function again and again adds to the totals it found last
    // time; those must follow the table when other pairs make it grow and be forgotten
    // when it is cleared.
    const uint64_t wrapper = Key(kNative, kCallDirectAccess);
    const uint64_t get = Key(kNative, kCallGetVariable);
    const uint64_t set = Key(kNative, kCallSetVariable);
    TimedCall(kNative, kCallGetVariable, 5);
    TimedCall(kNative, kCallGetVariable, 7);
    TimedCall(kNative, kCallSetVariable, 3);
    // The host now returns to a function after calling a different one, so the totals remembered
    // from the last call must not be used for the wrong pair. The sums are 5 + 7 + 2 = 14 for get,
    // 3 for set and 17 over four calls for the wrapper.
    TimedCall(kNative, kCallGetVariable, 2);
    EXPECT_EQ(Total(wrapper, get).count, 3u);
    EXPECT_EQ(Total(wrapper, get).ticks, 14u);
    EXPECT_EQ(Total(wrapper, set).ticks, 3u);
    EXPECT_EQ(Total(0, wrapper).count, 4u);
    EXPECT_EQ(Total(0, wrapper).ticks, 17u);

    // Enough new pairs to make the table grow, then the same host call again.
    for (uint32_t id = 0; id < 200; ++id)
        TimedCall(100 + id, id, 1);
    TimedCall(kNative, kCallGetVariable, 10);
    EXPECT_EQ(Total(wrapper, get).count, 4u);
    EXPECT_EQ(Total(wrapper, get).ticks, 24u);
    EXPECT_EQ(Total(0, wrapper).ticks, 27u);

    // Clearing works without a bag to collect into. The next host call must create its pairs anew:
    // adding through totals remembered from before would leave the new table without them.
    stats->CollectStats(nullptr, true);
    TimedCall(kNative, kCallGetVariable, 4);
    TimedCall(kNative, kCallGetVariable, 1);
    EXPECT_EQ(stats->GetCallPairCount(), 2u);
    EXPECT_EQ(Total(wrapper, get).count, 2u);
    EXPECT_EQ(Total(wrapper, get).ticks, 5u);
    EXPECT_EQ(Total(0, wrapper).count, 2u);
    EXPECT_EQ(Total(0, wrapper).ticks, 5u);
}

TEST_F(KlyMovieStatsTest, RepeatedHostCallGivenARecordByACallTreeAddsOnceAndDropsIt)
{
    // The second call is the remembered one, but a call tree kept while its inner call
    // ended gave it a record; it ends in flat mode, adds to its pairs once and lets the
    // record go (the fixture reports a record left behind).
    const uint64_t wrapper = Key(kNative, kCallDirectAccess);
    const uint64_t get = Key(kNative, kCallGetVariable);
    TimedCall(kNative, kCallGetVariable, 5);
    // The tree bit is set only while the inner call ends, and is off again when the outer one
    // does. The outer call lasts 2 + 7 = 9 ticks, which gives 5 + 9 + 1 = 15 in the flat pair; the
    // inner 2 ticks get no pair of their own.
    TimedCall(kNative, kCallGetVariable, 7, [&] {
        QvxKlyServer::Current()->SetStateBits(kKlyStateCallTree);
        TimedCall(kNative, kCallDoActions, 2);
        QvxKlyServer::Current()->SetStateBits(0);
    });
    TimedCall(kNative, kCallGetVariable, 1);
    EXPECT_EQ(stats->GetCallDepth(), 0u);
    EXPECT_EQ(Total(wrapper, get).count, 3u);
    EXPECT_EQ(Total(wrapper, get).ticks, 15u);
    EXPECT_EQ(Total(0, wrapper).count, 3u);
    EXPECT_EQ(Total(0, wrapper).ticks, 15u);
    EXPECT_FALSE(stats->GetCallTotal(get, Key(kNative, kCallDoActions), nullptr))
        << "the inner call ended in the tree";
    QvxKlyRefList<QvxKlyCallRecord> roots;
    stats->GetRootCalls(&roots);
    EXPECT_EQ(roots.Size(), 0u);
}

TEST_F(KlyMovieStatsTest, RepeatedHostCallStandsUnderWhatItCallsAndEndsInTheTreeWhenAsked)
{
    // A host call the timers have seen before is started without touching the stack;
    // what happens inside it must still find it there, with its start and its place in
    // the sequence.
    const uint64_t wrapper = Key(kNative, kCallDirectAccess);
    const uint64_t get = Key(kNative, kCallGetVariable);
    TimedCall(kNative, kCallGetVariable, 5);
    uint32_t depthInside = 0;
    TimedCall(kNative, kCallGetVariable, 7, [&] {
        depthInside = stats->GetCallDepth();
        TimedCall(kNative, kCallDoActions, 2);
    });
    // The wrapper and the host call make up the depth of 2, although the inner timer hasn't
    // started yet when it is measured.
    EXPECT_EQ(depthInside, 2u);
    EXPECT_EQ(Total(get, Key(kNative, kCallDoActions)).ticks, 2u);
    EXPECT_EQ(Total(wrapper, get).count, 2u);
    EXPECT_EQ(Total(wrapper, get).ticks, 14u);
    EXPECT_EQ(Total(0, wrapper).ticks, 14u);

    // Seen again, and the tree asked for while it runs: it ends as a root record.
    TimedCall(kNative, kCallGetVariable, 3);
    const uint64_t start = g_now;
    // The lambda runs after the timer has started and before the clock moves, so the call begins
    // in flat mode and ends in tree mode with its original start time.
    TimedCall(kNative, kCallGetVariable, 4, [] { QvxKlyServer::Current()->SetStateBits(kKlyStateCallTree); });
    QvxKlyServer::Current()->SetStateBits(0);
    EXPECT_EQ(Total(wrapper, get).count, 3u) << "the call in the tree added to the flat totals";
    QvxKlyRefList<QvxKlyCallRecord> roots;
    stats->GetRootCalls(&roots);
    ASSERT_EQ(roots.Size(), 1u);
    EXPECT_EQ(roots[0]->m_key, wrapper);
    ASSERT_EQ(roots[0]->m_children.Size(), 1u);
    const QvxKlyCallRecord* call = roots[0]->m_children[0];
    EXPECT_EQ(call->m_key, get);
    EXPECT_EQ(call->m_startTicks, start);
    EXPECT_EQ(call->m_endTicks, start + 4);
    // Four host calls and one inner call: each host call takes two numbers.
    EXPECT_EQ(call->m_sequence, 9u);
    EXPECT_EQ(roots[0]->m_sequence, 8u);
}

TEST_F(KlyMovieStatsTest, HostCallInsideAnotherCallGetsNoWrapper)
{
    // The variable access has a caller already, so it is filed directly under the advance call and
    // no wrapper pair appears. The advance call is outermost but gets no wrapper either.
    TimedCall(kNative, kCallMovieAdvance, 50, [&] { TimedCall(kNative, kCallGetVariable, 7); });
    EXPECT_EQ(stats->GetCallPairCount(), 2u);
    EXPECT_EQ(Total(Key(kNative, kCallMovieAdvance), Key(kNative, kCallGetVariable)).ticks, 7u);
    EXPECT_EQ(Total(0, Key(kNative, kCallMovieAdvance)).ticks, 57u);
    EXPECT_FALSE(stats->GetCallTotal(0, Key(kNative, kCallDirectAccess), nullptr));
}

TEST_F(KlyMovieStatsTest, RecursionCountsEveryLevelButTimesThePairOnce)
{
    // f calls f calls f: the pair (f, f) occurs twice on the stack.
    const uint32_t kind = 7;
    // The levels last 7, 6 and 4 ticks from the outside in. The two inner ones are both the pair
    // (f, f), and adding 6 + 4 would count the innermost 4 ticks twice, so time is added only when
    // the outermost occurrence of the pair ends.
    TimedCall(kind, 40, 1, [&] { TimedCall(kind, 40, 2, [&] { TimedCall(kind, 40, 4); }); });
    QvxKlyMovieStats::CallTotal self = Total(Key(kind, 40), Key(kind, 40));
    EXPECT_EQ(self.count, 2u);
    EXPECT_EQ(self.ticks, 6u) << "only the outermost (f, f) call's 2 + 4 ticks count";
    QvxKlyMovieStats::CallTotal top = Total(0, Key(kind, 40));
    EXPECT_EQ(top.count, 1u);
    EXPECT_EQ(top.ticks, 7u);
}

TEST_F(KlyMovieStatsTest, CallTreeModeKeepsChildrenAndNoFlatTotals)
{
    QvxKlyServer::Current()->SetStateBits(kKlyStateCallTree);
    // The clock moves by 3 and 5 in the children and by 10 in the parent, so the root spans 18
    // ticks. The children must be kept in the order in which they ran.
    TimedCall(kNative, kCallMovieAdvance, 10, [&] {
        TimedCall(kNative, kCallDoActions, 3);
        TimedCall(kNative, kCallAdvanceFrame, 5);
    });
    EXPECT_EQ(stats->GetCallPairCount(), 0u);
    QvxKlyRefList<QvxKlyCallRecord> roots;
    stats->GetRootCalls(&roots);
    ASSERT_EQ(roots.Size(), 1u);
    const QvxKlyCallRecord* advance = roots[0];
    EXPECT_EQ(advance->m_key, Key(kNative, kCallMovieAdvance));
    EXPECT_EQ(advance->m_endTicks - advance->m_startTicks, 18u);
    ASSERT_EQ(advance->m_children.Size(), 2u);
    EXPECT_EQ(advance->m_children[0]->m_key, Key(kNative, kCallDoActions));
    EXPECT_EQ(advance->m_children[1]->m_key, Key(kNative, kCallAdvanceFrame));
    EXPECT_EQ(advance->m_children[1]->m_endTicks - advance->m_children[1]->m_startTicks, 5u);
    EXPECT_LT(advance->m_sequence, advance->m_children[0]->m_sequence);

    // Nested calls count in their own category and in their caller's.
    QvxKlyFrameRecord* record = new QvxKlyFrameRecord();
    stats->FillCategories(record);
    // The categories are filled from the tree here, as there are no flat pairs, and they overlap:
    // the 18 ticks of the advance category include the 3 and 5 counted in the other two. They
    // can't be added up to a frame time.
    EXPECT_EQ(record->GetTicks(kKlyTimeAdvance), 18u);
    EXPECT_EQ(record->GetTicks(kKlyTimeAction), 3u);
    EXPECT_EQ(record->GetTicks(kKlyTimeTimeline), 5u);
    record->Release();
    // The state bits belong to the current server and not to the statistics object, so the test
    // puts them back itself.
    QvxKlyServer::Current()->SetStateBits(0);
}

TEST_F(KlyMovieStatsTest, HostCallInCallTreeModeHangsUnderAWrapperRootWithItsTimes)
{
    QvxKlyServer::Current()->SetStateBits(kKlyStateCallTree);
    uint32_t depthInside = 0;
    TimedCall(kNative, kCallGetVariable, 12, [&] {
        depthInside = stats->GetCallDepth();
        TimedCall(kNative, kCallDoActions, 4);
    });
    EXPECT_EQ(depthInside, 2u) << "the wrapper counts as a call under way";
    EXPECT_EQ(stats->GetCallDepth(), 0u);
    QvxKlyRefList<QvxKlyCallRecord> roots;
    stats->GetRootCalls(&roots);
    ASSERT_EQ(roots.Size(), 1u);
    const QvxKlyCallRecord* wrapper = roots[0];
    EXPECT_EQ(wrapper->m_key, Key(kNative, kCallDirectAccess));
    ASSERT_EQ(wrapper->m_children.Size(), 1u);
    const QvxKlyCallRecord* call = wrapper->m_children[0];
    EXPECT_EQ(call->m_key, Key(kNative, kCallGetVariable));
    EXPECT_EQ(wrapper->m_startTicks, call->m_startTicks);
    EXPECT_EQ(wrapper->m_endTicks, call->m_endTicks);
    // 12 ticks of its own and 4 from the inner call; the wrapper shares start and end, and its
    // number comes directly before that of the call it wraps.
    EXPECT_EQ(call->m_endTicks - call->m_startTicks, 16u);
    EXPECT_EQ(wrapper->m_sequence + 1, call->m_sequence);
    ASSERT_EQ(call->m_children.Size(), 1u);
    EXPECT_EQ(call->m_children[0]->m_key, Key(kNative, kCallDoActions));
    EXPECT_EQ(call->m_children[0]->m_sequence, call->m_sequence + 1);
    QvxKlyServer::Current()->SetStateBits(0);
}

TEST_F(KlyMovieStatsTest, CallTreeSwitchedOnDuringACallStillGetsTheCallWithItsStart)
{
    // The outer call starts while only flat totals are kept; the tree is asked for before
    // its inner call ends, so both end as records, the outer one with its own start.
    TimedCall(kNative, kCallMovieAdvance, 10, [&] {
        // This moves the inner call's start away from the outer one's. The inner call runs from
        // 1005 to 1008 and the outer from 1000 to 1018, so a record that took the moment of
        // switching as its start would be noticed.
        g_now += 5;
        TimedCall(kNative, kCallDoActions, 3, [] { QvxKlyServer::Current()->SetStateBits(kKlyStateCallTree); });
    });
    QvxKlyServer::Current()->SetStateBits(0);
    EXPECT_EQ(stats->GetCallPairCount(), 0u);
    QvxKlyRefList<QvxKlyCallRecord> roots;
    stats->GetRootCalls(&roots);
    ASSERT_EQ(roots.Size(), 1u);
    EXPECT_EQ(roots[0]->m_key, Key(kNative, kCallMovieAdvance));
    EXPECT_EQ(roots[0]->m_startTicks, 1000u);
    EXPECT_EQ(roots[0]->m_endTicks, 1018u);
    ASSERT_EQ(roots[0]->m_children.Size(), 1u);
    EXPECT_EQ(roots[0]->m_children[0]->m_startTicks, 1005u);
    EXPECT_EQ(roots[0]->m_children[0]->m_endTicks, 1008u);

    // Back in flat mode a call that took records while the tree was kept leaves none.
    TimedCall(kNative, kCallMovieAdvance, 2, [&] {
        // The inner call ends in tree mode and the outer in flat mode. The outer call adds 1 + 2 =
        // 3 ticks to its flat pair and its record is discarded, so the single root left is the one
        // from the first half.
        TimedCall(kNative, kCallDoActions, 1, [] { QvxKlyServer::Current()->SetStateBits(kKlyStateCallTree); });
        QvxKlyServer::Current()->SetStateBits(0);
    });
    EXPECT_EQ(Total(0, Key(kNative, kCallMovieAdvance)).ticks, 3u);
    roots.Clear();
    stats->GetRootCalls(&roots);
    EXPECT_EQ(roots.Size(), 1u);
}

TEST_F(KlyMovieStatsTest, CollectStatsWithoutClearAddsTheSameAmountsAgain)
{
    const struct
    {
        uint32_t id;
        uint32_t statId;
        uint64_t ticks;
    } rows[] = {
        {kCallMovieAdvance, 328, 11}, {kCallDoActions, 329, 12},   {kCallAdvanceFrame, 330, 13},
        {kCallProcessInput, 331, 14}, {kCallProcessMouse, 332, 15}, {kCallGetVariable, 334, 16},
        {kCallSetVariable, 335, 17},  {kCallInvoke, 336, 18},       {kCallMovieDisplay, 337, 19},
        {kCallTessellate, 338, 20},   {kCallGradientFillTexture, 339, 21},
    };
    for (const auto& row : rows)
        TimedCall(kNative, row.id, row.ticks);
    // A call of another kind adds to no category.
    TimedCall(9, 1, 1000);

    // The bag works in memory supplied by the caller, aligned for the 64-bit values read back
    // through BagTicks.
    alignas(8) unsigned char storage[2048];
    VStatBag bag(storage, sizeof storage);
    stats->CollectStats(&bag, false);
    for (const auto& row : rows)
        EXPECT_EQ(BagTicks(bag, row.statId), row.ticks) << row.statId;
    EXPECT_EQ(bag.Find(333), nullptr) << "the direct-access total goes into no statistic";
    stats->CollectStats(&bag, false);
    for (const auto& row : rows)
        EXPECT_EQ(BagTicks(bag, row.statId), 2 * row.ticks) << row.statId;

    // Clearing comes after adding: this call still brings the bag to three times the amounts, and
    // the next one finds an empty table and adds nothing. For statistic 328 the four steps give
    // 11, 22, 33 and 33.
    stats->CollectStats(&bag, true);
    EXPECT_EQ(stats->GetCallPairCount(), 0u);
    stats->CollectStats(&bag, false);
    for (const auto& row : rows)
        EXPECT_EQ(BagTicks(bag, row.statId), 3 * row.ticks) << "cleared totals added again: " << row.statId;
}

TEST_F(KlyMovieStatsTest, MovieNameKeepsThePartAfterTheLastSeparatorOfEitherKind)
{
    const struct
    {
        const char* path;
        const char* name;
    } rows[] = {
        {"dir/sub\\movie.swf", "movie.swf"},
        {"dir\\sub/movie.swf", "movie.swf"},
        {"movie.swf", "movie.swf"},
        {"folder/", ""},
        {"", ""},
    };
    for (const auto& row : rows)
    {
        stats->SetMovieName(row.path);
        EXPECT_STREQ(stats->GetMovieName().ToCStr(), row.name) << row.path;
    }
}

TEST_F(KlyMovieStatsTest, SecondRegistrationOfAKeyKeepsTheFirstName)
{
    stats->RegisterFunction(5, 0x120, "first", 40);
    stats->RegisterFunction(5, 0x120, "second", 80);
    // The native names are in place from construction, so a registration under a native key counts
    // as a second one and is ignored. That leaves the 63 native entries plus one new key, 64 in
    // all.
    stats->RegisterFunction(kNative, kCallInvoke, "host override", 0);
    VString name;
    ASSERT_TRUE(stats->GetFunctionName(Key(5, 0x120), &name));
    EXPECT_STREQ(name.ToCStr(), "first");
    ASSERT_TRUE(stats->GetFunctionName(Key(kNative, kCallInvoke), &name));
    EXPECT_STREQ(name.ToCStr(), "QvxMovieRoot::Invoke");
    EXPECT_EQ(stats->GetFunctionCount(), 64u);
}

namespace
{
// Unlike the call clock, this one moves when it is read, by a fixed step.
uint64_t g_rawTicks = 0;
uint64_t FakeRawTicks()
{
    g_rawTicks += 7; // every instruction costs 7 ticks
    return g_rawTicks;
}
} // namespace

TEST_F(KlyMovieStatsTest, SampledInstructionTicksAverageTheTrueCost)
{
    stats->SetSampling(VRandom(12345), &FakeRawTicks);
    g_rawTicks = 0;
    // Unsampled timing answers the exact ticks between calls.
    stats->SampleInstructionTicks(0u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(stats->SampleInstructionTicks(0u), 7u);

    // A null clock leaves the fake one in use, as the exact value of 7 * 50 expected below depends
    // on it. Giving the generator the same seed makes the run repeatable.
    stats->SetSampling(VRandom(12345), nullptr);
    const int kCalls = 200000;
    uint64_t sum = 0;
    int sampled = 0;
    for (int i = 0; i < kCalls; ++i)
    {
        uint64_t ticks = stats->SampleInstructionTicks(50u);
        sum += ticks;
        sampled += ticks != 0;
        if (ticks)
            EXPECT_EQ(ticks, 7u * 50u);
    }
    // One instruction in about n is timed, scaled by n: the total estimates the real
    // cost of all calls.
    const double mean = double(sum) / kCalls;
    // Sampling one call in 51 at 350 ticks gives a mean of about 6.86, which lies within the 5
    // percent allowed around the true 7. The sampling rate itself is checked separately with a
    // margin of 20 percent.
    EXPECT_NEAR(mean, 7.0, 7.0 * 0.05);
    EXPECT_NEAR(double(sampled) / kCalls, 1.0 / 51.0, 0.2 / 51.0);
}

TEST_F(KlyMovieStatsTest, TimersWithoutStatisticsOrBelowTheirLevelReadNoClock)
{
    {
        // A timer without statistics must stay inactive through both its start and its end, so the
        // read counter is checked after the block has closed.
        VCallTimer timer(nullptr, kNative, kCallTessellate);
        EXPECT_FALSE(timer.IsActive());
    }
    EXPECT_EQ(g_clockReads, 0u);
    {
        VCallTimer timer(stats, kNative, kCallExternalInterfaceCallback, kCallExternalInterfaceMinimumLevel);
        EXPECT_FALSE(timer.IsActive()) << "level 0 is below the callback timer's minimum";
    }
    EXPECT_EQ(g_clockReads, 0u);
    EXPECT_EQ(stats->GetCallPairCount(), 0u);

    QvxKlyServer::Current()->SetProfileLevel(1);
    TimedCall(kNative, kCallExternalInterfaceCallback, 4);
    QvxKlyServer::Current()->SetProfileLevel(0);
    // One read at the start and one at the end; more would show up as added cost for each timed
    // call.
    EXPECT_EQ(g_clockReads, 2u);
    EXPECT_EQ(Total(0, Key(kNative, kCallExternalInterfaceCallback)).ticks, 4u);
}

TEST_F(KlyMovieStatsTest, MarkersCountEachText)
{
    stats->AddMarker("frame start");
    stats->AddMarker("frame start");
    stats->AddMarker("other");
    EXPECT_EQ(stats->GetMarkerCount("frame start"), 2u);
    EXPECT_EQ(stats->GetMarkerCount("other"), 1u);
    EXPECT_EQ(stats->GetMarkerCount("missing"), 0u);
}

TEST_F(KlyMovieStatsTest, ViewNumbersStayDistinctWhenThreadsMakeStatisticsAtOnce)
{
    // The outer vector has its full size before a thread starts, so the references the threads
    // hold stay valid. Each thread appends to its own list, which needs no lock, and the lists are
    // read only after the joins.
    std::vector<std::vector<uint32_t>> numbers(4);
    std::vector<std::thread> threads;
    for (auto& list : numbers)
        threads.emplace_back([&list] {
            for (int i = 0; i < 50; ++i)
            {
                QvxKlyMovieStats* made = new QvxKlyMovieStats();
                list.push_back(made->GetViewNumber());
                // The statistics are released straight away, so 200 distinct numbers also show
                // that a number isn't given out again once its owner is gone.
                made->Release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<uint32_t> seen;
    for (const auto& list : numbers)
        seen.insert(list.begin(), list.end());
    EXPECT_EQ(seen.size(), 200u);
}

TEST_F(KlyMovieStatsTest, BufferTimesAreMadeOnceWithTheirLengthAndKeepTotals)
{
    // The call returns with the statistics' lock held, and the caller must unlock it when finished
    // with the array. The times may be read or changed only in between.
    uint64_t* times = stats->GetBufferTimes(3, 0x40, 16);
    ASSERT_NE(times, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(times[i], 0u);
    times[15] += 9;
    stats->GetLock().Unlock();
    // The same key finds the existing array with its 9 ticks; a newly made one would hold zero
    // there.
    times = stats->GetBufferTimes(3, 0x40, 16);
    ASSERT_NE(times, nullptr);
    EXPECT_EQ(times[15], 9u);
    stats->GetLock().Unlock();
}
