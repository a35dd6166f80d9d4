/*
 * Connects the built-in script classes to the layers that use them through function pointers.
 * VAS_RegisterBuiltinClassServices fills the class services table and installs a few more
 * callbacks directly in player, sound and text classes. The small functions before it adapt class
 * methods to plain functions, several of them meeting an unsuitable object with false or no
 * action. Separately, VAS_GetBuiltinClassFactory maps a built-in id to the factory of that class
 * and builds nothing itself.
 */
#include "script/classes/VASBuiltinClasses.h"

#include "script/classes/VASArrayConstructor.h"
#include "script/classes/VASArrayInstance.h"
#include "script/classes/VASAsBroadcasterConstructor.h"
#include "script/classes/filters/VASBevelFilter.h"
#include "script/classes/VASBitmapData.h"
#include "script/classes/VASBitmapDataConstructor.h"
#include "script/classes/VASBitmapDataInstance.h"
#include "script/classes/filters/VASBitmapFilterConstructor.h"
#include "script/classes/filters/VASBlurFilter.h"
#include "script/classes/VASBooleanConstructor.h"
#include "script/classes/VASColorConstructor.h"
#include "script/classes/filters/VASColorMatrixFilter.h"
#include "script/classes/VASColorTransformConstructor.h"
#include "script/classes/filters/VASDropShadowFilter.h"
#include "script/classes/VASExternalInterfaceConstructor.h"
#include "script/classes/filters/VASGlowFilter.h"
#include "script/classes/VASDateConstructor.h"
#include "script/classes/VASKeyConstructor.h"
#include "script/classes/VASLoadVarsConstructor.h"
#include "script/classes/VASLoadVarsInstance.h"
#include "script/classes/VASMovieClipLoaderConstructor.h"
#include "script/classes/VASMovieClipLoaderInstance.h"
#include "script/classes/VASMouseConstructor.h"
#include "script/classes/VASStageConstructor.h"
#include "script/classes/VASKlyConstructor.h"
#include "script/classes/VASTimer.h"
#include "script/classes/VASMathConstructor.h"
#include "script/classes/VASMatrixConstructor.h"
#include "script/classes/VASMathRandom.h"
#include "script/classes/VASNumberConstructor.h"
#include "script/classes/VASPointConstructor.h"
#include "script/classes/VASRectangleConstructor.h"
#include "script/classes/VASSelectionConstructor.h"
#include "script/classes/VASSharedObjectConstructor.h"
#include "script/classes/VASIMEConstructor.h"
#include "script/classes/VASSoundConstructor.h"
#include "script/classes/VASStringConstructor.h"
#include "script/classes/VAScapabilitiesConstructor.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "script/classes/VASTransformConstructor.h"
#include "script/classes/VASTransformInstance.h"
#include "script/classes/VASMatrixInstance.h"
#include "script/classes/VASRectangleInstance.h"
#include "script/classes/VASStyleSheetConstructor.h"
#include "script/classes/VASStyleSheetInstance.h"
#include "script/classes/VASListenerList.h"
#include "text/QvxTextLinkState.h"
#include "script/classes/VASTextFieldConstructor.h"
#include "script/classes/VASTextFormatConstructor.h"
#include "script/classes/VASTextSnapshotConstructor.h"
#include "script/classes/VASTextSnapshotInstance.h"
#include "player/QvxLoadQueue.h"
#include "player/QvxMovieStage.h"
#include "player/QvxMovieTimers.h"
#include "player/QvxScriptCharacter.h"
#include "script/vm/values/VASBuiltinAtoms.h"
#include "script/vm/VASClassServices.h"

