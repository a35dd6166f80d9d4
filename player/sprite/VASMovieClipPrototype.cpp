/*
 * Builds the MovieClip class for a runtime: the native method table, the prototype that carries it
 * and the constructor. VAS_MakeMovieClipClass creates the constructor and prototype, links them,
 * registers the prototype and returns a closure on the constructor. The prototype also watches its
 * own members: storing or deleting one updates a bit mask of button handler names. Objects made
 * with the constructor come from QvxSpriteScriptObject.
 */
#include "player/sprite/VASMovieClipPrototype.h"

#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSpriteScriptObject.h"
#include "player/sprite/VASMovieClipLoadMethods.h"
#include "player/sprite/VASMovieClipMethods.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASBuiltinAtoms.h"

namespace
{
// The lookup context of start-up work: names compared as from SWF 7 on.
constexpr uint8_t kClassBuildVersion = 7;

// Members that are present on the prototype but that a clip answers itself: a script
// that asks whether MovieClip.prototype has them finds them, enumerations do not.
constexpr uint8_t kHiddenFixed = kVASAttrDontEnum | kVASAttrDontDelete;
const char* const kAnsweredByTheClip[] = {"enabled", "scale9Grid", "tabIndex", "trackAsMenu", "transform"};

// Native body of the constructor function. Calling it has no effect, because the object itself is
// made in CreateNewObject.
void DoNothing(const VASCallInfo& info)
{
    (void)info;
}
} // namespace

// InstallMethods gets no length, so the null row marks the end; a new method must go above it.
const VASMethodEntry kVASMovieClipPrototypeMethods[] = {
    {"play", VAS_MovieClipPlay},
    {"stop", VAS_MovieClipStop},
    {"gotoAndStop", VAS_MovieClipGotoAndStop},
    {"gotoAndPlay", VAS_MovieClipGotoAndPlay},
    {"nextFrame", VAS_MovieClipNextFrame},
    {"prevFrame", VAS_MovieClipPrevFrame},
    {"getBytesLoaded", VAS_MovieClipGetBytesLoaded},
    {"getBytesTotal", VAS_MovieClipGetBytesTotal},
    {"getBounds", VAS_MovieClipGetBounds},
    {"getRect", VAS_MovieClipGetRect},
    {"localToGlobal", VAS_MovieClipLocalToGlobal},
    {"globalToLocal", VAS_MovieClipGlobalToLocal},
    {"hitTest", VAS_MovieClipHitTest},
    {"attachBitmap", VAS_MovieClipAttachBitmap},
    {"attachMovie", VAS_MovieClipAttachMovie},
    {"attachAudio", VAS_MovieClipAttachAudio},
    {"duplicateMovieClip", VAS_MovieClipDuplicateMovieClip},
    {"removeMovieClip", VAS_MovieClipRemoveMovieClip},
    {"createEmptyMovieClip", VAS_MovieClipCreateEmptyMovieClip},
    {"createTextField", VAS_MovieClipCreateTextField},
    {"getDepth", VAS_MovieClipGetDepth},
    {"swapDepths", VAS_MovieClipSwapDepths},
    {"getNextHighestDepth", VAS_MovieClipGetNextHighestDepth},
    {"getInstanceAtDepth", VAS_MovieClipGetInstanceAtDepth},
    {"getTextSnapshot", VAS_MovieClipGetTextSnapshot},
    {"getSWFVersion", VAS_MovieClipGetSWFVersion},
    {"startDrag", VAS_MovieClipStartDrag},
    {"stopDrag", VAS_MovieClipStopDrag},
    {"setMask", VAS_MovieClipSetMask},
    {"loadMovie", VAS_MovieClipLoadMovie},
    {"unloadMovie", VAS_MovieClipUnloadMovie},
    {"loadVariables", VAS_MovieClipLoadVariables},
    {"clear", VAS_MovieClipClear},
    {"beginFill", VAS_MovieClipBeginFill},
    {"beginGradientFill", VAS_MovieClipBeginGradientFill},
    {"beginBitmapFill", VAS_MovieClipBeginBitmapFill},
    {"lineGradientStyle", VAS_MovieClipLineGradientStyle},
    {"endFill", VAS_MovieClipEndFill},
    {"lineStyle", VAS_MovieClipLineStyle},
    {"moveTo", VAS_MovieClipMoveTo},
    {"lineTo", VAS_MovieClipLineTo},
    {"curveTo", VAS_MovieClipCurveTo},
    {nullptr, nullptr},
};

VASMovieClipPrototype::VASMovieClipPrototype(const VASLookupContext& lookup, VASScriptObject* objectPrototype)
    : VASProtoObject(lookup.runtime->GetCollector(), objectPrototype)
{
}

