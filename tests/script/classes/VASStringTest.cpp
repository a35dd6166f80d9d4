#include <random>
#include <string>
#include <vector>

#include "script/classes/VASStringConstructor.h"
#include "script/classes/VASStringInstance.h"
#include "script/classes/VASStringPrototype.h"
#include "tests/script/classes/ClassFixture.h"
#include "tests/script/classes/GeomScriptFixture.h"

class VASStringTest : public ClassTest
{
protected:
    void SetUp() override
    {
        ClassTest::SetUp();
        Runtime().DeclareLazyClass(ctx.GetLookup(), global, kVASBuiltinString,
                                   VAS_GetBuiltinClassFactory(kVASBuiltinString));
    }

    // Calls a method with any number of arguments (argument 0 first).
    VASVariant CallWith(const VASVariant& self, const char* method, const std::vector<VASVariant>& args)
    {
        VASVariant member = Member(self, method);
        EXPECT_EQ(member.GetType(), kVASTypeFunction) << method;
        VASValueStack& stack = ctx.GetStack();
        uint32_t pushed = 0;
        for (auto it = args.end(); it != args.begin();)
            if (stack.Push(*--it))
                ++pushed;
        VASVariant result;
        VAS_InvokeClosure(ctx, member.GetClosure(), self.ToScriptable(ctx), pushed, &result);
        stack.Pop(pushed);
        return result;
    }

    // A text of any bytes, embedded NULs included.
    VASVariant Bytes(const std::string& bytes)
    {
        return VASVariant(VASAtom(Runtime().GetAtomTable()->Intern(bytes.data(), bytes.size())));
    }

    // An array result as "count:a|b|c"; anything else by its text.
    std::string Shown(const VASVariant& value)
    {
        if (VASArrayElements* elements = VAS_GetArrayElements(value))
            return std::to_string(elements->GetLength()) + ":" + Dump(value);
        return Text(value);
    }
};

