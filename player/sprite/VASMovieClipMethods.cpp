/*
 * Carries out MovieClip script calls for the timeline, attaching children, depths, dragging and
 * masks, and duplicates characters. A method resolves its clip through VAS_MovieClipThis, returns
 * quietly if there is none, converts its arguments and then works on the sprite; the call's result
 * stays untouched when it fails. Depths from scripts are shifted by kScriptDepthBase into stored
 * depths, held in 64 bits and range-checked before they are narrowed for a placement. New children
 * from attachMovie, createEmptyMovieClip and createTextField go through AddScriptChild, copies
 * through DuplicateCharacter. Holds keep characters referenced across calls that can change the
 * display list.
 */
#include "player/sprite/VASMovieClipMethods.h"

#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxLockedHandleArray.h"
#include "loader/resource/QvxResource.h"
#include "loader/states/QvxLogState.h"
#include "loader/states/QvxStateSet.h"
#include "loader/states/QvxVideoSupportState.h"
#include "player/QvxMovieDefEntry.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "player/sprite/QvxSpriteDefinition.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASNumberText.h"

namespace
{
// Script depth 0 is stored as 16384, so stored depths 0 to 16383 stand for script depths -16384 to
// -1.
constexpr int64_t kScriptDepthBase = 0x4000;
// As a script sees it this is depth 2130690045, which is 2130706429 less the base of 16384.
constexpr int64_t kHighestScriptDepth = 0x7EFFFFFD;
// A NetStream or the microphone: what attachAudio hands to the host's video support.
constexpr int kAudioSourceObjectType = 34;

// Gives null for a null pointer and for an object of another type. The type test is what makes the
// downcast valid, so it has to come first.
QvxSprite* AsSprite(VASScriptable* face)
{
    if (!face || face->GetObjectType() != kVASObjectSprite)
        return nullptr;
    return static_cast<QvxSprite*>(static_cast<VASScriptTarget*>(face));
}

// The clip's name for messages.
VASAtom NameOf(QvxSprite* sprite)
{
    return sprite->GetName();
}

// A placement of a script child: identity matrix and colour transform, both flagged.
QvxPlaceParams ScriptPlacement(uint32_t id, int64_t storedDepth)
{
    // The depth is cut to 32 bits here. Callers must have passed it through VAS_IsScriptDepth, or
    // a large value would wrap.
    QvxPlaceParams placement;
    placement.Set(id, int32_t(storedDepth), true, VColorTransform(), true, VMatrix2D(), 0.0f, 0, false, 0);
    return placement;
}

// Scripts count frames from 1 and the sprite from 0, so the number 5 goes to frame 4. A string is
// resolved by the sprite instead, and one that it cannot resolve leaves both the frame and the
// play state as they were.
void Goto(const VASCallInfo& info, bool play)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    if (info.argCount < 1)
    {
        info.ctx.LogScriptError("Error: %s, Qvx_SpriteGotoAndPlay needs one arg\n", NameOf(sprite).GetText());
        return;
    }
    QvxCharacterHold hold(sprite);
    const VASVariant& arg = info.Arg(0);
    uint32_t frame = 0;
    if (arg.IsString())
    {
        // A label, or a text of a number (the text 3 is the third frame).
        if (!sprite->GetLabeledFrame(arg.GetAtom().GetText(), &frame, true))
            return;
    }
    else
    {
        // 0 and negative numbers wrap below 0 and reach frame 0 through the clamping.
        frame = arg.ToUInt32(info.ctx) - 1u;
    }
    // The play state is set after the jump, so the state the caller asked for is the one that
    // remains.
    sprite->GotoFrame(frame);
    sprite->SetPlayState(play);
}

// Moves a newly made object into the result. The variant is given the object before the creation
// reference is released; the other way round, the object could be gone before the result refers to
// it. Null becomes undefined.
void SetNewObject(VASVariant* out, VASScriptObject* object)
{
    if (!object)
    {
        out->SetUndefined();
        return;
    }
    out->SetObject(object);
    object->ReleaseChecked();
}

// The result of a method that made a character: the character from SWF 6 on.
void SetMadeCharacter(const VASCallInfo& info, QvxCharacter* made, bool always)
{
    // Nothing is written when no character was made, when it is not a script character, or below
    // version 6 unless `always` is set. createEmptyMovieClip sets it, while attachMovie and
    // duplicateMovieClip do not.
    QvxScriptCharacter* script = made ? made->AsScriptCharacter() : nullptr;
    if (script && (always || info.ctx.GetVersion() >= 6))
        info.result->SetCharacter(script);
}

