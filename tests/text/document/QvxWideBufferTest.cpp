/*
 * Exercises a UTF-16 buffer that begins in storage supplied with it and moves to a heap block when
 * a text no longer fits. The tests follow it through growth, shrinking, assignment, trimming and a
 * failed allocation. Throughout, the length excludes a terminating NUL that the buffer keeps right
 * after the text, so a capacity of n units holds at most n - 1 characters.
 */
#include "text/document/QvxWideBuffer.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/KernelFixture.h"

namespace
{
class QvxWideBufferTest : public KernelTest
{
};

TEST_F(QvxWideBufferTest, ResizeMovesToTheHeapOnlyPastTheInlineStorage)
{
    QvxWideBufferInline<512> buffer;
    // 511 characters and the NUL fill the 512 inline units exactly; one more character needs 513
    // and forces the move.
    ASSERT_TRUE(buffer.Resize(511));
    EXPECT_TRUE(buffer.IsInline());
    EXPECT_EQ(buffer.Data()[511], 0);
    // A marker written before the move, to prove that growing copies the old contents.
    buffer.Data()[0] = u'q';
    ASSERT_TRUE(buffer.Resize(512));
    EXPECT_FALSE(buffer.IsInline());
    EXPECT_EQ(buffer.Length(), 512u);
    EXPECT_EQ(buffer.Data()[0], u'q');
    EXPECT_EQ(buffer.Data()[512], 0);
    // Shrinking keeps the block; Free returns to the inline storage.
    ASSERT_TRUE(buffer.Resize(3));
    EXPECT_FALSE(buffer.IsInline());
    buffer.Free();
    EXPECT_TRUE(buffer.IsInline());
    EXPECT_EQ(buffer.Length(), 0u);
}

TEST_F(QvxWideBufferTest, ManyAppendsGrowTheBlockGeometrically)
{
    QvxWideBufferInline<8> buffer;
    uint32_t moves = 0;
    for (uint32_t n = 1; n <= 20000; ++n)
    {
        const char16_t* before = buffer.Data();
        ASSERT_TRUE(buffer.Resize(n));
        // Adds 1 when the address changed. `before` is only compared, never read, because a move
        // may already have released its block.
        moves += buffer.Data() != before;
        buffer.Data()[n - 1] = char16_t(u'a' + n % 26);
    }
    // Growth by half again each time: about twenty moves, not one per append.
    EXPECT_LT(moves, 40u);
    // 20000 % 26 is 6, so the last character is "g". It and the NUL after it show that the final
    // block really reaches that far.
    EXPECT_EQ(buffer.Data()[19999], char16_t(u'a' + 20000 % 26));
    EXPECT_EQ(buffer.Data()[20000], 0);
}

TEST_F(QvxWideBufferTest, AssignTakesTheLengthUpToTheNulForMinusOne)
{
    QvxWideBufferInline<4> buffer;
    struct Case
    {
        ptrdiff_t count;
        std::u16string expected;
    };
    // Only -1 means "up to the NUL"; the other negative counts give an empty text instead of being
    // taken as a huge length.
    const Case cases[] = {{-1, u"hello"}, {2, u"he"}, {0, u""}, {-2, u""}, {-100, u""}};
    for (const Case& c : cases)
    {
        ASSERT_TRUE(buffer.Assign(u"hello", c.count));
        EXPECT_EQ(std::u16string(buffer.Data(), buffer.Length()), c.expected) << c.count;
        EXPECT_EQ(buffer.Data()[buffer.Length()], 0) << c.count;
    }
    // A text inside the buffer itself.
    ASSERT_TRUE(buffer.Assign(u"abcdef", -1));
    // Source and destination share one block, so the source must be read before that block is
    // released or overwritten. Three units from index 2 of "abcdef" are "cde".
    ASSERT_TRUE(buffer.Assign(buffer.Data() + 2, 3));
    EXPECT_EQ(std::u16string(buffer.Data(), buffer.Length()), u"cde");
}

TEST_F(QvxWideBufferTest, TrimmingLineEndsKeepsACountedNul)
{
    struct Case
    {
        std::u16string text;
        std::u16string expected;
    };
    // The texts with a NUL inside are built with an explicit length, since a plain literal would
    // end at it. In the second row five units, a, b, CR, LF and NUL, shrink to three: the line end
    // goes, the NUL stays.
    const Case cases[] = {
        {u"ab\r\n", u"ab"},
        {std::u16string(u"ab\r\n\0", 5), std::u16string(u"ab\0", 3)},
        {std::u16string(u"\n\0", 2), std::u16string(u"\0", 1)},
        {u"a\nb", u"a\nb"},
        {u"\r\r", u""},
        {u"", u""},
    };
    for (const Case& c : cases)
    {
        QvxWideBufferInline<16> buffer;
        // Passes the real size, not -1, so that a counted NUL gets into the buffer.
        ASSERT_TRUE(buffer.Assign(c.text.data(), ptrdiff_t(c.text.size())));
        buffer.TrimTrailingLineEnds();
        EXPECT_EQ(std::u16string(buffer.Data(), buffer.Length()), c.expected);
        EXPECT_EQ(buffer.Data()[buffer.Length()], 0);
    }
}

TEST_F(QvxWideBufferTest, BufferWithoutInlineStorageUsesTheHeap)
{
    QvxWideBuffer buffer(nullptr, 0);
    EXPECT_EQ(buffer.Data(), nullptr);
    // Even an empty text needs one unit for its NUL, so a resize to 0 has to allocate here.
    ASSERT_TRUE(buffer.Resize(0));
    ASSERT_NE(buffer.Data(), nullptr);
    EXPECT_EQ(buffer.Data()[0], 0);
    ASSERT_TRUE(buffer.Assign(u"xy", -1));
    EXPECT_EQ(std::u16string(buffer.Data(), buffer.Length()), u"xy");
}

TEST_F(QvxWideBufferTest, FailedGrowthLeavesTheBufferAsItWas)
{
    QvxWideBufferInline<4> buffer;
    ASSERT_TRUE(buffer.Assign(u"abc", -1));
    // Makes the next allocation fail; -1 switches this off again straight after the call, so that
    // nothing later is affected. The size asked for is far past the inline units, so Resize cannot
    // avoid allocating.
    Allocator().FailAfter(0);
    const bool grown = buffer.Resize(50000000);
    Allocator().FailAfter(-1);
    EXPECT_FALSE(grown);
    EXPECT_EQ(std::u16string(buffer.Data(), buffer.Length()), u"abc");
    EXPECT_TRUE(buffer.IsInline());
}
} // namespace
