#pragma once

// Sockets without a network, to show that the profiler's connection works through any
// backend its factory makes. A Network has one listening place; a test "connects" by
// taking a Link, two byte pipes between it and the accepted backend. The network also
// records every address its backends are given and every datagram they send, so that a
// test can see where a connection would have reached.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "profiler/QvxKlySocketBackend.h"

namespace KlyMemory
{
struct Pipe
{
    std::deque<uint8_t> bytes;
    bool closed = false;
};

struct Link
{
    std::mutex mutex;
    Pipe toServer;
    Pipe toClient;

    void Write(Pipe& pipe, const void* data, size_t count);
    size_t Read(Pipe& pipe, void* buffer, size_t count);
};

class Network
{
public:
    // Waits until the server listens, then hands it a new link.
    std::shared_ptr<Link> Connect(int timeoutMs);
    void Listen(bool on);
    // Blocks until a link comes or listening ends.
    std::shared_ptr<Link> Accept();

    // Each address given to a backend, as "any:PORT", "broadcast:PORT" or "TEXT:PORT",
    // and each datagram sent as "sent to " and the last address of its backend.
    void Record(const std::string& entry);
    std::vector<std::string> Recorded();

    std::atomic<int> libraryUses{0};
    std::atomic<int> backendsMade{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_listening = false;
    std::shared_ptr<Link> m_pending;
    std::vector<std::string> m_recorded;
};

class Backend : public QvxKlySocketBackend
{
public:
    explicit Backend(Network* network) : m_network(network) {}
    bool CreateTcp() override { return Validate(); }
    bool CreateUdp() override { return Validate(); }
    bool Bind() override { return IsValid(); }
    bool Listen(int backlog) override;
    bool Connect() override { return false; }
    bool Accept() override;
    int32_t Send(const void* data, int32_t count) override;
    int32_t Receive(void* buffer, int32_t count) override;
    int32_t SendTo(const void* data, int32_t count) override;
    int32_t ReceiveFrom(void*, int32_t) override { return 0; }
    void SetAddressAny(int port) override;
    void SetBroadcastAddress(int port) override;
    bool SetAddress(int port, const char* text) override;
    bool SetBlocking(bool) override { return true; }
    bool SetBroadcast(bool) override { return true; }
    void GetPeerAddress(uint32_t* port, uint32_t* address, char* name, size_t size) override;
    int GetLocalPort() override { return 7534; }
    bool Close() override;
    bool StartLibrary() override;
    void StopLibrary() override { --m_network->libraryUses; }
    int32_t LastError() override { return 0; }
    bool IsValid() override;
    bool IsBroken() override;

private:
    bool Validate();
    void SetAddressText(const std::string& address);
    std::shared_ptr<Link> CurrentLink();

    std::mutex m_mutex;
    Network* m_network;
    std::shared_ptr<Link> m_link;
    std::string m_address;
    bool m_valid = false;
    bool m_listener = false;
};

class Factory : public QvxKlySocketFactory
{
public:
    explicit Factory(Network* network) : m_network(network) {}
    QvxKlySocketBackend* Create() override;
    void Destroy(QvxKlySocketBackend* backend) override { delete backend; }

private:
    Network* m_network;
};
}
