#include "script/vm/VASGlobalFunctions.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "script/vm/VASCallInfo.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASNativeCalls.h"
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

// Collects output bytes in a small buffer and appends them to the string in runs.
class ByteWriter
{
public:
    explicit ByteWriter(VString& out) : m_out(out) { m_out.Clear(); }
    ~ByteWriter() { Flush(); }
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    void Put(char c)
    {
        if (m_used == sizeof m_buffer)
            Flush();
        m_buffer[m_used++] = c;
    }
    void Flush()
    {
        if (m_used)
            m_out.Append(m_buffer, ptrdiff_t(m_used));
        m_used = 0;
    }

private:
    VString& m_out;
    char m_buffer[256];
    size_t m_used = 0;
};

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

void Escape(const char* text, size_t length, VString& out, bool keepPathCharacters)
{
    static const char kHex[] = "0123456789ABCDEF";
    ByteWriter writer(out);
    for (size_t i = 0; i < length; ++i)
    {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (IsAsciiAlnum(c) || (keepPathCharacters && (c == '.' || c == '/' || c == ':' || c == '\\')))
        {
            writer.Put(char(c));
            continue;
        }
        writer.Put('%');
        writer.Put(kHex[c >> 4]);
        writer.Put(kHex[c & 15]);
    }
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

void SetStringResult(const VASCallInfo& info, const VString& text)
{
    VASAtomTable* atoms = info.ctx.GetRuntime()->GetAtomTable();
    info.result->SetAtom(VASAtom(atoms->Intern(text.ToCStr(), text.GetSize())));
}

VASScriptRoot* RootOf(const VASCallInfo& info)
{
    VASRuntime* runtime = info.ctx.GetRuntime();
    return runtime ? runtime->GetRoot() : nullptr;
}
}  // namespace

void VAS_EscapeString(const char* text, size_t length, VString& out)
{
    Escape(text, length, out, false);
}

void VAS_EscapeUrlPath(const char* text, size_t length, VString& out)
{
    Escape(text, length, out, true);
}

void VAS_UnescapeString(const char* text, size_t length, VString& out)
{
    ByteWriter writer(out);
    size_t i = 0;
    while (i < length)
    {
        char c = text[i];
        if (c != '%')
        {
            writer.Put(c);
            ++i;
            continue;
        }
        if (length - i < 3)
            break;  // a '%' too near the end goes with what follows it
        int high = HexValue(static_cast<unsigned char>(text[i + 1]));
        int low = HexValue(static_cast<unsigned char>(text[i + 2]));
        if (high >= 0 && low >= 0)
            writer.Put(char(high * 16 + low));
        i += 3;
    }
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

void VAS_Escape(const VASCallInfo& info)
{
    VASAtom text;
    if (!SingleTextArgument(info, &text))
        return;
    VString out;
    VAS_EscapeString(text.GetText(), text.GetSize(), out);
    SetStringResult(info, out);
}

void VAS_Unescape(const VASCallInfo& info)
{
    VASAtom text;
    if (!SingleTextArgument(info, &text))
        return;
    VString out;
    VAS_UnescapeString(text.GetText(), text.GetSize(), out);
    SetStringResult(info, out);
}

void VAS_EscapeSpecialHTML(const VASCallInfo& info)
{
    VASAtom text;
    if (!SingleTextArgument(info, &text))
        return;
    VString out;
    VString::EscapeSpecialHTML(text.GetText(), text.GetSize(), out);
    SetStringResult(info, out);
}

void VAS_UnescapeSpecialHTML(const VASCallInfo& info)
{
    VASAtom text;
    if (!SingleTextArgument(info, &text))
        return;
    VString out;
    VString::UnescapeSpecialHTML(text.GetText(), text.GetSize(), out);
    SetStringResult(info, out);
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
