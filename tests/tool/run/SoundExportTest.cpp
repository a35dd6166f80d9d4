/*
 * Checks the export of movie sounds to WAV files and the records kept about them. Sounds are built
 * by hand, read from tags or taken from the corpus movies, then passed through an exporter that
 * writes into a temporary directory and files its results in the fixture's tables. The tests read
 * the files back with a small WAV parser of their own and compare them with the source bytes, a
 * reference decoder or a direct MP3 decode. Further tests cover warnings, file names, runs that
 * only list, and the tags built from the records. Sound objects are reference counted, so the
 * tests release what they create.
 */
#include "tool/run/SoundExport.h"

#include "kernel/file/VOsFile.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundResource.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxSoundTagReader.h"
#include "loader/stream/QvxStream.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "loader/tags/QvxTagWalk.h"
#include "loader/states/QvxZlibState.h"
#include "platform/VPlatformMp3Decoder.h"
#include "tests/support/AdpcmReference.h"
#include "tests/support/Corpus.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/support/TempDir.h"
#include "tool/args/ExportSettings.h"
#include "tool/formats/WavFile.h"
#include "tool/reports/GeneratedFileList.h"
#include "tool/writer/ExportedSound.h"
#include "tool/writer/ExporterTags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Reads a little-endian value. Each char goes through uint8_t first, because a signed char of 0x80
// or more would otherwise spread its sign into the upper bytes. The caller must make sure that
// four bytes are there: the bytes 0E 04 00 00 give 0x040E, which is 1038.
uint32_t U32At(const std::string& b, size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}
uint32_t U16At(const std::string& b, size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; }

// A WAV file as the converter writes it, taken apart.
struct Wav
{
    // Stays false unless the header has the exact layout ReadWav expects and the data has an even
    // length, so tests check it before they use the other fields.
    bool ok = false;
    uint32_t riffSize = 0, channels = 0, rate = 0, byteRate = 0, blockAlign = 0, bits = 0, dataSize = 0;
    std::string bytes; // the whole file
    std::string data;  // the samples, without the pad byte
};

Wav ReadWav(const std::string& path)
{
    Wav w;
    w.bytes = ReadFileText(path);
    const std::string& b = w.bytes;
    // The length test comes first, since the reads after it go up to byte 39 without a check of
    // their own. Accepted is only the plain 44-byte header: a "fmt " chunk of 16 bytes with format
    // code 1 for PCM, followed at once by the "data" chunk. compare() gives nonzero for a
    // difference, so any mismatch returns with ok still false.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") || b.compare(8, 8, "WAVEfmt ") || U32At(b, 16) != 16 ||
        U16At(b, 20) != 1 || b.compare(36, 4, "data"))
        return w;
    w.riffSize = U32At(b, 4);
    w.channels = U16At(b, 22);
    w.rate = U32At(b, 24);
    w.byteRate = U32At(b, 28);
    w.blockAlign = U16At(b, 32);
    w.bits = U16At(b, 34);
    w.dataSize = U32At(b, 40);
    // Everything after the header is taken, independent of dataSize, so that a test can compare
    // the two. For 1001 bytes of sound this holds 1002 bytes, the last one being the pad.
    w.data = b.substr(44);
    // RIFF chunks are padded to an even length, so an odd rest means the pad byte was not written.
    if (w.data.size() & 1)
        return w;
    w.ok = true;
    return w;
}

std::vector<int16_t> Samples16(const std::string& data)
{
    // Two bytes make one sample and channels stay interleaved; an odd last byte would be dropped
    // by the division.
    std::vector<int16_t> out(data.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = int16_t(U16At(data, 2 * i));
    return out;
}

QvxSoundBuffer* MakeBuffer(uint32_t flags, uint32_t rate, const std::vector<uint8_t>& bytes, uint32_t frameBytes)
{
    // The third argument is the sample count, counted per channel: 3000 bytes of 16-bit stereo, at
    // 4 bytes a frame, are 750 samples. frameBytes must not be zero. The caller owns the buffer
    // and has to release it.
    QvxSoundBuffer* b = new QvxSoundBuffer(flags, rate, bytes.size() / frameBytes, bytes.size());
    // An empty vector may return a null data pointer, which memcpy must not get even for zero
    // bytes.
    if (!bytes.empty())
        std::memcpy(b->Data(), bytes.data(), bytes.size());
    return b;
}

// Holds the settings, the format and the two result tables that the exporters of a test share. A
// test that exports in a loop has to clear the sound table itself, or it would find the records of
// the previous round.
class SoundExportTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        m_format = CreateWavFormat();
        ASSERT_NE(m_format, nullptr);
        m_settingsHolder.reset(new ExportSettings);
        m_filesHolder.reset(new GeneratedFileList);
        m_soundsHolder.reset(new ExportedSoundTable);
        m_settingsHolder->soundExport = true;
        m_settingsHolder->soundsFormat = "wav";
        m_settingsHolder->quietProgress = true;
    }
    void TearDown() override
    {
        // Exporters work on these objects through pointers and references. They are locals of the
        // test bodies and thus gone by now, so the tables can be dropped here.
        m_soundsHolder.reset();
        m_filesHolder.reset();
        m_settingsHolder.reset();
        delete m_format;
        KernelTest::TearDown();
    }

    // A SoundExport over the fixture's tables, writing into the temporary directory.
    std::unique_ptr<SoundExport> Exporter(uint32_t sounds = 1)
    {
        std::unique_ptr<SoundExport> e(new SoundExport(*m_settingsHolder, m_format, m_filesHolder.get(), m_soundsHolder.get()));
        // The directory is passed with its closing slash, and "movie" becomes the base of file
        // names such as "movie_S9.wav". This call has to come before the first export. The count
        // passed on is that of the event sounds; a test with only stream sounds gives 0.
        e->BeginFile("movie", (m_dir.Path() + "/").c_str(), sounds);
        return e;
    }
    std::vector<std::string> WrittenFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.Path()))
            names.push_back(entry.path().filename().string());
        // A directory iterator has no fixed order, so the names are sorted to make them comparable
        // with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

    TempDir m_dir;
    std::unique_ptr<ExportSettings> m_settingsHolder;
    WavFileFormat* m_format = nullptr;
    // Made and dropped while the kernel runs.
    std::unique_ptr<GeneratedFileList> m_filesHolder;
    std::unique_ptr<ExportedSoundTable> m_soundsHolder;
};

