#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "loader/tags/QvxTagCode.h"
#include "tool/run/TagRecord.h"

// The stream sound of one DefineSprite: the sprite, its SoundStreamHead (or
// SoundStreamHead2) and its SoundStreamBlock tags.
struct SpriteStreamRecord
{
    bool hasStreamHead = false;
    TagRecord sprite;
    TagRecord streamHead;
    VArray<TagRecord> blocks;
};

// What decides which tags are recorded.
struct TagRecordingOptions
{
    bool soundExport = false;
    // -fonts, -strip_font_shapes or -fc: the font tags are rewritten.
    bool fontTags = false;
    // A plug-in rewrites DefineEditText and the import tags.
    bool pluginLoaded = false;
    // Whether the loader has a loader for a tag code; null: none has.
    bool (*hasTagLoader)(uint32_t code) = nullptr;
};

// The tags of the current input that the stripped-movie writer, the JPEG re-reader, the
// FSCommand finder and the byte-code dump work on, recorded while the movie loads (the
// loader reports every tag, those inside a DefineSprite marked as such). Emptied at the
// start of every load, so a load that fails leaves nothing for the next file.
class ExportTagLists
{
public:
    // Records one reported tag.
    void OnTag(const TagRecordingOptions& options, const TagRecord& r, bool insideSprite);
    void Clear();

    // Tags the writer handles, in file order: bitmaps, JPEGTables, fonts, sounds, every
    // DefineSprite of the main timeline, End, tags without a loader, and the tags a
    // plug-in rewrites.
    const VArray<TagRecord>& Recorded() const { return m_recorded; }
    // DefineButton, DoAction, PlaceObject2, DefineButton2, DefineSprite, DoInitAction,
    // PlaceObject3.
    const VArray<TagRecord>& ActionTags() const { return m_actionTags; }
    const VArray<TagRecord>& DoAbcTags() const { return m_doAbcTags; }
    // DoAction and DoInitAction, main timeline and sprites.
    const VArray<TagRecord>& ActionOffsets() const { return m_actionOffsets; }
    // With sound export only.
    const VArray<SpriteStreamRecord>& SpriteStreams() const { return m_spriteStreams; }
    // Where the movie header ends: the start of the first tag reported; 0 until then.
    int64_t HeaderEnd() const { return m_headerEnd; }
    // False when a record could not be kept (no memory): the lists then describe the
    // movie wrongly and nothing may be written from them.
    bool IsComplete() const { return m_complete; }

private:
    void Append(VArray<TagRecord>& list, const TagRecord& r);

    VArray<TagRecord> m_recorded;
    VArray<TagRecord> m_actionTags;
    VArray<TagRecord> m_doAbcTags;
    VArray<TagRecord> m_actionOffsets;
    VArray<SpriteStreamRecord> m_spriteStreams;
    int64_t m_headerEnd = 0;
    bool m_complete = true;
};
