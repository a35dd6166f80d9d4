#pragma once

#include <cstdint>

#include "script/classes/VASDateCalendar.h"
#include "script/vm/objects/VASProtoObject.h"
#include "script/vm/objects/VASScriptObject.h"

class VASRunContext;
class VASScriptable;

// What a Date object keeps: an absolute time (milliseconds since 1970 UTC), the offset
// of local time fixed when the object was constructed, and the calendar fields of the
// time in UTC and in local time, derived again whenever the time changes. Fresh objects
// (and the prototype) hold 1970-01-01 00:00 UTC with offset 0.
//
// kVASInvalidTime is the invalid time, NaN to scripts: what a date made or set from NaN
// (or from a time outside the 64-bit range) holds. Its fields are still derived, never
// shown: the getters answer NaN and the text is "Invalid Date".
class VASDateState
{
public:
    int64_t GetTime() const { return m_time; }
    bool IsValid() const { return m_time != kVASInvalidTime; }
    // The time as scripts read it: NaN for the invalid time.
    double GetTimeNumber() const;
    int32_t GetOffset() const { return m_offset; }
    const VASCalendarFields& Utc() const { return m_utc; }
    const VASCalendarFields& Local() const { return m_local; }
    // time + offset, held at the ends of the 64-bit range (the fields never use it).
    int64_t GetLocalTime() const;

    void SetOffset(int32_t offset) { m_offset = offset; }
    // Sets the time and derives both sets of fields.
    void SetTime(int64_t time);
    // Sets the time from fields: local ones lose the offset, UTC ones are taken as they
    // are; day counts and milliseconds may lie outside their ranges.
    void SetFromFields(bool local, int64_t days, int64_t milliseconds);

private:
    int64_t m_time = 0;
    int32_t m_offset = 0;
    VASCalendarFields m_utc;
    VASCalendarFields m_local;
};

// The Date kind over a plain object or a prototype (object type 35); its text value is
// "Date" (scripts read the calendar text through toString).
template <class Base>
class VASDateObject : public Base
{
public:
    template <class... A>
    explicit VASDateObject(A&&... args) : Base(static_cast<A&&>(args)...)
    {
    }

    VASDateState& State() { return m_state; }

    int GetObjectType() const override { return kVASObjectDate; }
    const char* GetTextValue(VASRunContext& ctx) override
    {
        (void)ctx;
        return "Date";
    }

protected:
    ~VASDateObject() override = default;

private:
    VASDateState m_state;
};

// A Date object: `new Date(...)`, or the one Date() makes when called as a function.
class VASDateInstance : public VASDateObject<VASScriptObject>
{
public:
    // Prototype: the registered Date prototype.
    explicit VASDateInstance(VASRunContext& ctx);
    // In the runtime's heap with one reference; null when memory runs out.
    static VASDateInstance* Create(VASRunContext& ctx);

protected:
    ~VASDateInstance() override = default;
};

// The date state of a Date object (instance or prototype), or null for anything else.
VASDateState* VAS_GetDateState(VASScriptable* object);