TEST_F(VASStringTest, MethodsCountCharactersAndNormalisePositionsAsDescribed)
{
    struct Row
    {
        const char* text;
        const char* method;
        std::vector<VASVariant> args;
        const char* expected;
    };
    const VASVariant undefined;
    const Row rows[] = {
        // substr: a negative start counts from the end once; a negative length is empty.
        {"abcdef", "substr", {Int(-2)}, "ef"},
        {"abcdef", "substr", {Int(2), Int(-1)}, ""},
        {"abcdef", "substr", {Int(2), Int(2)}, "cd"},
        {"abcdef", "substr", {Int(-10), Int(2)}, "ab"},
        {"abcdef", "substr", {Int(4), Int(100)}, "ef"},
        {"abcdef", "substr", {Int(6)}, ""},
        {"abcdef", "substr", {}, "abcdef"},
        // substring: swapped bounds, empty when the start is past the end.
        {"abcdef", "substring", {Int(4), Int(1)}, "bcd"},
        {"abc", "substring", {Int(5), Int(1)}, ""},
        {"abcdef", "substring", {Int(-3)}, "abcdef"},
        {"abcdef", "substring", {Int(2), Int(-1)}, "ab"},
        {"abcdef", "substring", {Int(2), Int(2)}, ""},
        // slice: both ends count from the end once; reversed bounds are empty.
        {"abcdef", "slice", {Int(-3), Int(-1)}, "de"},
        {"abcdef", "slice", {Int(3), Int(1)}, ""},
        {"abcdef", "slice", {Int(2)}, "cdef"},
        {"abcdef", "slice", {Int(1), Int(100)}, "bcdef"},
        // charAt and charCodeAt, with the position truncated to 32 bits.
        {"abc", "charAt", {Int(3)}, ""},
        {"abc", "charAt", {Int(-1)}, ""},
        {"abc", "charAt", {Num(1.9)}, "b"},
        {"foo", "charAt", {Num(4294967297.0)}, "o"},
        {"abc", "charCodeAt", {}, "NaN"},
        {"abc", "charCodeAt", {Int(3)}, "NaN"},
        {"abc", "charCodeAt", {Int(0)}, "97"},
        // indexOf / lastIndexOf.
        {"abc", "indexOf", {Str("")}, "0"},
        {"abc", "indexOf", {Str(""), Int(10)}, "0"},
        {"abc", "indexOf", {}, "-1"},
        {"abc", "lastIndexOf", {Str("")}, "3"},
        {"abc", "lastIndexOf", {}, "-1"},
        {"abcabc", "indexOf", {Str("c"), Int(3)}, "5"},
        {"abcabc", "indexOf", {Str("b"), Int(-5)}, "1"},
        {"abcabc", "indexOf", {Str("bc")}, "1"},
        {"abcabc", "indexOf", {Str("cx")}, "-1"},
        {"abcabc", "indexOf", {Str("abcd")}, "-1"},
        {"abcabc", "lastIndexOf", {Str("c")}, "5"},
        {"abcabc", "lastIndexOf", {Str("c"), Int(4)}, "2"},
        {"abcabc", "lastIndexOf", {Str("abc")}, "3"},
        {"abcabc", "lastIndexOf", {Str("a"), Int(-1)}, "-1"},
        // Non-ASCII text: positions are characters, not bytes.
        {"a\xC3\xA9" "b\xE2\x82\xAC" "c", "charAt", {Int(3)}, "\xE2\x82\xAC"},
        {"a\xC3\xA9" "b\xE2\x82\xAC" "c", "charCodeAt", {Int(1)}, "233"},
        {"a\xC3\xA9" "b\xE2\x82\xAC" "c", "charCodeAt", {Int(3)}, "8364"},
        {"a\xC3\xA9" "b\xE2\x82\xAC" "c", "indexOf", {Str("\xE2\x82\xAC")}, "3"},
        {"a\xC3\xA9" "b\xE2\x82\xAC" "c", "indexOf", {Str("c")}, "4"},
        {"a\xC3\xA9" "b\xE2\x82\xAC" "c", "lastIndexOf", {Str("b")}, "2"},
        {"a\xC3\xA9" "b\xE2\x82\xAC" "c", "substr", {Int(1), Int(2)}, "\xC3\xA9" "b"},
        {"a\xC3\xA9" "b\xE2\x82\xAC" "c", "slice", {Int(-2)}, "\xE2\x82\xAC" "c"},
        {"a\xC3\xA9" "b\xE2\x82\xAC" "c", "substring", {Int(4), Int(1)}, "\xC3\xA9" "b\xE2\x82\xAC"},
        {"a\xC3\xA9" "b\xE2\x82\xAC" "c", "toUpperCase", {}, "A\xC3\x89" "B\xE2\x82\xAC" "C"},
        {"\xC3\x80" "BC", "toLowerCase", {}, "\xC3\xA0" "bc"},
        // concat converts each argument.
        {"abc", "concat", {Int(1), VASVariant(true), undefined}, "abc1trueundefined"},
        {"abc", "concat", {}, "abc"},
        // split: absent, empty, limit, trailing and leading empty pieces.
        {"a,b,", "split", {Str(",")}, "3:a|b|"},
        {",a", "split", {Str(",")}, "2:|a"},
        {"abc", "split", {Str("")}, "3:a|b|c"},
        {"abc", "split", {Str(""), Int(1)}, "3:a|b|c"},
        {"a,b,c", "split", {Str(","), Int(2)}, "2:a|b"},
        {"a,b,c", "split", {Str(","), Int(0)}, "0:"},
        {"a,b,c", "split", {Str(","), Int(-3)}, "0:"},
        {"abc", "split", {}, "1:abc"},
        {"abc", "split", {Str("x")}, "1:abc"},
        {"", "split", {Str(",")}, "1:"},
        {"", "split", {Str("")}, "0:"},
        {"a--b--", "split", {Str("--")}, "3:a|b|"},
        {"aaa", "split", {Str("aa")}, "2:|a"},
        {"aundefinedb", "split", {undefined}, "2:a|b"},
        {"x\xE2\x82\xAC" "y\xE2\x82\xAC", "split", {Str("\xE2\x82\xAC")}, "3:x|y|"},
        {"a\xC3\xA9,", "split", {Str("")}, "3:a|\xC3\xA9|,"},
        // Well-formed texts are searched on their bytes and positions counted back in
        // characters; malformed bytes read as U+FFFD, so such texts keep the character walk.
        {"\xC3\xA9\xC3\xA9x", "indexOf", {Str("x"), Int(1)}, "2"},
        {"\xC3\xA9\xC3\xA9x", "indexOf", {Str("x"), Int(3)}, "-1"},
        {"\xC3\xA9" "a\xC3\xA9" "a", "indexOf", {Str("a"), Int(2)}, "3"},
        {"\xC3\xA9" "ab", "indexOf", {Str("abc")}, "-1"},
        {"\xF0\x9F\x98\x80" "a", "indexOf", {Str("a")}, "1"},
        {"\xC3\xA9\xC1\x81", "indexOf", {Str("\xEF\xBF\xBD")}, "1"},
        {"a\xC1\x81" "b", "indexOf", {Str("A")}, "-1"},
        {"\xC3\xA9\xC1\x81" "b\xC1\x81" "c", "split", {Str("\xEF\xBF\xBD")}, "3:\xC3\xA9|b|c"},
        {"\xC3\xA9,\xC3\xA9,x", "split", {Str(","), Int(2)}, "2:\xC3\xA9|\xC3\xA9"},
        {"\xE4\xB8\xAD,,\xE6\x96\x87", "split", {Str(",")}, "3:\xE4\xB8\xAD||\xE6\x96\x87"},
        // A stray high byte is one character but reads as U+FFFD even when every character
        // of the text is one byte long; before a NUL it reads as 0.
        {"\xC3" "a", "charCodeAt", {Int(0)}, "65533"},
        {"a\xA9", "charCodeAt", {Int(1)}, "65533"},
        {"\xC3" "a", "indexOf", {Str("\xEF\xBF\xBD")}, "0"},
        {"b\xC3" "a", "lastIndexOf", {Str("\xEF\xBF\xBD" "a")}, "1"},
        {"\xC3" "a\xC3" "b", "split", {Str("\xEF\xBF\xBD")}, "3:|a|b"},
        // An ASCII search is matched on the bytes of any text; a continuation byte that no
        // lead byte takes in is a character of its own, and positions count it.
        {"\xC3\xA9\xA9,a", "indexOf", {Str("a")}, "3"},
        {"\xA9\xA9" "a\xA9" "a", "indexOf", {Str("a"), Int(3)}, "4"},
        {"\xE4\xB8,a", "indexOf", {Str("a")}, "2"},
        {"\xC3\xA9\xA9,\xC1\x81", "split", {Str(",")}, "2:\xC3\xA9\xA9|\xC1\x81"},
        // An undefined optional argument takes the default, as a missing one does.
        {"abcdef", "substring", {Int(3), undefined}, "def"},
        {"abcdef", "substr", {Int(3), undefined}, "def"},
        {"abcdef", "slice", {Int(1), undefined}, "bcdef"},
        {"abcabc", "indexOf", {Str("b"), undefined}, "1"},
        {"abcabc", "lastIndexOf", {Str("c"), undefined}, "5"},
        {"a,b,c", "split", {Str(","), undefined}, "3:a|b|c"},
        // toString and valueOf give the text.
        {"abc", "toString", {}, "abc"},
        {"abc", "valueOf", {}, "abc"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.text) + "." + row.method + " with " + std::to_string(row.args.size()) +
                     " arguments");
        VASVariant object = New("String", {Str(row.text)});
        ASSERT_EQ(object.GetType(), kVASTypeObject);
        EXPECT_EQ(Shown(CallWith(object, row.method, row.args)), row.expected);
        // No method changes the string it runs on.
        EXPECT_EQ(Text(CallWith(object, "valueOf", {})), row.text);
    }
}

