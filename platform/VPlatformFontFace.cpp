/*
 * Maps a font file into memory, has FreeType open one face of it and answers names, metrics,
 * kerning and outlines from that face. Until Open succeeds the queries answer zero, false or an
 * empty text. Advance, Box and Outline go through Load, which fills the face's single glyph slot,
 * so even these const methods change shared state and each load replaces the glyph before it.
 * Outline then walks the slot's curves through Decompose into the caller's sink.
 */
#include "platform/VPlatformFontFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <sys/mman.h>

#include "platform/VPlatformFile.h"

namespace
{
FT_Face FaceOf(void* face)
{
    return static_cast<FT_Face>(face);
}

// Bridges FreeType's C callbacks to the sink: the `user` pointer carries this struct. Each
// callback returns 0 because any other value would end the walk.
struct Decompose
{
    VPlatformFontFace::OutlineSink* sink;

    static int Move(const FT_Vector* to, void* user)
    {
        static_cast<Decompose*>(user)->sink->MoveTo(float(to->x), float(to->y));
        return 0;
    }
    static int Line(const FT_Vector* to, void* user)
    {
        static_cast<Decompose*>(user)->sink->LineTo(float(to->x), float(to->y));
        return 0;
    }
    static int Conic(const FT_Vector* c, const FT_Vector* to, void* user)
    {
        static_cast<Decompose*>(user)->sink->QuadTo(float(c->x), float(c->y), float(to->x), float(to->y));
        return 0;
    }
    static int Cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        static_cast<Decompose*>(user)->sink->CubicTo(float(c1->x), float(c1->y), float(c2->x), float(c2->y),
                                                     float(to->x), float(to->y));
        return 0;
    }
};
}  // namespace

VPlatformFontFace::VPlatformFontFace() = default;

// The order matters: the face goes before the library that made it, and the mapping last, because
// FreeType reads a memory face straight from these bytes without copying them.
VPlatformFontFace::~VPlatformFontFace()
{
    if (m_face)
        FT_Done_Face(FaceOf(m_face));
    if (m_library)
        FT_Done_FreeType(static_cast<FT_Library>(m_library));
    if (m_bytes)
        munmap(m_bytes, m_size);
}

bool VPlatformFontFace::Open(const char* path, int32_t faceIndex)
{
    if (m_face || !path)
        return false;
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return false;
    m_library = library;
    // The file is opened here, not by FreeType, which would wait for ever on a FIFO; it
    // is mapped as FreeType maps the files it opens itself.
    VPlatformFile::Error error;
    VPlatformFile::Status status;
    VPlatformFile::Handle* file = VPlatformFile::OpenExamined(path, "rb", &error, nullptr, nullptr, &status);
    if (!file)
        return false;
    // mmap refuses a length of zero, so an empty file is treated as a failed mapping without
    // asking.
    void* bytes = status.size > 0 ? mmap(nullptr, size_t(status.size), PROT_READ, MAP_PRIVATE,
                                         VPlatformFile::DescriptorOf(file), 0)
                                  : MAP_FAILED;
    // The mapping outlives the descriptor, so the file need not stay open.
    VPlatformFile::Close(file, &error);
    if (bytes == MAP_FAILED)
        return false;
    m_bytes = bytes;
    m_size = size_t(status.size);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(bytes), FT_Long(m_size), faceIndex, &face) != 0)
        return false;
    // A bitmap-only face has no outlines or font units to answer with, so it is refused.
    if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0)
    {
        FT_Done_Face(face);
        return false;
    }
    // Set only after every check, so a non-null m_face means a scalable face with a non-zero em;
    // the other methods rely on that.
    m_face = face;
    return true;
}

const char* VPlatformFontFace::FamilyName() const
{
    return m_face && FaceOf(m_face)->family_name ? FaceOf(m_face)->family_name : "";
}

bool VPlatformFontFace::IsBold() const
{
    return m_face && (FaceOf(m_face)->style_flags & FT_STYLE_FLAG_BOLD);
}

bool VPlatformFontFace::IsItalic() const
{
    return m_face && (FaceOf(m_face)->style_flags & FT_STYLE_FLAG_ITALIC);
}

uint32_t VPlatformFontFace::UnitsPerEm() const
{
    return m_face ? FaceOf(m_face)->units_per_EM : 0;
}

int32_t VPlatformFontFace::Ascender() const
{
    return m_face ? FaceOf(m_face)->ascender : 0;
}

int32_t VPlatformFontFace::Descender() const
{
    return m_face ? FaceOf(m_face)->descender : 0;
}

uint32_t VPlatformFontFace::GlyphCount() const
{
    return m_face ? uint32_t(FaceOf(m_face)->num_glyphs) : 0;
}

uint32_t VPlatformFontFace::GlyphIndexOf(uint32_t code) const
{
    return m_face ? FT_Get_Char_Index(FaceOf(m_face), code) : 0;
}

// FT_LOAD_NO_SCALE keeps values in font units and needs no size set on the face. The result lies
// in the glyph slot until the next load, so callers read it at once.
bool VPlatformFontFace::Load(uint32_t glyph) const
{
    return m_face && glyph < GlyphCount() &&
           FT_Load_Glyph(FaceOf(m_face), glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
}

bool VPlatformFontFace::Advance(uint32_t glyph, int32_t* advance) const
{
    if (!Load(glyph))
        return false;
    *advance = int32_t(FaceOf(m_face)->glyph->metrics.horiAdvance);
    return true;
}

bool VPlatformFontFace::Box(uint32_t glyph, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) const
{
    if (!Load(glyph))
        return false;
    // Height is measured downward from the top bearing while y grows upward: a bearing of 700 and
    // a height of 900 give top 700 and bottom -200.
    const FT_Glyph_Metrics& m = FaceOf(m_face)->glyph->metrics;
    *left = int32_t(m.horiBearingX);
    *top = int32_t(m.horiBearingY);
    *right = int32_t(m.horiBearingX + m.width);
    *bottom = int32_t(m.horiBearingY - m.height);
    return true;
}

// Takes glyph indices as GlyphIndexOf answers them, not character codes.
int32_t VPlatformFontFace::Kerning(uint32_t left, uint32_t right) const
{
    if (!m_face || !FT_HAS_KERNING(FaceOf(m_face)))
        return 0;
    FT_Vector kerning{};
    if (FT_Get_Kerning(FaceOf(m_face), left, right, FT_KERNING_UNSCALED, &kerning) != 0)
        return 0;
    return int32_t(kerning.x);
}

bool VPlatformFontFace::Outline(uint32_t glyph, OutlineSink* sink) const
{
    if (!Load(glyph) || FaceOf(m_face)->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return false;
    // Zeroed shift and delta let coordinates through unchanged.
    FT_Outline_Funcs funcs{};
    funcs.move_to = &Decompose::Move;
    funcs.line_to = &Decompose::Line;
    funcs.conic_to = &Decompose::Conic;
    funcs.cubic_to = &Decompose::Cubic;
    Decompose user{sink};
    // When this fails, the sink may already hold part of the outline.
    return FT_Outline_Decompose(&FaceOf(m_face)->glyph->outline, &funcs, &user) == 0;
}