// A stream head with data appended as the loader appends blocks.
QvxStreamSoundHead* StreamOf(uint32_t flags, uint32_t rate, const std::vector<std::vector<uint8_t>>& blocks,
                             uint32_t firstFrame, uint32_t endFrame)
{
    QvxStreamSoundHead* head = new QvxStreamSoundHead;
    head->FirstFrame = firstFrame;
    head->EndFrame = endFrame;
    // Without blocks the head gets no sample at all, which is how a timeline with a stream head
    // but no sound data looks to the exporter.
    if (blocks.empty())
        return head;
    QvxStreamSoundBuffer* data = new QvxStreamSoundBuffer(flags, rate);
    for (const std::vector<uint8_t>& block : blocks)
    {
        // AppendBlock returns the place to fill, and the copy has to be finished before Unlock. If
        // no place is returned the block is left out, but Unlock still runs.
        uint8_t* at = data->AppendBlock(block.size(), block.size());
        if (at)
            std::memcpy(at, block.data(), block.size());
        data->Unlock();
    }
    QvxSoundSample* sample = new QvxSoundSample(data);
    head->SetSample(sample);
    // The head keeps the sample and the sample keeps the data, so the references from the two new
    // calls are given up here. The caller is left with one object to release, the head.
    sample->Release();
    data->Release();
    return head;
}
} // namespace

// The header's sizes count the pad byte of odd data: 1001 bytes of 8-bit mono give a file
// of 44 + 1001 + 1 bytes with RIFF size 1038 and data size 1002; 8-bit samples, held
// signed, are written unsigned; 16-bit samples little-endian; block align and byte rate
// follow channels and bits.
TEST_F(SoundExportTest, UncompressedSoundsAreWrittenBitExactWithThePadByteCounted)
{
    // The expected sizes follow from the data: the file is 44 bytes longer than the padded data,
    // and the RIFF size is the file size less the 8 bytes of its own chunk header. For 2000 bytes
    // this gives 2044 and 2036.
    struct Case
    {
        uint32_t flags;
        uint32_t rate;
        size_t bytes;
        uint32_t channels, bits;
        size_t fileSize;
        uint32_t riffSize, dataSize;
    } cases[] = {
        {kQvxSound8Bit | kQvxSoundPcm, 22050, 1001, 1, 8, 1046, 1038, 1002},
        {kQvxSound8Bit | kQvxSoundStereo | kQvxSoundPcm, 11025, 1000, 2, 8, 1044, 1036, 1000},
        {kQvxSound16Bit | kQvxSoundPcm, 44100, 2000, 1, 16, 2044, 2036, 2000},
        {kQvxSound16Bit | kQvxSoundStereo | kQvxSoundPcm, 5512, 4004, 2, 16, 4048, 4040, 4004},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t> held(c.bytes);
        // i * 7 alone repeats after 256 bytes. The added i >> 8 shifts each following run, so data
        // copied from an offset wrong by a multiple of 256 would be noticed.
        for (size_t i = 0; i < held.size(); ++i)
            held[i] = uint8_t(i * 7 + (i >> 8));
        QvxSoundBuffer* sound = MakeBuffer(c.flags, c.rate, held, c.channels * c.bits / 8);
        // The byte counts of the rows differ, so each row gets a file of its own.
        const std::string path = m_dir / ("s" + std::to_string(c.bytes) + ".wav");
        VOsFile* file = new VOsFile(path.c_str(), kFileOpenWrite | kFileOpenCreate | kFileOpenTruncate);
        ExportedSound record;
        ASSERT_TRUE(m_format->WriteSound(sound, file, &record));
        // Dropped before ReadWav opens the path, so that no written bytes are still pending.
        file->Release();
        sound->Release();

        Wav w = ReadWav(path);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.bytes.size(), c.fileSize);
        EXPECT_EQ(w.riffSize, c.riffSize);
        EXPECT_EQ(w.dataSize, c.dataSize);
        EXPECT_EQ(w.channels, c.channels);
        EXPECT_EQ(w.bits, c.bits);
        EXPECT_EQ(w.rate, c.rate);
        EXPECT_EQ(w.blockAlign, c.channels * c.bits / 8);
        EXPECT_EQ(w.byteRate, c.rate * c.channels * c.bits / 8);
        ASSERT_EQ(w.data.size(), c.dataSize);
        // Runs over the source bytes and not over the data size, because the pad byte has no
        // source; it is checked on its own after the loop.
        for (size_t i = 0; i < c.bytes; ++i)
        {
            // Adding 128 turns a signed sample into an unsigned one and wraps within the byte:
            // silence, 0, becomes 128, and -1, held as 255, becomes 127.
            uint8_t expected = c.bits == 8 ? uint8_t(held[i] + 128) : held[i]; // the host is little-endian
            ASSERT_EQ(uint8_t(w.data[i]), expected) << i;
        }
        if (c.bytes & 1)
            EXPECT_EQ(w.data.back(), '\0');
        EXPECT_EQ(record.formatCode, kSoundFormatWav);
        EXPECT_EQ(record.sampleRate, c.rate);
        EXPECT_EQ(record.bits, c.bits);
        EXPECT_EQ(record.channels, c.channels);
        // The record counts samples per channel and leaves out the pad byte: 1001 bytes of 8-bit
        // mono are 1001 samples, 1000 bytes of 8-bit stereo are 500.
        EXPECT_EQ(record.sampleCount, c.bytes / (c.channels * c.bits / 8));
        EXPECT_EQ(record.seekSamples, 0u);
    }
}