// Adds a script child from an id or a definition; the child stops following the timeline.
QvxCharacter* AddScriptChild(QvxSprite* sprite, uint32_t id, int64_t storedDepth, const VASAtom& name,
                             VASScriptObject* initObject, QvxCharacterDefinition* definition)
{
    const QvxPlaceParams placement = ScriptPlacement(id, storedDepth);
    QvxCharacter* made = sprite->AddDisplayObject(placement, name, nullptr, initObject, -1, QvxSprite::kPlaceReplace,
                                                  definition, nullptr);
    if (made)
        made->SetFollowsTimeline(false);
    return made;
}
} // namespace

// --- Shared helpers -------------------------------------------------------------------------

QvxSprite* VAS_MovieClipThis(const VASCallInfo& info)
{
    // The target stands in only for a missing `this`. A `this` that is present but is no sprite
    // gives null rather than falling back to the target.
    VASScriptable* self = info.thisObject;
    if (!self)
        self = info.ctx.GetTarget();
    return AsSprite(self);
}

int64_t VAS_MovieClipStoredDepth(const VASCallInfo& info, uint32_t arg)
{
    // Script depth 5 gives 16389 and -1 gives 16383. The largest 32-bit argument, 2147483647,
    // gives 2147500031, which no longer fits 32 bits; hence the 64-bit sum.
    return int64_t(VAS_TruncateToInt32(info.Arg(arg).ToNumber(info.ctx))) + kScriptDepthBase;
}

bool VAS_IsScriptDepth(int64_t stored)
{
    // The test is on the stored value: script depth -16384 passes as 0, -16385 fails as -1. An
    // argument turned into INT32_MIN stays far below 0 after the base is added and is refused too.
    return stored >= 0 && stored <= kHighestScriptDepth;
}

QvxResource* VAS_BitmapDataImage(const VASVariant& value, bool* isBitmapData)
{
    // The flag is written before the early return, so a caller can tell a value of the wrong type
    // from a BitmapData without an image; both return null.
    VASScriptObject* object = value.GetObject();
    const bool bitmap = object && object->GetObjectType() == kVASObjectBitmapData;
    if (isBitmapData)
        *isBitmapData = bitmap;
    if (!bitmap)
        return nullptr;
    return VAS_GetBitmapImage(object);
}

// --- Timeline -------------------------------------------------------------------------------

void VAS_MovieClipPlay(const VASCallInfo& info)
{
    if (QvxSprite* sprite = VAS_MovieClipThis(info))
        sprite->SetPlayState(true);
}

void VAS_MovieClipStop(const VASCallInfo& info)
{
    if (QvxSprite* sprite = VAS_MovieClipThis(info))
        sprite->SetPlayState(false);
}

void VAS_MovieClipGotoAndStop(const VASCallInfo& info)
{
    Goto(info, false);
}

void VAS_MovieClipGotoAndPlay(const VASCallInfo& info)
{
    Goto(info, true);
}

void VAS_MovieClipNextFrame(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    QvxCharacterHold hold(sprite);
    const uint32_t current = sprite->GetCurrentFrame();
    if (current < sprite->GetFrameCount())
        sprite->GotoFrame(current + 1);
    // Stepping always ends in a stopped clip, whether or not the playhead moved.
    sprite->SetPlayState(false);
}

void VAS_MovieClipPrevFrame(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    QvxCharacterHold hold(sprite);
    const uint32_t current = sprite->GetCurrentFrame();
    // Frames are unsigned and start at 0. Without this test, stepping back from the first frame
    // would wrap to 4294967295.
    if (current > 0)
        sprite->GotoFrame(current - 1);
    sprite->SetPlayState(false);
}

void VAS_MovieClipGetBytesLoaded(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    // Climbs from the clip through its parents to the nearest sprite with a movie entry and
    // reports that movie's count. A clip nested inside a loaded movie therefore answers for the
    // movie around it. If no such sprite is found the result is 0.
    uint64_t bytes = 0;
    for (QvxCharacter* at = sprite; at; at = at->GetParent())
    {
        QvxScriptCharacter* script = at->AsScriptCharacter();
        QvxSprite* clip = script ? AsSprite(static_cast<VASScriptTarget*>(script)) : nullptr;
        if (clip && clip->GetMovieDefEntry())
        {
            bytes = clip->GetMovieDefEntry()->GetBytesLoaded();
            break;
        }
    }
    // The script integer is signed 32-bit, so a count of 3000000000 is reported as 2147483647
    // instead of turning negative.
    info.result->SetInt(bytes > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(bytes));
}

