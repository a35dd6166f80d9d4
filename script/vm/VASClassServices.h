#pragma once

#include <cstddef>
#include <cstdint>

// The number texts (VAS_NumberToString, VAS_IntToString) are the machine's own: every
// conversion of a number to text uses them, so they live with the values.
#include "script/vm/values/VASNumberText.h"

class QvxResource;
class VASAtom;
class VASCallInfo;
class VASRunContext;
class VASRuntime;
class VASScriptObject;
class VASScriptRoot;
class VASScriptTarget;
class VASTimer;
class VASVariant;
struct QvxFilterDesc;
struct VMatrix2D;

// What the script machine and the player ask of the built-in classes. Neither links the
// classes library: the library fills this table when the SDK starts, and until an entry
// is filled its call answers the neutral result (no object, false, nothing done or
// queued). Tests of the machine fill it with stand-ins.
struct VASClassServices
{
    // A new Array holding the call's arguments (argument 0 = element 0), stored as the
    // call's result (the InitArray builder: also "length" and "constructor").
    void (*newArrayFromArgs)(const VASCallInfo& info) = nullptr;
    // Splits the text at the delimiter into a new Array stored in `result`; at most
    // `limit` elements when limit is not negative.
    void (*stringSplit)(const VASCallInfo& info, VASVariant* result, const VASAtom& text, const VASAtom& delimiter,
                        int32_t limit) = nullptr;
    // Makes the runtime's Key object (it keeps the runtime's movie root) and its
    // prototype, filing the prototype under Key's built-in id; answers the Key object
    // with one reference for the caller, or null.
    VASScriptObject* (*makeKeyObject)(VASRuntime* runtime) = nullptr;

    // The substring of a string atom (start below 0 counts as 0; a length below 0 or
    // past the end takes the rest); written to `out`.
    void (*stringSubstring)(const VASAtom& text, int32_t start, int32_t length, VASAtom* out) = nullptr;

    // Arrays (object type 7) for the machine's own use: made with the run context's
    // log and the registered Array prototype, with one reference.
    VASScriptObject* (*newArray)(VASRunContext& ctx) = nullptr;
    // Sets the length: new slots are holes.
    void (*arrayResize)(VASScriptObject* array, int32_t length) = nullptr;
    // Stores within the length; ignored outside.
    void (*arraySetElement)(VASScriptObject* array, uint32_t index, const VASVariant& value) = nullptr;
    // Grows to index + 1 when needed, then stores.
    void (*arraySetElementGrow)(VASScriptObject* array, uint32_t index, const VASVariant& value) = nullptr;

    // The script filter object of a kept filter (DropShadowFilter, BlurFilter, ...), with
    // one reference.
    VASScriptObject* (*createFilterObject)(VASRuntime* runtime, const QvxFilterDesc& filter) = nullptr;
    // The next 32-bit random number of the movie.
    uint32_t (*generateRandom)(VASScriptRoot* root) = nullptr;
    // Tells the host's user event handler that a mouse's cursor changed.
    void (*notifyMouseCursor)(VASScriptRoot* root, uint32_t mouseIndex, uint32_t cursorType) = nullptr;

    // LoadVars: name=value pairs joined by '&' become members of the object; a finished
    // load of `size` bytes (the text empty when the file could not be read) counts its
    // bytes and sends onData.
    void (*loadVarsDecodeUrlEncoded)(VASRunContext& ctx, VASScriptObject* object, const char* text) = nullptr;
    void (*loadVarsNotifyOnData)(VASRunContext& ctx, VASScriptObject* loadVars, const char* text,
                                 uint64_t size) = nullptr;

    // flash.geom: the members a, b, c, d, tx, ty of a Matrix (missing ones from the
    // identity); false when the object is no Matrix.
    bool (*matrixGetMatrix)(VASScriptObject* matrix, VASRunContext& ctx, VMatrix2D* out) = nullptr;
    // A new Rectangle (object type 17) of the zero rectangle, with one reference.
    VASScriptObject* (*newRectangle)(VASRunContext& ctx) = nullptr;
    // {x, y, x + width, y + height} from a Rectangle's members; false when it is none.
    bool (*rectangleGetRect)(VASScriptObject* rectangle, VASRunContext& ctx, double out[4]) = nullptr;
    // x, y, width = right - left, height = bottom - top.
    void (*rectangleSetRect)(VASScriptObject* rectangle, VASRunContext& ctx, const double rect[4]) = nullptr;
    // A new Transform (object type 20) for a clip, with one reference.
    VASScriptObject* (*newTransform)(VASRunContext& ctx, VASScriptTarget* clip) = nullptr;

    // Selection: onSetFocus to its listeners; the deferred focus change.
    void (*broadcastSetFocus)(VASRuntime* runtime, VASScriptTarget* oldFocus, VASScriptTarget* newFocus,
                              uint32_t controller) = nullptr;
    void (*queueFocusEvent)(VASRuntime* runtime, VASScriptTarget* newFocus, uint32_t controller,
                            uint32_t reason) = nullptr;

    // Sound: onSoundComplete on a Sound object; drop its handle to a clip that goes away.
    void (*soundNotifyComplete)(VASScriptObject* sound) = nullptr;
    void (*soundReleaseTarget)(VASScriptObject* sound) = nullptr;

    // A TextSnapshot (object type 43) of the clip's static texts, with one reference.
    VASScriptObject* (*newTextSnapshot)(VASRunContext& ctx, VASScriptTarget* clip) = nullptr;

