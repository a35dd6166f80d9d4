/*
 * Checks the text that VAS_DisassembleAction prints for an action record and the byte count it
 * returns. DisassembleOne makes a single call and DisassembleAll walks a whole stream, both
 * writing to a fresh CapturingLog whose text they return. EveryActionKind builds one stream that
 * two tests share: one compares its full text with a file on disk, the other cuts and shortens its
 * records in turn. The other tests spell out short inputs with their exact text, mostly records
 * whose fields run past the declared length or the data.
 */
#include "script/vm/actions/VASDisassembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/ActionAssembler.h"

namespace
{

using Item = ActionAssembler::Item;

const char* const kGoldenPath = VARARERAZ_SOURCE_DIR "/tests/script/vm/data/Disassembly.txt";

// Disassembles record after record, stepping by what each one spans.
std::string DisassembleAll(const std::vector<uint8_t>& code)
{
    CapturingLog log;
    VASLogChannel out{&log, kQvxLogActionParse};
    size_t at = 0;
    while (at < code.size())
    {
        size_t span = VAS_DisassembleAction(out, code.data() + at, code.size() - at);
        // A zero span would leave the offset where it is and repeat the same call for good, so the
        // walk ends and returns the text gathered so far.
        if (span == 0)
            break;
        at += span;
    }
    return log.Text();
}

std::string DisassembleOne(const uint8_t* bytes, size_t size, size_t* span = nullptr)
{
    CapturingLog log;
    VASLogChannel out{&log, kQvxLogActionParse};
    size_t used = VAS_DisassembleAction(out, bytes, size);
    if (span)
        *span = used;
    return log.Text();
}

// A record's text ends its line, unless its last push item has a type byte the machine
// does not know, which prints nothing after its tabs.
bool EndsItsLine(const std::string& text)
{
    if (text.empty())
        return false;
    // The size test comes first because size() - 2 is unsigned: on a one-character text it would
    // wrap to a huge position and compare would throw.
    return text.back() == '\n' || (text.size() >= 2 && text.compare(text.size() - 2, 2, "\t\t") == 0);
}

// Every action kind the machine names, each field format, unknown codes and nested bodies.
std::vector<uint8_t> EveryActionKind()
{
    // Adding, removing or reordering actions here changes the golden text too, so the file at
    // kGoldenPath has to be regenerated with it.
    ActionAssembler a;
    const uint8_t plainCodes[] = {
        0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14,
        0x15, 0x17, 0x18, 0x1C, 0x1D, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B,
        0x2C, 0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41,
        0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52,
        0x53, 0x54, 0x55, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
        0x01, 0x16, 0x7F, // unknown codes below 0x80
    };
    for (uint8_t code : plainCodes)
        a.Action(code);
    // 513 is 0x0201, two different bytes, so reading them in the wrong order would give 258 and
    // show up in the text.
    a.GotoFrame(513);
    a.GetUrl("http://example.com/", "_blank");
    a.StoreRegister(3);
    a.ConstantPool({"alpha", "", "gamma delta"});
    a.WaitForFrame(7, 2);
    a.SetTarget("/clip");
    a.GotoLabel("intro");
    a.WaitForFrame2(4);
    a.Push({Item::String("hi"), Item::Float(1.5f), Item::Null(), Item::Undefined(), Item::Register(1),
            Item::Bool(true), Item::Double(-2.25), Item::Int(-7), Item::Pool(4), Item::Pool16(300)});
    a.Raw({0x96, 0x03, 0x00, 0x0A, 0x02, 0x03}); // an unknown item type between known ones
    ActionAssembler back;
    ActionAssembler::Label top = back.NewLabel();
    back.Mark(top);
    back.Action(0x07);
    back.Jump(top);
    a.GetUrl2(0x82);
    ActionAssembler body2;
    body2.Push({Item::Register(2)});
    body2.Return();
    // The flags 0x1D5 go above 0xFF, so both of their bytes carry set bits.
    a.DefineFunction2("area", 4, 0x1D5, {{1, "w"}, {2, "h"}, {0, "unit"}}, body2);
    ActionAssembler body;
    body.Trace();
    a.DefineFunction("show", {"text", "level"}, body);
    // No name characters, no parameters and an empty body: the smallest function record.
    a.DefineFunction("", {}, ActionAssembler());
    ActionAssembler tryBody, catchBody, finallyBody;
    tryBody.Throw();
    catchBody.Pop();
    finallyBody.Action(0x06);
    a.Try(ActionAssembler::CatchTarget::Name("e"), tryBody, &catchBody, &finallyBody);
    a.Try(ActionAssembler::CatchTarget::Register(5), tryBody, &catchBody, nullptr);
    ActionAssembler withBody;
    withBody.Action(0x45);
    a.With(withBody);
    uint16_t bias = 2;
    a.GotoFrame2(true, &bias);
    a.GotoFrame2(false, nullptr);
    a.Action(0x9E);
    ActionAssembler::Label after = a.NewLabel();
    // Both branches aim at the same mark: the If has to skip the 5-byte Jump record, while the
    // Jump has nothing left to skip and gets offset 0.
    a.If(after);
    a.Jump(after);
    a.Mark(after);
    // Offsets count from the end of the jump record, which is 5 bytes long, so -5 points back at
    // its own start. The walk steps by span and does not follow branches, so it still moves on.
    a.JumpBy(-5);
    a.Action(0xA0, {0x01, 0xFF});   // unknown code with fields
    a.Action(0xC8);                  // unknown code, no fields
    a.Action(0x87, {});              // store_register with its byte missing
    a.Action(0x99, {0x01});          // goto with half its offset
    a.End();
    std::vector<uint8_t> code = a.Bytes();
    std::vector<uint8_t> loop = back.Bytes();
    // The backward loop comes after the end record, so its text appears only if the walk carries
    // on past that record to the end of the data.
    code.insert(code.end(), loop.begin(), loop.end());
    return code;
}

TEST(VASDisassemblerTest, EveryActionKindMatchesTheCheckedInText)
{
    std::string text = DisassembleAll(EveryActionKind());
    if (std::getenv("VARARERAZ_UPDATE_GOLDEN"))
    {
        // The temporary stream is closed at the end of this statement, so the read below sees the
        // new file. A run with the variable set therefore compares the text with itself; only a
        // run without it can detect a change.
        std::ofstream(kGoldenPath, std::ios::binary) << text;
    }
    std::ifstream file(kGoldenPath, std::ios::binary);
    ASSERT_TRUE(file.good()) << "missing " << kGoldenPath;
    std::stringstream golden;
    golden << file.rdbuf();
    EXPECT_EQ(text, golden.str());
}

TEST(VASDisassemblerTest, PushOfATextAndARegisterPrintsOneLinePerItem)
{
    ActionAssembler a;
    a.Push({Item::String("hi"), Item::Register(1)});
    std::vector<uint8_t> code = a.Bytes();
    size_t span = 0;
    EXPECT_EQ(DisassembleOne(code.data(), code.size(), &span), "push_data      \n\t\t\"hi\"\n\t\treg[1]\n");
    // The text item takes 4 bytes (type, h, i, NUL) and the register item 2, so with the 3-byte
    // header the span is 9.
    EXPECT_EQ(span, code.size());
}

TEST(VASDisassemblerTest, FieldsAndStringsStopAtTheRecordAndTheDataEnd)
{
    struct Row
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* text;
        // Bytes the record takes: 3 plus its declared length, or the data size if that is smaller.
        // A declared 0xFFFF with 5 bytes present gives 5.
        size_t span;
    };
    // What a cut field prints depends on the record. A push string without its NUL still prints
    // the characters it has, while a pool string without one becomes an error line that ends the
    // list, so a count of 9 with one string present gives one string and one error. A cut number
    // prints no value: an int with 2 of its 4 bytes leaves just the tabs and the line end.
    const Row rows[] = {
        // The NUL after the record's end is not the string's: it ends with the record.
        {"push string past the record", {0x96, 0x03, 0x00, 0x00, 'h', 'i', 'X', 0x00},
         "push_data      \n\t\t\"hi\"\n", 6},
        {"push string past the data", {0x96, 0x10, 0x00, 0x00, 'h', 'i'}, "push_data      \n\t\t\"hi\"\n", 6},
        {"push length past the data", {0x96, 0xFF, 0xFF, 0x04, 0x01}, "push_data      \n\t\treg[1]\n", 5},
        {"push int cut", {0x96, 0x03, 0x00, 0x07, 0x01, 0x02, 0x03, 0x04}, "push_data      \n\t\t\n", 6},
        {"push double cut", {0x96, 0x05, 0x00, 0x06, 0, 0, 0, 0}, "push_data      \n\t\t\n", 8},
        {"pool string past the record",
         {0x88, 0x06, 0x00, 0x02, 0x00, 'a', 0x00, 'b', 'c', 0x00},
         "decl_dict       [2]\n\t\t\"a\"\n\t\t<disasm error -- length exceeded>\n", 9},
        {"pool count beyond its strings", {0x88, 0x04, 0x00, 0x09, 0x00, 'a', 0x00},
         "decl_dict       [9]\n\t\t\"a\"\n\t\t<disasm error -- length exceeded>\n", 7},
        {"pool count cut", {0x88, 0x01, 0x00, 0x09}, "decl_dict      \n", 4},
        {"function name without NUL", {0x9B, 0x03, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x00},
         "function       \n\t\tname = 'abc'\n", 6},
        {"function parameters cut", {0x9B, 0x07, 0x00, 'f', 0x00, 0x05, 0x00, 'x', 0x00, 'y'},
         "function       \n\t\tname = 'f', ArgCount = 5\n\t\targ[0] - 'x'\n\t\targ[1] - 'y'\n", 10},
        {"function2 flags cut", {0x8E, 0x05, 0x00, 'g', 0x00, 0x01, 0x00, 0x03},
         "function2      \n\t\tname = 'g'\n", 8},
        {"text field past the data", {0x8B, 0x20, 0x00, '/', 'a'}, "set_target      \"/a\"\n", 5},
        {"hex bytes past the record", {0x9A, 0x01, 0x00, 0x40, 0x41}, "get_url2        0x40\n", 4},
        {"length itself cut", {0x96, 0x05}, "push_data      \n", 2},
        {"word past the record", {0x81, 0x01, 0x00, 0x05, 0x06}, "goto_frame     \n", 4},
        {"only the code", {0x81}, "goto_frame     \n", 1},
    };
    for (const Row& row : rows)
    {
        // Exactly the row's bytes on the heap, so a read past them is caught.
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[row.bytes.size()]);
        std::copy(row.bytes.begin(), row.bytes.end(), bytes.get());
        size_t span = 0;
        EXPECT_EQ(DisassembleOne(bytes.get(), row.bytes.size(), &span), row.text) << row.what;
        EXPECT_EQ(span, row.span) << row.what;
    }
    // With no bytes there is no record, so even a null pointer must give empty text.
    EXPECT_EQ(DisassembleOne(nullptr, 0), "");
}

