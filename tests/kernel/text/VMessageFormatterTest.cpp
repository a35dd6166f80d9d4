/*
 * Checks text formatting through its two front ends, the "{n}" message syntax and the '%' syntax,
 * and through the bounded VSPrintF. One large table sends formats and argument lists through
 * Render into a string and compares exact texts; the tests after it cover the sinks, field number
 * limits, behaviour with little or no memory, custom arguments and formatters that work without a
 * parent. Tests that count or fail allocations use a second fixture with a different heap mode,
 * and there the output goes to stack arrays so that the sink needs no memory of its own.
 */
#include "kernel/text/VMessageFormatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/text/VFormatString.h"
#include "kernel/text/VStringBuffer.h"
#include "tests/support/KernelFixture.h"

namespace
{
class VMessageFormatterTest : public KernelTest
{
};

// Every block is a system allocation of its own, so that failures reach every request.
class VMessageFormatterAllocationTest : public KernelTest
{
protected:
    // gtest constructs the fixture before it calls SetUp, so the mode is already chosen when SetUp
    // runs. Setting it in a test body would come after SetUp.
    VMessageFormatterAllocationTest() { m_mode = VHeapEngineMode::Direct; }
};

enum Driver
{
    kMessage,  // VMessageFormatter with "{n}" fields
    kPrintf,   // VFormatString with '%' conversions
};

// One table row: format rendered with args must give expected exactly. args may hold fewer or more
// values than the format uses; both situations have rows of their own.
struct Case
{
    Driver driver;
    const char* format;
    std::vector<VFormatArg> args;
    const char* expected;
};

// Renders one row into a fresh string, so no row depends on the one before it, and checks the
// returned length against the string's size on the way. The result is built from pointer and size,
// so a stray NUL inside the output makes the comparison fail instead of ending it early.
std::string Render(const Case& c)
{
    VString out;
    size_t length = c.driver == kMessage ? VMessageFormatter::FormatList(out, c.format, c.args.data(), c.args.size())
                                         : VFormatStringList(out, c.format, c.args.data(), c.args.size());
    EXPECT_EQ(length, out.GetSize()) << c.format;
    return std::string(out.ToCStr(), out.GetSize());
}

// Address handed to "%n" in the table. The conversion uses up this argument but stores nothing, so
// the value has to be 0 at the end.
int dummyTarget = 0;
}

