/*
 * Carries the profiler's TCP and UDP traffic over the platform's socket calls. One object holds
 * one socket and one address: the address is set first, then Bind, Connect or SendTo uses it,
 * while Accept and ReceiveFrom overwrite it with the peer's. Stream failures mark the connection
 * as broken until the next successful Connect or Accept. The socket number is atomic, and each
 * operation works on a copy loaded once, because Close may run on another thread.
 */
#include "profiler/QvxKlyPosixSocketBackend.h"

#include <cstring>

#include "kernel/thread/VLock.h"

using namespace VPlatformSocket;

namespace
{
// The library needs no start-up here; the count is kept so that wrappers pair their
// calls as they would anywhere else.
VLock& LibraryLock()
{
    static VLock lock;
    return lock;
}
int32_t g_libraryUses = 0;

class PosixFactory : public QvxKlySocketFactory
{
public:
    QvxKlySocketBackend* Create() override { return new QvxKlyPosixSocketBackend; }
    void Destroy(QvxKlySocketBackend* backend) override { delete backend; }
};
}

QvxKlySocketFactory* QvxKlySocketFactory::Default()
{
    static PosixFactory factory;
    return &factory;
}

QvxKlyPosixSocketBackend::~QvxKlyPosixSocketBackend() { Close(); }

bool QvxKlyPosixSocketBackend::CreateTcp()
{
    // An object can be created again after use; closing first keeps the earlier socket from
    // leaking.
    Close();
    m_tcp = true;
    m_socket = VPlatformSocket::CreateTcp();
    m_lastError = IsValid() ? 0 : VPlatformSocket::LastError();
    return IsValid();
}

bool QvxKlyPosixSocketBackend::CreateUdp()
{
    Close();
    m_tcp = false;
    m_socket = VPlatformSocket::CreateUdp();
    m_lastError = IsValid() ? 0 : VPlatformSocket::LastError();
    return IsValid();
}

bool QvxKlyPosixSocketBackend::Bind()
{
    const int s = m_socket.load();
    // A listener binds again at once after a lost client instead of failing while the
    // old connection waits out TIME_WAIT.
    if (m_tcp && s != kInvalidSocket)
        SetReuseAddress(s);
    if (!m_addressValid || s == kInvalidSocket || !VPlatformSocket::Bind(s, m_address))
    {
        m_lastError = VPlatformSocket::LastError();
        return false;
    }
    return true;
}

bool QvxKlyPosixSocketBackend::Listen(int backlog)
{
    const int s = m_socket.load();
    if (s == kInvalidSocket || !VPlatformSocket::Listen(s, backlog))
    {
        m_lastError = VPlatformSocket::LastError();
        return false;
    }
    return true;
}

bool QvxKlyPosixSocketBackend::Connect()
{
    const int s = m_socket.load();
    if (!m_addressValid || s == kInvalidSocket || !VPlatformSocket::Connect(s, m_address))
    {
        m_lastError = VPlatformSocket::LastError();
        return false;
    }
    // Clears a break left from an earlier connection on the same object.
    m_broken = false;
    return true;
}

// Waits on the listener and then becomes the connection itself. After success nothing listens any
// more, so a further client needs CreateTcp, Bind and Listen again.
bool QvxKlyPosixSocketBackend::Accept()
{
    const int listener = m_socket.load();
    if (listener == kInvalidSocket)
        return false;
    Address peer;
    const int accepted = VPlatformSocket::Accept(listener, &peer);
    if (accepted == kInvalidSocket)
    {
        m_lastError = VPlatformSocket::LastError();
        return false;
    }
    // The accepted socket takes the listener's place, unless the socket was closed
    // meanwhile (a shutdown): then the client is let go at once.
    int expected = listener;
    if (!m_socket.compare_exchange_strong(expected, accepted))
    {
        VPlatformSocket::Close(accepted);
        return false;
    }
    // The listener is closed only after the exchange has taken it out of m_socket, so a Close on
    // another thread cannot close the same number too.
    VPlatformSocket::Close(listener);
    m_address = peer;
    m_broken = false;
    return true;
}

int32_t QvxKlyPosixSocketBackend::Send(const void* data, int32_t count)
{
    const int s = m_socket.load();
    if (s == kInvalidSocket || count < 0)
        return -1;
    const int result = VPlatformSocket::Send(s, data, size_t(count));
    if (result == kError)
    {
        m_lastError = VPlatformSocket::LastError();
        m_broken = true;
        return -1;
    }
    // A result other than kError is handed on unchanged and leaves the connection unbroken.
    return result;
}

int32_t QvxKlyPosixSocketBackend::Receive(void* buffer, int32_t count)
{
    const int s = m_socket.load();
    if (s == kInvalidSocket || count < 0)
        return -1;
    bool closed = false;
    const int result = VPlatformSocket::Receive(s, buffer, size_t(count), &closed);
    if (closed || result == kError)
    {
        m_lastError = VPlatformSocket::LastError();
        m_broken = true;
        // 0 tells the caller that the peer closed the connection and -1 that receiving failed;
        // both have marked it broken.
        return closed ? 0 : -1;
    }
    return result;
}

