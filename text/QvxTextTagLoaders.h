#pragma once

#include <cstdint>

class QvxLoadProcess;
class QvxMovieLoadData;
class QvxParseOptions;
class QvxStaticTextCharacterDef;
class QvxStream;
class QvxTextFieldCharacterDef;
class VMemoryHeap;
struct QvxTagInfo;

// The readers of the text tags: DefineText (11) and DefineText2 (33), DefineEditText
// (37) and CSMTextSettings (74), and their tag loaders, which the text part installs in
// the loader's tag tables at start-up.
//
// The bodies are read from a copy of the tag, so a body shorter than its fields reads
// zeros where its data ends instead of the bytes of the tags behind it.

// The body of a DefineText or DefineText2 tag, the stream standing behind the character
// id, read into `definition`. `options` decide the parse traces of the copy.
bool Qvx_ReadStaticTextTag(QvxStream& stream, QvxParseOptions* options, QvxMovieLoadData* data, uint32_t tagCode,
                           QvxStaticTextCharacterDef* definition);
// The body of a DefineEditText tag, the stream standing behind the character id.
bool Qvx_ReadEditTextTag(QvxStream& stream, QvxParseOptions* options, QvxMovieLoadData* data,
                         QvxTextFieldCharacterDef* definition);
// A whole CSMTextSettings body: marks the text definition the id names (only one the
// movie holds itself) as carrying anti-aliasing settings; the settings are not kept.
void Qvx_ReadCsmTextSettingsTag(QvxStream& stream, QvxMovieLoadData* data);

void Qvx_StaticTextTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);      // 11, 33
void Qvx_EditTextTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);        // 37
void Qvx_CSMTextSettingsTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 74

// Installs the text tag loaders in the loader's tag tables and the makers of the default
// text field, the text clipboard and the editing key map; called once at start-up.
void Qvx_RegisterTextTagLoaders();
