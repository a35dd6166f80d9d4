/*
 * Builds the exported movie in one forward pass over the source. Write opens both files; WriteBody
 * copies the gaps between recorded tags and hands each record to HandleTag, whose outcome says
 * whether the tag must still be copied. HandleSprite and StripFontShapes may fall back to kCopy
 * only before their first output byte; after it a problem is kFailed, and the new file is not
 * committed. The font maps are filled before the pass and counted down as font tags go by. The
 * file's length is patched in last, and Compress works on the finished file.
 */
#include "tool/writer/ExportedMovieWriter.h"

#include <zlib.h>

#include <algorithm>

#include "kernel/file/VOsFile.h"
#include "tool/args/ExportSettings.h"
#include "tool/reports/GeneratedFileList.h"
#include "tool/run/Console.h"
#include "tool/run/ExportTagLists.h"
#include "tool/run/OutputFile.h"
#include "tool/run/PrintableText.h"
#include "tool/run/SwfSourceFile.h"
#include "tool/writer/ExportedImage.h"
#include "tool/writer/ExportedSound.h"
#include "tool/writer/ExporterTags.h"

namespace
{

// A part of a sprite body that its rewriting leaves out.
struct SpriteCut
{
    // Offsets in the source movie: start is the first byte of the tag's header, end lies one past
    // its last body byte.
    int64_t start = 0;
    int64_t end = 0;
    bool isStreamHead = false;
};

bool IsBitmapCode(uint32_t c)
{
    return c == kQvxTagDefineBits || c == kQvxTagDefineBitsLossless || c == kQvxTagDefineBitsJpeg2 ||
           c == kQvxTagDefineBitsJpeg3 || c == kQvxTagDefineBitsLossless2;
}

bool SameTag(const TagRecord& a, const TagRecord& b)
{
    return a.TagOffset == b.TagOffset && a.TagLength == b.TagLength && a.TagDataOffset == b.TagDataOffset;
}

} // namespace

bool ExportedMovieWriter::Write(const char* sourcePath, const char* destinationPath, const char* swfName)
{
    m_sourcePath = sourcePath ? sourcePath : "";
    m_destinationPath = destinationPath ? destinationPath : "";
    m_warnedCut = false;
    if (!m_in.settings || !m_in.tags)
        return false;
    // A tag missing from the records would count as a gap and be copied unchanged, so an
    // incomplete list stops the export here.
    if (!m_in.tags->IsComplete())
    {
        PrintError("Out of memory while the tags of '%s' were recorded", PrintableText(m_sourcePath).ToCStr());
        return false;
    }

    ClearSystemReason();
    SwfSourceFile source;
    if (source.Open(m_sourcePath, m_in.sourceBytes) != SwfSourceFile::kOpened)
    {
        PrintError("Can't open source file '%s' to read from%s", PrintableText(m_sourcePath).ToCStr(),
                   SystemReason());
        return false;
    }
    // A new file moved over the path at the end: an input or a link at the path is never
    // written through, and a cut-off movie never replaces anything.
    OutputFile output(VString(m_destinationPath), "Can't open destination file '%s' to write to%s");
    if (!output.Open(true))
        return false;
    VFile* out = output.File();
    if (m_in.generatedFiles)
        m_in.generatedFiles->Add(m_destinationPath);

    bool ok = WriteBody(source, out, swfName ? swfName : "");
    // The source is closed before Commit, which may replace the file at that very path.
    source.Close();
    if (ok)
    {
        // The End tag, then the length of the whole file into the header.
        const uint8_t end[2] = {0, 0};
        // HandleTag leaves out the source's End tag, so this one closes the movie whether or not
        // the source had its own.
        ok = out->WriteBytes(end, 2) == 2;
        // The size includes the End tag and is stored at offset 4, low byte first: 0x00012345
        // bytes give 45 23 01 00. Four bytes hold at most UINT32_MAX, so a longer file is refused.
        const int64_t size = out->GetSize64();
        const uint8_t length[4] = {uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24)};
        ok = ok && size >= 8 && size <= int64_t(UINT32_MAX) && out->SetPosition64(4, kFileOriginStart) == 4 &&
             out->WriteBytes(length, 4) == 4 && out->FlushBuffers();
        if (!ok)
            PrintError("Can't write to '%s'%s", PrintableText(m_destinationPath).ToCStr(), SystemReason());
    }
    // A cut-off movie is worse than none: it would look newer than its source to
    // -modstamp and never be written again.
    if (!ok || !output.Commit())
        return false;
    // The movie is already in place here, so a failed compression leaves the uncompressed file and
    // Write still returns true.
    if (m_in.settings->doCompress)
        Compress(m_destinationPath);
    return true;
}