int32_t QvxKlyPosixSocketBackend::SendTo(const void* data, int32_t count)
{
    const int s = m_socket.load();
    if (s == kInvalidSocket || count < 0 || !m_addressValid)
        return -1;
    const int result = VPlatformSocket::SendTo(s, data, size_t(count), m_address);
    // A failed datagram records its error but does not mark the object broken, since there is no
    // connection to lose.
    if (result == kError)
        m_lastError = VPlatformSocket::LastError();
    return result;
}

int32_t QvxKlyPosixSocketBackend::ReceiveFrom(void* buffer, int32_t count)
{
    const int s = m_socket.load();
    if (s == kInvalidSocket || count < 0)
        return -1;
    // The sender's address replaces m_address, so GetPeerAddress then describes the sender.
    // m_addressValid is left as it was.
    const int result = VPlatformSocket::ReceiveFrom(s, buffer, size_t(count), &m_address);
    if (result == kError)
        m_lastError = VPlatformSocket::LastError();
    return result;
}

void QvxKlyPosixSocketBackend::StoreAddress(int port, uint32_t ip, bool valid)
{
    m_address = Address{ip, uint16_t(port)};
    // The cast above cuts the port to 16 bits, so 70000 would be stored as 4464; this flag then
    // makes Bind, Connect and SendTo refuse the address.
    m_addressValid = valid && port >= 0 && port <= 0xFFFF;
}

void QvxKlyPosixSocketBackend::SetAddressAny(int port) { StoreAddress(port, kAnyAddress, true); }

void QvxKlyPosixSocketBackend::SetBroadcastAddress(int port) { StoreAddress(port, kBroadcastAddress, true); }

bool QvxKlyPosixSocketBackend::SetAddress(int port, const char* text)
{
    // Text that is no address leaves no usable address rather than a broadcast one.
    uint32_t ip = 0;
    const bool valid = ParseIPv4(text, &ip);
    StoreAddress(port, ip, valid);
    return m_addressValid;
}

bool QvxKlyPosixSocketBackend::SetBlocking(bool blocking)
{
    const int s = m_socket.load();
    return s != kInvalidSocket && VPlatformSocket::SetBlocking(s, blocking);
}

bool QvxKlyPosixSocketBackend::SetBroadcast(bool on)
{
    const int s = m_socket.load();
    return s != kInvalidSocket && VPlatformSocket::SetBroadcast(s, on);
}

void QvxKlyPosixSocketBackend::GetPeerAddress(uint32_t* port, uint32_t* address, char* name, size_t nameSize)
{
    uint32_t ip = m_address.ip;
    // One of this machine's own addresses is reported as loopback, so a local peer has the same
    // address and cached name whichever interface it came through.
    if (ip != kLoopbackAddress && IsLocalAddress(ip))
        ip = kLoopbackAddress;
    if (port)
        *port = m_address.port;
    if (address)
        *address = ip;
    if (!name || nameSize == 0)
        return;
    if (const VString* cached = m_peerNames.Find(ip))
    {
        std::strncpy(name, cached->ToCStr(), nameSize - 1);
        // strncpy writes no terminator when the text fills the space: with a nameSize of 8 it
        // copies at most 7 characters and this line ends them.
        name[nameSize - 1] = 0;
        return;
    }
    m_lastError = LookUpName(ip, name, nameSize);
    m_peerNames.Set(ip, VString(name));
}

// Asks the system for the port, which also gives the real one after binding to port 0. Returns 0
// without a socket or when the query fails.
int QvxKlyPosixSocketBackend::GetLocalPort()
{
    Address local;
    const int s = m_socket.load();
    return s != kInvalidSocket && GetLocalAddress(s, &local) ? local.port : 0;
}

bool QvxKlyPosixSocketBackend::Close()
{
    // The exchange gives the number to one caller only, so two threads closing at once do not both
    // close it. Closing it twice could hit an unrelated descriptor that has reused the number.
    const int s = m_socket.exchange(kInvalidSocket);
    if (s != kInvalidSocket)
        VPlatformSocket::Close(s);
    return true;
}

bool QvxKlyPosixSocketBackend::StartLibrary()
{
    VLockGuard guard(LibraryLock());
    ++g_libraryUses;
    return true;
}

void QvxKlyPosixSocketBackend::StopLibrary()
{
    VLockGuard guard(LibraryLock());
    // A stop without a matching start leaves the count at 0 instead of taking it below.
    if (g_libraryUses > 0)
        --g_libraryUses;
}

int32_t QvxKlyPosixSocketBackend::LastError() { return m_lastError; }

int32_t QvxKlyPosixSocketBackend::LibraryUseCount()
{
    VLockGuard guard(LibraryLock());
    return g_libraryUses;
}
