/*
 * Checks profiler messages against hand-built wire bytes and follows a message from creation to
 * its handler. A table of golden cases pairs a factory with a protocol version, the expected frame
 * and a field check. One test encodes the made message, decodes the expected frame separately and
 * encodes that result again, so writer and reader are both held to the table and not merely to
 * each other. The version must be set before encoding, because it decides which fields are
 * written. The remaining tests fix the encoded sizes, the route from kind number to handler
 * operation, and the defaults of new messages. Heap messages are reference counted and are
 * released by the test that obtained them.
 */
#include "profiler/QvxKlyMsgKinds.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "profiler/QvxKlyCompressedMsg.h"
#include "profiler/QvxKlyMsgHandler.h"
#include "tests/profiler/KlyWire.h"
#include "tests/support/KernelFixture.h"

using namespace KlyWire;

namespace
{
class KlyMsgKindsTest : public KernelTest
{
};

// The caller owns the returned reference and must release it, even after handing the stream to a
// message.
QvxKlyByteStream* PayloadStream(const std::string& payload)
{
    QvxKlyByteStream* stream = new QvxKlyByteStream;
    stream->WriteBytes(payload.data(), int32_t(payload.size()));
    return stream;
}

// One row of the golden table. The check runs on the message decoded from the expected bytes, not
// on the one the factory made, so a reader fault can't hide behind a matching writer fault.
struct GoldenCase
{
    const char* name;
    uint32_t version;
    // Gives a new reference that the test releases after encoding it.
    std::function<QvxKlyMsg*()> make;
    Bytes expected;
    std::function<void(QvxKlyMsg*)> check; // fields of the message read back
};

// Gives the fields distinct, nonzero values where it can, so that swapped, skipped or defaulted
// fields show up in the bytes or in the read-back check.
QvxKlyServerState FilledState()
{
    QvxKlyServerState state;
    state.m_stateBits = 0x51;
    state.m_profileLevel = 2;
    const char* texts[] = {"first", "second", "t3", "t4", "t5"};
    for (int i = 0; i < 5; ++i)
        state.m_texts[i] = texts[i];
    state.m_textList.PushBack(VStringInOwnerHeap("x"));
    state.m_textList.PushBack(VStringInOwnerHeap("yz"));
    for (uint32_t i = 0; i < 4; ++i)
        state.m_values[i] = 100 + i;
    // All eight bytes differ, so a wrong byte order or a lost upper half changes the result.
    state.m_value5 = 0x1122334455667788ull;
    state.m_value6 = 9;
    return state;
}

// The filled state's body for `version`, from the wire table.
Bytes FilledStateBody(uint32_t version)
{
    Builder b;
    b.u32(0x51);
    // Fields join the layout at versions 5, 10 and 20, in the middle of the body as well as at its
    // end. At version 4 "first" is therefore followed directly by "t3", while at version 5
    // "second" stands between them.
    if (version >= 20)
        b.u32(2);
    b.text("first");
    if (version >= 5)
        b.text("second");
    b.text("t3").text("t4").text("t5");
    // A list is written as its element count, then its texts. The four values after it have no
    // count, because their number is fixed.
    b.u32(2).text("x").text("yz");
    b.u32(100).u32(101).u32(102).u32(103);
    if (version >= 10)
        b.u64(0x1122334455667788ull).u32(9);
    return b.bytes;
}

// Fields that the version doesn't carry must read back as 0 or empty, not as the values
// FilledState gave the sender. At version 9, for example, the second text is "second" but the
// level, m_value5 and m_value6 are 0.
void CheckFilledState(QvxKlyMsg* msg, uint32_t version)
{
    // Stops here on a wrong kind, because the static_cast below has no check of its own.
    ASSERT_EQ(msg->GetKind(), kKlyMsgCurrentState);
    const QvxKlyServerState& s = static_cast<QvxKlyCurrentStateMsg*>(msg)->GetState();
    EXPECT_EQ(s.m_stateBits, 0x51u);
    EXPECT_EQ(s.m_profileLevel, version >= 20 ? 2 : 0);
    EXPECT_EQ(Str(s.m_texts[0]), "first");
    EXPECT_EQ(Str(s.m_texts[1]), version >= 5 ? "second" : "");
    EXPECT_EQ(Str(s.m_texts[4]), "t5");
    // Must be fatal, since the next line indexes element 1.
    ASSERT_EQ(s.m_textList.Size(), 2u);
    EXPECT_EQ(Str(s.m_textList[1]), "yz");
    EXPECT_EQ(s.m_values[3], 103u);
    EXPECT_EQ(s.m_value5, version >= 10 ? 0x1122334455667788ull : 0u);
    EXPECT_EQ(s.m_value6, version >= 10 ? 9u : 0u);
}

// Uses EXPECT because the gtest ASSERT macros return without a value and so can't be used in a
// function that returns a pointer.
template <class T>
T* As(QvxKlyMsg* msg, uint8_t kind)
{
    EXPECT_EQ(msg->GetKind(), kind);
    return static_cast<T*>(msg);
}

// New messages start at kKlyVersion, so an older layout is written only after this call. Returns
// the same pointer with its reference untouched, which lets the call wrap a factory.
QvxKlyMsg* WithVersion(QvxKlyMsg* msg, uint32_t version)
{
    msg->SetVersion(version);
    return msg;
}

std::vector<GoldenCase> GoldenCases()
{
    std::vector<GoldenCase> cases;
    // The frame is a little-endian u32 length that counts itself, the kind byte, a u32 version and
    // the extra byte: 4 + 1 + 4 + 1 = 10, or 0x0A.
    cases.push_back({"heartbeat v26", 26, [] { return new QvxKlyHeartbeatMsg; },
                     {0x0A, 0, 0, 0, 0x01, 0x1A, 0, 0, 0, 0x03},
                     [](QvxKlyMsg* m) { EXPECT_EQ(m->GetExtraByte(), 3); }});
    // Without the extra byte the length drops to 9, so the length field has to follow the version
    // as well.
    cases.push_back({"heartbeat v21 has no extra byte", 21, [] { return new QvxKlyHeartbeatMsg; },
                     {0x09, 0, 0, 0, 0x01, 0x15, 0, 0, 0}, [](QvxKlyMsg*) {}});
    // A text is a u32 length and its bytes, so an empty one still takes 4. With the 10-byte header
    // the frame is 10 + 4 + 4 + 4 + 4 = 26.
    cases.push_back({"announcement v26 with empty names (26 bytes)", 26, [] { return new QvxKlyAnnounceMsg(7534, "", ""); },
                     Frame(10, 26, Builder().u32(7534).text("").u32(1).text("").bytes), [](QvxKlyMsg* m) {
                         auto* a = As<QvxKlyAnnounceMsg>(m, kKlyMsgAnnounce);
                         EXPECT_EQ(a->GetPort(), 7534u);
                         EXPECT_EQ(a->GetValue(), 1u);
                     }});
    // The sender's "movie" is dropped at this version and the reader must leave the second name
    // empty, not fail on the shorter body.
    cases.push_back({"announcement v4 is port and first name only", 4,
                     [] { return new QvxKlyAnnounceMsg(7534, "host", "movie"); },
                     Frame(10, 4, Builder().u32(7534).text("host").bytes), [](QvxKlyMsg* m) {
                         auto* a = As<QvxKlyAnnounceMsg>(m, kKlyMsgAnnounce);
                         EXPECT_EQ(Str(a->GetFirstName()), "host");
                         EXPECT_EQ(Str(a->GetSecondName()), "");
                     }});
    cases.push_back({"announcement v5 carries value and second name", 5,
                     [] { return new QvxKlyAnnounceMsg(1, "host", "movie"); },
                     Frame(10, 5, Builder().u32(1).text("host").u32(1).text("movie").bytes), [](QvxKlyMsg* m) {
                         EXPECT_EQ(Str(As<QvxKlyAnnounceMsg>(m, kKlyMsgAnnounce)->GetSecondName()), "movie");
                     }});
    // No level is set here, so the default -1 goes out as 0xFFFFFFFF and must come back as a
    // signed -1.
    cases.push_back({"app control v26 capabilities (22 bytes)", 26, [] { return new QvxKlyAppControlMsg(0); },
                     Frame(9, 26, Builder().u32(0).text("").u32(0xFFFFFFFF).bytes), [](QvxKlyMsg* m) {
                         EXPECT_EQ(As<QvxKlyAppControlMsg>(m, kKlyMsgAppControl)->GetProfileLevel(), -1);
                     }});
    // The level 2 set below must not reach the wire. The reader then reports -1, its value for no
    // level, where a current state without a level reads 0.
    cases.push_back({"app control v19 has no level and reads -1", 19,
                     [] {
                         auto* m = new QvxKlyAppControlMsg(kKlyAppControlPause | kKlyAppControlStateBit20);
                         m->SetText("go");
                         m->SetProfileLevel(2);
                         return m;
                     },
                     Frame(9, 19, Builder().u32(0x40004).text("go").bytes), [](QvxKlyMsg* m) {
                         auto* a = As<QvxKlyAppControlMsg>(m, kKlyMsgAppControl);
                         EXPECT_EQ(a->GetProfileLevel(), -1);
                         EXPECT_TRUE(a->IsPauseRequested());
                         EXPECT_TRUE(a->IsStateBit20Requested());
                         EXPECT_FALSE(a->IsToggleInstructionProfiling());
                         EXPECT_FALSE(a->IsInstructionProfilingRequested());
                         EXPECT_EQ(Str(a->GetText()), "go");
                     }});
    // Version 20 is the first with a level, so together with the version 19 case this pins both
    // sides of the boundary.
    cases.push_back({"app control v20 carries the level", 20,
                     [] {
                         auto* m = new QvxKlyAppControlMsg(kKlyAppControlToggleInstructionProfiling |
                                                           kKlyAppControlInstructionProfiling);
                         m->SetProfileLevel(3);
                         return m;
                     },
                     Frame(9, 20, Builder().u32(0x810).text("").u32(3).bytes), [](QvxKlyMsg* m) {
                         auto* a = As<QvxKlyAppControlMsg>(m, kKlyMsgAppControl);
                         EXPECT_EQ(a->GetProfileLevel(), 3);
                         EXPECT_TRUE(a->IsToggleInstructionProfiling());
                         EXPECT_TRUE(a->IsInstructionProfilingRequested());
                     }});
    // The zero runs are five empty texts of 4 bytes and four u32 values. The body is 4 + 4 + 20 +
    // 4 + 16 + 8 + 4 = 60, and the header makes it 70.
    cases.push_back({"current state v26 of the system (70 bytes)", 26, [] { return new QvxKlyCurrentStateMsg(QvxKlyServerState()); },
                     Frame(3, 26, Builder().u32(0).u32(0).zeros(4 * 5).u32(0).zeros(16).u64(0).u32(0).bytes),
                     [](QvxKlyMsg* m) { EXPECT_EQ(As<QvxKlyCurrentStateMsg>(m, kKlyMsgCurrentState)->GetState().m_profileLevel, 0); }});
    // One version for each layout: 26 has every field, 19 lacks the level, 9 also lacks m_value5
    // and m_value6, and 4 also lacks the second text.
    for (uint32_t version : {26u, 19u, 9u, 4u})
    {
        // The version is captured by value because the check runs after this loop has ended.
        cases.push_back({"current state, filled", version, [] { return new QvxKlyCurrentStateMsg(FilledState()); },
                         Frame(3, version, FilledStateBody(version)),
                         [version](QvxKlyMsg* m) { CheckFilledState(m, version); }});
    }
    // The time goes out as text, not as a number: 3661 seconds is 1 hour, 1 minute and 1 second.
    // The 512 zero bytes belong to the layout at this version and must be written.
    cases.push_back({"log v2 carries 512 zero bytes", 2, [] { return new QvxKlyLogMsg("hello", 18, 3661); },
                     Frame(2, 2, Builder().text("hello").u32(18).text("01:01:01").zeros(512).bytes), [](QvxKlyMsg* m) {
                         auto* l = As<QvxKlyLogMsg>(m, kKlyMsgLog);
                         EXPECT_EQ(Str(l->GetText()), "hello");
                         EXPECT_EQ(l->GetType(), 18u);
                         EXPECT_EQ(Str(l->GetTimeText()), "01:01:01");
                     }});
    // Whole days are dropped from the time: 365 days plus 86398 seconds gives 23:59:58. The ull
    // suffix makes the sum 64-bit.
    cases.push_back({"log v3 has no zero block; the day wraps", 3,
                     [] { return new QvxKlyLogMsg("x", 2, 86400ull * 365 + 23 * 3600 + 59 * 60 + 58); },
                     Frame(2, 3, Builder().text("x").u32(2).text("23:59:58").bytes), [](QvxKlyMsg* m) {
                         EXPECT_EQ(Str(As<QvxKlyLogMsg>(m, kKlyMsgLog)->GetTimeText()), "23:59:58");
                     }});
    // Although data was set, a u32 0 takes its place, and the reader turns that into a null
    // stream, not an empty one.
    cases.push_back({"image data v25 with flag false has u32 0 and no flag", 25,
                     [] {
                         auto* m = new QvxKlyImageDataMsg(77);
                         QvxKlyByteStream* png = PayloadStream("PNGDATA");
                         m->SetData(png);
                         // Drops the local reference only; the message must keep the stream alive
                         // by itself until it is encoded.
                         png->Release();
                         m->SetFlag(false);
                         return m;
                     },
                     Frame(12, 25, Builder().u32(77).u32(0).bytes), [](QvxKlyMsg* m) {
                         auto* i = As<QvxKlyImageDataMsg>(m, kKlyMsgImageData);
                         EXPECT_EQ(i->GetId(), 77u);
                         EXPECT_EQ(i->GetData(), nullptr);
                     }});
    // The length 11 appears twice: first as the size of the block, then as the stream's own
    // length, which counts its 4 bytes plus the 7 of "PNGDATA". The final 1 is the flag, which the
    // factory leaves at its default of true.
    cases.push_back({"image data v26 carries the stream with its own length, then the flag", 26,
                     [] {
                         auto* m = new QvxKlyImageDataMsg(78);
                         QvxKlyByteStream* png = PayloadStream("PNGDATA");
                         m->SetData(png);
                         png->Release();
                         return m;
                     },
                     Frame(12, 26, Builder().u32(78).u32(11).u32(11).raw({'P', 'N', 'G', 'D', 'A', 'T', 'A'}).u8(1).bytes),
                     [](QvxKlyMsg* m) {
                         auto* i = As<QvxKlyImageDataMsg>(m, kKlyMsgImageData);
                         // Fatal, because the following lines dereference the stream.
                         ASSERT_NE(i->GetData(), nullptr);
                         EXPECT_EQ(Contents(i->GetData()), Builder().u32(11).raw({'P', 'N', 'G', 'D', 'A', 'T', 'A'}).bytes);
                         EXPECT_EQ(i->GetData()->GetPosition64(), 4); // readable after its length
                         EXPECT_TRUE(i->GetFlag());
                     }});
    // A message without data still writes a block size of 0, giving 10 + 4 + 4 = 18 bytes, and
    // reads back as null.
    cases.push_back({"font data with an empty block (18 bytes)", 26, [] { return new QvxKlyFontDataMsg(5); },
                     Frame(14, 26, Builder().u32(5).u32(0).bytes), [](QvxKlyMsg* m) {
                         auto* f = As<QvxKlyFontDataMsg>(m, kKlyMsgFontData);
                         EXPECT_EQ(f->GetId(), 5u);
                         EXPECT_EQ(f->GetData(), nullptr);
                     }});
    // The size is passed separately, so the data is raw bytes and not a terminated string.
    cases.push_back({"SWD file", 26, [] { return new QvxKlySwdFileMsg(3, "\x01\x02\x03", 3, "clip.swd"); },
                     Frame(5, 26, Builder().u32(3).u32(3).raw({1, 2, 3}).text("clip.swd").bytes), [](QvxKlyMsg* m) {
                         auto* f = As<QvxKlySwdFileMsg>(m, kKlyMsgSwdFile);
                         EXPECT_EQ(f->GetId(), 3u);
                         EXPECT_EQ(Bytes(f->GetData(), f->GetData() + f->GetDataSize()), (Bytes{1, 2, 3}));
                         EXPECT_EQ(Str(f->GetFileName()), "clip.swd");
                     }});
    // A null pointer with size 0 is valid input. The zero size stays on the wire so that the
    // reader finds the file name after it.
    cases.push_back({"SWD file without data", 26, [] { return new QvxKlySwdFileMsg(4, nullptr, 0, "gone.swd"); },
                     Frame(5, 26, Builder().u32(4).u32(0).text("gone.swd").bytes),
                     [](QvxKlyMsg* m) { EXPECT_EQ(As<QvxKlySwdFileMsg>(m, kKlyMsgSwdFile)->GetDataSize(), 0u); }});
    // The id has four different bytes, which exposes a wrong byte order.
    cases.push_back({"SWD request", 26, [] { return new QvxKlySwdRequestMsg(0x01020304, true); },
                     Frame(7, 26, Builder().u32(0x01020304).u8(1).bytes), [](QvxKlyMsg* m) {
                         auto* r = As<QvxKlySwdRequestMsg>(m, kKlyMsgSwdRequest);
                         EXPECT_EQ(r->GetId(), 0x01020304u);
                         EXPECT_TRUE(r->GetSendFile());
                     }});
    cases.push_back({"source file", 26, [] { return new QvxKlySourceFileMsg(0x1122334455667788ull, "ab", 2, "a.as"); },
                     Frame(6, 26, Builder().u64(0x1122334455667788ull).u32(2).raw({'a', 'b'}).text("a.as").bytes),
                     [](QvxKlyMsg* m) {
                         auto* f = As<QvxKlySourceFileMsg>(m, kKlyMsgSourceFile);
                         EXPECT_EQ(f->GetHandle(), 0x1122334455667788ull);
                         EXPECT_EQ(Str(f->GetFileName()), "a.as");
                     }});
    // The handle's set bits all lie above bit 31, so cutting it to 32 bits would give 0.
    cases.push_back({"source request", 26, [] { return new QvxKlySourceRequestMsg(0xFFull << 40, false); },
                     Frame(8, 26, Builder().u64(0xFFull << 40).u8(0).bytes), [](QvxKlyMsg* m) {
                         auto* r = As<QvxKlySourceRequestMsg>(m, kKlyMsgSourceRequest);
                         EXPECT_EQ(r->GetHandle(), 0xFFull << 40);
                         EXPECT_FALSE(r->GetSendFile());
                     }});
    cases.push_back({"image request", 26, [] { return new QvxKlyImageRequestMsg(0xABCD); },
                     Frame(11, 26, Builder().u32(0xABCD).bytes),
                     [](QvxKlyMsg* m) { EXPECT_EQ(As<QvxKlyImageRequestMsg>(m, kKlyMsgImageRequest)->GetId(), 0xABCDu); }});
    cases.push_back({"font request", 26, [] { return new QvxKlyFontRequestMsg(12); }, Frame(13, 26, Builder().u32(12).bytes),
                     [](QvxKlyMsg* m) { EXPECT_EQ(As<QvxKlyFontRequestMsg>(m, kKlyMsgFontRequest)->GetId(), 12u); }});
    return cases;
}
}

