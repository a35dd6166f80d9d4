#include "tool/run/ExportLog.h"

#include <cstring>

#include "tool/run/Console.h"
#include "tool/run/PrintableText.h"

void ExportLog::LogMessageVarg(uint32_t messageType, const char* format, va_list args)
{
    if (messageType != kQvxLogError && messageType != kQvxLogWarning)
        return;
    char buffer[kMessageBufferSize];
    FormatMessage(buffer, format, args);
    // The line's own end is kept; any other control character is escaped.
    size_t size = std::strlen(buffer);
    while (size > 0 && buffer[size - 1] == '\n')
        buffer[--size] = 0;
    if (size == 0)
        return;
    // Every line the converter prints about a movie is an "Error: " or "Warning: " line,
    // whatever the loader's own wording begins with.
    const bool error = messageType == kQvxLogError;
    const char* kind = error ? "Error" : "Warning";
    const VString text = std::strncmp(buffer, kind, std::strlen(kind)) == 0
                             ? VString(buffer)
                             : VString(error ? "Error: " : "Warning: ") + buffer;
    for (const VString& printed : m_printed)
    {
        if (printed == text)
            return;
    }
    m_printed.PushBack(text);
    PrintProblemLine(PrintableText(text).ToCStr());
}