// Every documented example, the kept quirks (sign-less hexadecimal, "-00042", 5-bit
// widths, choices, field numbers cut to 8 bits) and the mended cases (64-bit values, long
// binary numbers, zero fill after left-aligned numbers, "%n", "%p").
TEST_F(VMessageFormatterTest, EveryExampleGivesItsExactText)
{
    // Typed as 32 bits on purpose: the argument's width decides the hexadecimal digits. This value
    // gives "80000000", while a 64-bit -1 gives sixteen f's in the "%x" row.
    const int32_t kMin32 = INT32_MIN;
    // Text arguments are referred to, so the strings outlive the table.
    const VString text("text");
    const VString value("value");
    // Widths and precisions keep 5 bits, so 40 acts as 40 - 32 = 8. Zero fill counts a minus sign
    // apart for integers ("05" turns -42 into "-00042", six characters) but counts a plus sign
    // ("+05" gives "+0042") and a double's minus ("08.2" gives "-0002.50"). With "#08" the zeros
    // go in front of the prefix: "00000xff". A base letter must be an option of its own, so "#x"
    // prints 255 in decimal while "x:#" prints "0xff". Choices round a double first: 1.5 picks
    // label 2, and 0.49 picks label 0.
    const Case cases[] = {
        // Fields and literals.
        {kMessage, "{0} + {0} = {1}", {2, 4}, "2 + 2 = 4"},
        {kMessage, "{1}{0}", {"a", "b"}, "ba"},
        {kMessage, "x{}y", {1}, "xy"},
        {kMessage, "x{name}y", {1}, "xy"},
        {kMessage, "ab{0", {1}, "ab"},
        {kMessage, "a}b", {}, "a}b"},
        {kMessage, "100%% {0}", {5}, "100% 5"},
        {kMessage, "%{0}", {5}, "{0}"},
        {kMessage, "50%", {}, "50%"},
        {kMessage, "a%b%%c", {}, "ab%c"},
        {kMessage, "[{3}]", {1, 2}, "[]"},
        {kMessage, "{ 1}", {"a", "b"}, "b"},
        {kMessage, "{0x:4}|{0:4}", {7}, "   7|   7"},
        {kMessage, "{0}", {}, ""},
        {kMessage, "{0}{1}", {"only"}, "only"},
        {kMessage, "{0}", {"a", "surplus"}, "a"},
        {kMessage, "{0}", {static_cast<const char*>(nullptr)}, ""},
        {kMessage, "{0:anything}", {text}, "text"},
        {kMessage, "| {0:4.4} {1:4.4} {2:4.4} |\n", {1.0f, 0.5f, -2.0f}, "| 1.0000 0.5000 -2.0000 |\n"},
        {kMessage, "RGBA: {0} {1} {2} {3}\n", {255, 128, 0, 64}, "RGBA: 255 128 0 64\n"},
        // Field numbers above 254 keep their low 8 bits: 256 names 0, 257 names 1, 255 none.
        {kMessage, "[{256}{257}{255}]", {"zero", "one"}, "[zeroone]"},
        {kMessage, "[{513:x}|{99999999999}]", {255, 7}, "[7|]"},
        // Truth values.
        {kMessage, "{0}/{1}", {true, false}, "true/false"},
        {kMessage, "{0:sw:yes:no}", {true}, "yes"},
        {kMessage, "{0:sw:yes:no}", {false}, "no"},
        {kMessage, "[{0:sw:yes}]", {false}, "[]"},
        {kMessage, "[{0:sw::no}]", {true}, "[]"},
        {kMessage, "{0:x:sw:yes:no}", {true}, "true"},
        // Integers.
        {kMessage, "{0:base:2}", {5}, "101"},
        {kMessage, "{0:base:2:8}", {5}, "101"},
        {kMessage, "{0:base:20}", {5}, "0"},
        {kMessage, "{0:base:8}", {64}, "100"},
        {kMessage, "{0:base}", {42}, "42"},
        {kMessage, "[{0:.0}]", {0}, "[]"},
        {kMessage, "[{0:40}]", {5}, "[       5]"},
        {kMessage, "[{0:5.0}]", {0}, "[     ]"},
        {kMessage, "{0:sep:,}", {1234567}, "1,234,567"},
        {kMessage, "{0:sep:.}", {-1234}, "-1.234"},
        {kMessage, "{0:sep:,:x}", {1234567}, "1,234,567"},
        {kMessage, "{0:05}", {-42}, "-00042"},
        {kMessage, "{0:x}", {255}, "ff"},
        {kMessage, "{0:x:#}", {255}, "0xff"},
        {kMessage, "{0:x:#08}", {255}, "00000xff"},
        {kMessage, "[{0:-6}]", {255}, "[255   ]"},
        {kMessage, "[{0:08}]", {0}, "[       0]"},
        {kMessage, "{0:X}", {-255}, "FF"},
        {kMessage, "{0:#x}", {255}, "255"},
        {kMessage, "{0:X:#}", {255}, "0XFF"},
        {kMessage, "{0:o:#}", {8}, "010"},
        {kMessage, "{0:08}", {42}, "00000042"},
        {kMessage, "[{0:-10}]", {42}, "[42        ]"},
        {kMessage, "{0:4.4}", {42}, "0042"},
        {kMessage, "{0:+}", {42}, "+42"},
        {kMessage, "[{0:+05}]", {0}, "[   +0]"},
        {kMessage, "{0:+05}", {42}, "+0042"},
        {kMessage, "[{0: }]", {42}, "[ 42]"},
        {kMessage, "[{0: }]", {-42}, "[-42]"},
        {kMessage, "[{0: }]", {42u}, "[42]"},
        {kMessage, "[{0: :x}]", {255}, "[ ff]"},
        {kMessage, "{0}", {4294967295u}, "4294967295"},
        {kMessage, "{0}", {kMin32}, "-2147483648"},
        {kMessage, "{0:x}", {kMin32}, "80000000"},
        {kMessage, "{0}", {INT64_MIN}, "-9223372036854775808"},
        {kMessage, "{0}", {UINT64_MAX}, "18446744073709551615"},
        {kMessage, "{0:x}", {uint64_t(0x123456789ABCDEFull)}, "123456789abcdef"},
        {kMessage, "{0:sep:,}", {INT64_MAX}, "9,223,372,036,854,775,807"},
        // Long binary numbers keep every digit.
        {kMessage, "{0:base:2}", {0xFFFFFFFFu}, "11111111111111111111111111111111"},
        {kMessage, "{0:base:2}", {UINT64_MAX},
         "1111111111111111111111111111111111111111111111111111111111111111"},
        // Left alignment pads with spaces, never with digits.
        {kMessage, "[{0:x:-08}]", {255}, "[ff      ]"},
        // Choices.
        {kMessage, "{0:sw:0:none:1:one:many}", {0}, "none"},
        {kMessage, "{0:sw:0:none:1:one:many}", {1}, "one"},
        {kMessage, "{0:sw:0:none:1:one:many}", {7}, "many"},
        {kMessage, "[{0:sw:0:none}]", {7}, "[]"},
        {kMessage, "{0:sw:1:first:1:second:other}", {1}, "second"},
        {kMessage, "{0:sw:0:zero:-1:minus}", {-1}, "-1"},
        {kMessage, "{0:sw:4294967295:all:other}", {-1}, "all"},
        {kMessage, "{0:sw:1x:one:other}", {1}, "one"},
        {kMessage, "{0:4:sw:1:one:other}", {1}, "one"},
        {kMessage, "{0:sw:1:one:2:two:other}", {1.5}, "two"},
        {kMessage, "{0:sw:1:one:other}", {-1.5}, "other"},
        {kMessage, "{0:sw:0:zero:other}", {0.49}, "zero"},
        // Doubles.
        {kMessage, "{0}", {1.5}, "1.500000"},
        {kMessage, "{0}", {1.5f}, "1.500000"},
        {kMessage, "{0:4.4}", {3.14159}, "3.1416"},
        {kMessage, "{0:e}", {1.5}, "1.500000e+000"},
        {kMessage, "{0:E}", {1.5}, "1.500000E+000"},
        {kMessage, "{0:.2:e}", {-12345.678}, "-1.23e+004"},
        {kMessage, "{0:e}", {1e300}, "1.000000e+300"},
        {kMessage, "{0:g}", {1e20}, "1e+020"},
        {kMessage, "{0:G}", {1e-5}, "1E-005"},
        {kMessage, "{0:g}", {0.25}, "0.25"},
        {kMessage, "{0:f}", {2.0}, "2.000000"},
        {kMessage, "{0:+.2}", {2.5}, "+2.50"},
        {kMessage, "[{0:-8.1}]", {2.5}, "[2.5     ]"},
        {kMessage, "[{0:08.2}]", {-2.5}, "[-0002.50]"},
        {kMessage, "{0:#.0}", {3.0}, "3."},
        {kMessage, "{0:sep:,}", {1234.5}, "1234.500000"},
        {kMessage, "[{0:40.40}]", {1.0}, "[1.00000000]"},
        // printf-style.
        {kPrintf, "port %d\n", {7534}, "port 7534\n"},
        {kPrintf, "%6.2f", {2.5}, "  2.50"},
        {kPrintf, "%08.3f", {-3.14159}, "-003.142"},
        {kPrintf, "[%-5d]", {42}, "[42   ]"},
        {kPrintf, "%05d", {-42}, "-00042"},
        {kPrintf, "%+d %i", {7, -7}, "+7 -7"},
        {kPrintf, "%u", {4294967295u}, "4294967295"},
        {kPrintf, "%x %X %o", {255, 255, 8}, "ff FF 10"},
        {kPrintf, "%#x", {255}, "0xff"},
        {kPrintf, "%x", {-1}, "ffffffff"},
        {kPrintf, "%x", {int64_t(-1)}, "ffffffffffffffff"},
        {kPrintf, "%d", {INT64_MIN}, "-9223372036854775808"},
        {kPrintf, "%ld %lld %hd", {INT64_MAX, int64_t(-5), 3}, "9223372036854775807 -5 3"},
        {kPrintf, "%5ld|", {12}, "   12|"},
        {kPrintf, "%d", {4294967295u}, "-1"},
        {kPrintf, "%e", {1.5}, "1.500000e+000"},
        {kPrintf, "%E %G", {1.5, 1e-10}, "1.500000E+000 1E-010"},
        {kPrintf, "%g", {100000.0}, "100000"},
        {kPrintf, "%f", {2}, "2.000000"},
        {kPrintf, "%d", {2.9}, "2"},
        {kPrintf, "%s=%s", {"key", value}, "key=value"},
        {kPrintf, "[%5s]", {"ab"}, "[ab]"},
        {kPrintf, "%s", {12}, "12"},
        {kPrintf, "100%%", {}, "100%"},
        {kPrintf, "50%", {}, "50%"},
        {kPrintf, "%%d", {1}, "%d"},
        {kPrintf, "a%", {}, "a%"},
        {kPrintf, "a%5", {1}, "a"},
        {kPrintf, "%d %d", {1}, "1 "},
        {kPrintf, "[%d]", {"text"}, "[]"},
        {kPrintf, "%p", {reinterpret_cast<const void*>(uintptr_t(0xdeadbeef12))}, "deadbeef12"},
        {kPrintf, "%p", {nullptr}, "0"},
        {kPrintf, "a%nb%d", {&dummyTarget, 5}, "ab5"},
    };
    // The format is added to the failure message because the row itself is not named there;
    // without it a mismatch in so long a table is hard to place.
    for (const Case& c : cases)
        EXPECT_EQ(Render(c), c.expected) << "format \"" << c.format << '"';
    // "a%n" has written one character when the conversion is reached, so a store in the manner of
    // standard printf would have left 1 here.
    EXPECT_EQ(dummyTarget, 0);
}

