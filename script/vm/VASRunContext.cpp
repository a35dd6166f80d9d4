#include "script/vm/VASRunContext.h"

#include <cstdarg>

void VASRunContext::LogScriptError(const char* format, ...)
{
    QvxLogState* log = GetLog();
    if (!log || !ErrorsEnabled() || !log->WantsScriptMessages())
        return;
    va_list args;
    va_start(args, format);
    log->LogMessageVarg(kQvxLogScriptError, format, args);
    va_end(args);
}
