/*
 * Checks the byte writers against hand-worked results: bit packing, rectangle width, tag headers
 * and the movie length field. The last test instead compares the corpus manifest with the files
 * found under tags.
 */
#include "tests/support/swf/SwfWriter.h"
#include "tests/support/Corpus.h"

#include <gtest/gtest.h>

TEST(SwfWriterTest, BitFieldsAreMostSignificantFirstAndBytesAlign)
{
    SwfWriter w;
    w.Bits(0x5, 3);  // 101
    w.SBits(-1, 2);  // 11
    w.U8(0xAB);      // aligns first
    w.U16(0x1234);
    EXPECT_EQ(w.Data(), (std::vector<uint8_t>{0xB8, 0xAB, 0x34, 0x12}));
}

TEST(SwfWriterTest, RectUsesSmallestSignedWidth)
{
    SwfWriter w;
    w.Rect(0, 11000, 0, 8000);
    // 11000 needs 14 value bits plus sign: 15 bits, 5 + 4 x 15 = 65 bits -> 9 bytes.
    ASSERT_EQ(w.Size(), 9u);
    // The width field is the top five bits of the first byte, hence the shift by 3.
    EXPECT_EQ(w.Data()[0] >> 3, 15);
}

TEST(SwfWriterTest, ShortAndLongTagHeaders)
{
    SwfTags tags;
    tags.Add(9, {1, 2, 3});
    tags.Add(9, {1, 2, 3}, true);
    // 9 << 6 is 0x240: the short header adds length 3, the long one 0x3F and then a 32-bit length.
    EXPECT_EQ(tags.Data(), (std::vector<uint8_t>{0x43, 0x02, 1, 2, 3, 0x7F, 0x02, 3, 0, 0, 0, 1, 2, 3}));
}

TEST(SwfWriterTest, CompressedMovieKeepsUncompressedLength)
{
    SwfMovie movie;
    movie.tags.ShowFrame();
    movie.tags.End();
    std::vector<uint8_t> plain = movie.Build('F');
    std::vector<uint8_t> packed = movie.Build('C');
    ASSERT_GE(packed.size(), 8u);
    EXPECT_EQ(packed[0], 'C');
    EXPECT_EQ(std::vector<uint8_t>(plain.begin() + 4, plain.begin() + 8),
              std::vector<uint8_t>(packed.begin() + 4, packed.begin() + 8));
    // 25 here: 8 header bytes, 9 for the rectangle, 4 for rate and count, 2 for each empty tag.
    EXPECT_EQ(plain[4] | plain[5] << 8, static_cast<int>(plain.size()));
}

TEST(SwfWriterTest, CorpusManifestListsEveryTagsFile)
{
    auto manifest = Corpus::Manifest();
    auto files = Corpus::Files("tags");
    ASSERT_FALSE(files.empty());
    size_t listed = 0;
    for (const auto& e : manifest)
        if (e.file.rfind("tags/", 0) == 0)
            ++listed;
    EXPECT_EQ(listed, files.size());
}