// A string sink is replaced, not extended: "old" is gone after the first call. The new text's
// block has to come from the heap the string belongs to, which matters for strings that live in a
// child heap.
TEST_F(VMessageFormatterTest, StringSinkTakesTheTextInItsOwnHeap)
{
    VString plain = "old";
    EXPECT_EQ(VMessageFormatter::Format(plain, "{0}-{1}", "a", 1), 3u);
    EXPECT_STREQ(plain.ToCStr(), "a-1");

    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("FormatSink", VHeapDesc{});
    ASSERT_NE(heap, nullptr);
    {
        // This string's block lies in the child heap, so the inner scope ends the string before
        // the heap is released below.
        VStringInHeap inHeap(heap);
        VMessageFormatter::Format(inHeap, "value {0}", 42);
        EXPECT_STREQ(inHeap.ToCStr(), "value 42");
        // The owner is looked up from the block's address, so this shows where the memory really
        // came from, not just which heap the string names.
        EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(inHeap.GetData()), heap);
        // An empty text leaves the empty string.
        VMessageFormatter::Format(inHeap, "{name}");
        EXPECT_TRUE(inHeap.IsEmpty());
    }
    heap->Release();
}

// Unlike a string, a buffer keeps its text and the output goes behind it. The return value counts
// the characters of that call alone: 4 for "0042" and 5 for ", y=7", which with the 2 of "x=" make
// 11.
TEST_F(VMessageFormatterTest, BufferSinkAppendsToWhatItHolds)
{
    VStringBuffer buffer;
    buffer.AppendText("x=");
    EXPECT_EQ(VMessageFormatter::Format(buffer, "{0:4.4}", 42), 4u);
    EXPECT_EQ(VFormatString(buffer, ", y=%d", 7), 5u);
    EXPECT_STREQ(buffer.ToCStr(), "x=0042, y=7");
    EXPECT_EQ(buffer.GetSize(), 11u);
}

