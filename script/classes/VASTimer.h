#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "player/QvxMovieTimers.h"
#include "script/vm/objects/VASClosureRef.h"
#include "script/vm/values/VASAtom.h"
#include "script/vm/values/VASVariant.h"

class QvxCharacterPathRef;
class VASCallInfo;
class VASScriptObject;

// A script interval timer (setInterval, setTimeout): it calls a function, or a method by
// name on an object or a display character, whenever the movie root's timer clock
// reaches its next time, with copies of the extra arguments. The movie root keeps it,
// gives it its id, invokes it from Advance and destroys it once it is inactive.
//
// The character form holds the character's path reference and uses only the character
// it names while that character lives (a weak reference): once the character left the
// stage the timer deactivates for good.
class VASTimer : public VHeapObject, public QvxIntervalTimer
{
public:
    enum Form : uint8_t
    {
        kFunctionForm,
        kObjectForm,
        kCharacterForm,
    };

    // Made in the movie root's heap; null when memory runs out.
    static VASTimer* Make(VASScriptRoot* root);

    void Invoke(VASScriptRoot* root, QvxMovieTimers* timers, float frameTime) override;
    uint64_t GetNextFireTime() const override { return m_nextTime; }
    bool IsActive() const override { return m_active; }
    void Deactivate() override { m_active = false; }
    void Destroy() override { delete this; }

    Form GetForm() const { return m_form; }
    int32_t GetInterval() const { return m_interval; }
    bool IsOneShot() const { return m_oneShot; }

    // setInterval (oneShot false) and setTimeout (true): the timer id as a number, or
    // undefined when there are fewer than two arguments, the first is neither a
    // function, an object nor a character, the interval argument is undefined, or the
    // call has no movie root.
    static void SetTimer(const VASCallInfo& info, bool oneShot);
    // clearInterval and clearTimeout: deactivates the timer of the id (NaN and a missing
    // id do nothing); the result stays undefined.
    static void ClearTimer(const VASCallInfo& info);

protected:
    ~VASTimer() override;

private:
    VASTimer() = default;
    // The next time after a call: a whole number of steps past the last, skipping the
    // steps that passed without a call.
    void Reschedule(uint64_t clock, float frameTime);

    Form m_form = kFunctionForm;
    VASClosureRef m_function;
    VASScriptObject* m_object = nullptr;          // counted
    QvxCharacterPathRef* m_character = nullptr;   // counted
    VASAtom m_methodName;
    VArray<VASVariant> m_arguments;
    int32_t m_interval = 0;
    uint64_t m_nextTime = 0;
    QvxCharacterPathRef* m_origin = nullptr;      // counted
    bool m_active = true;
    bool m_oneShot = false;
};