TEST_F(VASStringTest, UndefinedArgumentTextFollowsTheMovieVersion)
{
    struct Row
    {
        uint8_t version;
        const char* concat;
        int32_t indexOfUndefined;
        const char* made;
    };
    // Before SWF 7 undefined converts to the empty text: the search is empty then.
    const Row rows[] = {
        {6, "ab", 0, ""},
        {7, "abundefined", 4, "undefined"},
    };
    const VASVariant undefined;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(int(row.version));
        ctx.SetLookup(&Runtime(), row.version);
        VASVariant object = New("String", {Str("ab")});
        EXPECT_EQ(Text(CallWith(object, "concat", {undefined})), row.concat);
        VASVariant holder = New("String", {Str("zzz undefined")});
        EXPECT_EQ(CallWith(holder, "indexOf", {undefined}).ToInt32(ctx), row.indexOfUndefined);
        VASVariant made = New("String", {undefined});
        EXPECT_EQ(Text(CallWith(made, "valueOf", {})), row.made);
    }
    ctx.SetLookup(&Runtime(), 7);
}

TEST_F(VASStringTest, LengthCountsCharactersUntilAScriptAssignsIt)
{
    struct Row
    {
        const char* text;
        int32_t length;
    };
    const Row rows[] = {{"", 0}, {"x", 1}, {"abc", 3}, {"a\xC3\xA9", 2}, {"\xE2\x82\xAC\xF0\x9F\x98\x80", 2}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        VASVariant object = New("String", {Str(row.text)});
        VASVariant length = Member(object, "length");
        EXPECT_TRUE(length.IsNumber());
        EXPECT_EQ(length.ToInt32(ctx), row.length);
        SetMember(object, "length", Int(5));
        EXPECT_EQ(Member(object, "length").ToInt32(ctx), 5);
        // The text itself is unchanged by the assignment.
        EXPECT_EQ(Text(CallWith(object, "toString", {})), row.text);
    }
}

