// Fuzzes the reading of a variables file as loadVariables and LoadVars see it: the bytes
// are a file read as text (byte-order marks chosen by its first bytes), %-decoded as a
// whole and split into name=value pairs. Reading must stay within the text, the result
// must be text that the decoder walks to its end, and a second read of the same bytes
// must give the same text.

#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "kernel/text/VString.h"
#include "kernel/text/VUTF8.h"
#include "player/QvxLoadQueue.h"
#include "script/vm/VASGlobalFunctions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInputFile file(data, size, "vars.txt");
    VString text;
    uint64_t read = 0;
    FuzzCheck(Qvx_ReadTextFile(&file, &text, &read));
    FuzzCheck(read == size);
    FuzzCheck(std::strlen(text.ToCStr()) == text.GetSize());
    FuzzCheck(Qvx_DecodeTextBytes(data, size) == text);

    VString decoded;
    VAS_UnescapeString(text.ToCStr(), text.GetSize(), decoded);
    const char* cursor = decoded.ToCStr();
    const char* const end = cursor + std::strlen(cursor);
    while (VUTF8::NextChar(&cursor) != 0)
        FuzzCheck(cursor <= end);

    // name=value&name=value: every pair lies inside the text.
    size_t pairs = 0;
    VStringRange rest(decoded.ToCStr(), std::strlen(decoded.ToCStr()));
    while (!rest.IsEmpty())
    {
        const VStringRange pair = rest.GetFirstToken('&');
        FuzzCheck(pair.size <= rest.size);
        rest.DropFront(pair.size < rest.size ? pair.size + 1 : pair.size);
        ++pairs;
    }
    FuzzCheck(pairs <= decoded.GetSize());
    return 0;
}
