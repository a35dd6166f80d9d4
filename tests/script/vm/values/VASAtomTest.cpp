#include "script/vm/values/VASAtom.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "script/vm/values/VASBuiltinAtoms.h"
#include "tests/script/vm/ScriptFixture.h"

namespace
{
class VASAtomTest : public ScriptTest
{
};

TEST_F(VASAtomTest, SameTextGivesSameNodeAndCaseVariantsShareOneTwin)
{
    VASAtom foo = Atom("foo");
    VASAtom again = Atom("foo");
    VASAtom upper = Atom("Foo");
    EXPECT_EQ(foo, again);
    EXPECT_NE(foo, upper);
    EXPECT_EQ(upper.GetLowercase(), foo);
    EXPECT_EQ(foo.GetNode()->twin, nullptr);  // computed on first use
    EXPECT_EQ(foo.GetLowercase(), foo);
    EXPECT_EQ(foo.GetNode()->twin, foo.GetNode());  // its own twin, uncounted
    EXPECT_EQ(foo.GetNode()->count, 3u);            // foo, again and the twin of Foo
    EXPECT_EQ(foo.GetNode()->GetHash(), upper.GetNode()->GetHash());
    EXPECT_TRUE(upper.EqualsVersioned(foo, false));
    EXPECT_FALSE(upper.EqualsVersioned(foo, true));

    VASAtom empty = Atom("");
    EXPECT_EQ(empty.GetNode(), atoms->GetEmptyNode());
    EXPECT_EQ(empty.GetLowercase(), empty);
    EXPECT_EQ(atoms->InternCStr(nullptr), atoms->GetEmptyNode());
}

TEST_F(VASAtomTest, ShortTextsTakeNoHeapBlockAndLongTextsAreFreed)
{
    // The first short text brings a chunk; later ones take blocks from it.
    VASAtom first = Atom("x");
    size_t used = heap->GetUsedSpace();
    uint32_t nodes = atoms->GetNodeCount();
    {
        VASAtom eleven = Atom("elevenbytes");
        ASSERT_EQ(eleven.GetSize(), 11u);
        EXPECT_EQ(heap->GetUsedSpace(), used);
        EXPECT_EQ(atoms->GetNodeCount(), nodes + 1);
    }
    EXPECT_EQ(atoms->GetNodeCount(), nodes);
    {
        VASAtom twelve = Atom("twelve bytes");
        ASSERT_EQ(twelve.GetSize(), 12u);
        EXPECT_GT(heap->GetUsedSpace(), used);
        // Reusing the freed short block is exercised by the next intern of 11 bytes.
        VASAtom eleven = Atom("ELEVENBYTES");
        EXPECT_STREQ(eleven.GetText(), "ELEVENBYTES");
    }
    EXPECT_EQ(heap->GetUsedSpace(), used);
    EXPECT_EQ(atoms->GetNodeCount(), nodes);
}

TEST_F(VASAtomTest, TwinIsReleasedWithItsLastOwner)
{
    uint32_t nodes = atoms->GetNodeCount();
    {
        VASAtom upper = Atom("MiXeD");
        VASAtomNode* twin = upper.GetNode()->GetTwin();
        ASSERT_NE(twin, upper.GetNode());
        EXPECT_STREQ(twin->text, "mixed");
        EXPECT_EQ(twin->count, 1u);
        EXPECT_EQ(atoms->GetNodeCount(), nodes + 2);
    }
    EXPECT_EQ(atoms->GetNodeCount(), nodes);
}

TEST_F(VASAtomTest, IsPathAnswersFromItsCacheTheSameTwice)
{
    VASAtom plain = Atom("foo");
    VASAtom dotted = Atom("a.b");
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_FALSE(plain.IsPath());
        EXPECT_TRUE(dotted.IsPath());
    }
    EXPECT_TRUE(plain.GetNode()->hashAndFlags & VASAtomNode::kFlagNotPath);
    EXPECT_TRUE(dotted.GetNode()->hashAndFlags & VASAtomNode::kFlagPathTested);
    EXPECT_FALSE(dotted.GetNode()->hashAndFlags & VASAtomNode::kFlagNotPath);
    EXPECT_TRUE(Atom("/x").IsPath());
    EXPECT_TRUE(Atom("_root:y").IsPath());
}

