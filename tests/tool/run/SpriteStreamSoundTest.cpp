// Stream sounds inside sprites: the sprite definition keeps its own stream, and the
// converter writes it with -s as "<base>_S<id>_streamsound.wav" and rewrites the sprite
// with a DefineExternalStreamSound in place of its sound tags.

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "loader/resource/QvxResourceHandle.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundSample.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "loader/tags/QvxTagWalk.h"
#include "player/QvxPlayerTagLoaders.h"
#include "player/sprite/QvxSpriteDefinition.h"
#include "script/vm/actions/VASActionTagLoaders.h"
#include "tests/loader/LoadProcessTestSupport.h"
#include "tests/support/Corpus.h"
#include "tests/support/Inflate.h"
#include "tests/support/ProgramRunner.h"
#include "tests/support/TempDir.h"

namespace fs = std::filesystem;

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes Block(int frame, size_t size)
{
    Bytes block(size);
    for (size_t i = 0; i < size; ++i)
        block[i] = uint8_t(128 + frame * 20 + i);
    return block;
}

Bytes PlaceBody(uint16_t depth, uint16_t id)
{
    SwfWriter w;
    w.U8(0x02);
    w.U16(depth);
    w.U16(id);
    return w.Take();
}

// Sprite 5 streams 2 x 101 bytes over its two frames; sprite 6 has a stream head and no
// blocks; the main timeline streams one block of its own and places sprite 5.
SwfMovie PcmMovie()
{
    SwfMovie movie;
    SwfTags sprite;
    sprite.Add(45, PcmStreamHeadBody());
    for (int frame = 0; frame < 2; ++frame)
    {
        sprite.Add(19, Block(frame, 101));
        sprite.ShowFrame();
    }
    movie.tags.AddSprite(5, 2, sprite);
    SwfTags silent;
    silent.Add(45, PcmStreamHeadBody());
    silent.ShowFrame();
    movie.tags.AddSprite(6, 1, silent);
    movie.tags.Add(45, PcmStreamHeadBody());
    movie.tags.Add(19, Block(5, 50));
    movie.tags.Add(26, PlaceBody(1, 5));
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

struct TagSeen
{
    uint32_t code;
    bool inside;
    Bytes body;
};

// Every tag of a movie (exported ones read as their SWF twin), sprites' tags included.
std::vector<TagSeen> WalkTags(Bytes movie)
{
    std::vector<TagSeen> tags;
    if (movie.size() < 9)
        return tags;
    QvxStream stream(movie.data(), movie.size(), nullptr, nullptr);
    const uint32_t bits = movie[8] >> 3;
    stream.SetStreamEnd(int64_t(movie.size()));
    stream.Seek(8 + (5 + 4 * bits + 7) / 8 + 4);
    Qvx_WalkTags(stream, int64_t(movie.size()), [&](QvxStream&, const QvxTagInfo& info, bool inside) {
        const int64_t end = std::min<int64_t>(info.TagDataOffset + info.TagLength, int64_t(movie.size()));
        tags.push_back({info.TagType, inside, Bytes(movie.begin() + info.TagDataOffset, movie.begin() + end)});
        return true;
    });
    return tags;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The tags of sprite `id` in the walk: from its DefineSprite to the next top-level tag.
std::vector<TagSeen> SpriteTags(const std::vector<TagSeen>& tags, uint16_t id)
{
    std::vector<TagSeen> inner;
    for (size_t i = 0; i < tags.size(); ++i)
    {
        if (tags[i].code != 39 || tags[i].inside || tags[i].body.size() < 2 ||
            (tags[i].body[0] | tags[i].body[1] << 8) != id)
            continue;
        for (size_t j = i + 1; j < tags.size() && tags[j].inside; ++j)
            inner.push_back(tags[j]);
    }
    return inner;
}

size_t CountCode(const std::vector<TagSeen>& tags, uint32_t code)
{
    size_t n = 0;
    for (const TagSeen& t : tags)
        n += t.code == code ? 1 : 0;
    return n;
}

uint32_t U32At(const std::string& s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// MP3 data decoded by libmpg123 directly: 16-bit samples, frame for frame (no gapless
// trimming).
std::vector<int16_t> DecodeMp3(const Bytes& data, long* rate, int* channels)
{
    std::vector<int16_t> samples;
    mpg123_init();
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle)
        return samples;
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    mpg123_open_feed(handle);
    unsigned char out[65536];
    size_t done = 0;
    int ret = mpg123_decode(handle, data.data(), data.size(), out, sizeof out, &done);
    for (int guard = 0; guard < 1000000; ++guard)
    {
        samples.insert(samples.end(), reinterpret_cast<int16_t*>(out), reinterpret_cast<int16_t*>(out + done));
        if (ret == MPG123_NEW_FORMAT)
        {
            int encoding = 0;
            mpg123_getformat(handle, rate, channels, &encoding);
        }
        else if (ret != MPG123_OK)
            break;
        ret = mpg123_decode(handle, nullptr, 0, out, sizeof out, &done);
    }
    mpg123_close(handle);
    mpg123_delete(handle);
    return samples;
}

class SpriteStreamSoundTest : public LoadProcessTest
{
protected:
    void SetUp() override
    {
        LoadProcessTest::SetUp();
        Qvx_RegisterPlayerTagLoaders();
        VAS_RegisterActionTagLoaders();
        // The converter's sound support: no renderer, so every stream is kept.
        QvxSoundSupportState* sound = new QvxSoundSupportState(nullptr, 0.1f, 15, 2);
        m_states->PutState(0, sound);
        sound->Release();
    }

    QvxSpriteDefinition* Sprite(uint32_t id)
    {
        QvxResourceHandle handle;
        if (!m_movie->LoadData()->HandleById(&handle, id))
            return nullptr;
        QvxResource* resource = handle.GetResource();
        if (!resource || resource->TypeCode() != kQvxResourceSprite)
            return nullptr;
        return static_cast<QvxSpriteDefinition*>(resource);
    }
};
} // namespace

// The stream tags inside a sprite go to the sprite's own stream, counted in its frames;
// the main timeline's stream holds only its own block.
TEST_F(SpriteStreamSoundTest, SpriteKeepsItsOwnStreamApartFromTheMainTimeline)
{
    Load(PcmMovie().Build());
    QvxSpriteDefinition* sprite = Sprite(5);
    ASSERT_NE(sprite, nullptr);
    QvxStreamSoundHead* head = sprite->StreamSoundHead();
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(head->StreamRate, 11025u);
    EXPECT_EQ(head->SamplesPerFrame, 100u);
    EXPECT_EQ(head->FirstFrame, 0u);
    EXPECT_EQ(head->EndFrame, 1u);
    ASSERT_NE(head->Sample(), nullptr);
    QvxStreamSoundBuffer* blocks = head->Sample()->SoundData()->AsStream();
    ASSERT_NE(blocks, nullptr);
    EXPECT_EQ(blocks->TotalBytes(), 202u);
    EXPECT_EQ(sprite->LoadedFrameCount(), 2u);

    QvxSpriteDefinition* silent = Sprite(6);
    ASSERT_NE(silent, nullptr);
    ASSERT_NE(silent->StreamSoundHead(), nullptr);
    EXPECT_EQ(silent->StreamSoundHead()->Sample(), nullptr);

    auto* main = static_cast<QvxStreamSoundHead*>(m_movie->StreamSound());
    ASSERT_NE(main, nullptr);
    ASSERT_NE(main->Sample(), nullptr);
    EXPECT_EQ(main->Sample()->SoundData()->AsStream()->TotalBytes(), 50u);
}

// -s writes the sprite's stream as its own WAV file holding the blocks' samples; the
// exported sprite holds a DefineExternalStreamSound naming it instead of its sound tags,
// keeps its frames and loads back; a sprite without blocks loses its head and gets no
// file.
TEST_F(SpriteStreamSoundTest, ConverterWritesSpriteStreamAndRewritesTheSprite)
{
    TempDir dir;
    ASSERT_TRUE(PcmMovie().WriteFile(dir / "movie.swf"));
    ProgramResult r = RunConverter({"movie.swf", "-s", "wav", "-d", "out"}, dir.Path());
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Total stream sounds written: 2\n"), std::string::npos) << r.out;

    const std::string wav = ReadFileText(dir / "out/movie_S5_streamsound.wav");
    ASSERT_EQ(wav.size(), 44u + 202u);
    EXPECT_EQ(U32At(wav, 24), 11025u);
    EXPECT_EQ(U32At(wav, 40), 202u);
    for (size_t i = 0; i < 202; ++i)
        ASSERT_EQ(uint8_t(wav[44 + i]), Block(int(i / 101), 101)[i % 101]) << i;
    EXPECT_FALSE(fs::exists(dir / "out/movie_S6_streamsound.wav"));
    EXPECT_TRUE(fs::exists(dir / "out/movie_S10001_streamsound.wav"));

    Bytes exported = ReadBytesFromFile(dir / "out/movie.qvx");
    ASSERT_GT(exported.size(), 8u);
    const std::vector<TagSeen> tags = WalkTags(exported);
    const std::vector<TagSeen> five = SpriteTags(tags, 5);
    ASSERT_EQ(CountCode(five, 1007), 1u);
    for (const TagSeen& t : five)
        if (t.code == 1007)
            EXPECT_NE(Text(t.body).find("movie_S5_streamsound.wav"), std::string::npos);
    EXPECT_EQ(CountCode(five, 45) + CountCode(five, 18) + CountCode(five, 19), 0u);
    EXPECT_EQ(CountCode(five, 1), 2u);
    const std::vector<TagSeen> six = SpriteTags(tags, 6);
    EXPECT_EQ(CountCode(six, 45) + CountCode(six, 1007) + CountCode(six, 19), 0u);
    EXPECT_EQ(CountCode(six, 1), 1u);

    // The loader reads the exported movie with the sprites' frames intact.
    Load(exported);
    ASSERT_TRUE(m_headerRead);
    ASSERT_NE(Sprite(5), nullptr);
    EXPECT_EQ(Sprite(5)->LoadedFrameCount(), 2u);
    ASSERT_NE(Sprite(6), nullptr);
    EXPECT_EQ(Sprite(6)->LoadedFrameCount(), 1u);
}

// An MP3 stream moved into a sprite: the WAV file holds what libmpg123 makes of the
// blocks' MP3 data, sample for sample.
TEST_F(SpriteStreamSoundTest, SpriteMp3StreamIsWrittenAsItsDecodedSamples)
{
    Bytes source = ReadBytesFromFile(Corpus::Dir() + "/sound/mp3-stream-mono-22050.swf");
    ASSERT_GT(source.size(), 8u);
    if (source[0] == 'C')
        source = InflateMovie(source);
    SwfTags sprite;
    Bytes mp3;
    int blocks = 0;
    for (const TagSeen& t : WalkTags(source))
    {
        if (t.inside)
            continue;
        if (t.code == 18 || t.code == 45)
            sprite.Add(uint16_t(t.code), t.body);
        else if (t.code == 19 && t.body.size() > 4)
        {
            sprite.Add(19, t.body, true);
            sprite.ShowFrame();
            mp3.insert(mp3.end(), t.body.begin() + 4, t.body.end());
            ++blocks;
        }
    }
    ASSERT_GT(blocks, 5);
    SwfMovie movie;
    movie.tags.AddSprite(7, uint16_t(blocks), sprite);
    movie.tags.Add(26, PlaceBody(1, 7));
    movie.tags.ShowFrame();
    movie.tags.End();
    TempDir dir;
    ASSERT_TRUE(movie.WriteFile(dir / "mp3.swf"));
    ProgramResult r = RunConverter({"mp3.swf", "-s", "wav", "-q"}, dir.Path());
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");

    long rate = 0;
    int channels = 0;
    const std::vector<int16_t> expected = DecodeMp3(mp3, &rate, &channels);
    ASSERT_GT(expected.size(), 1000u);
    const std::string wav = ReadFileText(dir / "mp3_S7_streamsound.wav");
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(U32At(wav, 24), uint32_t(rate));
    EXPECT_EQ(uint32_t(uint8_t(wav[22])), uint32_t(channels));
    EXPECT_EQ(uint32_t(uint8_t(wav[34])), 16u);
    ASSERT_EQ(U32At(wav, 40), expected.size() * 2);
    ASSERT_EQ(wav.size(), 44u + expected.size() * 2);
    EXPECT_EQ(std::memcmp(wav.data() + 44, expected.data(), expected.size() * 2), 0);
    EXPECT_NE(ReadFileText(dir / "mp3.qvx").find("mp3_S7_streamsound.wav"), std::string::npos);
}