// ADPCM, which the loader decodes while reading the tag, reaches the file sample for
// sample as a decoder written apart from the loader's decodes it.
TEST_F(SoundExportTest, AdpcmSoundsAreWrittenAsTheReferenceDecoderDecodesThem)
{
    std::vector<AdpcmReferenceCase> cases = LoadAdpcmReference();
    ASSERT_FALSE(cases.empty());
    QvxSoundTagReader* reader = new QvxSoundTagReader(nullptr);
    for (const AdpcmReferenceCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        SwfWriter w;
        // Builds the body of a DefineSound tag by hand: id 9, then one byte made of the 4-bit
        // format, the 2-bit rate code, the 16-bit flag and the stereo flag, then the sample count
        // and the ADPCM data. Rate code 2 means 22050 Hz, the rate expected in the file below.
        w.U16(9);
        w.Bits(kQvxSoundFormatAdpcm, 4);
        w.Bits(2, 2);
        w.Bits(1, 1);
        w.Bits(c.stereo ? 1 : 0, 1);
        w.U32(c.samples);
        w.Bytes(c.input);
        SwfTags tags;
        tags.Add(kQvxTagDefineSound, w.Take(), true);
        std::vector<uint8_t> bytes = tags.Data();
        QvxStream stream(bytes.data(), bytes.size(), nullptr, nullptr);
        QvxTagInfo info;
        // The body reader starts behind the tag header, so the tag is entered first and left once
        // the body is read. The bytes vector must live as long as the stream that reads from it.
        stream.EnterTag(&info);
        uint16_t id = 0;
        QvxSoundBuffer* sound = reader->ReadDefineSoundBody(&stream, &id);
        stream.LeaveTag();
        ASSERT_NE(sound, nullptr);

        std::unique_ptr<SoundExport> e = Exporter();
        ASSERT_TRUE(e->ExportSound(sound, id, nullptr));
        sound->Release();
        // Every case uses id 9 and so the same file name and record key; both have to be checked
        // before the next case is exported.
        Wav wav = ReadWav(m_dir / "movie_S9.wav");
        ASSERT_TRUE(wav.ok);
        EXPECT_EQ(wav.bits, 16u);
        EXPECT_EQ(wav.rate, 22050u);
        EXPECT_EQ(wav.channels, c.stereo ? 2u : 1u);
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole sample vectors.
        EXPECT_TRUE(Samples16(wav.data) == c.pcm);
        const ExportedSound* record = m_soundsHolder->Find(9);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->sampleCount, c.samples);
    }
    reader->Release();
}

