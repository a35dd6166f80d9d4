/*
 * Walks the tags of whole movies and compares what is reported with the corpus manifest, with
 * uncompressed copies and with damaged files. Walk opens a file, reads its header and, only if
 * that succeeds, collects one TagRecord per tag along with the log text. The tests then compare
 * these results by count, by position or as complete lists. Offsets refer to the uncompressed
 * movie, so a compressed file and its plain copy must give equal lists.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/file/VOsFile.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/states/QvxZlibState.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagWalk.h"
#include "tests/support/Corpus.h"
#include "tests/support/Inflate.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
// One reported tag. Offsets count bytes from the start of the uncompressed movie, and length
// covers the data alone, so a tag ends at dataOffset + length.
struct TagRecord
{
    uint32_t code;
    int64_t offset, length, dataOffset;
    bool insideSprite;
    // Compares all five fields, so equal lists mean the same tags at the same places with the same
    // nesting.
    bool operator==(const TagRecord& o) const
    {
        return code == o.code && offset == o.offset && length == o.length && dataOffset == o.dataOffset &&
               insideSprite == o.insideSprite;
    }
};

// Keeps copies only, so it stays valid after Walk has released the file and the log. If the header
// was refused, tags is empty and log holds the reason.
struct WalkResult
{
    bool headerRead = false;
    std::vector<TagRecord> tags;
    std::string log;
};

class QvxTagWalkTest : public KernelTest
{
protected:
    // Opens a movie as the loader does (buffered, inflating a compressed body) and walks it.
    WalkResult Walk(const std::string& path)
    {
        WalkResult result;
        CapturingLog* log = new CapturingLog;
        QvxZlibState* zlib = new QvxZlibState;
        VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
        {
            // The inner block ends the stream and the read record, which hold plain pointers to
            // the file, the log and the zlib state, before those three are released below.
            QvxStream stream(nullptr, nullptr, nullptr);
            QvxHeaderReadRecord record;
            record.stream = &stream;
            record.file = file;
            record.log = log;
            record.zlib = zlib;
            // IsOpen is tested first, so a missing file gives headerRead false without any attempt
            // to read a header.
            result.headerRead = file->IsOpen() && Qvx_ReadMovieHeader(&record);
            if (result.headerRead)
                Qvx_WalkTags(stream, record.tagStreamEnd, [&](QvxStream& s, const QvxTagInfo& info, bool inside) {
                    // The walk hands over the stream standing at the first byte of the tag's data.
                    EXPECT_EQ(s.Tell(), info.TagDataOffset);
                    result.tags.push_back({info.TagType, info.TagOffset, info.TagLength, info.TagDataOffset, inside});
                    return true;
                });
        }
        result.log = log->Text();
        file->Release();
        zlib->Release();
        log->Release();
        return result;
    }

    // Number of tags per code, with those inside sprites included, as the manifest's counts are.
    static std::map<int, int> Counts(const WalkResult& r)
    {
        std::map<int, int> counts;
        for (const TagRecord& t : r.tags)
            ++counts[int(t.code)];
        return counts;
    }
};

}

TEST_F(QvxTagWalkTest, CorpusTagCountsMatchTheManifest)
{
    std::vector<Corpus::ManifestEntry> manifest = Corpus::Manifest();
    // Guards against a corpus that is missing or cut short, which would let the loop pass with
    // little checked.
    ASSERT_GT(manifest.size(), 200u);
    int walked = 0;
    for (const Corpus::ManifestEntry& entry : manifest)
    {
        WalkResult r = Walk(Corpus::Dir() + "/" + entry.file);
        if (entry.signature == "ZWS")
        {
            EXPECT_FALSE(r.headerRead) << entry.file;
            continue;
        }
        ASSERT_TRUE(r.headerRead) << entry.file << ": " << r.log;
        EXPECT_EQ(Counts(r), entry.tagCounts) << entry.file;
        // Tags come in file order; a top-level tag begins where the one before it ended.
        int64_t previous = -1;
        // -1 means that no top-level tag has been seen yet, so the first one has nothing to follow
        // on from.
        int64_t topEnd = -1;
        for (const TagRecord& t : r.tags)
        {
            EXPECT_GT(t.offset, previous) << entry.file;
            EXPECT_GE(t.length, 0) << entry.file;
            // Tags inside a sprite lie within the sprite's own data and would break the chain, so
            // only top-level tags move topEnd. The tag after a sprite must begin where the whole
            // sprite ends.
            if (!t.insideSprite)
            {
                if (topEnd >= 0)
                    EXPECT_EQ(t.offset, topEnd) << entry.file;
                topEnd = t.dataOffset + t.length;
            }
            previous = t.offset;
        }
        ++walked;
    }
    EXPECT_GT(walked, 200);
}

TEST_F(QvxTagWalkTest, EveryTagFileGivesItsManifestEntry)
{
    std::vector<Corpus::ManifestEntry> manifest = Corpus::Manifest();
    // Points into manifest, which must not change while the map is in use.
    std::map<std::string, const Corpus::ManifestEntry*> byFile;
    for (const Corpus::ManifestEntry& e : manifest)
        byFile[e.file] = &e;
    std::vector<std::string> files = Corpus::Files("tags");
    ASSERT_GT(files.size(), 50u);
    for (const std::string& path : files)
    {
        std::string name = "tags/" + path.substr(path.rfind('/') + 1);
        // Must come before the lookup below, because operator[] would insert a null pointer for an
        // unknown name.
        ASSERT_TRUE(byFile.count(name)) << name;
        const Corpus::ManifestEntry& entry = *byFile[name];
        WalkResult r = Walk(path);
        if (entry.signature == "ZWS")
        {
            EXPECT_FALSE(r.headerRead) << name;
            EXPECT_NE(r.log.find("Error: QvxLoader read failed - LZMA-compressed SWF files (ZWS) are not supported"),
                      std::string::npos)
                << name;
            continue;
        }
        EXPECT_TRUE(r.headerRead) << name;
        EXPECT_EQ(Counts(r), entry.tagCounts) << name;
    }
}

TEST_F(QvxTagWalkTest, CompressedMovieReportsTheOffsetsOfItsUncompressedTwin)
{
    WalkResult zlib = Walk(Corpus::Dir() + "/tags/zlib.swf");
    WalkResult plain = Walk(Corpus::Dir() + "/tags/uncompressed.swf");
    ASSERT_TRUE(zlib.headerRead);
    ASSERT_TRUE(plain.headerRead);
    ASSERT_FALSE(plain.tags.empty());
    EXPECT_TRUE(zlib.tags == plain.tags);
    // The last tag ends where the uncompressed file does.
    EXPECT_EQ(plain.tags.back().dataOffset + plain.tags.back().length,
              int64_t(ReadBytesFromFile(Corpus::Dir() + "/tags/uncompressed.swf").size()));
}

TEST_F(QvxTagWalkTest, EveryCompressedCorpusMovieMatchesItsInflatedCopy)
{
    TempDir dir;
    int compared = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        if (entry.signature != "CWS")
            continue;
        std::string path = Corpus::Dir() + "/" + entry.file;
        // The same file is overwritten in each round, so it has to be written before it is walked.
        std::string twin = dir / "twin.swf";
        ASSERT_TRUE(WriteBytesToFile(twin, InflateMovie(ReadBytesFromFile(path))));
        WalkResult compressed = Walk(path);
        WalkResult plain = Walk(twin);
        EXPECT_TRUE(compressed.tags == plain.tags) << entry.file;
        ++compared;
    }
    EXPECT_GT(compared, 10);
}

TEST_F(QvxTagWalkTest, MalformedLzmaFilesAreRefusedClearly)
{
    for (const char* name : {"lzma-length-too-large.swf", "lzma-malformed-length.swf", "lzma.swf"})
    {
        WalkResult r = Walk(Corpus::Dir() + "/tags/" + name);
        EXPECT_FALSE(r.headerRead) << name;
        // The whole log is compared, so the refusal must be the only message. Files with a bad
        // LZMA length give the same text as the well-formed one.
        EXPECT_EQ(r.log, "Error: QvxLoader read failed - LZMA-compressed SWF files (ZWS) are not supported\n") << name;
    }
}

TEST_F(QvxTagWalkTest, TruncatedAndGarbageInputsEndWithClearResults)
{
    TempDir dir;
    // Garbage: no SWF header.
    std::vector<uint8_t> garbage(1000);
    // The first bytes come out as 13, 110 and 207, which match none of the signatures FWS, CWS and
    // ZWS.
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = uint8_t(i * 97 + 13);
    ASSERT_TRUE(WriteBytesToFile(dir / "garbage.swf", garbage));
    WalkResult g = Walk(dir / "garbage.swf");
    EXPECT_FALSE(g.headerRead);
    EXPECT_EQ(g.log, "Error: QvxLoader read failed - file does not start with a SWF header\n");

    WalkResult missing = Walk(dir / "none.swf");
    EXPECT_FALSE(missing.headerRead);

    // Truncated plain and compressed movies: every tag before the cut is still reported,
    // the one the cut runs through is cut to what is there, and the walk ends.
    for (const char* name : {"DefineSprite.swf", "DefineShape4.swf", "DefineMorphShape-MX.swf", "zlib.swf"})
    {
        std::string path = Corpus::Dir() + "/tags/" + name;
        WalkResult whole = Walk(path);
        std::vector<uint8_t> bytes = ReadBytesFromFile(path);
        // Cuts in the middle, one byte before the end, and at 30 and 9 bytes. Nine bytes are just
        // one more than the fixed eight of signature, version and length, and the header must
        // still be accepted.
        for (size_t keep : {bytes.size() / 2, bytes.size() - 1, size_t(30), size_t(9)})
        {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(keep));
            ASSERT_TRUE(WriteBytesToFile(dir / "cut.swf", cut));
            WalkResult part = Walk(dir / "cut.swf");
            EXPECT_TRUE(part.headerRead) << name << " " << keep;
            // Losing tags is reported (a compressed file cut inside its checksum loses none).
            if (!(part.tags == whole.tags))
                EXPECT_NE(part.log.find("Warning: Qvx"), std::string::npos) << name << " " << keep;
            EXPECT_LE(part.tags.size(), whole.tags.size()) << name << " " << keep;
            // A tag before the last may be shorter than in the whole movie when it is a sprite:
            // the cut shortens it, yet its inner tags still follow it in the list. Writing i + 1 <
            // size also keeps an empty list from wrapping below zero.
            for (size_t i = 0; i + 1 < part.tags.size(); ++i)
                EXPECT_TRUE(part.tags[i] == whole.tags[i] || part.tags[i].length < whole.tags[i].length)
                    << name << " " << keep << " tag " << i;
        }
    }
}

TEST_F(QvxTagWalkTest, SpriteTagsAreReportedInsideAndTheWalkContinuesAfterEnd)
{
    TempDir dir;
    SwfTags inner;
    // The inner list has no End of its own; AddSprite supplies it, which is why {0, true} is
    // expected below.
    inner.Add(26, {1, 2, 3});
    inner.ShowFrame();
    SwfMovie movie;
    movie.tags.Add(9, {0, 0, 0});
    movie.tags.AddSprite(5, 1, inner);
    movie.tags.End();
    movie.tags.Add(12, {0}); // behind an End tag: still a record of the file
    // The same movie is written plain and compressed, and both must give the same sequence.
    for (char signature : {'F', 'C'})
    {
        ASSERT_TRUE(movie.WriteFile(dir / "m.swf", signature));
        WalkResult r = Walk(dir / "m.swf");
        ASSERT_TRUE(r.headerRead);
        std::vector<std::pair<uint32_t, bool>> seen;
        for (const TagRecord& t : r.tags)
            seen.push_back({t.code, t.insideSprite});
        EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, bool>>{
                            {9, false}, {39, false}, {26, true}, {1, true}, {0, true}, {0, false}, {12, false}}));
        // A sprite's data starts with its id and its frame count, two bytes each, so its first
        // inner tag begins four bytes in.
        EXPECT_EQ(r.tags[2].offset, r.tags[1].dataOffset + 4);
    }
}
