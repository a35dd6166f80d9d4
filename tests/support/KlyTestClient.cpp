/*
 * Builds, sends, receives and decodes the profiler's frames for tests. Outgoing messages pass
 * through Frame, optionally Compressed, and SendRaw. Incoming bytes are gathered by Pump in
 * m_buffer until Receive can cut off one whole frame for Decode, which unpacks a compressed frame
 * and parses the one inside. The socket is non-blocking, so the waiting loops rely on short sleeps
 * and a deadline or a limit on tries.
 */
#include "tests/support/KlyTestClient.h"

#include <zlib.h>

#include <chrono>
#include <thread>

namespace
{
// Puts the low byte first whatever the host's byte order: 0A 00 00 00 reads as 10.
uint32_t ReadU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Frames longer than this are taken for garbage.
constexpr uint32_t kFrameCap = 64u << 20;
}

uint32_t KlyTestClient::Message::U32(size_t& at) const
{
    uint32_t v = 0;
    // Missing bytes count as zero, so a body ending in 01 02 reads as 0x0201. The offset still
    // moves by 4 and may pass the end, which callers have to check before subtracting it from the
    // size.
    for (size_t i = 0; i < 4 && at + i < body.size(); ++i)
        v |= uint32_t(body[at + i]) << (8 * i);
    at += 4;
    return v;
}

std::string KlyTestClient::Message::Text(size_t& at) const
{
    const uint32_t n = U32(at);
    // The first test keeps `body.size() - at` from wrapping when U32 has moved past the end.
    if (at > body.size() || n > body.size() - at)
        return "<overrun>";
    std::string s(body.begin() + long(at), body.begin() + long(at + n));
    at += n;
    return s;
}

bool KlyTestClient::Connect(uint16_t port)
{
    Close();
    m_socket = VPlatformSocket::CreateTcp();
    if (m_socket == VPlatformSocket::kInvalidSocket)
        return false;
    if (!VPlatformSocket::Connect(m_socket, {VPlatformSocket::kLoopbackAddress, port}))
    {
        Close();
        return false;
    }
    // Done after connecting, so the connect itself is made on a socket still in its initial mode.
    VPlatformSocket::SetBlocking(m_socket, false);
    // Bytes left from an earlier connection would otherwise be taken for the start of the first
    // frame.
    m_buffer.clear();
    m_closedByPeer = false;
    return true;
}

void KlyTestClient::Close()
{
    if (m_socket != VPlatformSocket::kInvalidSocket)
        VPlatformSocket::Close(m_socket);
    m_socket = VPlatformSocket::kInvalidSocket;
}

