// The URL-encoded variable text: source bytes to text, text to members, members to text.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "script/classes/VASUrlVariables.h"
#include "tests/script/classes/ClassFixture.h"

namespace
{
// Checks URL-encoded variables in both directions: loading text into a script object's members,
// and writing members out as text. Decode makes a fresh object, runs one of the two decoders on
// the text, copies the members into a map through a visitor and releases the object. Its
// unescapeFirst flag picks the decoder that removes escapes before splitting, or the one that
// takes text already unescaped. The other tests call the byte-to-text step and the encoder
// directly, and the last one feeds encoder output back through Decode.
class UrlVariablesTest : public ClassTest
{
protected:
    // The enumerable own members of a fresh object after decoding `text`.
    std::map<std::string, std::string> Decode(const std::string& text, bool unescapeFirst, bool* reported = nullptr)
    {
        VASScriptObject* object = VASScriptObject::Create(ctx);
        const bool ok = unescapeFirst ? VAS_DecodeUrlEncodedText(ctx, object, text.data(), text.size())
                                      : VAS_DecodeUrlVariables(ctx, object, text.data(), text.size());
        if (reported)
            *reported = ok;
        struct Collect : VASMemberVisitor
        {
            UrlVariablesTest* test;
            std::map<std::string, std::string> members;
            void Visit(const VASAtom& name, const VASVariant& value, uint8_t) override
            {
                EXPECT_TRUE(value.IsString()) << "member " << name.GetText() << " is not a string";
                members[std::string(name.GetText(), name.GetSize())] = test->Text(value);
            }
        } collect;
        collect.test = this;
        object->VisitMembers(ctx.GetLookup(), collect, 0, object);
        // The map holds its own string copies by now, so it outlives the object and its atoms.
        object->ReleaseChecked();
        return collect.members;
    }
};
}  // namespace

TEST_F(UrlVariablesTest, PairsSplitAtAmpersandAndFirstEqualsSign)
{
    using Members = std::map<std::string, std::string>;
    struct Row
    {
        const char* text;
        Members expected;
    };
    // A name without '=' counts only when an ampersand ends it: "a" gives nothing, but "a&b=2"
    // gives an empty "a". Carriage return and line feed each become a newline, so %0D%0A yields
    // two. A plus sign stays a plus sign.
    const Row rows[] = {
        {"a=1&b=x=y", {{"a", "1"}, {"b", "x=y"}}},
        {"a=1&", {{"a", "1"}}},
        {"=5&a=1", {{"", "5"}, {"a", "1"}}},
        {"a", {}},
        {"a=", {{"a", ""}}},
        {"a&b=2", {{"a", ""}, {"b", "2"}}},
        // The whole text is unescaped first: an escaped separator separates.
        {"x=a%26y=2", {{"x", "a"}, {"y", "2"}}},
        {"t=one%0D%0Atwo", {{"t", "one\n\ntwo"}}},
        {"%41=%c3%a9", {{"A", "\xC3\xA9"}}},
        {"p=1+1", {{"p", "1+1"}}},
        {"a=1&a=2", {{"a", "2"}}},
        // Malformed escapes drop the '%' with the characters after it.
        {"a=%zz&b=%4", {{"a", ""}, {"b", ""}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Decode(row.text, true), row.expected) << row.text;
}

TEST_F(UrlVariablesTest, DecodingReportsSuccessForAnyNonEmptyText)
{
    // Starts as true so that the false expected for empty text must come from the decoder; the
    // second call then has to turn it back.
    bool reported = true;
    EXPECT_TRUE(Decode("", false, &reported).empty());
    EXPECT_FALSE(reported) << "empty text reported as a successful load";
    Decode("a", false, &reported);
    EXPECT_TRUE(reported) << "text without pairs is still a successful load";
}

TEST_F(UrlVariablesTest, AlreadyUnescapedTextIsNotUnescapedTwice)
{
    // A second unescape would turn "100%25" into "100%".
    EXPECT_EQ(Decode("v=100%25", false), (std::map<std::string, std::string>{{"v", "100%25"}}));
}

TEST_F(UrlVariablesTest, SourceBytesOfEveryEncodingBecomeUnescapedUtf8)
{
    struct Row
    {
        std::vector<uint8_t> bytes;
        std::string expected;
    };
    const Row rows[] = {
        {{0xFF, 0xFE, 'a', 0, '=', 0, 0xE9, 0}, "a=\xC3\xA9"},
        {{0xFE, 0xFF, 0, 'a', 0, '=', 0, 0xE9}, "a=\xC3\xA9"},
        {{0xEF, 0xBB, 0xBF, 'a', '=', '1'}, "a=1"},
        {{'a', '%', '3', 'D', '1'}, "a=1"},
        {{'n', '=', 0xC3, 0xA9}, "n=\xC3\xA9"},
        {{}, ""},
    };
    for (const Row& row : rows)
    {
        // The byte order mark selects the encoding and is dropped: FF FE reads E9 00 as U+00E9,
        // which is C3 A9 in UTF-8.
        const VString text = VAS_UrlVariablesText(row.bytes.data(), row.bytes.size());
        EXPECT_EQ(std::string(text.ToCStr(), text.GetSize()), row.expected) << row.expected;
    }
}

TEST_F(UrlVariablesTest, EncodingEscapesNamesAndValuesAndSkipsDontEnum)
{
    VASScriptObject* object = VASScriptObject::Create(ctx);
    const VASLookupContext& lookup = ctx.GetLookup();
    object->SetMemberRaw(lookup, Atom("first name"), Str("A&B"), 0);
    object->SetMemberRaw(lookup, Atom("hidden"), Str("x"), kVASAttrDontEnum);
    EXPECT_EQ(VAS_EncodeUrlVariables(ctx, object).ToCStr(), std::string("first%20name=A%26B"));

    object->SetMemberRaw(lookup, Atom("n"), Num(1.5), 0);
    const std::string both = VAS_EncodeUrlVariables(ctx, object).ToCStr();
    // Either member order is accepted, so the test does not depend on how the object enumerates.
    // The dot of 1.5 is escaped as %2E.
    EXPECT_TRUE(both == "first%20name=A%26B&n=1%2E5" || both == "n=1%2E5&first%20name=A%26B") << both;
    object->ReleaseChecked();

    VASScriptObject* empty = VASScriptObject::Create(ctx);
    EXPECT_EQ(VAS_EncodeUrlVariables(ctx, empty).GetSize(), 0u);
    empty->ReleaseChecked();
}

TEST_F(UrlVariablesTest, EncodedTextWithoutSeparatorsInTheDataDecodesBack)
{
    VASScriptObject* object = VASScriptObject::Create(ctx);
    const VASLookupContext& lookup = ctx.GetLookup();
    // The value has no '&' or '=': Decode unescapes before splitting, so an encoded "A&B" would
    // come back as "A" alone. The number returns as the string "-2.5".
    object->SetMemberRaw(lookup, Atom("the msg"), Str("Hello, 100% \xC3\xA9+"), 0);
    object->SetMemberRaw(lookup, Atom("n"), Num(-2.5), 0);
    const VString text = VAS_EncodeUrlVariables(ctx, object);
    object->ReleaseChecked();
    EXPECT_EQ(Decode(text.ToCStr(), true),
              (std::map<std::string, std::string>{{"the msg", "Hello, 100% \xC3\xA9+"}, {"n", "-2.5"}}));
}
