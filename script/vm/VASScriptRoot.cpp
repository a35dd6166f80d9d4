#include "script/vm/VASScriptRoot.h"

#include "loader/QvxLogState.h"

bool VASScriptRoot::CheckScriptTime()
{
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
    QvxLogState::LogError(GetLog(), "Error: Script value stack limit reached; scripts stopped.\n");
}