namespace
{
// The sounds of a movie file as the loader's tag reader makes them: event sounds and the
// stream sounds of the main timeline and of the sprites.
struct MovieSounds
{
    struct Event
    {
        uint16_t id;
        QvxSoundBuffer* data;
    };
    struct Stream
    {
        uint32_t id; // kMainTimelineSoundId or the sprite's id
        QvxStreamSoundHead* head;
        uint64_t declaredSamples = 0; // the blocks' sample counts (MP3)
    };
    std::vector<Event> events;
    std::vector<Stream> streams;
    // Each entry carries one reference, which is given up here. The struct must therefore not be
    // copied, as both copies would release the same objects; ReadMovieSounds fills it through a
    // pointer.
    ~MovieSounds()
    {
        for (Event& e : events)
            e.data->Release();
        for (Stream& s : streams)
            s.head->Release();
    }
};

// Returns false if the file cannot be opened or its header cannot be read; a movie without sounds
// still gives true with empty lists. The tags are walked once in file order, and each stream block
// goes to the latest stream head of its own timeline. The caller's MovieSounds owns everything
// that was added.
bool ReadMovieSounds(const std::string& path, MovieSounds* out)
{
    QvxSoundTagReader* reader = new QvxSoundTagReader(nullptr);
    QvxZlibState* zlib = new QvxZlibState;
    VOsFile* file = new VOsFile(path.c_str(), kFileOpenRead | kFileOpenBuffered);
    bool ok = false;
    {
        // The inner block ends the life of the stream before the file and the zlib state it reads
        // through are released.
        QvxStream stream(nullptr, nullptr, nullptr);
        QvxHeaderReadRecord record;
        record.stream = &stream;
        record.file = file;
        record.zlib = zlib;
        if (file->IsOpen() && Qvx_ReadMovieHeader(&record))
        {
            ok = true;
            // State per timeline: slot 0 is the main timeline, slot 1 the sprite being walked.
            // frames counts the ShowFrame tags passed so far, and heads is an index into
            // out->streams, with -1 for no head yet.
            uint32_t frames[2] = {0, 0};
            int heads[2] = {-1, -1};
            uint32_t spriteId = 0;
            Qvx_WalkTags(stream, record.tagStreamEnd, [&](QvxStream& s, const QvxTagInfo& info, bool inside) {
                const int timeline = inside ? 1 : 0;
                if (info.TagType == kQvxTagDefineSprite)
                {
                    // All sprites share slot 1, so it starts afresh with each one. Without the
                    // reset, blocks of a sprite that has no head would be added to the stream of
                    // the sprite before it. The main timeline's slot is left alone, as its tags go
                    // on after the sprite.
                    frames[1] = 0;
                    heads[1] = -1;
                    spriteId = s.ReadU16();
                }
                else if (info.TagType == kQvxTagShowFrame)
                    ++frames[timeline];
                else if (info.TagType == kQvxTagDefineSound)
                {
                    uint16_t id = 0;
                    if (QvxSoundBuffer* sound = reader->ReadDefineSoundBody(&s, &id))
                        out->events.push_back({id, sound});
                }
                else if (info.TagType == kQvxTagSoundStreamHead || info.TagType == kQvxTagSoundStreamHead2)
                {
                    if (QvxStreamSoundHead* head = reader->ReadSoundStreamHeadBody(&s, info.TagType))
                    {
                        // The index is taken before push_back, so it is that of the new entry. An
                        // index is kept because a pointer into the vector would become invalid
                        // when it grows.
                        heads[timeline] = int(out->streams.size());
                        out->streams.push_back({inside ? spriteId : kMainTimelineSoundId, head});
                    }
                }
                else if (info.TagType == kQvxTagSoundStreamBlock && heads[timeline] >= 0)
                {
                    MovieSounds::Stream& st = out->streams[size_t(heads[timeline])];
                    // An MP3 stream block starts with a 16-bit sample count and a 16-bit seek
                    // value, hence the 4 bytes. The count is only peeked at: the position is put
                    // back because ReadSoundStreamBlockBody below reads the block from its start.
                    if (st.head->StreamFormat == kQvxSoundFormatMp3 && s.TagBytesLeft() >= 4)
                    {
                        const int64_t at = s.Tell();
                        st.declaredSamples += s.ReadU16();
                        s.Seek(at);
                    }
                    // The frame passed is the number of ShowFrame tags before the block, so blocks
                    // of the first frame get 0.
                    reader->ReadSoundStreamBlockBody(&s, st.head, frames[timeline]);
                }
                return true;
            });
        }
    }
    file->Release();
    zlib->Release();
    reader->Release();
    return ok;
}

// The MP3 data of a sound as the converter hands it to the decoder.
std::vector<uint8_t> Mp3Bytes(QvxSoundData* data)
{
    std::vector<uint8_t> out;
    // An event sound lies in one piece and is copied whole. Stream data is read piece by piece
    // until Read returns 0. If the data is neither kind, or cannot be rewound, the result is
    // empty.
    if (QvxSoundBuffer* b = data->AsBuffer())
        return std::vector<uint8_t>(b->Data(), b->Data() + b->ByteSize());
    QvxStreamSoundBuffer* s = data->AsStream();
    // The tests call this after the export, which has already read the same stream, so the
    // position has to be set back to the start.
    if (!s || !s->Seek(0))
        return out;
    uint8_t piece[4096];
    while (size_t n = s->Read(piece, sizeof piece))
        out.insert(out.end(), piece, piece + n);
    return out;
}

class CollectingSink : public VPlatformMp3Decoder::Sink
{
public:
    bool OnSamples(const int16_t* samples, size_t frameCount) override
    {
        // frameCount counts samples per channel, so the number of values is multiplied by
        // channels. That field has to be set before Decode is called, or half of a stereo sound
        // would be lost.
        pcm.insert(pcm.end(), samples, samples + frameCount * channels);
        return true;
    }
    std::vector<int16_t> pcm;
    int channels = 1;
};

// Fits a*sin + b*cos + c at the tone's frequency over [from, to) of one channel; the ratio
// of the fit's power to the rest's, in dB.
double ToneSnr(const std::vector<int16_t>& pcm, uint32_t channels, uint32_t channel, double rate, double hz,
               size_t from, size_t to)
{
    const double w = 2.0 * M_PI * hz / rate;
    // The normal equations of a least-squares fit with the three unknowns a, b and c; the fourth
    // column holds the right-hand side. Fitting sine and cosine together makes the result
    // independent of the tone's phase, and c takes up a constant offset.
    double m[3][4] = {};
    for (size_t i = from; i < to; ++i)
    {
        double v[3] = {std::sin(w * double(i)), std::cos(w * double(i)), 1.0};
        for (int r = 0; r < 3; ++r)
        {
            for (int c = 0; c < 3; ++c)
                m[r][c] += v[r] * v[c];
            m[r][3] += v[r] * pcm[i * channels + channel];
        }
    }
    // Gauss-Jordan elimination without row exchange: column c is cleared in the two other rows,
    // which leaves a diagonal matrix, so each unknown is its row's last value divided by its
    // diagonal one. The diagonal must not be zero, so the range may not be empty and should span
    // many periods; at 440 Hz and 22050 samples a second one period is about 50 samples.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (r != c)
            {
                double f = m[r][c] / m[c][c];
                for (int k = 0; k < 4; ++k)
                    m[r][k] -= f * m[c][k];
            }
    double signal = 0, residual = 0;
    for (size_t i = from; i < to; ++i)
    {
        double fit = m[0][3] / m[0][0] * std::sin(w * double(i)) + m[1][3] / m[1][1] * std::cos(w * double(i)) +
                     m[2][3] / m[2][2];
        double y = pcm[i * channels + channel];
        signal += fit * fit;
        residual += (y - fit) * (y - fit);
    }
    // Both sums cover the same samples, so their ratio is the ratio of powers. A residual of one
    // ten-thousandth of the fit gives 40 dB.
    return 10.0 * std::log10(signal / residual);
}
} // namespace

