#pragma once

#include <cstdint>

#include "loader/states/QvxLogState.h"

class VASScriptRoot;
class VASScriptTarget;

// A printf through a {log, message type} pair (the action disassembler writes this way).
struct VASLogChannel
{
    QvxLogState* log = nullptr;
    uint32_t type = kQvxLogMessage;

    void Printf(const char* format, ...) const QVX_PRINTF_FORMAT(2, 3);
};

// The interpreter's per-invocation view of logging, taken from its target: the movie's
// log, whether actions are traced and whether script errors are wanted.
class VASLogContext
{
public:
    VASLogContext() = default;
    explicit VASLogContext(VASScriptTarget* target);
    virtual ~VASLogContext() = default;

    virtual bool ErrorsEnabled() const { return m_scriptErrors; }
    QvxLogState* GetLog() const { return m_log; }
    bool IsActionTraceOn() const { return m_actionTrace; }

    // Script errors (32) and warnings (33) when errors are wanted, each counted as script
    // work (see VASScriptRoot::kLoggedLineWork); traces (64) when on.
    void LogError(const char* format, ...) const QVX_PRINTF_FORMAT(2, 3);
    void LogWarning(const char* format, ...) const QVX_PRINTF_FORMAT(2, 3);
    void LogTrace(const char* format, ...) const QVX_PRINTF_FORMAT(2, 3);

private:
    void CountLine() const;

    VASScriptRoot* m_root = nullptr;
    QvxLogState* m_log = nullptr;
    bool m_actionTrace = false;
    bool m_scriptErrors = false;
};
