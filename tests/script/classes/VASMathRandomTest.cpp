/*
 * Checks the script machine's random numbers against an independent transcription of the
 * generator, and checks their recording and playback. A draw normally steps the process-wide
 * VRandom::Global; a playback state installed on the root either stores each draw as decimal text
 * under "random" or supplies the numbers from such texts and leaves the generator alone. The tests
 * copy the generator before drawing and step the copy to predict results, so the copy must be
 * taken after seeding and before the first draw. Since the generator is shared by the process, the
 * fixture saves and restores it.
 */
#include "script/classes/VASMathRandom.h"

#include <string>
#include <vector>

#include "kernel/math/VRandom.h"
#include "script/vm/VASClassServices.h"
#include "tests/script/classes/NumericClassFixture.h"
#include "tests/support/fakes/FakeScriptRoot.h"
#include "tests/support/recording/RecordingPlaybackState.h"

namespace
{
// The generator's step written out again, word for word, with 64-bit arithmetic, over
// a copy of a generator's state.
struct TranscribedStep
{
    // The words are below 2^32 but kept in 64 bits, so that a product plus carry fits without
    // loss.
    uint64_t q[8];
    uint64_t c;
    uint64_t i;
    int wraps = 0;  // times step 4 was taken

    // The state is copied, so stepping this reference does not disturb the generator it came from.
    explicit TranscribedStep(const VRandom& from)
    {
        for (unsigned k = 0; k < 8; ++k)
            q[k] = from.GetStateWord(k);
        c = from.GetCarry();
        i = from.GetIndex();
    }

    // With q[i] = 1 and c = 0, t is 716514398, the new carry is 0 and x is 716514398. The stored
    // and returned word is 4294967294 - 716514398 = 3578452896.
    uint32_t Next()
    {
        // 1. i = (i + 1) AND 7.
        i = (i + 1) & 7;
        // 2. t = Q[i] x 716514398 + c.
        uint64_t t = q[i] * 716514398ull + c;
        // 3. c = high 32 bits of t; x = low 32 bits of t + c, modulo 2^32.
        c = t >> 32;
        uint64_t x = ((t & 0xFFFFFFFFull) + c) & 0xFFFFFFFFull;
        // 4. When the addition wrapped (x < c): x + 1 and c + 1.
        if (x < c)
        {
            // A sum reduced modulo 2^32 is smaller than an addend just when it wrapped. For a low
            // half of 0xFFFFFFFF and c = 2, x is 1, which is below 2, so x becomes 2 and c becomes
            // 3.
            ++wraps;
            x = (x + 1) & 0xFFFFFFFFull;
            c = (c + 1) & 0xFFFFFFFFull;
        }
        // 5. Q[i] = 0xFFFFFFFE - x, modulo 2^32.
        q[i] = (0xFFFFFFFEull - x) & 0xFFFFFFFFull;
        return uint32_t(q[i]);
    }
};

// Carry and index count as state too: two generators with equal words but a different index would
// go on to draw different numbers.
bool SameGenerator(const VRandom& a, const VRandom& b)
{
    for (unsigned k = 0; k < 8; ++k)
        if (a.GetStateWord(k) != b.GetStateWord(k))
            return false;
    return a.GetCarry() == b.GetCarry() && a.GetIndex() == b.GetIndex();
}
}  // namespace

class VASMathRandomTest : public NumericClassTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first because the fake root is built from its runtime and log.
        NumericClassTest::SetUp();
        m_savedGenerator = VRandom::Global;
        root = new FakeScriptRoot(&Runtime(), log);
        playback = new RecordingPlaybackState();
    }
    void TearDown() override
    {
        // The root goes before the playback state it may point to, and the base fixture goes last
        // because the root was built on its runtime.
        delete root;
        playback->Release();
        VRandom::Global = m_savedGenerator;
        NumericClassTest::TearDown();
    }

    FakeScriptRoot* root = nullptr;
    RecordingPlaybackState* playback = nullptr;

private:
    VRandom m_savedGenerator;
};

