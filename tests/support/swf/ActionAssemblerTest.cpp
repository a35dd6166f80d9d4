/*
 * Checks the bytes ActionAssembler produces against hand-written ones. A table pairs a lambda that
 * writes actions with the bytes it should yield; a loop runs each lambda on a fresh assembler and
 * compares content and size, naming the case on a mismatch. Two further tests cover the tag bodies
 * with their record offsets, and the report made for a jump whose label was never placed. That
 * last test swaps the process-wide kit failure handler, so it has to put one back before it ends.
 */
#include "tests/support/swf/ActionAssembler.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/KitFailure.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using A = ActionAssembler;

// Fills a separate assembler for use as a nested block, so its labels and offsets count from its
// own first byte and not from the enclosing code.
ActionAssembler Body(const std::function<void(ActionAssembler&)>& write)
{
    ActionAssembler a;
    write(a);
    return a;
}

struct Case
{
    const char* name;
    std::function<void(ActionAssembler&)> write;
    Bytes expected; // written by hand from the action record layout
};

} // namespace

TEST(ActionAssemblerTest, RecordsMatchTheActionRecordLayout)
{
    // Declared outside the table because one lambda captures it by reference and passes its
    // address; it has to live until the loop below has run.
    const uint16_t bias = 3;
    const Case cases[] = {
        {"push every item type, double high word first",
         [](A& a) {
             // The length 0x21 is 33 bytes of items, type bytes included. The double 0.1 is
             // 0x3FB999999999999A: its high word comes first as 99 99 B9 3F, then its low word as
             // 9A 99 99 99, each little-endian.
             a.Push({A::Item::String("a"), A::Item::Float(1.0f), A::Item::Null(), A::Item::Undefined(),
                     A::Item::Register(2), A::Item::Bool(true), A::Item::Double(0.1), A::Item::Int(-2),
                     A::Item::Pool(5), A::Item::Pool16(0x1234)});
         },
         {0x96, 0x21, 0x00, 0x00, 'a',  0x00, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x02, 0x03, 0x04, 0x02,
          0x05, 0x01, 0x06, 0x99, 0x99, 0xB9, 0x3F, 0x9A, 0x99, 0x99, 0x99, 0x07, 0xFE, 0xFF, 0xFF,
          0xFF, 0x08, 0x05, 0x09, 0x34, 0x12}},
        {"constant pool",
         [](A& a) { a.ConstantPool({"x", "yz"}); },
         {0x88, 0x07, 0x00, 0x02, 0x00, 'x', 0x00, 'y', 'z', 0x00}},
        {"forward jump counts from the next record",
         [](A& a) {
             // The jump ends at byte 5 and the label lands at 6, after the one-byte trace, so the
             // stored offset is 1.
             A::Label l = a.NewLabel();
             a.Jump(l);
             a.Trace();
             a.Mark(l);
             a.End();
         },
         {0x99, 0x02, 0x00, 0x01, 0x00, 0x26, 0x00}},
        {"backward if",
         [](A& a) {
             // The label is at 0 and the five-byte branch ends at 6, so the offset is -6, stored
             // as FA FF.
             A::Label l = a.NewLabel();
             a.Mark(l);
             a.Trace();
             a.If(l);
         },
         {0x26, 0x9D, 0x02, 0x00, 0xFA, 0xFF}},
        {"raw branch offsets",
         [](A& a) {
             a.JumpBy(-32768);
             a.IfBy(7);
         },
         {0x99, 0x02, 0x00, 0x00, 0x80, 0x9D, 0x02, 0x00, 0x07, 0x00}},
        {"define function, code size is the body",
         [](A& a) {
             // The record length 8 covers the name, parameter count, parameter and code size. The
             // two body bytes follow the record and are counted only by the code size.
             a.DefineFunction("f", {"a"}, Body([](A& b) {
                                  b.Trace();
                                  b.Return();
                              }));
         },
         {0x9B, 0x08, 0x00, 'f', 0x00, 0x01, 0x00, 'a', 0x00, 0x02, 0x00, 0x26, 0x3E}},
        {"define function 2 with register and named parameters",
         [](A& a) { a.DefineFunction2("g", 3, 0x0015, {{1, "p"}, {0, "q"}}, Body([](A& b) { b.Return(); })); },
         {0x8E, 0x0F, 0x00, 'g', 0x00, 0x02, 0x00, 0x03, 0x15, 0x00, 0x01, 'p', 0x00, 0x00, 'q', 0x00, 0x01,
          0x00, 0x3E}},
        {"labels of a nested body resolve inside it",
         [](A& a) {
             a.DefineFunction("", {}, Body([](A& b) {
                                  // The jump ends at the label, so its offset is 0 inside the
                                  // five-byte body, however many header bytes stand before it.
                                  A::Label l = b.NewLabel();
                                  b.Jump(l);
                                  b.Mark(l);
                              }));
         },
         {0x9B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00, 0x99, 0x02, 0x00, 0x00, 0x00}},
        {"try, catch in a register, finally",
         [](A& a) {
             // Flags 0x07 combine catch (1), finally (2) and catch in register (4). The three
             // sizes come next, then the register, and the bodies follow in try, catch, finally
             // order.
             A tryBody = Body([](A& b) { b.Throw(); });
             A catchBody = Body([](A& b) { b.Trace(); });
             A finallyBody = Body([](A& b) { b.Pop(); });
             a.Try(A::CatchTarget::Register(1), tryBody, &catchBody, &finallyBody);
         },
         {0x8F, 0x08, 0x00, 0x07, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x2A, 0x26, 0x17}},
        {"try, catch in a name, no finally",
         [](A& a) {
             A tryBody = Body([](A& b) {
                 b.Trace();
                 b.Trace();
             });
             // Left empty on purpose: passing a pointer sets the catch flag even though the catch
             // size is 0, while the null finally leaves its flag clear.
             A catchBody;
             a.Try(A::CatchTarget::Name("e"), tryBody, &catchBody, nullptr);
         },
         {0x8F, 0x09, 0x00, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 'e', 0x00, 0x26, 0x26}},
        {"with", [](A& a) { a.With(Body([](A& b) { b.Trace(); })); }, {0x94, 0x02, 0x00, 0x01, 0x00, 0x26}},
        {"actions with fields",
         [&bias](A& a) {
             a.StoreRegister(3);
             a.GotoFrame(5);
             a.GetUrl("u", "t");
             a.WaitForFrame(2, 1);
             a.SetTarget("s");
             a.GotoLabel("l");
             a.WaitForFrame2(4);
             a.GetUrl2(0x40);
             // With a bias the flags are 3 and two more bytes follow; without one the record
             // shrinks to a single flag byte.
             a.GotoFrame2(true, &bias);
             a.GotoFrame2(false, nullptr);
         },
         {0x87, 0x01, 0x00, 0x03, 0x81, 0x02, 0x00, 0x05, 0x00, 0x83, 0x04, 0x00, 'u', 0x00, 't', 0x00,
          0x8A, 0x03, 0x00, 0x02, 0x00, 0x01, 0x8B, 0x02, 0x00, 's', 0x00, 0x8C, 0x02, 0x00, 'l', 0x00,
          0x8D, 0x01, 0x00, 0x04, 0x9A, 0x01, 0x00, 0x40, 0x9F, 0x03, 0x00, 0x03, 0x03, 0x00, 0x9F, 0x01,
          0x00, 0x00}},
        {"actions by code: short ones are one byte, long ones carry a length",
         [](A& a) {
             a.Action(0x47);
             // Codes from 0x80 up carry a 16-bit length even without a payload, hence the two zero
             // bytes after 0x9E.
             a.Action(0x9E);
             a.Action(0xC0, {1, 2});
             a.GetMember();
             a.CallMethod();
         },
         {0x47, 0x9E, 0x00, 0x00, 0xC0, 0x02, 0x00, 0x01, 0x02, 0x4E, 0x52}},
        {"a cut record keeps its declared length",
         [](A& a) {
             a.Push({A::Item::String("abc")});
             // The argument is the number of bytes kept, not removed: four of the eight stay, and
             // the length field still says 5.
             a.CutLastRecord(4);
             a.Trace();
         },
         {0x96, 0x05, 0x00, 0x00, 0x26}},
        {"a branch cut inside its offset is not patched past the end",
         [](A& a) {
             A::Label l = a.NewLabel();
             a.Mark(l);
             a.Jump(l);
             // Keeps only the code and length, so the offset field is gone by the time labels are
             // resolved; patching it would write beyond the buffer.
             a.CutLastRecord(3);
         },
         {0x99, 0x02, 0x00}},
        {"raw bytes", [](A& a) { a.Raw({0x96, 0xFF, 0xFF}); }, {0x96, 0xFF, 0xFF}},
    };
    for (const Case& c : cases)
    {
        ActionAssembler a;
        c.write(a);
        EXPECT_EQ(a.Bytes(), c.expected) << c.name;
        EXPECT_EQ(a.Size(), c.expected.size()) << c.name;
    }
}

