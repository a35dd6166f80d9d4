// Drives the URL-encoded variables decoder with arbitrary bytes, as a variables file:
// the bytes become text, the text becomes members of an object. Every member must be a
// string, no more pairs may come out than the text has separators, and the members
// written back as URL-encoded text must use only letters, digits, '%', '=' and '&'.

#include <cstdint>
#include <cstring>
#include <new>

#include "fuzz/FuzzSupport.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VString.h"
#include "script/classes/VASUrlVariables.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASRuntime.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASAtom.h"

namespace
{
struct RuntimeHolder : VHeapObject
{
    RuntimeHolder(VMemoryHeap* heap, VASAtomTable* atoms, VASCycleCollector* collector)
        : runtime(heap, atoms, collector)
    {
    }
    VASRuntime runtime;
};

class CheckStrings : public VASMemberVisitor
{
public:
    void Visit(const VASAtom&, const VASVariant& value, uint8_t) override
    {
        FuzzCheck(value.IsString());
        ++count;
    }
    size_t count = 0;
};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VHeapDesc desc;
    VMemoryHeap* heap = VMemory::GlobalHeap->CreateChildHeap("UrlVariablesFuzz", desc);
    FuzzCheck(heap != nullptr);
    VASAtomTable* atoms = VASAtomTable::Create(heap);
    VASCycleCollector* collector = new (heap) VASCycleCollector();
    RuntimeHolder* holder = new (heap) RuntimeHolder(heap, atoms, collector);
    {
        VASRunContext ctx;
        // The first byte picks the SWF version: names are matched with or without case.
        ctx.SetLookup(&holder->runtime, size > 0 && (data[0] & 1) ? 6 : 8);
        VASScriptObject* object = VASScriptObject::Create(ctx.GetLookup(), nullptr);
        FuzzCheck(object != nullptr);
        const VString text = VAS_UrlVariablesText(data, size);
        FuzzCheck(std::strlen(text.ToCStr()) <= text.GetSize());
        const bool reported = VAS_DecodeUrlVariables(ctx, object, text.ToCStr(), text.GetSize());
        FuzzCheck(reported == (text.GetSize() > 0));

        CheckStrings check;
        object->VisitMembers(ctx.GetLookup(), check, 0, object);
        size_t separators = 0;
        for (size_t i = 0; i < text.GetSize(); ++i)
            separators += text.ToCStr()[i] == '&';
        FuzzCheck(check.count <= separators + 1);

        const VString encoded = VAS_EncodeUrlVariables(ctx, object);
        for (size_t i = 0; i < encoded.GetSize(); ++i)
        {
            const char c = encoded.ToCStr()[i];
            FuzzCheck((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '%' ||
                      c == '=' || c == '&');
        }
        object->ReleaseChecked();
        collector->Collect(nullptr);
    }
    delete holder;
    collector->Release();
    atoms->Release();
    heap->Release();
    return 0;
}
