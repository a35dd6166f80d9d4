/*
 * Checks the reader that turns the bodies of sound tags into sound buffers, stream heads, file
 * descriptions and start or button entries. Static helpers write a tag body, OneTag wraps it in an
 * entered stream, and the fixture's read helpers pass that to the reader. Streams need their calls
 * in order: a head is read first, and the blocks then append to that same head. The fake
 * renderer's capability bits decide what the reader refuses. The last tests run over the movies of
 * a corpus and over a movie that defines a sound.
 */
#include "loader/sound/QvxSoundTagReader.h"

#include "kernel/file/VOsFile.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/QvxParseOptions.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundInfo.h"
#include "loader/sound/QvxSoundResource.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/stream/QvxStream.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "loader/tags/QvxTagWalk.h"
#include "loader/states/QvxZlibState.h"
#include "platform/VPlatformMp3Decoder.h"
#include "tests/support/AdpcmReference.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/Corpus.h"
#include "tests/support/fakes/FakeSoundRenderer.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/swf/SwfWriter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// A stream over one tag, entered, as a tag loader gets it.
class OneTag
{
public:
    // Puts the body behind a tag header and enters it, so the reader starts at the first byte of
    // the body. The final argument of Add is the same in both test files that build tags.
    OneTag(uint16_t code, const std::vector<uint8_t>& body, QvxLogState* log, QvxParseOptions* options)
    {
        SwfTags tags;
        tags.Add(code, body, true);
        // The tag writer is local to this constructor, so the bytes are kept in a member that the
        // stream can go on pointing into.
        m_bytes = tags.Data();
        m_stream.reset(new QvxStream(m_bytes.data(), m_bytes.size(), log, options));
        m_stream->EnterTag(&m_info);
    }
    // Leaving in the destructor lets a helper return the reader's result directly, with the tag
    // still left afterwards.
    ~OneTag() { m_stream->LeaveTag(); }
    QvxStream* operator->() { return m_stream.get(); }
    QvxStream* Get() { return m_stream.get(); }

private:
    // Declared before the stream, so it is destroyed after it; the stream reads from these bytes.
    std::vector<uint8_t> m_bytes;
    std::unique_ptr<QvxStream> m_stream;
    QvxTagInfo m_info;
};

class QvxSoundTagReaderTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_log = new CapturingLog;
        m_options = new QvxParseOptions(kQvxParseTraceTags);
        m_renderer = new FakeSoundRenderer;
        // The reader works with this renderer, so a test can change the renderer's capabilities
        // between two reads and see the effect.
        m_reader = new QvxSoundTagReader(m_renderer);
    }
    void TearDown() override
    {
        // Released in the reverse order of creation, with the reader before the renderer it was
        // made with.
        m_reader->Release();
        m_renderer->Release();
        m_options->Release();
        m_log->Release();
        KernelTest::TearDown();
    }

    // DefineSound body: id, the format byte, the sample count, then `data` (for MP3 the
    // seek samples first).
    static std::vector<uint8_t> DefineSound(uint16_t id, uint32_t format, uint32_t rateCode, bool is16, bool stereo,
                                            uint32_t samples, const std::vector<uint8_t>& data, int16_t seek = 0)
    {
        SwfWriter w;
        w.U16(id);
        // The four fields share one byte: format in the top four bits, then two bits of rate, one
        // of size and one of channels. Format 3 with rate code 1, 16-bit and mono is 0011 01 1 0,
        // or 0x36.
        w.Bits(format, 4);
        w.Bits(rateCode, 2);
        w.Bits(is16 ? 1 : 0, 1);
        w.Bits(stereo ? 1 : 0, 1);
        w.U32(samples);
        if (format == kQvxSoundFormatMp3)
            w.S16(seek);
        w.Bytes(data);
        return w.Take();
    }

    // The buffer that comes back is the caller's to release. It may be null when the reader
    // refuses the sound, and the id is set even then.
    QvxSoundBuffer* ReadSound(const std::vector<uint8_t>& body, uint16_t* id)
    {
        OneTag tag(kQvxTagDefineSound, body, m_log, m_options);
        return m_reader->ReadDefineSoundBody(tag.Get(), id);
    }

    static std::vector<uint8_t> StreamHead(uint32_t format, uint32_t rateCode, bool is16, bool stereo,
                                           uint16_t perFrame, int16_t latency = 0)
    {
        SwfWriter w;
        // The head's first byte describes playback and its second the stream itself. Here both get
        // the same rate, size and channels, and only the second byte carries the format.
        w.Bits(0, 4);
        w.Bits(rateCode, 2);
        w.Bits(is16 ? 1 : 0, 1);
        w.Bits(stereo ? 1 : 0, 1);
        w.Bits(format, 4);
        w.Bits(rateCode, 2);
        w.Bits(is16 ? 1 : 0, 1);
        w.Bits(stereo ? 1 : 0, 1);
        w.U16(perFrame);
        if (format == kQvxSoundFormatMp3)
            w.S16(latency);
        return w.Take();
    }

    // Returns null when the reader accepts no head, so tests check the result before they send any
    // blocks to it.
    QvxStreamSoundHead* ReadHead(const std::vector<uint8_t>& body, uint32_t code = kQvxTagSoundStreamHead2)
    {
        OneTag tag(uint16_t(code), body, m_log, m_options);
        return m_reader->ReadSoundStreamHeadBody(tag.Get(), code);
    }

    // A null head is passed on as it is, since the reader has to cope with blocks that have no
    // head.
    void ReadBlock(QvxStreamSoundHead* head, const std::vector<uint8_t>& body, uint32_t frame)
    {
        OneTag tag(kQvxTagSoundStreamBlock, body, m_log, m_options);
        m_reader->ReadSoundStreamBlockBody(tag.Get(), head, frame);
    }

    // Collects everything the stream holds so far. A head without a sample or without stream data
    // gives an empty vector, the same as a stream that is there but empty, so tests that must tell
    // the two apart check Sample first.
    static std::vector<uint8_t> StreamBytes(QvxStreamSoundHead* head)
    {
        std::vector<uint8_t> out;
        if (!head->Sample() || !head->Sample()->SoundData())
            return out;
        QvxStreamSoundBuffer* data = head->Sample()->SoundData()->AsStream();
        // Reading moves a position, so it starts from 0 each time; otherwise a second call would
        // miss what the first had read.
        if (!data || !data->Seek(0))
            return out;
        uint8_t piece[4096];
        while (size_t n = data->Read(piece, sizeof piece))
            out.insert(out.end(), piece, piece + n);
        return out;
    }

    CapturingLog* m_log = nullptr;
    QvxParseOptions* m_options = nullptr;
    FakeSoundRenderer* m_renderer = nullptr;
    QvxSoundTagReader* m_reader = nullptr;
};