// Writing and reading are tested independently: the decoder gets the table's bytes, not the
// encoder's output.
TEST_F(KlyMsgKindsTest, EveryKindWritesItsWireBytesAndReadsBackItsFields)
{
    for (const GoldenCase& c : GoldenCases())
    {
        SCOPED_TRACE(c.name);
        QvxKlyMsg* msg = WithVersion(c.make(), c.version);
        EXPECT_EQ(Encode(msg), c.expected);
        msg->Release();

        // Starts at a value other than the expected one, so a Decode that never sets the status
        // fails the check below.
        QvxKlyFrameStatus status = kKlyFrameWaiting;
        QvxKlyMsg* read = Decode(c.expected, &status);
        // A failed read ends the whole test, so later cases don't run; the trace names the case
        // that stopped it.
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(status, kKlyFrameReady);
        EXPECT_EQ(read->GetVersion(), c.version);
        // Fields that a check leaves out, such as the source file's text, are still covered by the
        // encoding that follows.
        c.check(read);
        // Written again at its own version, the read message gives the same bytes.
        EXPECT_EQ(Encode(read), c.expected);
        read->Release();
    }
}

// Nothing sets a version here, so the sizes hold for the layout new messages use by default.
TEST_F(KlyMsgKindsTest, GoldenSizesMatchTheWireTables)
{
    // Sizes stated for the system's own messages; a field added or lost changes them.
    QvxKlyMsg* msgs[] = {new QvxKlyAnnounceMsg(0, "", ""), new QvxKlyAppControlMsg(0),
                         new QvxKlyCurrentStateMsg(QvxKlyServerState()), new QvxKlyFontDataMsg(1)};
    const size_t sizes[] = {26, 22, 70, 18};
    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Encode(msgs[i]).size(), sizes[i]) << msgs[i]->GetTitle();
        msgs[i]->Release();
    }
    // Lives on the stack, so it is not released. Its last field is the level, and the default -1
    // must be four 0xFF bytes at the end of the frame.
    QvxKlyAppControlMsg caps(0);
    Bytes bytes = Encode(&caps);
    EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