TEST_F(VASAtomTest, CharacterAccessDecodesMultiByteCharacters)
{
    VASAtom text = Atom("h\xC3\xA9llo");  // "héllo"
    EXPECT_EQ(text.GetLength(), 5u);
    EXPECT_EQ(text.GetCharAt(1), 0xE9u);
    EXPECT_EQ(text.GetCharAt(2), uint32_t('l'));
    EXPECT_EQ(text.GetCharAt(5), 0u);
    EXPECT_FALSE(text.GetNode()->hashAndFlags & VASAtomNode::kFlagAscii);

    EXPECT_EQ(text.Substring(2, 2).GetNode(), atoms->GetEmptyNode());
    EXPECT_STREQ(text.Substring(1, 3).GetText(), "\xC3\xA9l");
    EXPECT_STREQ(text.Substring(3, 99).GetText(), "lo");

    VASAtom ascii = Atom("abc");
    EXPECT_EQ(ascii.GetLength(), 3u);
    EXPECT_TRUE(ascii.GetNode()->hashAndFlags & VASAtomNode::kFlagAscii);
    EXPECT_EQ(ascii.GetCharAt(2), uint32_t('c'));
    EXPECT_STREQ(ascii.AppendChar(0x20AC).GetText(), "abc\xE2\x82\xAC");
    EXPECT_STREQ(text.ToUpperCase().GetText(), "H\xC3\x89LLO");
    EXPECT_EQ(ascii.Concat(Atom("def")), Atom("abcdef"));
    EXPECT_EQ(ascii.ConcatCStr("def"), Atom("abcdef"));
    VASAtom built = ascii;
    built.AppendCStr("!");
    EXPECT_STREQ(built.GetText(), "abc!");
    built.AssignCStr("zz");
    EXPECT_EQ(built, Atom("zz"));
}

TEST_F(VASAtomTest, StrayHighBytesOfOneByteCharactersReadAsTheirDecodedCharacters)
{
    // Each stray byte is a character of its own, so the length equals the size, but the
    // characters are what the decoder gives, never the byte values.
    VASAtom stray = Atom("\xC3" "a\xA9");
    EXPECT_EQ(stray.GetLength(), 3u);
    EXPECT_EQ(stray.GetCharAt(0), 0xFFFDu);
    EXPECT_EQ(stray.GetCharAt(1), uint32_t('a'));
    EXPECT_EQ(stray.GetCharAt(2), 0xFFFDu);
    EXPECT_FALSE(stray.GetNode()->hashAndFlags & VASAtomNode::kFlagAscii);
    EXPECT_STREQ(stray.Substring(1, 3).GetText(), "a\xA9");

    VASAtom beforeNul(atoms->Intern("\xC3\0", 2));
    EXPECT_EQ(beforeNul.GetLength(), 2u);
    EXPECT_EQ(beforeNul.GetCharAt(0), 0u);
}

