#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/thread/VLock.h"

// Flags of sound data.
enum : uint32_t
{
    kQvxSound8Bit = 0x1,
    kQvxSound16Bit = 0x2,
    kQvxSoundStereo = 0x8,
    kQvxSoundPcm = 0x100,   // uncompressed, or ADPCM already decoded to 16-bit PCM
    kQvxSoundMp3 = 0x200,
    kQvxSoundStream = 0x1000,          // appended block by block
    kQvxSoundExternal = 0x2000,        // the data lies in a file
    kQvxSoundExternalStream = 0x3000,  // a file of a stream sound
};

class QvxSoundBuffer;
class QvxSoundFileRef;
class QvxStreamSoundBuffer;

// The samples of one sound: in memory (event sounds), in an external file (exported
// movies), or growing block by block while a stream sound loads. Counted without
// interlocking: sound data belongs to the thread that owns its movie.
class QvxSoundData : public VRefCountedPlain
{
public:
    uint32_t Flags() const { return m_flags; }
    // Samples per second: 5512, 11025, 22050 or 44100 for sounds read from a movie.
    uint32_t SampleRate() const { return m_sampleRate; }
    // Samples per channel; a stream's grows while it loads.
    uint64_t SampleCount() const { return m_sampleCount.load(std::memory_order_acquire); }
    // The MP3 seek samples of an event sound, the latency seek of a stream, or what the
    // exporter stored for an external sound.
    int32_t SeekSamples() const { return m_seekSamples; }
    void SetSeekSamples(int32_t seek) { m_seekSamples = seek; }

    bool IsStereo() const { return (m_flags & kQvxSoundStereo) != 0; }
    bool Is16Bit() const { return (m_flags & kQvxSound16Bit) != 0; }

    virtual QvxSoundBuffer* AsBuffer() { return nullptr; }
    virtual QvxSoundFileRef* AsFileRef() { return nullptr; }
    virtual QvxStreamSoundBuffer* AsStream() { return nullptr; }

protected:
    QvxSoundData(uint32_t flags, uint32_t sampleRate, uint64_t sampleCount)
        : m_flags(flags), m_sampleRate(sampleRate), m_sampleCount(sampleCount)
    {
    }
    ~QvxSoundData() override = default;

    uint32_t m_flags;
    uint32_t m_sampleRate;
    std::atomic<uint64_t> m_sampleCount;
    int32_t m_seekSamples = 0;
};

// The samples of an event sound, in one block of memory from the global heap (32-byte
// aligned, zero-filled). Its size counts in the profiler's sound memory while it lives.
class QvxSoundBuffer : public QvxSoundData
{
public:
    // The largest buffer made: the profiler counts sound memory in 32 bits.
    static const size_t kMaxBytes = 0x7FFFFFFF;

    // Without memory (or above kMaxBytes) the buffer has no data: check Data().
    QvxSoundBuffer(uint32_t flags, uint32_t sampleRate, uint64_t sampleCount, size_t byteSize);

    uint8_t* Data() { return m_data; }
    const uint8_t* Data() const { return m_data; }
    size_t ByteSize() const { return m_byteSize; }

    QvxSoundBuffer* AsBuffer() override { return this; }

private:
    ~QvxSoundBuffer() override;

    uint8_t* m_data = nullptr;
    size_t m_byteSize = 0;
};

// A sound whose data lies in an external file; it keeps the file's path.
class QvxSoundFileRef : public QvxSoundData
{
public:
    // `streamed`: the file holds a stream sound. Path() is null when no copy could be made.
    QvxSoundFileRef(const char* path, uint32_t sampleRate, uint64_t sampleCount, bool streamed);

    const char* Path() const { return m_path; }

    QvxSoundFileRef* AsFileRef() override { return this; }

private:
    ~QvxSoundFileRef() override;

    char* m_path = nullptr;
};

// The data of a stream sound, appended block by block while the movie loads and read,
// possibly by another thread, while it grows. The list and the read position are kept
// under the buffer's lock.
class QvxStreamSoundBuffer : public QvxSoundData
{
public:
    static const size_t kBlockBytes = 16384;

    // The stream flag is added to `flags`.
    QvxStreamSoundBuffer(uint32_t flags, uint32_t sampleRate);

    // Reserves `bytes` bytes for the data of `samples` samples and answers where they are
    // to be written, with the lock taken: the caller writes them and then calls Unlock,
    // also when the answer is null (no memory: nothing was added). An append that does
    // not fit the last block's free space goes to a new block, which is larger than
    // kBlockBytes when the append is, so every append is stored whole.
    uint8_t* AppendBlock(uint64_t samples, size_t bytes);
    void Unlock() { m_lock.Unlock(); }

    // Copies up to `n` bytes from the read position on and answers how many.
    size_t Read(void* buffer, size_t n);
    // Moves the read position to a byte offset from the start; false (unchanged) when
    // there is no data or the offset is not below the bytes appended.
    bool Seek(uint64_t position);

    uint64_t TotalBytes();
    // Blocks in the list (for tests and statistics).
    size_t BlockCount();
    // The first-sample index of block `index` (0 when there is no such block).
    uint64_t BlockFirstSample(size_t index);

    QvxStreamSoundBuffer* AsStream() override { return this; }

private:
    ~QvxStreamSoundBuffer() override;

    struct Block
    {
        Block* next;
        uint8_t* data;
        size_t capacity;
        size_t used;
        uint64_t firstSample;
        uint64_t samples;
    };

    Block* NewBlock(size_t capacity, uint64_t firstSample);

    VLock m_lock;
    uint64_t m_totalBytes = 0;
    Block* m_first = nullptr;
    Block* m_last = nullptr;
    Block* m_readBlock = nullptr;
    size_t m_readOffset = 0;
};