// The result is the length of the whole text even when it was cut, so a result equal to or above
// the array size tells the caller about the cut. Here 10 is returned for an array of 8, which
// holds 7 characters and the NUL.
TEST_F(VMessageFormatterTest, CharArraySinkCutsAndReportsTheFullLength)
{
    char array[8];
    std::memset(array, '#', sizeof array);
    EXPECT_EQ(VMessageFormatter::Format(array, "{0}", "0123456789"), 10u);
    EXPECT_STREQ(array, "0123456");

    // A text that fits gets its NUL right after it.
    char wide[16];
    // The fill character makes a write past the terminator visible; with zeros in the array a
    // missing or misplaced NUL could pass unnoticed.
    std::memset(wide, '#', sizeof wide);
    EXPECT_EQ(VFormatString(wide, "%d", 12345), 5u);
    // Six bytes are compared, so the NUL at index 5 is part of the check. The byte after it must
    // still hold the fill character.
    EXPECT_EQ(std::string(wide, 6), std::string("12345\0", 6));
    EXPECT_EQ(wide[6], '#');

    // Exactly size - 1 characters fit.
    char exact[4];
    EXPECT_EQ(VMessageFormatter::Format(exact, "abc"), 3u);
    EXPECT_STREQ(exact, "abc");

    // Size 1 holds only the NUL; size 0 receives nothing at all.
    char one[2] = {'#', '#'};
    // The array has two bytes but the sink is told of one, so the second byte is a guard. The
    // result is still 1, the length of "5".
    EXPECT_EQ(VMessageFormatter::Format(VFormatSink(one, 1), "{0}", 5), 1u);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[1], '#');
    char none = '#';
    // With size 0 there is no room even for the NUL. The pointer is valid, so a wrong write would
    // show up in the variable instead of crashing.
    EXPECT_EQ(VMessageFormatter::Format(VFormatSink(&none, 0), "{0}", 5), 1u);
    EXPECT_EQ(none, '#');
}

