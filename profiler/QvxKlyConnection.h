#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/text/VString.h"
#include "kernel/thread/VEvent.h"
#include "kernel/thread/VLock.h"
#include "profiler/QvxKlyConnectionTiming.h"
#include "profiler/QvxKlyMsgQueue.h"
#include "profiler/QvxKlySocket.h"

class VThread;
class QvxKlyByteStream;
class QvxKlyMsg;
class QvxKlyMsgHandler;
class QvxKlyMsgArrivedCallback;
class QvxKlySocketFactory;
class QvxKlyStatusListener;

// Where and how a connection meets the network; its creator decides. Left alone, the
// connection is reachable from this machine only and announces nothing: a host that
// wants analyzers on other machines to find it says so here.
struct QvxKlyConnectionSettings
{
    // The loopback address, the default for binding and for announcements.
    static constexpr const char* kLoopback = "127.0.0.1";

    // The address the listener (and the announcement listener) binds to, dotted IPv4;
    // null for every interface.
    const char* bindAddress = kLoopback;
    // Whether announcements are sent while no client is connected.
    bool broadcast = false;
    // Where announcements go, dotted IPv4; null for the broadcast address of the local
    // network.
    const char* broadcastAddress = kLoopback;
    // The heartbeat, announcement, retry and polling intervals.
    QvxKlyConnectionTiming timing;
};

// The network side of the profiler: it listens on a TCP port (or connects to one),
// announces itself by UDP while no client is connected (when its settings say so),
// and moves framed messages between the socket and its queues on three threads of its
// own:
//   socket thread     accepts, sends and receives at most 512 bytes a pass each way,
//                     frames received bytes into messages, and lets the owner handle
//                     one message a pass through the message-arrived callback;
//   message thread    inflates received messages, lowers the protocol version to the
//                     peer's, hands them to the handler or the to-process queue, and
//                     compresses outgoing messages (from peer version 18);
//   broadcast sender  one announcement a second while unconnected, if turned on.
// A peer silent for 2 seconds is lost, as is one that sends bytes that cannot be a
// message; the listener is then made again for the next client. (The seconds are the
// default timing; the settings may change them.)
class QvxKlyConnection : public VRefCounted
{
public:
    // The handler, callback, listener and send-room event are the owner's and must
    // outlive the connection (the callback and listener are counted); the factory may
    // be null for the default one.
    QvxKlyConnection(QvxKlyMsgHandler* handler, QvxKlyMsgArrivedCallback* arrived, QvxKlyStatusListener* listener,
                     VEvent* sendRoom, QvxKlySocketFactory* factory,
                     const QvxKlyConnectionSettings& settings = QvxKlyConnectionSettings());

    // With a null address, listens on the port (0: any free port, see GetPort);
    // otherwise connects to the address and port. A broadcast port other than 0 starts
    // the announcements when the settings turn them on. Calling it again with the same arguments keeps the running
    // threads; other arguments shut down and start again. False when a thread could not
    // be started.
    bool Start(const char* address, int port, int broadcastPort);
    // Stops every thread (a thread blocked in accept is woken) and empties the queues.
    void Shutdown();
    // Sets the stop flag and closes the socket without waiting for the threads.
    void Disconnect();

    // The names the announcements carry.
    void SetAnnounceNames(const char* first, const char* second);
    // A UDP port on which announcements of others are received and given to the
    // handler (0: none). Takes effect at the next Start.
    void SetListenPort(int port) { m_listenPort = port; }

    // Queues a message for the client, taking over the caller's reference.
    void Send(QvxKlyMsg* msg);
    // Queues a "Log" message with the time of day.
    void SendLog(const char* text, uint32_t type);
    // The next received message waiting to be handled (the caller releases it), or null.
    QvxKlyMsg* PopReceived();

    // Whether a client is there: something was heard from it in the last two heartbeat
    // intervals. The first call that finds a new client queues the "Established" notice;
    // the first that finds it gone reports status 1.
    bool IsConnected();
    // Whether the TCP socket exists.
    bool IsRunning();

    // The port being listened on (the chosen one when started with port 0), or the
    // port connected to; 0 before the socket exists.
    int GetPort() const { return m_boundPort.load(); }
    uint32_t GetPeerVersion() const { return m_peerVersion.load(); }
    int32_t GetStatus();
    int32_t GetSendRate() const { return m_sendRate.load(); }
    int32_t GetReceiveRate() const { return m_receiveRate.load(); }
    const QvxKlyConnectionTiming& GetTiming() const { return m_timing; }

protected:
    ~QvxKlyConnection() override;

private:
    static uint32_t SocketThreadMain(VThread* thread, void* data);
    static uint32_t MessageThreadMain(VThread* thread, void* data);
    static uint32_t BroadcastThreadMain(VThread* thread, void* data);
    static uint32_t ListenerThreadMain(VThread* thread, void* data);

    VThread* StartThread(uint32_t (*function)(VThread*, void*));
    void RunSocketThread();
    void RunMessageThread();
    void RunBroadcastThread();
    void RunListenerThread();

    bool SetUp();
    void OnConnect();
    void TransferLoop();
    void ForgetClient();
    QvxKlyMsg* NextToSend();
    void Dispatch(QvxKlyMsg* msg);
    // Under the state lock.
    void SetStatus(int32_t status);
    VMemoryHeap* Heap();

    VThread* m_socketThread = nullptr;
    VThread* m_broadcastThread = nullptr;
    VThread* m_listenerThread = nullptr;
    VThread* m_messageThread = nullptr;
    int m_port = 0;
    std::atomic<int> m_boundPort{0};

    VLock m_mainLock; // announce names, socket validity, shutdown
    int m_broadcastPort = 0;
    VStringInOwnerHeap m_announceNames[2];
    int m_listenPort = 0;
    VStringInOwnerHeap m_address;
    bool m_serverMode = true;

    VLock m_socketLock;
    QvxKlySocket m_socket;
    bool m_startLibrary;

    VLock m_startLock;
    VLock m_stateLock; // stop flag, status, times
    std::atomic<bool> m_stop{true};
    uint64_t m_lastSend = 0;
    uint64_t m_lastActivity = 0;
    int32_t m_status = 0;
    bool m_wasConnected = false;
    std::atomic<int32_t> m_sendRate{0};
    std::atomic<int32_t> m_receiveRate{0};

    QvxKlyMsgQueue m_received;
    QvxKlyMsgQueue m_toSend;
    QvxKlyMsgQueue m_toProcess;
    QvxKlyMsgQueue m_outgoing;
    VEvent* m_sendRoom;
    std::atomic<uint32_t> m_peerVersion;
    uint8_t m_peerExtraByte = 0;
    // Set by the message thread when the client sent compressed data that is no message.
    std::atomic<bool> m_dropClient{false};

    QvxKlyMsgArrivedCallback* m_arrived;
    QvxKlyStatusListener* m_listener;
    QvxKlyMsgHandler* m_handler;
    QvxKlySocketFactory* m_factory;

    VStringInOwnerHeap m_bindAddress;
    VStringInOwnerHeap m_broadcastAddress;
    bool m_broadcast;
    const QvxKlyConnectionTiming m_timing;

    // Waits that stand for sleeps end at once when the connection stops.
    VEvent m_stopEvent;

    // The socket thread's own: bytes received and not yet framed, and the message being
    // sent with how much of it has gone.
    QvxKlyByteStream* m_receiveStream = nullptr;
    QvxKlyByteStream* m_pending = nullptr;
    uint32_t m_pendingOffset = 0;
};