void VAS_MovieClipGetBytesTotal(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    // Unlike getBytesLoaded this does not climb the parents: the length comes from the file header
    // of the movie that the clip's definition belongs to. It stays 0 while the definition, its
    // data or its load data is missing.
    uint32_t total = 0;
    QvxMovieDefinition* movie = sprite->GetMovieDefinition();
    QvxMovieData* data = movie ? movie->MovieData() : nullptr;
    if (data && data->LoadData())
        total = data->LoadData()->Header().fileLength;
    info.result->SetInt(total > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(total));
}

// --- Attaching and creating -------------------------------------------------------------------

void VAS_MovieClipAttachMovie(const VASCallInfo& info)
{
    // Arguments are the export name, the new child's name, the depth and an optional init object.
    // The export is looked up and its kind checked before the depth is converted, so with several
    // bad arguments the warning is about the export.
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite || info.argCount < 3)
        return;
    QvxCharacterHold hold(sprite);
    VASRunContext& ctx = info.ctx;
    const VASAtom exportName = info.Arg(0).ToAtom(ctx);
    const VASAtom newName = info.Arg(1).ToAtom(ctx);
    QvxMovieDefinition* movie = sprite->GetMovieDefinition();
    QvxBindingEntry entry;
    if (!movie || !movie->FindExport(&entry, exportName.GetText(), nullptr) || !entry.resource)
    {
        ctx.LogScriptWarning("Error: %s.attachMovie() failed - export name \"%s\" is not found.\n",
                             NameOf(sprite).GetText(), exportName.GetText());
        return;
    }
    if (!entry.resource->IsCharacterDefinition())
    {
        ctx.LogScriptWarning("Error: %s.attachMovie() failed - \"%s\" is not a movieclip.\n",
                             NameOf(sprite).GetText(), exportName.GetText());
        return;
    }
    const int64_t depth = VAS_MovieClipStoredDepth(info, 2);
    if (!VAS_IsScriptDepth(depth))
    {
        ctx.LogScriptWarning("Error: %s.attachMovie(\"%s\") failed - depth (%d) must be >= 0\n",
                             NameOf(sprite).GetText(), exportName.GetText(), int(int32_t(depth)));
        return;
    }
    // This cast relies on the IsCharacterDefinition test above, and the sprite cast below on the
    // type code. A sprite is placed under its own resource id, other definitions under
    // kQvxNoCharacterId; in both cases the definition itself is handed over.
    QvxCharacterDefinition* definition = static_cast<QvxCharacterDefinition*>(entry.resource);
    uint32_t id = kQvxNoCharacterId;
    if (entry.resource->TypeCode() == kQvxResourceSprite)
        id = static_cast<QvxSpriteDefinition*>(entry.resource)->ResourceId();
    VASScriptObject* initObject = info.argCount >= 4 ? info.Arg(3).ToObject(ctx) : nullptr;
    QvxCharacter* made = AddScriptChild(sprite, id, depth, newName, initObject, definition);
    SetMadeCharacter(info, made, false);
}

// The depth is the second argument here, not the third as in attachMovie, and a depth out of range
// is ignored without a message. No definition is passed, so the reserved empty-clip id alone says
// what to make.
void VAS_MovieClipCreateEmptyMovieClip(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite || info.argCount < 2)
        return;
    QvxCharacterHold hold(sprite);
    const int64_t depth = VAS_MovieClipStoredDepth(info, 1);
    if (!VAS_IsScriptDepth(depth))
        return;
    const VASAtom name = info.Arg(0).ToAtom(info.ctx);
    QvxCharacter* made = AddScriptChild(sprite, QvxMovieLoadData::kEmptyClipId, depth, name, nullptr, nullptr);
    // Passing true returns the new clip to movies of every version, including those below 6.
    SetMadeCharacter(info, made, true);
}

