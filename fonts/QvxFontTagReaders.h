#pragma once

#include <cstdint>

class QvxCompactFlatTypeface;
class QvxCompactTypeface;
class QvxShapeLoadContext;
class QvxStream;
class QvxSwfTypeface;
struct QvxTagInfo;

// Readers of the font tags. Each is handed the tag with its stream standing behind the
// font id (the tag loaders read the id and register the font).
//
// Glyph offsets are checked before a glyph is read: a glyph whose offset lies before the
// previous one or whose data would pass the code table or the tag is left empty and the
// font is reported once with a warning; the rest of the font still loads.

// DefineFont (10), DefineFont2 (48) or DefineFont3 (75), by the tag code; other codes
// are ignored. Glyph outlines go to the load's path pages.
void Qvx_ReadDefineFont(QvxSwfTypeface* font, QvxShapeLoadContext* load, const QvxTagInfo& tag);

// DefineFontInfo (13) or DefineFontInfo2 (62): name, style and code page, then the code
// of each glyph of the earlier DefineFont.
void Qvx_ReadDefineFontInfo(QvxSwfTypeface* font, QvxStream* stream, uint32_t tagCode);

// One code per glyph entry: 16-bit with wide codes, else one byte.
void Qvx_ReadFontCodeTable(QvxSwfTypeface* font, QvxStream* stream);

// DefineFont2 or DefineFont3 compacted while it is read: every outline goes through the
// font compactor at `nominalSize` units per em (outside 1..8192 it is refused with a
// warning and 256 is used), sharing equal contours and glyphs when `merge` is set.
// False when the compacted string could not be completed (the font then has no glyphs).
bool Qvx_ReadDefineFontCompacting(QvxCompactTypeface* font, QvxShapeLoadContext* load, const QvxTagInfo& tag,
                                  uint32_t nominalSize, bool merge);

// DefineCompactedFont (1005).
bool Qvx_ReadDefineCompactedFont(QvxCompactFlatTypeface* font, QvxShapeLoadContext* load, const QvxTagInfo& tag);

// Limits of the nominal size of compacted fonts, and what is used outside them.
constexpr uint32_t kQvxMinCompactNominalSize = 1;
constexpr uint32_t kQvxMaxCompactNominalSize = 8192;
constexpr uint32_t kQvxDefaultCompactNominalSize = 256;
