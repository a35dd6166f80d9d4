#pragma once

// A stand-in for the profiler's analyzer, for loopback tests of the connection. It
// speaks the wire format from its own encoder and decoder (over zlib and the platform's
// sockets) and uses nothing of the profiler library, so that a fault shared by the
// library's writer and reader cannot hide from it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/VPlatformSocket.h"

class KlyTestClient
{
public:
    using Bytes = std::vector<uint8_t>;

    struct Message
    {
        uint8_t kind = 0;
        uint32_t version = 0;
        bool compressed = false;
        uint32_t outerVersion = 0; // the compressed frame's own version
        Bytes body;                // after the header

        // Readers of body fields, from an offset that moves on; past the end they read
        // zeros (a number) or "<overrun>" (a text).
        uint32_t U32(size_t& at) const;
        std::string Text(size_t& at) const;
    };

    ~KlyTestClient() { Close(); }

    // Connects to the port on 127.0.0.1; the socket is then non-blocking.
    bool Connect(uint16_t port);
    void Close();

    // A whole frame: the length, kind, version, the extra byte 3 from version 22, and
    // the body.
    static Bytes Frame(uint8_t kind, uint32_t version, const Bytes& body);
    // The frame wrapped in a compressed frame of the version (zlib level 1).
    static Bytes Compressed(const Bytes& frame, uint32_t version);
    static void PutU32(Bytes& out, uint32_t v);

    bool SendRaw(const Bytes& bytes);
    bool Send(uint8_t kind, uint32_t version, const Bytes& body, bool compress = false);

    // The next whole message within the time; false on time-out, a closed connection
    // or bytes this client cannot decode.
    bool Receive(Message* out, int timeoutMs);
    // Whether the server closes the connection within the time.
    bool WaitClosed(int timeoutMs);
    // Reads what is there without decoding it; the number of bytes read.
    int Drain(int timeoutMs);

    // One whole frame (compressed or not) decoded; false when it is not one.
    static bool DecodeFrame(const Bytes& frame, Message* out) { return Decode(frame, out); }

private:
    // Moves bytes from the socket into the buffer, waiting a little when none came.
    // False once the server has closed the connection.
    bool Pump();
    static bool DecodePlain(const Bytes& frame, Message* out);
    static bool Decode(const Bytes& frame, Message* out);

    int m_socket = VPlatformSocket::kInvalidSocket;
    Bytes m_buffer;
    bool m_closedByPeer = false;
};
