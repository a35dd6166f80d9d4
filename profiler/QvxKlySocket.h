#pragma once

#include <cstdint>

#include "kernel/text/VString.h"

class VLock;
class QvxKlySocketBackend;
class QvxKlySocketFactory;

// The profiler's TCP socket: a listener that becomes the connection to the one client it
// accepts, or a client of a given address. Another thread may Close it while its owner
// waits in Accept; the optional lock is held around creating and closing.
class QvxKlySocket
{
public:
    // A null factory takes the default one.
    QvxKlySocket(bool startLibrary, QvxKlySocketFactory* factory);
    ~QvxKlySocket();
    QvxKlySocket(const QvxKlySocket&) = delete;
    QvxKlySocket& operator=(const QvxKlySocket&) = delete;

    void SetLock(VLock* lock) { m_lock = lock; }
    // The address a listener binds to, dotted IPv4 text; null (the default) for any.
    void SetBindAddress(const char* address) { m_bindAddress = address ? address : ""; }

    // With a null address, listens on the port (0: one the system chooses, see
    // GetLocalPort) with a backlog of 1; otherwise connects to the address and port. A
    // report text, when given, says what happened. Every failure closes the socket.
    bool Create(const char* address, int port, VString* report = nullptr);
    // Waits for a client (listener) or succeeds at once (client).
    bool Accept();
    // Bytes sent, 0 when there is no room now, -1 on error.
    int32_t Send(const void* data, int32_t count);
    // Bytes received, 0 when none.
    int32_t Receive(void* buffer, int32_t count);
    bool SetBlocking(bool blocking);
    bool IsValid();
    bool IsBroken();
    int GetLocalPort();
    void Close();

private:
    QvxKlySocketFactory* m_factory;
    QvxKlySocketBackend* m_backend;
    bool m_listener = false;
    bool m_startedLibrary = false;
    VLock* m_lock = nullptr;
    VString m_bindAddress;
};

// The profiler's UDP socket: a sender of announcements or a receiver on a port.
class QvxKlyDatagramSocket
{
public:
    QvxKlyDatagramSocket(bool startLibrary, QvxKlySocketFactory* factory);
    ~QvxKlyDatagramSocket();
    QvxKlyDatagramSocket(const QvxKlyDatagramSocket&) = delete;
    QvxKlyDatagramSocket& operator=(const QvxKlyDatagramSocket&) = delete;

    // As sender: datagrams go to the port at `address` (null: the broadcast address,
    // with broadcasting switched on). As receiver: binds to the port at `address`
    // (null: any) and does not block.
    bool Open(int port, bool sender, const char* address = nullptr);
    int32_t SendTo(const void* data, int32_t count);
    // Bytes received, 0 when none.
    int32_t ReceiveFrom(void* buffer, int32_t count);
    void GetPeerAddress(uint32_t* port, uint32_t* address, char* name, size_t nameSize);
    int GetLocalPort();
    void Close();

private:
    QvxKlySocketFactory* m_factory;
    QvxKlySocketBackend* m_backend;
    bool m_startedLibrary = false;
};
