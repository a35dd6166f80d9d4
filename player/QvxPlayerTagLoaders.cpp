/*
 * Loads the tags that define sprites and buttons, place and remove characters and set the
 * background colour. Definition tags become resources stored in the load data under their id,
 * while display-list tags become commands allocated in the tag-data arena and appended to the
 * frame being loaded. Place tags keep their raw body and are decoded from it later; the smaller
 * tags are checked for length and read at once. The registration function at the end must run
 * before a movie is loaded, since it connects these loaders and two object makers to the loader's
 * tables.
 */
#include "player/QvxPlayerTagLoaders.h"

#include <cstring>
#include <new>

#include "loader/QvxPartMakers.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/tags/QvxTagLoaderTables.h"
#include "player/QvxFrameCommands.h"
#include "player/QvxPlainCharacter.h"
#include "player/button/QvxButtonCharacterDef.h"
#include "player/sprite/QvxSpriteDefinition.h"

namespace
{
// The clip is returned with the reference it was created with, which passes to the caller; there
// is no release here as there is in the tag loaders that store their definition.
QvxCharacterDefinition* MakeEmptyClip(VMemoryHeap* heap, QvxMovieData* owner)
{
    QvxSpriteDefinition* clip = new (heap) QvxSpriteDefinition(owner);
    if (!clip)
        return nullptr;
    clip->InitAsEmptyClip();
    clip->SetResourceId(QvxMovieLoadData::kEmptyClipId);
    return clip;
}

// A copy of the rest of the tag in the tag-data arena, followed by a NUL so that a name
// cut by the tag's end still ends. Null without memory or for a body too long to keep.
uint8_t* KeepBody(QvxLoadProcess* process, uint32_t* size)
{
    QvxStream* stream = process->GetCurrentStream();
    const int64_t left = stream->TagBytesLeft();
    // The limit leaves room for the extra NUL: the longest body kept is 4294967294 bytes, so both
    // the size and the size plus one fit in 32 bits.
    if (left >= int64_t(UINT32_MAX))
        return nullptr;
    uint8_t* body = static_cast<uint8_t*>(process->GetLoadData()->Arena().Alloc(size_t(left) + 1));
    if (!body)
        return nullptr;
    stream->ReadBytes(body, size_t(left));
    // The NUL lies outside the reported size, so code that honours the size does not take it for
    // tag data.
    body[left] = 0;
    *size = uint32_t(left);
    return body;
}

// The fixed-size tags: a body cut short (the file ended inside it) gives no command, so a
// damaged tail cannot add a frame of zeros.
bool HasBody(QvxLoadProcess* process, const QvxTagInfo& tag, int64_t needed, const char* name)
{
    // A longer body passes too; only missing bytes cause a skip.
    if (process->GetCurrentStream()->TagBytesLeft() >= needed)
        return true;
    process->LogWarning("Warning: QvxLoader - %s at offset %lld holds %lld of its %lld bytes, skipped\n", name,
                        (long long)tag.TagOffset, (long long)process->GetCurrentStream()->TagBytesLeft(),
                        (long long)needed);
    return false;
}

// Builds a command in the arena that also holds the kept tag bodies, so a command and the body it
// was given come from the same memory. Null when the arena has no room, which callers hand on to
// Append unchecked.
template <class Command, class... Args>
Command* MakeCommand(QvxLoadProcess* process, Args... args)
{
    void* block = process->GetLoadData()->Arena().Alloc(sizeof(Command));
    return block ? new (block) Command(args...) : nullptr;
}

// The single place where a missing command is handled: it is logged and the tag adds nothing to
// the frame, so loading goes on with the next tag.
void Append(QvxLoadProcess* process, QvxFrameCommand* command, const char* what)
{
    if (!command)
    {
        process->LogError("Error: QvxLoader - out of memory for a %s command\n", what);
        return;
    }
    process->AppendFrameCommand(command);
}

// Logs a place command by decoding its kept body, because the tag's bytes have already been taken
// from the stream. The stream serves here only to print matrices and colour transforms.
void TracePlace2(QvxLoadProcess* process, QvxPlaceObject2Tag* command)
{
    QvxStream* stream = process->GetCurrentStream();
    QvxPlaceCommandData data;
    command->DecodeFields(&data);
    const QvxPlaceParams& p = data.params;
    // This is the raw first byte of the tag, unlike the decoded flags in the parameters; the name,
    // event and move lines below test it directly. An empty body has no such byte and counts as 0.
    const uint8_t flags = command->BodySize() > 0 ? command->Body()[0] : 0;
    process->LogParse("  depth = %d\n", int(p.depth));
    if (p.flags & kQvxPlaceCharacter)
        process->LogParse("  char id = %d\n", int(p.characterId));
    if (p.flags & kQvxPlaceMatrix)
    {
        process->LogParse("  mat:\n");
        stream->TraceMatrix(p.matrix);
    }
    if (p.flags & kQvxPlaceColorTransform)
    {
        process->LogParse("  cxform:\n");
        stream->TraceColorTransform(p.colorTransform);
    }
    if (p.flags & kQvxPlaceRatio)
        process->LogParse("  ratio: %f\n", double(p.ratio));
    if (flags & 0x20)
        process->LogParse("  name = %s\n", data.name ? data.name : "<null>");
    if (p.flags & kQvxPlaceClipDepth)
        process->LogParse("  ClipDepth = %d\n", int(p.clipDepth));
    if (command->IsPlaceObject3() && (p.flags & kQvxPlaceBlendMode))
        process->LogParse("  blend mode = %d\n", int(p.blendMode));
    if (flags & 0x80)
        process->LogParse("  actions: flags = 0x%X\n", data.allEventFlags);
    // Bit 0x01 means the depth is already occupied: with 0x02 a new character takes over, alone it
    // only changes the one there. So 0x03 logs a replace, 0x01 a move and 0x02 neither.
    if (flags & 0x01)
        process->LogParse((flags & 0x02) ? "    * (replace)\n" : "    * (move)\n");
}

// Shared by PlaceObject2 and PlaceObject3, whose commands differ in the flag passed on. The body
// must be kept before the command is made, and a failure in either step ends as a null command in
// Append.
void LoadPlace2(QvxLoadProcess* process, bool third)
{
    uint32_t size = 0;
    uint8_t* body = KeepBody(process, &size);
    // The version test is settled at load time and stored with the command: a version 5 movie
    // passes false, version 6 and later pass true.
    QvxPlaceObject2Tag* command =
        body ? MakeCommand<QvxPlaceObject2Tag>(process, body, size, process->GetSwfVersion() >= 6, third) : nullptr;
    if (command && process->IsParseTraceOn())
        TracePlace2(process, command);
    Append(process, command, third ? "PlaceObject3" : "PlaceObject2");
}

// Wraps the factory because a pointer to a function returning the derived class does not convert
// to one returning QvxCharacter.
QvxCharacter* MakePlainInstance(QvxCharacterDefinition* definition, QvxCharacter* parent, uint32_t id)
{
    return QvxPlainCharacter::MakeInstance(definition, parent, id);
}
} // namespace