namespace
{
// Answers the array as a plain VASScriptObject, so that callers of the service need not know the
// array class; NewRectangle and NewTransform do the same for theirs.
VASScriptObject* NewArray(VASRunContext& ctx)
{
    return VASArrayInstance::Create(ctx);
}

void ArrayResize(VASScriptObject* array, int32_t length)
{
    // An object for which VAS_GetArrayElements answers null is left alone and the caller is not
    // told; the two element setters below behave alike.
    if (VASArrayElements* elements = VAS_GetArrayElements(array))
        elements->Resize(length);
}

void ArraySetElement(VASScriptObject* array, uint32_t index, const VASVariant& value)
{
    if (VASArrayElements* elements = VAS_GetArrayElements(array))
        elements->SetElement(index, value);
}

// Differs from ArraySetElement only in calling SetElementGrow. The two are registered as separate
// services, so a caller picks the behaviour by the entry it uses.
void ArraySetElementGrow(VASScriptObject* array, uint32_t index, const VASVariant& value)
{
    if (VASArrayElements* elements = VAS_GetArrayElements(array))
        elements->SetElementGrow(index, value);
}

bool MatrixGetMatrix(VASScriptObject* matrix, VASRunContext& ctx, VMatrix2D* out)
{
    // The object type is tested before the matrix is read. On false `out` keeps whatever the
    // caller had in it, so the answer has to be checked before `out` is used.
    if (!matrix || matrix->GetObjectType() != kVASObjectMatrix)
        return false;
    *out = VASMatrixInstance::GetMatrix(matrix, ctx);
    return true;
}

VASScriptObject* NewRectangle(VASRunContext& ctx)
{
    return VASRectangleInstance::Create(ctx);
}

bool RectangleGetRect(VASScriptObject* rectangle, VASRunContext& ctx, double out[4])
{
    if (!rectangle || rectangle->GetObjectType() != kVASObjectRectangle)
        return false;
    // The array holds edges, not a position and a size: a rectangle reaching from (10, 20) to (40,
    // 60) comes out as 10, 20, 40, 60, and its width is out[2] - out[0], here 30.
    VASRectEdges edges = VASRectangleInstance::GetRect(rectangle, ctx);
    out[0] = edges.left;
    out[1] = edges.top;
    out[2] = edges.right;
    out[3] = edges.bottom;
    return true;
}

void RectangleSetRect(VASScriptObject* rectangle, VASRunContext& ctx, const double rect[4])
{
    // Takes the edges in the order RectangleGetRect writes them (left, top, right, bottom), so an
    // array filled there can be passed here unchanged. A null rectangle is ignored.
    if (rectangle)
        VASRectangleInstance::SetRect(rectangle, ctx, VASRectEdges{rect[0], rect[1], rect[2], rect[3]});
}

// The interval timers are the movie root's (QvxIntervalTimer); these entries serve
// callers that hold a timer as the class services name it.
void TimerInvoke(VASTimer* timer, VASScriptRoot* root, uint64_t frameTimeMilliseconds)
{
    // A root without movie timers means the timer is not invoked at all. The frame time turns from
    // milliseconds into seconds, 1500 becoming 1.5; dividing as double first keeps the precision
    // of large counts until the single rounding to float at the end.
    if (QvxMovieTimers* timers = QvxMovieTimers::Of(root))
        timer->Invoke(root, timers, float(double(frameTimeMilliseconds) / 1000.0));
}

void TimerDeactivate(VASTimer* timer)
{
    timer->Deactivate();
}

void TimerDestroy(VASTimer* timer)
{
    timer->Destroy();
}

// The movie clip's "transform": a Transform bound to the clip.
VASScriptObject* NewTransform(VASRunContext& ctx, VASScriptTarget* clip)
{
    return VASTransformInstance::Create(ctx, clip);
}

// Filters for the display list: made on the run context of the script that asks, or,
// asked with the runtime alone, on a context of their own (no target: the constructors
// a script may have put on flash.filters still run on their own clip's context).
VASScriptObject* NewFilterObject(VASRunContext& ctx, const QvxFilterDesc& filter)
{
    return VAS_NewFilterObject(ctx, filter);
}

VASScriptObject* CreateFilterObject(VASRuntime* runtime, const QvxFilterDesc& filter)
{
    // The context below takes both its lookup and its log from the runtime, so a null runtime has
    // to be turned away before it is dereferenced.
    if (!runtime)
        return nullptr;
    VASRunContext ctx;
    // Fixes the version at 8, the SWF version VAS_FactoryLookup also uses, because there is no
    // calling script to take one from; NewFilterObject instead works on the context it is given.
    ctx.SetLookup(runtime, 8);
    ctx.SetLog(runtime->GetLog());
    return VAS_NewFilterObject(ctx, filter);
}

bool BroadcastValues(VASRunContext& ctx, VASScriptObject* broadcaster, const char* eventName, const VASVariant* args,
                     uint32_t argCount)
{
    return VAS_BroadcastValues(ctx, broadcaster, eventName, args, argCount);
}

bool ReadFilterDesc(VASScriptObject* object, QvxFilterDesc* out)
{
    // No description means the object cannot be read as a filter: the answer is false and `out`
    // stays untouched. Otherwise the description is assigned into the caller's own.
    const QvxFilterDesc* desc = VASBitmapFilterInstance::GetDesc(object);
    if (!desc)
        return false;
    out->Assign(*desc);
    return true;
}

QvxResource* BitmapGetImage(VASScriptObject* bitmap)
{
    return VASBitmapDataInstance::GetImage(bitmap);
}

VASScriptObject* BitmapLoad(VASRunContext& ctx, const char* name)
{
    return VASBitmapData::LoadBitmap(ctx, name);
}

void NotifyMouseCursor(VASScriptRoot* root, uint32_t mouseIndex, uint32_t cursorType)
{
    VAS_MouseNotifyCursor(root, mouseIndex, cursorType);
}
}  // namespace