// The corpus's stream-sound movies (1.5 s sine tones): the WAV files have the movies'
// rates and channels, the sample count the blocks declare (within one MP3 frame), the
// samples of a direct decode of the same data, and the tone, measured by its SNR.
TEST_F(SoundExportTest, CorpusMp3StreamsBecomeWavFilesOfTheirTone)
{
    const struct
    {
        const char* file;
        uint32_t rate, channels;
        double hz;
    } rows[] = {
        {"mp3-stream-mono-11025.swf", 11025, 1, 330.0},
        {"mp3-stream-mono-22050.swf", 22050, 1, 440.0},
        {"mp3-stream-stereo-44100.swf", 44100, 2, 660.0},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.file);
        MovieSounds sounds;
        ASSERT_TRUE(ReadMovieSounds(Corpus::Dir() + "/sound/" + row.file, &sounds));
        ASSERT_EQ(sounds.streams.size(), 1u);
        const MovieSounds::Stream& st = sounds.streams[0];
        std::unique_ptr<SoundExport> e = Exporter(0);
        ASSERT_TRUE(e->ExportStreamSound(st.head, st.id, nullptr));
        EXPECT_EQ(e->StreamSoundsWritten(), 1u);
        // The id appears in hexadecimal. 10001 needs more than 16 bits, so the main timeline's
        // name cannot be that of a sprite, whose id is a 16-bit value.
        Wav wav = ReadWav(m_dir / "movie_S10001_streamsound.wav");
        ASSERT_TRUE(wav.ok);
        EXPECT_EQ(wav.rate, row.rate);
        EXPECT_EQ(wav.channels, row.channels);
        EXPECT_EQ(wav.bits, 16u);
        // An MP3 frame holds 1152 samples per channel at rates from 32000 Hz up and 576 at the
        // lower ones.
        const uint64_t frameSamples = row.rate >= 32000 ? 1152 : 576;
        const uint64_t count = wav.data.size() / (2 * row.channels);
        // Both counts are unsigned, so they are cast before the subtraction; otherwise a file
        // shorter than declared would give a huge difference.
        EXPECT_LE(std::llabs(int64_t(count) - int64_t(st.declaredSamples)), int64_t(frameSamples));

        // The same data decoded directly.
        VPlatformMp3Decoder decoder;
        CollectingSink sink;
        sink.channels = int(row.channels);
        // Takes the data from the same head the exporter used, so the comparison below concerns
        // what the export does with the decoder's output and not the quality of the decoder; the
        // tone is measured for that.
        std::vector<uint8_t> mp3 = Mp3Bytes(st.head->Sample()->SoundData());
        ASSERT_EQ(decoder.Decode(mp3.data(), mp3.size(), &sink), VPlatformMp3Decoder::kOk);
        std::vector<int16_t> pcm = Samples16(wav.data);
        EXPECT_TRUE(pcm == sink.pcm);

        const ExportedSound* record = m_soundsHolder->Find(kMainTimelineSoundId);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->sampleCount, count);
        EXPECT_EQ(record->firstFrame, st.head->FirstFrame);
        EXPECT_EQ(record->lastFrame, st.head->EndFrame);
        EXPECT_EQ(record->fileName, VString("movie_S10001_streamsound.wav"));

        // Finds the audible part in the first channel, as a decoded MP3 may have near silence
        // around the tone. Samples near a zero crossing stay under the limit of 1000, but that
        // does no harm since only the first and the last loud one count. SIZE_MAX remains if none
        // is loud, which the assertion below catches.
        size_t first = SIZE_MAX, last = 0;
        for (size_t i = 0; i < count; ++i)
            if (std::abs(int(pcm[i * row.channels])) > 1000)
            {
                first = std::min(first, i);
                last = i;
            }
        ASSERT_NE(first, SIZE_MAX);
        // At 44100 Hz the tone should span 66150 samples, give or take one frame of 1152.
        EXPECT_NEAR(double(last - first), 1.5 * row.rate, double(frameSamples));
        // A twentieth of a second, 2205 samples at 44100 Hz, is cut off at both ends, so that the
        // tone's onset and end do not count as noise in the fit.
        const size_t from = first + row.rate / 20, to = last - row.rate / 20;
        for (uint32_t channel = 0; channel < row.channels; ++channel)
        {
            const double snr = ToneSnr(pcm, row.channels, channel, row.rate, row.hz, from, to);
            EXPECT_GT(snr, 40.0);
            printf("%s channel %u: %llu samples (blocks declare %llu), SNR %.1f dB\n", row.file, channel,
                   (unsigned long long)count, (unsigned long long)st.declaredSamples, snr);
            RecordProperty(std::string(row.file) + "_snr_db_" + std::to_string(channel), std::to_string(snr));
        }
    }
}

