/*
 * Checks messages that travel as a zlib block inside another frame. Blocks made by Deflate are
 * compared with zlib's own output and sent through encoding, decoding and inflating; blocks made
 * here with zlib go the other way. InflateFrame is the receiving path for these tests: it decodes
 * the outer frame, inflates the inner message and reports one status for both steps. Damaged
 * blocks must end as malformed, while a sound inner message of an unknown version is merely
 * dropped.
 */
#include "profiler/QvxKlyCompressedMsg.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "profiler/QvxKlyDeflater.h"
#include "profiler/QvxKlyMsgHandler.h"
#include "profiler/QvxKlyMsgKinds.h"
#include "tests/profiler/KlyWire.h"
#include "tests/support/KernelFixture.h"

using namespace KlyWire;

namespace
{
class KlyCompressedMsgTest : public KernelTest
{
};

// Zlib's one-shot compression, used as the reference. The default level 1 matches Deflate, which
// the byte-for-byte comparisons depend on.
Bytes Compress(const Bytes& plain, int level = 1)
{
    // Starts as the worst-case size, so the buffer cannot be too small; compress2 then replaces it
    // with the size used, to which the result is cut.
    uLongf size = compressBound(uLong(plain.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), uLong(plain.size()), level), Z_OK);
    out.resize(size);
    return out;
}

// A compressed frame around `data`, as a peer would send it.
Bytes CompressedFrame(uint32_t version, const Bytes& data)
{
    return Frame(15, version, Builder().u32(uint32_t(data.size())).raw(data).bytes);
}

// The status comes from Decode if the outer frame fails and otherwise from Inflate. The outer
// message is released before returning, so the inner one, which the caller must release, has to
// stand on its own.
QvxKlyMsg* InflateFrame(const Bytes& frame, QvxKlyFrameStatus* status)
{
    QvxKlyMsg* outer = Decode(frame, status);
    if (!outer)
        return nullptr;
    EXPECT_EQ(outer->GetKind(), kKlyMsgCompressed);
    QvxKlyMsg* inner = outer->Inflate(status);
    outer->Release();
    return inner;
}
}

TEST_F(KlyCompressedMsgTest, DeflatedThenInflatedMessageEqualsTheOriginal)
{
    // Versions on both sides of 22, where the header gains its extra byte.
    for (uint32_t version : {26u, 20u, 18u})
    {
        SCOPED_TRACE(version);
        QvxKlySwdFileMsg* original = new QvxKlySwdFileMsg(42, "swd bytes swd bytes swd bytes", 29, "movie.swd");
        original->SetVersion(version);
        QvxKlyCompressedMsg* compressed = original->Deflate();
        ASSERT_NE(compressed, nullptr);
        EXPECT_EQ(compressed->GetVersion(), version); // the wrapped message's version
        QvxKlyMsgHandler* handler = new QvxKlyMsgHandler;
        EXPECT_FALSE(compressed->Accept(handler)); // never given to a handler
        handler->Release();
        ASSERT_GE(compressed->GetDataSize(), 2u);
        EXPECT_EQ(compressed->GetData()[0], 0x78); // the zlib wrapper
        EXPECT_EQ(compressed->GetData()[1], 0x01); // at level 1

        // Through the wire and back.
        QvxKlyFrameStatus status;
        QvxKlyMsg* inner = InflateFrame(Encode(compressed), &status);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(status, kKlyFrameReady);
        // Comparing the encoded forms covers everything the message writes, its version and header
        // included, without naming each field.
        EXPECT_EQ(Encode(inner), Encode(original));
        auto* swd = static_cast<QvxKlySwdFileMsg*>(inner);
        EXPECT_EQ(swd->GetId(), 42u);
        EXPECT_EQ(Str(swd->GetFileName()), "movie.swd");
        inner->Release();
        compressed->Release();
        original->Release();
    }
}

// A deflater kept from one message to the next must leave nothing of the last one in the
// next: each compressed block is exactly what zlib makes of that message alone, whether
// a large message came before a small one or the other way round.
TEST_F(KlyCompressedMsgTest, AKeptDeflaterCarriesNothingFromOneMessageToTheNext)
{
    // 300 KiB of pseudo-random bytes hardly shrink, so this message gives a large block and runs
    // well past zlib's 32 KiB window. The fixed seed makes each run the same.
    std::string noisy(300 * 1024, '\0');
    uint32_t seed = 7;
    for (char& c : noisy)
    {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the low bits of such a generator repeat after short
        // periods.
        c = char(seed >> 16);
    }
    const std::string repeated(40 * 1024, 'a');
    // Large and small alternate, and the last message equals the first: its block must come out
    // the same after everything the deflater has handled in between.
    std::vector<QvxKlyMsg*> msgs = {
        new QvxKlyLogMsg("first", 1, 0),
        new QvxKlySwdFileMsg(1, noisy.data(), uint32_t(noisy.size()), "noisy.swd"),
        new QvxKlyLogMsg("after a large one", 2, 60),
        new QvxKlySwdFileMsg(2, repeated.data(), uint32_t(repeated.size()), "repeated.swd"),
        new QvxKlyLogMsg("first", 1, 0),
    };
    QvxKlyDeflater deflater;
    for (size_t i = 0; i < msgs.size(); ++i)
    {
        SCOPED_TRACE(i);
        QvxKlyCompressedMsg* kept = msgs[i]->Deflate(&deflater);
        QvxKlyCompressedMsg* alone = msgs[i]->Deflate();
        ASSERT_NE(kept, nullptr);
        ASSERT_NE(alone, nullptr);
        // Both blocks are held against zlib's result and not against each other, so an error they
        // share would still show.
        const Bytes expected = Compress(Encode(msgs[i]));
        EXPECT_EQ(Bytes(kept->GetData(), kept->GetData() + kept->GetDataSize()), expected);
        EXPECT_EQ(Bytes(alone->GetData(), alone->GetData() + alone->GetDataSize()), expected);
        kept->Release();
        alone->Release();
    }
    for (QvxKlyMsg* msg : msgs)
        msg->Release();
}

