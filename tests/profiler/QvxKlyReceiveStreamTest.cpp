#include <gtest/gtest.h>

#include <random>

#include "profiler/QvxKlyByteStream.h"
#include "profiler/QvxKlyCompressedMsg.h"
#include "profiler/QvxKlyMsgKinds.h"
#include "tests/profiler/KlyWire.h"
#include "tests/support/KernelFixture.h"

using namespace KlyWire;

// Damaged byte streams as a peer might send them, framed the way the connection frames
// its receive stream. Under the sanitizers any read outside a frame or a buffer fails
// the run; the checks below hold for every input: framing always moves on or stops, and
// whatever is accepted can be written again and read back.

namespace
{
class KlyReceiveStreamTest : public KernelTest
{
};

std::vector<Bytes> SeedFrames()
{
    std::vector<QvxKlyMsg*> msgs;
    msgs.push_back(new QvxKlyHeartbeatMsg);
    msgs.push_back(new QvxKlyLogMsg("log text", 18, 4000));
    msgs.push_back(new QvxKlyCurrentStateMsg(QvxKlyServerState()));
    QvxKlyFrameRecord* record = new QvxKlyFrameRecord;
    QvxKlyStatNode* child = new QvxKlyStatNode;
    child->m_name = "child";
    child->m_hasRecord = true;
    record->m_statTree1.m_children.PushBack(child);
    child->Release();
    QvxKlyMovieRecord* movie = new QvxKlyMovieRecord;
    movie->m_name = "movie";
    QvxKlyMarker marker;
    marker.name = "m";
    movie->m_markers.PushBack(marker);
    record->m_movies.PushBack(movie);
    movie->Release();
    msgs.push_back(new QvxKlyFrameDataMsg(record));
    record->Release();
    msgs.push_back(new QvxKlySwdFileMsg(1, "abcdef", 6, "a.swd"));
    msgs.push_back(new QvxKlySourceFileMsg(2, "xy", 2, "b.as"));
    msgs.push_back(new QvxKlySwdRequestMsg(3, true));
    msgs.push_back(new QvxKlySourceRequestMsg(4, true));
    msgs.push_back(new QvxKlyAppControlMsg(0x804));
    msgs.push_back(new QvxKlyAnnounceMsg(1, "a", "b"));
    msgs.push_back(new QvxKlyImageRequestMsg(5));
    msgs.push_back(new QvxKlyImageDataMsg(6));
    msgs.push_back(new QvxKlyFontRequestMsg(7));
    msgs.push_back(new QvxKlyFontDataMsg(8));
    std::vector<Bytes> frames;
    for (QvxKlyMsg* msg : msgs)
    {
        for (uint32_t version : {26u, 21u, 9u, 2u})
        {
            msg->SetVersion(version);
            frames.push_back(Encode(msg));
            if (QvxKlyCompressedMsg* compressed = msg->Deflate())
            {
                frames.push_back(Encode(compressed));
                compressed->Release();
            }
        }
        msg->Release();
    }
    return frames;
}

Bytes Mutate(const Bytes& seed, std::mt19937& random)
{
    Bytes bytes = seed;
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits && !bytes.empty(); ++e)
    {
        const size_t at = random() % bytes.size();
        switch (random() % 6)
        {
        case 0: bytes[at] ^= uint8_t(1u << (random() % 8)); break;
        case 1: bytes[at] = uint8_t(random()); break;
        case 2: bytes.resize(at); break;
        case 3: bytes.insert(bytes.begin() + long(at), uint8_t(random())); break;
        case 4: // a large count or length somewhere
            for (size_t i = at; i < at + 4 && i < bytes.size(); ++i)
                bytes[i] = 0xFF;
            break;
        default: // the frame's own length
            if (bytes.size() >= 4)
                bytes[random() % 4] = uint8_t(random());
            break;
        }
    }
    return bytes;
}

// What the connection does with received bytes: frame, read, inflate, drop.
void Consume(QvxKlyByteStream* stream, int* accepted)
{
    for (int guard = 0; guard < 64; ++guard)
    {
        QvxKlyFrameStatus status = stream->CheckFirstFrame();
        if (status == kKlyFrameWaiting)
            return;
        if (status == kKlyFrameMalformed)
        {
            stream->Clear();
            return;
        }
        const uint32_t before = stream->Size();
        QvxKlyMsg* msg = QvxKly_CreateMessage(stream, VMemory::GlobalHeap, &status);
        ASSERT_EQ(stream->RemoveFirstMessage(), kKlyFrameReady);
        ASSERT_LT(stream->Size(), before); // framing always moves on
        if (msg && msg->GetKind() == kKlyMsgCompressed)
        {
            QvxKlyMsg* inner = msg->Inflate(&status);
            msg->Release();
            msg = inner;
        }
        if (!msg)
            continue;
        ++*accepted;
        // Accepted means understood: written again, it reads back as the same kind.
        Bytes again = Encode(msg);
        QvxKlyFrameStatus reread;
        QvxKlyMsg* copy = Decode(again, &reread);
        EXPECT_EQ(reread, kKlyFrameReady);
        if (copy)
        {
            EXPECT_EQ(copy->GetKind(), msg->GetKind());
            EXPECT_EQ(Encode(copy), again);
            copy->Release();
        }
        msg->Release();
    }
}
}

TEST_F(KlyReceiveStreamTest, DamagedStreamsNeverReadOutsideTheirFramesAndAcceptedMessagesRoundTrip)
{
    const std::vector<Bytes> seeds = SeedFrames();
    std::mt19937 random(20261214);
    int accepted = 0;
    for (int round = 0; round < 4000; ++round)
    {
        QvxKlyByteStream* stream = new QvxKlyByteStream;
        // Two or three frames, damaged, arriving in pieces of any size.
        Bytes bytes;
        const int frames = 2 + int(random() % 2);
        for (int f = 0; f < frames; ++f)
        {
            const Bytes& seed = seeds[random() % seeds.size()];
            Bytes piece = random() % 3 == 0 ? seed : Mutate(seed, random);
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        }
        size_t at = 0;
        while (at < bytes.size())
        {
            const size_t n = std::min(bytes.size() - at, size_t(1 + random() % 700));
            stream->AppendReceived(bytes.data() + at, uint32_t(n));
            at += n;
            Consume(stream, &accepted);
            if (HasFatalFailure())
                break;
        }
        stream->Release();
        if (HasFatalFailure())
            break;
    }
    EXPECT_GT(accepted, 1000); // the undamaged frames at least
}