namespace
{
// Records which handler operation a message reached.
class RecordingHandler : public QvxKlyMsgHandler
{
public:
    std::string last;
    bool OnSwdFile(QvxKlySwdFileMsg*) override { return Note("OnSwdFile"); }
    bool OnSwdRequest(QvxKlySwdRequestMsg*) override { return Note("OnSwdRequest"); }
    bool OnSourceFile(QvxKlySourceFileMsg*) override { return Note("OnSourceFile"); }
    bool OnSourceRequest(QvxKlySourceRequestMsg*) override { return Note("OnSourceRequest"); }
    bool OnFrameData(QvxKlyFrameDataMsg*) override { return Note("OnFrameData"); }
    bool OnCurrentState(QvxKlyCurrentStateMsg*) override { return Note("OnCurrentState"); }
    bool OnLog(QvxKlyLogMsg*) override { return Note("OnLog"); }
    bool OnAppControl(QvxKlyAppControlMsg*) override { return Note("OnAppControl"); }
    bool OnAnnounce(QvxKlyAnnounceMsg*) override { return Note("OnAnnounce"); }
    bool OnImageRequest(QvxKlyImageRequestMsg*) override { return Note("OnImageRequest"); }
    bool OnImageData(QvxKlyImageDataMsg*) override { return Note("OnImageData"); }
    bool OnFontRequest(QvxKlyFontRequestMsg*) override { return Note("OnFontRequest"); }
    bool OnFontData(QvxKlyFontDataMsg*) override { return Note("OnFontData"); }

private:
    // Returning true marks the message as handled, which Accept is expected to pass on to its
    // caller.
    bool Note(const char* name)
    {
        last = name;
        return true;
    }
};
}

