/*
 * Gives the interpreter printf-style logging into the log of the target it runs on. The
 * constructor reads the log and the root's flags once, so later flag changes do not reach an
 * existing context. Errors and warnings must pass ErrorsEnabled and are charged as script work
 * before they are forwarded; traces are forwarded uncharged.
 */
#include "script/vm/VASLogContext.h"

#include <cstdarg>

#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"

// Fits only a void variadic function whose last named parameter is called format. The early return
// comes before va_start, so it owes no va_end.
#define VAS_LOG_FORWARD(log, type)                                                                                     \
    if (!(log))                                                                                                        \
        return;                                                                                                        \
    va_list args;                                                                                                      \
    va_start(args, format);                                                                                            \
    (log)->LogMessageVarg(type, format, args);                                                                         \
    va_end(args)

void VASLogChannel::Printf(const char* format, ...) const
{
    VAS_LOG_FORWARD(log, type);
}

VASLogContext::VASLogContext(VASScriptTarget* target)
{
    if (!target)
        return;
    m_log = target->GetLog();
    VASScriptRoot* root = target->GetScriptRoot();
    m_root = root;
    // Without a root the flags count as 0: traces stay off, but errors are wanted.
    uint32_t flags = root ? root->GetFlags() : 0;
    m_actionTrace = (flags & VASScriptRoot::kFlagActionLog) != 0;
    m_scriptErrors = !(flags & VASScriptRoot::kFlagScriptErrorsOff);
}

void VASLogContext::CountLine() const
{
    if (m_root && m_log)
        m_root->CountScriptWork(VASScriptRoot::kLoggedLineWork);
}

void VASLogContext::LogError(const char* format, ...) const
{
    if (!ErrorsEnabled())
        return;
    CountLine();
    VAS_LOG_FORWARD(m_log, kQvxLogScriptError);
}

void VASLogContext::LogWarning(const char* format, ...) const
{
    if (!ErrorsEnabled())
        return;
    CountLine();
    VAS_LOG_FORWARD(m_log, kQvxLogScriptWarning);
}

void VASLogContext::LogTrace(const char* format, ...) const
{
    if (!m_actionTrace)
        return;
    VAS_LOG_FORWARD(m_log, kQvxLogActionTrace);
}
