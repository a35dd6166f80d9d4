/*
 * Joins a test's client to a socket backend through byte queues in memory. Connect waits for a
 * listening backend, leaves a new Link pending and wakes Accept, which moves the link into the
 * backend. From then on Send fills toClient and Receive empties toServer, both under the link's
 * own mutex. A backend may take the network's or the link's mutex while holding its own, so code
 * holding either of those must not call back into the backend.
 */
#include "tests/support/KlyMemorySockets.h"

#include <chrono>

namespace KlyMemory
{
void Link::Write(Pipe& pipe, const void* data, size_t count)
{
    std::lock_guard<std::mutex> guard(mutex);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    pipe.bytes.insert(pipe.bytes.end(), p, p + count);
}

size_t Link::Read(Pipe& pipe, void* buffer, size_t count)
{
    std::lock_guard<std::mutex> guard(mutex);
    size_t n = 0;
    // Does not wait: an empty pipe gives 0, and fewer bytes than asked for are a normal result.
    for (; n < count && !pipe.bytes.empty(); ++n)
    {
        static_cast<uint8_t*>(buffer)[n] = pipe.bytes.front();
        pipe.bytes.pop_front();
    }
    return n;
}

std::shared_ptr<Link> Network::Connect(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_listening; }))
        return nullptr;
    m_pending = std::make_shared<Link>();
    m_changed.notify_all();
    return m_pending;
}

void Network::Listen(bool on)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_listening = on;
    m_changed.notify_all();
}

std::shared_ptr<Link> Network::Accept()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A pending link wins over the end of listening, so a client that connected just before
    // Listen(false) is still handed over. Null comes back only when listening ended with nobody
    // waiting.
    m_changed.wait(lock, [&] { return m_pending || !m_listening; });
    std::shared_ptr<Link> link = std::move(m_pending);
    m_pending = nullptr;
    // Each Listen serves one link; the next Connect waits until a backend listens again.
    m_listening = false;
    return link;
}

void Network::Record(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_recorded.push_back(entry);
}

std::vector<std::string> Network::Recorded()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_recorded;
}

bool Backend::Validate()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_valid = true;
}

bool Backend::Listen(int)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_listener = true;
    m_network->Listen(true);
    return true;
}

bool Backend::Accept()
{
    // Waits without holding m_mutex. Close needs that mutex to end the listening, so holding it
    // here would leave both threads stuck.
    std::shared_ptr<Link> link = m_network->Accept();
    std::lock_guard<std::mutex> guard(m_mutex);
    m_link = link;
    m_listener = false;
    return m_link != nullptr;
}

int32_t Backend::Send(const void* data, int32_t count)
{
    // The local shared_ptr keeps the link alive through the write even if Close drops m_link
    // meanwhile.
    std::shared_ptr<Link> link = CurrentLink();
    if (!link)
        return -1;
    link->Write(link->toClient, data, size_t(count));
    return count;
}

int32_t Backend::Receive(void* buffer, int32_t count)
{
    std::shared_ptr<Link> link = CurrentLink();
    return link ? int32_t(link->Read(link->toServer, buffer, size_t(count))) : -1;
}

int32_t Backend::SendTo(const void*, int32_t count)
{
    std::string address;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        address = m_address;
    }
    m_network->Record("sent to " + address);
    return count;
}

void Backend::SetAddressText(const std::string& address)
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_address = address;
    }
    m_network->Record(address);
}

void Backend::SetAddressAny(int port) { SetAddressText("any:" + std::to_string(port)); }

void Backend::SetBroadcastAddress(int port) { SetAddressText("broadcast:" + std::to_string(port)); }

bool Backend::SetAddress(int port, const char* text)
{
    // A null text is still recorded: port 80 gives ":80", and the call returns false.
    SetAddressText(std::string(text ? text : "") + ":" + std::to_string(port));
    return text != nullptr;
}

void Backend::GetPeerAddress(uint32_t* port, uint32_t* address, char* name, size_t size)
{
    if (port)
        *port = 0;
    if (address)
        *address = 0;
    if (name && size)
        name[0] = 0;
}

bool Backend::Close()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_valid = false;
    // Wakes an Accept that is blocked on another thread. The m_listener test keeps a backend that
    // is not listening from ending the listening of another one on the same network.
    if (m_listener)
        m_network->Listen(false);
    m_listener = false;
    if (m_link)
    {
        std::lock_guard<std::mutex> linkGuard(m_link->mutex);
        // Only the flag changes; bytes already queued for the client can still be read.
        m_link->toClient.closed = true;
    }
    m_link = nullptr;
    return true;
}

bool Backend::StartLibrary()
{
    ++m_network->libraryUses;
    return true;
}

bool Backend::IsValid()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_valid;
}

bool Backend::IsBroken()
{
    std::shared_ptr<Link> link = CurrentLink();
    // A backend without a link counts as not broken; with one, the closed mark on toServer
    // decides.
    if (!link)
        return false;
    std::lock_guard<std::mutex> guard(link->mutex);
    return link->toServer.closed;
}

std::shared_ptr<Link> Backend::CurrentLink()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_link;
}

QvxKlySocketBackend* Factory::Create()
{
    ++m_network->backendsMade;
    return new Backend(m_network);
}
}