TEST_F(VASStringTest, LengthAfterDeleteCountsOwnTextNotThePrototypes)
{
    // Once a script deletes the own "length" member, the lookup meets the String
    // prototype's placeholder; the answer must still be this string's count, not the
    // prototype's ("[type Object]" has 13 characters).
    const char* texts[] = {"blah", "", "a\xC3\xA9"};
    for (const char* text : texts)
    {
        SCOPED_TRACE(text);
        VASVariant object = New("String", {Str(text)});
        SetMember(object, "length", Str("hmm"));
        EXPECT_EQ(Text(Member(object, "length")), "hmm");
        EXPECT_TRUE(object.ToScriptable(ctx)->DeleteMember(ctx.GetLookup(), Atom("length")));
        VASVariant length = Member(object, "length");
        EXPECT_TRUE(length.IsNumber());
        VASVariant expected = New("String", {Str(text)});
        EXPECT_EQ(length.ToInt32(ctx), Member(expected, "length").ToInt32(ctx));
    }
    // A prototype member that is a real value still wins over the count.
    VASVariant object = New("String", {Str("blah")});
    EXPECT_TRUE(object.ToScriptable(ctx)->DeleteMember(ctx.GetLookup(), Atom("length")));
    VASVariant prototype = Member(Global("String"), "prototype");
    SetMember(prototype, "length", Int(7));
    EXPECT_EQ(Member(object, "length").ToInt32(ctx), 7);
}

