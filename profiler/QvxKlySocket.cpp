/*
 * Wraps a backend taken from a factory as a TCP socket and as a UDP socket. Each constructor asks
 * for the backend, and each destructor closes it, undoes a successful library start and hands it
 * back to the same factory. The factory may give no backend, so the methods test for null and then
 * answer failure or zero, or do nothing. For TCP, Create must come before Accept, which goes by
 * the mode Create stored to decide whether there is a client to wait for.
 */
#include "profiler/QvxKlySocket.h"

#include "kernel/text/VMessageFormatter.h"
#include "kernel/thread/VLock.h"
#include "profiler/QvxKlySocketBackend.h"

namespace
{
// Holds the optional lock of a socket.
class OptionalGuard
{
public:
    explicit OptionalGuard(VLock* lock) : m_lock(lock)
    {
        if (m_lock)
            m_lock->Lock();
    }
    ~OptionalGuard()
    {
        if (m_lock)
            m_lock->Unlock();
    }

private:
    VLock* m_lock;
};

void Report(VString* report, const char* format, int value)
{
    if (report)
        VMessageFormatter::Format(*report, format, value);
}
}

QvxKlySocket::QvxKlySocket(bool startLibrary, QvxKlySocketFactory* factory)
    : m_factory(factory ? factory : QvxKlySocketFactory::Default()), m_backend(m_factory->Create())
{
    if (startLibrary && m_backend)
        m_startedLibrary = m_backend->StartLibrary();
}

QvxKlySocket::~QvxKlySocket()
{
    if (!m_backend)
        return;
    {
        OptionalGuard guard(m_lock);
        // Closed here directly because Close() would take the lock a second time.
        if (m_backend->IsValid())
            m_backend->Close();
        // Only a start that succeeded is undone, which keeps the process-wide count balanced.
        if (m_startedLibrary)
            m_backend->StopLibrary();
    }
    // The guard's scope has ended, so the lock is not held while the factory takes the backend.
    m_factory->Destroy(m_backend);
}

bool QvxKlySocket::Create(const char* address, int port, VString* report)
{
    if (!m_backend)
        return false;
    OptionalGuard guard(m_lock);
    m_listener = address == nullptr;
    if (!m_backend->CreateTcp())
    {
        Report(report, "Could not create listener socket. Error {0}", m_backend->LastError());
        return false;
    }
    if (m_listener)
    {
        if (m_bindAddress.IsEmpty())
            m_backend->SetAddressAny(port);
        else
            m_backend->SetAddress(port, m_bindAddress.ToCStr());
        if (!m_backend->Bind())
        {
            // The error is read before Close, which could replace it.
            Report(report, "Could not associate local address with listener socket. Error {0}", m_backend->LastError());
            m_backend->Close();
            return false;
        }
        if (!m_backend->Listen(1))
        {
            Report(report, "Could not place socket in listening state. Error {0}", m_backend->LastError());
            m_backend->Close();
            return false;
        }
    }
    else if (!m_backend->SetAddress(port, address) || !m_backend->Connect())
    {
        Report(report, "Could not connect to server. Error {0}", m_backend->LastError());
        m_backend->Close();
        return false;
    }
    Report(report, "Socket connection established on port {0}", port);
    return true;
}

bool QvxKlySocket::Accept()
{
    if (!m_backend)
        return false;
    if (!m_listener)
        return true;
    // No lock is held during the wait, so another thread can get through Close, which takes that
    // lock, while this one waits.
    if (m_backend->Accept())
        return true;
    // If another thread has closed the socket already, Close finds it invalid and does nothing.
    Close();
    return false;
}

int32_t QvxKlySocket::Send(const void* data, int32_t count)
{
    const int32_t result = m_backend ? m_backend->Send(data, count) : -1;
    return result < 0 ? -1 : result;
}

int32_t QvxKlySocket::Receive(void* buffer, int32_t count)
{
    // A negative result becomes 0, so 0 alone does not tell a lost connection from a lack of data;
    // IsBroken does.
    const int32_t result = m_backend ? m_backend->Receive(buffer, count) : 0;
    return result < 0 ? 0 : result;
}

bool QvxKlySocket::SetBlocking(bool blocking) { return m_backend && m_backend->SetBlocking(blocking); }
bool QvxKlySocket::IsValid() { return m_backend && m_backend->IsValid(); }
bool QvxKlySocket::IsBroken() { return m_backend && m_backend->IsBroken(); }
int QvxKlySocket::GetLocalPort() { return m_backend ? m_backend->GetLocalPort() : 0; }

void QvxKlySocket::Close()
{
    if (!m_backend)
        return;
    OptionalGuard guard(m_lock);
    if (m_backend->IsValid())
        m_backend->Close();
}

// ---------------------------------------------------------------------------------------

QvxKlyDatagramSocket::QvxKlyDatagramSocket(bool startLibrary, QvxKlySocketFactory* factory)
    : m_factory(factory ? factory : QvxKlySocketFactory::Default()), m_backend(m_factory->Create())
{
    if (startLibrary && m_backend)
        m_startedLibrary = m_backend->StartLibrary();
}

QvxKlyDatagramSocket::~QvxKlyDatagramSocket()
{
    if (!m_backend)
        return;
    Close();
    if (m_startedLibrary)
        m_backend->StopLibrary();
    m_factory->Destroy(m_backend);
}

bool QvxKlyDatagramSocket::Open(int port, bool sender, const char* address)
{
    if (!m_backend || !m_backend->CreateUdp())
        return false;
    if (sender)
    {
        if (!address)
        {
            m_backend->SetBroadcastAddress(port);
            // The system refuses datagrams to the broadcast address unless broadcasting is
            // switched on for the socket.
            m_backend->SetBroadcast(true);
            return true;
        }
        if (m_backend->SetAddress(port, address))
            return true;
    }
    else
    {
        bool addressed = true;
        if (address)
            addressed = m_backend->SetAddress(port, address);
        else
            m_backend->SetAddressAny(port);
        // An address that was not accepted skips Bind and falls through to the Close that both
        // roles share.
        if (addressed && m_backend->Bind())
        {
            m_backend->SetBlocking(false);
            return true;
        }
    }
    m_backend->Close();
    return false;
}

int32_t QvxKlyDatagramSocket::SendTo(const void* data, int32_t count)
{
    // Unlike QvxKlySocket::Send, an error comes back as 0, the same answer as when nothing was
    // sent.
    const int32_t result = m_backend ? m_backend->SendTo(data, count) : -1;
    return result < 0 ? 0 : result;
}

int32_t QvxKlyDatagramSocket::ReceiveFrom(void* buffer, int32_t count)
{
    const int32_t result = m_backend ? m_backend->ReceiveFrom(buffer, count) : -1;
    return result < 0 ? 0 : result;
}

void QvxKlyDatagramSocket::GetPeerAddress(uint32_t* port, uint32_t* address, char* name, size_t nameSize)
{
    // Without a backend the outputs stay untouched, so the caller must set them beforehand.
    if (m_backend)
        m_backend->GetPeerAddress(port, address, name, nameSize);
}

int QvxKlyDatagramSocket::GetLocalPort() { return m_backend ? m_backend->GetLocalPort() : 0; }

void QvxKlyDatagramSocket::Close()
{
    // The validity test allows repeated calls, and the destructor relies on it after an Open that
    // failed.
    if (m_backend && m_backend->IsValid())
        m_backend->Close();
}
