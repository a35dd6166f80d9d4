#include "script/vm/VASScriptRoot.h"

#include "loader/states/QvxLogState.h"

bool VASScriptRoot::CheckScriptTime()
{
    // Scripts stopped between checks (by the stack's ceiling, a broken object graph)
    // are found stopped here too: the engine's loop then ends at the check.
    if (m_scriptsStopped)
        return true;
    if (!IsScriptTimeSpent())
        return false;
    m_scriptsStopped = true;
    QvxLogState::LogError(GetLog(), "Error: Script time limit reached; scripts stopped.\n");
    return true;
}

void VASScriptRoot::StopForValueStackLimit()
{
    if (m_scriptsStopped)
        return;
    m_scriptsStopped = true;
    QvxLogState::LogScriptError(GetLog(), "Error: Script value stack limit reached; scripts stopped.\n");
}
