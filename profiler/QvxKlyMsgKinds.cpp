/*
 * Encodes and decodes the bodies of the message kinds and passes received messages to the matching
 * handler operation. The fields carry no tags on the wire, so the ReadBody and WriteBody of a kind
 * must agree on order and on the version tests; a change to one needs the same change to the
 * other. Reading returns no error: trouble is marked on the stream, and QvxKly_CreateMessage looks
 * at the mark after the body. File bytes are copied into the message, while frame records and data
 * streams are held by one counted reference.
 */
#include "profiler/QvxKlyMsgKinds.h"

#include <cstdio>
#include <cstring>

#include "profiler/QvxKlyMsgHandler.h"

// ---------------------------------------------------------------------------------------
// Log

QvxKlyLogMsg::QvxKlyLogMsg(const char* text, uint32_t type, uint64_t seconds) : QvxKlyTextMsg(kKlyMsgLog), m_type(type)
{
    m_text = text ? text : "";
    char time[16];
    FormatTime(seconds, time);
    m_time = time;
}

// Gives the time of day, dropping whole days: 90061 seconds is 25 hours, 1 minute and 1 second,
// and comes out as 01:01:01. The remainders keep each part to two digits, so the text takes 9 of
// the 16 bytes with its terminator.
void QvxKlyLogMsg::FormatTime(uint64_t seconds, char out[16])
{
    std::snprintf(out, 16, "%02u:%02u:%02u", unsigned(seconds / 3600 % 24), unsigned(seconds / 60 % 60),
                  unsigned(seconds % 60));
}

bool QvxKlyLogMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnLog(this); }

// Versions up to 2 carried a block of 128 words after the time; they are always zero.
static constexpr uint32_t kOldLogWords = 128;

void QvxKlyLogMsg::ReadBody(QvxKlyByteStream* stream)
{
    QvxKlyTextMsg::ReadBody(stream);
    m_type = stream->ReadU32();
    stream->ReadText(m_time);
    // The old block is 128 * 4 = 512 bytes; it is stepped over and its contents are not kept.
    if (GetVersion() <= 2)
        stream->Skip(kOldLogWords * 4);
}

void QvxKlyLogMsg::WriteBody(QvxKlyByteStream* stream)
{
    QvxKlyTextMsg::WriteBody(stream);
    stream->WriteU32(m_type);
    stream->WriteText(m_time);
    if (GetVersion() <= 2)
    {
        // A peer of version 1 or 2 expects the block, so it is sent as zeros to keep the body at
        // its full length.
        static const uint8_t zeros[kOldLogWords * 4] = {};
        stream->WriteBytes(zeros, sizeof zeros);
    }
}

// ---------------------------------------------------------------------------------------
// Current state, frame data

bool QvxKlyCurrentStateMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnCurrentState(this); }

QvxKlyFrameDataMsg::QvxKlyFrameDataMsg(QvxKlyFrameRecord* record) : QvxKlyMsg(kKlyMsgFrameData), m_record(record)
{
    // The message takes a reference of its own, which the destructor gives back; the caller keeps
    // the one it had.
    if (m_record)
        m_record->AddRef();
}

QvxKlyFrameDataMsg::~QvxKlyFrameDataMsg()
{
    if (m_record)
        m_record->Release();
}

bool QvxKlyFrameDataMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnFrameData(this); }

void QvxKlyFrameDataMsg::ReadBody(QvxKlyByteStream* stream)
{
    // The body is read into a new record rather than over the old one, which others may still
    // hold. The old one is released only after the allocation succeeded, so a failure leaves
    // m_record as it was.
    QvxKlyFrameRecord* record = new (VInOwnerHeap{this}) QvxKlyFrameRecord;
    if (!record)
    {
        stream->MarkMalformed();
        return;
    }
    if (m_record)
        m_record->Release();
    // Takes over the reference the new record starts with, hence no AddRef.
    m_record = record;
    m_record->Read(stream, GetVersion());
}

