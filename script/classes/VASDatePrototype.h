#pragma once

#include "script/classes/VASDateInstance.h"
#include "script/vm/VASCallInfo.h"

// Date.prototype: itself a Date object (1970-01-01 00:00 UTC, offset 0) carrying the
// instance methods; linked to Object.prototype.
class VASDatePrototype : public VASDateObject<VASProtoObject>
{
public:
    VASDatePrototype(const VASLookupContext& lookup, VASScriptObject* parent);
    static VASDatePrototype* Create(const VASLookupContext& lookup, VASScriptObject* parent);

protected:
    ~VASDatePrototype() override = default;
};

// The 39 instance methods: the local and UTC getters and setters, getTime, valueOf,
// getTimezoneOffset, setTime and toString. Each needs a Date object as `this`; a setter
// uses its first argument only and does nothing without one. A setter given NaN or an
// infinity makes the date invalid; on an invalid date only the year setters and setTime
// make a time again (a year from 1 January 1970), and every getter answers NaN.
// getTimezoneOffset answers UTC minus local time in minutes (negative east of Greenwich).
extern const VASMethodEntry kVASDatePrototypeMethods[];

// The date's local calendar text, e.g. "Sat Feb  3 04:05:06 GMT+0545 2001": the date
// is padded to two places with a space, the zone is the offset's signed whole hours and
// its remaining minutes (positive east of Greenwich). An invalid date reads
// "Invalid Date".
void VAS_FormatDate(const VASDateState& state, char* buffer, size_t size);
