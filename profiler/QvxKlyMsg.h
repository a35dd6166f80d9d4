#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "profiler/QvxKlyByteStream.h"

class VMemoryHeap;
class QvxKlyMsgHandler;
class QvxKlyCompressedMsg;
class QvxKlyDeflater;

// Message kinds of the profiler protocol.
enum QvxKlyMsgKind : uint8_t
{
    kKlyMsgHeartbeat = 1,
    kKlyMsgLog = 2,
    kKlyMsgCurrentState = 3,
    kKlyMsgFrameData = 4,
    kKlyMsgSwdFile = 5,
    kKlyMsgSourceFile = 6,
    kKlyMsgSwdRequest = 7,
    kKlyMsgSourceRequest = 8,
    kKlyMsgAppControl = 9,
    kKlyMsgAnnounce = 10,
    kKlyMsgImageRequest = 11,
    kKlyMsgImageData = 12,
    kKlyMsgFontRequest = 13,
    kKlyMsgFontData = 14,
    kKlyMsgCompressed = 15,
};

// The protocol version this side speaks; peers may speak an older one.
constexpr uint32_t kKlyVersion = 26;

// A profiler message: the header every kind shares and the operations each kind
// overrides. On the wire a message is its u32 total length, the kind (u8), the
// version (u32), from version 22 an extra byte, then the body of the kind, written
// and read by the rules of the message's version.
//
// Messages are counted; the connection's queues chain them through the two links,
// each queue holding one reference.
class QvxKlyMsg : public VRefCounted
{
public:
    QvxKlyMsg* m_next = nullptr;
    QvxKlyMsg* m_previous = nullptr;

    uint8_t GetKind() const { return m_kind; }
    uint32_t GetVersion() const { return m_version; }
    void SetVersion(uint32_t version) { m_version = version; }
    uint8_t GetExtraByte() const { return m_extraByte; }

    // Calls the handler operation of this kind; false when the kind has none.
    virtual bool Accept(QvxKlyMsgHandler* handler);
    // Whether a received message waits for the socket thread's round instead of being
    // handled on the message thread at once.
    virtual bool DeferToAppThread() { return true; }
    // Reads the header and the body; the version read decides the body's layout. A
    // message read past its frame or holding impossible values leaves the stream
    // marked (HasOverrun).
    virtual void Read(QvxKlyByteStream* stream);
    // Writes the header and the body with the message's version. False when the stream
    // could not get the memory.
    virtual bool Write(QvxKlyByteStream* stream);
    virtual const char* GetTitle() const { return "Unknown message"; }
    // A compressed copy of this message (zlib, level 1) with its version, in the heap
    // of this message; null when compression could not be done, in which case the
    // message goes out as it is. A sender of many messages passes its own deflater,
    // which spares making zlib's state for each; the bytes are the same.
    virtual QvxKlyCompressedMsg* Deflate(QvxKlyDeflater* deflater = nullptr);
    // The message wrapped in a compressed one; null for every other kind.
    virtual QvxKlyMsg* Inflate(QvxKlyFrameStatus* status = nullptr)
    {
        if (status)
            *status = kKlyFrameDropped;
        return nullptr;
    }

protected:
    explicit QvxKlyMsg(uint8_t kind) : m_kind(kind) {}
    ~QvxKlyMsg() override = default;

    virtual void ReadBody(QvxKlyByteStream* stream) { (void)stream; }
    virtual void WriteBody(QvxKlyByteStream* stream) { (void)stream; }

private:
    uint8_t m_kind;
    uint32_t m_version = kKlyVersion;
    uint8_t m_extraByte = 3;
};

// An empty message of a kind from 1 to 15 in `heap`; null for other kinds or when
// memory could not be had.
QvxKlyMsg* QvxKly_NewMessage(uint32_t kind, VMemoryHeap* heap);

// Reads the first message of a stream that holds at least its whole frame (read
// position after the length). Null when no message results; `status` then says why:
// kKlyFrameWaiting when the frame is not all there, kKlyFrameDropped for a version
// above this side's or an unknown kind (the frame is well formed and may be skipped),
// kKlyFrameMalformed for a length outside the header size and the cap, a body that
// runs past its frame or impossible values. The stream is left as it was but for the
// read position.
QvxKlyMsg* QvxKly_CreateMessage(QvxKlyByteStream* stream, VMemoryHeap* heap, QvxKlyFrameStatus* status = nullptr);
