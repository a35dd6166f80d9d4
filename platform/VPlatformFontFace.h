#pragma once

#include <cstddef>
#include <cstdint>

// One face of a font file read through FreeType, in the file's own font units (nothing
// is scaled or hinted). Glyph outlines come back as contours of lines, quadratic and
// cubic curves, y growing upward as the file stores it. Not thread-safe: its owner locks.
class VPlatformFontFace
{
public:
    // Receives a glyph outline: each contour starts with MoveTo and is closed.
    class OutlineSink
    {
    public:
        virtual void MoveTo(float x, float y) = 0;
        virtual void LineTo(float x, float y) = 0;
        virtual void QuadTo(float cx, float cy, float x, float y) = 0;
        virtual void CubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;

    protected:
        ~OutlineSink() = default;
    };

    VPlatformFontFace();
    ~VPlatformFontFace();
    VPlatformFontFace(const VPlatformFontFace&) = delete;
    VPlatformFontFace& operator=(const VPlatformFontFace&) = delete;

    // False when the file cannot be read as a scalable font. Only a regular file is
    // read, and opening never waits (a FIFO or a device at the path is refused).
    bool Open(const char* path, int32_t faceIndex);
    bool IsOpen() const { return m_face != nullptr; }

    const char* FamilyName() const;
    bool IsBold() const;
    bool IsItalic() const;
    uint32_t UnitsPerEm() const;
    int32_t Ascender() const;
    int32_t Descender() const;  // negative below the baseline
    uint32_t GlyphCount() const;

    // 0 when the face has no glyph for the code.
    uint32_t GlyphIndexOf(uint32_t code) const;
    // False for a glyph that cannot be loaded.
    bool Advance(uint32_t glyph, int32_t* advance) const;
    // The glyph's box: left and right, top and bottom (y up).
    bool Box(uint32_t glyph, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const;
    // The kerning of a glyph pair from the face's kerning table; 0 when there is none.
    int32_t Kerning(uint32_t left, uint32_t right) const;
    bool Outline(uint32_t glyph, OutlineSink* sink) const;

private:
    bool Load(uint32_t glyph) const;

    void* m_library = nullptr;  // FT_Library
    void* m_face = nullptr;     // FT_Face
    void* m_bytes = nullptr;    // the font file, mapped
    size_t m_size = 0;
};