// Takes name, depth, x, y, width and height; with fewer than six arguments nothing is made. The
// field is first placed with an identity matrix and then positioned and sized through its numbered
// properties.
void VAS_MovieClipCreateTextField(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite || info.argCount < 6)
        return;
    QvxCharacterHold hold(sprite);
    const int64_t depth = VAS_MovieClipStoredDepth(info, 1);
    if (!VAS_IsScriptDepth(depth))
        return;
    const VASAtom name = info.Arg(0).ToAtom(info.ctx);
    QvxCharacter* made = AddScriptChild(sprite, QvxMovieLoadData::kTextFieldId, depth, name, nullptr, nullptr);
    QvxScriptCharacter* field = made ? made->AsScriptCharacter() : nullptr;
    if (!field)
        return;
    QvxCharacterHold fieldHold(field);
    // The order must match the arguments: entry 0 takes argument 2 (x) and entry 3 takes argument
    // 5 (height). The values are passed on unconverted, leaving their conversion to the property
    // setter.
    static const int kMembers[] = {kQvxMemberX, kQvxMemberY, kQvxMemberWidth, kQvxMemberHeight};
    for (uint32_t i = 0; i < 4; ++i)
        field->SetPropertyByNumber(info.ctx, kMembers[i], info.Arg(2 + i));
    info.result->SetCharacter(field);
}

void VAS_MovieClipDuplicateMovieClip(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite || info.argCount < 2)
        return;
    QvxCharacterHold hold(sprite);
    const VASAtom name = info.Arg(0).ToAtom(info.ctx);
    // The depth is not checked here because DuplicateCharacter does that. It returns null for a
    // depth out of range, and then no result is set.
    const int64_t depth = VAS_MovieClipStoredDepth(info, 1);
    VASScriptObject* initObject = info.argCount == 3 ? info.Arg(2).ToObject(info.ctx) : nullptr;
    QvxScriptCharacter* made = sprite->DuplicateAtDepth(name, depth, initObject);
    SetMadeCharacter(info, made, false);
}

void VAS_MovieClipRemoveMovieClip(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    // Needs a stored depth of at least 16384, that is script depth 0 or more. A clip the timeline
    // put at a lower depth is refused with a warning, but once swapDepths has moved it into this
    // range it can be removed.
    if (sprite->QvxCharacter::GetDepth() >= kScriptDepthBase)
    {
        // Leaving the parent may drop the last other reference to the clip; the hold keeps it
        // alive until the call has returned.
        QvxCharacterHold hold(sprite);
        sprite->RemoveFromParent();
        return;
    }
    info.ctx.LogScriptWarning("%s.removeMovieClip() failed - depth must be >= 0\n", NameOf(sprite).GetText());
}

// The id of the clip that attachBitmap makes to show an image.
constexpr uint32_t kImageMovieClipId = 0x10001;

