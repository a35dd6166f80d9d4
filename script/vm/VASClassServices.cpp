/*
 * Forwards calls from the machine and the player to built-in class code through one process-wide
 * table of function pointers. VAS_SetClassServices fills the table; each forwarder then tests its
 * own entry and either calls it or returns a neutral result. Callers therefore need no test of the
 * table, but must accept null, false or an unwritten output.
 */
#include "script/vm/VASClassServices.h"

#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASAtom.h"

namespace
{
// Starts with every entry null through the member initializers, so the forwarders can be called
// before the table is filled.
VASClassServices g_services;
}

const VASClassServices& VAS_GetClassServices()
{
    // Refers to the live table, so a reference kept by a caller shows the entries of a later
    // VAS_SetClassServices.
    return g_services;
}

void VAS_SetClassServices(const VASClassServices& services)
{
    // Overwrites the whole table: an entry left null in `services` switches off one set earlier.
    // To change a single entry, copy the current table, edit the copy and set it.
    g_services = services;
}

void VAS_NewArrayFromArgs(const VASCallInfo& info)
{
    if (g_services.newArrayFromArgs)
        g_services.newArrayFromArgs(info);
}

void VAS_StringSplit(const VASCallInfo& info, VASVariant* result, const VASAtom& text, const VASAtom& delimiter,
                     int32_t limit)
{
    // With no entry, `result` is not touched and keeps its earlier value.
    if (g_services.stringSplit)
        g_services.stringSplit(info, result, text, delimiter, limit);
}

VASScriptObject* VAS_MakeKeyObject(VASRuntime* runtime)
{
    // A non-null object comes with one reference that the caller has to release.
    return g_services.makeKeyObject ? g_services.makeKeyObject(runtime) : nullptr;
}

void VAS_StringSubstring(const VASAtom& text, int32_t start, int32_t length, VASAtom* out)
{
    // Writes `out` on both paths, so text from an earlier use never remains in it.
    if (g_services.stringSubstring)
        g_services.stringSubstring(text, start, length, out);
    else
        *out = VASAtom();
}

VASScriptObject* VAS_NewArray(VASRunContext& ctx)
{
    // Null is a normal answer here. The three array calls below ignore a null array, so a caller
    // can create and fill one without testing in between.
    return g_services.newArray ? g_services.newArray(ctx) : nullptr;
}

void VAS_ArrayResize(VASScriptObject* array, int32_t length)
{
    if (g_services.arrayResize && array)
        g_services.arrayResize(array, length);
}

void VAS_ArraySetElement(VASScriptObject* array, uint32_t index, const VASVariant& value)
{
    // An index outside the length is dropped: on an array of length 3, index 3 stores nothing,
    // while VAS_ArraySetElementGrow would make the length 4.
    if (g_services.arraySetElement && array)
        g_services.arraySetElement(array, index, value);
}

void VAS_ArraySetElementGrow(VASScriptObject* array, uint32_t index, const VASVariant& value)
{
    if (g_services.arraySetElementGrow && array)
        g_services.arraySetElementGrow(array, index, value);
}

VASScriptObject* VAS_CreateFilterObject(VASRuntime* runtime, const QvxFilterDesc& filter)
{
    return g_services.createFilterObject ? g_services.createFilterObject(runtime, filter) : nullptr;
}

uint32_t VAS_GenerateRandom(VASScriptRoot* root)
{
    // The neutral 0 is also a possible random number, so it cannot be used to detect an empty
    // entry.
    return g_services.generateRandom ? g_services.generateRandom(root) : 0;
}

void VAS_NotifyMouseCursor(VASScriptRoot* root, uint32_t mouseIndex, uint32_t cursorType)
{
    if (g_services.notifyMouseCursor)
        g_services.notifyMouseCursor(root, mouseIndex, cursorType);
}

void VAS_DecodeUrlEncoded(VASRunContext& ctx, VASScriptObject* object, const char* text)
{
    if (g_services.loadVarsDecodeUrlEncoded)
        g_services.loadVarsDecodeUrlEncoded(ctx, object, text);
}

void VAS_NotifyLoadVarsData(VASRunContext& ctx, VASScriptObject* loadVars, const char* text, uint64_t size)
{
    if (g_services.loadVarsNotifyOnData)
        g_services.loadVarsNotifyOnData(ctx, loadVars, text, size);
}

bool VAS_GetMatrix(VASScriptObject* matrix, VASRunContext& ctx, VMatrix2D* out)
{
    // `out` is not written when the entry is empty, so read it only after true.
    return g_services.matrixGetMatrix ? g_services.matrixGetMatrix(matrix, ctx, out) : false;
}

VASScriptObject* VAS_NewRectangle(VASRunContext& ctx)
{
    return g_services.newRectangle ? g_services.newRectangle(ctx) : nullptr;
}

