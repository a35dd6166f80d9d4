/*
 * Keeps one failure reason per thread, a system error number or a text; noting either form clears
 * the other, so LastText never mixes two failures.
 */
#include "platform/VPlatformError.h"

#include <cstring>

namespace
{
thread_local int t_systemError = 0;
thread_local const char* t_text = nullptr;
}

void VPlatformError::Clear()
{
    t_systemError = 0;
    t_text = nullptr;
}

void VPlatformError::Note(int systemError)
{
    t_systemError = systemError;
    t_text = nullptr;
}

void VPlatformError::NoteText(const char* text)
{
    t_systemError = 0;
    t_text = text;
}

const char* VPlatformError::LastText()
{
    if (t_text)
        return t_text;
    return t_systemError != 0 ? std::strerror(t_systemError) : "";
}
