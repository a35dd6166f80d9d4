#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/sound/QvxSoundRenderer.h"

class QvxStream;

// One point of a SOUNDINFO envelope as the tag holds it: the position in 44.1 kHz
// samples and the two levels (32768 is full volume).
struct QvxSoundEnvelopeRecord
{
    uint32_t Pos44 = 0;
    uint16_t LeftLevel = 0;
    uint16_t RightLevel = 0;
};

// How a sound is to be started (the SOUNDINFO record of StartSound and of the button
// sounds). Fields that the record leaves out are 0.
class QvxSoundInfo
{
public:
    uint8_t SyncNoMultiple = 0;
    uint8_t SyncStop = 0;
    uint8_t HasEnvelope = 0;
    uint8_t HasLoops = 0;
    uint8_t HasOutPoint = 0;
    uint8_t HasInPoint = 0;
    uint32_t InPoint = 0;
    uint32_t OutPoint = 0;
    uint16_t LoopCount = 0;
    VArray<QvxSoundEnvelopeRecord> Envelope;

    // Reads a SOUNDINFO record at the stream's position, inside an open tag; envelope
    // points beyond the tag's end are not read. Parse traces follow the fields.
    void Read(QvxStream* stream);

    // An envelope record as the renderer takes it: whole milliseconds in seconds, and
    // levels in whole hundredths.
    static QvxSoundEnvelopePoint EnvelopePoint(const QvxSoundEnvelopeRecord& record);

    // Makes a channel for `sample` and starts it as this record says: volume, envelope,
    // in and out points, loops, then resumed. Answers the channel (a reference for the
    // caller) or null when the renderer makes none. Stopping other sounds (SyncStop) and
    // refusing a second instance (SyncNoMultiple) are the caller's: they need the movie.
    QvxSoundChannel* StartChannel(QvxSoundRenderer* renderer, QvxSoundRendererSample* sample, float volume) const;
};

// One sound to start: the movie's handle of the sound resource, how to start it, and its
// id (0x40000 until one is stored).
struct QvxSoundEntry
{
    static const uint32_t kNoId = 0x40000;

    QvxResourceHandle Handle;
    QvxSoundInfo Info;
    uint32_t SoundId = kNoId;
};

// The sounds of a button's state transitions, in the order of the tag: over-up to idle,
// idle to over-up, over-up to over-down, over-down to over-up. An entry without a sound
// has an empty handle.
class QvxButtonSounds : public VHeapObject
{
public:
    static const int kStateCount = 4;
    QvxSoundEntry Entries[kStateCount];
};
