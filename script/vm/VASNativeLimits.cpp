#include "script/vm/VASNativeLimits.h"

#include "script/vm/VASRuntime.h"
#include "script/vm/values/VASVariant.h"

namespace
{
uint64_t MaxTextLength(VASRunContext& ctx)
{
    VASRuntime* runtime = ctx.GetRuntime();
    VASAtomTable* atoms = runtime ? runtime->GetAtomTable() : nullptr;
    return atoms ? atoms->GetMaxTextLength() : VASAtomTable::kMaxTextLength;
}
}  // namespace

bool VASNativeWork::Count(uint64_t units)
{
    units += m_pending;
    m_pending = 0;
    if (!m_root)
        return false;
    if (m_root->AreScriptsStopped())
        return true;
    // The root counts in 32 bits; more work than a period at once counts as a period,
    // so a check falls inside it.
    const uint32_t counted = units > VASScriptRoot::kScriptTimeCheckActions ? VASScriptRoot::kScriptTimeCheckActions
                                                                            : uint32_t(units);
    // The root's check that finds the time spent logs the stop.
    return m_root->CountScriptWork(counted);
}

void VAS_RefuseLongText(VASRunContext& ctx)
{
    ctx.LogScriptError("Error: String longer than %llu bytes; scripts stopped.\n",
                       static_cast<unsigned long long>(MaxTextLength(ctx)));
    if (VASScriptRoot* root = ctx.GetMovieRoot())
        root->AbortScripts();
}

void VAS_ConcatTexts(VASRunContext& ctx, const char* a, size_t lengthA, const char* b, size_t lengthB,
                     VASVariant* out)
{
    // Added in 64 bits: two texts near the limit must not wrap into a short length.
    if (uint64_t(lengthA) + uint64_t(lengthB) > MaxTextLength(ctx))
    {
        VAS_RefuseLongText(ctx);
        out->SetUndefined();
        return;
    }
    out->SetAtom(VASAtom(ctx.GetRuntime()->GetAtomTable()->InternConcat(a, lengthA, b, lengthB)));
}

VASTextBuilder::VASTextBuilder(VASRunContext& ctx)
    : VStringBuilder(ctx.GetRuntime() ? ctx.GetRuntime()->GetHeap() : nullptr), m_ctx(ctx)
{
    SetMaxSize(size_t(MaxTextLength(ctx)));
}

bool VASTextBuilder::Finish(VASAtom* out)
{
    if (HasFailed())
    {
        if (IsTooLong())
            VAS_RefuseLongText(m_ctx);
        return false;
    }
    *out = VASAtom(m_ctx.GetRuntime()->GetAtomTable()->Intern(GetText(), GetSize()));
    return true;
}