// Wraps the image in a small movie of its own, makes a clip from that movie and places the clip
// under this one. It does nothing below version 8 or with fewer than two arguments.
void VAS_MovieClipAttachBitmap(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite || info.ctx.GetVersion() < 8 || info.argCount < 2)
        return;
    // The flag separates the two failures below: a wrong argument type and a BitmapData that has
    // no image yet.
    bool isBitmapData = false;
    QvxResource* image = VAS_BitmapDataImage(info.Arg(0), &isBitmapData);
    if (!isBitmapData)
    {
        info.ctx.LogScriptWarning("Error: %s.attachBitmap() failed - the argument is not a BitmapData.\n",
                                  NameOf(sprite).GetText());
        return;
    }
    if (!image)
    {
        info.ctx.LogScriptWarning("Error: %s.attachBitmap() failed - no image set in BitmapData.\n",
                                  NameOf(sprite).GetText());
        return;
    }
    const int64_t depth = VAS_MovieClipStoredDepth(info, 1);
    if (!VAS_IsScriptDepth(depth))
    {
        info.ctx.LogScriptWarning("Error: %s.attachBitmap() failed - depth (%d) must be >= 0\n",
                                  NameOf(sprite).GetText(), int(int32_t(depth)));
        return;
    }
    // Smoothing is the fourth argument and is off when the call has fewer.
    const bool smoothing = info.argCount >= 4 && info.Arg(3).ToBoolean(info.ctx);
    QvxCharacterHold hold(sprite);
    QvxMovieRoot* root = sprite->GetMovieRoot();
    // The environment serves just this one call and is released as soon as the image movie has
    // been made. Without a movie root there is no environment and so no definition, and the block
    // that builds the clip is skipped.
    QvxLoadEnvironment* environment = root ? root->MakeLoadEnvironment() : nullptr;
    QvxMovieDefinition* definition =
        environment ? root->MakeImageMovie(image, smoothing, "", environment) : nullptr;
    if (environment)
        environment->Release();
    if (definition)
    {
        // The image movie's root clip, with the image shape already placed in it, so the
        // bitmap shows before the clip's own first frame runs.
        QvxSprite* clip = new (root->GetHeap())
            QvxSprite(definition->MovieData(), definition, root, sprite, kImageMovieClipId, true);
        if (clip)
        {
            clip->LinkIntoMovieRoot();
            // The clip joins the play list only if it reports work to do on advance.
            if (clip->GetAdvanceNeed(false) > 0)
                clip->AddToPlayList();
            // Character 1 of the image movie goes to depth 1 of the new clip. The matrix and
            // colour flags are false here, unlike in ScriptPlacement.
            QvxPlaceParams shape;
            shape.Set(1, 1, false, VColorTransform(), false, VMatrix2D(), 0.0f, 0, false, 0);
            clip->AddDisplayObject(shape, VASAtom(), nullptr, nullptr, 1, 0, nullptr, nullptr);
            QvxPlaceParams placement;
            placement.Set(kImageMovieClipId, int32_t(depth), false, VColorTransform(), false, VMatrix2D(), 0.0f, 0,
                          false, 0);
            // The clip is handed to its parent only after the shape is in it. The creation
            // reference is dropped after that, since releasing it earlier could destroy a clip
            // nobody else refers to.
            sprite->PlaceCharacter(placement, clip, VASAtom());
            clip->QvxCharacter::Release();
        }
        definition->Release();
    }
    // This applies to the clip the method was called on, whereas AddScriptChild does it to the new
    // child.
    sprite->SetFollowsTimeline(false);
}

void VAS_MovieClipAttachAudio(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    if (info.argCount < 1)
    {
        info.ctx.LogScriptError("Error: %s.attachAudio() needs one Argument\n", NameOf(sprite).GetText());
        return;
    }
    // A missing argument is logged above, but a value of another type is ignored without a
    // message.
    VASScriptObject* source = info.Arg(0).GetObject();
    if (!source || source->GetObjectType() != kAudioSourceObjectType)
        return;
    QvxMovieRoot* root = sprite->GetMovieRoot();
    QvxStateSet* store = root ? root->StateStore() : nullptr;
    // Fetch hands back a counted reference, which is released once the source is attached. If the
    // host has installed no video support, the call has no effect.
    QvxVideoSupportState* state = store ? store->Fetch<QvxVideoSupportState>(kQvxStateVideoSupport) : nullptr;
    if (!state)
        return;
    state->AttachAudio(source, sprite);
    state->Release();
}

// --- Depths ---------------------------------------------------------------------------------

void VAS_MovieClipGetDepth(const VASCallInfo& info)
{
    if (QvxSprite* sprite = VAS_MovieClipThis(info))
        info.result->SetInt(sprite->GetScriptDepth());
}