void VAS_RegisterBuiltinClassServices()
{
    // Works on a local copy. Entries not assigned below keep what was registered before, and users
    // of the table see no change until VAS_SetClassServices stores the copy.
    VASClassServices services = VAS_GetClassServices();
    services.newArrayFromArgs = VAS_BuildArrayFromArgs;
    services.newArray = NewArray;
    services.arrayResize = ArrayResize;
    services.arraySetElement = ArraySetElement;
    services.arraySetElementGrow = ArraySetElementGrow;
    services.generateRandom = VAS_DrawRandom;
    services.stringSplit = VAS_StringSplitService;
    services.stringSubstring = VAS_StringSubstringService;
    services.matrixGetMatrix = MatrixGetMatrix;
    services.newRectangle = NewRectangle;
    services.rectangleGetRect = RectangleGetRect;
    services.rectangleSetRect = RectangleSetRect;
    services.newTransform = NewTransform;
    services.createFilterObject = CreateFilterObject;
    services.newFilterObject = NewFilterObject;
    services.bitmapGetImage = BitmapGetImage;
    services.bitmapLoad = BitmapLoad;
    services.makeKeyObject = VAS_MakeKey;
    // SetTimer and ClearTimer are static and fit the table as they are; the three timer entries
    // after them go through wrappers because they call members on a timer object.
    services.setTimer = VASTimer::SetTimer;
    services.clearTimer = VASTimer::ClearTimer;
    services.timerInvoke = TimerInvoke;
    services.timerDeactivate = TimerDeactivate;
    services.timerDestroy = TimerDestroy;
    // The text classes.
    services.newTextSnapshot = VAS_MakeTextSnapshot;
    services.loadVarsDecodeUrlEncoded = VASLoadVarsInstance::DecodeUrlEncoded;
    services.loadVarsNotifyOnData = VASLoadVarsInstance::NotifyOnData;
    services.soundNotifyComplete = VAS_SoundNotifyComplete;
    services.soundReleaseTarget = VAS_SoundReleaseTarget;
    services.broadcastValues = BroadcastValues;
    services.broadcastSetFocus = VASSelectionConstructor::BroadcastSetFocus;
    services.queueFocusEvent = VASSelectionConstructor::QueueFocusEvent;
    services.notifyMouseCursor = NotifyMouseCursor;
    // Stores all entries in one step; an assignment to `services` placed after this line would not
    // reach the table.
    VAS_SetClassServices(services);
    // The callbacks from here on are not table entries: each is installed through a static setter
    // of the class named, independently of VAS_SetClassServices.
    QvxMovieStage::SetStageResizeNative(VASStageConstructor::OnViewportChanged);
    QvxSoundSupportState::SetSoundClassRegistrar(VAS_DeclareSoundClass);
    // ReadFilterDesc is handed out only here; it has no entry in the services table.
    QvxScriptCharacter::SetFilterDescReader(ReadFilterDesc);
    QvxTextLinkState::SetStyleTableReader(VAS_GetStyleTable);
    QvxLoadQueue::InstallListenerNotifier(VASMovieClipLoaderInstance::Notify);
}

