#pragma once

#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASClosureRef.h"

class VASRuntime;

// The Date class object: `new Date` makes a Date instance before the constructor native
// runs. Carries the static UTC (read-only, hidden, permanent).
class VASDateConstructor : public VASNativeFunction
{
public:
    explicit VASDateConstructor(const VASLookupContext& lookup);
    static VASDateConstructor* Create(const VASLookupContext& lookup);
    VASScriptObject* CreateNewObject(VASRunContext& ctx) override;

protected:
    ~VASDateConstructor() override = default;
};

// Date(...) and new Date(...): a Date `this` is initialised, otherwise a new Date is
// made. The local offset is taken from the system once, as of now, and applies to every
// time the object will hold; the time is now, or the one argument's number (no text is
// parsed), or local calendar fields (year 0 to 99 meaning 1900 + year, month carrying
// into the year, date 1 and the rest 0 by default). A field that is NaN or infinite
// makes the date invalid. The result is the date's text.
void VAS_DateConstructorNative(const VASCallInfo& info);
// Date.UTC(year, month[, date, hours, minutes, seconds, ms]): the time of the UTC fields
// as a number; 0 with fewer than two arguments, NaN when the year, month or date is NaN
// or infinite. Does not check `this`.
void VAS_DateUTC(const VASCallInfo& info);
// The factory of the Date class (on _global).
VASClosureRef VAS_DateClassFactory(VASRuntime* runtime);
