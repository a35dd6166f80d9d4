/*
 * Passes sound and video tags to the support states of the load environment and puts the results
 * where playback or binding will find them. A sound loader first asks WithoutAudio, which traces
 * the tag and ends the work when there is no sound state; those that parse a body then fetch the
 * reader with ReaderOf. Sound definitions become deferred resources, start sounds become frame
 * commands, and stream heads are stored on the timeline being read. Stream blocks use the head
 * stored there, so a head has to come before its blocks. File names from external sound tags must
 * pass Qvx_IsConfinedFileName before they are used.
 */
#include "loader/tags/QvxDefinitionTagLoaders.h"

#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/resource/QvxResource.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/sound/QvxSoundData.h"
#include "loader/sound/QvxSoundResource.h"
#include "loader/sound/QvxSoundResourceMakers.h"
#include "loader/sound/QvxStartSoundCommand.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/sound/QvxSoundTagReader.h"
#include "loader/sound/QvxStreamSoundHead.h"
#include "loader/loading/QvxUrl.h"
#include "loader/states/QvxVideoSupportState.h"

namespace
{
// Without a sound support state a sound tag is only traced and dumped.
bool WithoutAudio(QvxLoadProcess* process, const char* message)
{
    // A true result tells the caller to return at once, because the tag has already been dealt
    // with here.
    if (process->GetEnvironment()->GetSoundSupport())
        return false;
    process->LogParse("%s", message);
    process->GetCurrentStream()->TraceTagBytes();
    return true;
}

// The rest of a DefineButtonSound tag belongs to the button definition, which the display
// list reads; until it does, the tag is passed over.
void SkipSoundTag(QvxLoadProcess* process, const QvxTagInfo& tag, const char* loader)
{
    process->LogParse("  %s: tag %u skipped\n", loader, tag.TagType);
}

QvxSoundTagReader* ReaderOf(QvxLoadProcess* process)
{
    // The cast is unchecked and relies on the environment's sound support being a
    // QvxSoundSupportState. The state may have no reader, so callers test for null even after
    // WithoutAudio has let them through.
    auto state = static_cast<QvxSoundSupportState*>(process->GetEnvironment()->GetSoundSupport());
    return state ? state->SoundTagReader() : nullptr;
}

// The stream sound of the timeline being read: the sprite's own while a DefineSprite is
// read, the movie's otherwise.
QvxStreamSoundHead* StreamHeadOf(QvxLoadProcess* process)
{
    if (!process->IsMainTimeline())
    {
        QvxSpriteFrameSink* sprite = process->GetSpriteSink();
        return sprite ? sprite->StreamSoundHead() : nullptr;
    }
    // The movie data hands the head back under another type; the cast is right as long as heads
    // are stored as SetStreamHead does it.
    return static_cast<QvxStreamSoundHead*>(process->GetMovieData()->StreamSound());
}

void SetStreamHead(QvxLoadProcess* process, QvxStreamSoundHead* head)
{
    // The timeline must be chosen as in StreamHeadOf, or blocks would miss the head stored for
    // them. In a sprite without a sink the head is not stored, and the caller's Release still
    // drops its reference.
    if (process->IsMainTimeline())
        process->GetMovieData()->SetStreamSound(head);
    else if (QvxSpriteFrameSink* sprite = process->GetSpriteSink())
        sprite->SetStreamSoundHead(head);
}

// The frame a stream block belongs to, counted on its own timeline.
uint32_t LoadingFrameOf(QvxLoadProcess* process)
{
    if (!process->IsMainTimeline())
    {
        QvxSpriteFrameSink* sprite = process->GetSpriteSink();
        // The 0 for a missing sink goes with the null head that StreamHeadOf returns in the same
        // case.
        return sprite ? sprite->LoadingFrame() : 0;
    }
    // The number of frames loaded so far serves as the index of the one being read: after 3 loaded
    // frames a block belongs to index 3, counted from 0.
    return process->GetLoadData()->LoadedFrameCount();
}
} // namespace

void Qvx_DefineSoundLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    if (WithoutAudio(process, "Qvx_DefineSoundLoader: Audio library is not set.\n"))
        return;
    QvxSoundTagReader* reader = ReaderOf(process);
    if (!reader)
        return;
    // Filled in by the reader, and used only when a buffer came back.
    uint16_t id = 0;
    QvxSoundBuffer* buffer = reader->ReadDefineSoundBody(process->GetCurrentStream(), &id);
    if (!buffer)
        return;
    // The binding makes the resource; the record keeps the samples until then.
    process->AddDeferredResource(nullptr, id, &QvxEmbeddedSoundMaker::Instance(), buffer);
    // Gives up this function's reference, which must outlast the call that hands the buffer to the
    // deferred record.
    buffer->Release();
}

void Qvx_StartSoundLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    if (WithoutAudio(process, "Qvx_StartSoundLoader: Audio library is not set.\n"))
        return;
    QvxSoundTagReader* reader = ReaderOf(process);
    if (!reader)
        return;
    // The command is created before the tag is parsed so that the reader can fill its entry in
    // place. This is why a failed read has a constructed object to destroy.
    void* block = process->GetLoadData()->Arena().Alloc(sizeof(QvxStartSoundCommand));
    if (!block)
    {
        process->LogError("Error: QvxLoader - out of memory for a StartSound command\n");
        return;
    }
    auto command = new (block) QvxStartSoundCommand;
    if (!reader->ReadStartSoundBody(process->GetCurrentStream(), process->GetLoadData(), &command->Entry()))
    {
        // Commands live in the arena: only their destructor runs.
        command->~QvxStartSoundCommand();
        return;
    }
    // Appended only after a successful read, so the frame does not receive a half-filled command.
    process->AppendFrameCommand(command);
}