VASClassFactory VAS_GetBuiltinClassFactory(uint32_t builtinId)
{
    // Only a function pointer is answered, and the class is built when the caller runs it with a
    // runtime: kVASBuiltinBoolean gives VAS_BooleanClassFactory, which then answers the closure. A
    // newly added class needs its own case here, or this lookup cannot find it.
    switch (builtinId)
    {
    case kVASBuiltinArray:
        return VAS_ArrayClassFactory;
    case kVASBuiltinAsBroadcaster:
        return VAS_AsBroadcasterClassFactory;
    case kVASBuiltinNumber:
        return VAS_NumberClassFactory;
    case kVASBuiltinBoolean:
        return VAS_BooleanClassFactory;
    case kVASBuiltinMath:
        return VAS_MathClassFactory;
    case kVASBuiltinString:
        return VAS_StringClassFactory;
    case kVASBuiltinPoint:
        return VAS_PointClassFactory;
    case kVASBuiltinMatrix:
        return VAS_MatrixClassFactory;
    case kVASBuiltinRectangle:
        return VAS_RectangleClassFactory;
    case kVASBuiltinColorTransform:
        return VAS_ColorTransformClassFactory;
    case kVASBuiltinTransform:
        return VAS_TransformClassFactory;
    case kVASBuiltinBitmapData:
        return VAS_BitmapDataClassFactory;
    // The base of the filter classes: the blur factory names this id as its parentId.
    case kVASBuiltinBitmapFilter:
        return VAS_BitmapFilterClassFactory;
    case kVASBuiltinDropShadowFilter:
        return VAS_DropShadowFilterClassFactory;
    case kVASBuiltinGlowFilter:
        return VAS_GlowFilterClassFactory;
    case kVASBuiltinBlurFilter:
        return VAS_BlurFilterClassFactory;
    case kVASBuiltinBevelFilter:
        return VAS_BevelFilterClassFactory;
    case kVASBuiltinColorMatrixFilter:
        return VAS_ColorMatrixFilterClassFactory;
    case kVASBuiltinDate:
        return VAS_DateClassFactory;
    // The text classes.
    case kVASBuiltinTextField:
        return VAS_TextFieldClassFactory;
    case kVASBuiltinTextFormat:
        return VAS_TextFormatClassFactory;
    case kVASBuiltinTextSnapshot:
        return VAS_TextSnapshotClassFactory;
    case kVASBuiltinStyleSheet:
        return VAS_StyleSheetClassFactory;
    case kVASBuiltinLoadVars:
        return VAS_LoadVarsClassFactory;
    case kVASBuiltinMovieClipLoader:
        return VAS_MovieClipLoaderClassFactory;
    case kVASBuiltinSharedObject:
        return VAS_SharedObjectClassFactory;
    case kVASBuiltinExternalInterface:
        return VAS_ExternalInterfaceClassFactory;
    case kVASBuiltinKly:
        return VAS_KlyClassFactory;
    case kVASBuiltinColor:
        return VAS_ColorClassFactory;
    case kVASBuiltinSound:
        return VAS_SoundClassFactory;
    case kVASBuiltinCapabilities:
        return VAS_CapabilitiesClassFactory;
    case kVASBuiltinIME:
        return VAS_IMEClassFactory;
    case kVASBuiltinSelection:
        return VAS_SelectionClassFactory;
    case kVASBuiltinMouse:
        return VAS_MouseClassFactory;
    case kVASBuiltinStage:
        return VAS_StageClassFactory;
    // An id without a case ends here, kVASBuiltinObject among them, so the caller has to test the
    // answer before calling it.
    default:
        return nullptr;
    }
}