// Many pieces continue in the piece array; many doubles continue past the arena into
// the heap. Everything is released with the formatter (the fixture checks for leaks).
TEST_F(VMessageFormatterTest, LongMessagesOutgrowPiecesAndArena)
{
    // Forty fields with literals around them go far beyond the 8 fields and 8 literals that the
    // inline pieces hold.
    std::string format;
    std::string expected;
    std::vector<VFormatArg> args;
    for (int i = 0; i < 40; ++i)
    {
        // Adds "<{0:.1}>", "<{1:.1}>" and so on. A half is exact in binary, so one decimal shows
        // it without rounding: i = 7 must give "<7.5>".
        format += "<{" + std::to_string(i) + ":.1}>";
        args.push_back(VFormatArg(i + 0.5));
        expected += "<" + std::to_string(i) + ".5>";
    }
    VString out;
    EXPECT_EQ(VMessageFormatter::FormatList(out, format.c_str(), args.data(), args.size()), expected.size());
    EXPECT_EQ(std::string(out.ToCStr()), expected);
}

// Arguments past 255 do not wrap round onto the first field numbers.
TEST_F(VMessageFormatterTest, SurplusArgumentsNeverBindAgain)
{
    VString out;
    // The steps that the static Format calls wrap, taken one by one: Parse splits the format,
    // successive BindArgument calls fill argument numbers 0, 1, 2 and so on, and Finish completes
    // the text. The sink is therefore read after Finish.
    VMessageFormatter formatter(out);
    // 254 is the highest number that can name an argument. 255 stands for no argument, so the last
    // field stays empty however many values are bound.
    formatter.Parse("{0}|{254}|{255}");
    // 600 values pass 256 and 512, where a counter cut to 8 bits would be back at 0. The value 256
    // or 512 would then replace the "0" expected in the first field.
    for (int i = 0; i < 600; ++i)
        formatter.BindArgument(i);
    formatter.Finish();
    EXPECT_STREQ(out.ToCStr(), "0|254|");
    // "0|254|" has six characters: the empty last field adds none.
    EXPECT_EQ(formatter.GetResultLength(), 6u);
}

// The pieces and the argument formatters of an everyday message fit in the formatter
// itself: not one heap block is asked for.
TEST_F(VMessageFormatterAllocationTest, TypicalMessageAllocatesNothing)
{
    char out[128];
    // Counted just before the two calls, so blocks taken while the fixture was set up do not
    // matter.
    const size_t before = Allocator().AllocCalls();
    VMessageFormatter::Format(out, "file {0}: tag {1} at {2:x:#}, length {3}", "a.swf", 12, 0x40u, int64_t(1) << 33);
    VFormatString(out, "%s: %d of %u\n", "done", -1, 7u);
    EXPECT_EQ(Allocator().AllocCalls(), before);
    // The second call started again at the front of the array, so nothing of the longer first
    // message may show.
    EXPECT_STREQ(out, "done: -1 of 7\n");
}

