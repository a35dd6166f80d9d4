/*
 * The tests cover sound data held in memory, as a growing stream or one fixed buffer, and sounds
 * that only refer to a file. A stream is filled by calling AppendBlock, writing the returned space
 * and then calling Unlock, while Read continues from a position that Seek can move. Appends are
 * packed into blocks, but a reader sees one run of bytes across them. Fixed buffers are also
 * checked against the profiler's sound memory counter.
 */
#include "loader/sound/QvxSoundData.h"

#include "profiler/QvxKlyServer.h"
#include "tests/support/KernelFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
class QvxSoundDataTest : public KernelTest
{
protected:
    // Appends `bytes` bytes counting up from `value`, as a loader would.
    static void Append(QvxStreamSoundBuffer* stream, uint64_t samples, size_t bytes, uint8_t value)
    {
        // The stream is locked from here until Unlock, so a reader cannot see the space before it
        // is filled.
        uint8_t* at = stream->AppendBlock(samples, bytes);
        ASSERT_NE(at, nullptr);
        for (size_t i = 0; i < bytes; ++i)
            at[i] = uint8_t(value + i);
        stream->Unlock();
    }

    // Reads from the current position, not from the start, until Read returns 0. Its 1000-byte
    // pieces need not line up with the blocks.
    static std::vector<uint8_t> ReadAll(QvxStreamSoundBuffer* stream)
    {
        std::vector<uint8_t> out;
        uint8_t piece[1000];
        while (size_t n = stream->Read(piece, sizeof piece))
            out.insert(out.end(), piece, piece + n);
        return out;
    }
};
}

TEST_F(QvxSoundDataTest, TwoAppendsOfTenThousandBytesMakeTwoBlocks)
{
    QvxStreamSoundBuffer* stream = new QvxStreamSoundBuffer(kQvxSound16Bit | kQvxSoundPcm, 22050);
    // The constructor adds the stream flag to those passed in.
    EXPECT_EQ(stream->Flags(), uint32_t(kQvxSound16Bit | kQvxSoundPcm | kQvxSoundStream));
    // The second 10000 bytes do not fit behind the first, so they open a new block whose first
    // sample is 2500.
    Append(stream, 2500, 10000, 1);
    Append(stream, 2500, 10000, 7);
    EXPECT_EQ(stream->BlockCount(), 2u);
    EXPECT_EQ(stream->BlockFirstSample(0), 0u);
    EXPECT_EQ(stream->BlockFirstSample(1), 2500u);
    EXPECT_EQ(stream->SampleCount(), 5000u);
    EXPECT_EQ(stream->TotalBytes(), 20000u);
    // Small appends share the last block.
    Append(stream, 10, 40, 9);
    EXPECT_EQ(stream->BlockCount(), 2u);
    std::vector<uint8_t> all = ReadAll(stream);
    ASSERT_EQ(all.size(), 20040u);
    EXPECT_EQ(all[0], 1);
    // The pattern wraps at 256: 1 + 9999 = 10000 is stored as 16.
    EXPECT_EQ(all[9999], uint8_t(1 + 9999));
    EXPECT_EQ(all[10000], 7);
    EXPECT_EQ(all[20000], 9);
    stream->Release();
}

TEST_F(QvxSoundDataTest, SeekIsRefusedAtTheEndAndTheLastByteReadsAlone)
{
    QvxStreamSoundBuffer* stream = new QvxStreamSoundBuffer(kQvxSoundMp3, 44100);
    uint8_t byte = 0;
    EXPECT_FALSE(stream->Seek(0)); // no data
    EXPECT_EQ(stream->Read(&byte, 1), 0u);
    Append(stream, 1, 10000, 0);
    Append(stream, 1, 10000, 100);
    // A position must be below the total of 20000, so 19999 is the last one accepted. An empty
    // stream therefore refuses even 0.
    EXPECT_FALSE(stream->Seek(20000));
    EXPECT_FALSE(stream->Seek(UINT64_MAX));
    ASSERT_TRUE(stream->Seek(19999));
    uint8_t two[2] = {};
    // Two bytes are asked for and one is left, so the read comes back short instead of failing.
    EXPECT_EQ(stream->Read(two, 2), 1u);
    EXPECT_EQ(two[0], uint8_t(100 + 9999));
    // Positions in the second block and back in the first.
    ASSERT_TRUE(stream->Seek(10000));
    EXPECT_EQ(stream->Read(&byte, 1), 1u);
    EXPECT_EQ(byte, 100);
    ASSERT_TRUE(stream->Seek(5));
    // Reading on from position 5 crosses into the second block: 20000 - 5 = 19995.
    EXPECT_EQ(ReadAll(stream).size(), 19995u);
    stream->Release();
}

// 44.1 kHz stereo ADPCM at 10 frames a second decodes to 4410 x 4 bytes a frame, more
// than a block holds.
TEST_F(QvxSoundDataTest, AppendLargerThanABlockIsStoredWhole)
{
    QvxStreamSoundBuffer* stream = new QvxStreamSoundBuffer(kQvxSound16Bit | kQvxSoundStereo | kQvxSoundPcm, 44100);
    Append(stream, 100, 100, 50);
    Append(stream, 4410, 17640, 3);
    Append(stream, 4410, 17640, 5);
    Append(stream, 65535, 65535 * 4, 11); // the most one SoundStreamHead allows
    Append(stream, 1, 4, 13);
    // None of these appends shares a block: the large ones are not split, and the final 4 bytes
    // find no room behind the 262140 before them.
    EXPECT_EQ(stream->BlockCount(), 5u);
    // 100 + 4410 samples come before the third block.
    EXPECT_EQ(stream->BlockFirstSample(2), 4510u);
    EXPECT_EQ(stream->BlockFirstSample(4), 4510u + 4410u + 65535u);
    std::vector<uint8_t> all = ReadAll(stream);
    ASSERT_EQ(all.size(), 100u + 17640u * 2 + 65535u * 4 + 4u);
    std::vector<uint8_t> expected;
    for (auto [bytes, value] : {std::pair<size_t, uint8_t>{100, 50}, {17640, 3}, {17640, 5}, {65535 * 4, 11}, {4, 13}})
        for (size_t i = 0; i < bytes; ++i)
            expected.push_back(uint8_t(value + i));
    EXPECT_TRUE(all == expected);
    stream->Release();
}

