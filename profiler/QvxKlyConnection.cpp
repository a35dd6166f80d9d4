/*
 * Keeps one profiler peer connected and moves messages both ways between it and the application.
 * The socket thread sets up the socket, accepts a peer and runs TransferLoop(); the message thread
 * inflates, dispatches and compresses, so that this work does not hold up the socket. Outgoing
 * messages go from m_toSend through the message thread to m_outgoing and the wire; incoming ones
 * go through m_received to the handler, or to m_toProcess for PopReceived(). Two more threads
 * announce the port and read announcements by datagram. All of them end on m_stop, with
 * m_stopEvent cutting their waits short.
 */
#include "profiler/QvxKlyConnection.h"

#include <cstring>

#include "kernel/VClock.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VMessageFormatter.h"
#include "kernel/thread/VThread.h"
#include "platform/VPlatformWallClock.h"
#include "profiler/QvxKlyByteStream.h"
#include "profiler/QvxKlyCompressedMsg.h"
#include "profiler/QvxKlyDeflater.h"
#include "profiler/QvxKlyMsgHandler.h"
#include "profiler/QvxKlyMsgKinds.h"
#include "profiler/QvxKlyStatusListener.h"

namespace
{
constexpr uint32_t kThreadStackSize = 0x20000;
constexpr int32_t kTransferChunk = 512;
// Compression is spoken from this protocol version on.
constexpr uint32_t kCompressionVersion = 18;

// The connection stores an absent address as an empty string; this turns it back into the null
// that the socket calls are given. The pointer belongs to `text`, which must stay unchanged while
// it is used.
const char* TextOrNull(const VString& text) { return text.IsEmpty() ? nullptr : text.ToCStr(); }
}

// References are taken on the callback and the listener and given back in the destructor. None is
// taken here on the handler, the event or the factory, so they must outlive the connection.
QvxKlyConnection::QvxKlyConnection(QvxKlyMsgHandler* handler, QvxKlyMsgArrivedCallback* arrived,
                                   QvxKlyStatusListener* listener, VEvent* sendRoom, QvxKlySocketFactory* factory,
                                   const QvxKlyConnectionSettings& settings)
    : m_socket(handler ? handler->NeedsSocketStartup() : true, factory),
      m_startLibrary(handler ? handler->NeedsSocketStartup() : true), m_toSend(sendRoom, 90), m_sendRoom(sendRoom),
      m_peerVersion(kKlyVersion), m_arrived(arrived), m_listener(listener), m_handler(handler), m_factory(factory),
      m_bindAddress(settings.bindAddress ? settings.bindAddress : ""),
      m_broadcastAddress(settings.broadcastAddress ? settings.broadcastAddress : ""), m_broadcast(settings.broadcast),
      m_timing(settings.timing)
{
    if (m_arrived)
        m_arrived->AddRef();
    if (m_listener)
        m_listener->AddRef();
    m_socket.SetLock(&m_socketLock);
    m_socket.SetBindAddress(TextOrNull(m_bindAddress));
    // This allocation can fail; Start() then refuses to run, so the threads can use the stream
    // without a null check.
    m_receiveStream = new (VInOwnerHeap{this}) QvxKlyByteStream;
}

QvxKlyConnection::~QvxKlyConnection()
{
    // The threads work on this object's members, so they must have ended before anything is
    // released.
    Shutdown();
    if (m_receiveStream)
        m_receiveStream->Release();
    if (m_pending)
        m_pending->Release();
    if (m_listener)
        m_listener->Release();
    if (m_arrived)
        m_arrived->Release();
}

VMemoryHeap* QvxKlyConnection::Heap()
{
    VMemoryHeap* heap = VMemory::GlobalHeap->FindOwnerHeap(this);
    return heap ? heap : VMemory::GlobalHeap;
}

// ---------------------------------------------------------------------------------------
// Starting and stopping

VThread* QvxKlyConnection::StartThread(uint32_t (*function)(VThread*, void*))
{
    VThread* thread = new (VInOwnerHeap{this}) VThread(function, this, kThreadStackSize, VThread::kAnyProcessor, 0);
    if (thread && !thread->Start())
    {
        thread->Release();
        thread = nullptr;
    }
    return thread;
}

