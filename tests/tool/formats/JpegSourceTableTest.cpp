/*
 * Checks the table that keeps the JPEG data of a movie as stored, filed by character id. SetUp
 * builds one movie with a tag of each kind and lists its tags; the tests write it to disk, let the
 * table read it with that list, and compare the records with the bytes that went in. The list must
 * describe the same movie as the file, because Read gets its tags from there.
 */
#include "tool/formats/JpegSourceTable.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/loader/image/ImageTestSupport.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/tool/ImageExportTestSupport.h"
#include "tool/run/SourceMovieBytes.h"

namespace
{
class JpegSourceTableTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        HeldImage picture(imgtest::Picture(Image_RGB, 24, 16));
        jpeg = imgtest::JpegOf(picture.get());
        ASSERT_FALSE(jpeg.empty());
        // Splits the stream so that tags 8 and 6 can carry the tables and the image data apart,
        // while tags 21 and 35 carry the whole stream.
        imgtest::SplitTables(jpeg, &tables, &imageStream);

        alpha = {0x78, 0x9C, 1, 2, 3}; // stands for the zlib alpha data; never kept
        // Tag 35 starts with the length of the JPEG data as a 32-bit little-endian number, which
        // tells where the alpha data begins. The top byte is fixed at 0, so the picture must stay
        // below 16 MB.
        std::vector<uint8_t> jpeg3{uint8_t(jpeg.size()), uint8_t(jpeg.size() >> 8), uint8_t(jpeg.size() >> 16), 0};
        jpeg3.insert(jpeg3.end(), jpeg.begin(), jpeg.end());
        jpeg3.insert(jpeg3.end(), alpha.begin(), alpha.end());

        // Tag 8 has no character id, so it goes in without WithId and is later looked up under
        // kJpegTablesId. The order matters too: the short-read test counts on tag 21 being the
        // third.
        movie.tags.Add(8, tables);
        movie.tags.Add(6, imgtest::WithId(1, imageStream));
        movie.tags.Add(21, imgtest::WithId(2, jpeg));
        movie.tags.Add(35, imgtest::WithId(3, jpeg3));
        movie.tags.Add(20, imgtest::WithId(4, {5, 0, 1, 0, 1, 0, 0}));
        movie.tags.ShowFrame();
        movie.tags.End();
        plain = movie.Build('F');
        // The list is made from the uncompressed form and also used for the compressed file, so
        // its offsets mean positions in the unpacked movie.
        infos = imgtest::TagInfosOf(plain);
    }

    // Reads through the pointer, so callers first assert that Find returned a record.
    std::vector<uint8_t> Bytes(const JpegSourceRecord* record) const
    {
        return std::vector<uint8_t>(record->bytes.begin(), record->bytes.end());
    }

    std::vector<uint8_t> jpeg, tables, imageStream, alpha, plain;
    SwfMovie movie;
    std::vector<QvxTagInfo> infos;
    TempDir dir;
};
}

TEST_F(JpegSourceTableTest, StoredJpegDataIsFiledByCharacterIdInPlainAndCompressedMovies)
{
    for (char signature : {'F', 'C'})
    {
        const std::string path = dir / (std::string(1, signature) + "movie.swf");
        ASSERT_TRUE(movie.WriteFile(path, signature));
        // Read from the disk, then from the bytes the load shares.
        for (bool useShared : {false, true})
        {
            SourceMovieBytes* sharedBytes = useShared ? SourceMovieBytes::Read(path.c_str()) : nullptr;
            ASSERT_EQ(sharedBytes != nullptr, useShared);
            JpegSourceTable table;
            ASSERT_TRUE(table.Read(path.c_str(), infos.data(), uint32_t(infos.size()), sharedBytes)) << signature << " shared " << useShared;
            // Released before the records are looked at, so the checks below run on what the table
            // itself holds.
            if (sharedBytes)
                sharedBytes->Release();
            // The shared tables and characters 1, 2 and 3; the lossless bitmap, character 4, gets
            // no record.
            EXPECT_EQ(table.Size(), 4u);
            const JpegSourceRecord* shared = table.Find(JpegSourceTable::kJpegTablesId);
            ASSERT_NE(shared, nullptr);
            EXPECT_EQ(shared->tagCode, 8u);
            EXPECT_EQ(Bytes(shared), tables);
            const JpegSourceRecord* bits = table.Find(1);
            ASSERT_NE(bits, nullptr);
            EXPECT_EQ(bits->tagCode, 6u);
            EXPECT_EQ(Bytes(bits), imageStream);
            ASSERT_NE(table.Find(2), nullptr);
            EXPECT_EQ(Bytes(table.Find(2)), jpeg);
            // The alpha data behind the JPEG stream is not kept.
            ASSERT_NE(table.Find(3), nullptr);
            EXPECT_EQ(table.Find(3)->tagCode, 35u);
            EXPECT_EQ(Bytes(table.Find(3)), jpeg);
            EXPECT_EQ(table.Find(4), nullptr) << "lossless bitmaps keep nothing";
        }
    }
}

TEST_F(JpegSourceTableTest, JpegSizePastTheTagKeepsTheBody)
{
    SwfMovie bad;
    // The length reads as 0x7FFFFFFF, far more than the tag holds. The table must then keep
    // everything after the four length bytes instead of failing.
    std::vector<uint8_t> body{0xFF, 0xFF, 0xFF, 0x7F};
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    bad.tags.Add(35, imgtest::WithId(9, body));
    bad.tags.End();
    const std::string path = dir / "bad.swf";
    ASSERT_TRUE(bad.WriteFile(path));
    std::vector<QvxTagInfo> badInfos = imgtest::TagInfosOf(bad.Build());
    JpegSourceTable table;
    ASSERT_TRUE(table.Read(path.c_str(), badInfos.data(), uint32_t(badInfos.size())));
    ASSERT_NE(table.Find(9), nullptr);
    EXPECT_EQ(Bytes(table.Find(9)), jpeg);
}

TEST_F(JpegSourceTableTest, MissingFileAndShortReadsFailWithTheirMessages)
{
    JpegSourceTable table;
    const std::string missing = dir / "missing.swf";
    // The messages are part of what is tested, so stderr is caught around each Read and compared
    // in full, including the system's text for a missing file.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(table.Read(missing.c_str(), infos.data(), uint32_t(infos.size())));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Can't open source file '" + missing + "' to read from: No such file or directory\n");

    // Cut inside the DefineBitsJPEG2 body: the records before it stay.
    const size_t cut = size_t(infos[2].TagDataOffset) + 10;
    const std::string path = dir / "short.swf";
    ASSERT_TRUE(WriteBytesToFile(path, std::vector<uint8_t>(plain.begin(), plain.begin() + long(cut))));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(table.Read(path.c_str(), infos.data(), uint32_t(infos.size())));
    const std::string err = testing::internal::GetCapturedStderr();
    // The count is the size of the JPEG stream alone, without the 2-byte character id in front of
    // it.
    EXPECT_EQ(err, "Error: Failed to read " + std::to_string(jpeg.size()) + " bytes from " + path + "\n");
    // Tags 8 and 6 come before the cut, so their records outlast the failed Read; a false result
    // does not mean an empty table.
    EXPECT_NE(table.Find(JpegSourceTable::kJpegTablesId), nullptr);
    EXPECT_NE(table.Find(1), nullptr);
    EXPECT_EQ(table.Find(2), nullptr) << "a record is kept whole or not at all";
}