// Copies the bytes rather than casting the pointer, because byte data need not be aligned for
// 16-bit access. An odd last byte is dropped: 5 bytes give 2 samples.
std::vector<int16_t> AsSamples(const uint8_t* data, size_t bytes)
{
    std::vector<int16_t> out(bytes / 2);
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!out.empty())
        memcpy(out.data(), data, out.size() * 2);
    return out;
}
}

TEST_F(QvxSoundTagReaderTest, UncompressedEightBitBecomesSignedOnlyForPcmFormats)
{
    const struct
    {
        // Signed conversion flips the top bit: 0x80 becomes 0x00, 0x00 becomes 0x80 and 0xFF
        // becomes 0x7F. It applies to 8-bit data of formats 0 and 3 only. The 16-bit row has an
        // odd fifth byte, which must be kept and not rounded away.
        uint32_t format;
        bool is16;
        std::vector<uint8_t> in;
        std::vector<uint8_t> expected;
        uint32_t flags;
    } rows[] = {
        {0, false, {0x80, 0x00, 0xFF, 0x7F}, {0x00, 0x80, 0x7F, 0xFF}, kQvxSound8Bit | kQvxSoundPcm},
        {3, false, {0x80, 0x81}, {0x00, 0x01}, kQvxSound8Bit | kQvxSoundPcm},
        {6, false, {0x80, 0x81}, {0x80, 0x81}, kQvxSound8Bit}, // Nellymoser: kept as it is, no format flag
        {3, true, {0x34, 0x12, 0xFE, 0xFF, 0x77}, {0x34, 0x12, 0xFE, 0xFF, 0x77}, kQvxSound16Bit | kQvxSoundPcm},
        {0, true, {}, {}, kQvxSound16Bit | kQvxSoundPcm},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << "format " << row.format << " 16-bit " << row.is16);
        uint16_t id = 0;
        QvxSoundBuffer* sound = ReadSound(DefineSound(7, row.format, 1, row.is16, false, 4, row.in), &id);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(id, 7);
        EXPECT_EQ(sound->Flags(), row.flags);
        EXPECT_EQ(sound->SampleRate(), 11025u);
        // The declared count is kept although some rows hold fewer bytes than four samples need,
        // and one holds none.
        EXPECT_EQ(sound->SampleCount(), 4u);
        ASSERT_EQ(sound->ByteSize(), row.expected.size());
        EXPECT_TRUE(std::vector<uint8_t>(sound->Data(), sound->Data() + sound->ByteSize()) == row.expected);
        // The low byte comes first: 0x34 0x12 is 0x1234, and 0xFE 0xFF is -2.
        if (row.format == 3 && row.is16)
            EXPECT_EQ(AsSamples(sound->Data(), 4), (std::vector<int16_t>{0x1234, -2}));
        sound->Release();
    }
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "define sound: ch=7, format=0, rate=11025, 16=0, stereo=0, ct=4\n"));
}