// When no memory can be had the fields stay empty and the literals that have room
// still render; nothing crashes or leaks.
TEST_F(VMessageFormatterAllocationTest, FormattersThatCannotBeAllocatedLeaveTheirFieldsEmpty)
{
    std::string format;
    // Gives "{0};{1};" up to "{23};", that is 24 fields and 24 literals, three times what the
    // inline pieces hold.
    for (int i = 0; i < 24; ++i)
        format += "{" + std::to_string(i) + "};";
    std::vector<VFormatArg> args(24, VFormatArg(0.25));
    char out[512];
    // The format and the arguments are built before this point. From here until the reset,
    // requests to the test allocator fail, so the window holds nothing but the call under test.
    Allocator().FailAfter(0);
    size_t length = VMessageFormatter::FormatList(out, format.c_str(), args.data(), args.size());
    // Reset before the checks and the teardown, so that they run with a working allocator.
    Allocator().FailAfter(-1);
    // The inline pieces hold the first 8 fields and 8 literals; one double fits the
    // arena, the others needed the heap.
    EXPECT_STREQ(out, "0.250000;;;;;;;;");
    // The length counts what was rendered: 8 characters of "0.250000" and 8 semicolons, 16 in all.
    // The pieces that found no room add nothing.
    EXPECT_EQ(length, std::strlen(out));
}

// A custom argument is a maker function with an untyped object pointer. The maker receives the
// message formatter and returns a VFormatter, whose GetText supplies the text of the field.
TEST_F(VMessageFormatterTest, CustomArgumentsMakeTheirOwnFormatter)
{
    struct Point
    {
        int x, y;
    };
    // A formatter the way another subsystem would add one: it owns its text.
    struct PointFormatter : VFormatter
    {
        // The text is made once, here, and GetText hands out a range that points into this object.
        // The formatter must therefore live until the message has been written.
        PointFormatter(VMessageFormatter* parent, const Point& p) : VFormatter(parent)
        {
            // VSPrintF returns -1 for a cut text, which would turn into a huge size_t. That cannot
            // happen here: two 32-bit numbers take at most 11 characters each, and with the 4 of
            // "(, )" that makes 26, below the 32 of the array.
            m_length = static_cast<size_t>(VSPrintF(m_text, sizeof m_text, "(%d, %d)", p.x, p.y));
        }
        VStringRange GetText() const override { return VStringRange(m_text, m_length); }
        char m_text[32];
        size_t m_length;
    };
    const Point point{3, -4};
    auto make = [](VMessageFormatter& parent, const void* object) -> VFormatter* {
        // The cast relies on Custom being given a Point below, since nothing checks the type
        // behind the pointer. The object is made through the parent, and this code does not delete
        // it.
        return parent.NewFormatter<PointFormatter>(&parent, *static_cast<const Point*>(object));
    };
    VString out;
    VMessageFormatter::Format(out, "at {0}", VFormatArg::Custom(make, &point));
    EXPECT_STREQ(out.ToCStr(), "at (3, -4)");
}

// Other subsystems build texts from a parentless integer formatter.
TEST_F(VMessageFormatterTest, ParentlessIntegerFormatterIsATextSource)
{
    // Without a message formatter the caller does the steps: set base and case, call Convert, then
    // ask for the length and copy the text. Settings made after Convert would come too late for
    // the text it has made.
    VIntegerFormatter hex(nullptr, 0x1A2Bu);
    hex.SetBase(16);
    hex.SetUpperCase(true);
    hex.Convert();
    VString text(hex, hex.GetTextLength());
    EXPECT_STREQ(text.ToCStr(), "1A2B");

    VDoubleFormatter real(nullptr, 0.5);
    // Without this setting a double shows six decimals, as "1.500000" does in the table; with 2
    // the value 0.5 becomes "0.50".
    real.Spec().precision = 2;
    real.Convert();
    VString fromDouble(real, real.GetTextLength());
    EXPECT_STREQ(fromDouble.ToCStr(), "0.50");
}

