/*
 * Checks that the atomic OR and AND hand back the word as it is after the change, and that eight
 * threads each toggling a bit of their own undo nobody else's bits.
 */
#include "kernel/thread/VAtomic.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(VAtomicTest, ConcurrentSetsAndClearsOfDifferentBitsAreNotLost)
{
    std::atomic<uint32_t> word{0xF0000000u};
    std::vector<std::thread> threads;
    for (unsigned bit = 0; bit < 8; ++bit)
        threads.emplace_back([&word, bit] {
            for (int n = 0; n < 20000; ++n)
            {
                ASSERT_NE(VAtomic::OrFlags(word, 1u << bit) & (1u << bit), 0u);
                ASSERT_EQ(VAtomic::AndFlags(word, ~(1u << bit)) & (1u << bit), 0u);
            }
            VAtomic::OrFlags(word, 1u << bit);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(word.load(), 0xF00000FFu);
    // 0xF00000FF & 0x0F0000F0 leaves 0xF0.
    EXPECT_EQ(VAtomic::AndFlags(word, 0x0F0000F0u), 0x000000F0u);
    EXPECT_EQ(VAtomic::OrFlags(word, 0x2u), 0x000000F2u);
}
