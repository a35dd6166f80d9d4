/*
 * Checks the stream that stores wire frames: what writes leave in it, how reads stop at its end,
 * and how whole frames are recognised, decoded and removed from its front. Expected bytes are
 * built by hand with KlyWire's Builder, so the library's encoding is not its own yardstick.
 * Malformed input goes through a table in which each frame is judged twice, first by its length
 * and then by its contents. Streams and decoded messages live on the heap and are given back with
 * Release.
 */
#include "profiler/QvxKlyByteStream.h"

#include <gtest/gtest.h>

#include "profiler/QvxKlyMsgKinds.h"
#include "tests/profiler/KlyWire.h"
#include "tests/support/KernelFixture.h"

using namespace KlyWire;

namespace
{
class KlyByteStreamTest : public KernelTest
{
};
}

// The length word comes into being with the first write, which is why an untouched stream has size
// 0 and not 4.
TEST_F(KlyByteStreamTest, WritesKeepTheLengthHeaderAndEmptyStreamsStayEmpty)
{
    QvxKlyByteStream* empty = new QvxKlyByteStream;
    EXPECT_EQ(empty->Size(), 0u);
    EXPECT_EQ(empty->GetPosition64(), 0);
    QvxKlyByteStream* outer = new QvxKlyByteStream;
    outer->WriteStreamBlock(empty); // an empty stream block is the single u32 0
    // The outer length 8 is its own four bytes plus the four of the zero.
    EXPECT_EQ(Contents(outer), (Bytes{8, 0, 0, 0, 0, 0, 0, 0}));

    QvxKlyByteStream* s = new QvxKlyByteStream;
    s->WriteU8(0xAB);
    EXPECT_EQ(Contents(s), (Bytes{5, 0, 0, 0, 0xAB}));
    EXPECT_EQ(s->Capacity() % 4, 0u);
    s->WriteU64(0x0102030405060708ull);
    s->WriteF32(1.5f);
    s->WriteI32(-2);
    // The length counts itself: 4 + 1 + 8 + 4 + 4 = 21. The last word is -2 in two's complement.
    EXPECT_EQ(Contents(s), Builder().u32(21).u8(0xAB).u64(0x0102030405060708ull).f32(1.5f).u32(0xFFFFFFFE).bytes);
    EXPECT_GE(s->Capacity(), s->Size());
    EXPECT_EQ(s->Capacity() % 4, 0u);
    EXPECT_EQ(s->PeekSize(), 21u);
    // Rewinding goes to the first byte after the length word, so the next read gives 0xAB and not
    // part of the 21.
    s->Rewind();
    EXPECT_EQ(s->ReadU8(), 0xAB);
    EXPECT_EQ(s->ReadU64(), 0x0102030405060708ull);
    EXPECT_EQ(s->ReadF32(), 1.5f);
    EXPECT_EQ(s->ReadI32(), -2);
    EXPECT_FALSE(s->HasOverrun());
    EXPECT_EQ(s->GetRemaining(), 0);
    // The file interface's unsupported operations say so.
    EXPECT_EQ(s->SetPosition64(0, kFileOriginStart), -1);
    EXPECT_FALSE(s->Resize(0));
    EXPECT_STREQ(s->GetPath(), "");
    empty->Release();
    outer->Release();
    s->Release();
}

