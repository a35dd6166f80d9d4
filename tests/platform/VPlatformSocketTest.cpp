/*
 * Exercises the socket wrappers over the loopback interface. The TCP tests take a listening socket
 * and its port from Listener, connect a client and accept the other end, while the datagram test
 * binds two sockets and reads their ports back. Data, resets and wake-ups take time to show, so
 * the tests poll in 5 ms steps up to a fixed count before they judge the result.
 */
#include "platform/VPlatformSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

using namespace VPlatformSocket;

namespace
{
// A loopback listener on a port the system chooses.
int Listener(uint16_t* port)
{
    int s = CreateTcp();
    EXPECT_NE(s, kInvalidSocket);
    EXPECT_TRUE(SetReuseAddress(s));
    // Port 0 lets the system pick a free port, so the bound address has to be read back before a
    // client can know where to connect.
    EXPECT_TRUE(Bind(s, Address{kLoopbackAddress, 0}));
    EXPECT_TRUE(Listen(s, 1));
    Address bound;
    EXPECT_TRUE(GetLocalAddress(s, &bound));
    EXPECT_NE(bound.port, 0);
    *port = bound.port;
    return s;
}
}

TEST(VPlatformSocketTest, LoopbackTcpCarriesBytesBothWays)
{
    uint16_t port = 0;
    int listener = Listener(&port);
    int client = CreateTcp();
    // One thread can play both ends because the system completes the connection in the listener's
    // backlog, before Accept is called.
    ASSERT_TRUE(Connect(client, Address{kLoopbackAddress, port}));
    Address peer;
    int server = Accept(listener, &peer);
    ASSERT_NE(server, kInvalidSocket);
    EXPECT_EQ(peer.ip, kLoopbackAddress);

    EXPECT_EQ(Send(client, "hello", 5), 5);
    // Only five bytes are sent, without a terminator; the zeroed buffer supplies the one
    // EXPECT_STREQ needs.
    char buffer[16] = {};
    EXPECT_EQ(Receive(server, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "hello");

    // Nothing pending on a non-blocking socket is "would block", not an error.
    ASSERT_TRUE(SetBlocking(server, false));
    // Starts as true so that the check below shows Receive cleared it; the polling loop further
    // down also needs it false to run.
    bool closed = true;
    EXPECT_EQ(Receive(server, buffer, sizeof buffer, &closed), kWouldBlock);
    EXPECT_FALSE(closed);
    // The peer closing its side reads as 0 with the closed flag.
    Close(client);
    int result = kWouldBlock;
    for (int i = 0; i < 100 && !closed; ++i)
    {
        result = Receive(server, buffer, sizeof buffer, &closed);
        if (!closed)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(result, 0);
    Close(server);
    Close(listener);
}

TEST(VPlatformSocketTest, FullSendBufferWouldBlockAndAResetPeerRaisesNoSignal)
{
    uint16_t port = 0;
    int listener = Listener(&port);
    int client = CreateTcp();
    ASSERT_TRUE(Connect(client, Address{kLoopbackAddress, port}));
    int server = Accept(listener, nullptr);
    ASSERT_TRUE(SetBlocking(server, false));
    std::vector<char> block(65536, 'x');
    // A positive start lets the loop in, and a partial send counts as progress. The cap of 10,000
    // blocks of 64 KiB is about 655 MB, so the loop ends even if the buffers never fill.
    int sent = 1;
    for (int i = 0; i < 10000 && sent > 0; ++i)
        sent = Send(server, block.data(), block.size());
    EXPECT_EQ(sent, kWouldBlock); // the client reads nothing: the buffers fill up

    // The client goes away with data unread: the next sends fail with an error code
    // instead of killing the process with SIGPIPE.
    Close(client);
    int result = kWouldBlock;
    // Until the reset arrives the full buffer may still answer kWouldBlock, so sends are retried
    // for about a second (200 times 5 ms).
    for (int i = 0; i < 200 && result != kError; ++i)
    {
        result = Send(server, block.data(), block.size());
        if (result != kError)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(result, kError);
    EXPECT_NE(LastError(), 0);
    Close(server);
    Close(listener);
}

TEST(VPlatformSocketTest, CloseWakesAThreadBlockedInAccept)
{
    uint16_t port = 0;
    int listener = Listener(&port);
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        Accept(listener, nullptr);
        returned = true;
    });
    // Gives the waiter time to enter Accept; the check that follows shows it has not come back
    // before the listener is closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load());
    Close(listener);
    for (int i = 0; i < 200 && !returned; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(returned.load());
    waiter.join();
}

TEST(VPlatformSocketTest, LoopbackDatagramsKeepTheirSender)
{
    int receiver = CreateUdp();
    ASSERT_TRUE(Bind(receiver, Address{kLoopbackAddress, 0}));
    Address bound;
    ASSERT_TRUE(GetLocalAddress(receiver, &bound));
    ASSERT_TRUE(SetBlocking(receiver, false));
    char buffer[16];
    Address from;
    EXPECT_EQ(ReceiveFrom(receiver, buffer, sizeof buffer, &from), kWouldBlock);

    int sender = CreateUdp();
    ASSERT_TRUE(SetBroadcast(sender, true));
    // Binding the sender fixes its port before anything is sent, so the address that ReceiveFrom
    // reports can be compared with it.
    ASSERT_TRUE(Bind(sender, Address{kLoopbackAddress, 0}));
    Address senderAddress;
    ASSERT_TRUE(GetLocalAddress(sender, &senderAddress));
    EXPECT_EQ(SendTo(sender, "abc", 3, Address{kLoopbackAddress, bound.port}), 3);
    int got = kWouldBlock;
    for (int i = 0; i < 200 && got == kWouldBlock; ++i)
    {
        got = ReceiveFrom(receiver, buffer, sizeof buffer, &from);
        if (got == kWouldBlock)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(got, 3);
    EXPECT_EQ(from.ip, kLoopbackAddress);
    EXPECT_EQ(from.port, senderAddress.port);
    Close(sender);
    Close(receiver);
}

TEST(VPlatformSocketTest, OnlyDottedIPv4TextParses)
{
    struct Row
    {
        const char* text;
        bool ok;
        uint32_t ip;
    };
    const Row rows[] = {
        {"127.0.0.1", true, 0x7F000001u}, {"255.255.255.255", true, 0xFFFFFFFFu}, {"10.1.2.3", true, 0x0A010203u},
        {"localhost", false, 0},          {"1.2.3", false, 0},                    {"256.0.0.1", false, 0},
        {"", false, 0},                   {nullptr, false, 0},
    };
    for (const Row& row : rows)
    {
        uint32_t ip = 0;
        EXPECT_EQ(ParseIPv4(row.text, &ip), row.ok) << (row.text ? row.text : "null");
        if (row.ok)
        {
            EXPECT_EQ(ip, row.ip);
        }
    }
}