// A null address means server mode. A second call with the same mode, address and port keeps the
// running connection, even when the broadcast port differs; other changes, or a socket thread that
// has ended, lead to a full Shutdown() first.
bool QvxKlyConnection::Start(const char* address, int port, int broadcastPort)
{
    VLockGuard guard(m_startLock);
    if (!m_receiveStream)
        return false;
    if (m_socketThread && !m_socketThread->IsFinished() && m_serverMode == (address == nullptr) &&
        (!address || m_address == address) && m_port == port)
        return true;
    if (m_socketThread)
        Shutdown();
    {
        VLockGuard mainGuard(m_mainLock);
        VLockGuard stateGuard(m_stateLock);
        m_broadcastPort = broadcastPort;
        m_port = port;
        m_serverMode = address == nullptr;
        m_address = address ? address : "";
        // Forgetting the bound port lets a new start on port 0 get a fresh one from the system,
        // while reconnects within one run keep theirs.
        m_boundPort = 0;
        m_stop = false;
        m_stopEvent.Reset();
    }
    m_socketThread = StartThread(SocketThreadMain);
    if (!m_socketThread)
    {
        m_stop = true;
        return false;
    }
    // The listener is optional: if its thread cannot be started, Start() still succeeds.
    if (m_listenPort != 0 && !m_listenerThread)
        m_listenerThread = StartThread(ListenerThreadMain);
    return true;
}

// Only asks the threads to stop and does not wait for them, so the connection's own threads may
// call it, as SetUp() does. Closing the socket and signalling the event get them out of their
// waits.
void QvxKlyConnection::Disconnect()
{
    VLockGuard guard(m_stateLock);
    m_stop = true;
    m_socket.Close();
    m_stopEvent.Signal();
}

// Stops the threads and waits for each of them, so it must not be called from one of them: that
// thread would wait for itself forever.
void QvxKlyConnection::Shutdown()
{
    VThread* threads[4];
    {
        VLockGuard mainGuard(m_mainLock);
        VLockGuard stateGuard(m_stateLock);
        m_stop = true;
        m_socket.Close();
        m_stopEvent.Signal();
        // The socket thread makes the other threads only while the stop flag is clear,
        // under the state lock: after this no new one appears.
        threads[0] = m_broadcastThread;
        threads[1] = m_listenerThread;
        threads[2] = m_socketThread;
        threads[3] = nullptr;
    }
    for (int i = 0; i < 4; ++i)
    {
        // The message thread is made by the socket thread, which has ended by now.
        if (i == 3)
            threads[3] = m_messageThread;
        if (!threads[i])
            continue;
        // The locks taken above are free again here, because the ending threads still need them.
        // After the wait, up to about a second (1000 sleeps of 1 ms) is allowed for a thread to
        // drop its own reference.
        threads[i]->WaitUntilReady(kVWaitForever);
        // A finished run still lets go of its thread object; after Shutdown nothing of
        // the connection's threads is left.
        for (int wait = 0; wait < 1000 && threads[i]->GetRefCount() > 1; ++wait)
            VThread::SleepMilliseconds(1);
    }
    m_broadcastThread = m_listenerThread = m_socketThread = m_messageThread = nullptr;
    for (VThread* thread : threads)
    {
        if (thread)
            thread->Release();
    }
    // The queues are emptied only now that no thread can push to them. A half-sent m_pending stays
    // until the next OnConnect() or the destructor.
    m_toSend.Clear();
    m_received.Clear();
    m_toProcess.Clear();
    m_outgoing.Clear();
}

void QvxKlyConnection::SetAnnounceNames(const char* first, const char* second)
{
    // The broadcast thread holds the same lock while it builds an announcement, so it does not see
    // a half-changed pair.
    VLockGuard guard(m_mainLock);
    m_announceNames[0] = first ? first : "";
    m_announceNames[1] = second ? second : "";
}

// ---------------------------------------------------------------------------------------
// Queues and state

void QvxKlyConnection::Send(QvxKlyMsg* msg) { m_toSend.Push(msg); }

// Queues a log line like other messages, so it travels through the message thread. A clock value
// of zero or below is sent as 0.
void QvxKlyConnection::SendLog(const char* text, uint32_t type)
{
    int64_t now = 0;
    int32_t milliseconds = 0;
    VPlatformWallClock::Now(&now, &milliseconds);
    QvxKlyLogMsg* msg = new (VInOwnerHeap{this}) QvxKlyLogMsg(text, type, now > 0 ? uint64_t(now) : 0);
    if (msg)
        m_toSend.Push(msg);
}

