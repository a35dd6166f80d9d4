#pragma once

class QvxLoadProcess;
struct QvxTagInfo;

// Loaders whose work lies in the font, display-list, script, text and sound parts: they
// read what their tag begins with, let the part's reader read the rest and register the
// result.
void Qvx_DefineFontTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);   // 10, 48, 75, 1005
void Qvx_DefineFontInfoLoader(QvxLoadProcess* process, const QvxTagInfo& tag);  // 13, 62
void Qvx_DefineSpriteTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 39
void Qvx_DefineButtonTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 7, 34
void Qvx_PlaceObjectTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);  // 4
void Qvx_PlaceObject2TagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 26
void Qvx_PlaceObject3TagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 70
void Qvx_RemoveObjectTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);  // 5
void Qvx_RemoveObject2TagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 28
void Qvx_SetBackgroundColorTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 9
void Qvx_DoActionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);      // 12
void Qvx_DoInitActionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);  // 59
void Qvx_StaticTextTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);    // 11, 33
void Qvx_EditTextTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);      // 37
void Qvx_CSMTextSettingsTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 74

// Sound tags, through the sound tag reader of the sound support state (34).
void Qvx_DefineSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag);       // 14
void Qvx_StartSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag);        // 15
void Qvx_ButtonSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag);       // 17
void Qvx_SoundStreamHeadLoader(QvxLoadProcess* process, const QvxTagInfo& tag);   // 18, 45
void Qvx_SoundStreamBlockLoader(QvxLoadProcess* process, const QvxTagInfo& tag);  // 19
void Qvx_DefineExternalSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag);       // 1006
void Qvx_DefineExternalStreamSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 1007

// DefineVideoStream (60), through the video support state (35).
void Qvx_DefineVideoStream(QvxLoadProcess* process, const QvxTagInfo& tag);
