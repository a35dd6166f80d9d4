/*
 * Lays out the bodies of the exporter's tags byte by byte and writes them behind SWF tag headers.
 * A Build function appends its fields to a TagBody, whose failure and cut marks stay set once
 * raised, so the caller checks them once after building; WriteTag then takes the length from the
 * finished body. The order and width of the appended fields are the file format, so changing them
 * changes what a reader must expect. Import tags are also read here, into a form that
 * BuildImportAssets2 can write back.
 */
#include "tool/writer/ExporterTags.h"

#include <cstring>

#include "kernel/file/VFile.h"
#include "tool/run/SwfSourceFile.h"
#include "tool/writer/ExportTables.h"
#include "tool/writer/ExportedImage.h"
#include "tool/writer/ExportedSound.h"

namespace
{
// The largest count a u16 field can hold.
constexpr uint32_t kMaxU16 = 0xFFFF;

// The bytes of `text` that a counted string keeps: at most 255, never half a UTF-8
// character.
size_t CountedBytes(const char* text, bool* cut)
{
    size_t size = text ? std::strlen(text) : 0;
    *cut = size > kMaxCountedStringBytes;
    if (!*cut)
        return size;
    size = kMaxCountedStringBytes;
    // Step back over continuation bytes to the lead byte of the character that does not
    // fit whole.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    // A continuation byte just behind the limit means that a character is split. With 254 ASCII
    // bytes and then a 3-byte character, byte 255 is a continuation byte; the loop steps back to
    // its lead byte at 254, and 254 bytes are kept. If byte 255 starts a character, all 255 stay.
    if ((p[size] & 0xC0) == 0x80)
    {
        while (size > 0 && (p[size] & 0xC0) == 0x80)
            --size;
    }
    return size;
}
} // namespace

// Keeps the low 8 bits. A failed append only sets the mark and later appends go on, so the bytes
// mean nothing once Failed() is true.
void TagBody::U8(uint32_t v)
{
    if (!m_bytes.PushBack(uint8_t(v)))
        m_failed = true;
}

// Low byte first, and higher bits are dropped: 0x12345 is stored as 45 23.
void TagBody::U16(uint32_t v)
{
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
}

void TagBody::U32(uint32_t v)
{
    U16(v & 0xFFFF);
    U16(v >> 16);
}

void TagBody::Float(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
}

void TagBody::Bytes(const void* bytes, size_t count)
{
    if (count == 0)
        return;
    const uint32_t at = m_bytes.Size();
    // Keeps the body within the int32_t count that WriteTag passes to WriteBytes; subtracting
    // first avoids an overflow in the sum.
    if (count > 0x7FFFFFFFu - at || !m_bytes.Resize(at + uint32_t(count)))
    {
        m_failed = true;
        return;
    }
    std::memcpy(m_bytes.Data() + at, bytes, count);
}

void TagBody::CountedString(const char* text)
{
    bool cut = false;
    const size_t size = CountedBytes(text, &cut);
    m_cut = m_cut || cut;
    U8(uint32_t(size));
    Bytes(text, size);
}

bool WriteTagHeader(VFile* file, uint32_t code, uint32_t length)
{
    uint8_t bytes[6];
    int32_t count = 2;
    // The low six bits hold the length, and 63 in them announces a 4-byte length behind the word,
    // so 62 is the longest short form. Code 39 with 100 bytes gives 0x09C0 | 0x3F = 0x09FF,
    // written as FF 09 64 00 00 00.
    uint32_t word = code << 6;
    if (length <= 62)
        word |= length;
    else
    {
        word |= 0x3F;
        bytes[2] = uint8_t(length);
        bytes[3] = uint8_t(length >> 8);
        bytes[4] = uint8_t(length >> 16);
        bytes[5] = uint8_t(length >> 24);
        count = 6;
    }
    bytes[0] = uint8_t(word);
    bytes[1] = uint8_t(word >> 8);
    return file->WriteBytes(bytes, count) == count;
}