void Qvx_DefineSpriteTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!process->IsMainTimeline())
    {
        // Its tags cannot be opened inside the outer one, and ending it would put the
        // outer sprite's remaining commands on the main timeline.
        process->LogWarning("Warning: QvxLoader - DefineSprite at offset %lld inside a DefineSprite, skipped\n",
                            (long long)tag.TagOffset);
        return;
    }
    QvxStream* stream = process->GetCurrentStream();
    const uint32_t id = stream->ReadU16();
    process->LogParse("  sprite\n  char id = %d\n", int(id));
    QvxMovieLoadData* data = process->GetLoadData();
    QvxSpriteDefinition* sprite = new (data->Heap()) QvxSpriteDefinition(process->GetMovieData());
    if (!sprite)
    {
        process->LogError("Error: QvxLoader - out of memory for sprite %u\n", id);
        return;
    }
    // Reading comes before registration, so the handle added below refers to a sprite whose tag
    // has already been read.
    sprite->Read(process, id);
    sprite->SetResourceId(id);
    data->AddHandle(id, sprite);
    // Gives up the creation reference; the handle in the load data is what keeps the sprite from
    // here on.
    sprite->Release();
}

void Qvx_DefineButtonTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    // Two bytes are the least needed, enough for the id read next. One loader serves both button
    // tags, and the tag type passed to Read tells the two layouts apart.
    if (!HasBody(process, tag, 2, tag.TagType == kQvxTagDefineButton2 ? "DefineButton2" : "DefineButton"))
        return;
    const uint32_t id = process->ReadU16();
    process->LogParse("  button QvxCharacter loader: CharId = %d\n", int(id));
    QvxMovieLoadData* data = process->GetLoadData();
    QvxButtonCharacterDef* button = new (data->Heap()) QvxButtonCharacterDef();
    if (!button)
    {
        process->LogError("Error: QvxLoader - out of memory for button %u\n", id);
        return;
    }
    button->Read(process, tag.TagType);
    button->SetResourceId(id);
    data->AddHandle(id, button);
    button->Release();
}

void Qvx_DefineButtonSoundTagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    // Without sound the definition passes the sounds over (and says so).
    if (!process->GetEnvironment()->GetSoundSupport())
        process->LogParse("Qvx_ButtonSoundLoader: Audio library is not set.\n");
    const uint32_t id = process->ReadU16();
    QvxResourceHandle handle;
    QvxResource* resource = nullptr;
    // The button has to be defined earlier in the file. An unknown id and a handle that has no
    // resource yet both leave the pointer null and end in the same error.
    if (process->GetLoadData()->HandleById(&handle, id))
        resource = handle.GetResource();
    if (!resource)
    {
        process->LogError("Error: ButtonDef %d referenced in ButtonSound tag not found", int(id));
        return;
    }
    // Only the high byte of the type code names the kind, so the low byte is masked off. The test
    // guards the cast: an id that belongs to another kind of resource is passed over without a
    // message.
    if ((resource->TypeCode() & 0xFF00) == kQvxResourceButton)
        static_cast<QvxButtonCharacterDef*>(resource)->Read(process, kQvxTagDefineButtonSound);
}