// Copies the source bytes from `from` up to, but not including, `to`. An empty range succeeds, as
// between two adjacent tags. It seeks on its own, so callers may have read elsewhere; a source
// that ends early is a failure.
bool ExportedMovieWriter::CopyRange(SwfSourceFile& source, VFile* out, int64_t from, int64_t to)
{
    if (to <= from)
        return true;
    if (!source.Seek(from) || source.CopyTo(out, to - from) != to - from)
    {
        const int64_t count = to - from;
        PrintError("Failed to copy %d bytes from %s to %s%s", int(count > INT32_MAX ? INT32_MAX : count),
                   PrintableText(m_sourcePath).ToCStr(), PrintableText(m_destinationPath).ToCStr(),
                   SystemReason());
        return false;
    }
    return true;
}

// A cut name is only warned about, once for each Write, and the tag goes out with the shortened
// name. A body that ran out of memory is refused before its header is written.
bool ExportedMovieWriter::PutTag(VFile* out, uint32_t code, const TagBody& body)
{
    if (body.WasCut() && !m_warnedCut)
    {
        PrintWarning("A name longer than 255 bytes is cut in '%s'", PrintableText(m_destinationPath).ToCStr());
        m_warnedCut = true;
    }
    if (body.Failed())
    {
        PrintError("Out of memory while writing '%s'", PrintableText(m_destinationPath).ToCStr());
        return false;
    }
    if (!WriteTag(out, code, body))
    {
        PrintError("Can't write to '%s'%s", PrintableText(m_destinationPath).ToCStr(), SystemReason());
        return false;
    }
    return true;
}

