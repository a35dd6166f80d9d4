/*
 * Checks the string class, its growable buffer and the text range. Strings point to counted
 * blocks: a copy shares the block when both strings belong to the same heap and gets a block of
 * its own otherwise, which many tests verify by comparing block addresses, owner heaps and
 * reference counts. Empty strings share one static block. Positions count characters, not bytes,
 * so many tables run once before and once after GetLength has cached that a text has one byte per
 * character. Buffers collect text in one block of their first heap and are copied into strings at
 * the end.
 */
#include "kernel/text/VString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/heap/VHeapObject.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VStringBuffer.h"
#include "tests/support/KernelFixture.h"

// Failure messages show the text.
void PrintTo(const VString& s, std::ostream* os)
{
    *os << '"' << s.ToCStr() << '"';
}

namespace
{
// Finds the heap from the address of the text block, whatever the string says about itself. Meant
// for strings with text: an empty one points to the shared static block, which belongs to no child
// heap.
VMemoryHeap* OwnerOf(const VString& s)
{
    return VMemory::GlobalHeap->FindOwnerHeap(s.GetData());
}

// An object living in a child heap with two string members, as movie data keeps them.
struct Holder : VHeapObject
{
    // The members are given no heap; they use that of the object around them. A Holder must
    // therefore be created with new (heap).
    VStringInOwnerHeap first;
    VStringInOwnerHeap second;
};

class VStringTest : public KernelTest
{
protected:
    void SetUp() override
    {
        // The base goes first because the child heap is made from the global heap. TearDown runs
        // the other way round and releases the child before the base cleans up.
        KernelTest::SetUp();
        VHeapDesc desc;
        m_child = VMemory::GlobalHeap->CreateChildHeap("StringTest", desc);
        ASSERT_NE(m_child, nullptr);
    }
    void TearDown() override
    {
        // gtest calls TearDown even when an assertion in SetUp has failed, and then there may be
        // no child heap to release.
        if (m_child)
            m_child->Release();
        KernelTest::TearDown();
    }

    VMemoryHeap* m_child = nullptr;
};

// A text source that hands out a fixed text, as the stream reader does.
class FixedSource : public VTextSource
{
public:
    explicit FixedSource(const char* text) : m_text(text) {}
    // Copies size bytes without looking at the length of the text, so callers must not ask for
    // more than it holds. Each call starts at the front again.
    void CopyOut(char* destination, size_t size) override { memcpy(destination, m_text, size); }

private:
    const char* m_text;
};
}

// Blocks of kind 1 strings must go to the child heap of their object so the heap can be
// thrown away whole; they are shared only between strings of the same heap.
TEST_F(VStringTest, OwnerHeapStringsKeepTheirBlocksInTheObjectsHeap)
{
    // Compared with the used space at the end: once the holder is deleted, the object and its
    // string blocks must all have been given back to the child heap.
    const size_t childUsedBefore = m_child->GetUsedSpace();
    VString global("movie name");
    ASSERT_EQ(OwnerOf(global), VMemory::GlobalHeap);

    Holder* holder = new (m_child) Holder;
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(holder->first.GetHeapKind(), 1u);
    EXPECT_EQ(holder->first.GetHeap(), m_child);

    holder->first = global;
    EXPECT_EQ(holder->first, "movie name");
    EXPECT_NE(holder->first.GetData(), global.GetData()) << "a child-heap string must not share a global block";
    EXPECT_EQ(OwnerOf(holder->first), m_child);

    holder->second = holder->first;
    EXPECT_EQ(holder->second.GetData(), holder->first.GetData()) << "same heap: the block is shared";
    EXPECT_EQ(holder->first.GetData()->GetRefCount(), 2);

    // Changing keeps the kind and the heap.
    EXPECT_TRUE(holder->second.Append(" 2"));
    EXPECT_EQ(holder->second, "movie name 2");
    EXPECT_EQ(OwnerOf(holder->second), m_child);
    EXPECT_EQ(holder->first.GetData()->GetRefCount(), 1);
    // Start 1 and count 2 take out the 'o' and the 'v'. The second argument is a count here, while
    // Substring takes an end position.
    EXPECT_TRUE(holder->second.RemoveChars(1, 2));
    EXPECT_EQ(holder->second, "mie name 2");
    EXPECT_EQ(OwnerOf(holder->second), m_child);
    holder->second.Clear();
    EXPECT_EQ(holder->second.GetData(), &VString::EmptyData);
    EXPECT_EQ(holder->second.GetHeapKind(), 1u);
    // After Clear the string points to the static empty block, which tells nothing about a heap.
    // The kind survives in the string, so new text goes to the child heap again.
    holder->second = "again";
    EXPECT_EQ(OwnerOf(holder->second), m_child);

    // Copying out of the child heap gives the global heap its own block.
    VString back(holder->first);
    EXPECT_EQ(back, "movie name");
    EXPECT_EQ(back.GetHeapKind(), 0u);
    EXPECT_EQ(OwnerOf(back), VMemory::GlobalHeap);
    // Assignment must follow the same rule as the copy constructor above: the global string gets
    // its own block and does not share that of the child heap.
    VString assigned;
    assigned = holder->first;
    EXPECT_EQ(OwnerOf(assigned), VMemory::GlobalHeap);

    // Results of reading operations are plain global strings.
    const VString sub = holder->first.Substring(0, 5);
    EXPECT_EQ(sub, "movie");
    EXPECT_EQ(OwnerOf(sub), VMemory::GlobalHeap);
    const VString upper = holder->first.ToUpper();
    EXPECT_EQ(upper, "MOVIE NAME");
    EXPECT_EQ(OwnerOf(upper), VMemory::GlobalHeap);

    // Deleted before the last check, and before TearDown releases the heap that its strings use.
    delete holder;
    EXPECT_EQ(m_child->GetUsedSpace(), childUsedBefore) << "string blocks leaked in the child heap";
}