// Hands out the messages that Dispatch() left for the application; the caller takes over the
// reference and must release it. Messages not fetched in time are dropped when the next client
// connects.
QvxKlyMsg* QvxKlyConnection::PopReceived() { return m_toProcess.Pop(); }

// Tells whether there is a socket, which is also true for a server still waiting for its first
// client; IsConnected() answers for the peer.
bool QvxKlyConnection::IsRunning()
{
    VLockGuard guard(m_mainLock);
    return m_socket.IsValid();
}

int32_t QvxKlyConnection::GetStatus()
{
    VLockGuard guard(m_stateLock);
    return m_status;
}

// Called with m_stateLock held. The listener hears only real changes, and runs under that lock, so
// it must not wait for another thread that needs it.
void QvxKlyConnection::SetStatus(int32_t status)
{
    const int32_t old = m_status;
    m_status = status;
    if (m_listener && old != status)
        m_listener->OnStateChange(status, old, "");
}

// More than a query: it also updates the status and queues the log line when a connection is first
// seen. A last activity of 0 stands for no client, and m_wasConnected keeps the log line to one
// per connection.
bool QvxKlyConnection::IsConnected()
{
    VLockGuard guard(m_stateLock);
    bool connected = m_lastActivity != 0;
    // The interval is in milliseconds and the clock in microseconds, so the factor 2000 allows two
    // intervals of silence: with 1000 ms, the peer counts as lost after 2 seconds. An interval of
    // 0 turns the timeout off.
    if (connected && m_timing.heartbeatInterval != 0)
        connected = VClock::GetTickMicroseconds() - m_lastActivity < uint64_t(m_timing.heartbeatInterval) * 2000;
    if (!connected)
    {
        SetStatus(kKlyStatusNotConnected);
    }
    else if (!m_wasConnected)
    {
        char text[64];
        VMessageFormatter::Format(text, "Established KLY connection on port {0}\n", m_boundPort.load());
        SendLog(text, 18);
    }
    m_wasConnected = connected;
    return connected;
}

// ---------------------------------------------------------------------------------------
// Socket thread

uint32_t QvxKlyConnection::SocketThreadMain(VThread*, void* data)
{
    static_cast<QvxKlyConnection*>(data)->RunSocketThread();
    return 0;
}

void QvxKlyConnection::RunSocketThread()
{
    if (m_sendRoom)
        m_sendRoom->Signal();
    for (;;)
    {
        // A failed set-up is tried again after the retry interval, unless the connection was
        // stopped, which ends the thread. A failed Accept() also comes back here, so closing the
        // socket from Disconnect() leads to the same exit.
        if (!SetUp())
        {
            if (m_stop)
                break;
            m_stopEvent.Wait(m_timing.retryInterval);
            continue;
        }
        if (!m_socket.Accept())
        {
            m_socket.Close();
            continue;
        }
        OnConnect();
        TransferLoop();
        m_socket.Close();
        ForgetClient();
    }
}

// The state lock is held from the stop check to the end, so Disconnect() cannot slip in between
// and leave a newly created socket open.
bool QvxKlyConnection::SetUp()
{
    VLockGuard guard(m_stateLock);
    if (m_stop)
    {
        m_socket.Close();
        return false;
    }
    SetStatus(kKlyStatusNotConnected);
    if (!m_serverMode)
    {
        if (!m_socket.Create(m_address.ToCStr(), m_port))
            return false;
        m_boundPort = m_port;
        // Starts the silence timeout for a client, whose peer has not sent anything yet.
        m_lastActivity = VClock::GetTickMicroseconds();
    }
    else
    {
        // Port 0 lets the system choose the first time; later set-ups listen on the
        // same port, so that a client can come back after being lost.
        const int port = m_port != 0 ? m_port : m_boundPort.load();
        // On failure Disconnect() takes the state lock that this thread already holds, so it must
        // be a lock that one thread can take twice.
        if (!m_socket.Create(nullptr, port))
        {
            // A port that cannot be listened on stays so: the connection stops for good.
            Disconnect();
            return false;
        }
        m_boundPort = m_socket.GetLocalPort();
    }
    // Started after m_boundPort is known, since the announcement carries it. The thread is made
    // once and serves later clients too.
    if (m_broadcast && m_broadcastPort != 0 && !m_broadcastThread)
        m_broadcastThread = StartThread(BroadcastThreadMain);
    return true;
}