void Qvx_ButtonSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (WithoutAudio(process, "Qvx_ButtonSoundLoader: Audio library is not set.\n"))
        return;
    uint32_t id = process->ReadU16();
    QvxResourceHandle handle;
    QvxResource* resource = nullptr;
    if (process->GetLoadData()->HandleById(&handle, id))
        resource = handle.GetResource();
    // An unknown id and a handle without a resource both end here, so a button must have its
    // resource before its sound tag arrives. A resource of another type is ignored without a
    // message.
    if (!resource)
    {
        process->LogError("Error: ButtonDef %d referenced in ButtonSound tag not found", int(id));
        return;
    }
    // The button definition reads the rest of the tag once buttons can be defined.
    if ((resource->TypeCode() & 0xFF00) == kQvxResourceButton)
        SkipSoundTag(process, tag, "Qvx_ButtonSoundLoader");
}

void Qvx_SoundStreamHeadLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (WithoutAudio(process, "Qvx_SoundStreamHeadLoader: Audio library is not set.\n"))
        return;
    QvxSoundTagReader* reader = ReaderOf(process);
    if (!reader)
        return;
    // The tag code goes along because this loader serves both head tags, 18 and 45. When the
    // reader returns null, the timeline keeps the head it had.
    if (QvxStreamSoundHead* head = reader->ReadSoundStreamHeadBody(process->GetCurrentStream(), tag.TagType))
    {
        SetStreamHead(process, head);
        head->Release();
    }
}

void Qvx_SoundStreamBlockLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    if (WithoutAudio(process, "Qvx_SoundStreamBlockLoader: Audio library is not set.\n"))
        return;
    // The head is passed on unchecked and is null when the timeline has none, so the reader has to
    // cope with that.
    if (QvxSoundTagReader* reader = ReaderOf(process))
        reader->ReadSoundStreamBlockBody(process->GetCurrentStream(), StreamHeadOf(process),
                                         LoadingFrameOf(process));
}

void Qvx_DefineExternalSoundLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    if (WithoutAudio(process, "Qvx_DefineExternalSoundLoader: Audio library is not set.\n"))
        return;
    QvxSoundTagReader* reader = ReaderOf(process);
    if (!reader)
        return;
    QvxExternalSoundFields fields;
    // The fields are parsed before the name is judged, so the refusal can report the resource id
    // too. Nothing has been allocated or registered for the sound by then.
    reader->ReadDefineExternalSoundBody(process->GetCurrentStream(), &fields);
    // The files an exported movie names lie beside it; any other name could make the
    // binding open (and the converter copy) an arbitrary local file.
    if (!Qvx_IsConfinedFileName(fields.fileName.ToCStr()))
    {
        process->LogWarning("Warning: QvxLoader - sound file name '%s' of resource 0x%X leaves the movie's "
                            "directory, refused\n",
                            fields.fileName.ToCStr(), uint32_t(fields.id));
        return;
    }
    const VarArerazerInfo& exporterInfo = process->GetLoadData()->Header().exporterInfo;
    QvxExternalSoundInfo* info = new QvxExternalSoundInfo(fields, &exporterInfo);
    if (!info)
        return;
    // Only the description is registered here; the maker gets it at binding. The reference held by
    // this function is dropped after the hand-over.
    process->AddDeferredResource(nullptr, fields.id, &QvxExternalSoundMaker::Instance(), info);
    info->Release();
}

void Qvx_DefineExternalStreamSoundLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    if (WithoutAudio(process, "Qvx_DefineExternalStreamSoundLoader: Audio library is not set.\n"))
        return;
    QvxSoundTagReader* reader = ReaderOf(process);
    if (!reader)
        return;
    VString fileName;
    // From here on this function holds a reference to the head, and each way out has to release
    // it: a refused name, a failed attach and success.
    QvxStreamSoundHead* head = reader->ReadDefineExternalStreamSoundBody(process->GetCurrentStream(), fileName);
    if (!head)
        return;
    // Like the images an exported movie names, its sound files lie beside it.
    if (!Qvx_IsConfinedFileName(fileName.ToCStr()))
    {
        process->LogWarning("Warning: QvxLoader - sound file name '%s' leaves the movie's directory, refused\n",
                            fileName.ToCStr());
        head->Release();
        return;
    }
    QvxFileLocation location;
    location.kind = 7;
    location.url = fileName.ToCStr();
    location.basePath = process->GetEnvironment()->GetBaseDirectory().ToCStr();
    // The environment builds the path from the checked name and its base directory, so the name
    // must have passed the check above before this call.
    VString path = process->GetEnvironment()->MakeUrl(location);
    // The head replaces the timeline's stream only once its file is attached; otherwise the
    // earlier one stays.
    if (QvxSoundTagReader::AttachStreamFile(head, path.ToCStr()))
        SetStreamHead(process, head);
    head->Release();
}

void Qvx_DefineVideoStream(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    // Unlike the sound loaders there is no separate reader: the video state parses the whole tag
    // itself. The cast relies on the environment's video support being a QvxVideoSupportState.
    if (auto* video = static_cast<QvxVideoSupportState*>(process->GetEnvironment()->GetVideoSupport()))
    {
        video->ReadDefineVideoStream(process, tag);
        return;
    }
    process->LogParse("Qvx_DefineVideoStream: Video libarary is not set.\n");
    process->GetCurrentStream()->TraceTagBytes();
}
