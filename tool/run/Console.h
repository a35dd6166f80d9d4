#pragma once

#include <cstdint>

// The converter's two streams. Progress and results go to standard output; every
// problem is one line on standard error that begins with "Error: " or "Warning: " and
// ends with its line break, never an empty line. Before such a line an open standard
// output line (a progress line waiting for its percentage) is ended there and standard
// output is flushed, so that on a terminal the two streams read in order. The errors are
// counted, so the run can tell which files failed.
//
// Names taken from a path or a movie are passed through PrintableText by the callers, on
// either stream. Nothing here needs the SDK to be running.

#define CONSOLE_PRINTF_FORMAT(formatIndex, firstArg) __attribute__((format(printf, formatIndex, firstArg)))

// Standard output, as printf.
void PrintOut(const char* format, ...) CONSOLE_PRINTF_FORMAT(1, 2);
// "Error: " + the text + a line break on standard error. The text has neither.
void PrintError(const char* format, ...) CONSOLE_PRINTF_FORMAT(1, 2);
// "Warning: " + the text + a line break on standard error.
void PrintWarning(const char* format, ...) CONSOLE_PRINTF_FORMAT(1, 2);
// A whole line for standard error that already begins with its kind, such as a message
// of the loader's; counted as an error when it begins with "Error".
void PrintProblemLine(const char* line);
// The errors printed since the program began.
uint32_t ErrorsPrinted();

// The system's reason for the file or directory call that failed last in this thread, as
// ": <reason>" to end a message with ("" when the system gave none; valid until the next
// call). Clear it before the work whose failure is to be reported.
const char* SystemReason();
void ClearSystemReason();