    // Interval timers: run one when the root's clock reached its next time; mark one
    // inactive; destroy one.
    void (*timerInvoke)(VASTimer* timer, VASScriptRoot* root, uint64_t frameTime) = nullptr;
    void (*timerDeactivate)(VASTimer* timer) = nullptr;
    void (*timerDestroy)(VASTimer* timer) = nullptr;

    // The script filter object of a kept filter made on the caller's run context (its
    // log and SWF version), with one reference; null for kinds without a class.
    VASScriptObject* (*newFilterObject)(VASRunContext& ctx, const QvxFilterDesc& filter) = nullptr;
    // BitmapData: the image resource an object holds (no reference added; the object
    // keeps it), or null for anything that is no BitmapData with an image.
    QvxResource* (*bitmapGetImage)(VASScriptObject* bitmap) = nullptr;
    // BitmapData: a new BitmapData (one reference) of an export name or an img:// URL,
    // loaded for the script running on the context; null when nothing loads.
    VASScriptObject* (*bitmapLoad)(VASRunContext& ctx, const char* name) = nullptr;
    // setInterval and setTimeout (oneShot): a new timer of the movie root, its id the
    // call's result; clearInterval and clearTimeout: the timer of the id deactivated.
    void (*setTimer)(const VASCallInfo& info, bool oneShot) = nullptr;
    void (*clearTimer)(const VASCallInfo& info) = nullptr;
    // An event with arguments (argument 0 first) to the listeners in the object's
    // "_listeners" array; false when nothing was broadcast.
    bool (*broadcastValues)(VASRunContext& ctx, VASScriptObject* broadcaster, const char* eventName,
                            const VASVariant* args, uint32_t argCount) = nullptr;
};

const VASClassServices& VAS_GetClassServices();
// Replaces the table (a copy is kept).
void VAS_SetClassServices(const VASClassServices& services);

// The calls of the table; each answers the neutral result while its entry is empty.
void VAS_NewArrayFromArgs(const VASCallInfo& info);
void VAS_StringSplit(const VASCallInfo& info, VASVariant* result, const VASAtom& text, const VASAtom& delimiter,
                     int32_t limit);
VASScriptObject* VAS_MakeKeyObject(VASRuntime* runtime);
// Neutral: the empty (null) atom.
void VAS_StringSubstring(const VASAtom& text, int32_t start, int32_t length, VASAtom* out);
VASScriptObject* VAS_NewArray(VASRunContext& ctx);
void VAS_ArrayResize(VASScriptObject* array, int32_t length);
void VAS_ArraySetElement(VASScriptObject* array, uint32_t index, const VASVariant& value);
void VAS_ArraySetElementGrow(VASScriptObject* array, uint32_t index, const VASVariant& value);
VASScriptObject* VAS_CreateFilterObject(VASRuntime* runtime, const QvxFilterDesc& filter);
// On a run context: the context's entry, else the runtime's.
VASScriptObject* VAS_CreateFilterObject(VASRunContext& ctx, const QvxFilterDesc& filter);
// Neutral: 0.
uint32_t VAS_GenerateRandom(VASScriptRoot* root);
void VAS_NotifyMouseCursor(VASScriptRoot* root, uint32_t mouseIndex, uint32_t cursorType);
void VAS_DecodeUrlEncoded(VASRunContext& ctx, VASScriptObject* object, const char* text);
void VAS_NotifyLoadVarsData(VASRunContext& ctx, VASScriptObject* loadVars, const char* text, uint64_t size);
bool VAS_GetMatrix(VASScriptObject* matrix, VASRunContext& ctx, VMatrix2D* out);
VASScriptObject* VAS_NewRectangle(VASRunContext& ctx);
bool VAS_GetRect(VASScriptObject* rectangle, VASRunContext& ctx, double out[4]);
void VAS_SetRect(VASScriptObject* rectangle, VASRunContext& ctx, const double rect[4]);
VASScriptObject* VAS_NewTransform(VASRunContext& ctx, VASScriptTarget* clip);
void VAS_BroadcastSetFocus(VASRuntime* runtime, VASScriptTarget* oldFocus, VASScriptTarget* newFocus,
                           uint32_t controller);
void VAS_QueueFocusEvent(VASRuntime* runtime, VASScriptTarget* newFocus, uint32_t controller, uint32_t reason);
void VAS_NotifySoundComplete(VASScriptObject* sound);
void VAS_ReleaseSoundTarget(VASScriptObject* sound);
// Neutral: false.
bool VAS_BroadcastEvent(VASRunContext& ctx, VASScriptObject* broadcaster, const char* eventName,
                        const VASVariant* args, uint32_t argCount);
VASScriptObject* VAS_NewTextSnapshot(VASRunContext& ctx, VASScriptTarget* clip);
void VAS_InvokeTimer(VASTimer* timer, VASScriptRoot* root, uint64_t frameTime);
void VAS_DeactivateTimer(VASTimer* timer);
void VAS_DestroyTimer(VASTimer* timer);
// Neutral: null.
QvxResource* VAS_GetBitmapImage(VASScriptObject* bitmap);
VASScriptObject* VAS_LoadBitmap(VASRunContext& ctx, const char* name);
// The global functions over setTimer and clearTimer; neutral: undefined, nothing done.
void VAS_SetIntervalNative(const VASCallInfo& info);
void VAS_SetTimeoutNative(const VASCallInfo& info);
void VAS_ClearTimerNative(const VASCallInfo& info);