TEST_F(VStringTest, ExplicitHeapStringsShareOnlyWithinTheirHeap)
{
    VString global("font name");
    {
        // The scope ends the strings that use the child heap before TearDown releases it, and lets
        // the count of the global block fall back to 1 for the last check.
        VStringInHeap inChild(m_child);
        EXPECT_EQ(inChild.GetHeapKind(), 2u);
        EXPECT_EQ(inChild.GetHeap(), m_child);
        EXPECT_EQ(inChild.GetData(), &VString::EmptyData);
        inChild = global;
        EXPECT_NE(inChild.GetData(), global.GetData());
        EXPECT_EQ(OwnerOf(inChild), m_child);

        // The copy takes over the stored heap together with the block, so both strings share.
        VStringInHeap copy(inChild);
        EXPECT_EQ(copy.GetData(), inChild.GetData());
        EXPECT_EQ(copy.GetStoredHeap(), m_child);

        VStringInHeap sameAsSource(global, nullptr);
        EXPECT_EQ(sameAsSource.GetStoredHeap(), VMemory::GlobalHeap);
        EXPECT_EQ(sameAsSource.GetData(), global.GetData()) << "null heap means the source's heap: share";

        VStringInHeap copied(global, m_child);
        EXPECT_NE(copied.GetData(), global.GetData());
        EXPECT_EQ(OwnerOf(copied), m_child);

        EXPECT_TRUE(copied.AppendChar(0x20AC));
        EXPECT_EQ(OwnerOf(copied), m_child);
        EXPECT_EQ(copied, "font name\xE2\x82\xAC");

        // A global-heap kind 2 string shares with kind 0 strings both ways.
        VString plain(sameAsSource);
        EXPECT_EQ(plain.GetData(), global.GetData());
        // The three holders are global, sameAsSource and plain. The strings of the child heap have
        // blocks of their own and do not count here.
        EXPECT_EQ(global.GetData()->GetRefCount(), 3);
    }
    EXPECT_EQ(global.GetData()->GetRefCount(), 1);
}

TEST_F(VStringTest, CopiesShareAndSelfAssignmentKeepsTheBlock)
{
    VString a("shared");
    VString b(a);
    EXPECT_EQ(a.GetData(), b.GetData());
    EXPECT_EQ(a.GetData()->GetRefCount(), 2);
    // Both assignments give a string the block that it already holds, so the count has to stay at
    // 2, neither raised nor lowered.
    const VString& alias = b;
    b = alias;
    a = b;
    EXPECT_EQ(a, "shared");
    EXPECT_EQ(a.GetData()->GetRefCount(), 2);
    b = "other";
    EXPECT_EQ(a.GetData()->GetRefCount(), 1);

    // Moving leaves the source as an empty string, not in an unknown state, which is what the
    // checks on b and moved rely on.
    VString moved(std::move(b));
    EXPECT_EQ(moved, "other");
    EXPECT_TRUE(b.IsEmpty());
    a = std::move(moved);
    EXPECT_EQ(a, "other");
    EXPECT_TRUE(moved.IsEmpty());

    // Self-concatenation reads the old block before releasing it.
    a += a;
    EXPECT_EQ(a, "otherother");
    // The source lies inside the string's own text: two bytes from offset 5 of "otherother" are
    // "ot". They must be read before the old block is released.
    a.Append(a.ToCStr() + 5, 2);
    EXPECT_EQ(a, "otherotherot");
}

