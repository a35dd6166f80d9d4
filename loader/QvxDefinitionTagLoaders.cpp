#include "loader/QvxDefinitionTagLoaders.h"

#include "loader/QvxLoadEnvironment.h"
#include "loader/QvxLoadProcess.h"
#include "loader/QvxVideoSupportState.h"

namespace
{
// Without a sound support state a sound tag is only traced and dumped.
bool WithoutAudio(QvxLoadProcess* process, const char* message)
{
    if (process->GetEnvironment()->GetSoundSupport())
        return false;
    process->LogParse("%s", message);
    process->GetCurrentStream()->TraceTagBytes();
    return true;
}

// The sound tag reader of the sound support state reads the tag.
void ReadSoundTag(QvxLoadProcess* process, const QvxTagInfo& tag, const char* loader)
{
    process->LogParse("  %s: tag %u skipped\n", loader, tag.TagType);
}
} // namespace

void Qvx_DefineSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!WithoutAudio(process, "Qvx_DefineSoundLoader: Audio library is not set.\n"))
        ReadSoundTag(process, tag, "Qvx_DefineSoundLoader");
}

void Qvx_StartSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!WithoutAudio(process, "Qvx_StartSoundLoader: Audio library is not set.\n"))
        ReadSoundTag(process, tag, "Qvx_StartSoundLoader");
}

void Qvx_ButtonSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!WithoutAudio(process, "Qvx_ButtonSoundLoader: Audio library is not set.\n"))
        ReadSoundTag(process, tag, "Qvx_ButtonSoundLoader");
}

void Qvx_SoundStreamHeadLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!WithoutAudio(process, "Qvx_SoundStreamHeadLoader: Audio library is not set.\n"))
        ReadSoundTag(process, tag, "Qvx_SoundStreamHeadLoader");
}

void Qvx_SoundStreamBlockLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!WithoutAudio(process, "Qvx_SoundStreamBlockLoader: Audio library is not set.\n"))
        ReadSoundTag(process, tag, "Qvx_SoundStreamBlockLoader");
}

void Qvx_DefineExternalSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!WithoutAudio(process, "Qvx_DefineExternalSoundLoader: Audio library is not set.\n"))
        ReadSoundTag(process, tag, "Qvx_DefineExternalSoundLoader");
}

void Qvx_DefineExternalStreamSoundLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (!WithoutAudio(process, "Qvx_DefineExternalStreamSoundLoader: Audio library is not set.\n"))
        ReadSoundTag(process, tag, "Qvx_DefineExternalStreamSoundLoader");
}

void Qvx_DefineVideoStream(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    if (auto* video = static_cast<QvxVideoSupportState*>(process->GetEnvironment()->GetVideoSupport()))
    {
        video->ReadDefineVideoStream(process, tag);
        return;
    }
    process->LogParse("Qvx_DefineVideoStream: Video libarary is not set.\n");
    process->GetCurrentStream()->TraceTagBytes();
}