void QvxKlyFrameDataMsg::WriteBody(QvxKlyByteStream* stream)
{
    // Without a record a default one is written, so that the reader still finds a complete body.
    if (m_record)
        m_record->Write(stream, GetVersion());
    else
        QvxKlyFrameRecord().Write(stream, GetVersion());
}

// ---------------------------------------------------------------------------------------
// Files and their requests

QvxKlyFileMsg::QvxKlyFileMsg(uint8_t kind, const void* bytes, uint32_t count, const char* name)
    : QvxKlyMsg(kind), m_fileName(name ? name : "")
{
    // The bytes are copied, so the caller's buffer need not outlive the constructor.
    if (bytes && count && m_data.Resize(count))
        std::memcpy(m_data.Data(), bytes, count);
}

void QvxKlyFileMsg::ReadFile(QvxKlyByteStream* stream)
{
    const uint32_t count = stream->ReadBlockLength();
    m_data.Clear();
    if (count)
    {
        const uint8_t* bytes = stream->ReadSpan(count);
        // The span belongs to the stream, so the bytes need room of their own in the message.
        // Without span or room the read stops before the name, and the mark makes
        // QvxKly_CreateMessage discard the message.
        if (!bytes || !m_data.Resize(count))
        {
            stream->MarkMalformed();
            return;
        }
        std::memcpy(m_data.Data(), bytes, count);
    }
    stream->ReadText(m_fileName);
}

void QvxKlyFileMsg::WriteFile(QvxKlyByteStream* stream)
{
    stream->WriteBlock(m_data.Data(), m_data.Size());
    stream->WriteText(m_fileName);
}

bool QvxKlySwdFileMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnSwdFile(this); }

void QvxKlySwdFileMsg::ReadBody(QvxKlyByteStream* stream)
{
    m_id = stream->ReadU32();
    ReadFile(stream);
}

void QvxKlySwdFileMsg::WriteBody(QvxKlyByteStream* stream)
{
    stream->WriteU32(m_id);
    WriteFile(stream);
}

bool QvxKlySourceFileMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnSourceFile(this); }

void QvxKlySourceFileMsg::ReadBody(QvxKlyByteStream* stream)
{
    m_handle = stream->ReadU64();
    ReadFile(stream);
}

void QvxKlySourceFileMsg::WriteBody(QvxKlyByteStream* stream)
{
    stream->WriteU64(m_handle);
    WriteFile(stream);
}

bool QvxKlySwdRequestMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnSwdRequest(this); }

void QvxKlySwdRequestMsg::ReadBody(QvxKlyByteStream* stream)
{
    m_id = stream->ReadU32();
    m_sendFile = stream->ReadBool();
}

void QvxKlySwdRequestMsg::WriteBody(QvxKlyByteStream* stream)
{
    stream->WriteU32(m_id);
    stream->WriteBool(m_sendFile);
}

bool QvxKlySourceRequestMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnSourceRequest(this); }

void QvxKlySourceRequestMsg::ReadBody(QvxKlyByteStream* stream)
{
    m_handle = stream->ReadU64();
    m_sendFile = stream->ReadBool();
}

void QvxKlySourceRequestMsg::WriteBody(QvxKlyByteStream* stream)
{
    stream->WriteU64(m_handle);
    stream->WriteBool(m_sendFile);
}

// ---------------------------------------------------------------------------------------
// App control, announcement

bool QvxKlyAppControlMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnAppControl(this); }

void QvxKlyAppControlMsg::ReadBody(QvxKlyByteStream* stream)
{
    m_flags = stream->ReadU32();
    stream->ReadText(m_text);
    // Version 19 ends after the text, version 20 adds the level. Setting -1 for older peers keeps
    // a level from before the read from passing as a received one.
    m_profileLevel = GetVersion() >= 20 ? stream->ReadI32() : -1;
}