bool ExportedMovieWriter::WriteBody(SwfSourceFile& source, VFile* out, const char* swfName)
{
    const ExportSettings& s = *m_in.settings;
    const ExportTagLists& tags = *m_in.tags;

    uint8_t header[8];
    // The fourth byte, the version, stays as in the source. The four length bytes are provisional:
    // Write overwrites them once the final size is known.
    std::copy(source.Header(), source.Header() + 8, header);
    header[0] = 'Q';
    header[1] = 'V';
    header[2] = 'X';
    if (out->WriteBytes(header, 8) != 8)
    {
        PrintError("Can't write to '%s'%s", PrintableText(m_destinationPath).ToCStr(), SystemReason());
        return false;
    }

    // The rest of the header: frame rectangle, frame rate and frame count. Without a
    // reported tag its end comes from the rectangle's bit count.
    int64_t headerEnd = tags.HeaderEnd();
    if (headerEnd < 8)
    {
        // The top five bits give the width of the rectangle's four fields. With 15 bits each that
        // is 5 + 60 = 65 bits, rounded up to 9 bytes; with the 8 bytes before it and 4 for rate
        // and count the header ends at 21. There is no Seek before this read, so the source must
        // stand at byte 8.
        uint8_t rectStart = 0;
        source.ReadU8(&rectStart);
        const int64_t bits = rectStart >> 3;
        headerEnd = 8 + (5 + 4 * bits + 7) / 8 + 4;
    }
    if (!CopyRange(source, out, 8, headerEnd))
        return false;

    TagBody info;
    const uint32_t flags = (s.exportFonts ? uint32_t(kExporterFlagFonts) : 0) | (s.exportGradients ? uint32_t(kExporterFlagGradients) : 0) |
                           (s.glyphsStripped ? uint32_t(kExporterFlagGlyphsStripped) : 0);
    BuildExporterInfo(info, flags, m_in.imageFormatCode, s.prefix.ToCStr(), swfName, tags.ActionOffsets());
    if (!PutTag(out, kQvxTagExporterInfo, info))
        return false;

    if (s.exportGradients && m_in.gradients && m_in.images)
    {
        for (const GradientEntry& gradient : *m_in.gradients)
        {
            const ExportedImage* image = m_in.images->Find(gradient.id);
            if (!image)
                continue;
            TagBody body;
            BuildGradientImage(body, gradient.id, *image);
            if (!PutTag(out, kQvxTagDefineExternalGradientImage, body))
                return false;
            // Each id that shares the picture gets its own tag with the same file: an entry with
            // two shared ids gives three tags.
            for (uint32_t shared : gradient.sharedIds)
            {
                TagBody sharedBody;
                BuildGradientImage(sharedBody, shared, *image);
                if (!PutTag(out, kQvxTagDefineExternalGradientImage, sharedBody))
                    return false;
            }
        }
    }
    if (s.packImages && m_in.images)
    {
        // The packed textures go out before the source's tags, so they are defined ahead of the
        // image regions that WriteImageTag places on them.
        for (auto it = m_in.images->Begin(); !it.IsEnd(); ++it)
        {
            if (!it.GetValue().isTexture)
                continue;
            TagBody body;
            BuildExternalImage2(body, it.GetKey(), it.GetValue(), false);
            if (!PutTag(out, kQvxTagDefineExternalImage2, body))
                return false;
        }
    }
    // Must run before the loop, because HandleFont counts these maps down and they may still hold
    // the state of an earlier Write.
    PrepareFontTextures();

    // The first source byte not yet dealt with. The records have to come in file order, because
    // one that starts below this position is taken for part of an earlier tag.
    int64_t position = headerEnd;
    bool endedByEndTag = false;
    for (const TagRecord& r : tags.Recorded())
    {
        // A record inside a tag copied whole (a sprite's) is part of that copy.
        if (r.TagOffset < position)
            continue;
        if (!CopyRange(source, out, position, r.TagOffset))
            return false;
        // The handlers read the tag body from the current position, which the copy before may have
        // moved.
        source.Seek(r.TagDataOffset);
        const TagOutcome outcome = HandleTag(source, out, r);
        if (outcome == kFailed)
            return false;
        if (outcome == kCopy && !CopyRange(source, out, r.TagOffset, TagRecordEnd(r)))
            return false;
        // The source moves past the tag whatever the outcome, so a rewritten sprite also covers
        // the records inside it. Those skip the assignment below, and a sprite's own End tag is
        // not taken for the movie's.
        position = TagRecordEnd(r);
        endedByEndTag = r.TagType == kQvxTagEnd;
    }

    // A movie without End tag: what follows the last record is still part of it.
    if (!endedByEndTag)
    {
        const int64_t end = source.DeclaredLength();
        // Only a negative result is an error here, unlike in CopyRange: a source with fewer bytes
        // than its header declares gives what it has.
        if (end > position && source.Seek(position) && source.CopyTo(out, end - position) < 0)
        {
            PrintError("Can't write to '%s'%s", PrintableText(m_destinationPath).ToCStr(), SystemReason());
            return false;
        }
    }
    return true;
}

// Expects the source at the start of the tag body. kReplaced covers both a tag whose substitute
// has been written and one that is dropped; the caller writes nothing more for either.
ExportedMovieWriter::TagOutcome ExportedMovieWriter::HandleTag(SwfSourceFile& source, VFile* out, const TagRecord& r)
{
    const ExportSettings& s = *m_in.settings;
    const uint32_t code = r.TagType;
    if (IsBitmapCode(code))
        return HandleImage(source, out, r);
    if (code == kQvxTagDefineFont || code == kQvxTagDefineFont2 || code == kQvxTagDefineFont3)
        return HandleFont(source, out, r);
    if (code == kQvxTagDefineSprite)
        return s.soundExport ? HandleSprite(source, out, r) : kCopy;
    if (s.soundExport && code == kQvxTagDefineSound)
    {
        // A sound that was not exported keeps its tag.
        uint16_t id;
        const ExportedSound* sound = source.ReadU16(&id) && m_in.sounds ? m_in.sounds->Find(uint32_t(id)) : nullptr;
        if (!sound)
            return kCopy;
        TagBody body;
        BuildExternalSound(body, id, *sound);
        return PutTag(out, kQvxTagDefineExternalSound, body) ? kReplaced : kFailed;
    }
    if (s.soundExport && (code == kQvxTagSoundStreamHead || code == kQvxTagSoundStreamHead2 || code == kQvxTagSoundStreamBlock))
    {
        // The main timeline's stream: without a record it was not exported and keeps its
        // tags; a record without a file had no stream data.
        const ExportedSound* sound = m_in.sounds ? m_in.sounds->Find(kMainTimelineSoundId) : nullptr;
        if (!sound)
            return kCopy;
        // One tag in place of the stream head stands for the whole stream, so the blocks are
        // dropped. With a record but no file the head is dropped too.
        if (code == kQvxTagSoundStreamBlock || !sound->HasFile())
            return kReplaced;
        TagBody body;
        BuildExternalStreamSound(body, *sound);
        return PutTag(out, kQvxTagDefineExternalStreamSound, body) ? kReplaced : kFailed;
    }
    if (code == kQvxTagDefineEditText || code == kQvxTagImportAssets || code == kQvxTagImportAssets2)
    {
        if (!m_in.hooks || !m_in.hooks->RewritesTag(code))
            return kReplaced;
        return m_in.hooks->RewriteTag(r, source, out) ? kReplaced : kCopy;
    }
    // JPEGTables, End, tags without a loader.
    return kReplaced;
}

