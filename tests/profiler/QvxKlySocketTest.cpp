/*
 * Drives the profiler's stream and datagram sockets over the loopback address, from counted
 * library starts through a whole connection to refused addresses. One thread plays both ends,
 * which works because the system completes a client's connect in the listener's queue before
 * Accept is called. Create leaves its outcome in a report text that the tests compare, by its
 * beginning alone where an error number may follow.
 */
#include "profiler/QvxKlySocket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "profiler/QvxKlyPosixSocketBackend.h"
#include "tests/support/KernelFixture.h"

namespace
{
class KlySocketTest : public KernelTest
{
};

std::string Str(const VString& s) { return std::string(s.ToCStr(), s.GetSize()); }
}

TEST_F(KlySocketTest, WrappersCountLibraryStartsAndStopEachOnce)
{
    // Other holders may have started the library already, so the counts are taken relative to this
    // one.
    const int32_t before = QvxKlyPosixSocketBackend::LibraryUseCount();
    {
        QvxKlySocket first(true, nullptr);
        EXPECT_EQ(QvxKlyPosixSocketBackend::LibraryUseCount(), before + 1);
        {
            QvxKlyDatagramSocket second(true, nullptr);
            QvxKlySocket third(false, nullptr); // asked not to start it
            EXPECT_EQ(QvxKlyPosixSocketBackend::LibraryUseCount(), before + 2);
        }
        // Two sockets were destroyed but only one had started the library. If the third stopped it
        // as well, the count would already be back at its first value.
        EXPECT_EQ(QvxKlyPosixSocketBackend::LibraryUseCount(), before + 1);
    }
    EXPECT_EQ(QvxKlyPosixSocketBackend::LibraryUseCount(), before);
}

TEST_F(KlySocketTest, ListenerAndClientReportWhatHappened)
{
    QvxKlySocket listener(true, nullptr);
    listener.SetBindAddress("127.0.0.1");
    VString report;
    // A null address makes this the listening side, and port 0 lets the system pick a free port.
    // GetLocalPort gives the picked one, while the report names the port that was asked for.
    ASSERT_TRUE(listener.Create(nullptr, 0, &report));
    const int port = listener.GetLocalPort();
    ASSERT_NE(port, 0);
    EXPECT_EQ(Str(report), "Socket connection established on port 0");

    QvxKlySocket client(true, nullptr);
    ASSERT_TRUE(client.Create("127.0.0.1", port, &report));
    EXPECT_TRUE(client.Accept()); // a client needs no accept
    ASSERT_TRUE(listener.Accept());
    EXPECT_EQ(client.Send("ping", 4), 4);
    char buffer[8] = {};
    EXPECT_EQ(listener.Receive(buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");
    EXPECT_FALSE(listener.IsBroken());

    // The client goes: the accepted socket is broken, and sending to it neither
    // succeeds nor raises a signal.
    client.Close();
    EXPECT_FALSE(client.IsValid());
    // The close reaches the other end with a delay, so this polls up to 200 times with 5 ms
    // pauses, about a second, and calls Receive each round to let the socket notice.
    for (int i = 0; i < 200 && !listener.IsBroken(); ++i)
    {
        listener.Receive(buffer, sizeof buffer);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(listener.IsBroken());
    EXPECT_EQ(listener.Receive(buffer, sizeof buffer), 0);

    // Nothing listens on the listener's port once it has accepted.
    listener.Close();
    QvxKlySocket late(true, nullptr);
    EXPECT_FALSE(late.Create("127.0.0.1", port, &report));
    EXPECT_EQ(Str(report).rfind("Could not connect to server. Error ", 0), 0u) << Str(report);
    EXPECT_FALSE(late.IsValid());
}

TEST_F(KlySocketTest, AnAddressThatIsNoIPv4TextIsRefusedRatherThanBroadcast)
{
    for (const char* text : {"localhost", "", "1.2.3.4.5", "255.255.255.256"})
    {
        SCOPED_TRACE(text);
        QvxKlySocket client(false, nullptr);
        VString report;
        EXPECT_FALSE(client.Create(text, 7534, &report));
        EXPECT_EQ(Str(report).rfind("Could not connect to server.", 0), 0u);
        QvxKlyDatagramSocket sender(false, nullptr);
        EXPECT_FALSE(sender.Open(7533, true, text));
    }
}
