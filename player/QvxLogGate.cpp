#include "player/QvxLogGate.h"

bool QvxLogGate::IsCounted(uint32_t messageType)
{
    return messageType == kQvxLogError || messageType == kQvxLogWarning || messageType == kQvxLogScriptError ||
           messageType == kQvxLogScriptWarning;
}

void QvxLogGate::LogMessageVarg(uint32_t messageType, const char* format, va_list args)
{
    if (!m_target)
        return;
    if (IsCounted(messageType))
    {
        if (m_cap > 0 && m_errors >= m_cap)
        {
            if (m_dropped < UINT32_MAX)
                ++m_dropped;
            return;
        }
        ++m_errors;
    }
    m_target->LogMessageVarg(messageType, format, args);
}

void QvxLogGate::EndFrame()
{
    if (m_dropped > 0)
        QvxLogState::LogError(m_target, "Error: Too many errors in one frame; %u more were not logged.\n", m_dropped);
    m_errors = 0;
    m_dropped = 0;
}
