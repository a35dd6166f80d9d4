#include "script/classes/VASMathRandom.h"

#include "kernel/VLock.h"
#include "kernel/VRandom.h"

namespace
{
VLock& GeneratorLock()
{
    static VLock lock;
    return lock;
}
}  // namespace

uint32_t VAS_DrawRandom(VASScriptRoot* root)
{
    (void)root;
    VLockGuard guard(GeneratorLock());
    return VRandom::Global.NextRandom();
}