bool VAS_GetRect(VASScriptObject* rectangle, VASRunContext& ctx, double out[4])
{
    // `out` holds edges, not sizes: x 10, y 20, width 30, height 40 gives {10, 20, 40, 60}. It
    // stays unwritten when the entry is empty.
    return g_services.rectangleGetRect ? g_services.rectangleGetRect(rectangle, ctx, out) : false;
}

void VAS_SetRect(VASScriptObject* rectangle, VASRunContext& ctx, const double rect[4])
{
    // Takes the same edge form as VAS_GetRect, so a rectangle read there can be passed back
    // unchanged.
    if (g_services.rectangleSetRect)
        g_services.rectangleSetRect(rectangle, ctx, rect);
}

VASScriptObject* VAS_NewTransform(VASRunContext& ctx, VASScriptTarget* clip)
{
    return g_services.newTransform ? g_services.newTransform(ctx, clip) : nullptr;
}

void VAS_BroadcastSetFocus(VASRuntime* runtime, VASScriptTarget* oldFocus, VASScriptTarget* newFocus,
                           uint32_t controller)
{
    if (g_services.broadcastSetFocus)
        g_services.broadcastSetFocus(runtime, oldFocus, newFocus, controller);
}

void VAS_QueueFocusEvent(VASRuntime* runtime, VASScriptTarget* newFocus, uint32_t controller, uint32_t reason)
{
    if (g_services.queueFocusEvent)
        g_services.queueFocusEvent(runtime, newFocus, controller, reason);
}

void VAS_NotifySoundComplete(VASScriptObject* sound)
{
    if (g_services.soundNotifyComplete)
        g_services.soundNotifyComplete(sound);
}

void VAS_ReleaseSoundTarget(VASScriptObject* sound)
{
    if (g_services.soundReleaseTarget)
        g_services.soundReleaseTarget(sound);
}

bool VAS_BroadcastEvent(VASRunContext& ctx, VASScriptObject* broadcaster, const char* eventName,
                        const VASVariant* args, uint32_t argCount)
{
    // False covers both an empty entry and a broadcast that reached nothing.
    return g_services.broadcastValues && g_services.broadcastValues(ctx, broadcaster, eventName, args, argCount);
}

VASScriptObject* VAS_NewTextSnapshot(VASRunContext& ctx, VASScriptTarget* clip)
{
    return g_services.newTextSnapshot ? g_services.newTextSnapshot(ctx, clip) : nullptr;
}

void VAS_InvokeTimer(VASTimer* timer, VASScriptRoot* root, uint64_t frameTime)
{
    if (g_services.timerInvoke)
        g_services.timerInvoke(timer, root, frameTime);
}

void VAS_DeactivateTimer(VASTimer* timer)
{
    if (g_services.timerDeactivate)
        g_services.timerDeactivate(timer);
}

void VAS_DestroyTimer(VASTimer* timer)
{
    // The timer is left as it is when the entry is empty; after a real call the pointer must not
    // be used again.
    if (g_services.timerDestroy)
        g_services.timerDestroy(timer);
}

VASScriptObject* VAS_CreateFilterObject(VASRunContext& ctx, const QvxFilterDesc& filter)
{
    // Once this entry is set its answer is final: a null for a kind without a class does not fall
    // through to the runtime's entry.
    if (g_services.newFilterObject)
        return g_services.newFilterObject(ctx, filter);
    return g_services.createFilterObject ? g_services.createFilterObject(ctx.GetRuntime(), filter) : nullptr;
}

QvxResource* VAS_GetBitmapImage(VASScriptObject* bitmap)
{
    // The image is borrowed from the bitmap, so a caller that keeps it longer than the object
    // needs its own reference.
    return g_services.bitmapGetImage && bitmap ? g_services.bitmapGetImage(bitmap) : nullptr;
}

VASScriptObject* VAS_LoadBitmap(VASRunContext& ctx, const char* name)
{
    return g_services.bitmapLoad ? g_services.bitmapLoad(ctx, name) : nullptr;
}

void VAS_SetIntervalNative(const VASCallInfo& info)
{
    // The flag is the only difference from VAS_SetTimeoutNative: false repeats, true fires once.
    // With no entry, info.result stays as the caller set it.
    if (g_services.setTimer)
        g_services.setTimer(info, false);
}

void VAS_SetTimeoutNative(const VASCallInfo& info)
{
    if (g_services.setTimer)
        g_services.setTimer(info, true);
}

void VAS_ClearTimerNative(const VASCallInfo& info)
{
    // Serves both kinds of timer, since they are cleared by id alike.
    if (g_services.clearTimer)
        g_services.clearTimer(info);
}