TEST_F(VASAtomTest, LongTextsOfAnyBytesHashAsTheirLowerCaseTwin)
{
    // Long non-ASCII texts are hashed piece by piece from the end; the pieces are cut
    // where characters begin, so every text, well-formed or not, must hash as the text of
    // its lower-case twin, pieces crossing characters, runs of continuation bytes and lead
    // bytes cut by a NUL or another lead included.
    const std::string units[] = {
        "\xC3\x84",                             // U+00C4, lowers to U+00E4
        "\xD0\x96x",                            // U+0416 beside ASCII
        "\xE4\xB8\xAD",                         // a character without case
        "\x80\x80\x80\x80\x80\x80\x80",         // a run of stray continuation bytes
        "\xFC\x80\x80\x80\x80\x80\x80\x80",     // a six-byte lead and more than it takes
        "\xE4" "A",                             // a lead cut by ASCII
        std::string("\xC3\0", 2),               // a lead cut by a NUL
        "\xF0\x9F\x98\x80",                     // a four-byte character
        "Ab",
    };
    for (size_t size : {size_t(1000), size_t(1030), size_t(5000)})
        for (size_t first = 0; first < std::size(units); ++first)
        {
            std::string text;
            for (size_t i = first; text.size() < size; ++i)
                text += units[i % std::size(units)];
            SCOPED_TRACE(std::to_string(size) + " bytes from unit " + std::to_string(first));
            const VASAtom atom(atoms->Intern(text.data(), text.size()));
            const VASAtom twin = atom.GetLowercase();
            const uint32_t expected =
                VString::HashBytesNoCase(twin.GetText(), twin.GetSize(), VString::kHashSeed) & VASAtomNode::kHashMask;
            EXPECT_EQ(atom.GetNode()->GetHash(), expected);
            EXPECT_EQ(twin.GetNode()->GetHash(), expected);
        }
}

TEST_F(VASAtomTest, TextsDifferingAfterAnEmbeddedNulStayTwoAtoms)
{
    VASAtom a(atoms->Intern("a\0b", 3));
    VASAtom b(atoms->Intern("a\0c", 3));
    VASAtom c(atoms->Intern("a", 1));
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(a, VASAtom(atoms->Intern("a\0b", 3)));
    EXPECT_EQ(a.GetSize(), 3u);
    // Concatenation keeps the bytes after the NUL as well.
    EXPECT_EQ(a.Concat(b).GetSize(), 6u);
}

TEST_F(VASAtomTest, NodesOfManyPagesFindTheirTable)
{
    std::vector<VASAtom> held;
    const size_t count = VASAtomTable::kNodesPerPage * 5;
    for (size_t i = 0; i < count; ++i)
        held.push_back(Atom(("name" + std::to_string(i)).c_str()));
    for (size_t i = 0; i < count; ++i)
    {
        ASSERT_EQ(held[i].GetNode()->GetTable(), atoms) << i;
        ASSERT_EQ(held[i], Atom(("name" + std::to_string(i)).c_str())) << i;
    }
    uint32_t live = atoms->GetNodeCount();
    held.clear();
    EXPECT_EQ(atoms->GetNodeCount(), live - count);
}

TEST_F(VASAtomTest, ConcatenationPastTwoGigabytesIsRefusedBeforeCopying)
{
    // The lengths add up past 2^31 - 1; the texts are tiny, so any copy would be caught.
    EXPECT_EQ(atoms->InternConcat("a", 0x7FFFFFF0u, "b", 0x20), atoms->GetEmptyNode());
    EXPECT_EQ(atoms->Intern("a", size_t(0x80000000u)), atoms->GetEmptyNode());
}

TEST_F(VASAtomTest, CompareWideOrdersByUtf16UnitsWithOptionalCaseFolding)
{
    struct Row
    {
        const char* a;
        const char* b;
        bool ignoreCase;
        int sign;
    };
    const Row rows[] = {
        {"abc", "abd", false, -1},
        {"abd", "abc", false, 1},
        {"ABC", "abc", true, 0},
        {"ABC", "abc", false, -1},  // 'A' sorts before 'a'
        {"ab", "abc", false, -1},
        {"", "", false, 0},
        {"\xC3\x84rger", "\xC3\xA4rger", true, 0},   // Ä / ä fold
        {"\xC3\x84rger", "\xC3\xA4rger", false, -1},
        {"\xC3\xA9", "f", false, 1},                 // U+00E9 after 'f'
        // U+1F600 is the pair D83D DE00, which sorts before U+FF21 in UTF-16 although
        // its code point is larger.
        {"\xF0\x9F\x98\x80", "\xEF\xBC\xA1", false, -1},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", false, -1},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", true, 0},
    };
    for (const Row& row : rows)
    {
        int result = Atom(row.a).CompareWide(row.b, -1, row.ignoreCase);
        int sign = result < 0 ? -1 : (result > 0 ? 1 : 0);
        EXPECT_EQ(sign, row.sign) << row.a << " vs " << row.b << " ignoreCase " << row.ignoreCase;
    }
    // The length bounds the other text.
    EXPECT_EQ(Atom("ab").CompareWide("abc", 2, false), 0);
}

