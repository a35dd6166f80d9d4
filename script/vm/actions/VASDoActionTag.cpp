/*
 * Reads the action bytes of a frame's tag into a counted data object and, when the frame command
 * is executed, wraps that data in a new block queued on a script target. Read or SetData must have
 * supplied data before Run has any effect. Execute only picks the target and level, then goes
 * through Run.
 */
#include "script/vm/actions/VASDoActionTag.h"

#include <new>

#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/actions/VASActionBlock.h"
#include "script/vm/actions/VASActionData.h"

VASDoActionTag::~VASDoActionTag()
{
    if (m_data)
        m_data->Release();
}

void VASDoActionTag::SetData(VASActionData* data)
{
    // The new reference is taken before the old one is dropped, so setting the data already held
    // cannot free it in between.
    if (data)
        data->AddRef();
    if (m_data)
        m_data->Release();
    m_data = data;
}

bool VASDoActionTag::Read(QvxLoadProcess* process)
{
    if (m_data)
        m_data->Release();
    // Overwriting the pointer at once means a failed creation leaves null here, not the released
    // object, which the destructor would release again.
    m_data = VASActionData::Create();
    if (!m_data)
        return false;
    QvxStream* stream = process->GetCurrentStream();
    // Stream positions are file offsets already (a compressed movie's stream counts from
    // the file's start), so nothing is added to them.
    int64_t position = stream->Tell();
    uint32_t sourceOffset = 0;
    if (process->NextSourceActionOffset(&sourceOffset))
        m_data->SetSwfOffset(sourceOffset);
    else
        m_data->SetSwfOffset(uint64_t(position));
    m_data->SetId(uint32_t(reinterpret_cast<uintptr_t>(process->GetLoadData()->DebugIdHandle())));
    int64_t left = stream->TagBytesLeft();
    return m_data->ReadWithDisassembly(stream, uint32_t(left));
}

void VASDoActionTag::Run(VASScriptTarget* target, int level)
{
    if (!target || !m_data || m_data->IsEmpty())
        return;
    VASRunContext* ctx = target->FindParentEnvironment();
    VASRuntime* runtime = ctx ? ctx->GetRuntime() : nullptr;
    if (!runtime)
        return;
    VASActionBlock* block = new (runtime->GetHeap()) VASActionBlock(runtime, m_data);
    if (!block)
        return;
    target->QueueActionBlock(block, level);
    // Gives up the creation count; from here on the block lives by the counts others hold.
    block->Release();
}

void VASDoActionTag::Execute(QvxFrameTarget* target)
{
    if (!target)
        return;
    VASFrameActionTarget* frameTarget = static_cast<VASFrameActionTarget*>(target);
    const int level = frameTarget->GetFrameActionLevel(GetDefaultLevel());
    if (level >= 0)
        Run(frameTarget->GetFrameScriptTarget(), level);
}
