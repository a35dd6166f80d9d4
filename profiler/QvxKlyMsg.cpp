/*
 * Turns the bytes of a stream into message objects and messages back into bytes.
 * QvxKly_CreateMessage checks the frame, looks at its kind and version, makes the object through
 * QvxKly_NewMessage and lets Read parse the frame again from its header. Read and Write handle the
 * header shared by the kinds and leave the rest to ReadBody and WriteBody. The version must be set
 * before either runs, since the body's layout depends on it.
 */
#include "profiler/QvxKlyMsg.h"

#include "kernel/heap/VMemoryHeap.h"
#include "profiler/QvxKlyCompressedMsg.h"
#include "profiler/QvxKlyMsgKinds.h"

bool QvxKlyMsg::Accept(QvxKlyMsgHandler* handler)
{
    (void)handler;
    return false;
}

void QvxKlyMsg::Read(QvxKlyByteStream* stream)
{
    stream->ReadU8(); // the kind, which made this message
    m_version = stream->ReadU32();
    if (m_version >= QvxKlyByteStream::kExtraByteVersion)
        m_extraByte = stream->ReadU8();
    ReadBody(stream);
}

bool QvxKlyMsg::Write(QvxKlyByteStream* stream)
{
    stream->WriteU8(m_kind);
    stream->WriteU32(m_version);
    if (m_version >= QvxKlyByteStream::kExtraByteVersion)
        stream->WriteU8(m_extraByte);
    WriteBody(stream);
    // The writes above go unchecked; the stream's failure mark is looked at once, after the body.
    return !stream->HasWriteFailed();
}

QvxKlyMsg* QvxKly_NewMessage(uint32_t kind, VMemoryHeap* heap)
{
    switch (kind)
    {
    case kKlyMsgHeartbeat: return new (heap) QvxKlyHeartbeatMsg;
    case kKlyMsgLog: return new (heap) QvxKlyLogMsg;
    case kKlyMsgCurrentState: return new (heap) QvxKlyCurrentStateMsg;
    case kKlyMsgFrameData: return new (heap) QvxKlyFrameDataMsg;
    case kKlyMsgSwdFile: return new (heap) QvxKlySwdFileMsg;
    case kKlyMsgSourceFile: return new (heap) QvxKlySourceFileMsg;
    case kKlyMsgSwdRequest: return new (heap) QvxKlySwdRequestMsg;
    case kKlyMsgSourceRequest: return new (heap) QvxKlySourceRequestMsg;
    case kKlyMsgAppControl: return new (heap) QvxKlyAppControlMsg;
    case kKlyMsgAnnounce: return new (heap) QvxKlyAnnounceMsg;
    case kKlyMsgImageRequest: return new (heap) QvxKlyImageRequestMsg;
    case kKlyMsgImageData: return new (heap) QvxKlyImageDataMsg;
    case kKlyMsgFontRequest: return new (heap) QvxKlyFontRequestMsg;
    case kKlyMsgFontData: return new (heap) QvxKlyFontDataMsg;
    case kKlyMsgCompressed: return new (heap) QvxKlyCompressedMsg;
    default: return nullptr;
    }
}

QvxKlyMsg* QvxKly_CreateMessage(QvxKlyByteStream* stream, VMemoryHeap* heap, QvxKlyFrameStatus* status)
{
    QvxKlyFrameStatus local;
    // A caller may pass no status, so a local one takes its place and the code below can write the
    // result without testing for null.
    QvxKlyFrameStatus& result = status ? *status : local;
    result = stream->CheckFirstFrame();
    if (result != kKlyFrameReady)
        return nullptr;

    // Every read of this message stays inside its own frame.
    stream->ClearOverrun();
    stream->LimitReads(stream->PeekSize());
    stream->Rewind();
    const uint8_t kind = stream->ReadU8();
    const uint32_t version = stream->ReadU32();
    QvxKlyMsg* msg = nullptr;
    if (version > kKlyVersion || !(msg = QvxKly_NewMessage(kind, heap)))
    {
        // Unknown kinds and newer versions are skipped; so is a message there was no
        // memory for, which says nothing against the peer.
        result = kKlyFrameDropped;
    }
    else
    {
        // Kind and version were only peeked at to choose the class; Read expects to start at the
        // kind again.
        stream->Rewind();
        msg->Read(stream);
        if (stream->HasOverrun())
        {
            // A message read past its frame is half filled, so it is given up here and the caller
            // gets null.
            msg->Release();
            msg = nullptr;
            result = kKlyFrameMalformed;
        }
    }
    // Reached by dropped and malformed messages too, so that neither the limit nor the mark of
    // this frame carries over to the next one.
    stream->LiftReadLimit();
    stream->ClearOverrun();
    return msg;
}