// Every corpus movie with sounds: each decodable sound (uncompressed, ADPCM, MP3; event
// and stream, in sprites too) becomes a file whose format and count match the loader's
// data and, for MP3, a direct decode; each other one is reported and gets no record.
TEST_F(SoundExportTest, CorpusMovieSoundsAreWrittenOrReportedNeverLeftEmpty)
{
    size_t written = 0, mp3 = 0, refused = 0;
    for (const Corpus::ManifestEntry& entry : Corpus::Manifest())
    {
        if (!entry.tagCounts.count(kQvxTagDefineSound) && !entry.tagCounts.count(kQvxTagSoundStreamBlock))
            continue;
        SCOPED_TRACE(entry.file);
        MovieSounds sounds;
        ASSERT_TRUE(ReadMovieSounds(Corpus::Dir() + "/" + entry.file, &sounds));
        // Every movie is exported under the same base name, so files and records left from the
        // previous one could pass for results of this one.
        m_soundsHolder->Clear();
        for (const std::string& f : WrittenFiles())
            std::filesystem::remove(m_dir / f);
        std::unique_ptr<SoundExport> e = Exporter(uint32_t(sounds.events.size()));
        struct Item
        {
            QvxSoundData* data;
            uint32_t id;
            bool stream;
            uint64_t declared;
        };
        std::vector<Item> items;
        // The capture covers all exports of the movie; each refused sound is then looked up by its
        // file name in the collected text.
        testing::internal::CaptureStderr();
        for (auto& ev : sounds.events)
        {
            e->ExportSound(ev.data, ev.id, nullptr);
            // The expected count of an event sound is the one its buffer holds. Stream sounds
            // below use the sum of the block counts if they are MP3, and the data's own count
            // otherwise.
            items.push_back({ev.data, ev.id, false, ev.data->SampleCount()});
        }
        for (auto& st : sounds.streams)
        {
            e->ExportStreamSound(st.head, st.id, nullptr);
            QvxSoundData* data = st.head->Sample() ? st.head->Sample()->SoundData() : nullptr;
            // A head without a sample has no data to compare with, so it is exported but not
            // listed as an item.
            if (data)
                items.push_back({data, st.id, true,
                                 st.head->StreamFormat == kQvxSoundFormatMp3 ? st.declaredSamples : data->SampleCount()});
        }
        const std::string errors = testing::internal::GetCapturedStderr();
        for (const Item& item : items)
        {
            char name[64];
            std::snprintf(name, sizeof name, "movie_S%X%s.wav", item.id, item.stream ? "_streamsound" : "");
            SCOPED_TRACE(name);
            const ExportedSound* record = m_soundsHolder->Find(item.id);
            // ADPCM counts as PCM here, because the reader has already decoded it. Data with
            // neither flag is of a kind the exporter has to refuse.
            const bool decodable = (item.data->Flags() & (kQvxSoundPcm | kQvxSoundMp3)) != 0;
            if (record && !record->HasFile())
                continue; // a stream head whose blocks held no data
            if (!record)
            {
                // A missing record is a failure for PCM data, which needs no decoding. MP3 data
                // may be refused if it does not decode, but as with every refused sound there must
                // be a warning and no file.
                EXPECT_FALSE(decodable && (item.data->Flags() & kQvxSoundPcm));
                EXPECT_NE(errors.find(std::string("Warning: Sound '") + name + "' is not exported"), std::string::npos);
                EXPECT_FALSE(std::filesystem::exists(m_dir / name));
                ++refused;
                continue;
            }
            Wav wav = ReadWav(m_dir / name);
            ASSERT_TRUE(wav.ok);
            const uint64_t count = wav.data.size() / (wav.channels * wav.bits / 8);
            EXPECT_EQ(record->sampleCount, count);
            EXPECT_EQ(wav.channels, item.data->IsStereo() ? 2u : 1u);
            if (item.data->Flags() & kQvxSoundMp3)
            {
                VPlatformMp3Decoder decoder;
                CollectingSink sink;
                sink.channels = int(wav.channels);
                std::vector<uint8_t> bytes = Mp3Bytes(item.data);
                ASSERT_EQ(decoder.Decode(bytes.data(), bytes.size(), &sink), VPlatformMp3Decoder::kOk);
                EXPECT_EQ(wav.rate, uint32_t(decoder.Rate()));
                EXPECT_EQ(wav.rate, item.data->SampleRate());
                EXPECT_TRUE(Samples16(wav.data) == sink.pcm);
                const int64_t frameSamples = wav.rate >= 32000 ? 1152 : 576;
                // Only MP3 gets a tolerance, since its data comes in whole frames; the PCM branch
                // below demands the exact count.
                EXPECT_LE(std::llabs(int64_t(count) - int64_t(item.declared)), frameSamples);
                ++mp3;
            }
            else
            {
                EXPECT_EQ(wav.rate, item.data->SampleRate());
                EXPECT_EQ(count, item.declared);
            }
            ++written;
        }
    }
    printf("corpus sounds: %zu written (%zu from MP3), %zu reported as not decodable\n", written, mp3, refused);
    // Lower limits make sure the corpus really exercised the export. Without them the test would
    // also pass if every sound had been skipped or refused.
    EXPECT_GE(written, 10u);
    EXPECT_GE(mp3, 8u);
}