// Returns null when the allocation fails. Otherwise the caller owns the creation reference and has
// to release it.
VASMovieClipPrototype* VASMovieClipPrototype::Create(const VASLookupContext& lookup, VASScriptObject* objectPrototype)
{
    VASMovieClipPrototype* prototype =
        new (lookup.runtime->GetHeap()) VASMovieClipPrototype(lookup, objectPrototype);
    if (!prototype)
        return nullptr;
    // The methods are hidden from enumeration but, unlike the members added below, not protected
    // from deletion.
    VASScriptObject::InstallMethods(prototype, lookup, kVASMovieClipPrototypeMethods, kVASAttrDontEnum);
    VASVariant yes;
    yes.SetBool(true);
    // This member has a real value, true, while the names in the loop below get unset slots that
    // merely exist.
    prototype->SetMemberRaw(lookup, lookup.runtime->GetBuiltin(kVASBuiltinUseHandCursor), yes, kHiddenFixed);
    VASVariant unset;
    unset.SetUnset();
    for (const char* name : kAnsweredByTheClip)
        prototype->SetMemberRaw(lookup, lookup.Intern(name), unset, kHiddenFixed);
    return prototype;
}

void VASMovieClipPrototype::NoteAssignment(const VASLookupContext& lookup, const VASAtom& name)
{
    // Only a name without a slot of its own can add a bit; assigning again to an existing member
    // leaves the mask alone.
    if (!FindOwnSlot(lookup, name))
        m_buttonMask |= QvxSpriteScriptObject::ButtonHandlerBit(name.GetText());
}

bool VASMovieClipPrototype::SetMember(VASRunContext& ctx, const VASAtom& name, const VASVariant& value,
                                      uint8_t attributes)
{
    // Must come before the base class stores the value. Afterwards the slot would exist and a new
    // handler would no longer be noticed. SetMemberRaw keeps the same order for the same reason.
    NoteAssignment(ctx.GetLookup(), name);
    return VASProtoObject::SetMember(ctx, name, value, attributes);
}

bool VASMovieClipPrototype::SetMemberRaw(const VASLookupContext& lookup, const VASAtom& name,
                                         const VASVariant& value, uint8_t attributes)
{
    NoteAssignment(lookup, name);
    return VASProtoObject::SetMemberRaw(lookup, name, value, attributes);
}

bool VASMovieClipPrototype::DeleteMember(const VASLookupContext& lookup, const VASAtom& name)
{
    // Read before the deletion, since afterwards a deleted member looks the same as one that was
    // never there.
    const bool existed = FindOwnSlot(lookup, name) != nullptr;
    const bool deleted = VASProtoObject::DeleteMember(lookup, name);
    // The bit is cleared only when a slot existed and was really removed, so a refused deletion
    // keeps it. The cast brings the complement, widened to int by the operator, back to the 16
    // bits of the mask.
    if (existed && deleted)
        m_buttonMask &= uint16_t(~QvxSpriteScriptObject::ButtonHandlerBit(name.GetText()));
    return deleted;
}

VASMovieClipConstructor::VASMovieClipConstructor(const VASLookupContext& lookup)
    : VASNativeFunction(lookup, DoNothing)
{
}

VASMovieClipConstructor* VASMovieClipConstructor::Create(const VASLookupContext& lookup)
{
    return new (lookup.runtime->GetHeap()) VASMovieClipConstructor(lookup);
}

VASScriptObject* VASMovieClipConstructor::CreateNewObject(VASRunContext& ctx)
{
    return QvxSpriteScriptObject::Create(ctx);
}

// Returns an empty closure when there is no runtime or when either object cannot be made. The
// Object prototype has to be registered with the runtime beforehand, because it is fetched here as
// the parent.
VASClosureRef VAS_MakeMovieClipClass(VASRuntime* runtime)
{
    if (!runtime)
        return VASClosureRef();
    const VASLookupContext lookup{runtime, kClassBuildVersion};
    VASMovieClipConstructor* constructor = VASMovieClipConstructor::Create(lookup);
    if (!constructor)
        return VASClosureRef();
    // The closure is made while the creation reference on the constructor is still held; that
    // reference is dropped further down.
    VASClosureRef closure(constructor, nullptr);
    VASMovieClipPrototype* prototype = VASMovieClipPrototype::Create(lookup, runtime->GetPrototype(kVASBuiltinObject));
    if (prototype)
    {
        // The link to the constructor is set before the prototype is registered, so the runtime
        // receives it complete. The creation reference is released last.
        VASProtoObject::LinkConstructor(lookup, prototype, closure);
        runtime->RegisterPrototype(kVASBuiltinMovieClip, prototype);
        prototype->ReleaseChecked();
    }
    // Released on both paths, so a failed prototype does not leave the constructor behind.
    constructor->ReleaseChecked();
    // The pointer is merely compared with null here; it must not be used to reach the prototype
    // after the release above.
    if (!prototype)
        return VASClosureRef();
    return closure;
}

VASClosureRef QvxMovieRoot::MakeMovieClipClass(VASRuntime* runtime)
{
    return VAS_MakeMovieClipClass(runtime);
}
