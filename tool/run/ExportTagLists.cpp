#include "tool/run/ExportTagLists.h"

namespace
{
bool IsActionTag(uint32_t c)
{
    return c == kQvxTagDefineButton || c == kQvxTagDoAction || c == kQvxTagPlaceObject2 || c == kQvxTagDefineButton2 ||
           c == kQvxTagDefineSprite || c == kQvxTagDoInitAction || c == kQvxTagPlaceObject3;
}

bool IsBitmapTag(uint32_t c)
{
    return c == kQvxTagDefineBits || c == kQvxTagJpegTables || c == kQvxTagDefineBitsLossless || c == kQvxTagDefineBitsJpeg2 ||
           c == kQvxTagDefineBitsJpeg3 || c == kQvxTagDefineBitsLossless2;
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
    if (c == kQvxTagDefineSprite && !insideSprite)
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
    if (c == kQvxTagDoAction || c == kQvxTagDoInitAction)
        Append(m_actionOffsets, r);
    if (c == kQvxTagDefineSprite && !insideSprite)
        return;

    if (c == kQvxTagDoAbc)
        Append(m_doAbcTags, r);
    else if (IsBitmapTag(c))
    {
        Append(m_recorded, r);
        return;
    }

    if (sound && c == kQvxTagDefineSound)
    {
        Append(m_recorded, r);
        return;
    }
    if (c == kQvxTagEnd)
    {
        if (!insideSprite)
            Append(m_recorded, r);
        return;
    }
    if (sound && (c == kQvxTagSoundStreamHead || c == kQvxTagSoundStreamHead2))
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
    if (sound && c == kQvxTagSoundStreamBlock)
    {
        if (!insideSprite)
            Append(m_recorded, r);
        else if (!m_spriteStreams.IsEmpty())
            Append(m_spriteStreams.Back().blocks, r);
        return;
    }
    if ((c == kQvxTagDefineFont || c == kQvxTagDefineFont2 || c == kQvxTagDefineFont3) && options.fontTags)
    {
        Append(m_recorded, r);
        return;
    }
    if ((!sound || !insideSprite) && options.pluginLoaded &&
        (c == kQvxTagDefineEditText || c == kQvxTagImportAssets || c == kQvxTagImportAssets2))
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
