#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes the bytes of SWF records for tests: bit fields (most significant bit first),
// little-endian integers, strings and rectangles. Byte writes align to a byte first.
class SwfWriter
{
public:
    void Bits(uint32_t value, int count);
    void SBits(int32_t value, int count);
    void Align();

    void U8(uint8_t v);
    void U16(uint16_t v);
    void U32(uint32_t v);
    void S16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void S32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void Float(float v);
    void Bytes(const std::vector<uint8_t>& bytes);
    void Bytes(const void* data, size_t size);
    // NUL-terminated string.
    void String(const std::string& s);
    // String with a one-byte length and no terminator (exporter tags).
    void ShortString(const std::string& s);
    // RECT with the smallest bit count that holds all four values (or `bits` when given).
    void Rect(int32_t xMin, int32_t xMax, int32_t yMin, int32_t yMax, int bits = -1);
    // MATRIX with optional scale and rotate parts.
    void Matrix(bool hasScale, int32_t sx, int32_t sy, bool hasRotate, int32_t r0, int32_t r1, int32_t tx, int32_t ty);
    void Rgb(uint32_t rgb);
    void Rgba(uint32_t rgba);

    // Bits needed for a signed or unsigned value in a bit field.
    static int SignedBitCount(int32_t v);
    static int UnsignedBitCount(uint32_t v);

    const std::vector<uint8_t>& Data() const { return m_data; }
    std::vector<uint8_t> Take();
    size_t Size() const { return m_data.size(); }

private:
    std::vector<uint8_t> m_data;
    int m_bitPos = 0; // bits used in the last byte, 0 when aligned
};

// A list of tags: the body of a movie or of a DefineSprite.
class SwfTags
{
public:
    // Short header when the body is below 63 bytes, unless `forceLong`.
    void Add(uint16_t code, const std::vector<uint8_t>& body, bool forceLong = false);
    // A header that declares `declaredLength` whatever the body is (for malformed tests).
    void AddRawHeader(uint16_t code, uint32_t declaredLength, bool longForm);
    void AddRaw(const std::vector<uint8_t>& bytes);
    void ShowFrame() { Add(1, {}); }
    void End() { Add(0, {}); }
    // DefineSprite (39) with the given nested tags (an End tag is appended when missing).
    void AddSprite(uint16_t id, uint16_t frameCount, const SwfTags& nested);
    // PlaceObject2 (26) of character `id` at `depth` with an instance name.
    void PlaceNamed(uint16_t depth, uint16_t id, const std::string& name);

    const std::vector<uint8_t>& Data() const { return m_data; }

private:
    std::vector<uint8_t> m_data;
};

// A whole movie: header and tags.
class SwfMovie
{
public:
    uint8_t version = 8;
    int32_t xMin = 0, xMax = 11000, yMin = 0, yMax = 8000; // twips
    uint16_t frameRate = 12 << 8;                           // 8.8
    uint16_t frameCount = 1;
    SwfTags tags;

    // 'F' (plain), 'C' (zlib body from byte 8). The length field is the uncompressed size.
    std::vector<uint8_t> Build(char signature = 'F') const;
    // Any three-letter signature ("QVX", "CVX", "ZWS"...); a first letter 'C' compresses
    // the body with zlib.
    std::vector<uint8_t> BuildWithSignature(const char* signature) const;
    bool WriteFile(const std::string& path, char signature = 'F') const;
};

// The body of an ExporterInfo tag (1000) as the exporter tool writes it for `version`.
std::vector<uint8_t> ExporterInfoBody(uint16_t version, uint32_t flags, uint16_t imageFormat, const std::string& prefix,
                                      const std::string& swfName, const std::vector<uint32_t>& offsets = {});

// The body of a DefineBitsLossless2 tag (36): format 5 with `argb` (4 bytes a pixel,
// alpha first) deflated.
std::vector<uint8_t> LosslessArgbBody(uint16_t id, uint16_t width, uint16_t height, const std::vector<uint8_t>& argb);

// The body of a SoundStreamHead2 tag (45): uncompressed 8-bit mono at 11025 Hz, for both
// the playback and the stream format, with `samplesPerFrame` samples a frame.
std::vector<uint8_t> PcmStreamHeadBody(uint16_t samplesPerFrame = 100);

bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytesFromFile(const std::string& path);
