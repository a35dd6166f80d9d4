/*
 * Keeps a date's time and its two sets of calendar fields in step. SetFromFields composes a time
 * and hands it to SetTime, which stores it and derives both sets; SetOffset alone leaves the local
 * fields as they were until the next SetTime.
 */
#include "script/classes/VASDateInstance.h"

#include <cmath>

#include "script/classes/VASDatePrototype.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/values/VASBuiltinAtoms.h"

int64_t VASDateState::GetLocalTime() const
{
    int64_t local;
    // The sum can only leave the range on the side of the offset's sign, so that sign picks the
    // end to hold.
    if (__builtin_add_overflow(m_time, int64_t(m_offset), &local))
        return m_offset < 0 ? INT64_MIN : INT64_MAX;
    return local;
}

double VASDateState::GetTimeNumber() const
{
    return IsValid() ? double(m_time) : std::nan("");
}

void VASDateState::SetTime(int64_t time)
{
    m_time = time;
    m_utc = VAS_DeriveCalendarFields(time, 0);
    m_local = VAS_DeriveCalendarFields(time, m_offset);
}

void VASDateState::SetFromFields(bool local, int64_t days, int64_t milliseconds)
{
    SetTime(VAS_ComposeTime(days, milliseconds, local ? m_offset : 0));
}

VASDateInstance::VASDateInstance(VASRunContext& ctx)
    : VASDateObject<VASScriptObject>(ctx.GetRuntime()->GetCollector(), ctx.GetRuntime()->GetPrototype(kVASBuiltinDate))
{
}

VASDateInstance* VASDateInstance::Create(VASRunContext& ctx)
{
    return new (ctx.GetRuntime()->GetHeap()) VASDateInstance(ctx);
}

VASDateState* VAS_GetDateState(VASScriptable* object)
{
    // The type test has to precede the casts below, since static_cast checks nothing at run time.
    if (!object || object->GetObjectType() != kVASObjectDate)
        return nullptr;
    VASScriptObject* script = object->ToScriptObject();
    if (!script)
        return nullptr;
    // The two Date kinds: the prototype is the only one that is a prototype object.
    if (script->IsPrototypeObject())
        return &static_cast<VASDatePrototype*>(script)->State();
    return &static_cast<VASDateInstance*>(script)->State();
}