TEST_F(KlyCompressedMsgTest, AFrameCompressedByZlibItselfDecodes)
{
    // Built by hand and compressed by zlib, so the receiving side is tested without any help from
    // Deflate.
    Bytes plain = Frame(2, 26, Builder().text("from the analyzer").u32(7).text("12:00:00").bytes);
    QvxKlyFrameStatus status;
    QvxKlyMsg* inner = InflateFrame(CompressedFrame(26, Compress(plain)), &status);
    ASSERT_NE(inner, nullptr);
    auto* log = static_cast<QvxKlyLogMsg*>(inner);
    EXPECT_EQ(inner->GetKind(), kKlyMsgLog);
    EXPECT_EQ(Str(log->GetText()), "from the analyzer");
    EXPECT_EQ(log->GetType(), 7u);
    inner->Release();
}

TEST_F(KlyCompressedMsgTest, BadCompressedDataIsMalformed)
{
    Bytes plain = Frame(11, 26, Builder().u32(3).bytes);
    Bytes good = Compress(plain);

    // Inflates far past the frame cap from a few kilobytes.
    Bytes bomb = Builder().u32(QvxKlyByteStream::kFrameCap + 4096).u8(1).u32(26).u8(3).bytes;
    bomb.resize(QvxKlyByteStream::kFrameCap + 4096, 0);
    Bytes bombData = Compress(bomb, 9);
    // Makes sure the compressed block is small, so the outer frame is far below the cap and cannot
    // be refused for its own length.
    ASSERT_LT(bombData.size(), 64u * 1024);

    Bytes truncated(good.begin(), good.begin() + long(good.size() / 2));
    Bytes wrongLength = plain;
    // The frame is 10 + 4 = 14 bytes long and the length is little-endian, so changing the first
    // byte gives 15 here and 13 below, with no carry to care about.
    wrongLength[0] += 1; // claims one byte more than inflates
    Bytes shortLength = plain;
    shortLength[0] -= 1; // claims one byte less
    Bytes garbage = {0x12, 0x34, 0x56, 0x78, 0x9A};
    // The same data in the gzip wrapper instead of zlib's.
    Bytes gzip;
    {
        z_stream zs{};
        // Adding 16 to the window bits asks zlib for a gzip wrapper around the same kind of
        // deflate data.
        ASSERT_EQ(deflateInit2(&zs, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
        // Room for the whole result, so a single call with Z_FINISH can reach Z_STREAM_END.
        gzip.resize(deflateBound(&zs, uLong(plain.size())) + 32);
        zs.next_in = plain.data();
        zs.avail_in = uInt(plain.size());
        zs.next_out = gzip.data();
        zs.avail_out = uInt(gzip.size());
        ASSERT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
        gzip.resize(zs.total_out);
        deflateEnd(&zs);
    }

    struct Row
    {
        const char* name;
        Bytes data;
    };
    const Row rows[] = {
        {"inflate bomb past the cap", bombData},
        {"truncated block", truncated},
        {"inner length above the inflated size", Compress(wrongLength)},
        {"inner length below the inflated size", Compress(shortLength)},
        {"not deflate data", garbage},
        {"gzip wrapper", gzip},
        {"empty block", Bytes{}},
        {"fewer than 4 inflated bytes", Compress(Bytes{1, 2})},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Starts as ready, so the malformed status expected below must have been written by the
        // call.
        QvxKlyFrameStatus status = kKlyFrameReady;
        QvxKlyMsg* inner = InflateFrame(CompressedFrame(26, row.data), &status);
        EXPECT_EQ(inner, nullptr);
        EXPECT_EQ(status, kKlyFrameMalformed);
        if (inner)
            inner->Release();
    }

    // A well-formed inner message of a newer version is skipped, not held against the peer.
    QvxKlyFrameStatus status = kKlyFrameReady;
    QvxKlyMsg* inner = InflateFrame(CompressedFrame(26, Compress(Frame(1, 27, {}))), &status);
    EXPECT_EQ(inner, nullptr);
    EXPECT_EQ(status, kKlyFrameDropped);
}

// Inflating a message that is not compressed gives null and dropped, not malformed: there is no
// bad data to report.
TEST_F(KlyCompressedMsgTest, OtherKindsDoNotInflate)
{
    QvxKlyHeartbeatMsg heartbeat;
    QvxKlyFrameStatus status = kKlyFrameReady;
    EXPECT_EQ(heartbeat.Inflate(&status), nullptr);
    EXPECT_EQ(status, kKlyFrameDropped);
}
