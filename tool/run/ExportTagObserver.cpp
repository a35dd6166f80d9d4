#include "tool/run/ExportTagObserver.h"

#include <cstdio>

#include "tool/run/MovieLoadForExport.h"

void ExportTagObserver::OnProgress(const QvxBindProgress& progress)
{
    if (!m_owner || !m_owner->PrintsProgress() || progress.frameCount == 0)
        return;
    uint64_t done = progress.framesBound;
    if (done > progress.frameCount)
        done = progress.frameCount;
    std::printf("%3d%%\b\b\b\b", int(done * 100 / progress.frameCount));
    std::fflush(stdout);
}

void ExportTagObserver::OnTag(const QvxTagRecord& record, int insideSprite)
{
    if (m_owner)
        m_owner->OnTag(record, insideSprite != 0);
}