TEST_F(QvxSoundTagReaderTest, Mp3SoundKeepsItsSeekSamplesAndFramesAsTheyAre)
{
    // The trailing 0x80 bytes would change if the conversion for 8-bit sound were applied here, so
    // equality shows that MP3 data is passed through.
    std::vector<uint8_t> frames = {0xFF, 0xFB, 0x90, 0x64, 0x80, 0x80, 0x00};
    uint16_t id = 0;
    QvxSoundBuffer* sound = ReadSound(DefineSound(300, kQvxSoundFormatMp3, 3, true, true, 46080, frames, -1105), &id);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(id, 300);
    EXPECT_EQ(sound->Flags(), uint32_t(kQvxSound16Bit | kQvxSoundStereo | kQvxSoundMp3));
    EXPECT_EQ(sound->SampleRate(), 44100u);
    EXPECT_EQ(sound->SampleCount(), 46080u);
    // The seek count is signed and stands before the frames; it must not turn up in the data.
    EXPECT_EQ(sound->SeekSamples(), -1105);
    EXPECT_TRUE(std::vector<uint8_t>(sound->Data(), sound->Data() + sound->ByteSize()) == frames);
    sound->Release();
    // Reading one MP3 sound asks the renderer for its capabilities exactly once.
    EXPECT_EQ(m_renderer->capabilityCalls, 1);

    // A renderer without MP3 keeps none.
    m_renderer->capabilities = kQvxSoundRendererNoMp3;
    EXPECT_EQ(ReadSound(DefineSound(301, kQvxSoundFormatMp3, 3, true, true, 1152, frames), &id), nullptr);
    // The id is delivered even when the sound is refused, so a caller can still tell which one was
    // left out.
    EXPECT_EQ(id, 301);
    // The limit concerns MP3 alone, so uncompressed sound still loads with the same renderer.
    QvxSoundBuffer* pcm = ReadSound(DefineSound(302, 3, 3, true, false, 1, {1, 0}), &id);
    EXPECT_NE(pcm, nullptr);
    pcm->Release();
}

TEST_F(QvxSoundTagReaderTest, AdpcmSoundDecodesLikeTheReferenceDecoder)
{
    std::vector<AdpcmReferenceCase> cases = LoadAdpcmReference();
    ASSERT_FALSE(cases.empty());
    for (const AdpcmReferenceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        uint16_t id = 0;
        // The size field says 8-bit: ADPCM is held as 16-bit samples all the same.
        QvxSoundBuffer* sound = ReadSound(DefineSound(9, kQvxSoundFormatAdpcm, 2, false, c.stereo, c.samples, c.input), &id);
        ASSERT_NE(sound, nullptr);
        // The flags describe the decoded result, so they say PCM and 16-bit, and nothing marks the
        // sound as former ADPCM.
        EXPECT_EQ(sound->Flags(), kQvxSound16Bit | kQvxSoundPcm | (c.stereo ? kQvxSoundStereo : 0u));
        // The count is per channel, while c.pcm holds the values of all channels. A stereo case
        // therefore has twice as many values as samples.
        EXPECT_EQ(sound->SampleCount(), c.samples);
        ASSERT_EQ(sound->ByteSize(), c.pcm.size() * 2);
        EXPECT_TRUE(AsSamples(sound->Data(), sound->ByteSize()) == c.pcm);
        sound->Release();
    }
}

// A count that the data cannot hold would make a buffer of up to 16 GB, most of it never
// written: the count is cut to what the data holds.
TEST_F(QvxSoundTagReaderTest, AdpcmCountBeyondTheDataIsCutToWhatItHolds)
{
    std::vector<AdpcmReferenceCase> cases = LoadAdpcmReference();
    ASSERT_FALSE(cases.empty());
    const AdpcmReferenceCase& c = cases[0]; // 2-bit mono, 5000 samples
    // The counts are one too many, one far too large, and the largest 32-bit value, whose size in
    // bytes would overflow 32 bits.
    for (uint32_t declared : {5001u, 0x40000000u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(declared);
        uint16_t id = 0;
        QvxSoundBuffer* sound = ReadSound(DefineSound(9, kQvxSoundFormatAdpcm, 2, true, false, declared, c.input), &id);
        ASSERT_NE(sound, nullptr);
        // The last byte has room for a code or two of padding beyond the real samples.
        EXPECT_GE(sound->SampleCount(), 5000u);
        EXPECT_LE(sound->SampleCount(), 5003u);
        EXPECT_EQ(sound->ByteSize(), sound->SampleCount() * 2);
        // Compares 5000 samples of 2 bytes and leaves out whatever the padding added.
        EXPECT_TRUE(AsSamples(sound->Data(), 10000) == c.pcm);
        sound->Release();
    }
    // Nothing but the code size: no samples, an empty sound.
    uint16_t id = 0;
    // The top two bits of 0x40 are the code size. The six bits left are too few for the first
    // block header, so not even one sample can be decoded, whatever the count of 1000 says.
    QvxSoundBuffer* empty = ReadSound(DefineSound(9, kQvxSoundFormatAdpcm, 2, true, true, 1000, {0x40}), &id);
    // An empty sound is still a sound: the result is a buffer with no bytes, not null.
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->SampleCount(), 0u);
    EXPECT_EQ(empty->ByteSize(), 0u);
    empty->Release();
}

