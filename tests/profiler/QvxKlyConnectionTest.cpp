#include "profiler/QvxKlyConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/VClock.h"
#include "kernel/thread/VThread.h"
#include "platform/VPlatformSocket.h"
#include "profiler/QvxKlyMsgHandler.h"
#include "profiler/QvxKlyMsgKinds.h"
#include "profiler/QvxKlyStatusListener.h"
#include "tests/profiler/KlyTestTiming.h"
#include "tests/support/KernelFixture.h"
#include "tests/support/KlyMemorySockets.h"
#include "tests/support/KlyTestClient.h"

// The connection against a loopback client that speaks the wire format on its own.
// Everything listens and connects on 127.0.0.1. The connection runs on short intervals
// (KlyQuickPolls, and a test that checks the heartbeat or the announcements shortens
// that interval too), so nothing here waits out a second of the default timing.

namespace
{
using Bytes = KlyTestClient::Bytes;
using Message = KlyTestClient::Message;

// The server's side as the connection sees it: answers font and image requests and
// counts what reached it.
class HandlerDouble : public QvxKlyMsgHandler
{
public:
    QvxKlyConnection* connection = nullptr;
    uint32_t imageBytes = 0; // payload of the image answer
    int imageDelayMs = 0;    // how long encoding the image takes
    std::atomic<int> currentStates{0};
    std::atomic<int> imageRequests{0};
    std::atomic<int> fontRequests{0};
    std::atomic<int> announcements{0};
    std::atomic<uint32_t> announcedPort{0};

    bool OnCurrentState(QvxKlyCurrentStateMsg*) override
    {
        ++currentStates;
        return true;
    }
    bool OnFontRequest(QvxKlyFontRequestMsg* msg) override
    {
        ++fontRequests;
        connection->Send(new QvxKlyFontDataMsg(msg->GetId()));
        return true;
    }
    bool OnImageRequest(QvxKlyImageRequestMsg* msg) override
    {
        ++imageRequests;
        std::this_thread::sleep_for(std::chrono::milliseconds(imageDelayMs));
        QvxKlyImageDataMsg* answer = new QvxKlyImageDataMsg(msg->GetId());
        QvxKlyByteStream* image = new QvxKlyByteStream;
        std::vector<uint8_t> payload(imageBytes);
        uint32_t seed = 12345;
        for (uint8_t& b : payload)
            b = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
        image->WriteBytes(payload.data(), int32_t(payload.size()));
        answer->SetData(image);
        image->Release();
        connection->Send(answer);
        return true;
    }
    bool OnAnnounce(QvxKlyAnnounceMsg* msg) override
    {
        announcedPort = msg->GetPort();
        ++announcements;
        return true;
    }
};

// Greets each client as the server does and records the states it hears of.
class ListenerDouble : public QvxKlyStatusListener
{
public:
    explicit ListenerDouble(VEvent* connected) : QvxKlyStatusListener(connected) {}
    QvxKlyConnection* connection = nullptr;

    void OnStateChange(int32_t newStatus, int32_t oldStatus, const char* text) override
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_states.push_back(newStatus);
        }
        QvxKlyStatusListener::OnStateChange(newStatus, oldStatus, text);
    }
    std::vector<int32_t> States()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_states;
    }

protected:
    void SendGreeting() override
    {
        connection->Send(new QvxKlyAppControlMsg(0));
        connection->Send(new QvxKlyCurrentStateMsg(QvxKlyServerState()));
    }
    void SendLog(const char* text, uint32_t type) override
    {
        if (connection->IsConnected())
            connection->SendLog(text, type);
    }

private:
    std::mutex m_mutex;
    std::vector<int32_t> m_states;
};

class ArrivedDouble : public QvxKlyMsgArrivedCallback
{
public:
    QvxKlyConnection* connection = nullptr;
    QvxKlyMsgHandler* handler = nullptr;
    bool OnMessageArrived() override
    {
        QvxKlyMsg* msg = connection->PopReceived();
        if (!msg)
            return false;
        const bool handled = msg->Accept(handler);
        msg->Release();
        return handled;
    }
};

QvxKlyConnectionSettings Loopback()
{
    QvxKlyConnectionSettings settings;
    settings.bindAddress = "127.0.0.1";
    settings.broadcast = false;
    settings.timing = KlyQuickPolls();
    return settings;
}

