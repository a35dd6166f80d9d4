#pragma once

#include <cstdint>

struct VASActionFrame;
class VASAtom;
class VASRunContext;
class VASScriptTarget;
class VASVariant;

// The actions that work on characters and the movie root rather than on values: the
// timeline actions, tellTarget, frame arguments, getURL and fscommand, dragging,
// properties by number, duplicating and removing clips, and the root's clock, random
// numbers and sounds. Rows of the interpreter's action table.
//
// A timeline action (frame moves, play state, Call) does nothing while the run context's
// target is marked invalid by a failed tellTarget; GotoFrame2 still runs.

// The sprite and frame a frame argument names: a number n is frame n - 1 of the target;
// a text is split at the first ':' whose path before it resolves (the sprite) and the
// frame text after it, or names a frame of the target when it has no ':'; the frame
// text is a label or a frame number. False when nothing resolves.
bool VAS_ResolveFrameArgument(VASRunContext& ctx, const VASVariant& value, VASScriptTarget** sprite,
                              uint32_t* frame);

// "_level" and a decimal number with nothing after it (the word compared exactly when
// `caseSensitive`); with `bareNumbers` a decimal number alone also names a level.
bool VAS_ParseLevelDesignator(const char* text, bool caseSensitive, bool bareNumbers, int* level);

void VAS_ActionNextFrame(VASActionFrame& frame);
void VAS_ActionPrevFrame(VASActionFrame& frame);
void VAS_ActionPlay(VASActionFrame& frame);
void VAS_ActionStop(VASActionFrame& frame);
void VAS_ActionGotoFrame(VASActionFrame& frame);
void VAS_ActionGotoLabel(VASActionFrame& frame);
void VAS_ActionGotoFrame2(VASActionFrame& frame);
void VAS_ActionCall(VASActionFrame& frame);
void VAS_ActionSetTarget(VASActionFrame& frame);
void VAS_ActionSetTarget2(VASActionFrame& frame);
void VAS_ActionGetURL(VASActionFrame& frame);
void VAS_ActionGetURL2(VASActionFrame& frame);
void VAS_ActionStartDrag(VASActionFrame& frame);
void VAS_ActionEndDrag(VASActionFrame& frame);
void VAS_ActionGetProperty(VASActionFrame& frame);
void VAS_ActionSetProperty(VASActionFrame& frame);
void VAS_ActionCloneSprite(VASActionFrame& frame);
void VAS_ActionRemoveSprite(VASActionFrame& frame);
void VAS_ActionTargetPath(VASActionFrame& frame);
void VAS_ActionStopSounds(VASActionFrame& frame);
void VAS_ActionRandomNumber(VASActionFrame& frame);
void VAS_ActionGetTime(VASActionFrame& frame);