TEST_F(KlyByteStreamTest, ReadsPastTheEndYieldZerosAndFlagInsteadOfOverReading)
{
    QvxKlyByteStream* s = StreamOf({6, 0, 0, 0, 0x11, 0x22});
    // A stream made from existing bytes starts reading behind its length word, which leaves two
    // bytes here.
    EXPECT_EQ(s->GetPosition64(), 4);
    EXPECT_EQ(s->ReadU32(), 0x2211u); // two real bytes, two zeros
    EXPECT_TRUE(s->HasOverrun());
    EXPECT_EQ(s->ReadU64(), 0u);
    // Starts out filled, so the check shows that a failed read empties the text and does not just
    // leave it alone.
    VString text("kept");
    s->ReadText(text);
    EXPECT_TRUE(text.IsEmpty());
    s->Release();

    // A read limit (a frame's end) binds like the end of the stored bytes.
    QvxKlyByteStream* framed = StreamOf(Builder().u32(12).u32(0xAAAAAAAA).u32(0xBBBBBBBB).u32(0xCCCCCCCC).bytes);
    // The limit is an offset from the start of the stream, length word included: 8 leaves 4
    // readable bytes, so the second word is refused although it is stored.
    framed->LimitReads(8);
    EXPECT_EQ(framed->ReadU32(), 0xAAAAAAAAu);
    EXPECT_EQ(framed->ReadU32(), 0u);
    EXPECT_TRUE(framed->HasOverrun());
    framed->Release();
}

TEST_F(KlyByteStreamTest, ListCountsThatCannotFitTheBytesLeftReadAsZero)
{
    QvxKlyByteStream* s = StreamOf(Builder().u32(16).u32(3).u32(1).u32(2).bytes);
    // The argument is the number of bytes an entry takes at least: 3 entries of 4 bytes need 12
    // and 8 are left. Refusing the count itself keeps a reader from looping or allocating for
    // entries that cannot exist.
    EXPECT_EQ(s->ReadCount(4), 0u); // three words wanted, two left
    EXPECT_TRUE(s->HasOverrun());
    s->Release();
    s = StreamOf(Builder().u32(16).u32(2).u32(1).u32(2).bytes);
    // The exact fit, 2 entries of 4 bytes in 8, is still accepted.
    EXPECT_EQ(s->ReadCount(4), 2u);
    EXPECT_FALSE(s->HasOverrun());
    s->Release();
}

TEST_F(KlyByteStreamTest, RemovingTheFirstOfOneAndAHalfMessagesLeavesTheHalfWithItsLength)
{
    QvxKlyHeartbeatMsg first;
    QvxKlySwdRequestMsg second(9, true);
    Bytes a = Encode(&first);
    Bytes b = Encode(&second);
    QvxKlyByteStream* s = new QvxKlyByteStream;
    s->AppendReceived(a.data(), uint32_t(a.size()));
    // Seven bytes hold the second message's whole length word and three bytes more, so its full
    // size is known while most of it is still to come.
    s->AppendReceived(b.data(), 7);
    EXPECT_EQ(s->PeekSize(), 10u);
    EXPECT_EQ(s->RemoveFirstMessage(), kKlyFrameReady);
    EXPECT_EQ(Contents(s), Bytes(b.begin(), b.begin() + 7));
    // PeekSize gives the length the frame announces, while Size gives the 7 bytes stored so far.
    EXPECT_EQ(s->PeekSize(), b.size());
    // Removal also moves the read position back behind the length word, ready for the next frame.
    EXPECT_EQ(s->GetPosition64(), 4);
    // The rest has not arrived: nothing is removed or copied.
    EXPECT_EQ(s->RemoveFirstMessage(), kKlyFrameWaiting);
    EXPECT_EQ(s->Size(), 7u);
    // Completes the half message in place; decoding it now shows that moving it to the front kept
    // its bytes intact.
    s->AppendReceived(b.data() + 7, uint32_t(b.size() - 7));
    QvxKlyFrameStatus status;
    QvxKlyMsg* msg = QvxKly_CreateMessage(s, VMemory::GlobalHeap, &status);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(static_cast<QvxKlySwdRequestMsg*>(msg)->GetId(), 9u);
    msg->Release();
    EXPECT_EQ(s->RemoveFirstMessage(), kKlyFrameReady);
    EXPECT_EQ(s->Size(), 0u);
    s->Release();
}