TEST_F(VStringTest, EmptyTextsTakeTheSharedEmptyBlockWithoutAllocating)
{
    // d takes a block for "abc" and gives it back when its last character is removed, so the used
    // space must end exactly where it began.
    const size_t usedBefore = VMemory::GlobalHeap->GetUsedSpace();
    VString a("");
    VString b;
    VString c(nullptr, nullptr, nullptr);
    b = "";
    b.Assign("xyz", 0);
    VString d("abc");
    d.RemoveChars(0, 3);
    // The range is past the end of an empty text, which gives the shared empty block as well and
    // not an error.
    VString e = d.Substring(0, 1);
    EXPECT_EQ(VMemory::GlobalHeap->GetUsedSpace(), usedBefore);
    for (const VString* s : {&a, &b, &c, &d, &e})
    {
        EXPECT_EQ(s->GetData(), &VString::EmptyData);
        EXPECT_STREQ(s->ToCStr(), "");
    }

    VString f("keep");
    // Appending nothing, in whatever form, must succeed and keep the very same block. The address
    // shows that no new one was made.
    const VStringData* block = f.GetData();
    EXPECT_TRUE(f.Append(nullptr));
    EXPECT_TRUE(f.Append("zzz", 0));
    EXPECT_TRUE(f.Append(""));
    EXPECT_TRUE(f.AppendWide(nullptr));
    EXPECT_TRUE(f.AppendWide(u"abc", 0));
    f += VString();
    EXPECT_EQ(f.GetData(), block);
}

