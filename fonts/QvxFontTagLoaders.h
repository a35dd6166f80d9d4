#pragma once

class QvxLoadProcess;
struct QvxTagInfo;

// The font tags: the loaders read the font id, make the typeface the tag calls for and
// let the font tag readers read the rest.
void Qvx_DefineFontTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);      // 10, 48, 75, 1005
void Qvx_DefineFontInfoLoader(QvxLoadProcess* process, const QvxTagInfo& tag);     // 13, 62
// An exported movie's font texture and the texture glyphs of its fonts.
void Qvx_FontTextureInfoTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 1002

// Installs the loaders above in the loader's tag tables and the font maker in its
// makers; called once at start-up.
void Qvx_RegisterFontTagLoaders();
