#pragma once

#include "kernel/containers/VArray.h"
#include "kernel/text/VString.h"
#include "loader/states/QvxLogState.h"

// The converter's log: the loader's errors and warnings go to standard error, so a
// refused movie says why. Each text is printed once per movie (the information step and
// the load read the same header and would say the same thing twice); parse traces and
// script messages are not printed. Control characters are escaped, since the texts quote
// the movie.
class ExportLog : public QvxLogState
{
public:
    void LogMessageVarg(uint32_t messageType, const char* format, va_list args) override;
    bool WantsScriptMessages() override { return false; }
    // Forgets the texts printed for the previous movie.
    void BeginMovie() { m_printed.Clear(); }

protected:
    ~ExportLog() override = default;

private:
    VArray<VString> m_printed;
};
