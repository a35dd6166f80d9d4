/*
 * Copies a call's arguments into a new script object under decimal index names and returns it
 * through the call's result; no arguments give no indexed members.
 */
#include "tests/support/fakes/FakeArguments.h"

#include <string>

#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASScriptObject.h"

void MakeFakeArguments(const VASCallInfo& info)
{
    VASScriptObject* array = VASScriptObject::Create(info.ctx.GetLookup(), nullptr);
    for (uint32_t i = 0; i < info.argCount; ++i)
        array->SetMemberRaw(info.ctx.GetLookup(), info.ctx.GetLookup().Intern(std::to_string(i).c_str()), info.Arg(i),
                            0);
    info.result->SetObject(array);
    // Drops the local reference only after the result is set.
    array->ReleaseChecked();
}
