#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "loader/tags/QvxTagCode.h"
#include "tool/run/TagRecord.h"

struct ExportedImage;
struct ExportedSound;
struct FontTextureEntry;
class SwfSourceFile;
class VFile;

// The exporter version written into ExporterInfo.
constexpr uint16_t kExporterVersion = 0x036F;

// ExporterInfo flags.
enum : uint32_t
{
    kExporterFlagFonts = 0x01,       // font textures exported
    kExporterFlagGradients = 0x02,   // gradient images exported
    kExporterFlagGlyphsStripped = 0x10,
};

// A counted string holds at most this many bytes.
constexpr size_t kMaxCountedStringBytes = 255;

// The body of one tag, built in memory so that the length its header declares is always
// the number of bytes that follow. Integers are little-endian.
class TagBody
{
public:
    void U8(uint32_t v);
    void U16(uint32_t v);
    void U32(uint32_t v);
    void Float(float v);
    void Bytes(const void* bytes, size_t count);
    // A byte count and the text's bytes without terminator. A text longer than 255 bytes
    // is cut at the last whole UTF-8 character that fits (see WasCut).
    void CountedString(const char* text);

    const uint8_t* Data() const { return m_bytes.Data(); }
    uint32_t Size() const { return m_bytes.Size(); }
    // Whether a counted string had to be cut.
    bool WasCut() const { return m_cut; }
    // Whether memory ran out while the body was built; such a body must not be written.
    bool Failed() const { return m_failed; }

private:
    VArray<uint8_t> m_bytes;
    bool m_cut = false;
    bool m_failed = false;
};

// The bytes of a tag header for a body of `length` bytes: 2 up to 62, else 6.
inline uint32_t TagHeaderSize(uint64_t length) { return length <= 62 ? 2 : 6; }
// Writes a SWF tag header: u16 code << 6 | length for lengths up to 62, otherwise
// u16 code << 6 | 0x3F and the u32 length. False on a short write.
bool WriteTagHeader(VFile* file, uint32_t code, uint32_t length);
// Writes the header and the body; false on a short write or a failed body.
bool WriteTag(VFile* file, uint32_t code, const TagBody& body);

// The body builders, one per exporter tag.

// ExporterInfo (1000): version, flags, image format, prefix, SWF name, and the body
// start offsets of the source's DoAction and DoInitAction tags (at most 65535).
void BuildExporterInfo(TagBody& body, uint32_t flags, uint32_t imageFormat, const char* prefix, const char* swfName,
                       const VArray<TagRecord>& actionTags);
// FontTextureInfo (1002) of one texture.
void BuildFontTextureInfo(TagBody& body, uint32_t textureId, uint32_t formatCode, const char* fileName,
                          const FontTextureEntry& texture, uint32_t padPixels, uint32_t nominalGlyphSize);
// DefineExternalGradientImage (1003) of one gradient id, naming the file of its image.
void BuildGradientImage(TagBody& body, uint32_t gradientId, const ExportedImage& image);
// DefineCompactedFont (1005).
void BuildCompactedFont(TagBody& body, uint32_t fontId, const uint8_t* data, size_t size);
// DefineExternalSound (1006), in place of a DefineSound.
void BuildExternalSound(TagBody& body, uint32_t soundId, const ExportedSound& sound);
// DefineExternalStreamSound (1007), in place of a SoundStreamHead; its sample count is
// the stream's whole count.
void BuildExternalStreamSound(TagBody& body, const ExportedSound& sound);
// The body length of a DefineExternalStreamSound tag for the record.
uint32_t StreamSoundTagSize(const ExportedSound& sound);
// The image region tag (1008) of an image packed into a texture.
void BuildImageRegion(TagBody& body, uint32_t imageId, const ExportedImage& image);
// DefineExternalImage2 (1009) of an image written as a file of its own or of a whole
// packed texture.
void BuildExternalImage2(TagBody& body, uint32_t id, const ExportedImage& image, bool standalone);

// An ImportAssets (57) or ImportAssets2 (71) tag as read from the source.
struct ImportAssetsTag
{
    struct Asset
    {
        uint32_t id = 0;
        VString name;
    };
    VString url;
    uint32_t reserved = 0x0001; // the two bytes ImportAssets2 has between URL and count
    VArray<Asset> assets;
};
// Reads an import tag whose record is `r`; assets that the body does not hold whole are
// left out. False when not even the URL and the count could be read.
bool ReadImportAssets(SwfSourceFile& source, const TagRecord& r, ImportAssetsTag* out);
// An ImportAssets2 body: URL, its two reserved bytes, the asset count and the assets.
void BuildImportAssets2(TagBody& body, const ImportAssetsTag& tag);
