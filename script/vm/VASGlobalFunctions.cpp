#include "script/vm/VASGlobalFunctions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "kernel/text/VStringBuilder.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASNativeCalls.h"
#include "script/vm/VASNativeLimits.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/VASScriptRoot.h"
#include "script/vm/VASScriptTarget.h"

const VASMethodEntry kVASGlobalFunctions[] = {
    {"trace", VAS_Trace},
    {"parseInt", VAS_ParseInt},
    {"parseFloat", VAS_ParseFloat},
    {"ifFrameLoaded", VAS_IfFrameLoaded},
    {"isNaN", VAS_IsNaN},
    {"isFinite", VAS_IsFinite},
    {"escape", VAS_Escape},
    {"unescape", VAS_Unescape},
    {"escapeSpecialHTML", VAS_EscapeSpecialHTML},
    {"unescapeSpecialHTML", VAS_UnescapeSpecialHTML},
    {"updateAfterEvent", VAS_ReturnUndefined},
    // The timers belong to the movie root's interval queue, which the classes reach.
    {"setInterval", VAS_SetIntervalNative},
    {"clearInterval", VAS_ClearTimerNative},
    {"setTimeout", VAS_SetTimeoutNative},
    {"clearTimeout", VAS_ClearTimerNative},
    {"imecommand", VAS_ImeCommand},
    {"setIMECandidateListStyle", VAS_SetIMECandidateListStyle},
    {"getInputLanguage", VAS_GetInputLanguage},
    {"getIMECandidateListStyle", VAS_GetIMECandidateListStyle},
    {"ASSetPropFlags", VAS_ASSetPropFlags},
    {"ASnative", VAS_ASnative},
    {nullptr, nullptr},
};

namespace
{
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool IsAsciiAlnum(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsPlainByte(unsigned char c, bool keepPathCharacters)
{
    return IsAsciiAlnum(c) || (keepPathCharacters && (c == '.' || c == '/' || c == ':' || c == '\\'));
}

// Escaping in two passes: the size first, then the bytes written in place, so the text
// is made once at its final size.
bool AppendEscaped(VStringBuilder& out, const char* text, size_t length, bool keepPathCharacters)
{
    static const char kHex[] = "0123456789ABCDEF";
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    size_t escaped = 0;
    for (size_t i = 0; i < length; ++i)
        escaped += !IsPlainByte(bytes[i], keepPathCharacters);
    if (length == 0)
        return !out.HasFailed();
    char* at = out.Extend(escaped > (SIZE_MAX - length) / 2 ? SIZE_MAX : length + 2 * escaped);
    if (!at)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        const unsigned char c = bytes[i];
        if (IsPlainByte(c, keepPathCharacters))
        {
            *at++ = char(c);
            continue;
        }
        at[0] = '%';
        at[1] = kHex[c >> 4];
        at[2] = kHex[c & 15];
        at += 3;
    }
    return true;
}

// Unescapes the sequences that start in [from, until) (one may read two bytes past
// `until`, never past `length`) and answers where the next one starts. The text never
// grows, so the room is taken once.
size_t UnescapeSome(VStringBuilder& out, const char* text, size_t length, size_t from, size_t until)
{
    if (!out.Reserve(out.GetSize() + (until - from)))
        return length;
    size_t i = from;
    while (i < until)
    {
        const char c = text[i];
        if (c != '%')
        {
            out.AppendByte(c);
            ++i;
            continue;
        }
        if (length - i < 3)
            return length;  // a '%' too near the end goes with what follows it
        const int high = HexValue(static_cast<unsigned char>(text[i + 1]));
        const int low = HexValue(static_cast<unsigned char>(text[i + 2]));
        if (high >= 0 && low >= 0)
            out.AppendByte(char(high * 16 + low));
        i += 3;
    }
    return i;
}

// Hands the built text to `out`; an unfinished one leaves it empty.
void FinishText(VStringBuilder& built, VString& out)
{
    if (!built.MoveTo(out))
        out.Clear();
}

// The call's single argument as text; false (result left undefined) unless there is
// exactly one argument.
bool SingleTextArgument(const VASCallInfo& info, VASAtom* text)
{
    if (info.argCount != 1)
        return false;
    *text = info.Arg(0).ToAtom(info.ctx);
    return true;
}

VASScriptRoot* RootOf(const VASCallInfo& info)
{
    VASRuntime* runtime = info.ctx.GetRuntime();
    return runtime ? runtime->GetRoot() : nullptr;
}
}  // namespace

bool VAS_AppendEscaped(VStringBuilder& out, const char* text, size_t length)
{
    return AppendEscaped(out, text, length, false);
}

void VAS_EscapeString(const char* text, size_t length, VString& out)
{
    VStringBuilder built;
    AppendEscaped(built, text, length, false);
    FinishText(built, out);
}

void VAS_EscapeUrlPath(const char* text, size_t length, VString& out)
{
    VStringBuilder built;
    AppendEscaped(built, text, length, true);
    FinishText(built, out);
}

bool VAS_AppendUnescaped(VStringBuilder& out, const char* text, size_t length)
{
    UnescapeSome(out, text, length, 0, length);
    return !out.HasFailed();
}

void VAS_UnescapeString(const char* text, size_t length, VString& out)
{
    VStringBuilder built;
    UnescapeSome(built, text, length, 0, length);
    FinishText(built, out);
}

