/*
 * Reads the sound and video tags of a movie while it loads. A loader first looks for the support
 * state it needs in the environment; without it the tag's bytes are traced and nothing is made.
 * The stream-sound loaders share one head kept in the movie data: a head tag or an external stream
 * tag files it there, and block tags fetch it again, so the head has to come before its blocks.
 * Heads come from the reader with a reference that the loader gives back itself.
 */
#include "loader/QvxDefinitionTagLoaders.h"

#include "loader/QvxLoadEnvironment.h"
#include "loader/QvxLoadProcess.h"
#include "loader/QvxMovieData.h"
#include "loader/QvxResource.h"
#include "loader/QvxResourceHandle.h"
#include "loader/QvxSoundSupportState.h"
#include "loader/QvxSoundTagReader.h"
#include "loader/QvxStreamSoundHead.h"
#include "loader/QvxUrl.h"
#include "loader/QvxVideoSupportState.h"

namespace
{
// Without a sound support state a sound tag is only traced and dumped.
bool WithoutAudio(QvxLoadProcess* process, const char* message)
{
    // True means the tag has been dealt with and the caller returns; false leaves the stream
    // unread for the caller.
    if (process->GetEnvironment()->GetSoundSupport())
        return false;
    process->LogParse("%s", message);
    process->GetCurrentStream()->TraceTagBytes();
    return true;
}

// Sounds whose resources the sound part makes at bind time, and StartSound commands,
// come with that part's makers and commands; until then these tags are passed over.
void SkipSoundTag(QvxLoadProcess* process, const QvxTagInfo& tag, const char* loader)
{
    process->LogParse("  %s: tag %u skipped\n", loader, tag.TagType);
}

QvxSoundTagReader* ReaderOf(QvxLoadProcess* process)
{
    // The environment hands the state out under a base type, so the cast relies on the sound slot
    // holding a QvxSoundSupportState. Callers test for null, which covers a missing state and a
    // missing reader alike.
    auto state = static_cast<QvxSoundSupportState*>(process->GetEnvironment()->GetSoundSupport());
    return state ? state->SoundTagReader() : nullptr;
}

// The stream sound of the timeline being read. Sprite definitions keep theirs once the
// display list reads DefineSprite; until then only the movie's exists.
QvxStreamSoundHead* StreamHeadOf(QvxLoadProcess* process)
{
    if (!process->IsMainTimeline())
        return nullptr;
    return static_cast<QvxStreamSoundHead*>(process->GetMovieData()->StreamSound());
}

void SetStreamHead(QvxLoadProcess* process, QvxStreamSoundHead* head)
{
    // On another timeline the head is not stored, and the caller's Release then drops the
    // reference it was given.
    if (process->IsMainTimeline())
        process->GetMovieData()->SetStreamSound(head);
}
} // namespace

void Qvx_DefineSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!WithoutAudio(process, "Qvx_DefineSoundLoader: Audio library is not set.\n"))
        SkipSoundTag(process, tag, "Qvx_DefineSoundLoader");
}

void Qvx_StartSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!WithoutAudio(process, "Qvx_StartSoundLoader: Audio library is not set.\n"))
        SkipSoundTag(process, tag, "Qvx_StartSoundLoader");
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
    // An unknown id and a handle without a resource both leave the pointer null and end in the
    // same error.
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
    // The tag type goes along because this loader serves both codes 18 and 45. When the reader
    // returns null, a head filed earlier stays in place.
    if (QvxStreamSoundHead* head = reader->ReadSoundStreamHeadBody(process->GetCurrentStream(), tag.TagType))
    {
        SetStreamHead(process, head);
        // Gives back the reader's reference; the movie data keeps the head if it was filed.
        head->Release();
    }
}

void Qvx_SoundStreamBlockLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    if (WithoutAudio(process, "Qvx_SoundStreamBlockLoader: Audio library is not set.\n"))
        return;
    // The head is null outside the main timeline or when none has been filed, and is passed on as
    // it is. The loaded frame count tells the reader how far the timeline has come.
    if (QvxSoundTagReader* reader = ReaderOf(process))
        reader->ReadSoundStreamBlockBody(process->GetCurrentStream(), StreamHeadOf(process),
                                         process->GetLoadData()->LoadedFrameCount());
}

void Qvx_DefineExternalSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!WithoutAudio(process, "Qvx_DefineExternalSoundLoader: Audio library is not set.\n"))
        SkipSoundTag(process, tag, "Qvx_DefineExternalSoundLoader");
}

void Qvx_DefineExternalStreamSoundLoader(QvxLoadProcess* process, const QvxTagInfo&)
{
    if (WithoutAudio(process, "Qvx_DefineExternalStreamSoundLoader: Audio library is not set.\n"))
        return;
    QvxSoundTagReader* reader = ReaderOf(process);
    if (!reader)
        return;
    VString fileName;
    // From here on the head carries a reference, so each way out below has to release it once.
    QvxStreamSoundHead* head = reader->ReadDefineExternalStreamSoundBody(process->GetCurrentStream(), fileName);
    if (!head)
        return;
    // Like the images an exported movie names, its sound files lie beside it.
    if (!Qvx_IsConfinedFileName(fileName.ToCStr()))
    {
        // The name is refused before a path is built from it, so the file is not opened and a head
        // filed earlier stays.
        process->LogWarning("Warning: QvxLoader - sound file name '%s' leaves the movie's directory, refused\n",
                            fileName.ToCStr());
        head->Release();
        return;
    }
    QvxFileLocation location;
    location.kind = 7;
    location.url = fileName.ToCStr();
    location.basePath = process->GetEnvironment()->GetBaseDirectory().ToCStr();
    VString path = process->GetEnvironment()->MakeUrl(location);
    // The head is filed only once its file is attached; after a failure the Release below drops it
    // and the movie's stream sound is unchanged.
    if (QvxSoundTagReader::AttachStreamFile(head, path.ToCStr()))
        SetStreamHead(process, head);
    head->Release();
}

void Qvx_DefineVideoStream(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (auto* video = static_cast<QvxVideoSupportState*>(process->GetEnvironment()->GetVideoSupport()))
    {
        // The video state gets the whole process, not just the stream, and reads the tag from its
        // first byte.
        video->ReadDefineVideoStream(process, tag);
        return;
    }
    process->LogParse("Qvx_DefineVideoStream: Video libarary is not set.\n");
    process->GetCurrentStream()->TraceTagBytes();
}
