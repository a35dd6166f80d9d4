#pragma once

#include <cstddef>

#include "kernel/text/VString.h"

class VASCallInfo;
class VStringBuilder;
struct VASMethodEntry;

// The global functions the runtime's start-up installs on _global (attributes 0, then
// made DontEnum with everything else of the start-up), in table order: trace, parseInt,
// parseFloat, ifFrameLoaded, isNaN, isFinite, escape, unescape, escapeSpecialHTML,
// unescapeSpecialHTML, updateAfterEvent, the interval and timeout timers, imecommand,
// the IME candidate-list style pair, getInputLanguage, ASSetPropFlags and ASnative.
// None of them fails: missing arguments leave the stated result (mostly undefined).
extern const VASMethodEntry kVASGlobalFunctions[];

// parseInt(text[, radix]): one argument reads "0x"/"0X" as hexadecimal and another
// leading 0 as octal; a radix outside [2, 36] gives NaN. The value read clamps to the
// 32-bit limits; nothing read gives NaN, except in radix 8, where it gives 0.
void VAS_ParseInt(const VASCallInfo& info);
// parseFloat(text): the decimal number at the text's start (blanks skipped), or NaN.
void VAS_ParseFloat(const VASCallInfo& info);
// ifFrameLoaded(frame): whether the frame number is below the loaded frames of `this`
// when it is a sprite (another `this` answers false), else of the run context's target.
void VAS_IfFrameLoaded(const VASCallInfo& info);
void VAS_IsNaN(const VASCallInfo& info);
void VAS_IsFinite(const VASCallInfo& info);
// The four text routines answer undefined unless there is exactly one argument.
void VAS_Escape(const VASCallInfo& info);
void VAS_Unescape(const VASCallInfo& info);
void VAS_EscapeSpecialHTML(const VASCallInfo& info);
void VAS_UnescapeSpecialHTML(const VASCallInfo& info);
// imecommand(command, value): passed to the movie's IME support when there is one.
void VAS_ImeCommand(const VASCallInfo& info);
// getInputLanguage(): the IME's input language, "UNKNOWN" without IME support.
void VAS_GetInputLanguage(const VASCallInfo& info);

// URL escaping at the byte level, shared with the loaders and character paths. Escape
// writes every byte that is not an ASCII letter or digit as '%' and two upper-case
// hexadecimal digits; the path form also keeps '.', '/', ':' and '\'. Unescape turns
// '%' and two hexadecimal digits into that byte and drops a '%' together with the (up to
// two) characters after it when they are not both hexadecimal. The output is replaced.
void VAS_EscapeString(const char* text, size_t length, VString& out);
// The escaped bytes appended to a text being built; false when the builder failed.
bool VAS_AppendEscaped(VStringBuilder& out, const char* text, size_t length);
void VAS_EscapeUrlPath(const char* text, size_t length, VString& out);
void VAS_UnescapeString(const char* text, size_t length, VString& out);
// The unescaped bytes appended to a text being built; false when the builder failed.
bool VAS_AppendUnescaped(VStringBuilder& out, const char* text, size_t length);