// The intervals the tests that watch the heartbeat and the announcements run on: long
// enough for a loaded machine to finish a handshake well inside them.
constexpr uint32_t kTestHeartbeatMs = 150; // a silent client is lost after twice this
constexpr uint32_t kTestAnnounceMs = 100;

// A port nothing listens on right now.
uint16_t FreePort(bool udp)
{
    int s = udp ? VPlatformSocket::CreateUdp() : VPlatformSocket::CreateTcp();
    VPlatformSocket::Bind(s, {VPlatformSocket::kLoopbackAddress, 0});
    VPlatformSocket::Address bound;
    VPlatformSocket::GetLocalAddress(s, &bound);
    VPlatformSocket::Close(s);
    return bound.port;
}

template <class Condition>
bool WaitFor(Condition condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class KlyConnectionTest : public KernelTest
{
protected:
    void Make(const QvxKlyConnectionSettings& settings = Loopback())
    {
        m_connected = new VEvent;
        m_room = new VEvent;
        m_handler = new HandlerDouble;
        m_listener = new ListenerDouble(m_connected);
        m_arrived = new ArrivedDouble;
        m_connection = new QvxKlyConnection(m_handler, m_arrived, m_listener, m_room, nullptr, settings);
        m_handler->connection = m_connection;
        m_listener->connection = m_connection;
        m_arrived->connection = m_connection;
        m_arrived->handler = m_handler;
    }

    void ReleaseAll()
    {
        if (m_connection)
            m_connection->Release();
        if (m_arrived)
            m_arrived->Release();
        if (m_listener)
            m_listener->Release();
        if (m_handler)
            m_handler->Release();
        if (m_connected)
            m_connected->Release();
        if (m_room)
            m_room->Release();
        m_connection = nullptr;
        m_arrived = nullptr;
        m_listener = nullptr;
        m_handler = nullptr;
        m_connected = m_room = nullptr;
    }

    void TearDown() override
    {
        ReleaseAll();
        // The thread registry goes with the last thread, as at shutdown.
        VThread::FinishAllThreads();
        KernelTest::TearDown();
    }

    uint16_t Listen()
    {
        EXPECT_TRUE(m_connection->Start(nullptr, 0, 0));
        EXPECT_TRUE(WaitFor([&] { return m_connection->GetPort() != 0; }, 2000));
        return uint16_t(m_connection->GetPort());
    }

    // The next message that is not a heartbeat.
    static bool ReceiveNonHeartbeat(KlyTestClient& client, Message* msg, int timeoutMs = 3000)
    {
        while (client.Receive(msg, timeoutMs))
        {
            if (msg->kind != kKlyMsgHeartbeat)
                return true;
        }
        return false;
    }

    static void ExpectLog(const Message& msg, const std::string& text, uint32_t type)
    {
        ASSERT_EQ(msg.kind, kKlyMsgLog);
        size_t at = 0;
        EXPECT_EQ(msg.Text(at), text);
        EXPECT_EQ(msg.U32(at), type);
        EXPECT_EQ(msg.Text(at).size(), 8u); // hh:mm:ss
    }

    // The first messages of every client, in order, compressed at version 26. On a short
    // heartbeat interval the socket thread's own heartbeats (not compressed) may come
    // between them while the message thread starts up, but never before the interval
    // has passed: `intervalEnds` is the tick time at which they become due.
    void ExpectHandshake(KlyTestClient& client, uint16_t port, uint64_t intervalEnds = UINT64_MAX)
    {
        const uint8_t kinds[] = {kKlyMsgHeartbeat, kKlyMsgAppControl, kKlyMsgCurrentState, kKlyMsgLog};
        for (uint8_t kind : kinds)
        {
            SCOPED_TRACE(int(kind));
            Message msg;
            ASSERT_TRUE(client.Receive(&msg, 3000));
            while (msg.kind == kKlyMsgHeartbeat && !msg.compressed && VClock::GetTickMicroseconds() >= intervalEnds)
                ASSERT_TRUE(client.Receive(&msg, 3000));
            EXPECT_EQ(msg.kind, kind);
            EXPECT_TRUE(msg.compressed);
            EXPECT_EQ(msg.version, 26u);
            EXPECT_EQ(msg.outerVersion, 26u);
            if (kind == kKlyMsgAppControl)
            {
                EXPECT_EQ(msg.body, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
            }
            if (kind == kKlyMsgCurrentState)
            {
                EXPECT_EQ(msg.body.size(), 60u);
            }
            if (kind == kKlyMsgLog)
                ExpectLog(msg, "Established KLY connection on port " + std::to_string(port) + "\n", 18);
        }
    }

    VEvent* m_connected = nullptr;
    VEvent* m_room = nullptr;
    HandlerDouble* m_handler = nullptr;
    ListenerDouble* m_listener = nullptr;
    ArrivedDouble* m_arrived = nullptr;
    QvxKlyConnection* m_connection = nullptr;
};
}

TEST_F(KlyConnectionTest, HandshakeComesInOrderCompressedAndRequestsReachTheHandler)
{
    Make();
    const uint16_t port = Listen();
    KlyTestClient client;
    ASSERT_TRUE(client.Connect(port));
    ExpectHandshake(client, port);
    EXPECT_TRUE(m_connected->IsSignaled());
    EXPECT_EQ(m_connection->GetStatus(), kKlyStatusConnected);

    // A deferred request is handled through the socket thread's callback and answered;
    // "Current state" is handled at once on the message thread.
    ASSERT_TRUE(client.Send(kKlyMsgFontRequest, 26, Bytes{9, 0, 0, 0}, true));
    ASSERT_TRUE(client.Send(kKlyMsgCurrentState, 26, Bytes(60, 0)));
    Message msg;
    ASSERT_TRUE(ReceiveNonHeartbeat(client, &msg));
    EXPECT_EQ(msg.kind, kKlyMsgFontData);
    EXPECT_EQ(msg.body, (Bytes{9, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(WaitFor([&] { return m_handler->currentStates == 1; }, 2000));
    EXPECT_EQ(m_handler->fontRequests, 1);
}

TEST_F(KlyConnectionTest, SilentServerSendsHeartbeatsAndASilentClientIsDroppedThenTheNextIsServed)
{
    QvxKlyConnectionSettings settings = Loopback();
    settings.timing.heartbeatInterval = kTestHeartbeatMs;
    Make(settings);
    const uint16_t port = Listen();
    KlyTestClient client;
    // The connection's own clock: the server hears of the client after this reading.
    const uint64_t connecting = VClock::GetTickMicroseconds();
    ASSERT_TRUE(client.Connect(port));
    ExpectHandshake(client, port, connecting + kTestHeartbeatMs * 1000u);
    Message msg;
    ASSERT_TRUE(client.Receive(&msg, 3000));
    EXPECT_EQ(msg.kind, kKlyMsgHeartbeat);
    EXPECT_FALSE(msg.compressed);
    // Not at once: only after a whole interval in which nothing was sent.
    EXPECT_GE(VClock::GetTickMicroseconds() - connecting, kTestHeartbeatMs * 1000u);
    // The client never says anything: gone two intervals after it connected, not sooner.
    EXPECT_TRUE(client.WaitClosed(3000));
    EXPECT_GE(VClock::GetTickMicroseconds() - connecting, 2 * kTestHeartbeatMs * 1000u);
    EXPECT_TRUE(WaitFor([&] { return !m_connected->IsSignaled(); }, 1000));
    std::vector<int32_t> states = m_listener->States();
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[states.size() - 2], kKlyStatusConnected);
    EXPECT_EQ(states.back(), kKlyStatusNotConnected);

    KlyTestClient second;
    const uint64_t secondConnecting = VClock::GetTickMicroseconds();
    ASSERT_TRUE(WaitFor([&] { return second.Connect(port); }, 2000));
    ExpectHandshake(second, port, secondConnecting + kTestHeartbeatMs * 1000u);
}

TEST_F(KlyConnectionTest, OlderClientsGetTheNoticeAndTheirVersionCompressedFrom18)
{
    struct Row
    {
        uint32_t version;
        bool compressed;
    };
    for (Row row : {Row{20, true}, Row{17, false}})
    {
        SCOPED_TRACE(row.version);
        Make();
        const uint16_t port = Listen();
        KlyTestClient client;
        ASSERT_TRUE(client.Connect(port));
        ExpectHandshake(client, port);
        ASSERT_TRUE(client.Send(kKlyMsgHeartbeat, row.version, {}));
        Message msg;
        ASSERT_TRUE(ReceiveNonHeartbeat(client, &msg));
        ExpectLog(msg,
                  "KLY message version mismatch (Server 26, Client " + std::to_string(row.version) +
                      ") - full functionality may not be available",
                  2);
        EXPECT_EQ(msg.compressed, row.compressed);
        EXPECT_EQ(msg.version, row.version);
        EXPECT_EQ(m_connection->GetPeerVersion(), row.version);
        // Later answers keep the client's version.
        ASSERT_TRUE(client.Send(kKlyMsgFontRequest, row.version, Bytes{4, 0, 0, 0}));
        ASSERT_TRUE(ReceiveNonHeartbeat(client, &msg));
        EXPECT_EQ(msg.kind, kKlyMsgFontData);
        EXPECT_EQ(msg.compressed, row.compressed);
        EXPECT_EQ(msg.version, row.version);
        ReleaseAll();
    }
}

TEST_F(KlyConnectionTest, NewerMessagesAreDroppedAndTheClientStays)
{
    Make();
    const uint16_t port = Listen();
    KlyTestClient client;
    ASSERT_TRUE(client.Connect(port));
    ExpectHandshake(client, port);
    ASSERT_TRUE(client.Send(kKlyMsgFontRequest, 27, Bytes{1, 0, 0, 0}));
    ASSERT_TRUE(client.Send(kKlyMsgFontRequest, 26, Bytes{2, 0, 0, 0}));
    Message msg;
    ASSERT_TRUE(ReceiveNonHeartbeat(client, &msg));
    EXPECT_EQ(msg.kind, kKlyMsgFontData);
    EXPECT_EQ(msg.body[0], 2); // only the second was answered
    EXPECT_EQ(m_handler->fontRequests, 1);
    EXPECT_EQ(m_connection->GetPeerVersion(), 26u);
}

TEST_F(KlyConnectionTest, MalformedFramesDropTheClientAndTheNextStartsClean)
{
    Bytes countBomb = KlyTestClient::Frame(kKlyMsgCurrentState, 4, Bytes(20, 0));
    for (int i = 0; i < 4; ++i)
        countBomb.push_back(0xFF); // a text list of 2^32-1 entries
    countBomb.resize(countBomb.size() + 16, 0);
    countBomb[0] = uint8_t(countBomb.size());
    Bytes notZlib = KlyTestClient::Frame(kKlyMsgCompressed, 26, Bytes{5, 0, 0, 0, 1, 2, 3, 4, 5});
    struct Row
    {
        const char* name;
        Bytes bytes;
    };
    const Row rows[] = {
        {"length 0", Bytes{0, 0, 0, 0, 1, 26, 0, 0, 0, 3}},
        {"length 5", Bytes{5, 0, 0, 0, 1, 26, 0, 0, 0, 3}},
        {"list count bomb", countBomb},
        {"compressed data that is not zlib", notZlib},
    };
    Make();
    const uint16_t port = Listen();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        KlyTestClient client;
        ASSERT_TRUE(WaitFor([&] { return client.Connect(port); }, 2000));
        ExpectHandshake(client, port);
        ASSERT_TRUE(client.SendRaw(row.bytes));
        EXPECT_TRUE(client.WaitClosed(1500));
    }
    KlyTestClient clean;
    ASSERT_TRUE(WaitFor([&] { return clean.Connect(port); }, 2000));
    ExpectHandshake(clean, port);
    ASSERT_TRUE(clean.Send(kKlyMsgFontRequest, 26, Bytes{3, 0, 0, 0}));
    Message msg;
    ASSERT_TRUE(ReceiveNonHeartbeat(clean, &msg));
    EXPECT_EQ(msg.kind, kKlyMsgFontData);
}

TEST_F(KlyConnectionTest, AClientLeavingInTheMiddleOfALargeAnswerDoesNotKillTheProcess)
{
    Make();
    m_handler->imageBytes = 4u << 20;
    const uint16_t port = Listen();
    {
        KlyTestClient client;
        ASSERT_TRUE(client.Connect(port));
        ExpectHandshake(client, port);
        ASSERT_TRUE(client.Send(kKlyMsgImageRequest, 26, Bytes{1, 0, 0, 0}));
        ASSERT_TRUE(WaitFor([&] { return m_handler->imageRequests == 1; }, 2000));
        int drained = 0;
        for (int i = 0; i < 100 && drained < 100000; ++i)
            drained += client.Drain(100);
        EXPECT_GE(drained, 100000);
    } // closed with most of the answer unread
    KlyTestClient next;
    ASSERT_TRUE(WaitFor([&] { return next.Connect(port); }, 3000));
    ExpectHandshake(next, port);
}

TEST_F(KlyConnectionTest, StartingAgainKeepsOrRestartsAndShutdownNeverWaitsOutASleep)
{
    Make();
    const uint16_t port = Listen();
    KlyTestClient client;
    ASSERT_TRUE(client.Connect(port));
    ExpectHandshake(client, port);
    EXPECT_TRUE(m_connection->Start(nullptr, 0, 0)); // same arguments: nothing restarts
    EXPECT_EQ(m_connection->GetPort(), port);
    ASSERT_TRUE(client.Send(kKlyMsgFontRequest, 26, Bytes{1, 0, 0, 0}));
    Message msg;
    ASSERT_TRUE(ReceiveNonHeartbeat(client, &msg));
    EXPECT_EQ(msg.kind, kKlyMsgFontData);

    const uint16_t other = FreePort(false);
    EXPECT_TRUE(m_connection->Start(nullptr, other, 0)); // another port: a new listener
    EXPECT_TRUE(client.WaitClosed(1500));
    EXPECT_TRUE(WaitFor([&] { return m_connection->GetPort() == other; }, 2000));
    ASSERT_TRUE(WaitFor([&] { return client.Connect(other); }, 2000));
    ExpectHandshake(client, other);

    // Connected.
    uint64_t start = VClock::GetTickMicroseconds();
    m_connection->Shutdown();
    EXPECT_LT(VClock::GetTickMicroseconds() - start, 1000000u);
    EXPECT_FALSE(m_connection->IsRunning());
    // Blocked in accept.
    EXPECT_TRUE(m_connection->Start(nullptr, 0, 0));
    ASSERT_TRUE(WaitFor([&] { return m_connection->GetPort() != 0; }, 2000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    start = VClock::GetTickMicroseconds();
    m_connection->Shutdown();
    EXPECT_LT(VClock::GetTickMicroseconds() - start, 1000000u);
}

TEST_F(KlyConnectionTest, AnnouncementsGoOutOncePerIntervalOnlyWhileUnconnected)
{
    int receiver = VPlatformSocket::CreateUdp();
    ASSERT_TRUE(VPlatformSocket::Bind(receiver, {VPlatformSocket::kLoopbackAddress, 0}));
    VPlatformSocket::Address bound;
    ASSERT_TRUE(VPlatformSocket::GetLocalAddress(receiver, &bound));
    VPlatformSocket::SetBlocking(receiver, false);
    auto count = [&](int ms, Bytes* last) {
        int n = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
        {
            uint8_t buffer[600];
            VPlatformSocket::Address from;
            const int got = VPlatformSocket::ReceiveFrom(receiver, buffer, sizeof buffer, &from);
            if (got > 0)
            {
                ++n;
                if (last)
                    last->assign(buffer, buffer + got);
            }
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return n;
    };

    QvxKlyConnectionSettings settings = Loopback();
    settings.broadcast = true;
    settings.broadcastAddress = "127.0.0.1";
    settings.timing.announceInterval = kTestAnnounceMs;
    Make(settings);
    m_connection->SetAnnounceNames("host", "movie");
    const uint64_t starting = VClock::GetTickMicroseconds();
    ASSERT_TRUE(m_connection->Start(nullptr, 0, bound.port));
    ASSERT_TRUE(WaitFor([&] { return m_connection->GetPort() != 0; }, 2000));
    const uint16_t port = uint16_t(m_connection->GetPort());
    // The first goes out at once, each next one a whole interval after it: the third
    // comes, and no sooner than two intervals after the start (less the millisecond the
    // tick clock may lose).
    Bytes datagram;
    int unconnected = 0;
    ASSERT_TRUE(WaitFor([&] { return (unconnected += count(1, &datagram)) >= 3; }, 3000));
    EXPECT_GE(VClock::GetTickMicroseconds() - starting + 1000, 2 * kTestAnnounceMs * 1000u);
    Bytes expected = KlyTestClient::Frame(kKlyMsgAnnounce, 26, {});
    KlyTestClient::PutU32(expected, port);
    KlyTestClient::PutU32(expected, 4);
    expected.insert(expected.end(), {'h', 'o', 's', 't'});
    KlyTestClient::PutU32(expected, 1);
    KlyTestClient::PutU32(expected, 5);
    expected.insert(expected.end(), {'m', 'o', 'v', 'i', 'e'});
    expected[0] = uint8_t(expected.size());
    EXPECT_EQ(datagram, expected);

    KlyTestClient client;
    ASSERT_TRUE(client.Connect(port));
    ExpectHandshake(client, port);
    count(int(kTestAnnounceMs / 5), nullptr); // one may have been on its way
    ASSERT_TRUE(client.Send(kKlyMsgHeartbeat, 26, {}));
    EXPECT_EQ(count(int(kTestAnnounceMs * 3 / 2), nullptr), 0);
    ReleaseAll();
    count(1, nullptr); // what the stopped sender sent is all queued here already

    // A sender asleep for a minute between announcements: shutting down must not wait
    // that out.
    settings.timing.announceInterval = 60000;
    Make(settings);
    ASSERT_TRUE(m_connection->Start(nullptr, 0, bound.port));
    ASSERT_TRUE(WaitFor([&] { return count(5, nullptr) > 0; }, 2000)); // asleep after its first
    const uint64_t start = VClock::GetTickMicroseconds();
    m_connection->Shutdown();
    EXPECT_LT(VClock::GetTickMicroseconds() - start, 1000000u);
    VPlatformSocket::Close(receiver);
}

TEST_F(KlyConnectionTest, TheAnnouncementListenerIgnoresShortDatagramsAndRecordsItsPeer)
{
    Make();
    const uint16_t listenPort = FreePort(true);
    m_connection->SetListenPort(listenPort);
    Listen();
    int sender = VPlatformSocket::CreateUdp();
    ASSERT_TRUE(VPlatformSocket::Bind(sender, {VPlatformSocket::kLoopbackAddress, 0}));
    VPlatformSocket::Address self;
    VPlatformSocket::GetLocalAddress(sender, &self);
    const VPlatformSocket::Address to{VPlatformSocket::kLoopbackAddress, listenPort};
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the listener binds
    EXPECT_EQ(VPlatformSocket::SendTo(sender, "\x03\x00\x00", 3, to), 3);

    // Datagrams from one loopback socket arrive in order: once the announcement behind
    // it is handled, the short one was read and made nothing.
    Bytes announce = KlyTestClient::Frame(kKlyMsgAnnounce, 26, {});
    KlyTestClient::PutU32(announce, 4242);
    KlyTestClient::PutU32(announce, 0);
    KlyTestClient::PutU32(announce, 1);
    KlyTestClient::PutU32(announce, 0);
    announce[0] = uint8_t(announce.size());
    EXPECT_EQ(VPlatformSocket::SendTo(sender, announce.data(), announce.size(), to), int(announce.size()));
    EXPECT_TRUE(WaitFor([&] { return m_handler->announcements > 0; }, 2000));
    EXPECT_EQ(m_handler->announcements, 1);
    EXPECT_EQ(m_handler->announcedPort, 4242u);
    EXPECT_EQ(m_handler->m_peerAddress, VPlatformSocket::kLoopbackAddress);
    EXPECT_EQ(m_handler->m_peerPort, self.port);
    VPlatformSocket::Close(sender);
}

TEST_F(KlyConnectionTest, AnotherBackendFromTheFactoryCarriesTheHandshakeWithoutSockets)
{
    KlyMemory::Network network;
    KlyMemory::Factory factory(&network);
    m_connected = new VEvent;
    m_room = new VEvent;
    m_handler = new HandlerDouble;
    m_listener = new ListenerDouble(m_connected);
    m_arrived = new ArrivedDouble;
    m_connection = new QvxKlyConnection(m_handler, m_arrived, m_listener, m_room, &factory, Loopback());
    m_handler->connection = m_listener->connection = m_arrived->connection = m_connection;
    m_arrived->handler = m_handler;
    EXPECT_EQ(network.libraryUses, 1); // the handler asks for the library to be started

    ASSERT_TRUE(m_connection->Start(nullptr, 7534, 0));
    std::shared_ptr<KlyMemory::Link> link = network.Connect(2000);
    ASSERT_NE(link, nullptr);
    const uint8_t kinds[] = {kKlyMsgHeartbeat, kKlyMsgAppControl, kKlyMsgCurrentState, kKlyMsgLog};
    Bytes buffer;
    size_t next = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (next < 4 && std::chrono::steady_clock::now() < end)
    {
        uint8_t chunk[256];
        const size_t n = link->Read(link->toClient, chunk, sizeof chunk);
        buffer.insert(buffer.end(), chunk, chunk + n);
        if (buffer.size() >= 4)
        {
            const uint32_t length = uint32_t(buffer[0]) | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]) << 16 | uint32_t(buffer[3]) << 24;
            if (buffer.size() >= length)
            {
                Message msg;
                ASSERT_TRUE(KlyTestClient::DecodeFrame(Bytes(buffer.begin(), buffer.begin() + length), &msg));
                buffer.erase(buffer.begin(), buffer.begin() + length);
                EXPECT_EQ(msg.kind, kinds[next]);
                EXPECT_TRUE(msg.compressed);
                if (msg.kind == kKlyMsgLog)
                    ExpectLog(msg, "Established KLY connection on port 7534\n", 18);
                ++next;
                continue;
            }
        }
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(next, 4u);
    // A request through the pipes is answered through them.
    Bytes request = KlyTestClient::Frame(kKlyMsgFontRequest, 26, Bytes{6, 0, 0, 0});
    link->Write(link->toServer, request.data(), request.size());
    EXPECT_TRUE(WaitFor([&] { return m_handler->fontRequests == 1; }, 2000));

    m_connection->Shutdown();
    ReleaseAll();
    EXPECT_EQ(network.libraryUses, 0); // every start has its stop
    EXPECT_GE(network.backendsMade, 1);
}

TEST_F(KlyConnectionTest, HalfAFrameFromALeavingClientDoesNotSpoilTheNextClient)
{
    Make();
    const uint16_t port = Listen();
    {
        KlyTestClient client;
        ASSERT_TRUE(client.Connect(port));
        ExpectHandshake(client, port);
        const Bytes request = KlyTestClient::Frame(kKlyMsgFontRequest, 26, Bytes{1, 0, 0, 0});
        ASSERT_TRUE(client.SendRaw(Bytes(request.begin(), request.begin() + 7)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } // gone with its frame half sent
    KlyTestClient next;
    ASSERT_TRUE(WaitFor([&] { return next.Connect(port); }, 3000));
    ExpectHandshake(next, port);
    ASSERT_TRUE(next.Send(kKlyMsgFontRequest, 26, Bytes{2, 0, 0, 0}));
    Message msg;
    ASSERT_TRUE(ReceiveNonHeartbeat(next, &msg));
    EXPECT_EQ(msg.kind, kKlyMsgFontData);
    EXPECT_EQ(msg.body[0], 2);
    EXPECT_EQ(m_handler->fontRequests, 1);
}

TEST_F(KlyConnectionTest, ALongRequestOnTheSocketThreadDoesNotMakeTheClientLost)
{
    QvxKlyConnectionSettings settings = Loopback();
    settings.timing.heartbeatInterval = kTestHeartbeatMs;
    Make(settings);
    m_handler->imageBytes = 100;
    // Longer than the silence (two heartbeat intervals) that loses a client.
    m_handler->imageDelayMs = int(3 * kTestHeartbeatMs);
    const uint16_t port = Listen();
    KlyTestClient client;
    const uint64_t connecting = VClock::GetTickMicroseconds();
    ASSERT_TRUE(client.Connect(port));
    ExpectHandshake(client, port, connecting + kTestHeartbeatMs * 1000u);
    ASSERT_TRUE(client.Send(kKlyMsgImageRequest, 26, Bytes{1, 0, 0, 0}));
    Message msg;
    ASSERT_TRUE(ReceiveNonHeartbeat(client, &msg));
    EXPECT_EQ(msg.kind, kKlyMsgImageData);
    // Still the same client: a request is answered without a new handshake.
    ASSERT_TRUE(client.Send(kKlyMsgFontRequest, 26, Bytes{2, 0, 0, 0}));
    ASSERT_TRUE(ReceiveNonHeartbeat(client, &msg));
    EXPECT_EQ(msg.kind, kKlyMsgFontData);
    std::vector<int32_t> states = m_listener->States();
    EXPECT_EQ(std::count(states.begin(), states.end(), int32_t(kKlyStatusConnected)), 1);
}

// Left to its defaults a connection must be reachable from this machine only and
// announce nothing; a host that sets the settings gets what it asked for. The addresses
// are seen through the in-memory backend, so no row sends anything anywhere.
TEST_F(KlyConnectionTest, DefaultSettingsListenOnLoopbackOnlyAndAnnounceNothing)
{
    struct Row
    {
        const char* name;
        QvxKlyConnectionSettings settings;
        std::vector<std::string> expected;  // recorded while running
        std::vector<std::string> forbidden; // never recorded
    };
    QvxKlyConnectionSettings announcing;
    announcing.broadcast = true;
    QvxKlyConnectionSettings open;
    open.bindAddress = nullptr;
    open.broadcast = true;
    open.broadcastAddress = nullptr;
    const Row rows[] = {
        {"defaults", QvxKlyConnectionSettings(), {"127.0.0.1:7534", "127.0.0.1:7536"},
         {"any:7534", "any:7536", "broadcast:7535", "127.0.0.1:7535", "sent to 127.0.0.1:7535", "sent to broadcast:7535"}},
        {"announcements on", announcing, {"127.0.0.1:7534", "127.0.0.1:7536", "sent to 127.0.0.1:7535"},
         {"any:7534", "any:7536", "broadcast:7535", "sent to broadcast:7535"}},
        {"opened by the host", open, {"any:7534", "any:7536", "sent to broadcast:7535"}, {"127.0.0.1:7534"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        KlyMemory::Network network;
        KlyMemory::Factory factory(&network);
        m_connected = new VEvent;
        m_room = new VEvent;
        m_handler = new HandlerDouble;
        m_listener = new ListenerDouble(m_connected);
        m_arrived = new ArrivedDouble;
        m_connection = new QvxKlyConnection(m_handler, m_arrived, m_listener, m_room, &factory, row.settings);
        m_handler->connection = m_listener->connection = m_arrived->connection = m_connection;
        m_arrived->handler = m_handler;
        m_connection->SetListenPort(7536);
        ASSERT_TRUE(m_connection->Start(nullptr, 7534, 7535));

        const auto has = [&](const std::string& entry) {
            const std::vector<std::string> recorded = network.Recorded();
            return std::find(recorded.begin(), recorded.end(), entry) != recorded.end();
        };
        for (const std::string& entry : row.expected)
            EXPECT_TRUE(WaitFor([&] { return has(entry); }, 2000)) << entry;
        // Shutdown waits for every thread the connection started, and each one opens
        // its socket before it looks at the stop flag: a sender or listener that should
        // not be there has shown itself by now, without waiting for it on the clock.
        m_connection->Shutdown();
        for (const std::string& entry : row.forbidden)
            EXPECT_FALSE(has(entry)) << entry;
        ReleaseAll();
    }
}

// A host that sets nothing runs on the timing analyzers expect: a short test interval
// left in the defaults would make every program chatter and lose slow clients.
TEST_F(KlyConnectionTest, DefaultTimingIsTheProgramsNotATestsShortIntervals)
{
    const QvxKlyConnectionTiming timing = QvxKlyConnectionSettings().timing;
    const struct
    {
        const char* name;
        uint32_t actual;
        uint32_t expected;
    } rows[] = {
        {"heartbeat", timing.heartbeatInterval, 1000},
        {"announcements", timing.announceInterval, 1000},
        {"connect retry", timing.retryInterval, 1000},
        {"socket thread poll", timing.socketPoll, 10},
        {"message thread poll", timing.messagePoll, 100},
        {"rate span", timing.rateInterval, 1000},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.name;
    // The settings reach the connection as they are.
    Make(QvxKlyConnectionSettings());
    EXPECT_TRUE(KlySameTiming(m_connection->GetTiming(), timing));
    ReleaseAll();
    Make();
    EXPECT_TRUE(KlySameTiming(m_connection->GetTiming(), KlyQuickPolls()));
}
