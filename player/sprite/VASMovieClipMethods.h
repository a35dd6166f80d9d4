#pragma once

// The native methods of MovieClip.prototype, split by topic: the timeline, display-list
// and attach methods (VASMovieClipMethods.cpp), the drawing methods
// (VASMovieClipDrawing.cpp) and the geometry methods (VASMovieClipGeometry.cpp). Each
// takes `this` from the call (the run context's target without one) and does nothing
// when that is not a sprite.

#include <cstdint>

class QvxResource;
class QvxSprite;
class VASCallInfo;
class VASScriptObject;
class VASVariant;

// The sprite a MovieClip method works on, or null.
QvxSprite* VAS_MovieClipThis(const VASCallInfo& info);

// A script depth argument as a stored depth: ToNumber, truncated to 32 bits (NaN and
// numbers out of range give INT32_MIN), plus 16384 in 64 bits so that nothing wraps.
int64_t VAS_MovieClipStoredDepth(const VASCallInfo& info, uint32_t arg);
// Whether a stored depth may be given to a script child (0 to 0x7EFFFFFD).
bool VAS_IsScriptDepth(int64_t stored);

// The image a BitmapData object (object type 26) holds, through the BitmapData class's
// service (no image until the classes are installed); not counted for the caller.
// Null for a value that is no BitmapData or that holds no image; `isBitmapData`
// (may be null) tells whether the value is a BitmapData object at all.
QvxResource* VAS_BitmapDataImage(const VASVariant& value, bool* isBitmapData);

// The methods, by topic.
void VAS_MovieClipPlay(const VASCallInfo& info);
void VAS_MovieClipStop(const VASCallInfo& info);
void VAS_MovieClipGotoAndStop(const VASCallInfo& info);
void VAS_MovieClipGotoAndPlay(const VASCallInfo& info);
void VAS_MovieClipNextFrame(const VASCallInfo& info);
void VAS_MovieClipPrevFrame(const VASCallInfo& info);
void VAS_MovieClipGetBytesLoaded(const VASCallInfo& info);
void VAS_MovieClipGetBytesTotal(const VASCallInfo& info);
void VAS_MovieClipGetBounds(const VASCallInfo& info);
void VAS_MovieClipGetRect(const VASCallInfo& info);
void VAS_MovieClipLocalToGlobal(const VASCallInfo& info);
void VAS_MovieClipGlobalToLocal(const VASCallInfo& info);
void VAS_MovieClipHitTest(const VASCallInfo& info);
void VAS_MovieClipAttachBitmap(const VASCallInfo& info);
void VAS_MovieClipAttachMovie(const VASCallInfo& info);
void VAS_MovieClipAttachAudio(const VASCallInfo& info);
void VAS_MovieClipDuplicateMovieClip(const VASCallInfo& info);
void VAS_MovieClipRemoveMovieClip(const VASCallInfo& info);
void VAS_MovieClipCreateEmptyMovieClip(const VASCallInfo& info);
void VAS_MovieClipCreateTextField(const VASCallInfo& info);
void VAS_MovieClipGetDepth(const VASCallInfo& info);
void VAS_MovieClipSwapDepths(const VASCallInfo& info);
void VAS_MovieClipGetNextHighestDepth(const VASCallInfo& info);
void VAS_MovieClipGetInstanceAtDepth(const VASCallInfo& info);
void VAS_MovieClipGetTextSnapshot(const VASCallInfo& info);
void VAS_MovieClipGetSWFVersion(const VASCallInfo& info);
void VAS_MovieClipStartDrag(const VASCallInfo& info);
void VAS_MovieClipStopDrag(const VASCallInfo& info);
void VAS_MovieClipSetMask(const VASCallInfo& info);

void VAS_MovieClipClear(const VASCallInfo& info);
void VAS_MovieClipBeginFill(const VASCallInfo& info);
void VAS_MovieClipBeginGradientFill(const VASCallInfo& info);
void VAS_MovieClipBeginBitmapFill(const VASCallInfo& info);
void VAS_MovieClipLineGradientStyle(const VASCallInfo& info);
void VAS_MovieClipEndFill(const VASCallInfo& info);
void VAS_MovieClipLineStyle(const VASCallInfo& info);
void VAS_MovieClipMoveTo(const VASCallInfo& info);
void VAS_MovieClipLineTo(const VASCallInfo& info);
void VAS_MovieClipCurveTo(const VASCallInfo& info);