TEST_F(VStringTest, ConstructorsAndAppendFormsBuildTheText)
{
    // The three-part form joins its parts and treats null as empty; the form with a number takes
    // that many bytes.
    EXPECT_EQ(VString("Movie", "View ", "x"), "MovieView x");
    EXPECT_EQ(VString(nullptr, "b", nullptr), "b");
    EXPECT_EQ(VString("abcdef", 3), "abc");
    FixedSource source("streamed text");
    EXPECT_EQ(VString(source, 8), "streamed");
    VString fromSource("old");
    EXPECT_TRUE(fromSource.AssignFromSource(source, 6));
    EXPECT_EQ(fromSource, "stream");

    VString wide;
    // One, two and three bytes in UTF-8, so a mix-up of units and bytes would show in the result.
    const char16_t units[] = {u'a', 0xE9, 0x20AC, 0};
    EXPECT_TRUE(wide.AssignWide(units));
    EXPECT_EQ(wide, "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_TRUE(wide.AppendWide(u"xyz", 2));
    EXPECT_EQ(wide, "a\xC3\xA9\xE2\x82\xAC" "xy");
    EXPECT_TRUE(wide.AppendWide(u"q\0r", 3));
    EXPECT_EQ(wide, "a\xC3\xA9\xE2\x82\xAC" "xyq") << "stops early at a NUL";

    VString chars;
    EXPECT_TRUE(chars.AppendChar('A'));
    EXPECT_TRUE(chars.AppendChar(0x1F600));
    // A value far outside the Unicode range adds nothing, yet the call reports success.
    EXPECT_TRUE(chars.AppendChar(0x80000000u));
    EXPECT_EQ(chars, "A\xF0\x9F\x98\x80");

    VString a("ab");
    EXPECT_EQ(a + "cd", "abcd");
    EXPECT_EQ(a + VString("ef"), "abef");
    EXPECT_EQ(a, "ab");
}

TEST_F(VStringTest, LengthCachesOneBytePerCharacterOnlyWhenTrue)
{
    // The flag is a cache that GetLength fills in. Until then it is false even for a plain ASCII
    // text, so false means not known or not true, and code must not take it as proof of longer
    // characters.
    VString ascii("hello");
    EXPECT_FALSE(ascii.GetData()->IsOneByte());
    EXPECT_EQ(ascii.GetLength(), 5u);
    EXPECT_TRUE(ascii.GetData()->IsOneByte());

    VString accented("h\xC3\xA9llo");  // five characters in six bytes
    EXPECT_EQ(accented.GetLength(), 5u);
    EXPECT_EQ(accented.GetSize(), 6u);
    EXPECT_FALSE(accented.GetData()->IsOneByte());

    VString shared(ascii);
    VString joined(ascii);
    // Joining two flagged texts keeps the flag without counting again. Adding the accented text,
    // whose flag is not set, has to drop it, since a wrong flag would turn character positions
    // into wrong byte offsets. The length is 5 + 5 + 5 = 15, in 16 bytes.
    joined += shared;
    EXPECT_TRUE(joined.GetData()->IsOneByte()) << "both parts were one byte per character";
    joined += accented;
    EXPECT_FALSE(joined.GetData()->IsOneByte());
    EXPECT_EQ(joined.GetLength(), 15u);

    // offsetAfter is the byte offset behind the character found: in "a\xC3\xA9z" character 1
    // starts at 1 and takes two bytes, so 3. An index at or past the end gives 0 and leaves the
    // caller's offset alone, which the preset 99 shows.
    struct Row
    {
        const char* text;
        size_t index;
        uint32_t c;
        size_t offsetAfter;
    };
    const Row rows[] = {
        {"abc", 1, 'b', 2}, {"abc", 10, 0, 99}, {"abc", 3, 0, 99}, {"a\xC3\xA9z", 1, 0xE9, 3},
        {"a\xC3\xA9z", 2, 'z', 4}, {"a\xC3\xA9z", 3, 0, 99},
    };
    for (const Row& row : rows)
    {
        // The second pass calls GetLength first, which sets the flag for ASCII texts, so that
        // access with and without the flag must agree.
        for (bool cached : {false, true})
        {
            SCOPED_TRACE(testing::Message() << row.text << " " << row.index << " cached " << cached);
            VString s(row.text);
            if (cached)
                s.GetLength();
            size_t offset = 99;
            EXPECT_EQ(s.CharAtWithOffset(row.index, &offset), row.c);
            EXPECT_EQ(offset, row.offsetAfter);
            EXPECT_EQ(s.CharAt(row.index), row.c);
        }
    }
}

TEST_F(VStringTest, SubstringClampsTheEndAndEmptiesBadRanges)
{
    // start and end are character positions, and end is not included: 1 to 3 of the mixed text
    // gives its two- and three-byte characters. An end past the text is clamped; a start at or
    // past the end, or not below end, gives the empty string. The SIZE_MAX row must not wrap round
    // to a small position.
    struct Row
    {
        const char* text;
        size_t start;
        size_t end;
        const char* expected;
    };
    const Row rows[] = {
        {"abcd", 2, 100, "cd"},
        {"abcd", 4, 5, ""},
        {"abcd", 1, 1, ""},
        {"abcd", 3, 1, ""},
        {"abcd", 0, 4, "abcd"},
        {"a\xC3\xA9\xE2\x82\xAC" "b", 1, 3, "\xC3\xA9\xE2\x82\xAC"},
        {"a\xC3\xA9\xE2\x82\xAC" "b", 2, 100, "\xE2\x82\xAC" "b"},
        {"a\xC3\xA9\xE2\x82\xAC" "b", 4, 5, ""},
        {"x", SIZE_MAX, SIZE_MAX, ""},
    };
    for (const Row& row : rows)
    {
        for (bool cached : {false, true})
        {
            SCOPED_TRACE(testing::Message() << row.text << " [" << row.start << ", " << row.end << ")");
            VString s(row.text);
            if (cached)
                s.GetLength();
            EXPECT_EQ(s.Substring(row.start, row.end), row.expected);
        }
    }
}

TEST_F(VStringTest, RemoveCharsClampsCountAndIgnoresStartPastEnd)
{
    // count is clamped to what is left. With start 1 and count SIZE_MAX the sum would wrap to 0,
    // so a plain start + count cannot serve as the end. A start at or past the end changes nothing
    // and still reports success.
    struct Row
    {
        const char* text;
        size_t start;
        size_t count;
        const char* expected;
    };
    const Row rows[] = {
        {"abcde", 1, 2, "ade"},
        {"abcde", 3, 10, "abc"},
        {"abcde", 5, 1, "abcde"},
        {"abcde", 0, 5, ""},
        {"abcde", 2, 0, "abcde"},
        {"abcde", 1, SIZE_MAX, "a"},
        {"a\xC3\xA9\xE2\x82\xAC" "b", 1, 2, "ab"},
        {"a\xC3\xA9\xE2\x82\xAC" "b", 2, 5, "a\xC3\xA9"},
        {"a\xC3\xA9\xE2\x82\xAC" "b", 4, 1, "a\xC3\xA9\xE2\x82\xAC" "b"},
    };
    // The same rows run on a string in a child heap, because the shortened text must stay in that
    // heap.
    Holder* holder = new (m_child) Holder;
    ASSERT_NE(holder, nullptr);
    for (const Row& row : rows)
    {
        for (bool cached : {false, true})
        {
            SCOPED_TRACE(testing::Message() << row.text << " at " << row.start << " count " << row.count);
            VString s(row.text);
            holder->first = row.text;
            if (cached)
            {
                s.GetLength();
                holder->first.GetLength();
            }
            EXPECT_TRUE(s.RemoveChars(row.start, row.count));
            EXPECT_EQ(s, row.expected);
            EXPECT_TRUE(holder->first.RemoveChars(row.start, row.count));
            EXPECT_EQ(holder->first, row.expected);
            // A row that removes the whole text leaves the static empty block, which the child
            // heap does not own.
            if (!holder->first.IsEmpty())
                EXPECT_EQ(OwnerOf(holder->first), m_child);
        }
    }
    delete holder;
}

TEST_F(VStringTest, CaseMappingLeavesCharactersBeyondSixteenBitsAlone)
{
    // U+00DF has no single capital and stays as it is, while U+00FF becomes U+0178, outside
    // Latin-1. The invalid bytes C0 80 come out as one U+FFFD in both directions, so mapping also
    // repairs malformed text.
    struct Row
    {
        const char* text;
        const char* upper;
        const char* lower;
    };
    const Row rows[] = {
        {"Hello, World", "HELLO, WORLD", "hello, world"},
        {"stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", "stra\xC3\x9F" "e"},
        {"\xC3\xBF", "\xC5\xB8", "\xC3\xBF"},
        // U+1FF41 would become U+FF21 if it were cut to 16 bits; U+10428 stays as it is.
        {"a\xF0\x9F\xBD\x81" "b\xF0\x90\x90\xA8", "A\xF0\x9F\xBD\x81" "B\xF0\x90\x90\xA8",
         "a\xF0\x9F\xBD\x81" "b\xF0\x90\x90\xA8"},
        {"x\xC0\x80y", "X\xEF\xBF\xBDY", "x\xEF\xBF\xBDy"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.text);
        const VString s(row.text);
        EXPECT_EQ(s.ToUpper(), row.upper);
        EXPECT_EQ(s.ToLower(), row.lower);
    }

    // Long enough to pass the staging buffer several times, with characters straddling it.
    std::string longText;
    std::string longUpper;
    // Each round adds three bytes, a one-byte letter and a two-byte one, 2100 bytes in total. As 3
    // does not divide a power of two, buffer ends of such sizes fall at changing places in the
    // pattern.
    for (int i = 0; i < 700; ++i)
    {
        longText += "a\xD0\xB0";
        longUpper += "A\xD0\x90";
    }
    EXPECT_EQ(VString(longText.c_str()).ToUpper(), longUpper.c_str());
}

TEST_F(VStringTest, HashesFoldOnlyAsciiCapitalsWhenAskedTo)
{
    // The numbers for the three-letter texts follow from h = (h * 33) ^ byte, taken from the last
    // byte to the first and starting with the seed. For "abc" the first step is 5381 * 33 =
    // 177573, which xor 'c' gives 177606. Going from front to back gives other values.
    EXPECT_EQ(VString::HashBytes("abc", 3, 5381), 0x0B874B05u);
    EXPECT_EQ(VString::HashBytes("ABC", 3, 5381), 0x0B87CF25u);
    EXPECT_EQ(VString::HashBytesNoCase("ABC", 3, 5381), VString::HashBytesNoCase("abc", 3, 5381));
    // The folded hash of "ABC" equals the plain hash of "abc", so folding goes to lower case. An
    // empty text returns the seed unchanged.
    EXPECT_EQ(VString::HashBytesNoCase("ABC", 3, 5381), 0x0B874B05u);
    EXPECT_EQ(VString::HashBytes("Hello, World!", 13, 5381), 0xEF0D6208u);
    EXPECT_EQ(VString::HashBytesNoCase("Hello, World!", 13, 5381), 0x147BDE48u);
    EXPECT_EQ(VString::HashBytes("", 0, 5381), 5381u);
    // Only A-Z fold: U+00C9 and U+00E9 stay apart.
    EXPECT_NE(VString::HashBytesNoCase("\xC3\x89", 2, 5381), VString::HashBytesNoCase("\xC3\xA9", 2, 5381));
    // '@' and '`' differ in the same bit as a capital and its small letter. A fold that set this
    // bit without checking for A to Z would make them equal.
    EXPECT_NE(VString::HashBytesNoCase("@", 1, 5381), VString::HashBytesNoCase("`", 1, 5381));
}

TEST_F(VStringTest, CompareNoCaseFoldsAsciiAndCountedTextStopsAtItsNul)
{
    // Letters are folded to lower case, which decides the order of the signs between 'Z' and 'a':
    // '[' is 0x5B and comes before 'a' at 0x61, but would come after 'A'. Null counts as an empty
    // text.
    struct Row
    {
        const char* a;
        const char* b;
        int sign;
    };
    const Row rows[] = {
        {"Arial", "arial", 0}, {"ARIAL", "arial bold", -1}, {"b", "A", 1}, {"", "", 0},
        {nullptr, "", 0},      {"[", "a", -1},             {"\xC3\x89", "\xC3\xA9", -1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << (row.a ? row.a : "null") << " / " << row.b);
        const int result = VString::CompareNoCase(row.a, row.b);
        // Reduces the result to -1, 0 or 1, as the size of the difference is not checked here.
        EXPECT_EQ((result > 0) - (result < 0), row.sign);
    }
    EXPECT_EQ(VString::CompareNoCase(VString("Times"), VString("tIMES")), 0);

    // These results are checked exactly. A differing character gives the difference of the folded
    // characters; otherwise the result is the counted length less the length of other: 4 - 5 = -1
    // for four characters of "HELLOxyz" against "hello".
    struct LengthRow
    {
        const char* text;
        const char* other;
        size_t length;
        ptrdiff_t expected;
    };
    const LengthRow lengthRows[] = {
        {"HELLOxyz", "hello", 5, 0},
        {"HELLOxyz", "hello", 4, -1},
        {"HELLOxyz", "hello", 6, 1},
        {"abc", "hello", 0, -5},
        {"abc", "", 0, 0},
        {"hAllo", "hello", 5, 'a' - 'e'},
        // The counted text ends at its NUL: "he" is not "hello", but does equal "he".
        {"he", "hello", 5, -3},
        {"he", "he", 5, 0},
    };
    for (const LengthRow& row : lengthRows)
    {
        SCOPED_TRACE(testing::Message() << row.text << " / " << row.other << " " << row.length);
        EXPECT_EQ(VString::CompareNoCaseLength(row.text, row.other, row.length), row.expected);
    }
}

TEST_F(VStringTest, HtmlEscapingRoundTripsAndStopsAtTheEnd)
{
    // The size -1 in the calls below means that the text runs up to its NUL.
    struct Row
    {
        const char* text;
        const char* expected;
    };
    const Row escapes[] = {
        {"a<b & 'c'", "a&lt;b &amp; &apos;c&apos;"},
        {"\"q\" > p", "&quot;q&quot; &gt; p"},
        {"\xC3\xA9\xFF", "\xC3\xA9\xEF\xBF\xBD"},
        {"", ""},
    };
    for (const Row& row : escapes)
    {
        SCOPED_TRACE(row.text);
        // Starts with text in it to show that the output string is replaced, not extended.
        VString out("previous");
        VString::EscapeSpecialHTML(row.text, -1, out);
        EXPECT_EQ(out, row.expected);
    }
    // The text is decoded in one pass: "&amp;amp;" becomes "&amp;" and is not decoded again. Names
    // are case-sensitive, and an unknown or unfinished one stays as it stands. In "&&lt;" the
    // first '&' is kept, and the search starts again at the second.
    const Row unescapes[] = {
        {"&lt;p&gt; &amp;amp; &copy;", "<p> &amp; &copy;"},
        {"&quot;&apos;&amp;&lt;&gt;", "\"'&<>"},
        {"&QUOT; &", "&QUOT; &"},
        {"end &qu", "end &qu"},
        {"&", "&"},
        {"&lt", "&lt"},
        {"&&lt;", "&<"},
        {"\xC3\xA9&gt;\x80", "\xC3\xA9>\xEF\xBF\xBD"},
    };
    for (const Row& row : unescapes)
    {
        SCOPED_TRACE(row.text);
        // Exactly the text's bytes with nothing after the NUL, so reading past it is caught.
        const size_t size = strlen(row.text) + 1;
        std::vector<char> exact(row.text, row.text + size);
        VString out;
        VString::UnescapeSpecialHTML(exact.data(), -1, out);
        EXPECT_EQ(out, row.expected);
    }

    // The result goes to the output string's own heap.
    Holder* holder = new (m_child) Holder;
    ASSERT_NE(holder, nullptr);
    VString::EscapeSpecialHTML("<x>", -1, holder->first);
    EXPECT_EQ(holder->first, "&lt;x&gt;");
    EXPECT_EQ(OwnerOf(holder->first), m_child);
    delete holder;
}

TEST_F(VStringTest, ReleaseArrayReleasesEveryString)
{
    VString keep("kept");
    // Raw storage, because ReleaseArray ends the life of the strings in it. In an ordinary array
    // the compiler would destroy them a second time at the end of the scope.
    alignas(VString) unsigned char storage[3 * sizeof(VString)];
    VString* array = reinterpret_cast<VString*>(storage);
    new (&array[0]) VString(keep);
    new (&array[1]) VString("temporary");
    new (&array[2]) VString(keep);
    EXPECT_EQ(keep.GetData()->GetRefCount(), 3);
    VString::ReleaseArray(array, 3);
    // Both shares held by the array are gone and the test's own is left.
    EXPECT_EQ(keep.GetData()->GetRefCount(), 1);
}

// Shared blocks are counted with atomic adds: copies made and dropped on several threads
// at once must leave the count where it was (and never free the block early).
TEST_F(VStringTest, CopiesOnSeveralThreadsKeepTheCountExact)
{
    const VString shared("shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        // The string is captured by reference, so the threads must be joined before it goes out of
        // scope. Each round makes two more holders of the block and drops them again.
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i)
            {
                VString copy(shared);
                VString other;
                other = copy;
                // GetLength may set the one-byte flag of the shared block while other threads
                // change its count. The checks after the joins show that neither change was lost.
                // The text has 6 + 1 + 7 + 1 + 7 = 22 characters.
                if (other.GetLength() != 22)
                    ADD_FAILURE();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.GetData()->GetRefCount(), 1);
    EXPECT_TRUE(shared.GetData()->IsOneByte());
}

TEST_F(VStringTest, BufferGrowsInStepsAndKeepsItsFirstHeap)
{
    VStringBuffer buffer(m_child);
    EXPECT_EQ(buffer.GetCapacity(), 0u);
    EXPECT_STREQ(buffer.ToCStr(), "");
    buffer.Clear();
    EXPECT_EQ(buffer.GetCapacity(), 0u) << "clearing an unused buffer takes no memory";

    struct Row
    {
        size_t reserve;
        size_t capacity;
    };
    // The capacity is the smallest multiple of 512 above the requested size, as the NUL needs a
    // byte too: 511 fits in 512, but 512 needs 1024. The last row shows that a smaller request
    // does not shrink the block.
    const Row rows[] = {{0, 512}, {100, 512}, {511, 512}, {512, 1024}, {1000, 1024}, {1024, 1536}, {600, 1536}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.reserve);
        EXPECT_TRUE(buffer.Reserve(row.reserve));
        EXPECT_EQ(buffer.GetCapacity(), row.capacity);
        EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(buffer.GetData()), m_child);
    }

    std::string expected;
    for (int i = 0; i < 300; ++i)
    {
        EXPECT_TRUE(buffer.AppendText("0123456789", -1));
        expected += "0123456789";
    }
    EXPECT_EQ(buffer.GetSize(), 3000u);
    EXPECT_EQ(buffer.GetCapacity() % 512, 0u);
    // Strictly more than the 3000 bytes of text, which leaves room for the NUL.
    EXPECT_GT(buffer.GetCapacity(), 3000u);
    EXPECT_EQ(std::string(buffer.ToCStr()), expected);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(buffer.GetData()), m_child) << "growth must stay in the first heap";

    // Resizing to less than the current size cuts the text and ends it with a NUL at the new
    // place.
    EXPECT_TRUE(buffer.Resize(4));
    EXPECT_STREQ(buffer.ToCStr(), "0123");
    buffer.Clear();
    EXPECT_STREQ(buffer.ToCStr(), "");
    EXPECT_EQ(buffer.GetSize(), 0u);
}

