// Fuzzes the formatter of messages and the printf-style driver with arbitrary format
// strings and typed arguments. The three sinks must agree: the string receives the
// whole text, the buffer the same bytes, and a small character array their start with
// a NUL, while every form reports the same total length.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kernel/VKernel.h"
#include "kernel/text/VFormatString.h"
#include "kernel/text/VMessageFormatter.h"
#include "kernel/text/VStringBuffer.h"

namespace
{
// Arguments from the input: each takes one selector byte and up to eight value bytes.
std::vector<VFormatArg> MakeArgs(const uint8_t*& data, size_t& size, std::vector<std::string>& texts)
{
    std::vector<VFormatArg> args;
    if (size == 0)
        return args;
    size_t count = data[0] % 8;
    ++data;
    --size;
    texts.reserve(count);
    for (size_t i = 0; i < count && size > 0; ++i)
    {
        uint8_t selector = data[0];
        ++data;
        --size;
        uint64_t bits = 0;
        size_t n = size < 8 ? size : 8;
        std::memcpy(&bits, data, n);
        data += n;
        size -= n;
        switch (selector % 7)
        {
        case 0:
            args.push_back(VFormatArg(static_cast<int32_t>(bits)));
            break;
        case 1:
            args.push_back(VFormatArg(static_cast<uint32_t>(bits)));
            break;
        case 2:
            args.push_back(VFormatArg(static_cast<int64_t>(bits)));
            break;
        case 3:
        {
            double d;
            std::memcpy(&d, &bits, sizeof d);
            args.push_back(VFormatArg(d));
            break;
        }
        case 4:
            args.push_back(VFormatArg((bits & 1) != 0));
            break;
        case 5:
        {
            texts.emplace_back(reinterpret_cast<const char*>(&bits), n);
            args.push_back(VFormatArg(VStringRange(texts.back().data(), texts.back().size())));
            break;
        }
        default:
            args.push_back(VFormatArg(reinterpret_cast<const void*>(static_cast<uintptr_t>(bits))));
            break;
        }
    }
    return args;
}

template <class Run>
void CheckSinks(Run run)
{
    VString whole;
    size_t length = run(VFormatSink(whole));
    FuzzCheck(length == whole.GetSize());

    VStringBuffer buffer;
    FuzzCheck(run(VFormatSink(buffer)) == length);
    FuzzCheck(buffer.GetSize() == length);
    FuzzCheck(length == 0 || std::memcmp(buffer.ToCStr(), whole.ToCStr(), length) == 0);

    char small[9];
    std::memset(small, '#', sizeof small);
    FuzzCheck(run(VFormatSink(small, 8)) == length);
    size_t kept = length < 7 ? length : 7;
    FuzzCheck(std::memcmp(small, whole.ToCStr(), kept) == 0 && small[kept] == 0 && small[8] == '#');
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = StartSdkSystem();
    if (!started)
        return 0;
    std::vector<std::string> texts;
    std::vector<VFormatArg> args = MakeArgs(data, size, texts);
    const std::string format(reinterpret_cast<const char*>(data), size);

    CheckSinks([&](const VFormatSink& sink) {
        return VMessageFormatter::FormatList(sink, format.c_str(), args.data(), args.size());
    });
    CheckSinks([&](const VFormatSink& sink) {
        return VFormatStringList(sink, format.c_str(), args.data(), args.size());
    });
    return 0;
}