// A sound of a kind that cannot be decoded, and MP3 data that does not decode, are named
// in a warning and get neither a file nor a record: the exported movie keeps their tags
// (a WAV file without samples would silently replace the sound).
TEST_F(SoundExportTest, UndecodableSoundsGetAWarningAndNoFileNorRecord)
{
    std::vector<uint8_t> noise(3000);
    // The multiplication scatters the values, and the mask clears the top bit of each byte. An MP3
    // frame header begins with a byte of 0xFF, which cannot occur when the largest value is 0x7F.
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t((i * 2654435761u) >> 13) & 0x7F; // no frame sync
    // The first row carries neither the PCM nor the MP3 flag, so it is refused for its kind. The
    // second claims to be MP3 and fails only when its data is decoded.
    struct Case
    {
        const char* name;
        uint32_t flags;
    } cases[] = {
        {"nellymoser", kQvxSound16Bit},
        {"corrupt mp3", kQvxSound16Bit | kQvxSoundMp3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_soundsHolder->Clear();
        QvxSoundBuffer* event = MakeBuffer(c.flags, 22050, noise, 2);
        QvxStreamSoundHead* stream = StreamOf(c.flags, 22050, {noise, noise}, 1, 2);
        std::unique_ptr<SoundExport> e = Exporter();
        testing::internal::CaptureStderr();
        // The warning uses the file name the sound would have had: the export name for this one,
        // base name and id for the stream, which has none.
        EXPECT_FALSE(e->ExportSound(event, 4, "voice"));
        EXPECT_FALSE(e->ExportStreamSound(stream, 7, nullptr));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_NE(errors.find("Warning: Sound 'voice.wav' is not exported"), std::string::npos) << errors;
        EXPECT_NE(errors.find("Warning: Sound 'movie_S7_streamsound.wav' is not exported"), std::string::npos);
        EXPECT_EQ(m_soundsHolder->Size(), 0u);
        EXPECT_TRUE(WrittenFiles().empty());
        EXPECT_EQ(e->SoundsWritten() + e->StreamSoundsWritten(), 0u);
        EXPECT_TRUE(m_filesHolder->Paths().IsEmpty());
        event->Release();
        stream->Release();
    }
}

// The main timeline's stream is named by its full id, so a sprite with character id 1
// does not overwrite its file; names follow -p, -ne, export names, the safe-name rule,
// -lwr / -upr and the -s text as extension (-s mp3 writes WAV content into ".mp3").
TEST_F(SoundExportTest, FileNamesFollowTheOptionsAndNeverCollide)
{
    const std::vector<uint8_t> pcm(200, 5);
    // The rows also settle conflicts: a format given as "WAV" still yields ".wav", lower case wins
    // if both case options are set, and a name like "../up" is replaced by the id form with a
    // warning. The event sound and the main stream get the same export name and are kept apart by
    // "_streamsound".
    struct Case
    {
        const char* format;
        const char* prefix;
        bool noExportNames, lower, upper;
        const char* exportName;
        std::vector<std::string> files; // event sound 3, main stream, stream of sprite 1
        bool warned;
    } cases[] = {
        {"wav", "", false, false, false, nullptr,
         {"movie_S1_streamsound.wav", "movie_S10001_streamsound.wav", "movie_S3.wav"}, false},
        {"WAV", "pre", false, false, false, nullptr,
         {"pre_S1_streamsound.wav", "pre_S10001_streamsound.wav", "pre_S3.wav"}, false},
        {"mp3", "", false, false, false, "Song",
         {"Song.mp3", "Song_streamsound.mp3", "movie_S1_streamsound.mp3"}, false},
        {"wav", "", true, false, false, "Song",
         {"movie_S1_streamsound.wav", "movie_S10001_streamsound.wav", "movie_S3.wav"}, false},
        {"wav", "", false, true, true, "Song", {"movie_s1_streamsound.wav", "song.wav", "song_streamsound.wav"}, false},
        {"wav", "", false, false, true, "Song", {"MOVIE_S1_STREAMSOUND.WAV", "SONG.WAV", "SONG_STREAMSOUND.WAV"}, false},
        {"wav", "", false, false, false, "../up",
         {"movie_S1_streamsound.wav", "movie_S10001_streamsound.wav", "movie_S3.wav"}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.format) + " " + (c.exportName ? c.exportName : "-"));
        // The directory is compared as a whole below, so files of the previous row have to go
        // first.
        for (const std::string& f : WrittenFiles())
            std::filesystem::remove(m_dir / f);
        m_soundsHolder->Clear();
        m_settingsHolder->soundsFormat = c.format;
        m_settingsHolder->prefix = c.prefix;
        m_settingsHolder->noExportNames = c.noExportNames;
        m_settingsHolder->toLowercase = c.lower;
        m_settingsHolder->toUppercase = c.upper;
        QvxSoundBuffer* event = MakeBuffer(kQvxSound8Bit | kQvxSoundPcm, 11025, pcm, 1);
        QvxStreamSoundHead* main = StreamOf(kQvxSound8Bit | kQvxSoundPcm, 11025, {pcm}, 1, 1);
        QvxStreamSoundHead* sprite = StreamOf(kQvxSound8Bit | kQvxSoundPcm, 11025, {pcm, pcm}, 2, 3);
        std::unique_ptr<SoundExport> e = Exporter();
        testing::internal::CaptureStderr();
        EXPECT_TRUE(e->ExportSound(event, 3, c.exportName));
        EXPECT_TRUE(e->ExportStreamSound(main, kMainTimelineSoundId, c.exportName));
        EXPECT_TRUE(e->ExportStreamSound(sprite, 1, nullptr));
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(errors.find("can't be a file name") != std::string::npos, c.warned) << errors;
        std::vector<std::string> expected = c.files;
        // The rows are not in byte order: "movie_S10001" sorts before "movie_S1_", since '0' comes
        // before '_'.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(WrittenFiles(), expected);
        for (const std::string& f : c.files)
            EXPECT_TRUE(ReadWav(m_dir / f).ok) << f;
        EXPECT_EQ(m_soundsHolder->Size(), 3u);
        // The file list is not cleared between rows, so only a multiple of three is asked for.
        // This holds whether or not a path is listed again when a later row writes the same three
        // names.
        EXPECT_EQ(m_filesHolder->Paths().Size() % 3, 0u);
        EXPECT_EQ(e->SoundsWritten(), 1u);
        EXPECT_EQ(e->StreamSoundsWritten(), 2u);
        event->Release();
        main->Release();
        sprite->Release();
    }
}

// -info names every file and files every record as a run without it would, with the
// format and count of the file, but opens no file.
TEST_F(SoundExportTest, InfoFilesEveryRecordAndWritesNothing)
{
    // Has to be set before the exports below, which read it from the fixture's shared settings.
    m_settingsHolder->info = true;
    std::vector<uint8_t> pcm(1001, 9);
    QvxSoundBuffer* event = MakeBuffer(kQvxSound8Bit | kQvxSoundPcm, 22050, pcm, 1);
    // Two blocks of 1001 bytes make 2002 bytes. At 4 bytes per 16-bit stereo sample this is a
    // count of 500, with 2 bytes left over; the odd block length means that a sample straddles the
    // two blocks.
    QvxStreamSoundHead* stream = StreamOf(kQvxSound16Bit | kQvxSoundStereo | kQvxSoundPcm, 44100, {pcm, pcm}, 2, 5);
    std::unique_ptr<SoundExport> e = Exporter();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(e->ExportSound(event, 3, nullptr));
    EXPECT_TRUE(e->ExportStreamSound(stream, kMainTimelineSoundId, nullptr));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("  movie_S3.wav"), std::string::npos) << out;
    EXPECT_NE(out.find("  movie_S10001_streamsound.wav"), std::string::npos) << out;
    EXPECT_EQ(out.find('%'), std::string::npos); // no progress with -info
    EXPECT_TRUE(WrittenFiles().empty());
    // The list of generated files stays empty as well, since it names files that were really
    // written, while the sound table is filled.
    EXPECT_TRUE(m_filesHolder->Paths().IsEmpty());
    ASSERT_EQ(m_soundsHolder->Size(), 2u);
    const ExportedSound* a = m_soundsHolder->Find(3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->fileName, VString("movie_S3.wav"));
    EXPECT_EQ(a->sampleCount, 1001u);
    EXPECT_EQ(a->bits, 8u);
    const ExportedSound* b = m_soundsHolder->Find(kMainTimelineSoundId);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->channels, 2u);
    EXPECT_EQ(b->sampleCount, 2002u / 4);
    EXPECT_EQ(b->firstFrame, 2u);
    EXPECT_EQ(b->lastFrame, 5u);
    event->Release();
    stream->Release();
}