TEST(VASDisassemblerTest, EveryRecordCutAtEveryByteOrShortenedPrintsWithinItsBytes)
{
    std::vector<uint8_t> code = EveryActionKind();
    std::vector<std::pair<size_t, size_t>> records;
    CapturingLog sink;
    VASLogChannel out{&sink, kQvxLogActionParse};
    for (size_t at = 0; at < code.size();)
    {
        size_t span = VAS_DisassembleAction(out, code.data() + at, code.size() - at);
        // A zero span here would keep this loop on the same offset forever, so the test stops at
        // once.
        ASSERT_GT(span, 0u);
        records.push_back({at, span});
        at += span;
    }
    for (const auto& record : records)
    {
        const uint8_t* start = code.data() + record.first;
        // The data ends inside the record: every prefix, on the heap at its exact size.
        for (size_t keep = 1; keep <= record.second; ++keep)
        {
            // Prefixes start at one byte because an empty input prints nothing, which EndsItsLine
            // rejects.
            std::unique_ptr<uint8_t[]> bytes(new uint8_t[keep]);
            std::copy(start, start + keep, bytes.get());
            size_t span = 0;
            std::string text = DisassembleOne(bytes.get(), keep, &span);
            EXPECT_LE(span, keep);
            EXPECT_TRUE(EndsItsLine(text)) << "record at " << record.first << " kept " << keep;
        }
        // The record declares less than its fields need while the data goes on.
        if (start[0] >= 0x80 && record.second >= 3)
        {
            // Tries each length from 0 up to the one that fills the record: a 5-byte record gets
            // 0, 1 and 2. Adding 3 on the left avoids an unsigned subtraction.
            for (size_t length = 0; length + 3 <= record.second; ++length)
            {
                // The copy runs to the end of the stream, not of the record, so the declared
                // length is what has to stop the fields. Bytes 1 and 2 hold that length, low byte
                // first.
                std::vector<uint8_t> shortened(code.begin() + std::ptrdiff_t(record.first), code.end());
                shortened[1] = uint8_t(length);
                shortened[2] = uint8_t(length >> 8);
                size_t span = 0;
                std::string text = DisassembleOne(shortened.data(), shortened.size(), &span);
                // An exact match is possible here, unlike for the prefixes, because the data
                // always covers the shortened record: length 0 must give 3.
                EXPECT_EQ(span, length + 3);
                EXPECT_TRUE(EndsItsLine(text)) << "record at " << record.first << " length " << length;
            }
        }
    }
}

} // namespace