TEST_F(KlyMsgKindsTest, EachKindReachesItsHandlerOperationWithItsTitle)
{
    struct Row
    {
        uint32_t kind;
        const char* title;
        const char* operation; // "" when Accept reaches no handler
        bool defers;
    };
    // Current state is the one kind that doesn't defer to the app thread. A new kind needs a row
    // here, and the check below that kind 16 gives null must move with it.
    const Row rows[] = {
        {1, "Heartbeat", "", true},
        {2, "Log", "OnLog", true},
        {3, "Current state", "OnCurrentState", false},
        {4, "Frame data", "OnFrameData", true},
        {5, "SWD file", "OnSwdFile", true},
        {6, "Source file", "OnSourceFile", true},
        {7, "SWD request", "OnSwdRequest", true},
        {8, "Source request", "OnSourceRequest", true},
        {9, "App control", "OnAppControl", true},
        {10, "Unknown message", "OnAnnounce", true},
        {11, "Image request", "OnImageRequest", true},
        {12, "Image data", "OnImageData", true},
        {13, "Font request", "OnFontRequest", true},
        {14, "Font data", "OnFontData", true},
        {15, "Compressed message", "", true},
    };
    RecordingHandler* handler = new RecordingHandler;
    QvxKlyMsgHandler* base = new QvxKlyMsgHandler;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.title);
        QvxKlyMsg* msg = QvxKly_NewMessage(row.kind, VMemory::GlobalHeap);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->GetKind(), row.kind);
        EXPECT_EQ(msg->GetVersion(), kKlyVersion);
        EXPECT_EQ(msg->GetExtraByte(), 3);
        EXPECT_STREQ(msg->GetTitle(), row.title);
        EXPECT_EQ(msg->DeferToAppThread(), row.defers);
        // Cleared for each row, so a kind that reaches no operation can't pass or fail on the name
        // left by the previous row.
        handler->last.clear();
        // An empty operation name also means that Accept must return false, as for Heartbeat and
        // Compressed message.
        EXPECT_EQ(msg->Accept(handler), row.operation[0] != 0);
        EXPECT_EQ(handler->last, row.operation);
        EXPECT_FALSE(msg->Accept(base)); // the base handles nothing
        msg->Release();
    }
    EXPECT_TRUE(base->NeedsSocketStartup());
    // The valid kinds run from 1 to 15; the numbers just outside must give null, not a placeholder
    // message.
    EXPECT_EQ(QvxKly_NewMessage(0, VMemory::GlobalHeap), nullptr);
    EXPECT_EQ(QvxKly_NewMessage(16, VMemory::GlobalHeap), nullptr);
    handler->Release();
    base->Release();
}

