/*
 * Unpacks display-list tag bodies and hands the result to the sprite that shows the frame.
 * QvxPlaceCommand::Execute decodes into a local record and picks add, move or replace by its kind;
 * the remove and background commands forward their stored values. Both decoders start from
 * ResetData and read the body in order, since a field's position depends on the optional ones
 * before it. Clip-event handlers come last in a body and are kept in m_clipEvents, which later
 * runs and ClipEventHandlers share until the command is destroyed.
 */
#include "player/QvxFrameCommands.h"

#include "loader/stream/QvxStream.h"
#include "script/vm/actions/VASActionData.h"

void QvxPlaceParams::Set(uint32_t id, int32_t atDepth, bool hasColorTransform, const VColorTransform& transform,
                         bool hasMatrix, const VMatrix2D& placeMatrix, float placeRatio, uint16_t placeClipDepth,
                         bool hasBlendMode, uint8_t placeBlendMode)
{
    filters.Clear();
    characterId = id;
    depth = atDepth;
    colorTransform = transform;
    matrix = placeMatrix;
    ratio = placeRatio;
    clipDepth = placeClipDepth;
    blendMode = placeBlendMode;
    // A ratio and a clip depth are stored without a flag. A matrix with a blend mode gives 0x04 |
    // 0x80 = 0x84.
    flags = uint8_t((hasMatrix ? kQvxPlaceMatrix : 0) | (hasColorTransform ? kQvxPlaceColorTransform : 0) |
                    (hasBlendMode ? kQvxPlaceBlendMode : 0));
}

QvxClipEventList::~QvxClipEventList()
{
    for (QvxClipEventHandler& handler : m_handlers)
        if (handler.actions)
            handler.actions->Release();
}

bool QvxClipEventList::Add(uint32_t eventFlags, uint8_t keyCode, VASActionData* actions)
{
    QvxClipEventHandler handler;
    handler.event = VASEventId(eventFlags);
    handler.event.keyCode = (eventFlags & VASEventId::kKeyPress) ? int16_t(keyCode) : int16_t(0);
    handler.actions = actions;
    if (m_handlers.PushBack(handler))
        return true;
    // The reference was handed over with the call, so a handler that cannot be stored gives it up
    // here; the caller must not release it again.
    if (actions)
        actions->Release();
    return false;
}

namespace
{
void ResetData(QvxPlaceCommandData* out)
{
    out->params.filters.Clear();
    QvxPlaceParams fresh;
    out->params.colorTransform = fresh.colorTransform;
    out->params.matrix = fresh.matrix;
    out->params.ratio = fresh.ratio;
    out->params.depth = fresh.depth;
    out->params.characterId = fresh.characterId;
    out->params.clipDepth = fresh.clipDepth;
    out->params.blendMode = fresh.blendMode;
    out->params.flags = fresh.flags;
    out->clipEvents = nullptr;
    out->name = nullptr;
    out->kind = kQvxPlaceNew;
    out->allEventFlags = 0;
}
} // namespace

void QvxPlaceCommand::Execute(QvxFrameTarget* target)
{
    if (!target)
        return;
    QvxFrameCommandTarget* sprite = static_cast<QvxFrameCommandTarget*>(target);
    QvxPlaceCommandData data;
    DecodeBody(&data);
    switch (data.kind)
    {
    case kQvxPlaceNew:
        sprite->AddDisplayObject(data);
        break;
    case kQvxPlaceMoveOnly:
        sprite->MoveDisplayObject(data.params);
        break;
    case kQvxPlaceReplace:
        sprite->ReplaceDisplayObject(data);
        break;
    }
}

// --- PlaceObject ----------------------------------------------------------------------

void QvxPlaceObjectTag::DecodeBody(QvxPlaceCommandData* out)
{
    ResetData(out);
    QvxStream stream(m_body, m_size, nullptr, nullptr);
    out->params.characterId = stream.ReadU16();
    out->params.depth = stream.ReadU16();
    // The flags start at 1 | 2 | 4 = 7 and reach 15 with a colour transform, the same values
    // GetPlaceFlags answers; kind stays kQvxPlaceNew from ResetData.
    out->params.flags = kQvxPlaceCharacter | kQvxPlaceMove | kQvxPlaceMatrix;
    stream.ReadAffineMatrix(&out->params.matrix);
    if (m_hasColorTransform)
    {
        stream.ReadColorTransformRgb(&out->params.colorTransform);
        out->params.flags |= kQvxPlaceColorTransform;
    }
}

// --- PlaceObject2 and PlaceObject3 ----------------------------------------------------

QvxPlaceObject2Tag::~QvxPlaceObject2Tag()
{
    delete m_clipEvents;
}

uint8_t QvxPlaceObject2Tag::GetPlaceFlags() const
{
    const uint8_t first = m_size > 0 ? m_body[0] : 0;
    // The tag uses 0x20 for the name and 0x80 for clip actions, which in QvxPlaceFlag mean filters
    // and blend mode, so 0x5F drops them. A first byte of 0x26 gives 0x06; a second byte of 0x01
    // then adds 0x20 as filters.
    uint8_t flags = uint8_t(first & 0x5F);
    if (m_third)
    {
        const uint8_t second = m_size > 1 ? m_body[1] : 0;
        if (second & 0x01)
            flags |= kQvxPlaceFilters;
        if (second & 0x02)
            flags |= kQvxPlaceBlendMode;
    }
    return flags;
}

void QvxPlaceObject2Tag::DecodeBody(QvxPlaceCommandData* out)
{
    Decode(out, true);
}