namespace
{
// A Frame data body at version 26 up to statistics tree 1.
Bytes FrameRecordPrefixV26()
{
    Builder b;
    b.u64(1).u32(2).zeros(12 * 4).zeros(25 * 4); // values and ticks
    b.u32(0);                                   // movies
    b.u32(0).u32(0);                            // flat statistics
    b.text("").u32(0).u32(0);                   // tree statistics
    b.u32(0).u32(0);                            // value lists
    return b.bytes;
}

// Builds a chain in which every node has a single child. The last word of a node is its child
// count, so depth 3 writes 1, 1, 0. The parts after the chain are complete, so an accepted depth
// gives a readable message and a refusal can be put down to the depth.
Bytes DeepStatTree(int depth)
{
    Builder b;
    b.raw(FrameRecordPrefixV26());
    for (int i = 0; i < depth; ++i)
        b.text("").u8(0).u8(0).u32(0).u32(0).u8(0).u32(i + 1 < depth ? 1 : 0);
    // statistics trees 2 and 3, image records
    for (int i = 0; i < 2; ++i)
        b.text("").u8(0).u8(0).u32(0).u32(0).u8(0).u32(0);
    b.u32(0);
    return Frame(4, 26, b.bytes);
}

// The same chain made of call records, placed in the tree statistics that DeepStatTree leaves
// empty.
Bytes DeepCallTree(int depth)
{
    Builder b;
    b.u64(1).u32(2).zeros(12 * 4).zeros(25 * 4).u32(0).u32(0).u32(0);
    // One root record, which the loop below then nests.
    b.text("calls").u32(1);
    for (int i = 0; i < depth; ++i)
        b.u64(i).u64(0).u64(0).u32(0).u32(i + 1 < depth ? 1 : 0);
    b.u32(0);               // function descriptions
    b.u32(0).u32(0);        // value lists
    // All three statistics trees are single nodes here, so that the call records are the one deep
    // part.
    for (int i = 0; i < 3; ++i)
        b.text("").u8(0).u8(0).u32(0).u32(0).u8(0).u32(0);
    b.u32(0);
    return Frame(4, 26, b.bytes);
}
}

