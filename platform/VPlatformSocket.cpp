/*
 * Wraps the system's IPv4 socket calls so that callers deal in host-order addresses, integers and
 * booleans. Addresses go in through ToSockaddr and come out through FromSockaddr, and the four
 * transfer calls send their result through Transferred. A failed socket call saves errno in a
 * variable of its thread, which LastError reads. Success does not reset it, so it tells something
 * only right after a call that reported failure. ParseIPv4 and LookUpName report failure by their
 * result alone.
 */
#include "platform/VPlatformSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace
{
thread_local int t_lastError = 0;

// Answers false so that a caller can write "call == 0 || Fail()". It must run straight after the
// failed call, before anything else changes errno.
bool Fail()
{
    t_lastError = errno;
    return false;
}

sockaddr_in ToSockaddr(const VPlatformSocket::Address& address)
{
    sockaddr_in sa;
    // Clears the padding bytes of the structure as well as the fields set below.
    std::memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_port = htons(address.port);
    sa.sin_addr.s_addr = htonl(address.ip);
    return sa;
}

void FromSockaddr(const sockaddr_in& sa, VPlatformSocket::Address* address)
{
    // A null address means the caller does not want it.
    if (!address)
        return;
    address->ip = ntohl(sa.sin_addr.s_addr);
    address->port = ntohs(sa.sin_port);
}

// Turns the result of a transfer call into a byte count, kWouldBlock or kError. An interrupted
// call counts as kWouldBlock, so the caller tries again later. The error code is saved in that
// case too.
int Transferred(ssize_t result)
{
    if (result >= 0)
        return int(result);
    t_lastError = errno;
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? VPlatformSocket::kWouldBlock
                                                                     : VPlatformSocket::kError;
}

// Keeps the byte count within an int, so the cast in Transferred cannot overflow. A larger request
// is cut to 0x7FFFFFFF bytes, and the caller goes on from the count it gets back.
size_t Clamp(size_t count) { return count > 0x7FFFFFFF ? 0x7FFFFFFF : count; }
}

int VPlatformSocket::CreateTcp()
{
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (s < 0)
        Fail();
    return s < 0 ? kInvalidSocket : s;
}

int VPlatformSocket::CreateUdp()
{
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (s < 0)
        Fail();
    return s < 0 ? kInvalidSocket : s;
}

bool VPlatformSocket::SetReuseAddress(int socket)
{
    int on = 1;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 || Fail();
}