// A timeline whose head had no blocks keeps a record without a file (its head is dropped
// from the exported movie); a directory that cannot be written leaves the sound without
// record, so its tags stay.
TEST_F(SoundExportTest, StreamWithoutDataGetsARecordAndAFailedOpenNone)
{
    QvxStreamSoundHead* empty = StreamOf(kQvxSound8Bit | kQvxSoundPcm, 11025, {}, 0, 0);
    std::unique_ptr<SoundExport> e = Exporter();
    // Counts as success although nothing is written: the record exists, HasFile() is false and the
    // counter of written streams stays at 0.
    EXPECT_TRUE(e->ExportStreamSound(empty, 2, nullptr));
    const ExportedSound* record = m_soundsHolder->Find(2);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->HasFile());
    EXPECT_TRUE(WrittenFiles().empty());
    EXPECT_EQ(e->StreamSoundsWritten(), 0u);
    empty->Release();

    std::vector<uint8_t> pcm(10, 1);
    QvxSoundBuffer* event = MakeBuffer(kQvxSound8Bit | kQvxSoundPcm, 11025, pcm, 1);
    // Built by hand because Exporter() would use the existing temporary directory. The directories
    // named here were never made, so opening the file must fail.
    std::unique_ptr<SoundExport> missing(new SoundExport(*m_settingsHolder, m_format, m_filesHolder.get(), m_soundsHolder.get()));
    missing->BeginFile("movie", (m_dir.Path() + "/no/such/dir/").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(missing->ExportSound(event, 6, nullptr));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Error: Can't open file '" + m_dir.Path() + "/no/such/dir/movie_S6.wav' for writing"),
              std::string::npos)
        << errors;
    // Id 6 is used by no other sound in this test, so a record found here could only come from the
    // failed export.
    EXPECT_EQ(m_soundsHolder->Find(6), nullptr);
    EXPECT_EQ(missing->SoundsWritten(), 0u);
    event->Release();
}

// The records make DefineExternalSound and DefineExternalStreamSound tags that the
// loader's readers take back with the same values.
TEST_F(SoundExportTest, RecordsMakeExporterTagsThatReadBack)
{
    // As 16-bit stereo these 3000 bytes are 750 samples; as 8-bit mono, in the stream, they are
    // 3000. The tags read back below have to show these two counts.
    std::vector<uint8_t> pcm(3000, 1);
    QvxSoundBuffer* event = MakeBuffer(kQvxSound16Bit | kQvxSoundStereo | kQvxSoundPcm, 44100, pcm, 4);
    QvxStreamSoundHead* stream = StreamOf(kQvxSound8Bit | kQvxSoundPcm, 11025, {pcm}, 3, 9);
    std::unique_ptr<SoundExport> e = Exporter();
    ASSERT_TRUE(e->ExportSound(event, 12, "bang"));
    ASSERT_TRUE(e->ExportStreamSound(stream, kMainTimelineSoundId, nullptr));
    QvxSoundTagReader* reader = new QvxSoundTagReader(nullptr);

    TagBody body;
    // Find is dereferenced without a check, which relies on the two asserted exports above having
    // filed their records.
    BuildExternalSound(body, 12, *m_soundsHolder->Find(12));
    std::vector<uint8_t> bytes(body.Data(), body.Data() + body.Size());
    {
        SwfTags tags;
        tags.Add(kQvxTagDefineExternalSound, bytes, true);
        std::vector<uint8_t> data = tags.Data();
        QvxStream s(data.data(), data.size(), nullptr, nullptr);
        QvxTagInfo info;
        s.EnterTag(&info);
        QvxExternalSoundFields fields;
        reader->ReadDefineExternalSoundBody(&s, &fields);
        s.LeaveTag();
        EXPECT_EQ(fields.id, 12u);
        EXPECT_EQ(fields.format, kSoundFormatWav);
        // value3 and value4 carry the record's bits and channels, here those of a 16-bit stereo
        // sound.
        EXPECT_EQ(fields.value3, 16u);
        EXPECT_EQ(fields.value4, 2u);
        EXPECT_EQ(fields.sampleRate, 44100u);
        EXPECT_EQ(fields.sampleCount, 750u);
        EXPECT_EQ(fields.exportName, VString("bang"));
        EXPECT_EQ(fields.fileName, VString("bang.wav"));
    }
    TagBody streamBody;
    BuildExternalStreamSound(streamBody, *m_soundsHolder->Find(kMainTimelineSoundId));
    {
        SwfTags tags;
        tags.Add(kQvxTagDefineExternalStreamSound,
                 std::vector<uint8_t>(streamBody.Data(), streamBody.Data() + streamBody.Size()), true);
        std::vector<uint8_t> data = tags.Data();
        QvxStream s(data.data(), data.size(), nullptr, nullptr);
        QvxTagInfo info;
        s.EnterTag(&info);
        VString fileName;
        // The reader makes a new head that the test has to release, and returns the file name
        // through the reference. Rate, sample count and frame range come back in the head, with no
        // sound data in the tag itself.
        QvxStreamSoundHead* head = reader->ReadDefineExternalStreamSoundBody(&s, fileName);
        s.LeaveTag();
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(fileName, VString("movie_S10001_streamsound.wav"));
        EXPECT_EQ(head->StreamRate, 11025u);
        EXPECT_EQ(head->TotalSamples, 3000u);
        EXPECT_EQ(head->FirstFrame, 3u);
        EXPECT_EQ(head->EndFrame, 9u);
        head->Release();
    }
    reader->Release();
    event->Release();
    stream->Release();
}
