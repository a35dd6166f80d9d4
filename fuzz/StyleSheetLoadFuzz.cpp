// Fuzzes the load of a style sheet file: the bytes are the file as StyleSheet.load reads
// it through a file opener, then the completion step looks for a byte-order mark,
// converts and parses them into a style table. Reading must stay within the buffer
// (an odd-sized UTF-16 file included), the same bytes given directly must parse the same
// way, and every style left must be found again by its kind and name.

#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "loader/loading/QvxFileOpener.h"
#include "script/classes/VASStyleSheetLoadTask.h"
#include "text/html/QvxStyleTable.h"

namespace
{
// Opens the fuzzer's input whatever the path.
class InputOpener : public QvxFileOpener
{
public:
    InputOpener(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    VFile* OpenFile(const char* path, uint32_t, int) override { return new FuzzInputFile(m_data, m_size, path); }

private:
    const uint8_t* m_data;
    size_t m_size;
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InputOpener* opener = new InputOpener(data, size);
    VASStyleSheetLoadTask* loaded = new VASStyleSheetLoadTask;
    loaded->Load("style.css", opener);
    FuzzCheck(loaded->HasBuffer() == (size > 0));
    QvxStyleTable first;
    const bool firstParsed = loaded->ParseInto(&first);
    FuzzCheck(!loaded->HasBuffer());
    FuzzCheck(!loaded->ParseInto(&first));

    VASStyleSheetLoadTask* given = new VASStyleSheetLoadTask;
    given->SetBytes(data, size);
    QvxStyleTable second;
    FuzzCheck(given->ParseInto(&second) == firstParsed);
    FuzzCheck(second.Size() == first.Size());
    for (auto it = first.Begin(); !it.IsEnd(); ++it)
    {
        FuzzCheck(first.GetStyle(it.GetKey().kind, it.GetKey().name) == it.GetValue());
        FuzzCheck(second.GetStyle(it.GetKey().kind, it.GetKey().name) != nullptr);
    }
    given->Release();
    loaded->Release();
    opener->Release();
    return 0;
}
