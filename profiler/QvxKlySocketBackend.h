#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/heap/VHeapObject.h"

// The profiler's view of one socket, IPv4 only. A backend holds at most one socket and
// one stored address, which Bind, Connect and SendTo use; Accept replaces a listening
// socket by the accepted one. A host may supply its own backends through a factory; the
// default one is QvxKlyPosixSocketBackend.
class QvxKlySocketBackend : public VHeapObject
{
public:
    ~QvxKlySocketBackend() override = default;

    virtual bool CreateTcp() = 0;
    virtual bool CreateUdp() = 0;
    virtual bool Bind() = 0;
    virtual bool Listen(int backlog) = 0;
    virtual bool Connect() = 0;
    virtual bool Accept() = 0;
    // Bytes sent; 0 when a non-blocking socket has no room; -1 on error or without a socket.
    virtual int32_t Send(const void* data, int32_t count) = 0;
    // Bytes received, 0 or -1 (nothing to read, closed by the peer, error, no socket).
    virtual int32_t Receive(void* buffer, int32_t count) = 0;
    virtual int32_t SendTo(const void* data, int32_t count) = 0;
    // Stores the sender's address.
    virtual int32_t ReceiveFrom(void* buffer, int32_t count) = 0;
    virtual void SetAddressAny(int port) = 0;
    virtual void SetBroadcastAddress(int port) = 0;
    // Dotted IPv4 text; false (and no usable address) for any other text.
    virtual bool SetAddress(int port, const char* text) = 0;
    virtual bool SetBlocking(bool blocking) = 0;
    virtual bool SetBroadcast(bool on) = 0;
    // The port and IPv4 address (host order) of the last peer, and when a buffer is
    // given its host name. A peer on this host answers 127.0.0.1.
    virtual void GetPeerAddress(uint32_t* port, uint32_t* address, char* name, size_t nameSize) = 0;
    // The port the socket is bound to (the one chosen when bound to port 0), or 0.
    virtual int GetLocalPort() = 0;
    virtual bool Close() = 0;
    // The socket library's process-wide start-up count.
    virtual bool StartLibrary() = 0;
    virtual void StopLibrary() = 0;
    virtual int32_t LastError() = 0;
    virtual bool IsValid() = 0;
    // Whether the peer has gone: it closed its side or the connection was reset.
    virtual bool IsBroken() = 0;
};

// Makes and takes back backends.
class QvxKlySocketFactory
{
public:
    virtual ~QvxKlySocketFactory() = default;
    virtual QvxKlySocketBackend* Create() = 0;
    virtual void Destroy(QvxKlySocketBackend* backend) = 0;

    // The factory of the operating system's sockets.
    static QvxKlySocketFactory* Default();
};
