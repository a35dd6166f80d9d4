/*
 * Checks the random generator against fixed numbers, and against a second implementation run side
 * by side for 20000 draws per seed. A seed fills eight state words, and each draw then replaces
 * one of them in turn while a carry passes from draw to draw. Since every draw depends on the
 * earlier ones, the words, the carry and the index all have to match.
 */
#include "kernel/math/VRandom.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// The generator written out again from its description, as a check on the real one.
struct ReferenceCmwc
{
    uint32_t q[8];
    uint32_t c = 362436;
    // Next advances the index before using it, so starting at 7 makes the first draw use word 0.
    uint32_t i = 7;

    explicit ReferenceCmwc(uint32_t x)
    {
        // Each word is the previous one scrambled again. Seed 1 gives 8193 after the first step
        // and 270369 after the last. A seed of 0 would leave every word 0.
        for (auto& word : q)
        {
            x = x ^ static_cast<uint32_t>(x << 13);
            x = x ^ (x >> 17);
            x = x ^ static_cast<uint32_t>(x << 5);
            word = x;
        }
    }

    uint32_t Next()
    {
        i = (i + 1) & 7;
        // The multiplication has to be done in 64 bits: the upper half becomes the next carry, and
        // the largest possible product plus carry still fits.
        uint64_t t = static_cast<uint64_t>(q[i]) * 716514398ull + c;
        c = static_cast<uint32_t>(t >> 32);
        uint32_t x = static_cast<uint32_t>(t & 0xFFFFFFFFull) + c;
        // A sum smaller than one of its terms means the 32-bit addition wrapped, so the lost carry
        // is added back to both values.
        if (x < c)
        {
            x += 1;
            c += 1;
        }
        q[i] = 0xFFFFFFFEu - x;
        return q[i];
    }
};
}

TEST(VRandomTest, SeedOneFillsTheXorshiftSequenceAndResetsCarryAndIndex)
{
    VRandom random(5);
    // Moves carry and index off their starting values, so Seed has to restore them as well as the
    // words.
    random.NextRandom();
    random.Seed(1);
    const uint32_t expected[8] = {270369u,     67634689u,  2647435461u, 307599695u,
                                  2398689233u, 745495504u, 632435482u,  435756210u};
    for (unsigned k = 0; k < 8; ++k)
        EXPECT_EQ(random.GetStateWord(k), expected[k]) << k;
    EXPECT_EQ(random.GetCarry(), 362436u);
    EXPECT_EQ(random.GetIndex(), 7u);
}

TEST(VRandomTest, SeedOneDrawsTheMultiplyWithCarrySequenceStartingAtQ0)
{
    VRandom random(1);
    // The first draws, worked out by hand from the seed.
    const uint32_t first[5] = {1218205676u, 4208184373u, 2262166687u, 3267713255u, 1031917732u};
    for (uint32_t value : first)
        EXPECT_EQ(random.NextRandom(), value);
    // Five draws take the index from 7 round to 0 and on to 4.
    EXPECT_EQ(random.GetIndex(), 4u);
}

TEST(VRandomTest, LongSequencesMatchTheReferenceIncludingCarryOverflow)
{
    for (uint32_t seed : {1u, 2u, 0x12345678u, 0xFFFFFFFFu, 1000u})
    {
        VRandom random(seed);
        ReferenceCmwc reference(seed);
        int wraps = 0;
        for (int n = 0; n < 20000; ++n)
        {
            const uint32_t carryBefore = reference.c;
            // Works out the coming step from the reference's state before Next changes it, purely
            // to count wrapped additions. That proves the rare branch was exercised.
            const uint64_t t = static_cast<uint64_t>(reference.q[(reference.i + 1) & 7]) * 716514398ull + carryBefore;
            if (static_cast<uint32_t>(t) + static_cast<uint32_t>(t >> 32) < static_cast<uint32_t>(t >> 32))
                ++wraps;
            ASSERT_EQ(random.NextRandom(), reference.Next()) << "seed " << seed << " draw " << n;
            ASSERT_EQ(random.GetCarry(), reference.c);
        }
        EXPECT_GT(wraps, 0) << "the sequence never took the carry-overflow step";
    }
}

TEST(VRandomTest, EqualSeedsGiveEqualSequencesAndOtherSeedsDiffer)
{
    VRandom a(42), b(42), c(43);
    int differences = 0;
    for (int n = 0; n < 100; ++n)
    {
        const uint32_t va = a.NextRandom();
        EXPECT_EQ(va, b.NextRandom());
        differences += va != c.NextRandom();
    }
    // Leaves room for a few chance matches between different seeds.
    EXPECT_GT(differences, 90);
}

TEST(VRandomTest, ProcessGeneratorIsSeededBeforeMain)
{
    // An unseeded (all-zero) state would draw 0xFFFFFFFE - carry forever.
    bool anyStateWord = false;
    for (unsigned k = 0; k < 8; ++k)
        anyStateWord |= VRandom::Global.GetStateWord(k) != 0;
    EXPECT_TRUE(anyStateWord);
    // A draw rewrites the carry, so this counts on none having been made from Global earlier in
    // the process.
    EXPECT_EQ(VRandom::Global.GetCarry(), 362436u);
}