TEST_F(QvxSoundTagReaderTest, StreamHeadReadsBothFormatsAndCountZeroIsNoHead)
{
    // The latency is negative here, so a reader that took the field as unsigned would be caught.
    QvxStreamSoundHead* head = ReadHead(StreamHead(kQvxSoundFormatMp3, 3, true, true, 4410, -529));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->StreamFormat, kQvxSoundFormatMp3);
    EXPECT_EQ(head->StreamRate, 44100u);
    EXPECT_EQ(head->PlaybackRate, 44100u);
    EXPECT_TRUE(head->Stream16Bit);
    EXPECT_TRUE(head->StreamStereo);
    EXPECT_EQ(head->SamplesPerFrame, 4410u);
    EXPECT_EQ(head->LatencySeek, -529);
    // The head alone makes no sample; that comes with the first block that is accepted.
    EXPECT_EQ(head->Sample(), nullptr);
    head->Release();
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "SoundStreamHead2\n"));
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "  StreamSoundRate: 44100\n  StreamSound16bit: 1\n  StreamStereo: 1\n  "
                                         "StreamSampleCount: 4410\n  LatencySeek: -529\n"));

    // No latency seek outside MP3: the field after the count is not read.
    head = ReadHead(StreamHead(kQvxSoundFormatAdpcm, 1, true, false, 1102), kQvxTagSoundStreamHead);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->LatencySeek, 0);
    EXPECT_EQ(head->StreamRate, 11025u);
    head->Release();
    // The older tag's name is traced with a space where the newer one has its 2.
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "SoundStreamHead \n"));

    // The body is otherwise the same as the accepted one above, so the zero count alone is what
    // turns it down.
    EXPECT_EQ(ReadHead(StreamHead(kQvxSoundFormatMp3, 3, true, true, 0)), nullptr);
    m_renderer->capabilities = kQvxSoundRendererNoStreams;
    // A renderer that takes no streams gets no head, even from a valid body.
    EXPECT_EQ(ReadHead(StreamHead(kQvxSoundFormatMp3, 3, true, true, 4410)), nullptr);
}

TEST_F(QvxSoundTagReaderTest, Mp3BlocksAppendTheirFramesAndCountTheirSamples)
{
    QvxStreamSoundHead* head = ReadHead(StreamHead(kQvxSoundFormatMp3, 2, true, false, 2205, 100));
    ASSERT_NE(head, nullptr);
    // Four bytes precede the frames: the sample count and a seek value, low byte first. 0x40 0x02
    // is 0x0240 = 576, and 0x80 0x04 in the next block is 0x0480 = 1152.
    ReadBlock(head, {0x40, 0x02, 0x00, 0x00, 0xFF, 0xF3, 0x01}, 3); // 576 samples
    ReadBlock(head, {0x80, 0x04, 0x00, 0x00, 0xFF, 0xF3, 0x02, 0x03}, 4); // 1152 samples
    ASSERT_NE(head->Sample(), nullptr);
    QvxSoundData* data = head->Sample()->SoundData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Flags(), uint32_t(kQvxSound16Bit | kQvxSoundMp3 | kQvxSoundStream));
    EXPECT_EQ(data->SampleRate(), 22050u);
    // The seek value of the stream is the head's latency, not the one from a block, which is 0
    // here.
    EXPECT_EQ(data->SeekSamples(), 100);
    EXPECT_EQ(data->SampleCount(), 576u + 1152u);
    EXPECT_EQ(head->FirstFrame, 3u);
    // EndFrame is the frame of the last block itself, not the one after it.
    EXPECT_EQ(head->EndFrame, 4u);
    // The four header bytes of both blocks are gone and the frames stand directly one after the
    // other.
    EXPECT_EQ(StreamBytes(head), (std::vector<uint8_t>{0xFF, 0xF3, 0x01, 0xFF, 0xF3, 0x02, 0x03}));
    // The traced size is that of the whole tag body, header included: 4 bytes and 4 of data.
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "SoundStreamBlock: size=8"));
    head->Release();
}

// Three bytes less four would be a huge size when taken as unsigned.
TEST_F(QvxSoundTagReaderTest, Mp3BlockShorterThanItsHeaderCarriesNoData)
{
    QvxStreamSoundHead* head = ReadHead(StreamHead(kQvxSoundFormatMp3, 2, true, false, 2205));
    ASSERT_NE(head, nullptr);
    ReadBlock(head, {0x40, 0x02, 0x00}, 1);
    ReadBlock(head, {0x40}, 2);
    // This header declares 576 samples, but with no data behind it they must not be counted.
    ReadBlock(head, {0x40, 0x02, 0x00, 0x00}, 3); // the header alone
    ASSERT_NE(head->Sample(), nullptr);
    EXPECT_EQ(head->FirstFrame, 1u);
    // A block without usable data still moves the end frame on, and the first such block has
    // already set the first frame.
    EXPECT_EQ(head->EndFrame, 3u);
    EXPECT_EQ(head->Sample()->SampleCount(), 0u);
    EXPECT_TRUE(StreamBytes(head).empty());
    // The short blocks must leave the stream usable: a single byte of data is appended as the
    // first one.
    ReadBlock(head, {0x40, 0x02, 0x00, 0x00, 0xAB}, 5);
    EXPECT_EQ(StreamBytes(head), std::vector<uint8_t>{0xAB});
    head->Release();
}

