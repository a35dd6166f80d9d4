/*
 * Reads the SWF button tags into a button definition. Read picks the path by tag code: a
 * definition tag yields its records and then its actions, and a sound tag fills or skips the state
 * sounds. The helpers share the process's current stream and continue from where the last one left
 * it, so the order of reads follows the order of the fields in the tag. Reading stops at a record
 * that cannot be followed, and the entries stored before it stay.
 */
#include "player/button/QvxButtonCharacterDef.h"

#include <new>

#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/sound/QvxSoundInfo.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/sound/QvxSoundTagReader.h"
#include "loader/stream/QvxStream.h"
#include "loader/tags/QvxTagCode.h"
#include "script/vm/actions/VASActionData.h"

namespace
{
// The file's state bits (0x8 hit test, 0x4 down, 0x2 over, 0x1 up) stored the other way
// round.
uint8_t RemapStates(uint8_t flags)
{
    // File flags 0x3 (up and over) become 0xC. The filter and blend flags, 0x10 and 0x20, are not
    // states and drop out here.
    uint8_t states = 0;
    if (flags & 0x8)
        states |= kQvxButtonStateHitTest;
    if (flags & 0x4)
        states |= kQvxButtonStateDown;
    if (flags & 0x2)
        states |= kQvxButtonStateOver;
    if (flags & 0x1)
        states |= kQvxButtonStateUp;
    return states;
}

// Blend modes run from 1 (normal) to 14; 0 and the unknown ones draw normally.
uint8_t ClampBlendMode(uint8_t mode)
{
    // Mode 15 becomes 1. A record without a blend mode does not come through here and keeps its 0.
    return (mode == 0 || mode > 14) ? 1 : mode;
}

// A SOUNDINFO passed over: flags, then in point, out point, loop count and envelope.
void SkipSoundInfo(QvxStream* stream)
{
    // Each part a flag announces has to be consumed in this order, or the next state's sound id
    // would be read from the middle of this one.
    const uint8_t flags = stream->ReadU8();
    if (flags & 0x1)
        stream->ReadU32();
    if (flags & 0x2)
        stream->ReadU32();
    if (flags & 0x4)
        stream->ReadU16();
    if (flags & 0x8)
    {
        const uint32_t points = stream->ReadU8();
        // Each envelope point takes 8 bytes. The tag check ends the loop when the count promises
        // more points than the tag holds.
        for (uint32_t i = 0; i < points && stream->TagBytesLeft() > 0; ++i)
        {
            stream->ReadU32();
            stream->ReadU32();
        }
    }
}
} // namespace

QvxButtonCharacterDef::~QvxButtonCharacterDef()
{
    // Drops the references that AddConditionAction took over.
    for (QvxButtonConditionAction& entry : m_actions)
        if (entry.actions)
            entry.actions->Release();
    delete m_sounds;
}

bool QvxButtonCharacterDef::InsertRecord(const QvxButtonRecord& record)
{
    // Searching from the back puts a record behind its equals: into layers 1, 3, 3 a new 3 goes to
    // index 3 and a new 2 to index 1.
    uint32_t at = m_records.Size();
    while (at > 0 && m_records[at - 1].layer > record.layer)
        --at;
    return m_records.Insert(at, record);
}

bool QvxButtonCharacterDef::AddConditionAction(uint32_t conditions, VASActionData* actions)
{
    // The reference is taken over on failure as well, so a caller must not release the actions
    // after this call, whatever it returns.
    QvxButtonConditionAction entry;
    entry.conditions = conditions;
    entry.actions = actions;
    if (!m_actions.PushBack(entry))
    {
        if (actions)
            actions->Release();
        return false;
    }
    return true;
}

void QvxButtonCharacterDef::Read(QvxLoadProcess* process, uint32_t tagCode)
{
    if (tagCode == kQvxTagDefineButton || tagCode == kQvxTagDefineButton2)
        ReadButton(process, tagCode == kQvxTagDefineButton2);
    else if (tagCode == kQvxTagDefineButtonSound)
        ReadSounds(process);
}

void QvxButtonCharacterDef::ReadButton(QvxLoadProcess* process, bool second)
{
    QvxStream* stream = process->GetCurrentStream();
    int64_t offsetField = 0;
    uint32_t actionOffset = 0;
    if (second)
    {
        m_trackAsMenu = stream->ReadU8() != 0;
        // The action offset counts from its own field, so the position is noted before the field
        // is read. A field at 100 holding 40 puts the actions at 140.
        offsetField = stream->Tell();
        actionOffset = stream->ReadU16();
    }
    while (stream->TagBytesLeft() > 0 && ReadRecord(process, second))
    {
    }
    if (!second)
    {
        // A DefineButton has one action list, run when the button is released.
        VASActionData* actions = ReadActions(process, stream->TagBytesLeft());
        if (actions)
        {
            process->LogParse("-- action conditions %X\n", unsigned(kQvxButtonOverDownToOverUp));
            AddConditionAction(kQvxButtonOverDownToOverUp, actions);
        }
        return;
    }
    // An offset of 0 means the button has no condition actions.
    if (actionOffset == 0)
        return;
    ReadConditionActions(process, offsetField + int64_t(actionOffset));
}

