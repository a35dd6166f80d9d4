#include "loader/bind/QvxImportCommand.h"

#include "loader/bind/QvxBindData.h"
#include "loader/movie/QvxMovieDefinition.h"

namespace
{
// Movies run on one thread each; the depth counts the imports whose init actions are
// running on this thread.
thread_local uint32_t t_importDepth = 0;
} // namespace

void QvxImportCommand::Execute(QvxFrameTarget* target)
{
    if (target)
        RunInitActions(target, target->GetFrameMovieDefinition(), m_importIndex, true);
}

void QvxImportCommand::RunInitActions(QvxFrameTarget* sprite, QvxMovieDefinition* definition, uint32_t importIndex,
                                      bool skipOwn)
{
    if (!sprite || !definition || !definition->BindData() || t_importDepth >= kQvxMaxImportDepth)
        return;
    QvxMovieDefinition* imported = definition->BindData()->ImportAt(importIndex);
    if (!imported)
        return;
    if (!skipOwn || imported != sprite->GetFrameMovieDefinition())
    {
        ++t_importDepth;
        sprite->ExecuteLoadedFrameTags(imported);
        --t_importDepth;
    }
    imported->Release();
}