KlyTestClient::Bytes KlyTestClient::Frame(uint8_t kind, uint32_t version, const Bytes& body)
{
    Bytes out;
    // The length counts its own 4 bytes: 4 + 1 + 4 makes 9, and the extra byte makes 10. A 2-byte
    // body at version 22 gives 12.
    const uint32_t length = (version >= 22 ? 10 : 9) + uint32_t(body.size());
    PutU32(out, length);
    out.push_back(kind);
    PutU32(out, version);
    if (version >= 22)
        out.push_back(3);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

KlyTestClient::Bytes KlyTestClient::Compressed(const Bytes& frame, uint32_t version)
{
    // compressBound gives the worst case; compress2 then sets `size` to what it really used, and
    // the buffer is cut to that.
    uLongf size = compressBound(uLong(frame.size()));
    Bytes data(size);
    if (compress2(data.data(), &size, frame.data(), uLong(frame.size()), 1) != Z_OK)
        return {};
    data.resize(size);
    // The body of a kind 15 frame is the compressed size, then the zlib data.
    Bytes body;
    PutU32(body, uint32_t(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    return Frame(15, version, body);
}

void KlyTestClient::PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

bool KlyTestClient::SendRaw(const Bytes& bytes)
{
    size_t done = 0;
    // Partial sends are continued from `done`. A peer that stops reading costs one try and about 1
    // ms each time, so the loop gives up after roughly two seconds at least.
    for (int tries = 0; done < bytes.size() && tries < 2000; ++tries)
    {
        const int n = VPlatformSocket::Send(m_socket, bytes.data() + done, bytes.size() - done);
        if (n < 0)
            return false;
        if (n == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done += size_t(n);
    }
    return done == bytes.size();
}

bool KlyTestClient::Send(uint8_t kind, uint32_t version, const Bytes& body, bool compress)
{
    Bytes frame = Frame(kind, version, body);
    return SendRaw(compress ? Compressed(frame, version) : frame);
}

bool KlyTestClient::Receive(Message* out, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (m_buffer.size() >= 4)
        {
            const uint32_t length = ReadU32(m_buffer.data());
            // Less than 9 cannot hold a header. The bad bytes stay in the buffer, so later calls
            // fail too until it is cleared.
            if (length < 9 || length > kFrameCap)
                return false;
            if (m_buffer.size() >= length)
            {
                Bytes frame(m_buffer.begin(), m_buffer.begin() + length);
                // Only this frame is removed; bytes of following frames wait for the next call.
                m_buffer.erase(m_buffer.begin(), m_buffer.begin() + length);
                return Decode(frame, out);
            }
        }
        // Reached only when no whole frame is buffered, so frames that came before the server
        // closed are still delivered first.
        if (!Pump())
            return false;
        if (std::chrono::steady_clock::now() > end)
            return false;
    }
}

bool KlyTestClient::WaitClosed(int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        // Unread messages are thrown away, as only the closing matters here.
        m_buffer.clear();
        if (!Pump())
            return m_closedByPeer;
    }
    return false;
}

int KlyTestClient::Drain(int timeoutMs)
{
    int total = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end && Pump())
    {
        // The first round also counts bytes an earlier Receive left in the buffer.
        total += int(m_buffer.size());
        m_buffer.clear();
    }
    return total;
}

bool KlyTestClient::Pump()
{
    uint8_t chunk[4096];
    bool closed = false;
    const int n = VPlatformSocket::Receive(m_socket, chunk, sizeof chunk, &closed);
    if (closed || n < 0)
    {
        m_closedByPeer = true;
        return false;
    }
    if (n > 0)
        m_buffer.insert(m_buffer.end(), chunk, chunk + n);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

bool KlyTestClient::DecodePlain(const Bytes& frame, Message* out)
{
    if (frame.size() < 9 || ReadU32(frame.data()) != frame.size())
        return false;
    out->kind = frame[4];
    out->version = ReadU32(frame.data() + 5);
    // The version decides the header size, so a 9-byte frame is whole at version 21 but refused at
    // version 22.
    const size_t header = out->version >= 22 ? 10 : 9;
    if (frame.size() < header)
        return false;
    out->body.assign(frame.begin() + long(header), frame.end());
    return true;
}

bool KlyTestClient::Decode(const Bytes& frame, Message* out)
{
    if (!DecodePlain(frame, out))
        return false;
    out->compressed = false;
    out->outerVersion = out->version;
    if (out->kind != 15)
        return true;
    size_t at = 0;
    const uint32_t n = out->U32(at);
    if (at > out->body.size() || n > out->body.size() - at)
        return false;
    // The unpacked size is not in the frame, so the buffer grows fourfold from 64 KB while zlib
    // reports it too small. Five steps reach 64 MB, which equals kFrameCap, and there the loop
    // gives up.
    Bytes inflated(1u << 16);
    for (;;)
    {
        // Set anew in each round, because uncompress overwrites it.
        uLongf size = uLongf(inflated.size());
        const int result = uncompress(inflated.data(), &size, out->body.data() + at, n);
        if (result == Z_BUF_ERROR && inflated.size() < kFrameCap)
        {
            inflated.resize(inflated.size() * 4);
            continue;
        }
        if (result != Z_OK)
            return false;
        inflated.resize(size);
        break;
    }
    // Saved first, since DecodePlain replaces the wrapper's fields in `out` with those of the
    // inner frame. Only one layer is unpacked.
    const uint32_t outer = out->version;
    if (!DecodePlain(inflated, out))
        return false;
    out->compressed = true;
    out->outerVersion = outer;
    return true;
}