TEST_F(VASAtomTest, BuiltinNamesAreInternedWithTheirTwins)
{
    VASBuiltinAtoms builtins(atoms);
    EXPECT_EQ(builtins[kVASBuiltinEmpty].GetNode(), atoms->GetEmptyNode());
    EXPECT_EQ(builtins[kVASBuiltinObject], Atom("Object"));
    EXPECT_EQ(builtins[kVASBuiltinLength], Atom("length"));
    EXPECT_EQ(builtins[kVASBuiltinDigit7], Atom("7"));
    EXPECT_EQ(builtins[kVASBuiltinLevel0Dot], Atom("_level0."));
    EXPECT_EQ(builtins[kVASBuiltinObjectObjectText], Atom("[object Object]"));
    for (uint32_t i = 0; i < kVASBuiltinCount; ++i)
    {
        VASAtomNode* node = builtins[VASBuiltin(i)].GetNode();
        ASSERT_NE(node->twin, nullptr) << i;
        EXPECT_TRUE(node->hashAndFlags & VASAtomNode::kFlagBuiltin) << i;
        EXPECT_STREQ(node->text, VASBuiltinAtoms::GetText(VASBuiltin(i))) << i;
    }
    // Static texts are not copied.
    EXPECT_EQ(builtins[kVASBuiltinOnEnterFrame].GetText(), VASBuiltinAtoms::GetText(kVASBuiltinOnEnterFrame));
    // Extra flags join an existing node.
    VASAtomNode* node = atoms->InternStatic("Object", 6, VASAtomNode::kFlagCharacterMember);
    EXPECT_EQ(node, builtins[kVASBuiltinObject].GetNode());
    EXPECT_TRUE(node->hashAndFlags & VASAtomNode::kFlagCharacterMember);
}

TEST_F(VASAtomTest, DestroyedTableReportsLiveAtomsCountingAllAndListingSixteen)
{
    VASAtomTable* table = VASAtomTable::Create(heap);
    ASSERT_NE(table, nullptr);
    table->SetLogAndMovieName(log, "leaky.swf");
    std::vector<std::string> texts;
    for (int i = 0; i < 20; ++i)
    {
        texts.push_back("leak" + std::to_string(i));
        table->InternCStr(texts.back().c_str());  // count 0: nothing will release it
    }
    VASAtom(table->InternCStr("released"));      // dies at once, not reported
    table->Release();

    ASSERT_EQ(log->Count(kQvxLogScriptError), 2u);
    EXPECT_EQ(log->entries[0].text, "ActionScript Memory leaks in movie 'leaky.swf', including 20 string nodes\n");
    const std::string& list = log->entries[1].text;
    const std::string prefix = "Leaked string content: ";
    ASSERT_EQ(list.compare(0, prefix.size(), prefix), 0) << list;
    ASSERT_EQ(list.back(), '\n');
    // 'a', 'b', ... : sixteen quoted texts, each one of those interned.
    std::string items = list.substr(prefix.size(), list.size() - prefix.size() - 1);
    int listed = 0;
    size_t pos = 0;
    while (pos < items.size())
    {
        ASSERT_EQ(items[pos], '\'') << items;
        size_t close = items.find('\'', pos + 1);
        ASSERT_NE(close, std::string::npos);
        std::string text = items.substr(pos + 1, close - pos - 1);
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
        ++listed;
        pos = close + 1;
        if (pos < items.size())
        {
            ASSERT_EQ(items.compare(pos, 2, ", "), 0) << items;
            pos += 2;
        }
    }
    EXPECT_EQ(listed, 16);
}
}
