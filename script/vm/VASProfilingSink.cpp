#include "script/vm/VASProfilingSink.h"

#include "script/vm/VASScriptRoot.h"
#include "script/vm/actions/VASActionData.h"
#include "script/vm/objects/VASBytecodeFunction.h"
#include "script/vm/values/VASAtom.h"

std::atomic<uint32_t> VASProfilingSink::s_watches{0};

uint32_t VAS_ProfilerIdOf(VASActionData* data, VASProfilingSink* sink)
{
    if (!data)
        return 0;
    uint32_t id = data->GetId();
    // A buffer read while no profiler was there takes its id when one first asks: ids
    // are only ever compared, so the order they are handed out in does not matter.
    if (id == 0 && sink)
        id = data->SetIdIfNone(sink->NewObjectId());
    return id;
}

void VAS_RegisterScriptFunction(VASScriptRoot* root, const VASBytecodeFunction* function, const VASAtom& name)
{
    VASProfilingSink* sink = root ? root->GetProfilingSink() : nullptr;
    if (!sink || !function || name.IsEmpty() || sink->IsRegistrationOff())
        return;
    VASFunctionBody* body = function->GetBody();
    VASActionData* data = body ? body->GetActionData() : nullptr;
    if (!data)
        return;
    uint32_t id = VAS_ProfilerIdOf(data, sink);
    // A key word is 32 bits wide, as is a SWF file's length.
    uint32_t bodyOffset = uint32_t(data->GetSwfOffset() + function->GetStart());
    sink->RegisterFunction(id, bodyOffset, name.GetText(), function->GetLength());
}
