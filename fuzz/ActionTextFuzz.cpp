// Fuzzes the script machine's text routines: the action disassembler walks the input as
// action records (each record's text must stay inside the record and the data, and the
// walk must always move on), and every eight bytes read as a double must print exactly
// as the C library's "%.14g" in the "C" locale with a three-digit exponent, or through
// the integer path when the value is a 32-bit integer.

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "script/vm/actions/VASDisassembler.h"
#include "script/vm/values/VASNumberText.h"

namespace
{
void FuzzDisassembly(const uint8_t* data, size_t size, QvxLogState* log)
{
    VASLogChannel out{log, kQvxLogActionParse};
    size_t at = 0;
    while (at < size)
    {
        size_t span = VAS_DisassembleAction(out, data + at, size - at);
        FuzzCheck(span > 0 && span <= size - at);
        at += span;
    }
}

void FuzzNumberText(const uint8_t* data, size_t size)
{
    for (size_t at = 0; at + 8 <= size; at += 8)
    {
        double value;
        std::memcpy(&value, data + at, sizeof value);
        int mode = int(int8_t(data[at])) % 20; // radixes, precisions and mode 0
        char buffer[40];
        std::string text = VAS_NumberToString(value, buffer, sizeof buffer, mode);
        FuzzCheck(!text.empty() && text.size() < 33);
        if (value != value || (mode > 0 && mode != 10))
            continue;
        if (value > -2147483649.0 && value < 2147483648.0 && double(int32_t(value)) == value)
        {
            FuzzCheck(text == std::to_string(int32_t(value)));
            continue;
        }
        if (value - value != 0)
            continue; // infinities have their fixed texts
        int digits = mode < 0 ? (mode < -14 ? 14 : -mode) : 14;
        char reference[64];
        std::snprintf(reference, sizeof reference, "%.*g", digits, value);
        std::string want = reference;
        size_t e = want.find('e');
        if (e != std::string::npos && want.size() - (e + 2) < 3)
            want.insert(e + 2, 3 - (want.size() - (e + 2)), '0');
        FuzzCheck(text == want);
    }
}
} // namespace

namespace
{
FormattingLog* g_log = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzCheck(std::setlocale(LC_NUMERIC, "C") != nullptr);
    // The log is a kernel object: the kernel runs for the whole session.
    if (StartSdkSystem())
        g_log = new FormattingLog;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzCheck(g_log != nullptr);
    FuzzDisassembly(data, size, g_log);
    FuzzNumberText(data, size);
    return 0;
}