TEST_F(VASStringTest, ConstructionStoresTheTextWhileACallOnlyConverts)
{
    // new String(x): the object holds the text; the constructor's result is the argument.
    VASVariant made = New("String", {Int(42)});
    EXPECT_EQ(made.GetObject()->GetObjectType(), int(kVASObjectString));
    EXPECT_EQ(Text(CallWith(made, "valueOf", {})), "42");
    EXPECT_EQ(Member(made, "length").ToInt32(ctx), 2);
    VASVariant empty = New("String");
    EXPECT_EQ(Text(CallWith(empty, "valueOf", {})), "");

    VASClosureRef constructor = Global("String").ToClosure(ctx);
    VASVariant called = CallClosure(constructor, nullptr, {Int(7)});
    EXPECT_TRUE(called.IsString());
    EXPECT_EQ(Text(called), "7");
    VASVariant calledEmpty = CallClosure(constructor, nullptr, {});
    EXPECT_TRUE(calledEmpty.IsString());
    EXPECT_EQ(Text(calledEmpty), "");

    // The prototype is a String object of its own text; calling the constructor on it
    // leaves that text alone.
    VASScriptObject* prototype = Runtime().GetPrototype(kVASBuiltinString);
    ASSERT_NE(prototype, nullptr);
    EXPECT_EQ(Text(Call(prototype, "toString")), "[type Object]");
    CallClosure(constructor, prototype, {Str("changed")});
    EXPECT_EQ(Text(Call(prototype, "toString")), "[type Object]");
}

TEST_F(VASStringTest, FromCharCodeEncodesEachTruncatedCodeAsUtf8)
{
    struct Row
    {
        std::vector<VASVariant> codes;
        std::string expected;
    };
    const Row rows[] = {
        {{}, ""},
        {{Int(80)}, "P"},
        {{Num(97.9), Int(98)}, "ab"},
        {{Int(0xE9), Int(0x20AC), Int(0x1F600)}, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {{Str("65"), Int(66)}, "AB"},
    };
    VASVariant constructor = Global("String");
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.expected);
        VASVariant result = CallWith(constructor, "fromCharCode", row.codes);
        EXPECT_TRUE(result.IsString());
        EXPECT_EQ(Text(result), row.expected);
        VASVariant object = New("String", {result});
        EXPECT_EQ(Member(object, "length").ToInt32(ctx), int32_t(row.codes.size()));
    }
}

TEST_F(VASStringTest, MethodOnWrongThisLogsStringAndAnswersUndefined)
{
    VASScriptObject* prototype = Runtime().GetPrototype(kVASBuiltinString);
    ASSERT_NE(prototype, nullptr);
    VASScriptObject* plain = VASScriptObject::Create(ctx);
    VASVariant plainValue = Obj(plain);
    plain->ReleaseChecked();
    const char* methods[] = {"charAt",  "charCodeAt", "concat",    "indexOf",     "lastIndexOf",
                             "slice",   "split",      "substr",    "substring",   "toLowerCase",
                             "toUpperCase", "toString", "valueOf"};
    for (const char* method : methods)
    {
        SCOPED_TRACE(method);
        log->entries.clear();
        VASVariant member;
        prototype->GetMember(ctx, Atom(method), &member);
        VASVariant result = CallClosure(member.GetClosure(), plainValue.GetObject(), {Int(1)});
        EXPECT_EQ(result.GetType(), kVASTypeUndefined);
        ASSERT_EQ(log->entries.size(), 1u);
        EXPECT_EQ(log->entries[0].text, "Error: Null or invalid 'this' is used for a method of String class.\n");
    }
}