void QvxKlyConnection::OnConnect()
{
    // Nothing of an earlier client may reach this one: neither its half-read bytes nor
    // what was queued for it.
    m_receiveStream->Clear();
    if (m_pending)
    {
        m_pending->Release();
        m_pending = nullptr;
    }
    m_outgoing.Clear();
    m_toSend.Clear();
    m_received.Clear();
    m_toProcess.Clear();
    // The message thread may have set this for the previous client; left set, it would end the new
    // one on its first pass.
    m_dropClient = false;

    // TransferLoop() sends and receives in turn on one thread, so neither call may block the
    // other.
    m_socket.SetBlocking(false);
    // Until the peer is heard, messages are written for this side's own version; Dispatch() lowers
    // it when the peer speaks an older one.
    m_peerVersion = kKlyVersion;
    if (QvxKlyMsg* heartbeat = new (VInOwnerHeap{this}) QvxKlyHeartbeatMsg)
        Send(heartbeat);
    {
        VLockGuard guard(m_stateLock);
        SetStatus(kKlyStatusConnected);
        m_lastActivity = VClock::GetTickMicroseconds();
        m_lastSend = m_lastActivity;
    }
    // The message thread outlives the client, so a reconnect finds it running.
    if (!m_messageThread)
        m_messageThread = StartThread(MessageThreadMain);
}

void QvxKlyConnection::ForgetClient()
{
    VLockGuard guard(m_stateLock);
    // A client dropped for its bytes or gone on its own is not connected any more,
    // whatever its last activity was.
    m_lastActivity = 0;
    m_wasConnected = false;
    m_sendRate = 0;
    m_receiveRate = 0;
}

// Makes a heartbeat only when nothing is queued and the last send is more than one interval old,
// so ordinary traffic replaces heartbeats. One made here goes straight to the wire without passing
// the compressor. The caller must release the result.
QvxKlyMsg* QvxKlyConnection::NextToSend()
{
    QvxKlyMsg* msg = m_outgoing.Pop();
    const uint64_t now = VClock::GetTickMicroseconds();
    if (!msg && m_timing.heartbeatInterval != 0 && now - m_lastSend > uint64_t(m_timing.heartbeatInterval) * 1000)
        msg = new (VInOwnerHeap{this}) QvxKlyHeartbeatMsg;
    if (msg)
    {
        msg->SetVersion(m_peerVersion.load());
        m_lastSend = now;
    }
    return msg;
}