// Swaps this character with a sibling, or moves it to a depth given as a number. The exchange
// happens in the parent's child list, so a character without a sprite as parent is left alone.
void VAS_MovieClipSwapDepths(const VASCallInfo& info)
{
    // VAS_MovieClipThis is not used because it would turn away characters that are not sprites.
    // The range of object types admits them, and the work is done on QvxScriptCharacter.
    VASScriptable* self = info.thisObject ? info.thisObject : info.ctx.GetTarget();
    if (!self || self->GetObjectType() < kVASObjectSprite || self->GetObjectType() > 5 || info.argCount < 1)
        return;
    QvxScriptCharacter* character = static_cast<QvxScriptCharacter*>(static_cast<VASScriptTarget*>(self));
    QvxCharacter* parentCharacter = character->QvxCharacter::GetParent();
    QvxScriptCharacter* parentScript = parentCharacter ? parentCharacter->AsScriptCharacter() : nullptr;
    QvxSprite* parent = parentScript ? AsSprite(static_cast<VASScriptTarget*>(parentScript)) : nullptr;
    if (!parent)
        return;
    QvxCharacterHold hold(character);
    const VASVariant& arg = info.Arg(0);
    int64_t target = 0;
    QvxCharacter* other = nullptr;
    // A number is a script depth and gets the base added. Anything else is resolved to a
    // character, whose depth is already a stored one and is used as it is.
    if (arg.IsNumber())
    {
        target = VAS_MovieClipStoredDepth(info, 0);
        if (!VAS_IsScriptDepth(target))
            return;
    }
    else
    {
        VASScriptTarget* found = nullptr;
        QvxSprite* selfSprite = AsSprite(self);
        if (selfSprite && arg.IsString())
        {
            // A path is read from the clip itself.
            VASRunContext* own = selfSprite->GetOwnRunContext();
            found = own ? own->FindTargetByValue(arg) : nullptr;
        }
        else
            found = info.ctx.FindTargetByValue(arg);
        QvxScriptCharacter* otherScript =
            found ? static_cast<QvxScriptCharacter*>(found) : nullptr;
        // The other character must be a different one with the same parent, as depths mean
        // something only within one child list.
        if (!otherScript || otherScript == character || otherScript->QvxCharacter::GetParent() != parentCharacter)
            return;
        other = otherScript;
        target = other->GetDepth();
    }
    const int32_t own = character->QvxCharacter::GetDepth();
    if (own < 0)
        return;
    // With a numeric depth the neighbour is looked up now; it stays null when nothing is there. It
    // can also be the character itself, when the number names its present depth.
    if (!other)
        other = parent->GetChildren().GetAtDepth(int32_t(target));
    // Both characters are held across the swap. If the target depth is empty, the second hold
    // simply falls on the character itself.
    QvxCharacterHold otherHold(other ? other : character);
    // Done before the swap, so this character leaves the timeline's control even if the swap then
    // reports failure. The neighbour leaves it only after a successful swap.
    character->SetFollowsTimeline(false);
    if (parent->GetChildren().SwapDepths(own, int32_t(target), int32_t(parent->GetCurrentFrame())))
    {
        parent->InvalidateRoot();
        if (other && other != character)
            other->SetFollowsTimeline(false);
    }
}

void VAS_MovieClipGetNextHighestDepth(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    // One above the highest child, converted back to a script depth. A highest stored depth of
    // 16386 (script depth 2) gives 3; if the highest is a timeline child at 5, the difference is
    // -16378 and the answer is 0.
    const int64_t next = int64_t(sprite->GetChildren().GetHighestDepth()) - (kScriptDepthBase - 1);
    info.result->SetInt(next < 0 ? 0 : int32_t(next));
}

void VAS_MovieClipGetInstanceAtDepth(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite || info.argCount < 1)
        return;
    // VAS_IsScriptDepth is left out on purpose of lookup: a negative argument can find a timeline
    // child, as -16383 reads stored depth 1. The limits below just keep the narrowing cast from
    // wrapping.
    const int64_t depth = VAS_MovieClipStoredDepth(info, 0);
    if (depth < INT32_MIN || depth > INT32_MAX)
        return;
    QvxCharacter* child = sprite->GetChildren().GetAtDepth(int32_t(depth));
    // An empty depth, or a child that is no script character, leaves the result unset.
    if (QvxScriptCharacter* script = child ? child->AsScriptCharacter() : nullptr)
        info.result->SetCharacter(script);
}

// --- The rest -------------------------------------------------------------------------------

void VAS_MovieClipGetTextSnapshot(const VASCallInfo& info)
{
    if (QvxSprite* sprite = VAS_MovieClipThis(info))
        SetNewObject(info.result, VAS_NewTextSnapshot(info.ctx, sprite));
}

void VAS_MovieClipGetSWFVersion(const VASCallInfo& info)
{
    // The version is asked of the clip itself, not taken from the run context as the version tests
    // in the other methods are.
    if (QvxSprite* sprite = VAS_MovieClipThis(info))
        info.result->SetInt(sprite->GetMovieVersion());
}

void VAS_MovieClipStartDrag(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    const bool lockCenter = info.Arg(0).ToBoolean(info.ctx);
    // The limits count only as a full set: arguments 1 to 4 are converted when at least five
    // arguments came, otherwise null is passed and the drag is unconstrained.
    float constraint[4] = {0, 0, 0, 0};
    const bool constrain = info.argCount >= 5;
    if (constrain)
        for (uint32_t i = 0; i < 4; ++i)
            constraint[i] = float(info.Arg(1 + i).ToNumber(info.ctx));
    sprite->StartDrag(lockCenter, constrain ? constraint : nullptr);
}