// 44.1 kHz stereo ADPCM at 10 frames a second: 4410 samples a block, 17640 bytes decoded.
TEST_F(QvxSoundTagReaderTest, AdpcmStreamBlockLargerThanABufferBlockIsKeptWhole)
{
    std::vector<AdpcmReferenceCase> cases = LoadAdpcmReference();
    const AdpcmReferenceCase* stereo = nullptr;
    // The loop runs on after a match, so the last fitting case is used. It needs at least 4410
    // samples to fill a whole frame of the head read below.
    for (const AdpcmReferenceCase& c : cases)
        if (c.stereo && c.samples >= 4410)
            stereo = &c;
    ASSERT_NE(stereo, nullptr);
    QvxStreamSoundHead* head = ReadHead(StreamHead(kQvxSoundFormatAdpcm, 3, true, true, 4410));
    ASSERT_NE(head, nullptr);
    ReadBlock(head, stereo->input, 0);
    // The same bytes go in twice and must decode alike, because a block starts its decoding from
    // its own header and carries nothing over from the one before.
    ReadBlock(head, stereo->input, 1);
    std::vector<uint8_t> bytes = StreamBytes(head);
    // A sample of two channels takes 4 bytes, so 4410 of them make 17640 bytes a block.
    ASSERT_EQ(bytes.size(), 2u * 17640u);
    // The case may hold more samples than a frame; only the first 4410 pairs count, which is 8820
    // values.
    std::vector<int16_t> expected(stereo->pcm.begin(), stereo->pcm.begin() + 2 * 4410);
    EXPECT_TRUE(AsSamples(bytes.data(), 17640) == expected);
    EXPECT_TRUE(AsSamples(bytes.data() + 17640, 17640) == expected);
    EXPECT_EQ(head->Sample()->SampleCount(), 8820u);
    EXPECT_EQ(head->Sample()->SoundFlags(),
              uint32_t(kQvxSound16Bit | kQvxSoundStereo | kQvxSoundPcm | kQvxSoundStream));
    // A block that holds fewer samples than a frame's adds only those: 100 bytes of 3-bit
    // stereo codes are the code size, two block headers and 125 code pairs.
    ASSERT_EQ(stereo->codeBits, 3);
    // 100 bytes are 800 bits. Less 2 for the code size and 2 * 22 for the two headers, 754 remain,
    // which hold 125 pairs of 6 bits. The headers themselves give the first sample, hence 126.
    ReadBlock(head, std::vector<uint8_t>(stereo->input.begin(), stereo->input.begin() + 100), 2);
    EXPECT_EQ(head->Sample()->SampleCount(), 8820u + 126u);
    head->Release();
}

TEST_F(QvxSoundTagReaderTest, UncompressedStreamBlocksBecomeSignedAndRendererLimitsAreKept)
{
    QvxStreamSoundHead* head = ReadHead(StreamHead(kQvxSoundFormatPcm, 0, false, false, 3));
    ASSERT_NE(head, nullptr);
    ReadBlock(head, {0x80, 0x00, 0xFF}, 0);
    EXPECT_EQ(StreamBytes(head), (std::vector<uint8_t>{0x00, 0x80, 0x7F}));
    EXPECT_EQ(head->Sample()->SampleCount(), 3u);
    // Uncompressed blocks count what they hold, whatever the head says a frame holds.
    ReadBlock(head, {0x81, 0x82, 0x83, 0x84, 0x85}, 1);
    // Three samples from the first block and five from this one, although the head says 3 a frame.
    EXPECT_EQ(head->Sample()->SampleCount(), 8u);
    ReadBlock(head, {}, 2); // empty: nothing, not even the end frame
    EXPECT_EQ(head->EndFrame, 1u);
    ReadBlock(nullptr, {0x80}, 1); // no head: ignored
    m_renderer->capabilities = kQvxSoundRendererNoStreams;
    // The capabilities are looked at for each block, not just at the head, so a stream that has
    // already begun stops growing and its end frame stays.
    ReadBlock(head, {0x80, 0x80, 0x80}, 3);
    EXPECT_EQ(head->Sample()->SampleCount(), 8u);
    EXPECT_EQ(head->EndFrame, 1u);
    head->Release();

    // The limit is lifted so that the head can be read, and set again before the block. That
    // leaves the block's own check as the only thing that can refuse it.
    m_renderer->capabilities = 0;
    QvxStreamSoundHead* mp3 = ReadHead(StreamHead(kQvxSoundFormatMp3, 3, true, false, 1152));
    ASSERT_NE(mp3, nullptr);
    m_renderer->capabilities = kQvxSoundRendererNoMp3;
    ReadBlock(mp3, {0x80, 0x04, 0, 0, 0xFF}, 0);
    // The refusal comes before a sample is made, so the head stays as it was after reading.
    EXPECT_EQ(mp3->Sample(), nullptr);
    mp3->Release();
}