const QvxClipEventList* QvxPlaceObject2Tag::ClipEventHandlers()
{
    if (m_size == 0 || !(m_body[0] & 0x80))
        return nullptr;
    if (!m_clipEvents)
    {
        QvxPlaceCommandData scratch;
        // The handlers lie behind fields of varying length, so the whole body is decoded to reach
        // them; the scratch record is dropped and m_clipEvents stays.
        Decode(&scratch, true);
    }
    return m_clipEvents;
}

void QvxPlaceObject2Tag::Decode(QvxPlaceCommandData* out, bool withClipEvents)
{
    ResetData(out);
    QvxStream stream(m_body, m_size, nullptr, nullptr);
    const uint8_t flags = stream.ReadU8();
    const uint8_t flags2 = m_third ? stream.ReadU8() : 0;
    QvxPlaceParams& p = out->params;
    p.depth = stream.ReadU16();
    if (flags & 0x02)
    {
        p.characterId = stream.ReadU16();
        p.flags |= kQvxPlaceCharacter;
    }
    if (flags & 0x04)
    {
        stream.ReadAffineMatrix(&p.matrix);
        p.flags |= kQvxPlaceMatrix;
    }
    if (flags & 0x08)
    {
        stream.ReadColorTransformRgba(&p.colorTransform);
        p.flags |= kQvxPlaceColorTransform;
    }
    if (flags & 0x10)
    {
        // Maps 0 to 65535 onto 0.0 to 1.0.
        p.ratio = float(stream.ReadU16()) / 65535.0f;
        p.flags |= kQvxPlaceRatio;
    }
    if (flags & 0x20)
    {
        // The body carries a NUL after its last byte, so a cut name still ends.
        const int64_t start = stream.Tell();
        if (start < int64_t(m_size))
            out->name = reinterpret_cast<const char*>(m_body + start);
        while (stream.Tell() < int64_t(m_size) && stream.ReadU8() != 0)
        {
        }
    }
    if (flags & 0x40)
    {
        p.clipDepth = stream.ReadU16();
        p.flags |= kQvxPlaceClipDepth;
    }
    if (m_third)
    {
        if (flags2 & 0x01)
        {
            QvxFilterDesc kept[4];
            const uint32_t count = Qvx_ReadSwfFilterList(&stream, kept, 4);
            if (count > 0 && p.filters.Resize(count))
            {
                for (uint32_t i = 0; i < count; ++i)
                    p.filters[i] = kept[i];
            }
            p.flags |= kQvxPlaceFilters;
        }
        if (flags2 & 0x02)
        {
            uint8_t mode = stream.ReadU8();
            p.blendMode = (mode == 0 || mode > 14) ? 1 : mode;
            p.flags |= kQvxPlaceBlendMode;
        }
        // The value is not used, but the byte must be consumed for the clip actions after it to be
        // read from the right place.
        if (flags2 & 0x04)
            stream.ReadU8();
    }
    if (flags & 0x80)
    {
        stream.ReadU16(); // reserved
        out->allEventFlags = m_wideEventFlags ? stream.ReadU32() : stream.ReadU16();
        // A list from an earlier run is reused. DecodeFields passes false, so it gets a null
        // clipEvents unless another call has already decoded the list.
        if (withClipEvents && !m_clipEvents)
            ReadClipEvents(stream);
        out->clipEvents = m_clipEvents;
    }
    // Bit 0x01 alone gives a move and 0x03 a replace; without 0x01 the placement is new, whatever
    // 0x02 says.
    if (!(flags & 0x01))
        out->kind = kQvxPlaceNew;
    else
        out->kind = (flags & 0x02) ? kQvxPlaceReplace : kQvxPlaceMoveOnly;
}

void QvxPlaceObject2Tag::ReadClipEvents(QvxStream& stream)
{
    QvxClipEventList* list = new QvxClipEventList;
    if (!list)
        return;
    const int64_t end = m_size;
    while (!stream.IsPastEnd() && stream.Tell() < end)
    {
        const uint32_t eventFlags = m_wideEventFlags ? stream.ReadU32() : stream.ReadU16();
        if (eventFlags == 0 || stream.IsPastEnd())
            break;
        const uint32_t size = stream.ReadU32();
        // Taken before the key code byte, which counts towards size. With the body ending at 100
        // and a record starting at 90, a size of 11 exceeds the 10 bytes left and ends the list.
        const int64_t recordStart = stream.Tell();
        // A size past the body ends the list: nothing after it can be trusted.
        if (stream.IsPastEnd() || int64_t(size) > end - recordStart)
            break;
        uint32_t actionBytes = size;
        uint8_t keyCode = 0;
        if (eventFlags & VASEventId::kKeyPress)
        {
            // Without this stop, taking the key code off a size of 0 would wrap actionBytes to
            // 0xFFFFFFFF.
            if (size == 0)
                break;
            keyCode = stream.ReadU8();
            --actionBytes;
        }
        VASActionData* actions = VASActionData::Create();
        if (actions && !actions->ReadFromStream(&stream, actionBytes))
        {
            actions->Release();
            actions = nullptr;
        }
        if (actions)
            list->Add(eventFlags, keyCode, actions);
        // Goes to the record's end by its stated size, so the next record is found even when the
        // actions were dropped or read short.
        stream.Seek(recordStart + int64_t(size));
    }
    // Stored even when empty or cut short, so later runs do not decode the records again.
    m_clipEvents = list;
}

// --- Remove and background ------------------------------------------------------------

void QvxRemoveObjectTag::Execute(QvxFrameTarget* target)
{
    if (target)
        static_cast<QvxFrameCommandTarget*>(target)->RemoveFromDepthList(m_depth, m_characterId);
}

// The colour is handed over on each run; nothing here remembers that it was set before.
void QvxSetBackgroundColorTag::Execute(QvxFrameTarget* target)
{
    if (target)
        static_cast<QvxFrameCommandTarget*>(target)->SetBackgroundColorCommand(m_color);
}