bool ExportedMovieWriter::WriteImageTag(VFile* out, uint32_t id, const ExportedImage& image)
{
    TagBody body;
    // An image with a texture id becomes a rectangle on that texture; with 0 it gets a tag that
    // names its own file.
    if (image.textureId != 0)
    {
        BuildImageRegion(body, id, image);
        return PutTag(out, kQvxTagDefineImageRegion, body);
    }
    // An image the loader offered for packing, or any image of a load without the
    // converter's recorder, may share a texture in a player; only the others stand alone.
    const bool standalone = !m_in.settings->packImages && m_in.hooks && m_in.hooks->HasImageRecorder() &&
                            !m_in.hooks->WasOfferedForPacking(image.holder);
    BuildExternalImage2(body, id, image, standalone);
    return PutTag(out, kQvxTagDefineExternalImage2, body);
}

ExportedMovieWriter::TagOutcome ExportedMovieWriter::HandleImage(SwfSourceFile& source, VFile* out, const TagRecord& r)
{
    (void)r;
    uint16_t id;
    if (!source.ReadU16(&id) || !m_in.images)
        return kReplaced;
    const ExportedImage* image = m_in.images->Find(uint32_t(id));
    if (!image)
        return kReplaced;
    if (image->keepSourceTag)
        return kCopy;
    return WriteImageTag(out, id, *image) ? kReplaced : kFailed;
}

// Does its own copying and returns kReplaced even for an unchanged font, since kCopy would make
// WriteBody write the tag a second time. Stripping is tested before compacting and wins when both
// are set.
ExportedMovieWriter::TagOutcome ExportedMovieWriter::HandleFont(SwfSourceFile& source, VFile* out, const TagRecord& r)
{
    const ExportSettings& s = *m_in.settings;
    const uint32_t code = r.TagType;
    uint16_t fontId = 0;
    TagOutcome outcome = kCopy;
    const bool hasId = r.TagLength >= 2 && source.ReadU16(&fontId);
    if (hasId)
    {
        if (s.glyphsStripped && code == kQvxTagDefineFont)
        {
            uint16_t firstOffset;
            if (r.TagLength >= 4 && source.ReadU16(&firstOffset))
            {
                TagBody body;
                // In a DefineFont the first offset is also twice the glyph count, so keeping it
                // keeps the count: 20 stands for 10 glyphs. The body shrinks to 6 bytes, or to 4
                // when the offset is 0.
                body.U16(fontId);
                body.U16(firstOffset);
                if (firstOffset != 0)
                    body.U16(0);
                outcome = PutTag(out, kQvxTagDefineFont, body) ? kReplaced : kFailed;
            }
        }
        else if (s.glyphsStripped)
            outcome = StripFontShapes(source, out, r, fontId);
        else if (s.compactFonts && (code == kQvxTagDefineFont2 || code == kQvxTagDefineFont3))
        {
            // A font the movie has no compacted form of keeps its tag.
            VArray<uint8_t> data;
            if (m_in.hooks && m_in.hooks->GetCompactedFont(fontId, &data))
            {
                TagBody body;
                BuildCompactedFont(body, fontId, data.Data(), data.Size());
                outcome = PutTag(out, kQvxTagDefineCompactedFont, body) ? kReplaced : kFailed;
            }
        }
    }
    if (outcome == kFailed)
        return kFailed;
    // The texture information follows the font tag, so the tag is copied here.
    if (outcome == kCopy && !CopyRange(source, out, r.TagOffset, TagRecordEnd(r)))
        return kFailed;
    if (s.exportFonts && hasId && !WriteFontTextures(out, fontId))
        return kFailed;
    return kReplaced;
}