void VAS_MovieClipStopDrag(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    if (!sprite)
        return;
    QvxCharacterHold hold(sprite);
    sprite->StopDrag();
}

void VAS_MovieClipSetMask(const VASCallInfo& info)
{
    QvxSprite* sprite = VAS_MovieClipThis(info);
    // A call without an argument keeps the present mask; dropping it takes an explicit null or a
    // value that does not resolve to a sprite.
    if (!sprite || info.argCount < 1)
        return;
    QvxCharacterHold hold(sprite);
    const VASVariant& arg = info.Arg(0);
    // Null, a character that is no sprite or nothing resolvable drops the mask.
    QvxSprite* mask = arg.IsNull() ? nullptr : AsSprite(info.ctx.FindTargetByValue(arg));
    sprite->SetMask(mask);
}

// --- Sprite operations of the methods -------------------------------------------------------------

QvxScriptCharacter* QvxSprite::DuplicateAtDepth(const VASAtom& name, int64_t storedDepth, VASScriptObject* initObject)
{
    return DuplicateCharacter(this, name, storedDepth, initObject);
}

// Makes a sibling of the source in the same parent, with the source's id, definition, colour
// transform, matrix, ratio and clip depth. It takes any script character, which lets both Clone
// methods share it. Null comes back when the parent is missing or no sprite, when the stored depth
// is out of range, or when no script character was made.
QvxScriptCharacter* QvxSprite::DuplicateCharacter(QvxScriptCharacter* source, const VASAtom& name,
                                                  int64_t storedDepth, VASScriptObject* initObject)
{
    if (!source)
        return nullptr;
    QvxCharacter* parentCharacter = source->QvxCharacter::GetParent();
    QvxScriptCharacter* parentScript = parentCharacter ? parentCharacter->AsScriptCharacter() : nullptr;
    QvxSprite* parent = parentScript ? AsSprite(static_cast<VASScriptTarget*>(parentScript)) : nullptr;
    if (!parent || !VAS_IsScriptDepth(storedDepth))
        return nullptr;
    // The source is still read after the copy has been added. A copy placed at the source's own
    // depth could push the source out, so source and parent are both held until the end.
    QvxCharacterHold hold(source);
    QvxCharacterHold parentHold(parent);
    QvxPlaceParams placement;
    placement.Set(source->GetId(), int32_t(storedDepth), true, source->GetColorTransform(), true,
                  source->GetMatrix(), source->GetRatio(), source->GetClipDepth(), false, 0);
    QvxCharacter* made = parent->AddDisplayObject(placement, name, nullptr, initObject, -1, kPlaceReplace,
                                                  source->GetDefinition(), source);
    QvxScriptCharacter* script = made ? made->AsScriptCharacter() : nullptr;
    if (!script)
        return nullptr;
    // The copy stopped following the timeline before its matrix was placed, which kept
    // the parts scripts read (_x, _xscale ...) of the identity: they are taken again from
    // the source's parts, or from the placed matrix when the source keeps none.
    if (source->GetKeptTransformParts())
        script->CopyStateFrom(source);
    else
        script->SetPlacementMatrix(source->GetMatrix());
    return script;
}

VASScriptTarget* QvxSprite::Clone(const VASAtom& name, int depth)
{
    // The DuplicateClip action carries the stored depth: the compiled code already added
    // the script depth base, which only the MovieClip method adds itself.
    return DuplicateAtDepth(name, int64_t(depth), nullptr);
}

VASScriptTarget* QvxScriptCharacter::Clone(const VASAtom& name, int depth)
{
    // Buttons and text fields are duplicated as clips are, by their parent clip.
    return QvxSprite::DuplicateCharacter(this, name, int64_t(depth), nullptr);
}

// Appends to the list without clearing it and looks at direct children only, not inside nested
// clips. The entries are plain pointers that hold no reference, so they must not outlive the
// children.
void QvxSprite::CollectStaticText(VArray<QvxCharacter*>* out)
{
    for (uint32_t i = 0; i < m_children.Size(); ++i)
    {
        QvxCharacter* child = m_children.At(i);
        if (child && child->IsStaticText())
            out->PushBack(child);
    }
}
