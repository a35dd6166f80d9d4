#pragma once

#include <cstdarg>
#include <cstdint>

#include "loader/states/QvxLogState.h"

// The log a movie instance hands its scripts and characters: every message goes on to
// the host's log, except that of the errors and warnings of one frame only the first
// few (the cap its owner sets; 0, at first: no cap) do; the rest are counted, and
// EndFrame reports their number in one line. A line saying that scripts stopped is never
// held back. A damaged movie that fails the same way a
// million times in a frame so costs its host a thousand lines, not a million. Traces
// and other messages are never held back.
//
// The host's log is not counted (the movie's state store holds it); the gate belongs to
// the movie's thread.
class QvxLogGate : public QvxLogState
{
public:
    void SetTarget(QvxLogState* log) { m_target = log; }
    void SetErrorsPerFrame(uint32_t count) { m_cap = count; }
    uint32_t GetErrorsPerFrame() const { return m_cap; }
    QvxLogState* GetTarget() const { return m_target; }

    void LogMessageVarg(uint32_t messageType, const char* format, va_list args) override;
    bool WantsScriptMessages() override { return !m_target || m_target->WantsScriptMessages(); }

    // Ends the frame: the number of messages held back, if any, goes to the host's log,
    // and counting starts again.
    void EndFrame();
    uint32_t GetDroppedCount() const { return m_dropped; }

protected:
    ~QvxLogGate() override = default;

private:
    static bool IsCounted(uint32_t messageType);
    // Whether a message is one that stops the movie's scripts ("...; scripts stopped.").
    static bool IsStopLine(const char* format);

    QvxLogState* m_target = nullptr;
    uint32_t m_cap = 0;
    uint32_t m_errors = 0;
    uint32_t m_dropped = 0;
};
