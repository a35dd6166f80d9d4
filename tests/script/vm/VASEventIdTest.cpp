/*
 * Pins down how an event code maps to its handler's name and builtin number, which fields a new
 * event starts with, and how a key event becomes a button key code. Codes up to 0x800000 are
 * single bits, while the load codes from 0x1000000 on count upwards, so the two ranges are looked
 * up differently. A code outside the table shares the unknown entry with code 0.
 */
#include "script/vm/VASEventId.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/script/vm/ScriptFixture.h"

namespace
{

class VASEventIdTest : public ScriptTest
{
};

TEST_F(VASEventIdTest, EveryCodeNamesItsHandlerAndOthersAreUnknown)
{
    const struct
    {
        uint32_t code;
        const char* name;
    } cases[] = {
        {0x1, "onLoad"}, {0x2, "onEnterFrame"}, {0x4, "onUnload"}, {0x8, "onMouseMove"},
        {0x10, "onMouseDown"}, {0x20, "onMouseUp"}, {0x40, "onKeyDown"}, {0x80, "onKeyUp"},
        {0x100, "onData"}, {0x200, "@initialize@"}, {0x400, "onPress"}, {0x800, "onRelease"},
        {0x1000, "onReleaseOutside"}, {0x2000, "onRollOver"}, {0x4000, "onRollOut"}, {0x8000, "onDragOver"},
        {0x10000, "onDragOut"}, {0x20000, "@keyPress@"}, {0x40000, "onConstruct"}, {0x80000, "onPressAux"},
        {0x100000, "onReleaseAux"}, {0x200000, "onReleaseOutsideAux"}, {0x400000, "onDragOverAux"},
        {0x800000, "onDragOutAux"}, {0x1000000, "onLoadStart"}, {0x1000000 + 1, "onLoadError"},
        {0x1000000 + 2, "onLoadProgress"}, {0x1000000 + 3, "onLoadInit"}, {0x1000000 + 4, "onSockClose"},
        {0x1000000 + 5, "onSockConnect"}, {0x1000000 + 6, "onSockData"}, {0x1000000 + 7, "onSockXML"},
        {0x1000000 + 8, "onXMLLoad"}, {0x1000000 + 9, "onXMLData"},
        // Several bits: the highest names the event.
        {0x401, "onPress"}, {0x800001, "onDragOutAux"},
        {0, "<unknown>"}, {0x1000000 + 10, "<unknown>"}, {0x1000000 + 16, "<unknown>"}, {0xFFFFFFFF, "<unknown>"},
    };
    for (const auto& c : cases)
    {
        VASEventId event(c.code);
        VASAtom name = event.GetHandlerName(Runtime().GetBuiltins());
        EXPECT_STREQ(name.GetText(), c.name) << std::hex << c.code;
        // Name and index are separate lookups and must agree, for unknown codes too.
        EXPECT_EQ(name, Runtime().GetBuiltin(event.GetHandlerIndex())) << std::hex << c.code;
    }
}

TEST_F(VASEventIdTest, HandlerIndicesAreTheBuiltinNumbersOfTheTable)
{
    // Row n of the table, n = 1 + the highest bit, or 25 + i for the load codes; the
    // numbers are where the handler tables of saved state look the names up.
    const int indices[35] = {46,  100, 102, 101, 105, 103, 104, 107, 108, 109, 99,  91,
                             92,  93,  94,  95,  96,  97,  98,  110, 121, 122, 123, 124,
                             125, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120};
    for (uint32_t n = 0; n < 35; ++n)
    {
        // Row 7 gives 1 << 6 = 0x40, the key-down code, with index 107; row 25 gives kLoadStart
        // itself, index 111; row 34 gives kLoadStart + 9, index 120.
        uint32_t code = n == 0 ? 0 : n <= 24 ? 1u << (n - 1) : VASEventId::kLoadStart + (n - 25);
        EXPECT_EQ(int(VASEventId(code).GetHandlerIndex()), indices[n]) << "row " << n;
    }
    // Past the ten load codes the lookup must fall back to the index of row 0 instead of running
    // off the table.
    EXPECT_EQ(int(VASEventId(VASEventId::kLoadStart + 16).GetHandlerIndex()), 46);
}

TEST_F(VASEventIdTest, ConstructionLeavesNoControllerAndZeroFields)
{
    VASEventId event(VASEventId::kKeyDown);
    EXPECT_EQ(event.code, 0x40u);
    EXPECT_EQ(event.charCode, 0u);
    EXPECT_EQ(event.keyCode, 0);
    EXPECT_EQ(event.asciiCode, 0);
    // No controller is marked by 255, not by zero like the other fields.
    EXPECT_EQ(event.controllerIndex, 255);
    EXPECT_EQ(event.mouseOver, 0);
    EXPECT_EQ(event.flags, 0);
}

TEST_F(VASEventIdTest, KeysMapToButtonKeyPressCodes)
{
    // Some keys have a code of their own whatever their character: 46 with character 127 gives 6.
    // Other keys pass their character on: 65 with 97 gives 97. Without a usable character the
    // answer is 0.
    const struct
    {
        int16_t key;
        uint8_t ascii;
        uint8_t expected;
    } cases[] = {
        {8, 8, 8},    {9, 9, 18},  {13, 13, 13}, {27, 27, 19}, {33, 0, 16}, {34, 0, 17}, {35, 0, 4},
        {36, 0, 3},   {37, 0, 1},  {38, 0, 14},  {39, 0, 2},   {40, 0, 15}, {45, 0, 5},  {46, 127, 6},
        {65, 97, 97}, {32, 32, 32}, {112, 0, 0} /* a function key */, {200, 10, 0} /* a control character */,
        {-1, 200, 200},
    };
    for (const auto& c : cases)
    {
        VASEventId event(VASEventId::kKeyDown);
        event.keyCode = c.key;
        event.asciiCode = c.ascii;
        // The character is widened to int so that a failure prints its number rather than a raw
        // byte.
        EXPECT_EQ(event.GetButtonKeyCode(), c.expected) << c.key << "/" << int(c.ascii);
    }
}

} // namespace