TEST_F(QvxSoundTagReaderTest, ExternalSoundTagsNameTheirFilesAndTheStreamItsTotalCount)
{
    SwfWriter w;
    // The body starts with the id and three more 16-bit values, then three 32-bit values, then the
    // two names with the export name first. The values differ from one another, so a swapped pair
    // of fields would be noticed.
    w.U16(0x21);
    w.U16(20);
    w.U16(16);
    w.U16(2);
    w.U32(22050);
    w.U32(33075);
    w.U32(1105);
    w.ShortString("beep");
    w.ShortString("movie_0021.wav");
    // Lives outside the scope of the tag, so the names are checked after the stream and its bytes
    // are gone.
    QvxExternalSoundFields fields;
    {
        OneTag tag(kQvxTagDefineExternalSound, w.Take(), m_log, m_options);
        m_reader->ReadDefineExternalSoundBody(tag.Get(), &fields);
    }
    EXPECT_EQ(fields.id, 0x21);
    EXPECT_EQ(fields.format, 20);
    EXPECT_EQ(fields.value3, 16);
    EXPECT_EQ(fields.value4, 2);
    EXPECT_EQ(fields.sampleRate, 22050u);
    EXPECT_EQ(fields.sampleCount, 33075u);
    EXPECT_EQ(fields.seekSamples, 1105u);
    EXPECT_STREQ(fields.exportName.ToCStr(), "beep");
    EXPECT_STREQ(fields.fileName.ToCStr(), "movie_0021.wav");
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "  DefineExternalSound: id = 0x21, fmt = 20, name = 'movie_0021.wav', exp = 'beep'\n"));

    // A stream of 10 frames (2 to 11) holding 22050 samples: 2205 a frame.
    SwfWriter s;
    // Unlike the tag above, this body has no id and begins with the format. Only one name follows
    // the numbers, and the two values before it are the first and last frame.
    s.U16(20);
    s.U16(16);
    s.U16(1);
    s.U32(22050);
    s.U32(22050);
    s.U32(0);
    s.U32(2);
    s.U32(11);
    s.ShortString("movie_S10001_streamsound.wav");
    VString name;
    QvxStreamSoundHead* head = nullptr;
    {
        OneTag tag(kQvxTagDefineExternalStreamSound, s.Take(), m_log, m_options);
        head = m_reader->ReadDefineExternalStreamSoundBody(tag.Get(), name);
    }
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(name.ToCStr(), "movie_S10001_streamsound.wav");
    EXPECT_EQ(head->StreamRate, 22050u);
    EXPECT_EQ(head->TotalSamples, 22050u);
    // Both end frames count: 11 - 2 + 1 = 10 frames, and 22050 / 10 = 2205. Leaving out the last
    // one would give 2450.
    EXPECT_EQ(head->SamplesPerFrame, 2205u);
    EXPECT_EQ(head->FirstFrame, 2u);
    EXPECT_EQ(head->EndFrame, 11u);
    // Reading the tag yields a bare file name. The path it stands for is worked out by the caller
    // and attached here, which gives the head a sample that refers to the file.
    ASSERT_TRUE(QvxSoundTagReader::AttachStreamFile(head, "/out/movie_S10001_streamsound.wav"));
    QvxSoundFileRef* file = head->Sample()->SoundData()->AsFileRef();
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->Path(), "/out/movie_S10001_streamsound.wav");
    EXPECT_EQ(file->Flags(), uint32_t(kQvxSoundExternalStream));
    // The file reference takes its count and rate from the head, so the head must be filled in
    // before the file is attached.
    EXPECT_EQ(file->SampleCount(), 22050u);
    EXPECT_EQ(file->SampleRate(), 22050u);
    head->Release();
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "  DefineExternalStreamSound: fmt = 20, name = 'movie_S10001_streamsound.wav'\n"));
}

namespace
{
// The sounds of one corpus movie as the reader makes them, each stream with the frames
// its blocks came in (ShowFrame tags counted on its own timeline).
struct CorpusSounds
{
    // Both lists own one reference for each entry, which the destructor gives back. A copy of this
    // struct would release them twice, so it is handed round by pointer.
    std::vector<QvxSoundBuffer*> events;
    std::vector<QvxStreamSoundHead*> streams;
    ~CorpusSounds()
    {
        for (QvxSoundBuffer* s : events)
            s->Release();
        for (QvxStreamSoundHead* h : streams)
            h->Release();
    }
};

// Walks the tags of one movie and hands the sound tags to the reader. It returns void because
// ASSERT_TRUE needs that. A failed assertion leaves only this function, and the caller goes on
// with whatever was collected.
void ReadCorpusSounds(const std::string& path, QvxSoundTagReader* reader, CorpusSounds* out)
{
    QvxZlibState* zlib = new QvxZlibState;
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
    {
        // The stream starts without data; reading the header connects it to the file, and the walk
        // then runs to the end the header gives.
        QvxStream stream(nullptr, nullptr, nullptr);
        QvxHeaderReadRecord record;
        record.stream = &stream;
        record.file = file;
        record.zlib = zlib;
        ASSERT_TRUE(file->IsOpen() && Qvx_ReadMovieHeader(&record)) << path;
        // Index 0 is the main timeline and 1 the sprite being walked. Frames and head are kept
        // apart, since a sprite's blocks belong to its own head and can come between those of the
        // main timeline.
        uint32_t frames[2] = {0, 0};
        QvxStreamSoundHead* heads[2] = {nullptr, nullptr};
        Qvx_WalkTags(stream, record.tagStreamEnd, [&](QvxStream& s, const QvxTagInfo& info, bool inside) {
            const int timeline = inside ? 1 : 0;
            if (info.TagType == kQvxTagDefineSprite)
            {
                // A new sprite starts at frame 0 and without a head, so its blocks cannot be
                // appended to the stream of the sprite before it.
                frames[1] = 0;
                heads[1] = nullptr;
            }
            else if (info.TagType == kQvxTagShowFrame)
                ++frames[timeline];
            else if (info.TagType == kQvxTagDefineSound)
            {
                uint16_t id = 0;
                // Refused sounds come back null and are left out of the list.
                if (QvxSoundBuffer* sound = reader->ReadDefineSoundBody(&s, &id))
                    out->events.push_back(sound);
            }
            else if (info.TagType == kQvxTagSoundStreamHead || info.TagType == kQvxTagSoundStreamHead2)
            {
                if (QvxStreamSoundHead* head = reader->ReadSoundStreamHeadBody(&s, info.TagType))
                {
                    // The list takes over the reference, and heads only borrows the pointer. When
                    // no head was accepted the timeline keeps the one it had, if any.
                    out->streams.push_back(head);
                    heads[timeline] = head;
                }
            }
            else if (info.TagType == kQvxTagSoundStreamBlock)
                reader->ReadSoundStreamBlockBody(&s, heads[timeline], frames[timeline]);
            return true;
        });
    }
    // Released only after the inner scope has ended, since the stream in there reads through the
    // file and the zlib state.
    file->Release();
    zlib->Release();
}

class Pcm16Sink : public VPlatformMp3Decoder::Sink
{
public:
    bool OnSamples(const int16_t*, size_t frameCount) override
    {
        // Counts frames, each one sample for all channels together, so the sum can be compared
        // with a declared count directly.
        frames += frameCount;
        return true;
    }
    uint64_t frames = 0;
};
}

