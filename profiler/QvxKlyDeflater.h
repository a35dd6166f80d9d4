#pragma once

// A zlib compressor for outgoing messages (level 1, zlib wrapper) that keeps its state
// from one message to the next. Making that state takes about 270 KB of allocations,
// which costs more than compressing a small message; reset instead, it yields exactly
// the bytes a fresh one would. A connection's message thread keeps one; one thread at
// a time may use it.

#include <zlib.h>

#include <cstdint>

#include "profiler/QvxKlyFrameRecord.h"

class QvxKlyDeflater
{
public:
    // zlib's blocks go to the heap that holds `owner`; with none, to the global heap.
    // Nothing is allocated before the first Compress.
    explicit QvxKlyDeflater(const void* owner = nullptr) : m_owner(owner) {}
    ~QvxKlyDeflater();
    QvxKlyDeflater(const QvxKlyDeflater&) = delete;
    QvxKlyDeflater& operator=(const QvxKlyDeflater&) = delete;

    // `out` becomes the compressed form of the bytes. False (and `out` empty) when
    // memory could not be had.
    bool Compress(const uint8_t* bytes, uint32_t count, QvxKlyList<uint8_t>& out);

    // zlib's allocator over the kernel heaps; `owner` as above.
    static voidpf ZlibAlloc(voidpf owner, uInt items, uInt size);
    static void ZlibFree(voidpf owner, voidpf address);

private:
    const void* m_owner;
    z_stream m_stream{};
    bool m_ready = false;
};