TEST_F(VASStringTest, MachineServicesSplitThroughArrayAndCutByCharacters)
{
    // The split the machine asks for (ASSetPropFlags' name list): a negative limit keeps
    // every piece.
    struct SplitRow
    {
        const char* text;
        const char* delimiter;
        int32_t limit;
        const char* expected;
    };
    const SplitRow splits[] = {
        {"a,b,c", ",", -1, "3:a|b|c"},
        {"a,b,c", ",", 2, "2:a|b"},
        {"_x,_y,", ",", -1, "3:_x|_y|"},
        {"", ",", -1, "1:"},
    };
    for (const SplitRow& row : splits)
    {
        SCOPED_TRACE(row.text);
        VASVariant result;
        VASCallInfo info(&result, nullptr, ctx, 0, ctx.GetStack().GetTopIndex());
        VAS_StringSplit(info, &result, Atom(row.text), Atom(row.delimiter), row.limit);
        EXPECT_EQ(Shown(result), row.expected);
    }

    struct CutRow
    {
        const char* text;
        int32_t start;
        int32_t length;
        const char* expected;
    };
    const CutRow cuts[] = {
        {"abcdef", 2, 3, "cde"},
        {"abcdef", -4, 2, "ab"},
        {"abcdef", 4, -1, "ef"},
        {"abcdef", 4, 100, "ef"},
        {"abcdef", 6, 1, ""},
        {"abcdef", 1, 0, ""},
        {"a\xC3\xA9" "b\xE2\x82\xAC", 1, 2, "\xC3\xA9" "b"},
        {"a\xC3\xA9" "b\xE2\x82\xAC", 3, -1, "\xE2\x82\xAC"},
    };
    for (const CutRow& row : cuts)
    {
        SCOPED_TRACE(row.text);
        VASAtom out;
        VAS_StringSubstring(Atom(row.text), row.start, row.length, &out);
        EXPECT_EQ(std::string(out.GetText()), row.expected);
    }
}

namespace
{
// The characters of a text as the character walk reads them, and the byte where each
// begins (the size last): the reference the byte searches must agree with.
struct WalkedText
{
    std::vector<uint32_t> codes;
    std::vector<size_t> starts;
};

WalkedText Walk(const std::string& text)
{
    WalkedText walked;
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    for (const char* p = begin; p < end;)
    {
        walked.starts.push_back(size_t(p - begin));
        walked.codes.push_back(VAS_NextCountedChar(p, end));
    }
    walked.starts.push_back(text.size());
    return walked;
}

bool CodesMatchAt(const WalkedText& text, const WalkedText& search, size_t at)
{
    if (at + search.codes.size() > text.codes.size())
        return false;
    for (size_t k = 0; k < search.codes.size(); ++k)
        if (text.codes[at + k] != search.codes[k])
            return false;
    return true;
}

int32_t WalkedIndexOf(const WalkedText& text, const WalkedText& search, int32_t from)
{
    for (size_t i = from < 0 ? 0 : size_t(from); i < text.codes.size(); ++i)
        if (CodesMatchAt(text, search, i))
            return int32_t(i);
    return -1;
}

int32_t WalkedLastIndexOf(const WalkedText& text, const WalkedText& search, int32_t from)
{
    int32_t last = -1;
    for (size_t i = 0; i < text.codes.size() && from >= 0 && i <= size_t(from); ++i)
        if (CodesMatchAt(text, search, i))
            last = int32_t(i);
    return last;
}

std::vector<std::string> WalkedSplit(const std::string& bytes, const WalkedText& text, const WalkedText& search,
                                     size_t limit)
{
    std::vector<std::string> pieces;
    size_t pieceStart = 0;
    for (size_t i = 0; i < text.codes.size() && pieces.size() < limit;)
    {
        if (!CodesMatchAt(text, search, i))
        {
            ++i;
            continue;
        }
        pieces.push_back(bytes.substr(text.starts[pieceStart], text.starts[i] - text.starts[pieceStart]));
        i += search.codes.size();
        pieceStart = i;
    }
    if (pieces.size() < limit)
        pieces.push_back(bytes.substr(text.starts[pieceStart]));
    return pieces;
}
}  // namespace