// Every movie of the corpus with sounds: the sounds load, MP3 data decodes to the count
// the movie declares, and uncompressed data is as long as its count says.
TEST_F(QvxSoundTagReaderTest, CorpusSoundsLoadAndMp3DataDecodesToTheDeclaredCount)
{
    size_t events = 0, streams = 0, mp3 = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        // Movies with neither event sounds nor stream blocks are skipped. One with a stream head
        // alone has no sound data to check.
        if (!entry.tagCounts.count(kQvxTagDefineSound) && !entry.tagCounts.count(kQvxTagSoundStreamBlock))
            continue;
        SCOPED_TRACE(entry.file);
        CorpusSounds sounds;
        ReadCorpusSounds(Corpus::Dir() + "/" + entry.file, m_reader, &sounds);
        // Holds borrowed pointers with copies of the bytes. It is declared after sounds and so
        // destroyed first, while the sounds are still alive.
        std::vector<std::pair<QvxSoundData*, std::vector<uint8_t>>> all;
        for (QvxSoundBuffer* s : sounds.events)
            all.push_back({s, std::vector<uint8_t>(s->Data(), s->Data() + s->ByteSize())});
        for (QvxStreamSoundHead* h : sounds.streams)
            if (h->Sample())
            {
                // Event sounds lie in one buffer and streams have to be read out; with both as
                // plain bytes, one loop can check the two kinds.
                all.push_back({h->Sample()->SoundData(), StreamBytes(h)});
                EXPECT_LE(h->FirstFrame, h->EndFrame);
                ++streams;
            }
        events += sounds.events.size();
        for (auto& [data, bytes] : all)
        {
            const uint32_t channels = data->IsStereo() ? 2 : 1;
            // MP3 data says nothing by its length, so it is decoded and the rate, channels and
            // count are compared. Sound flagged as PCM, decoded ADPCM included, is checked by
            // size: 100 stereo 16-bit samples must take 400 bytes.
            if (data->Flags() & kQvxSoundMp3)
            {
                VPlatformMp3Decoder decoder;
                Pcm16Sink sink;
                EXPECT_EQ(decoder.Decode(bytes.data(), bytes.size(), &sink), VPlatformMp3Decoder::kOk);
                EXPECT_EQ(uint32_t(decoder.Rate()), data->SampleRate());
                EXPECT_EQ(uint32_t(decoder.Channels()), channels);
                EXPECT_EQ(sink.frames, data->SampleCount());
                ++mp3;
            }
            else if (data->Flags() & kQvxSoundPcm)
                EXPECT_EQ(bytes.size(), data->SampleCount() * channels * (data->Is16Bit() ? 2 : 1));
        }
    }
    // The corpus holds event sounds of several formats and MP3 and uncompressed streams.
    EXPECT_GE(events, 10u);
    // The minimum counts keep the test from passing when the corpus is empty or its sounds are no
    // longer found.
    EXPECT_GE(streams, 4u);
    EXPECT_GE(mp3, 10u);
    printf("corpus sounds: %zu event, %zu stream, %zu decoded from MP3\n", events, streams, mp3);
}

