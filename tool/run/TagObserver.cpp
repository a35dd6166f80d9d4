#include "tool/run/TagObserver.h"

namespace
{
bool IsActionTag(uint32_t c)
{
    return c == kTagDefineButton || c == kTagDoAction || c == kTagPlaceObject2 || c == kTagDefineButton2 ||
           c == kTagDefineSprite || c == kTagDoInitAction || c == kTagPlaceObject3;
}

bool IsBitmapTag(uint32_t c)
{
    return c == kTagDefineBits || c == kTagJpegTables || c == kTagDefineBitsLossless || c == kTagDefineBitsJpeg2 ||
           c == kTagDefineBitsJpeg3 || c == kTagDefineBitsLossless2;
}
} // namespace

void ExportTagLists::Clear()
{
    m_recorded.Clear();
    m_actionTags.Clear();
    m_doAbcTags.Clear();
    m_actionOffsets.Clear();
    m_spriteStreams.Clear();
    m_headerEnd = 0;
    m_complete = true;
}

void ExportTagLists::Append(VArray<TagRecord>& list, const TagRecord& r)
{
    if (!list.PushBack(r))
        m_complete = false;
}

void ExportTagLists::OnTag(const TagRecordingOptions& options, const TagRecord& r, bool insideSprite)
{
    const uint32_t c = r.TagType;
    const bool sound = options.soundExport;
    if (m_headerEnd == 0)
        m_headerEnd = r.TagOffset;

    // Every sprite of the main timeline is recorded, so that the writer knows where each
    // one ends: it copies a sprite whole (or rewrites it with its stream sound) and never
    // edits a tag inside it while the sprite's header keeps the old length. A DefineSprite
    // inside a sprite is not a sprite the stream can enter.
    if (c == kTagDefineSprite && !insideSprite)
    {
        if (sound)
        {
            // A sprite without stream sound leaves its record to the next sprite.
            if (m_spriteStreams.IsEmpty() || m_spriteStreams.Back().hasStreamHead)
            {
                SpriteStreamRecord* added = m_spriteStreams.PushBackDefault();
                if (!added)
                    m_complete = false;
                else
                    added->sprite = r;
            }
            else
            {
                SpriteStreamRecord& last = m_spriteStreams.Back();
                last.sprite = r;
                last.blocks.Clear();
            }
        }
        Append(m_recorded, r);
    }
    if (IsActionTag(c))
        Append(m_actionTags, r);
    if (c == kTagDoAction || c == kTagDoInitAction)
        Append(m_actionOffsets, r);
    if (c == kTagDefineSprite && !insideSprite)
        return;

    if (c == kTagDoAbc)
        Append(m_doAbcTags, r);
    else if (IsBitmapTag(c))
    {
        Append(m_recorded, r);
        return;
    }

    if (sound && c == kTagDefineSound)
    {
        Append(m_recorded, r);
        return;
    }
    if (c == kTagEnd)
    {
        if (!insideSprite)
            Append(m_recorded, r);
        return;
    }
    if (sound && (c == kTagSoundStreamHead || c == kTagSoundStreamHead2))
    {
        if (!insideSprite)
            Append(m_recorded, r);
        else if (!m_spriteStreams.IsEmpty())
        {
            m_spriteStreams.Back().streamHead = r;
            m_spriteStreams.Back().hasStreamHead = true;
        }
        return;
    }
    if (sound && c == kTagSoundStreamBlock)
    {
        if (!insideSprite)
            Append(m_recorded, r);
        else if (!m_spriteStreams.IsEmpty())
            Append(m_spriteStreams.Back().blocks, r);
        return;
    }
    if ((c == kTagDefineFont || c == kTagDefineFont2 || c == kTagDefineFont3) && options.fontTags)
    {
        Append(m_recorded, r);
        return;
    }
    if ((!sound || !insideSprite) && options.pluginLoaded &&
        (c == kTagDefineEditText || c == kTagImportAssets || c == kTagImportAssets2))
    {
        Append(m_recorded, r);
        return;
    }
    if (sound && insideSprite)
        return;
    if (c < 2 || (options.hasTagLoader && options.hasTagLoader(c)))
        return;
    // A tag the loader does not know: the writer leaves it out.
    Append(m_recorded, r);
}
