/*
 * Passes a load's tag reports to its owner and shows bind progress as a percentage that overprints
 * itself.
 */
#include "tool/run/ExportTagObserver.h"

#include "tool/run/Console.h"
#include "tool/run/MovieLoadForExport.h"

void ExportTagObserver::OnProgress(const QvxBindProgress& progress)
{
    if (!m_owner || !m_owner->PrintsProgress() || progress.frameCount == 0)
        return;
    // Held at the frame count, so 12 of 10 prints 100%.
    uint64_t done = progress.framesBound;
    if (done > progress.frameCount)
        done = progress.frameCount;
    PrintOut("%3d%%\b\b\b\b", int(done * 100 / progress.frameCount));
}

void ExportTagObserver::OnTag(const QvxTagRecord& record, int insideSprite)
{
    if (m_owner)
        m_owner->OnTag(record, insideSprite != 0);
}