// "sw" without a formatter of messages to make the choice leaves the field empty
// instead of printing the number.
TEST(VFormatterTest, ChoiceWithoutParentRendersNothing)
{
    VIntegerFormatter number(nullptr, 1);
    EXPECT_EQ(number.ParseOptions(VStringRange("sw:1:one")), nullptr);
    // The value 1 matches the label 1, yet neither "one" nor "1" may appear, even after Convert
    // has run.
    number.Convert();
    EXPECT_EQ(number.GetTextLength(), 0u);
}

// A cut is reported as -1 here, not as the full length that the array sink returns. "value 12345"
// has 11 characters, so 12 bytes are the smallest size that works; with 11 the text ends after
// "value 1234".
TEST(VSPrintFTest, CountsOrReportsTheCut)
{
    struct Row
    {
        size_t size;
        const char* expectedText;
        int expectedResult;
    };
    const Row rows[] = {
        {16, "value 12345", 11},
        {12, "value 12345", 11},
        {11, "value 1234", -1},
        {1, "", -1},
    };
    for (const Row& row : rows)
    {
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        // The array has 16 bytes in every row; just the size passed on differs, so the fill behind
        // a short size is still memory of this test.
        EXPECT_EQ(VSPrintF(buffer, row.size, "value %d", 12345), row.expectedResult) << row.size;
        EXPECT_STREQ(buffer, row.expectedText) << row.size;
    }
    char untouched = '#';
    // Size 0 gives -1 and writes nothing, not even the NUL.
    EXPECT_EQ(VSPrintF(&untouched, 0, "x"), -1);
    EXPECT_EQ(untouched, '#');
}

// Exponents have three digits where standard printf would print two, and the padding is worked out
// after that. "1.500e+000" has 10 characters, so "%15.3e" adds 5 spaces; "-1.5e+000" has 9, so
// "%012.1e" puts 3 zeros behind the sign. Infinity has no exponent and is just padded to its
// width.
TEST(VSPrintFTest, ExponentsHaveThreeDigitsAndWidthsCountThem)
{
    struct Row
    {
        const char* format;
        double value;
        const char* expected;
    };
    const Row rows[] = {
        {"%e", 1.5, "1.500000e+000"},
        {"%E", -1.5e-7, "-1.500000E-007"},
        {"%.2e", 1e100, "1.00e+100"},
        {"[%15.3e]", 1.5, "[     1.500e+000]"},
        {"[%-12.1e]", 1.5, "[1.5e+000    ]"},
        {"[%012.1e]", -1.5, "[-0001.5e+000]"},
        {"[%+.1e]", 1.5, "[+1.5e+000]"},
        {"%g", 1e-5, "1e-005"},
        {"%g", 123.0, "123"},
        {"%G", 2.5e30, "2.5E+030"},
        {"%f", 2.5, "2.500000"},
        {"[%8.3f]", 2.5, "[   2.500]"},
        {"[%10e]", HUGE_VAL, "[       inf]"},
    };
    for (const Row& row : rows)
    {
        char buffer[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The compiler cannot check a format that is not a literal, so each row's format must take
        // exactly one double.
        int n = VSPrintF(buffer, sizeof buffer, row.format, row.value);
#pragma GCC diagnostic pop
        EXPECT_STREQ(buffer, row.expected) << row.format;
        EXPECT_EQ(n, static_cast<int>(std::strlen(row.expected))) << row.format;
    }
}

TEST(VSPrintFTest, IntegersTextsAndRefusedStores)
{
    char buffer[128];
    int stored = 99;
    // Declared long long because "%lld" requires that very type, while int64_t is plain long on
    // some platforms.
    long long big = INT64_MIN;
    // "%n" has to use up &stored although it writes nothing. If it skipped the argument, "%*d"
    // would take the pointer as its width instead of 4, and the 9 would no longer be the value
    // printed.
    EXPECT_EQ(VSPrintF(buffer, sizeof buffer, "%d|%5s|%-3c|%lld|%zu|%x|%n%%|%*d", -7, "ab", 'z', big, size_t(1) << 40,
                       255u, &stored, 4, 9),
              static_cast<int>(std::strlen("-7|   ab|z  |-9223372036854775808|1099511627776|ff|%|   9")));
    EXPECT_STREQ(buffer, "-7|   ab|z  |-9223372036854775808|1099511627776|ff|%|   9");
    EXPECT_EQ(stored, 99);
}