void QvxKlyAppControlMsg::WriteBody(QvxKlyByteStream* stream)
{
    stream->WriteU32(m_flags);
    stream->WriteText(m_text);
    if (GetVersion() >= 20)
        stream->WriteI32(m_profileLevel);
}

QvxKlyAnnounceMsg::QvxKlyAnnounceMsg(uint32_t port, const char* firstName, const char* secondName)
    : QvxKlyMsg(kKlyMsgAnnounce), m_port(port), m_firstName(firstName ? firstName : ""),
      m_secondName(secondName ? secondName : "")
{
}

bool QvxKlyAnnounceMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnAnnounce(this); }

void QvxKlyAnnounceMsg::ReadBody(QvxKlyByteStream* stream)
{
    m_port = stream->ReadU32();
    stream->ReadText(m_firstName);
    // Below version 5 the body ends with the first name, and the two later fields keep the values
    // they had before the read.
    if (GetVersion() >= 5)
    {
        m_value = stream->ReadU32();
        stream->ReadText(m_secondName);
    }
}

void QvxKlyAnnounceMsg::WriteBody(QvxKlyByteStream* stream)
{
    stream->WriteU32(m_port);
    stream->WriteText(m_firstName);
    if (GetVersion() >= 5)
    {
        stream->WriteU32(m_value);
        stream->WriteText(m_secondName);
    }
}

// ---------------------------------------------------------------------------------------
// Image and font requests and data

bool QvxKlyImageRequestMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnImageRequest(this); }
bool QvxKlyFontRequestMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnFontRequest(this); }

QvxKlyStreamDataMsg::~QvxKlyStreamDataMsg()
{
    if (m_data)
        m_data->Release();
}

void QvxKlyStreamDataMsg::SetData(QvxKlyByteStream* stream)
{
    // The new stream is counted before the old one is released: if both are the same object and
    // this message holds its last reference, the other order would destroy it.
    if (stream)
        stream->AddRef();
    if (m_data)
        m_data->Release();
    m_data = stream;
}

void QvxKlyStreamDataMsg::ReadIdAndData(QvxKlyByteStream* stream)
{
    m_id = stream->ReadU32();
    // Old data goes first, so a block of length zero, which is valid, leaves the message with null
    // data.
    SetData(nullptr);
    const uint32_t count = stream->ReadBlockLength();
    if (count == 0)
        return;
    const uint8_t* bytes = stream->ReadSpan(count);
    if (!bytes)
        return;
    QvxKlyByteStream* data = new (VInOwnerHeap{this}) QvxKlyByteStream(bytes, count);
    // The stream object can exist although its buffer could not be had, so both are tested, and
    // such an object is released here before the message is marked.
    if (!data || data->HasWriteFailed())
    {
        if (data)
            data->Release();
        stream->MarkMalformed();
        return;
    }
    // Stored directly because the new stream already carries the reference this message keeps;
    // SetData would add a second one that the destructor does not release.
    m_data = data;
}

bool QvxKlyImageDataMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnImageData(this); }

void QvxKlyImageDataMsg::ReadBody(QvxKlyByteStream* stream)
{
    ReadIdAndData(stream);
    // Older bodies have no flag, and m_flag then keeps its value from before the read.
    if (GetVersion() >= 26)
        m_flag = stream->ReadBool();
}

void QvxKlyImageDataMsg::WriteBody(QvxKlyByteStream* stream)
{
    stream->WriteU32(m_id);
    // Versions below 26 have no place for the flag, so the data goes out only when it is set. At
    // version 25 a clear flag sends the id and a zero length, which ReadIdAndData takes as no
    // data; at version 26 the block is sent either way and the flag follows it.
    if (GetVersion() >= 26 || m_flag)
        stream->WriteStreamBlock(m_data);
    else
        stream->WriteU32(0);
    if (GetVersion() >= 26)
        stream->WriteBool(m_flag);
}

bool QvxKlyFontDataMsg::Accept(QvxKlyMsgHandler* handler) { return handler->OnFontData(this); }
