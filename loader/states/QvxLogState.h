#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "loader/states/QvxState.h"

// Message types of the log.
enum QvxLogMessageType : uint32_t
{
    kQvxLogError = 16,
    kQvxLogWarning = 17,
    kQvxLogMessage = 18,
    kQvxLogScriptError = 32,
    kQvxLogScriptWarning = 33,
    kQvxLogTrace = 34,
    kQvxLogParse = 48,
    kQvxLogShapeParse = 49,
    kQvxLogActionParse = 51,
    kQvxLogActionTrace = 64,
};

#define QVX_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))

// Where the system's errors, warnings and traces go (state id 4). A host replaces the
// default log by a state of its own; the default formats each message with the system's
// bounded print into 2048 bytes and hands it to the debugger output, which on this
// system shows nothing: without a log of the host's, messages reach no console.
class QvxLogState : public QvxState
{
public:
    static constexpr size_t kMessageBufferSize = 2048;

    QvxLogState() : QvxState(kQvxStateLog) {}

    virtual void LogMessageVarg(uint32_t messageType, const char* format, va_list args);
    // Whether script errors and warnings are wanted.
    virtual bool WantsScriptMessages() { return true; }

    // The log functions of the system. A null log drops the message.
    static void LogError(QvxLogState* log, const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    static void LogWarning(QvxLogState* log, const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    static void LogMessage(QvxLogState* log, const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    static void LogScriptError(QvxLogState* log, const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    static void LogScriptWarning(QvxLogState* log, const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    static void Log(QvxLogState* log, uint32_t messageType, const char* format, ...) QVX_PRINTF_FORMAT(3, 4);

    // The default log's text: at most 2047 characters and a NUL.
    static void FormatMessage(char (&buffer)[kMessageBufferSize], const char* format, va_list args);

protected:
    ~QvxLogState() override = default;
};
