/*
 * The tests pin down how a resource id is split and printed: the low 16 bits are the index and the
 * bits above them the type. The text is one letter followed by the index in hex without leading
 * zeros.
 */
#include "loader/resource/QvxResourceIdent.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/KernelFixture.h"

namespace
{
class QvxResourceIdentTest : public KernelTest
{
};
}

TEST_F(QvxResourceIdentTest, TextFormTakesTheTypeLetterAndTheUpperCaseHexIndex)
{
    // A letter of 0 means it is chosen from the type, so 0x50012 (type 5, index 0x12) gives G12;
    // with 'S' it becomes S12.
    struct Case
    {
        uint32_t id;
        char letter;
        const char* text;
    } cases[] = {
        {0x50012, 0, "G12"}, {0x9000A, 0, "FA"}, {0x42, 0, "I42"}, {0x6FFFF, 0, "FFFFF"},
        {0x0, 0, "I0"},      {0x1ABCD, 0, "IABCD"}, {0x42, 'S', "S42"}, {0x50012, 'S', "S12"},
    };
    for (const Case& c : cases)
    {
        char buffer[32];
        size_t length = QvxResourceIdent(c.id).FormatText(buffer, sizeof buffer, c.letter);
        EXPECT_STREQ(buffer, c.text) << std::hex << c.id;
        EXPECT_EQ(length, std::strlen(c.text));
        EXPECT_STREQ(QvxResourceIdent(c.id).ToText(c.letter).ToCStr(), c.text);
    }
}

TEST_F(QvxResourceIdentTest, TextIsCutToTheBufferAndNeverOverrunsIt)
{
    char buffer[4] = {'x', 'x', 'x', 'x'};
    // The returned length counts what was written, not the full IABCD: size 3 leaves two
    // characters and the terminator.
    size_t length = QvxResourceIdent(0xABCD).FormatText(buffer, 3);
    EXPECT_EQ(length, 2u);
    EXPECT_STREQ(buffer, "IA");
    EXPECT_EQ(buffer[3], 'x');
    EXPECT_EQ(QvxResourceIdent(0x42).FormatText(buffer, 1), 0u);
    EXPECT_EQ(buffer[0], '\0');
}

TEST_F(QvxResourceIdentTest, IdsSplitIntoTypeAndIndex)
{
    QvxResourceIdent id(0x9FFFF);
    EXPECT_EQ(id.GetType(), 9u);
    EXPECT_EQ(id.Index(), 0xFFFFu);
    EXPECT_EQ(QvxResourceIdent::Make(5, 0x12), 0x50012u);
}
