#pragma once

class QvxLoadProcess;
struct QvxTagInfo;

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