namespace
{
// A movie being loaded that defines sound 5.
class QvxSoundTagReaderMovieTest : public QvxSoundTagReaderTest
{
protected:
    void SetUp() override
    {
        QvxSoundTagReaderTest::SetUp();
        m_movie = new QvxMovieData(QvxCacheKey(), QvxMovieData::kMovieFile, "movie.swf", nullptr, false, 0);
        // Ids are looked up in the load data, so nothing below can work without it.
        ASSERT_NE(m_movie->LoadData(), nullptr);
        QvxSoundBuffer* data = new QvxSoundBuffer(kQvxSound16Bit | kQvxSoundPcm, 22050, 1, 2);
        QvxSoundSample* sample = new QvxSoundSample(data);
        m_sound = new QvxSoundResource(sample, QvxCacheKey());
        // The resource holds the sample and the sample holds the data, so these two releases leave
        // a chain that hangs on m_sound alone.
        sample->Release();
        data->Release();
        ASSERT_TRUE(m_movie->LoadData()->AddHandle(5, m_sound));
    }
    void TearDown() override
    {
        // This is the fixture's own reference. The movie's handle for id 5 is a separate matter
        // and ends with the movie.
        m_sound->Release();
        m_movie->Release();
        QvxSoundTagReaderTest::TearDown();
    }

    QvxMovieData* m_movie = nullptr;
    QvxSoundResource* m_sound = nullptr;
};
}

TEST_F(QvxSoundTagReaderMovieTest, StartSoundOfADefinedIdCarriesItsHandleAndInfo)
{
    SwfWriter w;
    w.U16(5);
    // 0x20 | 0x04 = 0x24, so the record is this byte and a 16-bit loop count.
    w.U8(0x24); // SyncStop, HasLoops
    w.U16(3);
    QvxSoundEntry entry;
    // A fresh entry holds an id above 0xFFFF, which no 16-bit id from a tag can equal.
    EXPECT_EQ(entry.SoundId, 0x40000u);
    {
        OneTag tag(kQvxTagStartSound, w.Take(), m_log, m_options);
        ASSERT_TRUE(m_reader->ReadStartSoundBody(tag.Get(), m_movie->LoadData(), &entry));
    }
    EXPECT_EQ(entry.SoundId, 5u);
    // The same pointer that the fixture registered, so the id was resolved through the movie and
    // no second resource was made.
    EXPECT_EQ(entry.Handle.GetResource(), m_sound);
    EXPECT_EQ(entry.Info.SyncStop, 1);
    EXPECT_EQ(entry.Info.LoopCount, 3);
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "StartSound tag: id=5, stop = 1, loop ct = 3\n"));

    SwfWriter undefined;
    undefined.U16(6);
    undefined.U8(0);
    QvxSoundEntry none;
    {
        OneTag tag(kQvxTagStartSound, undefined.Take(), m_log, m_options);
        // The body is well formed, so the false result comes from the lookup alone.
        EXPECT_FALSE(m_reader->ReadStartSoundBody(tag.Get(), m_movie->LoadData(), &none));
    }
    EXPECT_TRUE(none.Handle.IsEmpty());
    // The whole error text is compared, so the successful read above must have logged no error
    // either.
    EXPECT_EQ(m_log->Text(kQvxLogError), "StartSoundLoader: SoundId 6 is not defined\n");
}

TEST_F(QvxSoundTagReaderMovieTest, ButtonSoundsFillTheStatesThatNameADefinedSound)
{
    SwfWriter w;
    // An id of 0 ends the entry at once: no flags byte follows, and the next two bytes are already
    // the id of the next state.
    w.U16(0);  // over-up to idle: none
    w.U16(5);  // idle to over-up
    w.U8(0x04);
    w.U16(2);
    w.U16(9);  // over-up to over-down: not defined, its info is read all the same
    w.U8(0x01);
    w.U32(100);
    w.U16(5);  // over-down to over-up
    w.U8(0x10);
    QvxButtonSounds* sounds = nullptr;
    {
        OneTag tag(kQvxTagDefineButtonSound, w.Take(), m_log, m_options);
        sounds = m_reader->ReadButtonSoundInfo(tag.Get(), m_movie->LoadData());
        // The four entries take 2 + 5 + 7 + 3 = 17 bytes. If the record of the unknown sound were
        // skipped, its bytes would be taken for the next id and the count would not come out at
        // zero.
        EXPECT_EQ(tag->TagBytesLeft(), 0);
    }
    ASSERT_NE(sounds, nullptr);
    EXPECT_TRUE(sounds->Entries[0].Handle.IsEmpty());
    EXPECT_EQ(sounds->Entries[1].Handle.GetResource(), m_sound);
    EXPECT_EQ(sounds->Entries[1].Info.LoopCount, 2);
    EXPECT_TRUE(sounds->Entries[2].Handle.IsEmpty());
    // The info is stored even though the handle stays empty, so a state has a sound only if its
    // handle does.
    EXPECT_EQ(sounds->Entries[2].Info.InPoint, 100u);
    EXPECT_EQ(sounds->Entries[3].Handle.GetResource(), m_sound);
    EXPECT_EQ(sounds->Entries[3].Info.SyncNoMultiple, 1);
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "button sound options:\n"));
    EXPECT_TRUE(m_log->Has(kQvxLogParse, "sound tag not found, SoundId=9, button state #=2"));
    // The result is a plain object without a reference count, owned by the caller and deleted
    // here.
    delete sounds;
}
