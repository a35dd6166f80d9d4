/*
 * Talks to the server over a real TCP connection, the way an analyzer does. SetUp makes a loader
 * for reading debug files, configures the network, opens a two-frame movie with one bitmap,
 * connects the client and reads through the greeting. Each test then sends a request and picks the
 * reply out of the connection's other traffic with NextAnswer. Silence cannot be awaited directly,
 * so ExpectNoAnswerTo sends a second request and checks that its answer comes first. An answered
 * request also serves as the point at which everything sent before it has been handled.
 */
#include "profiler/QvxKlyServer.h"

#include <gtest/gtest.h>

#include <png.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kernel/thread/VThread.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/image/QvxImage.h"
#include "profiler/QvxKlyConnection.h"
#include "profiler/QvxKlyMsg.h"
#include "profiler/QvxKlyMovieStats.h"
#include "tests/profiler/KlyTestTiming.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/KlyTestClient.h"
#include "tests/support/swf/SwfWriter.h"
#include "tests/support/TempDir.h"

// The server's answers to an analyzer, which connects from this host to the port the
// server chose. All traffic stays on 127.0.0.1.

namespace
{
using Bytes = KlyTestClient::Bytes;
using Message = KlyTestClient::Message;

constexpr uint32_t kVersion = 26;
// The size keeps the colours of PixelRgb within a byte: the largest red is 63 * 4 = 252 and the
// largest green 31 * 8 = 248. Every pixel therefore has a colour of its own, and a shifted or
// swapped pixel shows up in the comparison.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;

// The colour of a pixel of the test bitmap (opaque, so premultiplying changes nothing).
uint32_t PixelRgb(uint32_t x, uint32_t y) { return (x * 4) << 16 | (y * 8) << 8 | ((x ^ y) & 0xFF); }

// DefineBitsLossless2 of the 64 x 32 bitmap.
void AddBitmap(SwfTags& tags, uint16_t id)
{
    std::vector<uint8_t> argb;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const uint32_t rgb = PixelRgb(x, y);
            // Bytes go in as alpha, red, green, blue, row by row. The PNG check further down reads
            // red, green, blue, alpha.
            argb.insert(argb.end(), {0xFF, uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        }
    tags.Add(36, LosslessArgbBody(id, uint16_t(kWidth), uint16_t(kHeight), argb), true);
}

// Writes a 32-bit byte count and then the characters without a terminator, so an empty text is
// just a count of zero.
void PutText(Bytes& out, const std::string& text)
{
    KlyTestClient::PutU32(out, uint32_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads a 32-bit byte count and then that many bytes, moving the position past both so that the
// next field can be read. If the count runs beyond the body, the result is empty and the position
// stays just behind the count, so a caller cannot tell this from a block of length zero by the
// result alone.
Bytes Block(const Message& msg, size_t& at)
{
    const uint32_t count = msg.U32(at);
    if (at + count > msg.body.size())
        return {};
    Bytes bytes(msg.body.begin() + long(at), msg.body.begin() + long(at + count));
    at += count;
    return bytes;
}

class KlyServerRequestTest : public KernelTest
{
protected:
    void SetUp() override
    {
        KernelTest::SetUp();
        // The first loader with a file opener is the one the debug files are read
        // through; the host's own opener only sees the movie's folder.
        QvxFileOpener* opener = new QvxFileOpener();
        loader = new QvxLoader(opener, nullptr, nullptr);
        opener->Release();

        // Network, port and timing must be set before the host opens the movie, because the
        // arrival of the movie opens the connection with whatever is set then.
        Server()->SetNetworkEnabled(true);
        Server()->SetPort(0);
        Server()->SetConnectionTiming(KlyQuickPolls());
        SwfMovie movie;
        AddBitmap(movie.tags, 1);
        // Two frames that each run a script buffer.
        movie.frameCount = 2;
        for (int frame = 0; frame < 2; ++frame)
        {
            ActionAssembler a;
            a.Push({ActionAssembler::Item::String("v"), ActionAssembler::Item::Int(frame)});
            a.SetVariable();
            a.End();
            movie.tags.Add(12, a.Bytes());
            movie.tags.ShowFrame();
        }
        ASSERT_TRUE(movie.WriteFile(dir / "movie.swf", 'F'));
        // The images stay in memory, not only in the renderer's textures.
        host.keepImages = true;
        ASSERT_TRUE(host.Open(dir.Path(), "movie.swf")) << host.Error();
        int port = 0;
        // Waits up to 400 times 5 ms, about 2 seconds, for the connection's thread to bind, and
        // stops at the first port that is not 0.
        for (int i = 0; i < 400 && port == 0; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            port = Server()->GetPort();
        }
        ASSERT_NE(port, 0);
        ASSERT_TRUE(client.Connect(uint16_t(port)));
        // The greeting ends with the "Established" log.
        Message msg;
        // The loop ends either at the log message or when nothing more arrives in time; the
        // assertion after it tells the two apart.
        while (client.Receive(&msg, 3000))
            if (msg.kind == kKlyMsgLog)
                break;
        ASSERT_EQ(msg.kind, kKlyMsgLog);
    }
    // The client leaves first, then the movie, whose closing ends the connection. The loader goes
    // after the host because debug files are read through it, and the threads are finished before
    // the kernel is taken down.
    void TearDown() override
    {
        client.Close();
        host.Close();
        delete loader;
        VThread::FinishAllThreads();
        KernelTest::TearDown();
    }

    static QvxKlyServer* Server() { return QvxKlyServer::Current(); }

    // The next answer (SWD file, image data or font data), skipping the connection's
    // own traffic.
    bool NextAnswer(Message* msg)
    {
        // The limit applies to each message, not to the whole wait, so other traffic starts it
        // afresh. False means that no further message came.
        while (client.Receive(msg, 3000))
            if (msg->kind == kKlyMsgSwdFile || msg->kind == kKlyMsgImageData || msg->kind == kKlyMsgFontData)
                return true;
        return false;
    }

    // Sends a request that must go unanswered, then a font request: the font data must
    // be the next answer.
    void ExpectNoAnswerTo(uint8_t kind, const Bytes& body)
    {
        // This relies on requests being handled in the order they are sent: an answer to the first
        // would arrive ahead of the font data. The id 0xF00D ties that font data to this call and
        // not to an earlier request.
        ASSERT_TRUE(client.Send(kind, kVersion, body));
        Bytes font;
        KlyTestClient::PutU32(font, 0xF00D);
        ASSERT_TRUE(client.Send(kKlyMsgFontRequest, kVersion, font));
        Message msg;
        ASSERT_TRUE(NextAnswer(&msg));
        EXPECT_EQ(msg.kind, kKlyMsgFontData) << "the request was answered";
        size_t at = 0;
        EXPECT_EQ(msg.U32(at), 0xF00Du);
    }

    // The body is the 32-bit id followed by one byte that says whether the file is wanted.
    static Bytes SwdRequest(uint32_t id, bool sendFile)
    {
        Bytes body;
        KlyTestClient::PutU32(body, id);
        body.push_back(sendFile ? 1 : 0);
        return body;
    }

    TempDir dir;
    // Starts as null because TearDown also runs when SetUp fails early, and deleting null does
    // nothing.
    QvxLoader* loader = nullptr;
    HeadlessHost host;
    KlyTestClient client;
};
} // namespace

TEST_F(KlyServerRequestTest, SwdRequestReadsTheDebugFileBesideTheMovieByItsExactExtension)
{
    // An ending of exactly ".qvx" or ".swf" is replaced by ".swd"; with anything else, including
    // upper case, ".swd" is appended. So "clip.swf" gives "clip.swd", but "clip.SWF" gives
    // "clip.SWF.swd".
    const struct
    {
        const char* movie;
        const char* debugFile;
    } rows[] = {
        {"clip.qvx", "clip.swd"},
        {"clip.swf", "clip.swd"},
        {"clip.SWF", "clip.SWF.swd"},
        {"abcd", "abcd.swd"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.movie);
        const std::string content = std::string("debug of ") + row.debugFile;
        dir.WriteFile(row.debugFile, content);
        // Only the debug file is written to the folder. The movie path is a name from which the
        // server derives the other path, and no such movie has to exist.
        const uint32_t id = Server()->AddSwdHandle("0a1b", (dir / row.movie).c_str());
        ASSERT_NE(id, 0u);
        ASSERT_TRUE(client.Send(kKlyMsgSwdRequest, kVersion, SwdRequest(id, true)));
        Message msg;
        ASSERT_TRUE(NextAnswer(&msg));
        ASSERT_EQ(msg.kind, kKlyMsgSwdFile);
        size_t at = 0;
        EXPECT_EQ(msg.U32(at), id);
        const Bytes data = Block(msg, at);
        EXPECT_EQ(std::string(data.begin(), data.end()), content);
        // The path that was read follows the data block, so the fields must be taken in the order
        // id, block, path.
        EXPECT_EQ(msg.Text(at), dir / row.debugFile);
    }
}

TEST_F(KlyServerRequestTest, SwdRequestOfAMissingFileAnswersWithoutData)
{
    const uint32_t id = Server()->AddSwdHandle("0a1b", (dir / "gone.swf").c_str());
    ASSERT_TRUE(client.Send(kKlyMsgSwdRequest, kVersion, SwdRequest(id, true)));
    Message msg;
    ASSERT_TRUE(NextAnswer(&msg));
    ASSERT_EQ(msg.kind, kKlyMsgSwdFile);
    size_t at = 0;
    EXPECT_EQ(msg.U32(at), id);
    EXPECT_TRUE(Block(msg, at).empty());
    // Even without a file the answer names the path that was tried, so the client can tell which
    // file is missing.
    EXPECT_EQ(msg.Text(at), dir / "gone.swd");
}

TEST_F(KlyServerRequestTest, SwdRequestsWithoutFlagOrWithUnknownIdGoUnanswered)
{
    dir.WriteFile("clip.swd", "bytes");
    const uint32_t id = Server()->AddSwdHandle("0a1b", (dir / "clip.swf").c_str());
    // The debug file exists and the id is valid, so the cleared flag is the only reason for
    // silence here. The next call sets the flag and makes the id unknown instead.
    ExpectNoAnswerTo(kKlyMsgSwdRequest, SwdRequest(id, false));
    ExpectNoAnswerTo(kKlyMsgSwdRequest, SwdRequest(id + 1000, true));
}

TEST_F(KlyServerRequestTest, ImageRequestSendsTheLoadedBitmapAsPngWithTheSamePixels)
{
    QvxKlyServer::ImageList images;
    Server()->CollectImages(&images, nullptr);
    // The bitmap of the movie is the only image expected; the loader made in SetUp adds none.
    ASSERT_EQ(images.Size(), 1u);
    // The id is copied out because the list is released before the request is sent.
    const uint32_t id = images[0].id;
    ASSERT_NE(images[0].image, nullptr);
    EXPECT_EQ(images[0].image->GetWidth(), kWidth);
    EXPECT_EQ(std::string(images[0].group.ToCStr()).rfind("[Heap] ", 0), 0u);
    QvxKlyServer::ReleaseImages(&images);

    Bytes request;
    KlyTestClient::PutU32(request, id);
    ASSERT_TRUE(client.Send(kKlyMsgImageRequest, kVersion, request));
    Message msg;
    ASSERT_TRUE(NextAnswer(&msg));
    ASSERT_EQ(msg.kind, kKlyMsgImageData);
    size_t at = 0;
    EXPECT_EQ(msg.U32(at), id);
    // The block holds the stream: its own length, then the PNG file.
    const Bytes stream = Block(msg, at);
    ASSERT_GT(stream.size(), 8u);
    size_t streamAt = 0;
    Message lengthReader;
    lengthReader.body = stream;
    // The length counts its own four bytes: a PNG of 100 bytes makes a stream of 104. That is why
    // the file itself starts at offset 4.
    EXPECT_EQ(lengthReader.U32(streamAt), stream.size());
    const Bytes file(stream.begin() + 4, stream.end());

    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_EQ(image.width, kWidth);
    ASSERT_EQ(image.height, kHeight);
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    // Mismatches are added up and checked once, so a broken image gives one failure instead of up
    // to 64 * 32 = 2048.
    int wrong = 0;
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
        {
            const uint8_t* p = &pixels[(y * kWidth + x) * 4];
            const uint32_t rgb = PixelRgb(x, y);
            wrong += p[0] != uint8_t(rgb >> 16) || p[1] != uint8_t(rgb >> 8) || p[2] != uint8_t(rgb) || p[3] != 0xFF;
        }
    EXPECT_EQ(wrong, 0);

    Bytes unknown;
    KlyTestClient::PutU32(unknown, id + 77);
    ExpectNoAnswerTo(kKlyMsgImageRequest, unknown);
}

TEST_F(KlyServerRequestTest, FontRequestGetsAnEmptyBlockUnderTheSameId)
{
    Bytes request;
    KlyTestClient::PutU32(request, 1234);
    ASSERT_TRUE(client.Send(kKlyMsgFontRequest, kVersion, request));
    Message msg;
    ASSERT_TRUE(NextAnswer(&msg));
    ASSERT_EQ(msg.kind, kKlyMsgFontData);
    size_t at = 0;
    EXPECT_EQ(msg.U32(at), 1234u);
    EXPECT_EQ(msg.U32(at), 0u) << "an empty stream block";
    // The timing the host set reached the connection the server opened.
    QvxKlyConnection* connection = Server()->GetConnection();
    ASSERT_NE(connection, nullptr);
    EXPECT_TRUE(KlySameTiming(connection->GetTiming(), KlyQuickPolls()));
    connection->Release();
}

TEST_F(KlyServerRequestTest, AppControlRequestsAreRecordedButNotApplied)
{
    // The rows build on each other. The requested bits are replaced by each message, while a level
    // of -1 with no toggle keeps the earlier request, so the level goes 2, 2, 5, 5.
    const struct
    {
        uint32_t flags;
        int32_t level;
        uint32_t requestedBits;
        int32_t requestedLevel;
    } rows[] = {
        {1u << 4, -1, 0, 2},               // toggles instruction timing on from level 0
        {1u << 2, -1, 0x01, 2},            // pause; the earlier level request stays
        {(1u << 18) | (1u << 11), 5, 0x20, 5},
        {0, -1, 0, 5},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.flags);
        Bytes body;
        KlyTestClient::PutU32(body, row.flags);
        PutText(body, "");
        KlyTestClient::PutU32(body, uint32_t(row.level));
        ASSERT_TRUE(client.Send(kKlyMsgAppControl, kVersion, body));
        // Handled once a later request is answered.
        ExpectNoAnswerTo(kKlyMsgSourceRequest, Bytes(9, 0));
        EXPECT_EQ(Server()->GetRequestedStateBits(), row.requestedBits);
        EXPECT_EQ(Server()->GetRequestedProfileLevel(), row.requestedLevel);
        // The level in effect stays 0 even after 5 was requested, since the request is kept apart
        // from it.
        EXPECT_EQ(Server()->GetProfileLevel(), 0);
        EXPECT_FALSE(Server()->IsStateFlagSet(0xFFFFFFFF));
    }
}

TEST_F(KlyServerRequestTest, ScriptBuffersAreTimedOnlyWhileAClientWatchesAtLevelOneOrMore)
{
    QvxKlyMovieStats* stats = Server()->GetAdvanceStats(host.Root());
    ASSERT_NE(stats, nullptr);
    // The first frame ran before the analyzer connected.
    EXPECT_EQ(stats->GetScriptCallCount(), 0u);
    EXPECT_EQ(stats->GetBufferTimesCount(), 0u);

    // The client has been heard from once its request is answered.
    const struct
    {
        // Level 1 is enough for script calls to be counted; the per-buffer times need level 2.
        int32_t level;
        bool timed;
        bool instructions;
    } rows[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.level);
        stats->CollectStats(nullptr, true);
        Server()->SetProfileLevel(row.level);
        Bytes font;
        KlyTestClient::PutU32(font, 1);
        ASSERT_TRUE(client.Send(kKlyMsgFontRequest, kVersion, font));
        Message msg;
        ASSERT_TRUE(NextAnswer(&msg));
        ASSERT_TRUE(Server()->IsProfiling());
        // Each round needs a script to run during its step, which is why both frames of the movie
        // carry one: three steps go past the second frame and start over.
        host.Step();
        EXPECT_EQ(stats->GetScriptCallCount() > 0, row.timed);
        EXPECT_EQ(stats->GetBufferTimesCount() > 0, row.instructions);
    }
    Server()->SetProfileLevel(0);
}