TEST_F(VASMathRandomTest, DrawsFollowTheTranscribedGeneratorStepsForFixedSeeds)
{
    for (uint32_t seed : {1u, 0xDEADBEEFu, 0xFFFFFFFFu})
    {
        VRandom::Global.Seed(seed);
        TranscribedStep reference(VRandom::Global);
        // Enough draws that the carry-overflow branch of step 4 is taken too.
        for (int n = 0; n < 5000; ++n)
            ASSERT_EQ(VAS_GenerateRandom(root), reference.Next()) << "seed " << seed << " draw " << n;
        // This guards the test itself: without at least one wrap the comparison above would say
        // nothing about step 4.
        EXPECT_GT(reference.wraps, 0) << "seed " << seed;
    }
    // Math.random is that draw divided by the largest 32-bit number.
    VRandom::Global.Seed(7);
    TranscribedStep reference(VRandom::Global);
    for (int n = 0; n < 4; ++n)
    {
        VASVariant result = CallClosure(Member(Global("Math"), "random").GetClosure(), nullptr, {});
        // The divisor is 4294967295 and not 2^32, so the largest possible draw would map to
        // exactly 1.
        EXPECT_EQ(result.ToNumber(ctx), double(reference.Next()) / 4294967295.0);
    }
}

TEST_F(VASMathRandomTest, PlaybackStateRecordsDecimalTextsAndPlaysThemBackWithoutStepping)
{
    struct Row
    {
        const char* label;
        bool install;
        bool playingBack;
        std::vector<std::string> stored;  // texts under "random" before the draws
        std::vector<uint32_t> expected;   // played-back results (empty: the generator's)
        int draws;
    };
    const Row rows[] = {
        {"no state", false, false, {}, {}, 3},
        {"recording", true, false, {}, {}, 3},
        {"playing back", true, true, {"4294967295", "0", "123"}, {4294967295u, 0u, 123u}, 3},
        // Leading digits count; too many saturate; nothing stored (or left) reads 0.
        {"odd texts", true, true, {" 42x", "+7", "99999999999", "", "abc"}, {42u, 7u, 4294967295u, 0u, 0u, 0u}, 6},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.label);
        // A new state for each row starts with no texts and zero read and write counts, so one row
        // cannot affect the next.
        playback->Release();
        playback = new RecordingPlaybackState();
        playback->playingBack = row.playingBack;
        if (!row.stored.empty())
            playback->texts["random"] = row.stored;
        root->playbackState = row.install ? playback : nullptr;
        VRandom::Global.Seed(99);
        // This copy marks the point before the draws. It predicts the results of the generator
        // rows and proves for the playback rows that nothing stepped.
        VRandom generator = VRandom::Global;

        std::vector<uint32_t> drawn;
        for (int n = 0; n < row.draws; ++n)
            drawn.push_back(VAS_GenerateRandom(root));

        if (row.playingBack)
        {
            // The "odd texts" row draws six times from five texts, so its last 0 comes from an
            // exhausted list.
            EXPECT_EQ(drawn, row.expected);
            EXPECT_TRUE(SameGenerator(VRandom::Global, generator)) << "playback stepped the generator";
            EXPECT_EQ(playback->writes, 0);
            continue;
        }
        std::vector<uint32_t> steps;
        std::vector<std::string> texts;
        for (int n = 0; n < row.draws; ++n)
        {
            steps.push_back(generator.NextRandom());
            // A recording is compared as text: each draw must be stored as plain decimal digits,
            // in the order drawn.
            texts.push_back(std::to_string(steps.back()));
        }
        EXPECT_EQ(drawn, steps);
        EXPECT_EQ(playback->reads, 0);
        if (row.install)
            EXPECT_EQ(playback->texts["random"], texts);
        else
            EXPECT_EQ(playback->writes, 0);
    }
}

TEST_F(VASMathRandomTest, ARecordedRunPlaysBackThroughMathRandomAndTheRootsRandomInt)
{
    root->playbackState = playback;
    root->drawRandom = true;
    VASClosureRef random = Member(Global("Math"), "random").GetClosure();
    std::vector<double> recorded;
    for (int n = 0; n < 4; ++n)
        recorded.push_back(CallClosure(random, nullptr, {}).ToNumber(ctx));
    uint32_t recordedInt = root->RandomInt(1000);
    // Four calls of Math.random and one RandomInt leave five texts, so both kinds of draw go
    // through the same recorded stream.
    ASSERT_EQ(playback->texts["random"].size(), 5u);

    playback->playingBack = true;
    // Reading has to restart at the first text, and the calls below must repeat the recorded
    // order, since the texts do not tell which caller drew them.
    playback->Rewind();
    VRandom generator = VRandom::Global;
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(CallClosure(random, nullptr, {}).ToNumber(ctx), recorded[size_t(n)]) << n;
    EXPECT_EQ(root->RandomInt(1000), recordedInt);
    // What is recorded is the full draw, before the reduction to the range. A stored 123456 would
    // give 456.
    EXPECT_EQ(recordedInt, std::stoul(playback->texts["random"][4]) % 1000);
    EXPECT_TRUE(SameGenerator(VRandom::Global, generator));
}