// Rewrites a DefineFont2 or DefineFont3 without its glyph outlines: the fields up to the glyph
// count are kept, a minimal offset table follows, and everything from the code table to the tag's
// end is copied. The source must stand behind the font id, which HandleFont has read.
ExportedMovieWriter::TagOutcome ExportedMovieWriter::StripFontShapes(SwfSourceFile& source, VFile* out,
                                                                     const TagRecord& r, uint32_t fontId)
{
    const int64_t end = TagRecordEnd(r);
    uint8_t fields[3]; // flags, language, name length
    uint8_t name[255];
    uint16_t glyphCount = 0;
    if (!source.Read(fields, 3) || !source.Read(name, fields[2]) || !source.ReadU16(&glyphCount) ||
        source.Tell() > end)
    {
        PrintError("Can't read from '%s'", PrintableText(m_sourcePath).ToCStr());
        return kCopy;
    }
    if (glyphCount == 0)
        return kCopy;
    const bool wideOffsets = (fields[0] & 0x08) != 0;
    const int64_t tableStart = source.Tell();
    const int64_t entrySize = wideOffsets ? 4 : 2;
    uint32_t codeTableOffset = 0;
    // The code table's offset sits right behind the glyph offsets and has their width: for ten
    // glyphs it lies 20 bytes behind tableStart with narrow entries, 40 with wide ones.
    bool read = source.Seek(tableStart + int64_t(glyphCount) * entrySize);
    if (read && wideOffsets)
        read = source.ReadU32(&codeTableOffset);
    else if (read)
    {
        uint16_t narrow;
        read = source.ReadU16(&narrow);
        codeTableOffset = narrow;
    }
    if (!read || source.Tell() > end)
    {
        PrintError("Can't read from '%s'", PrintableText(m_sourcePath).ToCStr());
        return kCopy;
    }
    // The code table must lie behind the offset table and inside the tag.
    const int64_t codeTable = tableStart + int64_t(codeTableOffset);
    if (codeTable < source.Tell() || codeTable > end)
        return kCopy;
    const int64_t rest = end - codeTable;

    TagBody body;
    body.U16(fontId);
    // The wide-offset flag is cleared because the new table has 2-byte fields. Its single entry
    // and the code table offset take 2 bytes each, so the code table now begins 4 bytes behind the
    // table's start.
    body.U8(fields[0] & ~0x08u);
    body.U8(fields[1]);
    body.U8(fields[2]);
    body.Bytes(name, fields[2]);
    body.U16(glyphCount);
    body.U16(0);
    body.U16(4);
    const uint64_t length = uint64_t(body.Size()) + uint64_t(rest);
    if (body.Failed() || length > UINT32_MAX)
        return kCopy;
    // The length must also count the rest copied from the source, so the header is written here
    // and not by PutTag. From here on the output holds part of the tag and copying the original is
    // no longer possible.
    if (!WriteTagHeader(out, r.TagType, uint32_t(length)) ||
        out->WriteBytes(body.Data(), int32_t(body.Size())) != int32_t(body.Size()))
    {
        PrintError("Can't write to '%s'%s", PrintableText(m_destinationPath).ToCStr(), SystemReason());
        return kFailed;
    }
    return CopyRange(source, out, codeTable, end) ? kReplaced : kFailed;
}

// Sets up the countdown for WriteFontTextures. For a texture with fonts 3 and 5 the count starts
// at 2 and the texture's key is listed under both ids.
void ExportedMovieWriter::PrepareFontTextures()
{
    m_texturesOfFont.Clear();
    m_fontsLeft.Clear();
    if (!m_in.settings->exportFonts || !m_in.fontTextures)
        return;
    for (auto it = m_in.fontTextures->Begin(); !it.IsEnd(); ++it)
    {
        const uint32_t key = it.GetKey();
        const FontTextureEntry& texture = it.GetValue();
        m_fontsLeft.Set(key, texture.fonts.Size());
        for (const FontTextureFont& font : texture.fonts)
        {
            VArray<uint32_t>* list = m_texturesOfFont.FindOrAdd(font.fontId & 0xFFFF);
            if (list)
                list->PushBack(key);
        }
    }
}

