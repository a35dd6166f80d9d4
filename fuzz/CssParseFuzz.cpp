// Fuzzes the CSS parser of style sheets: the bytes are UTF-16 CSS (an odd last byte is
// dropped). Parsing must end, and every style it leaves must be found again by its kind
// and name.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "text/html/QvxStyleTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const size_t units = size / 2;
    std::vector<char16_t> css(units);
    if (units > 0)
        std::memcpy(css.data(), data, units * sizeof(char16_t));
    QvxStyleTable table;
    table.ParseCssWide(css.data(), ptrdiff_t(units));
    for (auto it = table.Begin(); !it.IsEnd(); ++it)
        FuzzCheck(table.GetStyle(it.GetKey().kind, it.GetKey().name) == it.GetValue());
    // A second parse over the same table replaces styles in place.
    table.ParseCssWide(css.data(), ptrdiff_t(units));
    table.ClearStyles();
    FuzzCheck(table.Size() == 0);
    return 0;
}
