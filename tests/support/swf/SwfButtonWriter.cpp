/*
 * Builds button tag bodies as byte vectors. Both button forms share one record writer, and the
 * version with structured conditions lays out its condition area first, then hands it to the raw
 * version, which adds the header and offset.
 */
#include "tests/support/swf/SwfButtonWriter.h"

#include "tests/support/swf/SwfWriter.h"

std::vector<uint8_t> SwfButtonRecords(const std::vector<SwfButtonRecord>& records, bool withColorTransform)
{
    SwfWriter w;
    for (const SwfButtonRecord& r : records)
    {
        // Only the low four state bits get through; 0x20 announces the blend mode byte written at
        // the end of the record.
        w.U8(uint8_t((r.states & 0x0F) | (r.hasBlendMode ? 0x20 : 0)));
        w.U16(r.characterId);
        w.U16(r.layer);
        w.Matrix(false, 0, 0, false, 0, 0, r.tx, r.ty);
        if (withColorTransform)
        {
            // CXFORMWITHALPHA with neither multiply nor add terms.
            w.Bits(0, 2);
            // Gives the term width as 1 bit although no terms follow; Align then pads these six
            // bits to a byte.
            w.Bits(1, 4);
            w.Align();
        }
        if (r.hasBlendMode)
            w.U8(r.blendMode);
    }
    w.U8(0);
    return w.Take();
}

std::vector<uint8_t> SwfDefineButton(uint16_t id, const std::vector<SwfButtonRecord>& records,
                                     const std::vector<uint8_t>& actions)
{
    SwfWriter w;
    w.U16(id);
    w.Bytes(SwfButtonRecords(records, false));
    w.Bytes(actions);
    return w.Take();
}

std::vector<uint8_t> SwfDefineButton2Raw(uint16_t id, bool trackAsMenu, const std::vector<SwfButtonRecord>& records,
                                         const std::vector<uint8_t>& conditionArea)
{
    // Built before the header because its size decides the offset: with no records it is one byte,
    // giving an offset of 3.
    const std::vector<uint8_t> recordBytes = SwfButtonRecords(records, true);
    SwfWriter w;
    w.U16(id);
    w.U8(trackAsMenu ? 1 : 0);
    // The offset counts from the offset field itself.
    w.U16(conditionArea.empty() ? 0 : uint16_t(2 + recordBytes.size()));
    w.Bytes(recordBytes);
    w.Bytes(conditionArea);
    return w.Take();
}

std::vector<uint8_t> SwfDefineButton2(uint16_t id, bool trackAsMenu, const std::vector<SwfButtonRecord>& records,
                                      const std::vector<SwfButtonCondition>& conditions)
{
    SwfWriter area;
    for (size_t i = 0; i < conditions.size(); ++i)
    {
        const SwfButtonCondition& c = conditions[i];
        const bool last = i + 1 == conditions.size();
        // The size includes its own two bytes and the two of the condition bits, so three action
        // bytes give 7. Zero marks the last entry.
        area.U16(last ? 0 : uint16_t(4 + c.actions.size()));
        area.U16(c.conditions);
        area.Bytes(c.actions);
    }
    return SwfDefineButton2Raw(id, trackAsMenu, records, area.Take());
}

std::vector<uint8_t> SwfDefineButtonSound(uint16_t buttonId, const uint16_t (&soundIds)[4])
{
    SwfWriter w;
    w.U16(buttonId);
    for (uint16_t sound : soundIds)
    {
        // A zero id stands alone; the info byte follows only a real sound, so four empty slots
        // take eight bytes.
        w.U16(sound);
        if (sound != 0)
            w.U8(0);
    }
    return w.Take();
}