bool ExportedMovieWriter::WriteFontTextures(VFile* out, uint32_t fontId)
{
    const VArray<uint32_t>* keys = m_texturesOfFont.Find(fontId & 0xFFFF);
    if (!keys)
        return true;
    for (uint32_t key : *keys)
    {
        uint32_t* left = m_fontsLeft.Find(key);
        // With fonts 3 and 5 on a texture, the first tag takes the count from 2 to 1 and writes
        // nothing; the second takes it to 0. Testing for 0 before the decrement keeps a further
        // tag with the same id from wrapping the count or repeating the information.
        if (!left || *left == 0 || --*left != 0)
            continue;
        // Every font of the texture has had its tag: the texture's information follows.
        const FontTextureEntry* texture = m_in.fontTextures->Find(key);
        const ExportedImage* image = m_in.images ? m_in.images->Find(key) : nullptr;
        if (!texture || !image)
            continue;
        TagBody body;
        BuildFontTextureInfo(body, key, m_in.settings->fontImageFormat, image->fileName.ToCStr(), *texture,
                             m_in.fontPadPixels, m_in.fontNominalGlyphSize);
        if (!PutTag(out, kQvxTagFontTextureInfo, body))
            return false;
    }
    return true;
}

// Swaps the sprite's stream sound for a tag that names the sound file. All cuts are checked and
// the new length is computed first, because the sprite's header comes before its body and must
// state the exact length.
ExportedMovieWriter::TagOutcome ExportedMovieWriter::HandleSprite(SwfSourceFile& source, VFile* out,
                                                                  const TagRecord& r)
{
    const SpriteStreamRecord* stream = nullptr;
    for (const SpriteStreamRecord& candidate : m_in.tags->SpriteStreams())
    {
        if (candidate.hasStreamHead && SameTag(candidate.sprite, r))
        {
            stream = &candidate;
            break;
        }
    }
    uint16_t spriteId;
    if (!stream || r.TagLength < 4 || !source.ReadU16(&spriteId))
        return kCopy;
    // A stream that was not exported keeps its tags: the sprite is copied.
    const ExportedSound* sound = m_in.sounds ? m_in.sounds->Find(uint32_t(spriteId)) : nullptr;
    if (!sound)
        return kCopy;

    VArray<SpriteCut> cuts;
    SpriteCut head;
    head.start = stream->streamHead.TagOffset;
    head.end = TagRecordEnd(stream->streamHead);
    head.isStreamHead = true;
    if (!cuts.PushBack(head))
        return kCopy;
    if (sound->HasFile())
    {
        for (const TagRecord& block : stream->blocks)
        {
            SpriteCut cut;
            cut.start = block.TagOffset;
            cut.end = TagRecordEnd(block);
            if (!cuts.PushBack(cut))
                return kCopy;
        }
    }
    // Both the check and the copy loop below walk the cuts in file order.
    std::sort(cuts.begin(), cuts.end(), [](const SpriteCut& a, const SpriteCut& b) { return a.start < b.start; });
    // Every cut must be a whole tag of this sprite's body, behind its id and frame count.
    int64_t previousEnd = r.TagDataOffset + 4;
    int64_t removed = 0;
    for (const SpriteCut& cut : cuts)
    {
        // Overlapping cuts fail the first test, for instance a block recorded twice. Nothing has
        // been written yet, so the sprite can still be copied whole.
        if (cut.start < previousEnd || cut.end < cut.start || cut.end > TagRecordEnd(r))
            return kCopy;
        previousEnd = cut.end;
        removed += cut.end - cut.start;
    }
    int64_t inserted = 0;
    if (sound->HasFile())
    {
        const uint32_t streamTag = StreamSoundTagSize(*sound);
        inserted = TagHeaderSize(streamTag) + streamTag;
    }
    // Example: a body of 1000 bytes loses a 6-byte head and two blocks of 206 bytes, 418 in all. A
    // 5-character file name makes a stream tag of 32 bytes plus a 2-byte header, so the length is
    // 1000 - 418 + 34 = 616.
    const int64_t length = r.TagLength - removed + inserted;
    if (length < 4 || length > int64_t(UINT32_MAX))
        return kCopy;

    if (!WriteTagHeader(out, kQvxTagDefineSprite, uint32_t(length)))
    {
        PrintError("Can't write to '%s'%s", PrintableText(m_destinationPath).ToCStr(), SystemReason());
        return kFailed;
    }
    // Starting at the body copies the sprite's id and frame count along with the tags before the
    // first cut.
    int64_t cursor = r.TagDataOffset;
    for (const SpriteCut& cut : cuts)
    {
        if (!CopyRange(source, out, cursor, cut.start))
            return kFailed;
        if (cut.isStreamHead && sound->HasFile())
        {
            TagBody body;
            BuildExternalStreamSound(body, *sound);
            if (!PutTag(out, kQvxTagDefineExternalStreamSound, body))
                return kFailed;
        }
        cursor = cut.end;
    }
    return CopyRange(source, out, cursor, TagRecordEnd(r)) ? kReplaced : kFailed;
}