TEST(ActionAssemblerTest, TagBodiesAndRecordStarts)
{
    ActionAssembler a;
    a.Push({A::Item::Int(1)});
    a.Trace();
    a.End();
    // The push takes eight bytes (three of header, five of payload), which puts the trace at 8 and
    // the end at 9 in the record starts below.
    EXPECT_EQ(a.DoActionBody(), (Bytes{0x96, 0x05, 0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x26, 0x00}));
    // The init form puts the 16-bit id, low byte first, before the same code.
    EXPECT_EQ(a.DoInitActionBody(0x0102), (Bytes{0x02, 0x01, 0x96, 0x05, 0x00, 0x07, 0x01, 0x00, 0x00, 0x00, 0x26, 0x00}));
    EXPECT_EQ(a.RecordStarts(), (std::vector<size_t>{0, 8, 9}));
}

namespace
{
// Shared between the handler and the test, so the test clears it before installing the handler.
std::vector<std::string> g_failures;
void CollectFailure(const std::string& message)
{
    g_failures.push_back(message);
}
// What the test programs' main installs: a kit failure fails the running test.
void FailTest(const std::string& message)
{
    ADD_FAILURE() << message;
}
} // namespace

TEST(ActionAssemblerTest, BranchToUnplacedLabelIsReportedNotGuessed)
{
    ActionAssembler a;
    A::Label l = a.NewLabel();
    a.Jump(l);
    g_failures.clear();
    SetKitFailureHandler(CollectFailure);
    // Resolving labels happens here, so this call has to sit between the two handler changes. The
    // expectations come after FailTest is installed, and the unresolved offset stays 0.
    Bytes bytes = a.Bytes();
    SetKitFailureHandler(FailTest);
    EXPECT_EQ(g_failures.size(), 1u);
    EXPECT_EQ(bytes, (Bytes{0x99, 0x02, 0x00, 0x00, 0x00}));
}
