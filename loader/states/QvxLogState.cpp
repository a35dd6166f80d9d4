/*
 * Passes printf-style messages to a log object, or drops them when there is none. The static
 * functions collect their arguments and call the virtual LogMessageVarg, where a derived log can
 * take over; the default formats into a stack buffer and writes to the platform's debug output.
 */
#include "loader/states/QvxLogState.h"

#include "kernel/text/VFormatString.h"
#include "platform/VPlatformDebug.h"

void QvxLogState::FormatMessage(char (&buffer)[kMessageBufferSize], const char* format, va_list args)
{
    // The system's bounded print: a text that does not fit is cut to 2047 characters.
    VVSPrintF(buffer, kMessageBufferSize, format, args);
    // Ensures termination whatever the print left in the last byte.
    buffer[kMessageBufferSize - 1] = 0;
}

void QvxLogState::LogMessageVarg(uint32_t messageType, const char* format, va_list args)
{
    (void)messageType;
    // On the stack, so calls share no buffer.
    char buffer[kMessageBufferSize];
    FormatMessage(buffer, format, args);
    VPlatformDebug::Output(buffer);
}

void QvxLogState::Log(QvxLogState* log, uint32_t messageType, const char* format, ...)
{
    if (!log)
        return;
    va_list args;
    va_start(args, format);
    log->LogMessageVarg(messageType, format, args);
    va_end(args);
}

// Expands to several statements and relies on parameters named `log` and `format`, with `format`
// the last before the dots. Its `return` leaves the calling function, so it cannot be the body of
// an unbraced `if`.
#define QVX_FORWARD_LOG(type)                                                                                          \
    if (!log)                                                                                                          \
        return;                                                                                                        \
    va_list args;                                                                                                      \
    va_start(args, format);                                                                                            \
    log->LogMessageVarg(type, format, args);                                                                           \
    va_end(args)

void QvxLogState::LogError(QvxLogState* log, const char* format, ...) { QVX_FORWARD_LOG(kQvxLogError); }

void QvxLogState::LogWarning(QvxLogState* log, const char* format, ...) { QVX_FORWARD_LOG(kQvxLogWarning); }

void QvxLogState::LogMessage(QvxLogState* log, const char* format, ...) { QVX_FORWARD_LOG(kQvxLogMessage); }

void QvxLogState::LogScriptError(QvxLogState* log, const char* format, ...)
{
    // A null log passes this test and is dropped by the macro instead. Unwanted messages are never
    // formatted.
    if (log && !log->WantsScriptMessages())
        return;
    QVX_FORWARD_LOG(kQvxLogScriptError);
}

void QvxLogState::LogScriptWarning(QvxLogState* log, const char* format, ...)
{
    if (log && !log->WantsScriptMessages())
        return;
    QVX_FORWARD_LOG(kQvxLogScriptWarning);
}
