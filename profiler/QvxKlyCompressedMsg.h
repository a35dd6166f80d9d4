#pragma once

#include <cstdint>

#include "profiler/QvxKlyFrameRecord.h"
#include "profiler/QvxKlyMsg.h"

// Kind 15: another message compressed with zlib (RFC 1950 wrapper), as one byte block.
// It carries the version of the message it wraps and is never given to a handler.
class QvxKlyCompressedMsg : public QvxKlyMsg
{
public:
    QvxKlyCompressedMsg() : QvxKlyMsg(kKlyMsgCompressed) {}

    const char* GetTitle() const override { return "Compressed message"; }
    // The wrapped message, made in this message's heap; null when the data does not
    // inflate to exactly one whole message. `status` tells a peer's bad data
    // (kKlyFrameMalformed: not zlib, truncated, past the frame cap, or an inner length
    // other than the inflated size) from a well-formed message this side does not read
    // (kKlyFrameDropped).
    QvxKlyMsg* Inflate(QvxKlyFrameStatus* status = nullptr) override;

    const uint8_t* GetData() const { return m_data.Data(); }
    uint32_t GetDataSize() const { return m_data.Size(); }
    bool SetData(const void* bytes, uint32_t count);

protected:
    void ReadBody(QvxKlyByteStream* stream) override;
    void WriteBody(QvxKlyByteStream* stream) override;

private:
    friend class QvxKlyMsg;
    QvxKlyList<uint8_t> m_data;
};
