// Reads arbitrary bytes as a stored shared-object file of the directory store. The
// visitor must see Begin first and End last, each container closed in kind, no deeper
// nesting than the store allows, and only the five value kinds. A tree read back is
// written through a store and read again: the second reading must equal the first.

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "player/QvxSharedObjectDirectoryStore.h"
#include "tests/support/recording/RecordingSharedObjectVisitor.h"

namespace
{
class BalanceCheck : public QvxSharedObjectVisitor
{
public:
    void Begin() override
    {
        FuzzCheck(calls == 0);
        ++calls;
    }
    void BeginObject(const VString&) override { Open(false); }
    void BeginArray(const VString&) override { Open(true); }
    void AddValue(const VString&, const VString&, uint32_t kind) override
    {
        FuzzCheck(calls > 0 && !ended);
        FuzzCheck(kind <= kString);
        ++calls;
    }
    void EndObject() override { Close(false); }
    void EndArray() override { Close(true); }
    void End() override
    {
        FuzzCheck(calls > 0 && !ended && open.empty());
        ended = true;
    }

    std::vector<bool> open;
    size_t calls = 0;
    bool ended = false;

protected:
    ~BalanceCheck() override = default;

private:
    void Open(bool array)
    {
        FuzzCheck(calls > 0 && !ended);
        open.push_back(array);
        FuzzCheck(open.size() <= QvxSharedObjectDirectoryStore::kMaxDepth);
        ++calls;
    }
    void Close(bool array)
    {
        FuzzCheck(!open.empty() && open.back() == array);
        open.pop_back();
        ++calls;
    }
};

std::vector<std::string> Read(const char* text, size_t size)
{
    std::vector<std::string> calls;
    RecordingSharedObjectVisitor* recorder = new RecordingSharedObjectVisitor(&calls);
    QvxSharedObjectDirectoryStore::ReadTree(text, size, recorder);
    recorder->Release();
    return calls;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    BalanceCheck* check = new BalanceCheck;
    QvxSharedObjectDirectoryStore::ReadTree(text, size, check);
    FuzzCheck(check->ended);
    check->Release();

    // What one reading gives is written in the store's own form and read again.
    const std::vector<std::string> first = Read(text, size);
    FuzzCheck(!first.empty() && first.front() == "Begin" && first.back() == "End");
    QvxSharedObjectTextWriter* writer = new QvxSharedObjectTextWriter;
    QvxSharedObjectDirectoryStore::ReadTree(text, size, writer);
    FuzzCheck(Read(writer->GetText(), writer->GetSize()) == first);
    writer->Release();
    return 0;
}
