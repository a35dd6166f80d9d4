#pragma once

#include <cstddef>
#include <cstdint>

// IPv4 sockets over the operating system's socket interface. A socket is an integer
// handle, kInvalidSocket when there is none. Addresses and ports are in host order.
// Nothing here raises a signal: a send to a peer that has gone answers an error
// instead of SIGPIPE.
namespace VPlatformSocket
{
constexpr int kInvalidSocket = -1;
constexpr uint32_t kAnyAddress = 0;
constexpr uint32_t kBroadcastAddress = 0xFFFFFFFFu;
constexpr uint32_t kLoopbackAddress = 0x7F000001u;

struct Address
{
    uint32_t ip = 0;
    uint16_t port = 0;
};

// Results of Send, Receive, SendTo and ReceiveFrom besides a positive byte count.
enum : int
{
    kWouldBlock = 0,
    kError = -1,
};

int CreateTcp();
int CreateUdp();
// Lets a listener bind again at once after a lost client (no wait for TIME_WAIT).
bool SetReuseAddress(int socket);
bool Bind(int socket, const Address& address);
bool Listen(int socket, int backlog);
bool Connect(int socket, const Address& address);
// The accepted socket, or kInvalidSocket; `peer` gets the client's address.
int Accept(int socket, Address* peer);
// Bytes moved, kWouldBlock when a non-blocking socket has no room or no data, kError
// otherwise. Receive answers 0 as well when the peer has closed its side; `closed`
// (when given) tells the two apart.
int Send(int socket, const void* data, size_t count);
int Receive(int socket, void* buffer, size_t count, bool* closed = nullptr);
int SendTo(int socket, const void* data, size_t count, const Address& to);
int ReceiveFrom(int socket, void* buffer, size_t count, Address* from);
bool SetBlocking(int socket, bool blocking);
bool SetBroadcast(int socket, bool on);
// The address the socket is bound to (after binding to port 0, the port chosen).
bool GetLocalAddress(int socket, Address* address);
// Ends both directions first, which wakes a thread blocked in accept or recv on the
// socket; then releases the handle.
void Close(int socket);
// The error code of the last failed call on this thread (0 when none).
int LastError();
// Dotted IPv4 text ("127.0.0.1"); false for anything else.
bool ParseIPv4(const char* text, uint32_t* ip);
// The host name of an address without its domain, NUL-terminated in `name`; the
// answer is the system's error code, 0 on success. Loopback addresses answer
// "localhost" without asking any resolver.
int LookUpName(uint32_t ip, char* name, size_t size);
// Whether the address belongs to one of this host's network interfaces (read from the
// interfaces themselves, not from a name lookup).
bool IsLocalAddress(uint32_t ip);
}