// Reads the finished movie back and writes its compressed form through a second OutputFile for the
// same path. The first 8 bytes stay uncompressed and change only in their first letter, so the
// length they hold remains that of the uncompressed movie.
bool ExportedMovieWriter::Compress(const char* destination)
{
    ClearSystemReason();
    VOsFile* in = new VOsFile(destination, kFileOpenRead | kFileOpenBuffered);
    if (!in || !in->IsOpen())
    {
        PrintError("Can't open source file '%s' to read from%s", PrintableText(destination).ToCStr(),
                   SystemReason());
        if (in)
            in->Release();
        return false;
    }
    OutputFile compressed(VString(destination), "Can't open destination temporary file '%s' to write to%s");
    if (!compressed.Open())
    {
        in->Release();
        return false;
    }
    VFile* out = compressed.File();
    const VString temporary(destination);

    bool ok = true;
    uint8_t header[8];
    if (in->ReadBytes(header, 8) != 8)
    {
        PrintError("Failed to copy %d bytes from %s to %s%s", 8, PrintableText(destination).ToCStr(),
                   PrintableText(temporary).ToCStr(), SystemReason());
        ok = false;
    }
    header[0] = 'C';
    if (ok && out->WriteBytes(header, 8) != 8)
    {
        PrintError("Can't write in file '%s'%s", PrintableText(temporary).ToCStr(), SystemReason());
        ok = false;
    }

    z_stream z = {};
    // Kept apart from ok, because deflateEnd has to run whenever deflateInit succeeded, even if a
    // later step fails.
    const bool started = ok && deflateInit(&z, 9) == Z_OK;
    ok = ok && started;
    int64_t remaining = ok ? in->GetSize64() - 8 : 0;
    uint8_t input[4096];
    uint8_t output[8192];
    bool finished = false;
    while (ok && !finished)
    {
        // A body of 10000 bytes is read as 4096, 4096 and 1808; the last piece brings remaining to
        // 0 and goes in with Z_FINISH. An empty body takes one round without input and still gives
        // a complete zlib stream.
        const int32_t want = int32_t(remaining < int64_t(sizeof input) ? remaining : int64_t(sizeof input));
        if (want > 0 && in->ReadBytes(input, want) != want)
        {
            PrintError("Can't read from file '%s'%s", PrintableText(destination).ToCStr(), SystemReason());
            ok = false;
            break;
        }
        remaining -= want;
        const int flush = remaining <= 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = input;
        z.avail_in = uInt(want);
        // deflate can hold more output than the buffer takes, so it is called again while the
        // buffer comes back full. If the output ended exactly at the buffer's end, the extra call
        // may return Z_BUF_ERROR, which does no harm and is not treated as a failure.
        do
        {
            z.next_out = output;
            z.avail_out = sizeof output;
            const int result = deflate(&z, flush);
            if (result == Z_STREAM_ERROR)
            {
                ok = false;
                break;
            }
            const int32_t produced = int32_t(sizeof output - z.avail_out);
            if (produced > 0 && out->WriteBytes(output, produced) != produced)
            {
                PrintError("Can't write in file '%s'%s", PrintableText(temporary).ToCStr(), SystemReason());
                ok = false;
                break;
            }
            if (result == Z_STREAM_END)
                finished = true;
        } while (ok && z.avail_out == 0);
    }
    if (started)
        deflateEnd(&z);
    // The input is closed before Commit puts the new file at the same path, since some systems
    // refuse to replace an open file.
    in->CloseFile();
    in->Release();
    // A failed compression keeps the complete uncompressed movie.
    return ok && compressed.Commit();
}
