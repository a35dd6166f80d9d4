#include "tool/run/Console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/VPlatformError.h"

namespace
{
bool g_outLineOpen = false;
uint32_t g_errors = 0;
// The converter prints from its main thread only. A text is formatted here whole, so
// that its last character is known; the rare longer one is printed straight.
char g_text[16384];

// Writes the formatted text to `stream` and answers its last character (0 for none).
char WriteFormatted(FILE* stream, const char* prefix, const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int size = std::vsnprintf(g_text, sizeof g_text, format, copy);
    va_end(copy);
    std::fputs(prefix, stream);
    if (size < 0)
        return 0;
    if (size_t(size) < sizeof g_text)
    {
        std::fwrite(g_text, 1, size_t(size), stream);
        return size > 0 ? g_text[size - 1] : 0;
    }
    std::vfprintf(stream, format, args);
    const size_t length = std::strlen(format);
    return length > 0 ? format[length - 1] : 0;
}

// Ends an open standard output line there and lets standard output catch up, so that the
// problem line stands on its own line and after what was said before it.
void BeforeProblem()
{
    if (g_outLineOpen)
    {
        std::fputc('\n', stdout);
        g_outLineOpen = false;
    }
    std::fflush(stdout);
}

void WriteProblem(const char* kind, const char* format, va_list args)
{
    BeforeProblem();
    WriteFormatted(stderr, kind, format, args);
    std::fputc('\n', stderr);
}
} // namespace

void PrintOut(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const char last = WriteFormatted(stdout, "", format, args);
    va_end(args);
    if (last == 0)
        return;
    // A line left open (a progress line) is shown as it grows.
    g_outLineOpen = last != '\n';
    if (g_outLineOpen)
        std::fflush(stdout);
}

void PrintError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteProblem("Error: ", format, args);
    va_end(args);
    ++g_errors;
}

void PrintWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    WriteProblem("Warning: ", format, args);
    va_end(args);
}

void PrintProblemLine(const char* line)
{
    if (std::strncmp(line, "Error", 5) == 0)
        ++g_errors;
    BeforeProblem();
    std::fprintf(stderr, "%s\n", line);
}

uint32_t ErrorsPrinted() { return g_errors; }

const char* SystemReason()
{
    static char reason[512];
    const char* text = VPlatformError::LastText();
    if (!*text)
        return "";
    std::snprintf(reason, sizeof reason, ": %s", text);
    return reason;
}

void ClearSystemReason() { VPlatformError::Clear(); }
