#include "script/classes/VASTimer.h"

#include <cmath>

#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASCallInfo.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/VASScriptTarget.h"
#include "script/vm/objects/VASCallable.h"
#include "script/vm/objects/VASScriptObject.h"
#include "script/vm/values/VASNumberText.h"

namespace
{
// The run context of a character: its own, or that of the nearest parent with one.
VASRunContext* EnvironmentOf(VASScriptTarget* character)
{
    return character ? character->FindParentEnvironment() : nullptr;
}
}  // namespace

VASTimer* VASTimer::Make(VASScriptRoot* root)
{
    return new (root->GetHeap()) VASTimer();
}

VASTimer::~VASTimer()
{
    if (m_origin)
        m_origin->Release();
    m_arguments.Clear();
    m_methodName = VASAtom();
    if (m_character)
        m_character->Release();
    if (m_object)
        m_object->ReleaseChecked();
    m_function.Clear();
}

void VASTimer::Invoke(VASScriptRoot* root, QvxMovieTimers* timers, float frameTime)
{
    const uint64_t clock = timers->GetTimerClock();
    if (!m_active || m_nextTime > clock)
        return;

    VASScriptable* self = nullptr;
    VASRunContext* ctx = nullptr;
    // The function form calls the timer's own closure (a call holds the function it runs,
    // and the timer lives until the pass ends); the other forms hold the member they read.
    const VASClosureRef* function = &m_function;
    VASClosureRef method;
    if (m_form != kFunctionForm)
    {
        function = &method;
        VASRunContext* levelContext = EnvironmentOf(root->GetLevel(0));
        if (m_form == kObjectForm)
        {
            self = m_object;
        }
        else
        {
            VASScriptTarget* character = m_character ? m_character->character : nullptr;
            if (!character || (character->GetCharacterFlags() & VASScriptTarget::kFlagUnloaded))
            {
                // The character left the stage: the timer is done for good.
                m_active = false;
                return;
            }
            self = character;
            ctx = EnvironmentOf(character);
        }
        VASVariant member;
        // Members are read as the level-0 movie names them (its SWF version's case rules).
        if (levelContext && self && self->GetMemberRaw(levelContext->GetLookup(), m_methodName, &member) &&
            member.GetType() == kVASTypeFunction)
            method = member.GetClosure();
    }
    if (!ctx)
    {
        VASScriptTarget* origin = m_origin ? root->ResolvePathRef(m_origin) : nullptr;
        ctx = EnvironmentOf(origin);
        if (!ctx)
            ctx = EnvironmentOf(root->GetLevel(0));
    }

    if (!function->IsEmpty() && ctx)
    {
        // The call may clear this timer or register others, never destroy it: the root
        // destroys inactive timers only after every timer ran.
        VASValueStack& stack = ctx->GetStack();
        uint32_t pushed = 0;
        for (uint32_t i = m_arguments.Size(); i-- > 0;)
            if (stack.Push(m_arguments[i]))
                ++pushed;
        VASVariant ignored;
        if (pushed == m_arguments.Size())
            VAS_InvokeClosure(*ctx, *function, self, pushed, &ignored);
        stack.Pop(pushed);
    }

    if (m_oneShot)
        m_active = false;
    else
        Reschedule(timers->GetTimerClock(), frameTime);
}

void VASTimer::Reschedule(uint64_t clock, float frameTime)
{
    // At least a tenth of a frame: a tiny interval cannot make the timer due many times
    // within one Advance.
    uint64_t step = m_interval > 0 ? uint64_t(m_interval) : 0;
    const double tenth = double(frameTime) * 100.0;
    const uint64_t minimum = tenth >= 1.0 && tenth < 1e15 ? uint64_t(tenth) : 0;
    if (step < minimum)
        step = minimum;
    if (step == 0)
    {
        m_nextTime = clock;
        return;
    }
    if (clock < m_nextTime)
        return;
    // Mostly the call came within a step of its time: one step, without a division.
    const uint64_t behind = clock - m_nextTime;
    m_nextTime += behind < step ? step : step * ((behind + step) / step);
}

void VASTimer::SetTimer(const VASCallInfo& info, bool oneShot)
{
    info.result->SetUndefined();
    if (info.argCount < 2)
        return;
    VASScriptRoot* root = info.ctx.GetMovieRoot();
    QvxMovieTimers* timers = QvxMovieTimers::Of(root);
    if (!timers)
        return;

    const VASVariant& first = info.Arg(0);
    Form form;
    uint32_t intervalArg = 2;
    if (first.IsFunctionLike())
    {
        form = kFunctionForm;
        intervalArg = 1;
    }
    else if (first.GetType() == kVASTypeObject && first.GetObject())
        form = kObjectForm;
    else if (first.GetType() == kVASTypeCharacter && first.ToCharacter(info.ctx))
        form = kCharacterForm;
    else
        return;
    // An interval that is missing or undefined makes no timer.
    if (info.Arg(intervalArg).IsUndefined())
        return;

    VASTimer* timer = Make(root);
    if (!timer)
        return;
    timer->m_form = form;
    if (form == kFunctionForm)
    {
        timer->m_function = first.ToClosure(info.ctx);
    }
    else
    {
        timer->m_methodName = info.Arg(1).ToAtom(info.ctx);
        if (form == kObjectForm)
        {
            timer->m_object = first.GetObject();
            timer->m_object->AddRef();
        }
        else
        {
            timer->m_character = first.GetCharacterHandle();
            timer->m_character->AddRef();
        }
    }
    if (VASScriptTarget* target = info.ctx.GetTarget())
        if ((timer->m_origin = target->GetPathRef()) != nullptr)
            timer->m_origin->AddRef();
    timer->m_interval = VAS_TruncateToInt32(info.Arg(intervalArg).ToNumber(info.ctx));
    timer->m_oneShot = oneShot;
    for (uint32_t i = intervalArg + 1; i < info.argCount; ++i)
        if (!timer->m_arguments.PushBack(info.Arg(i)))
        {
            timer->Destroy();
            return;
        }
    // The root reads the next time when it registers the timer, and destroys a timer it
    // cannot keep.
    timer->m_nextTime = timers->GetTimerClock() + uint64_t(timer->m_interval > 0 ? timer->m_interval : 0);
    const uint32_t id = timers->RegisterIntervalTimer(timer);
    if (id == 0)
        return;
    info.result->SetNumber(double(id));
}

void VASTimer::ClearTimer(const VASCallInfo& info)
{
    if (info.argCount == 0)
        return;
    const double id = info.Arg(0).ToNumber(info.ctx);
    if (std::isnan(id))
        return;
    if (QvxMovieTimers* timers = QvxMovieTimers::Of(info.ctx.GetMovieRoot()))
        timers->CancelIntervalTimer(uint32_t(VAS_TruncateToInt32(id)));
}
