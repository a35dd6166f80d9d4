/*
 * Connects a test to the profiler's server side inside one process. A Factory makes Backends that
 * share one Network: a backend's Listen opens it, the test's Connect leaves a Link there, and the
 * backend's Accept takes that link. After that the backend sends into the link's toClient pipe and
 * receives from its toServer pipe. The Factory and its backends keep plain pointers to the
 * Network, so it must outlive them. Where two locks nest, the backend's own mutex is taken before
 * the network's or the link's.
 */
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "profiler/QvxKlySocketBackend.h"

// Sockets without a network, to show that the profiler's connection works through any
// backend its factory makes. A MemoryNetwork has one listening place; a test "connects"
// by taking a MemoryLink, two byte pipes between it and the accepted backend.
namespace KlyMemory
{
// Closing is just a flag beside the bytes: what was queued before it can still be read, and
// neither Write nor Read looks at it.
struct Pipe
{
    std::deque<uint8_t> bytes;
    bool closed = false;
};

struct Link
{
    // One lock guards both pipes, including their closed flags, so code that touches a flag
    // directly must hold it too.
    std::mutex mutex;
    Pipe toServer;
    Pipe toClient;

    void Write(Pipe& pipe, const void* data, size_t count)
    {
        std::lock_guard<std::mutex> guard(mutex);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        pipe.bytes.insert(pipe.bytes.end(), p, p + count);
    }
    // Does not wait for data. With 5 bytes queued, reads of 3 return 3, then 2, then 0, so 0 means
    // nothing is there yet and says nothing about closing.
    size_t Read(Pipe& pipe, void* buffer, size_t count)
    {
        std::lock_guard<std::mutex> guard(mutex);
        size_t n = 0;
        for (; n < count && !pipe.bytes.empty(); ++n)
        {
            static_cast<uint8_t*>(buffer)[n] = pipe.bytes.front();
            pipe.bytes.pop_front();
        }
        return n;
    }
};

class Network
{
public:
    // Waits until the server listens, then hands it a new link.
    std::shared_ptr<Link> Connect(int timeoutMs)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is checked before waiting, so a server that already listens is found at
        // once, and a wake-up for another reason does not end the wait early.
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_listening; }))
            return nullptr;
        m_pending = std::make_shared<Link>();
        // Connect and Accept wait on the same condition variable for different things, so all
        // waiters are woken and each checks its own condition.
        m_changed.notify_all();
        return m_pending;
    }
    void Listen(bool on)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_listening = on;
        m_changed.notify_all();
    }
    // Blocks until a link comes or listening ends.
    std::shared_ptr<Link> Accept()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A pending link wins over the end of listening, so it is still handed out after
        // Listen(false). Without either a link or a listener this returns null at once.
        m_changed.wait(lock, [&] { return m_pending || !m_listening; });
        std::shared_ptr<Link> link = std::move(m_pending);
        m_pending = nullptr;
        // One Listen admits one link. The server has to listen again before a later Connect can
        // succeed.
        m_listening = false;
        return link;
    }
    // Goes up with StartLibrary and down with StopLibrary, so a balanced run ends at 0. Being
    // atomic, it can be read without the network's lock.
    std::atomic<int> libraryUses{0};
    std::atomic<int> backendsMade{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_listening = false;
    std::shared_ptr<Link> m_pending;
};

class Backend : public QvxKlySocketBackend
{
public:
    explicit Backend(Network* network) : m_network(network) {}
    bool CreateTcp() override { return Validate(); }
    bool CreateUdp() override { return Validate(); }
    bool Bind() override { return IsValid(); }
    bool Validate()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_valid = true;
    }
    bool Listen(int) override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_listener = true;
        m_network->Listen(true);
        return true;
    }
    bool Connect() override { return false; }
    bool Accept() override
    {
        // The wait happens before m_mutex is taken. Holding it here would block Close, which needs
        // it to end the listening and so wake this very wait.
        std::shared_ptr<Link> link = m_network->Accept();
        std::lock_guard<std::mutex> guard(m_mutex);
        m_link = link;
        m_listener = false;
        return m_link != nullptr;
    }
    int32_t Send(const void* data, int32_t count) override
    {
        std::shared_ptr<Link> link = CurrentLink();
        if (!link)
            return -1;
        link->Write(link->toClient, data, size_t(count));
        return count;
    }
    int32_t Receive(void* buffer, int32_t count) override
    {
        std::shared_ptr<Link> link = CurrentLink();
        // Tells "no link" (-1) from "linked, but no bytes yet" (0).
        return link ? int32_t(link->Read(link->toServer, buffer, size_t(count))) : -1;
    }
    int32_t SendTo(const void*, int32_t count) override { return count; }
    int32_t ReceiveFrom(void*, int32_t) override { return 0; }
    void SetAddressAny(int) override {}
    void SetBroadcastAddress(int) override {}
    bool SetAddress(int, const char*) override { return true; }
    bool SetBlocking(bool) override { return true; }
    bool SetBroadcast(bool) override { return true; }
    void GetPeerAddress(uint32_t* port, uint32_t* address, char* name, size_t size) override
    {
        if (port)
            *port = 0;
        if (address)
            *address = 0;
        if (name && size)
            name[0] = 0;
    }
    int GetLocalPort() override { return 7534; }
    bool Close() override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_valid = false;
        // Just the backend that is still listening may end it. Closing an accepted connection must
        // not switch off another backend that listens on the shared network.
        if (m_listener)
            m_network->Listen(false);
        m_listener = false;
        if (m_link)
        {
            std::lock_guard<std::mutex> guard(m_link->mutex);
            m_link->toClient.closed = true;
        }
        // Cleared after the block above has released the link's lock. Dropping the last reference
        // inside it would destroy a mutex that is still held.
        m_link = nullptr;
        return true;
    }
    bool StartLibrary() override
    {
        ++m_network->libraryUses;
        return true;
    }
    void StopLibrary() override { --m_network->libraryUses; }
    int32_t LastError() override { return 0; }
    bool IsValid() override
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_valid;
    }
    // Reports the client end's flag: a test sets toServer.closed to play a peer that went away. A
    // backend without a link does not count as broken.
    bool IsBroken() override
    {
        std::shared_ptr<Link> link = CurrentLink();
        if (!link)
            return false;
        std::lock_guard<std::mutex> guard(link->mutex);
        return link->toServer.closed;
    }

private:
    // Hands out a shared reference, so the link stays alive for the caller even if Close drops
    // m_link meanwhile, and m_mutex is not held during the transfer.
    std::shared_ptr<Link> CurrentLink()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_link;
    }

    std::mutex m_mutex;
    Network* m_network;
    std::shared_ptr<Link> m_link;
    bool m_valid = false;
    bool m_listener = false;
};

class Factory : public QvxKlySocketFactory
{
public:
    explicit Factory(Network* network) : m_network(network) {}
    QvxKlySocketBackend* Create() override
    {
        ++m_network->backendsMade;
        return new Backend(m_network);
    }
    // Takes back what Create allocated; a backend is owned by whoever asked for it until then.
    void Destroy(QvxKlySocketBackend* backend) override { delete backend; }

private:
    Network* m_network;
};
}