TEST_F(VASStringTest, AsciiSearchesOnMalformedTextsAgreeWithTheCharacterWalk)
{
    // Texts mix ASCII runs long enough to be skipped whole with bytes that end, cut or
    // stray from characters (lone and surplus continuation bytes, overlong and surrogate
    // forms, five- and six-byte leads, FE/FF, a lead cut by a NUL). Positions found on
    // the bytes must be the character walk's, and so must the pieces of a split.
    const uint8_t odd[] = {0x00, 0x80, 0xA9, 0xBF, 0xC1, 0xC3, 0xE4, 0xB8, 0xED, 0xEF, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};
    const std::string searches[] = {",", "a", "ab", ",a,", "b,"};
    std::mt19937 random(7);
    for (int t = 0; t < 150; ++t)
    {
        std::string bytes;
        const int segments = int(random() % 12);
        for (int k = 0; k < segments; ++k)
        {
            if (random() % 3 == 0)
            {
                const int run = int(random() % 45);
                for (int r = 0; r < run; ++r)
                    bytes += "ab,"[random() % 3];
            }
            else
            {
                bytes += char(odd[random() % sizeof odd]);
            }
        }
        const WalkedText walked = Walk(bytes);
        VASVariant object = New("String", {Bytes(bytes)});
        for (const std::string& searchText : searches)
        {
            SCOPED_TRACE("text " + std::to_string(t) + " search \"" + searchText + "\"");
            const WalkedText search = Walk(searchText);
            for (int32_t from : {-1, 0, 1, 3, 7, 40, int32_t(walked.codes.size())})
            {
                EXPECT_EQ(CallWith(object, "indexOf", {Bytes(searchText), Int(from)}).ToInt32(ctx),
                          WalkedIndexOf(walked, search, from))
                    << "from " << from;
                EXPECT_EQ(CallWith(object, "lastIndexOf", {Bytes(searchText), Int(from)}).ToInt32(ctx),
                          WalkedLastIndexOf(walked, search, from))
                    << "from " << from;
            }
            EXPECT_EQ(CallWith(object, "lastIndexOf", {Bytes(searchText)}).ToInt32(ctx),
                      WalkedLastIndexOf(walked, search, 0x7FFFFFF));
            for (int32_t limit : {2, 0x3FFFFFFF})
            {
                const std::vector<std::string> expected = WalkedSplit(bytes, walked, search, size_t(limit));
                VASVariant result = CallWith(object, "split", {Bytes(searchText), Int(limit)});
                VASArrayElements* elements = VAS_GetArrayElements(result);
                ASSERT_NE(elements, nullptr);
                ASSERT_EQ(elements->GetLength(), expected.size()) << "limit " << limit;
                for (uint32_t i = 0; i < elements->GetLength(); ++i)
                {
                    VASVariant* piece = elements->Get(i);
                    ASSERT_NE(piece, nullptr);
                    VASAtom atom = piece->GetAtom();
                    EXPECT_EQ(std::string(atom.GetText(), atom.GetSize()), expected[i]) << "piece " << i;
                }
            }
        }
    }
}

TEST_F(VASStringTest, SplitPiecesThatRepeatAreOneAtomAndKeepTheirOwnText)
{
    // Pieces are remembered by a hash of their bytes while a split runs: equal pieces
    // share one atom, and pieces that differ (by length alone, only past their eighth
    // byte, or as a thousand same-length names, far more than can be remembered at once)
    // never take each other's atom.
    std::vector<std::string> words = {"alpha", "alphabet", "alphabetically", "alphabeticallz", "", "\xC3\xA9t\xC3\xA9"};
    for (int i = 0; i < 1000; ++i)
        words.push_back("w" + std::to_string(1000 + i));
    std::string bytes;
    for (int round = 0; round < 3; ++round)
        for (const std::string& word : words)
            bytes += word + ";";
    VASVariant object = New("String", {Bytes(bytes)});
    VASVariant result = CallWith(object, "split", {Str(";")});
    VASArrayElements* elements = VAS_GetArrayElements(result);
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(elements->GetLength(), 3 * words.size() + 1);
    for (uint32_t i = 0; i + 1 < elements->GetLength(); ++i)
    {
        VASAtom piece = elements->Get(i)->GetAtom();
        ASSERT_EQ(std::string(piece.GetText(), piece.GetSize()), words[i % words.size()]) << i;
        EXPECT_EQ(piece.GetNode(), elements->Get(i % words.size())->GetAtom().GetNode()) << i;
    }
}