bool QvxButtonCharacterDef::ReadRecord(QvxLoadProcess* process, bool second)
{
    QvxStream* stream = process->GetCurrentStream();
    const uint8_t flags = stream->ReadU8();
    // A zero flags byte ends the record list; it is not a record.
    if (flags == 0 || stream->IsPastEnd())
        return false;
    QvxButtonRecord record;
    record.states = RemapStates(flags);
    record.characterId = stream->ReadU16();
    record.layer = stream->ReadU16();
    stream->ReadAffineMatrix(&record.matrix);
    if (second)
        stream->ReadColorTransformRgba(&record.colorTransform);
    // The filter list precedes the blend mode in the record, so these two optional parts cannot
    // change places.
    if (flags & 0x10)
    {
        QvxFilterDesc filters[4];
        const uint32_t count = Qvx_ReadSwfFilterList(stream, filters, 4);
        for (uint32_t i = 0; i < count; ++i)
            record.filters.PushBack(filters[i]);
    }
    if (flags & 0x20)
        record.blendMode = ClampBlendMode(stream->ReadU8());
    // A record the tag cuts short is not kept, and nothing after it can be trusted.
    if (stream->IsPastEnd() || stream->TagBytesLeft() < 0)
        return false;

    // The trace prints the flags as the file has them, not the remapped states.
    if (process->IsParseTraceOn())
    {
        process->LogParse("-- action record:  %s%s%s%s\n", (flags & 0x8) ? "HitTest " : "",
                          (flags & 0x4) ? "Down " : "", (flags & 0x2) ? "Over " : "", (flags & 0x1) ? "Up " : "");
        process->LogParse("   CharId = %d, ButtonLayer = %d\n", int(record.characterId), int(record.layer));
        process->LogParse("   mat:\n");
        stream->TraceMatrix(record.matrix);
        if (second)
        {
            process->LogParse("   cxform:\n");
            stream->TraceColorTransform(record.colorTransform);
        }
        if (flags & 0x10)
            process->LogParse("   HasFilters\n");
        if (flags & 0x20)
            process->LogParse("   HasBlending, %d\n", int(record.blendMode));
    }
    // False also ends the loop in ReadButton, so no further records are tried once memory has run
    // out.
    if (!InsertRecord(record))
    {
        process->LogError("Error: QvxLoader - out of memory for a button record\n");
        return false;
    }
    return true;
}

void QvxButtonCharacterDef::ReadConditionActions(QvxLoadProcess* process, int64_t start)
{
    QvxStream* stream = process->GetCurrentStream();
    const int64_t end = stream->TagEndOffset();
    if (start >= end)
        return;
    // The record loop may have stopped anywhere, so the position comes from the offset and not
    // from where the stream stands.
    stream->Seek(start);
    while (stream->Tell() < end && !stream->IsPastEnd())
    {
        const int64_t recordStart = stream->Tell();
        const uint32_t size = stream->ReadU16();
        // The size counts itself and the conditions: a smaller one, or one past the tag,
        // cannot be followed. 0 marks the last record, which runs to the tag's end.
        const bool last = size == 0;
        if (!last && (size < 4 || recordStart + int64_t(size) > end))
            break;
        const uint32_t conditions = stream->ReadU16();
        if (stream->IsPastEnd())
            break;
        // A size of 24 leaves 20 bytes of actions after the two 16-bit fields.
        const int64_t length = last ? end - stream->Tell() : int64_t(size) - 4;
        process->LogParse("-- action conditions %X\n", unsigned(conditions));
        if (VASActionData* actions = ReadActions(process, length))
            AddConditionAction(conditions, actions);
        if (last)
            break;
        // The next record is found from this one's start, however much of it the action reader
        // consumed. Sizes below 4 were refused above, so each round moves forward.
        stream->Seek(recordStart + int64_t(size));
    }
}

VASActionData* QvxButtonCharacterDef::ReadActions(QvxLoadProcess* process, int64_t length)
{
    QvxStream* stream = process->GetCurrentStream();
    // A length that reaches past the tag is cut to what is left. An empty list gives null, the
    // same answer as a failed read.
    const int64_t left = stream->TagBytesLeft();
    if (length > left)
        length = left;
    if (length <= 0)
        return nullptr;
    VASActionData* actions = VASActionData::Create();
    if (!actions)
    {
        process->LogError("Error: QvxLoader - out of memory for button actions\n");
        return nullptr;
    }
    actions->SetSwfOffset(uint64_t(stream->Tell()));
    actions->SetId(uint32_t(reinterpret_cast<uintptr_t>(process->GetLoadData()->DebugIdHandle())));
    if (stream->IsActionTraceOn())
        process->LogParse("-- actions in button\n");
    if (!actions->ReadWithDisassembly(stream, uint32_t(length)))
    {
        actions->Release();
        return nullptr;
    }
    return actions;
}

void QvxButtonCharacterDef::ReadSounds(QvxLoadProcess* process)
{
    QvxStream* stream = process->GetCurrentStream();
    auto* support = static_cast<QvxSoundSupportState*>(process->GetEnvironment()->GetSoundSupport());
    QvxSoundTagReader* reader = support ? support->SoundTagReader() : nullptr;
    if (reader)
    {
        QvxButtonSounds* sounds = reader->ReadButtonSoundInfo(stream, process->GetLoadData());
        if (sounds)
        {
            // A later sound tag replaces the sounds of an earlier one; a failed read leaves the
            // earlier ones in place.
            delete m_sounds;
            m_sounds = sounds;
        }
        return;
    }
    // There are up to four states, each starting with a sound id. An id of 0 has no sound info
    // behind it, so only the two bytes are passed.
    for (int state = 0; state < 4 && stream->TagBytesLeft() > 0; ++state)
        if (stream->ReadU16() != 0)
            SkipSoundInfo(stream);
    process->LogWarning("QvxButtonCharacterDef::Read: Audio library is not set. Skipping sound definitions.");
}
