#include "script/vm/actions/VASActionTagLoaders.h"

#include <new>

#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/tags/QvxTagLoaderTables.h"
#include "script/vm/actions/VASDoActionTag.h"

namespace
{

// Makes the command in the tag-data arena and fills it from the rest of the tag; null
// (nothing kept) without memory.
template <class Command>
Command* ReadCommand(QvxLoadProcess* process)
{
    void* block = process->GetLoadData()->Arena().Alloc(sizeof(Command));
    if (!block)
        return nullptr;
    Command* command = new (block) Command();
    if (!command->Read(process))
    {
        command->~Command();
        return nullptr;
    }
    return command;
}

} // namespace

void Qvx_DoActionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    process->LogParse("tag %d: DoActionLoader\n", int(tag.TagType));
    process->LogParse("-- actions in frame %d\n", int(process->GetLoadData()->LoadedFrameCount()));
    if (VASDoActionTag* command = ReadCommand<VASDoActionTag>(process))
        process->AppendFrameCommand(command);
}

void Qvx_DoInitActionTagLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    QvxStream* stream = process->GetCurrentStream();
    // The sprite id is read, not kept: the init actions run when the frame that holds them
    // is shown, for the sprite whose definition precedes them.
    if (stream->TagBytesLeft() < 2)
    {
        process->LogParse("Warning: DoInitActionLoader - tag %d holds no sprite id; skipped\n", int(tag.TagType));
        return;
    }
    uint16_t spriteId = stream->ReadU16();
    process->LogParse("  tag %d: DoInitActionLoader\n", int(tag.TagType));
    process->LogParse("  -- init actions for sprite %d\n", int(spriteId));
    if (VASDoInitActionTag* command = ReadCommand<VASDoInitActionTag>(process))
        process->AppendInitActionCommand(command);
}

void VAS_RegisterActionTagLoaders()
{
    Qvx_RegisterTagLoader(kQvxTagDoAction, Qvx_DoActionTagLoader);
    Qvx_RegisterTagLoader(kQvxTagDoInitAction, Qvx_DoInitActionTagLoader);
}
