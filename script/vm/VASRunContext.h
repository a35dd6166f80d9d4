#pragma once

#include <cstdint>

#include "loader/QvxLogState.h"
#include "script/vm/VASRuntime.h"

// The environment in which byte-code runs: the lookup context (runtime and SWF version)
// and the nesting count of calls that the value conversions share with byte-code calls.
class VASRunContext
{
public:
    // Byte-code calls and the nested toString / valueOf calls of conversions stop here.
    static constexpr uint16_t kMaxCallDepth = 255;

    VASRunContext() = default;
    virtual ~VASRunContext() = default;
    VASRunContext(const VASRunContext&) = delete;
    VASRunContext& operator=(const VASRunContext&) = delete;

    // True unless the movie switched script errors off.
    virtual bool ErrorsEnabled() { return true; }

    const VASLookupContext& GetLookup() const { return m_lookup; }
    VASRuntime* GetRuntime() const { return m_lookup.runtime; }
    uint8_t GetVersion() const { return m_lookup.version; }
    void SetLookup(VASRuntime* runtime, uint8_t version)
    {
        m_lookup.runtime = runtime;
        m_lookup.version = version;
    }

    uint16_t GetCallDepth() const { return m_callDepth; }
    void EnterCall() { ++m_callDepth; }
    void LeaveCall() { --m_callDepth; }

    QvxLogState* GetLog() const { return m_log; }
    void SetLog(QvxLogState* log) { m_log = log; }
    // A script error (message type 32) on the log, when errors are enabled.
    void LogScriptError(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);

private:
    VASLookupContext m_lookup;
    uint16_t m_callDepth = 0;
    QvxLogState* m_log = nullptr;
};