TEST_F(VASStringTest, SplitPiecesOfOneLengthThatDifferInTwoBytesKeepTheirOwnText)
{
    // More pieces of one length than a split remembers, differing only in two bytes at
    // the start, in the middle or at the end: many meet in a remembered slot, and each
    // must be told from the one it finds there, for every way a length is compared.
    const size_t lengths[] = {2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33};
    std::vector<std::string> words;
    for (size_t length : lengths)
        for (size_t at : {size_t(0), length / 2 - 1, length - 2})
            for (int k = 0; k < 300; ++k)
            {
                std::string word(length, 'a');
                word[at] = char('a' + k % 26);
                word[at + 1] = char('a' + k / 26);
                words.push_back(word);
            }
    std::string bytes;
    for (const std::string& word : words)
        bytes += word + ",";
    VASVariant result = CallWith(New("String", {Bytes(bytes)}), "split", {Str(",")});
    VASArrayElements* elements = VAS_GetArrayElements(result);
    ASSERT_NE(elements, nullptr);
    ASSERT_EQ(elements->GetLength(), words.size() + 1);
    for (uint32_t i = 0; i < words.size(); ++i)
    {
        VASAtom piece = elements->Get(i)->GetAtom();
        ASSERT_EQ(std::string(piece.GetText(), piece.GetSize()), words[i]) << i;
    }
}

// Scripts reading "length" of a text, which wraps it in a String object first: the answer
// must follow whatever the script made of String, Object and String's prototype, in the
// SWF version's case rules, however the read is done.
class VASStringLengthScriptTest : public GeomScriptTest, public ::testing::WithParamInterface<uint8_t>
{
protected:
    void SetUp() override { SetUpVersion(GetParam()); }
};

TEST_P(VASStringLengthScriptTest, TextLengthFollowsTheStringClassAsTheScriptLeftIt)
{
    const bool caseSensitive = GetParam() > 6;
    const Row rows[] = {
        {"'abc'.length", "3"},
        {"'h\xC3\xA9llo'.length", "5"},
        {"''.length", "0"},
        // Another class under String's name wraps the text its own way.
        {"_global.String = Number; 'abc'.length", "undefined"},
        // A prototype leading to another maker makes that maker's object.
        {"String.prototype.constructor = Number; 'abc'.length", "undefined"},
        {"String.prototype = {}; 'abc'.length", "3"},
        // A class standing in for Object makes its own object for a primitive instead of
        // wrapping it through itself again without end.
        {"_global.Object = String; 'abc'.length", "3"},
        {"_global.Object = String; s = new String('ab'); trace(typeof s); s.length", "object|2"},
        {"_global.Object = Number; n = new Number(5); trace(typeof n); n + 1", "object|6"},
        {"_global.Object = String; o = new Object('abc'); trace(typeof o); o.length", "object|3"},
        // Members added to String's prototype do not hide the own count.
        {"String.prototype.length = 9; 'abcd'.length", "4"},
        // Names by the version's case rules.
        {"'abc'.LENGTH", caseSensitive ? "undefined" : "3"},
        {"_global.string = Number; 'abc'.length", caseSensitive ? "3" : "undefined"},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(Run("savedString = String; savedObject = Object; savedPrototype = String.prototype; " + row.script),
                  row.expected)
            << row.script;
        // The next row starts from the classes as start-up left them.
        Run("_global.String = savedString; _global.Object = savedObject; String.prototype = savedPrototype; "
            "savedPrototype.constructor = savedString; delete savedPrototype.length");
    }
}

INSTANTIATE_TEST_SUITE_P(Versions, VASStringLengthScriptTest, ::testing::Values(uint8_t(6), uint8_t(7)));