TEST_F(VStringTest, BufferAppendsAndInsertsAtCharacterPositions)
{
    VStringBuffer buffer("tail", -1);
    EXPECT_EQ(VMemory::GlobalHeap->FindOwnerHeap(buffer.GetData()), VMemory::GlobalHeap);
    EXPECT_TRUE(buffer.AppendText(nullptr, -1));
    EXPECT_TRUE(buffer.AppendText("xyz", 0));
    EXPECT_EQ(buffer.GetSize(), 4u);

    // Building a slash path from the leaf up.
    EXPECT_TRUE(buffer.InsertText("/", 0));
    // Position 0 puts each part in front of what is there, so the path is built from its last part
    // to its first. The last call also passes a byte count.
    EXPECT_TRUE(buffer.InsertText("middle", 0));
    EXPECT_TRUE(buffer.InsertText("/", 0));
    EXPECT_TRUE(buffer.InsertText("root", 0, 4));
    EXPECT_STREQ(buffer.ToCStr(), "root/middle/tail");

    VStringBuffer chars;
    EXPECT_TRUE(chars.AppendChar(0xE9));
    EXPECT_TRUE(chars.AppendChar('b'));
    EXPECT_TRUE(chars.AppendWide(u"\x20AC!", -1));
    EXPECT_STREQ(chars.ToCStr(), "\xC3\xA9" "b\xE2\x82\xAC!");
    EXPECT_EQ(chars.GetLength(), 4u);
    EXPECT_FALSE(chars.IsOneByte());
    EXPECT_TRUE(chars.InsertText("[", 1));  // after the two-byte character
    EXPECT_STREQ(chars.ToCStr(), "\xC3\xA9[b\xE2\x82\xAC!");
    // A position past the end is treated as the end, so the text is appended.
    EXPECT_TRUE(chars.InsertText("]", 100));
    EXPECT_STREQ(chars.ToCStr(), "\xC3\xA9[b\xE2\x82\xAC!]");

    // With the one-byte flag known, positions are byte offsets; one past the end is cut.
    VStringBuffer ascii("abc", -1);
    EXPECT_EQ(ascii.GetLength(), 3u);
    EXPECT_TRUE(ascii.IsOneByte());
    EXPECT_TRUE(ascii.InsertText("-", 1));
    // Inserting clears the flag even though the new text is ASCII; the next GetLength has to count
    // again.
    EXPECT_FALSE(ascii.IsOneByte());
    EXPECT_EQ(ascii.GetLength(), 4u);
    EXPECT_TRUE(ascii.InsertText("!", 50));
    EXPECT_STREQ(ascii.ToCStr(), "a-bc!");

    // Text taken from the buffer itself survives the growth and the shift.
    VStringBuffer self("0123456789", -1);
    // The size doubles six times, from 10 to 640, and passes the first step of 512. The block is
    // thus replaced while the source pointer still refers to the old one.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(self.AppendText(self.ToCStr(), static_cast<ptrdiff_t>(self.GetSize())));
    EXPECT_EQ(self.GetSize(), 640u);
    EXPECT_EQ(std::string(self.ToCStr(), 20), "01234567890123456789");
    // Inserts the bytes "234" from offset 2 at position 1. They lie in the part that moves back to
    // make room, so copying them after the shift from the old address would read the wrong bytes.
    EXPECT_TRUE(self.InsertText(self.ToCStr() + 2, 1, 3));
    EXPECT_EQ(std::string(self.ToCStr(), 8), "02341234");

    VString fromBuffer(self);
    EXPECT_EQ(fromBuffer.GetSize(), 643u);
    VString assigned("x");
    assigned = chars;
    EXPECT_EQ(assigned, "\xC3\xA9[b\xE2\x82\xAC!]");
    // A buffer that was never used has no block, and assigning it must give the shared empty
    // string.
    VStringBuffer unused;
    assigned = unused;
    EXPECT_EQ(assigned.GetData(), &VString::EmptyData);
}

