/*
 * Checks that decoding a counted run of UTF-8 bytes to UTF-16 gives the same result as decoding a
 * separate NUL-terminated copy of those bytes. Each sample is cut at every possible length, so
 * that a multi-byte character may end after any of its bytes, and each cut is decoded from a block
 * of exactly that size.
 */
#include "text/document/QvxWideText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VUTF8.h"
#include "tests/support/KernelFixture.h"

namespace
{
class QvxWideTextTest : public KernelTest
{
};

// What decoding the first `count` bytes as a NUL-terminated text of their own gives.
std::u16string DecodedCopy(const std::string& bytes, size_t count)
{
    const std::string copy = bytes.substr(0, count);
    std::u16string out;
    const char* cursor = copy.c_str();
    // The decoder returns 0 at the NUL, which ends the loop, so a NUL inside the bytes ends the
    // text early as well.
    while (const uint32_t c = VUTF8::NextChar(&cursor))
    {
        char16_t units[2];
        // `units` is filled while the arguments are evaluated, before append reads it. The
        // returned number is 2 for a character that needs a surrogate pair.
        out.append(units, VUTF8::PutWideChar(units, c));
    }
    return out;
}
} // namespace

TEST_F(QvxWideTextTest, CountedTextDecodesAsItsOwnNulTerminatedCopyWithoutReadingPastTheCount)
{
    const struct
    {
        const char* what;
        std::string bytes;
    } rows[] = {
        {"plain text", "abcdefghijklmnop"},
        {"three-byte characters cut at every place", "ab\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
        {"four-byte characters (pairs) cut at every place", "ab\xF0\x9F\x98\x80\xF0\x9F\x98\x80x"},
        {"six-byte forms at the end", "abcdefgh\xFC\x84\x80\x80\x80\x80\xFC\x84\x80\x80\x80\x80"},
        {"a NUL ends the text", std::string("abcdefghij\0klmnop", 17)},
        {"malformed leads and trails", "\xFF\xC3xyz\xE2\x82q\x80\x80\xC3\xA9"},
    };
    for (const auto& row : rows)
    {
        // Runs up to and including the full size, so both the empty and the uncut text are
        // covered.
        for (size_t count = 0; count <= row.bytes.size(); ++count)
        {
            SCOPED_TRACE(std::string(row.what) + ", " + std::to_string(count) + " bytes");
            // The bytes alone in a block of exactly their size: a read past the count is
            // a heap overflow that the sanitizer build reports.
            std::unique_ptr<char[]> exact(new char[count ? count : 1]);
            std::memcpy(exact.get(), row.bytes.data(), count);
            const QvxDecodedText decoded(exact.get(), ptrdiff_t(count), VMemory::GlobalHeap);
            const std::u16string expected = DecodedCopy(row.bytes, count);
            EXPECT_EQ(decoded.Count(), expected.size());
            // An empty text may come with null units, which a string cannot be built from. The
            // string is built up to the NUL, so this also proves that the units are terminated.
            EXPECT_EQ(std::u16string(decoded.Units() ? decoded.Units() : u""), expected);
        }
    }
}
