#pragma once

class QvxLoadProcess;
struct QvxTagInfo;

// The display-list tags: sprites, buttons, the place and remove commands and the
// background colour. DefineSprite reads its timeline (its nested tags go through the same
// tables); the place, remove and background tags append their frame commands to the
// frame being read. The button tags make button definitions; DefineButtonSound gives a
// defined button its state sounds.
void Qvx_DefineSpriteTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);       // 39
void Qvx_DefineButtonTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);       // 7, 34
void Qvx_DefineButtonSoundTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);  // 17
void Qvx_PlaceObjectTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);        // 4
void Qvx_PlaceObject2TagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);       // 26
void Qvx_PlaceObject3TagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);       // 70
void Qvx_RemoveObjectTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);       // 5
void Qvx_RemoveObject2TagLoader(QvxLoadProcess* process, const QvxTagInfo& tag);      // 28
void Qvx_SetBackgroundColorTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag); // 9

// Installs the loaders above in the loader's tag tables and the empty-clip maker in its
// makers; called once at start-up.
void Qvx_RegisterPlayerTagLoaders();
