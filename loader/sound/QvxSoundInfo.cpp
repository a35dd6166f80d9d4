/*
 * Decodes a SOUNDINFO record into plain fields and later turns those fields into a playing
 * channel. Read sets every field and empties the envelope first, so an object read into again
 * keeps no old values. StartChannel works from the fields alone, converting sample positions and
 * envelope records to seconds before it resumes the channel.
 */
#include "loader/sound/QvxSoundInfo.h"

#include "loader/stream/QvxStream.h"

static const int64_t kEnvelopeRecordBytes = 8;

void QvxSoundInfo::Read(QvxStream* stream)
{
    stream->ReadBits(2); // reserved
    SyncStop = uint8_t(stream->ReadBits(1));
    SyncNoMultiple = uint8_t(stream->ReadBits(1));
    HasEnvelope = uint8_t(stream->ReadBits(1));
    HasLoops = uint8_t(stream->ReadBits(1));
    HasOutPoint = uint8_t(stream->ReadBits(1));
    HasInPoint = uint8_t(stream->ReadBits(1));
    // The flags above fill one byte with the in point's bit last, yet the in point's value comes
    // first of the optional fields.
    InPoint = HasInPoint ? stream->ReadU32() : 0;
    OutPoint = HasOutPoint ? stream->ReadU32() : 0;
    LoopCount = HasLoops ? stream->ReadU16() : 0;
    Envelope.Clear();
    if (HasEnvelope)
    {
        int64_t count = stream->ReadU8();
        // The count byte is only a claim: with 5 points announced and 20 bytes left in the tag,
        // room is 2 and two records are read.
        int64_t room = stream->TagBytesLeft() / kEnvelopeRecordBytes;
        if (count > room)
            count = room;
        if (Envelope.Resize(uint32_t(count)))
            for (int64_t i = 0; i < count; ++i)
            {
                QvxSoundEnvelopeRecord& r = Envelope[uint32_t(i)];
                r.Pos44 = stream->ReadU32();
                r.LeftLevel = stream->ReadU16();
                r.RightLevel = stream->ReadU16();
            }
    }
    if (stream->IsParseTraceOn())
    {
        stream->TraceParse("  HasEnvelope = %d\n", HasEnvelope);
        stream->TraceParse("  HasLoops = %d\n", HasLoops);
        stream->TraceParse("  HasOutPoint = %d\n", HasOutPoint);
        stream->TraceParse("  HasInPoint = %d\n", HasInPoint);
        stream->TraceParse("  InPoint = %d\n", int(InPoint));
        stream->TraceParse("  OutPoint = %d\n", int(OutPoint));
        stream->TraceParse("  LoopCount = %d\n", LoopCount);
        stream->TraceParse("  envelope size = %d\n", int(Envelope.Size()));
    }
}

QvxSoundEnvelopePoint QvxSoundInfo::EnvelopePoint(const QvxSoundEnvelopeRecord& record)
{
    QvxSoundEnvelopePoint p;
    p.time = float(record.Pos44 / 44) / 1000.0f;
    // The shift divides by 32768 and drops the fraction: 16384 gives 50 and so 0.5, 32768 gives
    // 100 and so 1.0.
    p.left = float((uint32_t(record.LeftLevel) * 100) >> 15) / 100.0f;
    p.right = float((uint32_t(record.RightLevel) * 100) >> 15) / 100.0f;
    return p;
}

QvxSoundChannel* QvxSoundInfo::StartChannel(QvxSoundRenderer* renderer, QvxSoundRendererSample* sample,
                                            float volume) const
{
    if (!renderer || !sample)
        return nullptr;
    QvxSoundChannel* channel = renderer->CreateChannel(sample, 1);
    if (!channel)
        return nullptr;
    channel->SetVolume(volume);
    if (Envelope.Size() > 0)
    {
        QvxSoundEnvelopePoint points[255];
        // Read stores at most 255 records, but Envelope is public, so the cap keeps the loop
        // inside the array.
        uint32_t count = Envelope.Size() < 255 ? Envelope.Size() : 255;
        for (uint32_t i = 0; i < count; ++i)
            points[i] = EnvelopePoint(Envelope[i]);
        channel->SetEnvelope(points, count);
    }
    const uint32_t rate = sample->SampleRate();
    // Positions count at the sample's own rate: 11025 at 22050 Hz is 0.5 seconds. A rate of 0
    // gives time 0 instead of a division by zero.
    const float inTime = HasInPoint && rate ? float(InPoint) / float(rate) : 0.0f;
    const float outTime = HasOutPoint && rate ? float(OutPoint) / float(rate) : 0.0f;
    // In and out points reach the channel only through SetLoops, so a record with a point but no
    // loop count asks for one pass.
    if (LoopCount != 0)
        channel->SetLoops(LoopCount, inTime, outTime);
    else if (HasInPoint || HasOutPoint)
        channel->SetLoops(1, inTime, outTime);
    channel->Pause(false);
    return channel;
}