// One thread appends while another reads, and the reader must end up with all 400000 bytes in
// order.
TEST_F(QvxSoundDataTest, ReaderSeesWhatIsAppendedWhileItReads)
{
    QvxStreamSoundBuffer* stream = new QvxStreamSoundBuffer(kQvxSound8Bit | kQvxSoundPcm, 11025);
    const size_t kAppends = 400, kBytes = 1000;
    std::atomic<bool> done{false};
    std::vector<uint8_t> seen;
    std::thread reader([&] {
        // A piece size that does not divide the appends makes reads start and end in the middle of
        // them.
        uint8_t piece[777];
        for (;;)
        {
            // The flag must be read before the data. Checked after an empty Read, it could already
            // cover an append made in between, and the reader would stop without it.
            bool finished = done.load();
            size_t n = stream->Read(piece, sizeof piece);
            seen.insert(seen.end(), piece, piece + n);
            // An empty read alone only means that the reader has caught up with the writer.
            if (n == 0 && finished)
                break;
        }
    });
    for (size_t i = 0; i < kAppends; ++i)
    {
        uint8_t* at = stream->AppendBlock(kBytes, kBytes);
        ASSERT_NE(at, nullptr);
        // The values run on from one append to the next, so byte k of the whole stream must equal
        // k modulo 256; a lost, repeated or swapped piece shows up.
        for (size_t k = 0; k < kBytes; ++k)
            at[k] = uint8_t(i * kBytes + k);
        stream->Unlock();
    }
    done.store(true);
    reader.join();
    ASSERT_EQ(seen.size(), kAppends * kBytes);
    for (size_t k = 0; k < seen.size(); ++k)
        if (seen[k] != uint8_t(k))
        {
            ADD_FAILURE() << "byte " << k;
            break;
        }
    EXPECT_EQ(stream->SampleCount(), kAppends * kBytes);
    stream->Release();
}

TEST_F(QvxSoundDataTest, BufferIsZeroedAlignedAndCountedAsSoundMemory)
{
    QvxKlyServer* server = QvxKlyServer::Current();
    ASSERT_NE(server, nullptr);
    // The counter is compared with its value before the test, as other sounds may already be
    // counted.
    const int32_t before = server->GetSoundMemory();
    QvxSoundBuffer* buffer = new QvxSoundBuffer(kQvxSound16Bit | kQvxSoundPcm, 5512, 1000, 2000);
    ASSERT_NE(buffer->Data(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer->Data()) % 32, 0u);
    EXPECT_EQ(buffer->ByteSize(), 2000u);
    EXPECT_EQ(buffer->SampleCount(), 1000u);
    EXPECT_EQ(buffer->SampleRate(), 5512u);
    std::vector<uint8_t> zeros(2000, 0);
    EXPECT_EQ(memcmp(buffer->Data(), zeros.data(), zeros.size()), 0);
    EXPECT_EQ(server->GetSoundMemory(), before + 2000);
    EXPECT_EQ(buffer->AsBuffer(), buffer);
    EXPECT_EQ(buffer->AsStream(), nullptr);
    buffer->Release();
    EXPECT_EQ(server->GetSoundMemory(), before);

    // Past what the counter can hold: no data, nothing counted.
    QvxSoundBuffer* huge = new QvxSoundBuffer(kQvxSoundPcm, 44100, 0, size_t(QvxSoundBuffer::kMaxBytes) + 1);
    EXPECT_EQ(huge->Data(), nullptr);
    EXPECT_EQ(huge->ByteSize(), 0u);
    EXPECT_EQ(server->GetSoundMemory(), before);
    huge->Release();
}

TEST_F(QvxSoundDataTest, FileReferenceKeepsItsOwnCopyOfThePath)
{
    // A writable array, so the text can be changed after construction to show that neither
    // reference points into it.
    char path[] = "/data/sounds/a.wav";
    QvxSoundFileRef* event = new QvxSoundFileRef(path, 22050, 300, false);
    // The last argument selects the external stream flag instead of the plain external one.
    QvxSoundFileRef* stream = new QvxSoundFileRef(path, 11025, 9000, true);
    path[1] = 'X';
    EXPECT_STREQ(event->Path(), "/data/sounds/a.wav");
    EXPECT_EQ(event->Flags(), uint32_t(kQvxSoundExternal));
    EXPECT_EQ(stream->Flags(), uint32_t(kQvxSoundExternalStream));
    EXPECT_EQ(stream->SampleCount(), 9000u);
    EXPECT_EQ(stream->AsFileRef(), stream);
    // The seek value is signed and must come back negative.
    event->SetSeekSamples(-1105);
    EXPECT_EQ(event->SeekSamples(), -1105);
    event->Release();
    stream->Release();
}