// Each pass runs the callback, sends at most one chunk, receives at most one chunk and takes at
// most one frame, so no direction starves the other. The loop ends on a stop, a timeout, a broken
// socket, malformed bytes or lack of memory for received data; the caller then closes the socket.
void QvxKlyConnection::TransferLoop()
{
    uint8_t buffer[kTransferChunk];
    uint64_t rateStart = VClock::GetMicroseconds();
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    while (IsConnected() && !m_stop)
    {
        if (m_socket.IsBroken() || m_dropClient)
            break;
        bool active = false;
        if (m_arrived && m_arrived->OnMessageArrived())
        {
            // A request can keep this thread busy for long (an image being encoded):
            // the client is not silent for that.
            active = true;
            VLockGuard guard(m_stateLock);
            m_lastActivity = VClock::GetTickMicroseconds();
        }

        if (!m_pending)
        {
            if (QvxKlyMsg* msg = NextToSend())
            {
                m_pending = new (VInOwnerHeap{this}) QvxKlyByteStream;
                // A message that cannot be written is dropped, and the connection goes on with the
                // next one.
                if (m_pending && !msg->Write(m_pending))
                {
                    m_pending->Release();
                    m_pending = nullptr;
                }
                m_pendingOffset = 0;
                msg->Release();
            }
        }
        if (m_pending)
        {
            // The socket may take less than it is offered, so the offset advances by what was
            // really sent. When each send is taken whole, a message of 1300 bytes goes out as 512,
            // 512 and 276.
            const uint32_t left = m_pending->Size() - m_pendingOffset;
            const int32_t sent =
                m_socket.Send(m_pending->Data() + m_pendingOffset, left < uint32_t(kTransferChunk) ? int32_t(left) : kTransferChunk);
            if (sent > 0)
            {
                active = true;
                bytesSent += uint32_t(sent);
                m_pendingOffset += uint32_t(sent);
                if (m_pendingOffset >= m_pending->Size())
                {
                    m_pending->Release();
                    m_pending = nullptr;
                }
            }
        }

        const int32_t received = m_socket.Receive(buffer, kTransferChunk);
        if (received > 0)
        {
            if (!m_receiveStream->AppendReceived(buffer, uint32_t(received)))
                break;
            active = true;
            bytesReceived += uint32_t(received);
            // Received bytes count as a sign of life, while sent ones do not: a peer that only
            // takes data still times out.
            VLockGuard guard(m_stateLock);
            m_lastActivity = VClock::GetTickMicroseconds();
        }

        if (m_receiveStream->Size() > 0)
        {
            QvxKlyFrameStatus status = m_receiveStream->CheckFirstFrame();
            if (status == kKlyFrameReady)
            {
                QvxKlyMsg* msg = QvxKly_CreateMessage(m_receiveStream, Heap(), &status);
                // The frame goes even when no message came of it, so an unknown kind is skipped
                // and the next frame moves to the front.
                m_receiveStream->RemoveFirstMessage();
                if (msg)
                    m_received.Push(msg);
            }
            // Bytes that cannot be a message end the client: nothing after them can be
            // framed again.
            if (status == kKlyFrameMalformed)
                break;
        }

        if (!active)
            m_stopEvent.Wait(m_timing.socketPoll);

        const uint64_t now = VClock::GetMicroseconds();
        if (now - rateStart > uint64_t(m_timing.rateInterval) * 1000)
        {
            // Dividing by the time really elapsed keeps the rate right when a pass took long:
            // 50000 bytes in 2000000 microseconds give 25000 per second. The test above also rules
            // out a zero divisor.
            const uint64_t elapsed = now - rateStart;
            m_sendRate = int32_t(bytesSent * 1000000 / elapsed);
            m_receiveRate = int32_t(bytesReceived * 1000000 / elapsed);
            rateStart = now;
            bytesSent = bytesReceived = 0;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Message thread

uint32_t QvxKlyConnection::MessageThreadMain(VThread*, void* data)
{
    static_cast<QvxKlyConnection*>(data)->RunMessageThread();
    return 0;
}

// Takes over the reference: the message is either queued for PopReceived() or released after the
// handler has seen it. Handler and listener are called on the message thread.
void QvxKlyConnection::Dispatch(QvxKlyMsg* msg)
{
    if (msg->GetExtraByte() != m_peerExtraByte)
    {
        m_peerExtraByte = msg->GetExtraByte();
        if (m_listener)
            m_listener->OnExtraByteChange(m_peerExtraByte);
    }
    // The peer version only goes down: everything later is written for the oldest
    // version the peer has spoken.
    if (msg->GetVersion() < m_peerVersion.load())
    {
        m_peerVersion.exchange(msg->GetVersion());
        if (m_listener)
            m_listener->OnVersionMismatch(msg->GetVersion());
    }
    if (msg->DeferToAppThread() || !m_handler)
    {
        m_toProcess.Push(msg);
        return;
    }
    msg->Accept(m_handler);
    msg->Release();
}

void QvxKlyConnection::RunMessageThread()
{
    // Kept for the thread's life: every outgoing message is compressed with it.
    QvxKlyDeflater deflater(this);
    while (!m_stop)
    {
        bool active = false;
        if (QvxKlyMsg* msg = m_received.Pop())
        {
            active = true;
            if (msg->GetKind() == kKlyMsgCompressed)
            {
                QvxKlyFrameStatus status = kKlyFrameReady;
                QvxKlyMsg* inner = msg->Inflate(&status);
                msg->Release();
                msg = inner;
                // Only bad data costs the peer its connection; a lack of memory or an unknown
                // inner kind just loses this message. The flag is acted on by TransferLoop(),
                // since the socket thread owns the socket's life.
                if (!inner && status == kKlyFrameMalformed)
                    m_dropClient = true;
            }
            if (msg)
                Dispatch(msg);
        }
        if (QvxKlyMsg* msg = m_toSend.Pop())
        {
            active = true;
            const uint32_t version = m_peerVersion.load();
            if (version >= kCompressionVersion)
            {
                // The version has to be set before Deflate(), which copies it to the wrapper. If
                // compression fails, the plain message is queued instead.
                msg->SetVersion(version);
                if (QvxKlyMsg* compressed = msg->Deflate(&deflater))
                {
                    msg->Release();
                    msg = compressed;
                }
            }
            m_outgoing.Push(msg);
        }
        if (!active)
            m_stopEvent.Wait(m_timing.messagePoll);
    }
}

// ---------------------------------------------------------------------------------------
// Announcements

uint32_t QvxKlyConnection::BroadcastThreadMain(VThread*, void* data)
{
    static_cast<QvxKlyConnection*>(data)->RunBroadcastThread();
    return 0;
}

void QvxKlyConnection::RunBroadcastThread()
{
    QvxKlyDatagramSocket socket(m_startLibrary, m_factory);
    if (!socket.Open(m_broadcastPort, true, TextOrNull(m_broadcastAddress)))
        return;
    while (!m_stop)
    {
        // Announcing pauses while a client is connected and resumes once it is lost.
        if (!IsConnected())
        {
            QvxKlyAnnounceMsg* msg;
            {
                VLockGuard guard(m_mainLock);
                msg = new (VInOwnerHeap{this})
                    QvxKlyAnnounceMsg(uint32_t(m_boundPort.load()), m_announceNames[0].ToCStr(), m_announceNames[1].ToCStr());
            }
            QvxKlyByteStream* stream = new (VInOwnerHeap{this}) QvxKlyByteStream;
            if (msg && stream && msg->Write(stream))
                socket.SendTo(stream->Data(), int32_t(stream->Size()));
            if (stream)
                stream->Release();
            if (msg)
                msg->Release();
        }
        m_stopEvent.Wait(m_timing.announceInterval);
    }
    socket.Close();
}

uint32_t QvxKlyConnection::ListenerThreadMain(VThread*, void* data)
{
    static_cast<QvxKlyConnection*>(data)->RunListenerThread();
    return 0;
}

// Datagram messages go to the handler directly on this thread, past the queues and Dispatch(), so
// they change neither the peer version nor the connection state.
void QvxKlyConnection::RunListenerThread()
{
    QvxKlyDatagramSocket socket(m_startLibrary, m_factory);
    if (!socket.Open(m_listenPort, false, TextOrNull(m_bindAddress)))
        return;
    uint8_t buffer[kTransferChunk];
    while (!m_stop)
    {
        const int32_t count = socket.ReceiveFrom(buffer, kTransferChunk);
        if (count <= 0)
        {
            m_stopEvent.Wait(m_timing.messagePoll);
            continue;
        }
        // Only a datagram holding exactly one whole message is read.
        const uint32_t length =
            count >= 4 ? uint32_t(buffer[0]) | uint32_t(buffer[1]) << 8 | uint32_t(buffer[2]) << 16 | uint32_t(buffer[3]) << 24 : 0;
        // A datagram of 40 bytes must therefore begin with 40, 0, 0, 0; one too short to hold a
        // length gives 0 and is passed over as well.
        if (length != uint32_t(count) || !m_handler)
            continue;
        char name[257];
        uint32_t port = 0;
        uint32_t address = 0;
        socket.GetPeerAddress(&port, &address, name, sizeof name);
        // The sender is stored before Accept(), so that the handler can tell where the message it
        // is given came from.
        m_handler->m_peerAddress = address;
        m_handler->m_peerPort = port;
        m_handler->m_peerName = name;

        QvxKlyByteStream* stream = new (VInOwnerHeap{this}) QvxKlyByteStream(buffer, uint32_t(count));
        if (!stream)
            continue;
        QvxKlyMsg* msg = QvxKly_CreateMessage(stream, Heap());
        stream->Release();
        if (msg && msg->GetKind() == kKlyMsgCompressed)
        {
            // Here a bad wrapper is just ignored, as there is no connection to drop.
            QvxKlyMsg* inner = msg->Inflate();
            msg->Release();
            msg = inner;
        }
        if (msg)
        {
            msg->Accept(m_handler);
            msg->Release();
        }
    }
    socket.Close();
}