void Qvx_PlaceObjectTagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    process->LogParse("  PlaceObject\n");
    uint32_t size = 0;
    uint8_t* body = KeepBody(process, &size);
    QvxPlaceObjectTag* command = nullptr;
    if (body)
    {
        // A colour transform follows the matrix when at least two bytes remain for it.
        QvxStream measure(body, size, nullptr, nullptr);
        // Skips the character id and the depth, 16 bits each, to reach the matrix, whose length
        // varies and has to be read to be known.
        measure.ReadU16();
        measure.ReadU16();
        VMatrix2D matrix;
        measure.ReadAffineMatrix(&matrix);
        // With a 12-byte body and a matrix ending at byte 10, two bytes remain and a transform is
        // assumed; with 11 bytes one remains and it is not. A matrix that runs past the end rules
        // it out as well.
        const bool hasColorTransform = !measure.IsPastEnd() && int64_t(size) - measure.Tell() >= 2;
        command = MakeCommand<QvxPlaceObjectTag>(process, body, size, hasColorTransform);
    }
    if (command && process->IsParseTraceOn())
    {
        QvxPlaceCommandData data;
        command->DecodeBody(&data);
        QvxStream* stream = process->GetCurrentStream();
        process->LogParse("  CharId = %d\n  depth = %d\n  mat = \n", int(data.params.characterId),
                          int(data.params.depth));
        stream->TraceMatrix(data.params.matrix);
        if (command->HasColorTransform())
        {
            process->LogParse("  cxform:\n");
            stream->TraceColorTransform(data.params.colorTransform);
        }
    }
    Append(process, command, "PlaceObject");
}

void Qvx_PlaceObject2TagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    process->LogParse("  PlaceObject2\n");
    LoadPlace2(process, false);
}

void Qvx_PlaceObject3TagLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    process->LogParse("  PlaceObject3\n");
    LoadPlace2(process, true);
}

void Qvx_RemoveObjectTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!HasBody(process, tag, 4, "RemoveObject"))
        return;
    QvxStream* stream = process->GetCurrentStream();
    // The tag stores the id before the depth, while the command takes the depth first.
    const uint32_t id = stream->ReadU16();
    const int32_t depth = stream->ReadU16();
    process->LogParse("  RemoveObject(%d, %d)\n", int(id), int(depth));
    Append(process, MakeCommand<QvxRemoveObjectTag>(process, depth, id), "RemoveObject");
}

void Qvx_RemoveObject2TagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!HasBody(process, tag, 2, "RemoveObject2"))
        return;
    const int32_t depth = process->GetCurrentStream()->ReadU16();
    process->LogParse("  RemoveObject2(%d)\n", int(depth));
    // This tag names only a depth, so the command gets the marker for no character id in place of
    // one.
    Append(process, MakeCommand<QvxRemoveObjectTag>(process, depth, kQvxNoCharacterId), "RemoveObject2");
}

void Qvx_SetBackgroundColorTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!HasBody(process, tag, 3, "SetBackgroundColor"))
        return;
    const VColor rgb = process->GetCurrentStream()->ReadColorRgb();
    // The tag carries no alpha, so the colour is made fully opaque.
    const VColor color = VColor::FromRgba(rgb.Red(), rgb.Green(), rgb.Blue(), 255);
    process->LogParse("  SetBackgroundColor: (%d %d %d)\n", int(color.Red()), int(color.Green()), int(color.Blue()));
    Append(process, MakeCommand<QvxSetBackgroundColorTag>(process, color), "SetBackgroundColor");
}

void Qvx_RegisterPlayerTagLoaders()
{
    Qvx_RegisterTagLoader(kQvxTagDefineSprite, Qvx_DefineSpriteTagLoader);
    Qvx_RegisterTagLoader(kQvxTagDefineButton, Qvx_DefineButtonTagLoader);
    Qvx_RegisterTagLoader(kQvxTagDefineButton2, Qvx_DefineButtonTagLoader);
    Qvx_RegisterTagLoader(kQvxTagDefineButtonSound, Qvx_DefineButtonSoundTagLoader);
    Qvx_RegisterTagLoader(kQvxTagPlaceObject, Qvx_PlaceObjectTagLoader);
    Qvx_RegisterTagLoader(kQvxTagPlaceObject2, Qvx_PlaceObject2TagLoader);
    Qvx_RegisterTagLoader(kQvxTagPlaceObject3, Qvx_PlaceObject3TagLoader);
    Qvx_RegisterTagLoader(kQvxTagRemoveObject, Qvx_RemoveObjectTagLoader);
    Qvx_RegisterTagLoader(kQvxTagRemoveObject2, Qvx_RemoveObject2TagLoader);
    Qvx_RegisterTagLoader(kQvxTagSetBackgroundColor, Qvx_SetBackgroundColorTagLoader);
    // Through these two pointers the loader can create player objects without knowing their
    // classes.
    Qvx_PartMakers().emptyClip = MakeEmptyClip;
    Qvx_PartMakers().plainInstance = MakePlainInstance;
}
