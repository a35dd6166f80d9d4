#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"
#include "platform/VPlatformSocket.h"
#include "profiler/QvxKlySocketBackend.h"

// The default socket backend, over the platform's sockets. Host names of peers are
// looked up once per address and kept.
class QvxKlyPosixSocketBackend : public QvxKlySocketBackend
{
public:
    ~QvxKlyPosixSocketBackend() override;

    bool CreateTcp() override;
    bool CreateUdp() override;
    bool Bind() override;
    bool Listen(int backlog) override;
    bool Connect() override;
    bool Accept() override;
    int32_t Send(const void* data, int32_t count) override;
    int32_t Receive(void* buffer, int32_t count) override;
    int32_t SendTo(const void* data, int32_t count) override;
    int32_t ReceiveFrom(void* buffer, int32_t count) override;
    void SetAddressAny(int port) override;
    void SetBroadcastAddress(int port) override;
    bool SetAddress(int port, const char* text) override;
    bool SetBlocking(bool blocking) override;
    bool SetBroadcast(bool on) override;
    void GetPeerAddress(uint32_t* port, uint32_t* address, char* name, size_t nameSize) override;
    int GetLocalPort() override;
    bool Close() override;
    bool StartLibrary() override;
    void StopLibrary() override;
    int32_t LastError() override;
    bool IsValid() override { return m_socket.load() != VPlatformSocket::kInvalidSocket; }
    bool IsBroken() override { return m_broken.load(); }

    // The process-wide start-up count (tests).
    static int32_t LibraryUseCount();

private:
    void StoreAddress(int port, uint32_t ip, bool valid);

    VPlatformSocket::Address m_address;
    bool m_addressValid = false;
    bool m_tcp = false;
    // The connection's shutdown closes the socket from another thread while the socket
    // thread may be waiting in accept.
    std::atomic<int> m_socket{VPlatformSocket::kInvalidSocket};
    std::atomic<bool> m_broken{false};
    int32_t m_lastError = 0;
    VHashSet<uint32_t, VString> m_peerNames;
};