bool WriteTag(VFile* file, uint32_t code, const TagBody& body)
{
    if (body.Failed())
        return false;
    if (!WriteTagHeader(file, code, body.Size()))
        return false;
    return body.Size() == 0 || file->WriteBytes(body.Data(), int32_t(body.Size())) == int32_t(body.Size());
}

void BuildExporterInfo(TagBody& body, uint32_t flags, uint32_t imageFormat, const char* prefix, const char* swfName,
                       const VArray<TagRecord>& actionTags)
{
    body.U16(kExporterVersion);
    body.U32(flags);
    body.U16(imageFormat);
    body.CountedString(prefix);
    body.CountedString(swfName);
    // The count is a u16: tags past the 65535th have no offset, which only costs them
    // their place in the profiler's reports.
    const uint32_t count = actionTags.Size() < kMaxU16 ? actionTags.Size() : kMaxU16;
    body.U16(count);
    // These are body positions in the uncompressed source movie, not in the file being written.
    for (uint32_t i = 0; i < count; ++i)
        body.U32(uint32_t(actionTags[i].TagDataOffset));
}

void BuildFontTextureInfo(TagBody& body, uint32_t textureId, uint32_t formatCode, const char* fileName,
                          const FontTextureEntry& texture, uint32_t padPixels, uint32_t nominalGlyphSize)
{
    body.U32(textureId);
    body.U16(formatCode);
    body.CountedString(fileName);
    body.U16(texture.width);
    body.U16(texture.height);
    body.U8(padPixels);
    body.U16(nominalGlyphSize);
    const uint32_t glyphCount = texture.glyphs.Size() < kMaxU16 ? texture.glyphs.Size() : kMaxU16;
    body.U16(glyphCount);
    for (uint32_t i = 0; i < glyphCount; ++i)
    {
        const TexGlyphUv& g = texture.glyphs[i];
        body.Float(g.left);
        body.Float(g.top);
        body.Float(g.right);
        body.Float(g.bottom);
        body.Float(g.originX);
        body.Float(g.originY);
    }
    const uint32_t fontCount = texture.fonts.Size() < kMaxU16 ? texture.fonts.Size() : kMaxU16;
    body.U16(fontCount);
    for (uint32_t f = 0; f < fontCount; ++f)
    {
        const FontTextureFont& font = texture.fonts[f];
        // Only pairs whose indices fit the u16 fields and point into the glyph list.
        uint32_t pairCount = 0;
        // The count stands in front of the pairs, so they are gone through twice. Both loops must
        // use the same index test, or the count would not match the pairs that follow it.
        for (const FontGlyphPair& pair : font.pairs)
            if (pair.glyphIndex <= kMaxU16 && pair.textureGlyphIndex < glyphCount && pairCount < kMaxU16)
                ++pairCount;
        body.U16(font.fontId);
        body.U16(pairCount);
        uint32_t written = 0;
        for (const FontGlyphPair& pair : font.pairs)
        {
            if (written == pairCount)
                break;
            if (pair.glyphIndex <= kMaxU16 && pair.textureGlyphIndex < glyphCount)
            {
                body.U16(pair.glyphIndex);
                body.U16(pair.textureGlyphIndex);
                ++written;
            }
        }
    }
}

void BuildGradientImage(TagBody& body, uint32_t gradientId, const ExportedImage& image)
{
    body.U16(gradientId);
    body.U16(image.formatCode);
    body.U16(image.width);
    body.CountedString(image.fileName.ToCStr());
}

void BuildCompactedFont(TagBody& body, uint32_t fontId, const uint8_t* data, size_t size)
{
    body.U16(fontId);
    body.Bytes(data, size);
}

