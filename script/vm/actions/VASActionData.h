#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/VRefCounted.h"

class QvxStream;

// The raw action records of one DoAction or DoInitAction tag, clip event or button
// condition, shared by reference between the frame command that read it and the blocks
// that run it. Made on the global heap; the bytes live in the same heap and are freed
// with the object. Loader threads make these while players run older ones, so counts
// are atomic.
class VASActionData : public VRefCounted
{
public:
    // An empty action data (null without memory).
    static VASActionData* Create();

    // Reads n bytes of the current tag. The bytes the stream cannot deliver read as zeros,
    // which is how the action records of a cut tag end. False without memory (the data
    // stays empty).
    bool ReadWithDisassembly(QvxStream* stream, uint32_t n);
    // Copies n bytes from an in-memory stream (the clip-event and button-condition readers).
    bool ReadFromStream(QvxStream* stream, uint32_t n);

    const uint8_t* GetBytes() const { return m_bytes; }
    uint32_t GetLength() const { return m_length; }
    // Nothing to run: no bytes, or an End action first.
    bool IsEmpty() const { return m_length == 0 || m_bytes[0] == 0; }

    // Profiler identity: the movie's debug registration id (0: none yet) and the offset
    // of the bytes in the SWF the movie came from.
    uint32_t GetId() const { return m_id.load(std::memory_order_acquire); }
    void SetId(uint32_t id) { m_id.store(id, std::memory_order_release); }
    // The id, taking `fresh` when there is none yet. Movies on several threads may run
    // one buffer: the first id given wins and every caller sees that one.
    uint32_t SetIdIfNone(uint32_t fresh);
    uint64_t GetSwfOffset() const { return m_swfOffset; }
    void SetSwfOffset(uint64_t offset) { m_swfOffset = offset; }

protected:
    ~VASActionData() override;

private:
    VASActionData() = default;
    bool Read(QvxStream* stream, uint32_t n);

    uint8_t* m_bytes = nullptr;
    uint32_t m_length = 0;
    std::atomic<uint32_t> m_id{0};
    uint64_t m_swfOffset = 0;
};
