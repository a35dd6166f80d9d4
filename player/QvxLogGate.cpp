#include "player/QvxLogGate.h"

#include <cstring>

bool QvxLogGate::IsCounted(uint32_t messageType)
{
    return messageType == kQvxLogError || messageType == kQvxLogWarning || messageType == kQvxLogScriptError ||
           messageType == kQvxLogScriptWarning;
}

bool QvxLogGate::IsStopLine(const char* format)
{
    static const char kEnding[] = "scripts stopped.\n";
    const size_t length = format ? std::strlen(format) : 0;
    return length >= sizeof kEnding - 1 && std::strcmp(format + length - (sizeof kEnding - 1), kEnding) == 0;
}

void QvxLogGate::LogMessageVarg(uint32_t messageType, const char* format, va_list args)
{
    if (!m_target)
        return;
    // The line saying why scripts stopped (the time limit, a text past its size, the
    // value stack) always goes on: after it scripts log no more in this frame, and
    // without it the host would see only the count of lines held back.
    if (IsCounted(messageType) && !IsStopLine(format))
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