void BuildExternalSound(TagBody& body, uint32_t soundId, const ExportedSound& sound)
{
    body.U16(soundId);
    body.U16(sound.formatCode);
    body.U16(sound.bits);
    body.U16(sound.channels);
    body.U32(sound.sampleRate);
    body.U32(sound.sampleCount);
    body.U32(sound.seekSamples);
    body.CountedString(sound.exportName.ToCStr());
    body.CountedString(sound.fileName.ToCStr());
}

void BuildExternalStreamSound(TagBody& body, const ExportedSound& sound)
{
    body.U16(sound.formatCode);
    body.U16(sound.bits);
    body.U16(sound.channels);
    body.U32(sound.sampleRate);
    body.U32(sound.sampleCount);
    body.U32(sound.seekSamples);
    body.U32(sound.firstFrame);
    body.U32(sound.lastFrame);
    body.CountedString(sound.fileName.ToCStr());
}

// Three u16 fields, five u32 fields and the name's count byte make 6 + 20 + 1 = 27. HandleSprite
// puts this size into the sprite's length before the tag is built, so it must change together with
// BuildExternalStreamSound; a long name is cut by the same rule in both.
uint32_t StreamSoundTagSize(const ExportedSound& sound)
{
    bool cut = false;
    return 27 + uint32_t(CountedBytes(sound.fileName.ToCStr(), &cut));
}

void BuildImageRegion(TagBody& body, uint32_t imageId, const ExportedImage& image)
{
    body.U16(imageId);
    body.U16(image.textureId);
    body.U16(uint32_t(image.x1));
    body.U16(uint32_t(image.y1));
    body.U16(uint32_t(image.x2));
    body.U16(uint32_t(image.y2));
}

void BuildExternalImage2(TagBody& body, uint32_t id, const ExportedImage& image, bool standalone)
{
    body.U32(id);
    body.U16(image.formatCode);
    body.U16(image.width);
    body.U16(image.height);
    body.CountedString(image.exportName.ToCStr());
    body.CountedString(image.fileName.ToCStr());
    body.U8(standalone ? 1 : 0);
}

bool ReadImportAssets(SwfSourceFile& source, const TagRecord& r, ImportAssetsTag* out)
{
    const int64_t end = TagRecordEnd(r);
    out->assets.Clear();
    if (!source.Seek(r.TagDataOffset) || !source.ReadCString(&out->url, end))
        return false;
    // Only the newer tag has these two bytes. The older one gets a fixed value, so that
    // BuildImportAssets2 can write either kind in the newer form.
    if (r.TagType == kQvxTagImportAssets2)
    {
        uint16_t reserved;
        if (source.Tell() + 2 > end || !source.ReadU16(&reserved))
            return false;
        out->reserved = reserved;
    }
    else
        out->reserved = 0x0001;
    uint16_t count;
    if (source.Tell() + 2 > end || !source.ReadU16(&count))
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        ImportAssetsTag::Asset asset;
        uint16_t id;
        // A list that breaks off early keeps the assets read so far and still counts as success;
        // only a failure before the list or a lack of memory returns false.
        if (source.Tell() + 2 > end || !source.ReadU16(&id) || !source.ReadCString(&asset.name, end))
            break;
        asset.id = id;
        if (!out->assets.PushBack(asset))
            return false;
    }
    return true;
}

void BuildImportAssets2(TagBody& body, const ImportAssetsTag& tag)
{
    // The added byte is the terminating zero, which ends strings in this tag in place of a count.
    body.Bytes(tag.url.ToCStr(), tag.url.GetSize() + 1);
    body.U16(tag.reserved);
    // The count comes from the assets actually held, which can be fewer than the source tag
    // announced.
    const uint32_t count = tag.assets.Size() < kMaxU16 ? tag.assets.Size() : kMaxU16;
    body.U16(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        body.U16(tag.assets[i].id);
        body.Bytes(tag.assets[i].name.ToCStr(), tag.assets[i].name.GetSize() + 1);
    }
}