TEST_F(KlyByteStreamTest, MalformedFramesAreRejectedWithoutOverReading)
{
    struct Row
    {
        const char* name;
        Bytes bytes;
        QvxKlyFrameStatus frame;   // CheckFirstFrame
        QvxKlyFrameStatus message; // QvxKly_CreateMessage
    };
    // A length covers its own 4 bytes, the kind, the 4 version bytes and, from version 22, one
    // extra byte, so the smallest is 9 or 10. The frame check looks at this length against the cap
    // and the stored bytes. Unknown kinds and versions, and faults in the body, pass it and show
    // up when the message is made.
    const Row rows[] = {
        {"length 0", Builder().u32(0).u8(1).u32(26).u8(3).bytes, kKlyFrameMalformed, kKlyFrameMalformed},
        {"length 1", Builder().u32(1).u8(1).u32(26).u8(3).bytes, kKlyFrameMalformed, kKlyFrameMalformed},
        {"length 8", Builder().u32(8).u8(1).u32(26).u8(3).bytes, kKlyFrameMalformed, kKlyFrameMalformed},
        {"length 9 at version 26 leaves no room for the extra byte", Builder().u32(9).u8(1).u32(26).u8(3).bytes,
         kKlyFrameMalformed, kKlyFrameMalformed},
        {"length 9 at version 21 is a whole heartbeat", Builder().u32(9).u8(1).u32(21).bytes, kKlyFrameReady,
         kKlyFrameReady},
        {"length beyond the bytes waits", Builder().u32(100).u8(1).u32(26).u8(3).zeros(10).bytes, kKlyFrameWaiting,
         kKlyFrameWaiting},
        {"length 0xFFFFFFFF", Builder().u32(0xFFFFFFFF).u8(1).u32(26).u8(3).bytes, kKlyFrameMalformed,
         kKlyFrameMalformed},
        {"length above the cap", Builder().u32(QvxKlyByteStream::kFrameCap + 1).u8(1).u32(26).u8(3).bytes,
         kKlyFrameMalformed, kKlyFrameMalformed},
        {"fewer than 4 bytes wait", Bytes{10, 0}, kKlyFrameWaiting, kKlyFrameWaiting},
        {"version 27 is dropped", Frame(1, 27, {}), kKlyFrameReady, kKlyFrameDropped},
        {"kind 0 is dropped", Frame(0, 26, {}), kKlyFrameReady, kKlyFrameDropped},
        {"kind 16 is dropped", Frame(16, 26, Builder().u32(5).bytes), kKlyFrameReady, kKlyFrameDropped},
        {"text length 2^32-1 in 20 bytes", Frame(2, 26, Builder().u32(0xFFFFFFFF).zeros(6).bytes), kKlyFrameReady,
         kKlyFrameMalformed},
        {"block length 2^32-1 in 20 bytes", Frame(5, 26, Builder().u32(1).u32(0xFFFFFFFF).zeros(2).bytes),
         kKlyFrameReady, kKlyFrameMalformed},
        {"list count 2^32-1", Frame(3, 4, Builder().u32(0).zeros(16).u32(0xFFFFFFFF).zeros(16).bytes), kKlyFrameReady,
         kKlyFrameMalformed},
        {"body shorter than its kind", Frame(7, 26, Builder().u32(1).bytes), kKlyFrameReady, kKlyFrameMalformed},
        {"statistics nodes 10,000 deep", DeepStatTree(10000), kKlyFrameReady, kKlyFrameMalformed},
        {"call records 10,000 deep", DeepCallTree(10000), kKlyFrameReady, kKlyFrameMalformed},
        {"statistics nodes 64 deep are read", DeepStatTree(64), kKlyFrameReady, kKlyFrameReady},
        {"call records 64 deep are read", DeepCallTree(64), kKlyFrameReady, kKlyFrameReady},
        {"statistics nodes 65 deep are refused", DeepStatTree(65), kKlyFrameReady, kKlyFrameMalformed},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        QvxKlyByteStream* s = StreamOf(row.bytes);
        EXPECT_EQ(s->CheckFirstFrame(), row.frame);
        QvxKlyFrameStatus status = kKlyFrameReady;
        QvxKlyMsg* msg = QvxKly_CreateMessage(s, VMemory::GlobalHeap, &status);
        EXPECT_EQ(status, row.message);
        // A message comes back exactly when the status is ready, so callers can test either.
        EXPECT_EQ(msg != nullptr, row.message == kKlyFrameReady);
        if (msg)
            msg->Release();
        // Only whole frames are removed; the stream is unchanged otherwise.
        const uint32_t before = s->Size();
        // Removal follows the frame's verdict and not the message's: a whole frame with an unknown
        // kind or a bad body can still be taken off, and the stream goes on with the next one.
        EXPECT_EQ(s->RemoveFirstMessage(), row.frame);
        EXPECT_EQ(s->Size(), row.frame == kKlyFrameReady ? 0u : before);
        s->Release();
    }
}

TEST_F(KlyByteStreamTest, AFrameIsReadOnlyUpToItsOwnLength)
{
    // A short SWD request followed by another message: the reader must not borrow the
    // next frame's bytes to complete the first.
    Bytes bytes = Frame(7, 26, Builder().u32(5).bytes);
    Bytes next = Frame(7, 26, Builder().u32(6).u8(1).bytes);
    // The byte after the short body is now 15, the low byte of the next frame's length (10 + 5). A
    // reader that ignored the frame's end would take it for the missing flag and succeed.
    bytes.insert(bytes.end(), next.begin(), next.end());
    QvxKlyFrameStatus status;
    QvxKlyMsg* msg = Decode(bytes, &status);
    EXPECT_EQ(msg, nullptr);
    EXPECT_EQ(status, kKlyFrameMalformed);
    // A longer frame than its kind needs is read; the rest of its bytes are skipped.
    msg = Decode(Frame(11, 26, Builder().u32(5).u32(99).bytes), &status);
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(static_cast<QvxKlyImageRequestMsg*>(msg)->GetId(), 5u);
    msg->Release();
}
