/*
 * Exercises the movie header reader: format detection, reading of plain, compressed and exported
 * headers, the exporter tag and the summary made from a header. The fixture keeps one log, one
 * zlib state and one pair of stream and record, and its Read() runs a byte vector through
 * Qvx_ReadMovieHeader so that a test can then look at the record, the stream position and the
 * logged text. Movies are built in memory with SwfMovie. The last test instead reads the corpus
 * files and compares each header with a second, separate decoding of the same bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "kernel/file/VOsFile.h"
#include "loader/QvxParseOptions.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/states/QvxZlibState.h"
#include "loader/stream/QvxStream.h"
#include "tests/support/Corpus.h"
#include "tests/support/Inflate.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/MemoryFile.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
// Members are destroyed in reverse order, so the record, which is given a pointer to the stream,
// goes before the stream does.
struct HeaderReading
{
    QvxStream stream{nullptr, nullptr, nullptr};
    QvxHeaderReadRecord record;
};

class QvxMovieHeaderTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        log = new CapturingLog;
        zlib = new QvxZlibState;
        // The fixture object is constructed before SetUp runs. Holding the pair in an optional
        // delays its construction until the kernel has started.
        held.emplace();
    }
    void TearDown() override
    {
        // The stream and the record hold kernel strings: gone before the kernel stops.
        held.reset();
        log->Release();
        zlib->Release();
        KernelTest::TearDown();
    }

    // Reads the header of `bytes`; the stream stays usable until the next call.
    bool Read(const std::vector<uint8_t>& bytes, bool withZlib = true, const char* path = "memory")
    {
        MemoryFile* file = new MemoryFile(bytes);
        file->m_path = path;
        // A fresh record for each call keeps the header or tag stream end of an earlier read from
        // passing for the result of this one.
        Record() = QvxHeaderReadRecord();
        Record().stream = &Stream();
        Record().file = file;
        Record().log = log;
        // With withZlib false the record carries no zlib state, which is how a test reaches the
        // refusal of compressed data.
        Record().zlib = withZlib ? zlib : nullptr;
        bool ok = Qvx_ReadMovieHeader(&Record());
        file->Release();
        return ok;
    }

    // Builds an exported movie whose first tag is the given exporter info, as the reader demands.
    // The signature is QVX for a plain body and CVX for a compressed one; the tags are the same in
    // both.
    static std::vector<uint8_t> Exported(const std::vector<uint8_t>& info, bool compressed = false)
    {
        SwfMovie movie;
        movie.tags.Add(kQvxTagExporterInfo, info);
        movie.tags.ShowFrame();
        movie.tags.End();
        return movie.BuildWithSignature(compressed ? "CVX" : "QVX");
    }

    CapturingLog* log = nullptr;
    QvxZlibState* zlib = nullptr;
    std::optional<HeaderReading> held;
    QvxStream& Stream() { return held->stream; }
    QvxHeaderReadRecord& Record() { return held->record; }
};

// The header values decoded straight from the file's bytes, independently of the stream.
struct RawHeader
{
    std::string signature;
    uint32_t version = 0;
    int32_t rect[4] = {}; // xmin, xmax, ymin, ymax
    uint16_t rate = 0;
    uint16_t count = 0;
};

// Needs at least the eight fixed bytes: signature, version and length, which are never compressed.
// What follows is the bit-packed rectangle, then rate and count as little-endian words.
RawHeader DecodeRaw(const std::vector<uint8_t>& file)
{
    RawHeader h;
    h.signature.assign(file.begin(), file.begin() + 3);
    h.version = file[3];
    std::vector<uint8_t> body(file.begin() + 8, file.end());
    if (h.signature[0] == 'C')
    {
        // 64 bytes are ample: the rectangle takes at most 5 + 4 * 31 = 129 bits, or 17 bytes, and
        // rate and count add 4. The resize pads a shorter movie with zeros, so the reads below
        // stay inside the vector.
        body = InflateBytes(body.data(), body.size(), 64);
        body.resize(64);
    }
    size_t bit = 0;
    // Takes the next n bits, highest bit first, and moves the shared bit position on. The order of
    // the calls is therefore the order of the fields in the file.
    auto bits = [&](int n, bool sign) {
        int64_t v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = v << 1 | ((body[bit / 8] >> (7 - bit % 8)) & 1);
        // Two's complement in n bits: with n = 3 the bits 101 read as 5, the top bit is set, and 5
        // - 8 gives -3.
        if (sign && n > 0 && (v >> (n - 1)) & 1)
            v -= int64_t(1) << n;
        return v;
    };
    int n = int(bits(5, false));
    for (int i = 0; i < 4; ++i)
        h.rect[i] = int32_t(bits(n, true));
    // Rate and count start on a whole byte. With 15-bit fields the rectangle ends after 5 + 60 =
    // 65 bits, so they begin at byte (65 + 7) / 8 = 9.
    size_t at = (bit + 7) / 8;
    h.rate = uint16_t(body[at] | body[at + 1] << 8);
    h.count = uint16_t(body[at + 2] | body[at + 3] << 8);
    return h;
}
}

TEST_F(QvxMovieHeaderTest, FormatIsDetectedFromTheFirstBytes)
{
    struct Case
    {
        // A std::string rather than a char pointer, because the TGA rows contain zero bytes and
        // need their explicit length of 4. Those rows are told apart by path alone: the case of
        // the extension is ignored, but it must be the last one of the file name. The JPEG row
        // named x.tga shows that known bytes win over the extension.
        std::string bytes;
        const char* path;
        uint32_t format;
    } cases[] = {
        {"FWS\x08rest", "a.swf", kQvxFormatSWF},
        {"CWS\x0Arest", "a.swf", kQvxFormatSWF},
        {"QVX\x08rest", "a.qvx", kQvxFormatExported},
        {"CVX\x08rest", "a.qvx", kQvxFormatExported},
        {"GIF89a", "a.gif", kQvxFormatGIF},
        {"GIF7", "a.gif", kQvxFormatUnknown},
        {"DDS |", "a.dds", kQvxFormatDDS},
        {"DDSx", "a.dds", kQvxFormatDDS},
        {"\x89PNG\r\n", "a.png", kQvxFormatPNG},
        {"\xFF\xD8\xFF\xE0", "a.jpg", kQvxFormatJPEG},
        {"\xFF\xD8\xFF\xE0", "x.tga", kQvxFormatJPEG},
        {std::string("\0\0\x02\0", 4), "x.TGA", kQvxFormatTGA},
        {std::string("\0\0\x02\0", 4), "dir.tga/x.bin", kQvxFormatUnknown},
        {std::string("\0\0\x02\0", 4), "x.tga.bak", kQvxFormatUnknown},
        {"ZWS\x0D", "a.swf", kQvxFormatUnknown},
        {"xyz", "a.swf", kQvxFormatUnknown},
    };
    for (const Case& c : cases)
    {
        // Three filler bytes go in front and detection starts at position 3, so code that looked
        // at the start of the file instead of the current position would fail here.
        std::vector<uint8_t> bytes(3, 0x77);
        bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
        MemoryFile* file = new MemoryFile(bytes);
        file->m_path = c.path;
        file->SetPosition64(3, kFileOriginStart);
        EXPECT_EQ(Qvx_DetectFileFormat(file), c.format) << c.path << " " << c.bytes;
        // Detection must leave the position where it found it, since a caller goes on to read the
        // header from the same file object.
        EXPECT_EQ(file->GetPosition64(), 3);
        file->Release();
    }
    MemoryFile* empty = new MemoryFile();
    EXPECT_EQ(Qvx_DetectFileFormat(empty), uint32_t(kQvxFormatUnknown));
    empty->Release();
}

TEST_F(QvxMovieHeaderTest, ShortFileFailsTheSignatureCheck)
{
    // Three bytes are fewer than the eight that every header starts with, and the failure is
    // reported as a wrong signature.
    EXPECT_FALSE(Read({'x', 'y', 'z'}));
    EXPECT_EQ(log->Text(kQvxLogError), "Error: QvxLoader read failed - file does not start with a SWF header\n");
}

TEST_F(QvxMovieHeaderTest, LzmaMovieIsRefusedAtItsHeader)
{
    SwfMovie movie;
    movie.tags.ShowFrame();
    EXPECT_FALSE(Read(movie.BuildWithSignature("ZWS")));
    EXPECT_EQ(log->Text(kQvxLogError),
              "Error: QvxLoader read failed - LZMA-compressed SWF files (ZWS) are not supported\n");
    // The refusal comes after the fixed part has been consumed: 3 bytes of signature, 1 of version
    // and 4 of length.
    EXPECT_EQ(Stream().Tell(), 8);
}

TEST_F(QvxMovieHeaderTest, CompressedMovieNeedsTheZlibState)
{
    SwfMovie movie;
    movie.tags.End();
    EXPECT_FALSE(Read(movie.Build('C'), false));
    EXPECT_EQ(log->Text(kQvxLogError),
              "Error: QvxLoader - unable to read compressed SWF data; QvxZlibState is not set.\n");
}

TEST_F(QvxMovieHeaderTest, HeaderValuesAndRates)
{
    // The rate is a fixed-point word with 8 fraction bits: 0x1880 is 6272, and 6272 / 256 = 24.5.
    // The smallest step is 1 / 256, and zero is passed through as it is.
    struct Case
    {
        uint16_t rateWord;
        float rate;
    } cases[] = {{0x0C00, 12.0f}, {0x1880, 24.5f}, {0x0001, 1.0f / 256}, {0, 0.0f}};
    for (char signature : {'F', 'C'})
        for (const Case& c : cases)
        {
            SwfMovie movie;
            movie.version = 10;
            movie.xMin = -40;
            movie.xMax = 11000;
            movie.yMin = 20;
            movie.yMax = 8000;
            movie.frameRate = c.rateWord;
            movie.frameCount = 3;
            movie.tags.ShowFrame();
            movie.tags.End();
            std::vector<uint8_t> bytes = movie.Build(signature);
            ASSERT_TRUE(Read(bytes));
            const QvxMovieHeader& h = Record().header;
            EXPECT_EQ(h.swfVersion, 10u);
            // The length field counts uncompressed bytes, so for both signatures it equals the
            // size of the plain build.
            EXPECT_EQ(h.fileLength, uint32_t(movie.Build('F').size()));
            EXPECT_EQ(h.headerFlags, signature == 'C' ? uint32_t(kQvxHeaderCompressed) : 0u);
            EXPECT_EQ(h.frameRect.left, -40.0f);
            EXPECT_EQ(h.frameRect.right, 11000.0f);
            EXPECT_EQ(h.frameRect.top, 20.0f);
            EXPECT_EQ(h.frameRect.bottom, 8000.0f);
            EXPECT_EQ(h.frameRate, c.rate);
            EXPECT_EQ(h.frameCount, 3u);
            // Offsets are those of the uncompressed file whatever the signature.
            EXPECT_EQ(Record().tagStreamEnd, int64_t(h.fileLength));
            // The stream is left on the first tag. ShowFrame and End have no body and take 2 bytes
            // each, hence 4 before the end. A tag word holds the code above 6 bits of length, so
            // ShowFrame, code 1 and length 0, reads as 1 << 6 = 64.
            EXPECT_EQ(Stream().Tell(), int64_t(h.fileLength) - 4);
            EXPECT_EQ(Stream().ReadU16(), 1 << 6);
        }
}

TEST_F(QvxMovieHeaderTest, PlaceholderLengthOfAPlainMovieEndsWithTheFile)
{
    SwfMovie movie;
    movie.tags.ShowFrame();
    movie.tags.End();
    std::vector<uint8_t> bytes = movie.Build('F');
    bytes[4] = 0;
    bytes[5] = 0;
    bytes[6] = 0x40;
    bytes[7] = 0x06; // 104857600, as some writers put there
    ASSERT_TRUE(Read(bytes));
    // The header reports the length as written, while the end of the tag stream is cut back to the
    // real size of the file. Code that walks the tags has to use tagStreamEnd, not fileLength.
    EXPECT_EQ(Record().header.fileLength, 104857600u);
    EXPECT_EQ(Record().tagStreamEnd, int64_t(bytes.size()));
    EXPECT_EQ(Stream().GetStreamEnd(), int64_t(bytes.size()));
}

TEST_F(QvxMovieHeaderTest, ExporterVersionsOutsideThreeAndFourAreRefused)
{
    struct Case
    {
        uint16_t version;
        // The rows sit on both sides of each limit: 0x2FF and 0x500 are the nearest refused
        // versions, 0x300 and 0x4FF the outermost accepted ones.
        bool accepted;
    } cases[] = {{0x2FF, false}, {0x300, true}, {0x36E, true}, {0x36F, true}, {0x4FF, true}, {0x500, false}};
    for (bool compressed : {false, true})
        for (const Case& c : cases)
        {
            // The log gathers entries over all reads of the test, and the comparison below expects
            // exactly one message.
            log->entries.clear();
            EXPECT_EQ(Read(Exported(ExporterInfoBody(c.version, 0x12, 13, "pre", "movie.swf", {4, 8}), compressed)),
                      c.accepted)
                << std::hex << c.version;
            if (!c.accepted)
                EXPECT_EQ(log->Text(kQvxLogError),
                          "Error: QvxLoader read failed - incompatible QVX file, version 3-4.x expected\n");
            else
                EXPECT_EQ(Record().header.headerFlags,
                          uint32_t(kQvxHeaderExported) | (compressed ? uint32_t(kQvxHeaderCompressed) : 0u));
        }
}

TEST_F(QvxMovieHeaderTest, ExporterInfoFieldsDependOnTheVersion)
{
    // Each pair of rows straddles a version where a field appears: flags from 0x10A on, offsets
    // from 0x36F on. The body is always asked for with flags 0x12 and two offsets, so a zero
    // expected here means that the version does not carry the field.
    struct Case
    {
        uint16_t version;
        uint32_t flags;
        size_t offsets;
    } cases[] = {{0x109, 0, 0}, {0x10A, 0x12, 0}, {0x36E, 0x12, 0}, {0x36F, 0x12, 2}};
    for (const Case& c : cases)
    {
        std::vector<uint8_t> body = ExporterInfoBody(c.version, 0x12, 14, "pre", "movie.swf", {4, 8});
        SwfTags tags;
        tags.Add(kQvxTagExporterInfo, body);
        // A second tag follows so that there is data behind the exporter info; a reader that took
        // a field too many would run into it and miss the end position checked below.
        tags.Add(1, {});
        QvxStream tagStream(tags.Data().data(), tags.Data().size(), log, nullptr);
        QvxTagInfo info;
        tagStream.EnterTag(&info);
        VarArerazerInfo out;
        // Called directly because Qvx_ReadMovieHeader refuses versions below 0x300, which the
        // first two rows use. EnterTag has to come first, as it supplies the tag type and places
        // the stream at the tag's data.
        Qvx_ReadExporterInfo(&tagStream, info.TagType, &out);
        EXPECT_EQ(out.exporterVersion, c.version);
        EXPECT_EQ(out.exporterFlags, c.flags);
        EXPECT_EQ(out.imageFormat, 14);
        EXPECT_EQ(out.prefix, "pre");
        EXPECT_EQ(out.swfName, "movie.swf");
        ASSERT_EQ(out.offsets.Size(), c.offsets);
        if (c.offsets)
        {
            EXPECT_EQ(out.offsets[0], 4u);
            EXPECT_EQ(out.offsets[1], 8u);
        }
        EXPECT_EQ(tagStream.Tell(), info.TagDataOffset + info.TagLength);
    }
}

TEST_F(QvxMovieHeaderTest, FalseOffsetCountAllocatesOnlyWhatTheTagHolds)
{
    std::vector<uint8_t> body = ExporterInfoBody(0x400, 0, 13, "", "m", {1, 2});
    // The body ends with a 2-byte count and two 4-byte offsets, 10 bytes in all, so the count
    // begins 10 bytes before the end. The reader must limit it to the 2 offsets that are really
    // there.
    body[body.size() - 10] = 0xFF; // the count: 65535
    body[body.size() - 9] = 0xFF;
    ASSERT_TRUE(Read(Exported(body)));
    EXPECT_EQ(Record().header.exporterInfo.offsets.Size(), 2u);
}

TEST_F(QvxMovieHeaderTest, ExportedMovieMustBeginWithExporterInfo)
{
    SwfMovie movie;
    movie.tags.ShowFrame();
    movie.tags.End();
    EXPECT_FALSE(Read(movie.BuildWithSignature("QVX")));
    EXPECT_EQ(log->Text(kQvxLogError), "Error: QvxLoader read failed - no ExporterInfo tag in QVX file header\n");

    // A header that ends exactly at the end of its tag stream needs no ExporterInfo.
    SwfMovie bare;
    log->entries.clear();
    EXPECT_TRUE(Read(bare.BuildWithSignature("QVX")));
    EXPECT_TRUE(log->entries.empty());
    EXPECT_EQ(Record().header.exporterInfo.imageFormat, 0);
}

TEST_F(QvxMovieHeaderTest, TracesHeaderOnlyWhenAskedFor)
{
    SwfMovie movie;
    movie.tags.End();
    QvxParseOptions* options = new QvxParseOptions(kQvxParseTraceTags);
    MemoryFile* file = new MemoryFile(movie.Build('C'));
    // The record is filled by hand because Read() has no way to pass parse options or the trace
    // switch.
    Record() = QvxHeaderReadRecord();
    Record().stream = &Stream();
    Record().file = file;
    Record().log = log;
    Record().zlib = zlib;
    Record().parseOptions = options;
    Record().trace = true;
    ASSERT_TRUE(Qvx_ReadMovieHeader(&Record()));
    // The length is the uncompressed one even for this compressed movie: 8 fixed bytes, 9 of
    // rectangle, 4 of rate and count and 2 for the End tag make 23.
    EXPECT_EQ(log->Text(kQvxLogParse), "SWF File version = 8, File length = 23\nSWF file is compressed.\n");
    log->entries.clear();
    // The same file object is read again, so it must be rewound. The parse options stay set, which
    // leaves the trace switch as the only reason for the silence.
    file->SetPosition64(0, kFileOriginStart);
    Record().trace = false;
    ASSERT_TRUE(Qvx_ReadMovieHeader(&Record()));
    EXPECT_TRUE(log->entries.empty());
    file->Release();
    options->Release();
}

TEST_F(QvxMovieHeaderTest, MovieInfoGivesPixelsAndExporterFields)
{
    QvxMovieHeader header;
    header.swfVersion = 9;
    header.headerFlags = kQvxHeaderExported;
    // VRectF takes left, top, right, bottom, unlike the file's order of xmin, xmax, ymin, ymax.
    // Units are twentieths of a pixel: 11000 / 20 = 550 and 8000 / 20 = 400.
    header.frameRect = VRectF{0, 0, 11000, 8000};
    header.frameRate = 24.0f;
    header.frameCount = 7;
    header.exporterInfo.exporterVersion = 0x401;
    header.exporterInfo.exporterFlags = 2;
    QvxMovieInfo info;
    Qvx_FillMovieInfo(&info, header);
    EXPECT_EQ(info.width, 550u);
    EXPECT_EQ(info.height, 400u);
    EXPECT_EQ(info.frameRate, 24.0f);
    EXPECT_EQ(info.frameCount, 7u);
    EXPECT_EQ(info.exporterVersion, 0u); // image format 0: no exporter information
    header.exporterInfo.imageFormat = 13;
    // Left 100 and right 90 give a width of -10. The height of 15 units is 0.75 pixel and comes
    // out as 1, so the fraction is not simply cut off.
    header.frameRect = VRectF{100, 0, 90, 15};
    Qvx_FillMovieInfo(&info, header);
    EXPECT_EQ(info.exporterVersion, 0x401u);
    EXPECT_EQ(info.exporterFlags, 2u);
    EXPECT_EQ(info.width, 0u); // a reversed rectangle gives no width, not a wrapped number
    EXPECT_EQ(info.height, 1u);
}

TEST_F(QvxMovieHeaderTest, CorpusHeadersMatchTheirBytes)
{
    std::vector<Corpus::ManifestEntry> manifest = Corpus::Manifest();
    ASSERT_FALSE(manifest.empty());
    int checked = 0;
    for (const Corpus::ManifestEntry& entry : manifest)
    {
        std::string path = Corpus::Dir() + "/" + entry.file;
        std::vector<uint8_t> bytes = ReadBytesFromFile(path);
        // DecodeRaw slices the vector at byte 8, so a shorter file has to stop the test here.
        ASSERT_GE(bytes.size(), 8u) << entry.file;
        // One file object serves detection and then the header read, which works only because
        // detection restores the position.
        VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
        EXPECT_EQ(Qvx_DetectFileFormat(file), entry.signature == "ZWS" ? uint32_t(kQvxFormatUnknown)
                                                                        : uint32_t(kQvxFormatSWF));
        log->entries.clear();
        Record() = QvxHeaderReadRecord();
        Record().stream = &Stream();
        Record().file = file;
        Record().log = log;
        Record().zlib = zlib;
        bool ok = Qvx_ReadMovieHeader(&Record());
        file->Release();
        if (entry.signature == "ZWS")
        {
            EXPECT_FALSE(ok) << entry.file;
            EXPECT_TRUE(log->Has(kQvxLogError, "(ZWS) are not supported")) << entry.file;
            // ZWS entries end here: the reader gives no header to compare, and DecodeRaw can
            // unpack only bodies whose signature starts with C.
            continue;
        }
        ASSERT_TRUE(ok) << entry.file << log->Text();
        RawHeader raw = DecodeRaw(bytes);
        const QvxMovieHeader& h = Record().header;
        EXPECT_EQ(raw.signature, entry.signature) << entry.file;
        EXPECT_EQ(h.headerFlags, entry.signature == "CWS" ? uint32_t(kQvxHeaderCompressed) : 0u) << entry.file;
        EXPECT_EQ(h.swfVersion, uint32_t(entry.version)) << entry.file;
        EXPECT_EQ(h.frameRect.left, float(raw.rect[0])) << entry.file;
        EXPECT_EQ(h.frameRect.right, float(raw.rect[1])) << entry.file;
        EXPECT_EQ(h.frameRect.top, float(raw.rect[2])) << entry.file;
        EXPECT_EQ(h.frameRect.bottom, float(raw.rect[3])) << entry.file;
        EXPECT_EQ(h.frameRate, float(raw.rate) / 256.0f) << entry.file;
        EXPECT_EQ(h.frameCount, raw.count) << entry.file;
        ++checked;
    }
    // Guards against a corpus that has shrunk or is mostly ZWS, where the loop would pass while
    // comparing little. At least 201 headers must have been compared.
    EXPECT_GT(checked, 200);
}