bool VPlatformSocket::Bind(int socket, const Address& address)
{
    sockaddr_in sa = ToSockaddr(address);
    return ::bind(socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 || Fail();
}

bool VPlatformSocket::Listen(int socket, int backlog) { return ::listen(socket, backlog) == 0 || Fail(); }

bool VPlatformSocket::Connect(int socket, const Address& address)
{
    sockaddr_in sa = ToSockaddr(address);
    // On a non-blocking socket a TCP connect usually answers false with EINPROGRESS in LastError,
    // while the connection is still being made.
    while (::connect(socket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
    {
        if (errno != EINTR)
            return Fail();
    }
    return true;
}

int VPlatformSocket::Accept(int socket, Address* peer)
{
    sockaddr_in sa;
    socklen_t length = sizeof sa;
    int accepted;
    // The close-on-exec flag is not taken over from the listener, so it is asked for here; without
    // it a program started later would inherit the connection.
    do
        accepted = ::accept4(socket, reinterpret_cast<sockaddr*>(&sa), &length, SOCK_CLOEXEC);
    while (accepted < 0 && errno == EINTR);
    if (accepted < 0)
    {
        Fail();
        return kInvalidSocket;
    }
    FromSockaddr(sa, peer);
    return accepted;
}

int VPlatformSocket::Send(int socket, const void* data, size_t count)
{
    return Transferred(::send(socket, data, Clamp(count), MSG_NOSIGNAL));
}

int VPlatformSocket::Receive(int socket, void* buffer, size_t count, bool* closed)
{
    const ssize_t result = ::recv(socket, buffer, Clamp(count), 0);
    // A request for 0 bytes also yields 0, which says nothing about the peer, so only a request
    // with room counts as closed. After an error this is false.
    if (closed)
        *closed = result == 0 && count > 0;
    return Transferred(result);
}

int VPlatformSocket::SendTo(int socket, const void* data, size_t count, const Address& to)
{
    sockaddr_in sa = ToSockaddr(to);
    return Transferred(::sendto(socket, data, Clamp(count), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa));
}

int VPlatformSocket::ReceiveFrom(int socket, void* buffer, size_t count, Address* from)
{
    sockaddr_in sa;
    socklen_t length = sizeof sa;
    std::memset(&sa, 0, sizeof sa);
    const int result = Transferred(::recvfrom(socket, buffer, Clamp(count), 0, reinterpret_cast<sockaddr*>(&sa), &length));
    // An empty datagram gives 0 and, like a failed call, leaves `from` as it was.
    if (result > 0)
        FromSockaddr(sa, from);
    return result;
}

bool VPlatformSocket::SetBlocking(int socket, bool blocking)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
        return Fail();
    // Changes only the one bit and writes the other status flags back as they were read.
    const int wanted = blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK;
    return ::fcntl(socket, F_SETFL, wanted) == 0 || Fail();
}

bool VPlatformSocket::SetBroadcast(int socket, bool on)
{
    int value = on ? 1 : 0;
    return ::setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0 || Fail();
}

bool VPlatformSocket::GetLocalAddress(int socket, Address* address)
{
    sockaddr_in sa;
    socklen_t length = sizeof sa;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        return Fail();
    FromSockaddr(sa, address);
    return true;
}

void VPlatformSocket::Close(int socket)
{
    // Lets a caller close kInvalidSocket without checking first.
    if (socket < 0)
        return;
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
}

int VPlatformSocket::LastError() { return t_lastError; }

bool VPlatformSocket::ParseIPv4(const char* text, uint32_t* ip)
{
    in_addr parsed;
    // inet_pton wants all four decimal parts, so "127.1" is refused. On failure `ip` is not
    // written.
    if (!text || ::inet_pton(AF_INET, text, &parsed) != 1)
        return false;
    *ip = ntohl(parsed.s_addr);
    return true;
}

int VPlatformSocket::LookUpName(uint32_t ip, char* name, size_t size)
{
    // The codes of this function are the EAI_ values of getnameinfo, not errno values, and
    // LastError does not change.
    if (!name || size == 0)
        return EAI_FAIL;
    // Covers the whole 127.x.x.x block: 0x7F000001 >> 24 is 127.
    if ((ip >> 24) == 127)
    {
        std::strncpy(name, "localhost", size - 1);
        // strncpy writes no terminator when it cuts the text: a size of 5 copies "loca", and this
        // line ends it.
        name[size - 1] = 0;
        return 0;
    }
    sockaddr_in sa = ToSockaddr(Address{ip, 0});
    char service[32];
    // Without NI_NAMEREQD an address that has no name still succeeds and is given as digits.
    const int result = ::getnameinfo(reinterpret_cast<sockaddr*>(&sa), sizeof sa, name, socklen_t(size), service,
                                     sizeof service, NI_NOFQDN);
    // On failure the buffer's content is not defined by the call, so it is made an empty string.
    if (result != 0)
        name[0] = 0;
    return result;
}

bool VPlatformSocket::IsLocalAddress(uint32_t ip)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return Fail();
    bool found = false;
    for (ifaddrs* entry = list; entry && !found; entry = entry->ifa_next)
    {
        // An interface may have no address at all, and the list also holds other families, so both
        // are checked before the cast.
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET)
            found = ntohl(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr) == ip;
    }
    ::freeifaddrs(list);
    return found;
}