void VAS_ParseInt(const VASCallInfo& info)
{
    if (info.argCount == 0)
        return;
    VASAtom text = info.Arg(0).ToAtom(info.ctx);
    const char* p = text.GetText();
    int radix = 10;
    if (info.argCount == 1)
    {
        if (text.GetSize() >= 2 && p[0] == '0')
        {
            if (p[1] == 'x' || p[1] == 'X')
            {
                radix = 16;
                p += 2;
            }
            else
            {
                radix = 8;
                p += 1;
            }
        }
    }
    else
    {
        radix = info.Arg(1).ToInt32(info.ctx);
        if (radix < 2 || radix > 36)
        {
            info.result->SetNumber(kNaN);
            return;
        }
    }
    // Read in 64 bits and clamp, so that the limits are the 32-bit ones on every host.
    char* end = nullptr;
    long long value = std::strtoll(p, &end, radix);
    if (end == p && radix != 8)
    {
        info.result->SetNumber(kNaN);
        return;
    }
    if (value > INT32_MAX)
        value = INT32_MAX;
    else if (value < INT32_MIN)
        value = INT32_MIN;
    info.result->SetInt(int32_t(value));
}

void VAS_ParseFloat(const VASCallInfo& info)
{
    if (info.argCount == 0)
        return;
    VASAtom text = info.Arg(0).ToAtom(info.ctx);
    const char* end = nullptr;
    double value = VString::StringToDouble(text.GetText(), &end);
    info.result->SetNumber(end == text.GetText() ? kNaN : value);
}

void VAS_IfFrameLoaded(const VASCallInfo& info)
{
    if (info.argCount == 0)
        return;
    info.result->SetBool(false);
    VASScriptTarget* sprite = info.thisObject ? info.thisObject->ToSprite() : info.ctx.GetTarget();
    if (!sprite)
        return;
    int64_t frame = info.Arg(0).ToInt32(info.ctx);
    if (frame < int64_t(sprite->GetLoadedFrameCount()))
        info.result->SetBool(true);
}

void VAS_IsNaN(const VASCallInfo& info)
{
    info.result->SetBool(info.argCount == 0 || std::isnan(info.Arg(0).ToNumber(info.ctx)));
}

void VAS_IsFinite(const VASCallInfo& info)
{
    info.result->SetBool(info.argCount != 0 && std::isfinite(info.Arg(0).ToNumber(info.ctx)));
}

namespace
{
// Bytes escaped or unescaped between two counts of the work.
constexpr size_t kTextPiece = 65536;

// Writes the piece of a text that starts in [from, until) (it may read on to `length`)
// and answers where the next piece starts (`length` once the text is done).
using PieceWriter = size_t (*)(VStringBuilder& out, const char* text, size_t length, size_t from, size_t until);

size_t EscapePiece(VStringBuilder& out, const char* text, size_t length, size_t from, size_t until)
{
    (void)length;
    return AppendEscaped(out, text + from, until - from, false) ? until : length;
}

size_t UnescapePiece(VStringBuilder& out, const char* text, size_t length, size_t from, size_t until)
{
    return UnescapeSome(out, text, length, from, until);
}

// The HTML forms read up to the text's NUL.
size_t EscapeHtmlPiece(VStringBuilder& out, const char* text, size_t length, size_t from, size_t until)
{
    const size_t next = VString::EscapeSpecialHTMLInto(out, text, from, until);
    return text[next] == 0 ? length : next;
}

size_t UnescapeHtmlPiece(VStringBuilder& out, const char* text, size_t length, size_t from, size_t until)
{
    const size_t next = VString::UnescapeSpecialHTMLInto(out, text, from, until);
    return text[next] == 0 ? length : next;
}

// The four text routines: the single argument's text written piece by piece, the work
// counted between pieces; a run out of time or a text past the size limit gives
// undefined.
void BuildTextResult(const VASCallInfo& info, PieceWriter write)
{
    VASAtom text;
    if (!SingleTextArgument(info, &text))
        return;
    VASTextBuilder built(info.ctx);
    VASNativeWork work(info.ctx);
    const char* bytes = text.GetText();
    const size_t length = text.GetSize();
    size_t at = 0;
    while (at < length && !built.HasFailed())
    {
        const size_t until = length - at < kTextPiece ? length : at + kTextPiece;
        const size_t next = write(built, bytes, length, at, until);
        if (work.Add(next - at))
            return;
        at = next;
    }
    VASAtom result;
    if (built.Finish(&result))
        info.result->SetAtom(result);
}
}  // namespace

void VAS_Escape(const VASCallInfo& info)
{
    BuildTextResult(info, EscapePiece);
}

void VAS_Unescape(const VASCallInfo& info)
{
    BuildTextResult(info, UnescapePiece);
}

void VAS_EscapeSpecialHTML(const VASCallInfo& info)
{
    BuildTextResult(info, EscapeHtmlPiece);
}

void VAS_UnescapeSpecialHTML(const VASCallInfo& info)
{
    BuildTextResult(info, UnescapeHtmlPiece);
}

void VAS_ImeCommand(const VASCallInfo& info)
{
    if (info.argCount < 2)
        return;
    VASScriptRoot* root = RootOf(info);
    if (!root)
        return;
    VASAtom command = info.Arg(0).ToAtom(info.ctx);
    VASAtom value = info.Arg(1).ToAtom(info.ctx);
    root->ImeCommand(command.GetText(), value.GetText());
}

void VAS_GetInputLanguage(const VASCallInfo& info)
{
    char language[64] = {};
    VASScriptRoot* root = RootOf(info);
    const char* text = "UNKNOWN";
    if (root && root->GetImeInputLanguage(language, sizeof language))
    {
        language[sizeof language - 1] = 0;
        text = language;
    }
    info.result->SetAtom(VASAtom(info.ctx.GetRuntime()->GetAtomTable()->InternCStr(text)));
}