TEST(VStringRangeTest, TokensAndNumbersStayInsideTheRange)
{
    // GetFirstToken only looks: the range is unchanged, so ParseUInt still finds 12. ParseUInt
    // takes the number off the front but leaves the separator, so callers drop one character
    // before reading the next number.
    VStringRange range("12:4.4");
    EXPECT_EQ(range.size, 6u);
    const VStringRange token = range.GetFirstToken(':');
    EXPECT_EQ(std::string(token.data, token.size), "12");
    EXPECT_EQ(range.ParseUInt(7, ':'), 12u);
    EXPECT_EQ(std::string(range.data, range.size), ":4.4");
    EXPECT_EQ(range.ParseUInt(7, ':'), 7u) << "empty first token";
    range.DropFront(1);
    EXPECT_EQ(range.ParseUInt(7, '.'), 4u);
    EXPECT_EQ(std::string(range.data, range.size), ".4");
    // Dropping more than is left empties the range and does not move past its end.
    range.DropFront(100);
    EXPECT_TRUE(range.IsEmpty());
    EXPECT_EQ(range.ParseUInt(3, ':'), 3u);

    // The digits continue past the range's end; only the range is read.
    const char* text = "12345";
    VStringRange cut(text, 2);
    EXPECT_EQ(cut.ParseUInt(0, ':'), 12u);
    VStringRange huge("99999999999999");
    // A number too large for 32 bits gives the largest value and does not wrap round.
    EXPECT_EQ(huge.ParseUInt(0, ':'), UINT32_MAX);
    VStringRange letters("x1");
    // Without a leading digit the default comes back and the range keeps both its characters, so
    // the caller can still read it in another way.
    EXPECT_EQ(letters.ParseUInt(5, ':'), 5u);
    EXPECT_EQ(letters.size, 2u);
    VStringRange none(nullptr);
    EXPECT_EQ(none.size, 0u);
    EXPECT_EQ(none.ParseUInt(9, ':'), 9u);
}