// These defaults show wherever a sender sets nothing: a level of -1, an announcement value of 1
// and an image flag of true are nonzero, so zeroed fields would not do.
TEST_F(KlyMsgKindsTest, NewMessagesStartWithTheirStatedDefaults)
{
    auto* log = static_cast<QvxKlyLogMsg*>(QvxKly_NewMessage(kKlyMsgLog, VMemory::GlobalHeap));
    EXPECT_EQ(Str(log->GetTimeText()), "00:00:00");
    EXPECT_EQ(log->GetType(), 0u);
    log->Release();
    auto* control = static_cast<QvxKlyAppControlMsg*>(QvxKly_NewMessage(kKlyMsgAppControl, VMemory::GlobalHeap));
    EXPECT_EQ(control->GetProfileLevel(), -1);
    control->Release();
    auto* announce = static_cast<QvxKlyAnnounceMsg*>(QvxKly_NewMessage(kKlyMsgAnnounce, VMemory::GlobalHeap));
    EXPECT_EQ(announce->GetValue(), 1u);
    announce->Release();
    auto* image = static_cast<QvxKlyImageDataMsg*>(QvxKly_NewMessage(kKlyMsgImageData, VMemory::GlobalHeap));
    EXPECT_TRUE(image->GetFlag());
    image->Release();
}
