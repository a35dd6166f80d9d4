/*
 * Brings the kernel up on the caller's heap description and allocator, or on the defaults where
 * either is null, and only then installs the SDK's parts, so a failed start registers nothing.
 */
#include "sdk/SdkSystem.h"

#include "fonts/QvxFontTagLoaders.h"
#include "kernel/VKernel.h"
#include "player/QvxPlayerTagLoaders.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "profiler/QvxKlyServer.h"
#include "render/shape/QvxShapeTagLoaders.h"
#include "script/classes/VASBuiltinClasses.h"
#include "script/vm/actions/VASActionTagLoaders.h"
#include "sdk/AlignedSysAllocator.h"
#include "text/QvxTextTagLoaders.h"

VHeapDesc SdkGlobalHeapDesc()
{
    VHeapDesc desc;
    desc.flags = 0;
    desc.minAlignment = 16;
    desc.granularity = 0x4000;
    desc.reserve = 0x4000;
    desc.threshold = 0x40000;
    desc.limit = 0;
    desc.heapId = 1;
    desc.arena = 0;
    return desc;
}

bool StartSdkSystem(VSystemAllocator* allocator, const VHeapDesc* desc)
{
    if (!VKernel::Startup(desc ? *desc : SdkGlobalHeapDesc(), allocator ? allocator : AlignedSysAllocator::Instance()))
        return false;
    StartSdkParts();
    return true;
}

void StopSdkSystem() { VKernel::Shutdown(); }

namespace
{
// Set at the start of StartSdkParts and not cleared by StopSdkSystem, so it stays true across a
// stop and a restart.
bool g_sdkPartsStarted = false;
} // namespace

bool SdkPartsStarted() { return g_sdkPartsStarted; }

void StartSdkParts()
{
    g_sdkPartsStarted = true;
    Qvx_RegisterRenderTagLoaders();
    Qvx_RegisterFontTagLoaders();
    Qvx_RegisterTextTagLoaders();
    Qvx_RegisterPlayerTagLoaders();
    VAS_RegisterActionTagLoaders();
    VAS_RegisterBuiltinClassServices();
    QvxMovieRoot::InstallScriptClasses(&VAS_GetBuiltinClassFactory);
    QvxMovieRoot::InstallFactory();
    // The release hook is added only when a server was made here and exists after the attempt; a
    // server already running gets no second hook.
    if (!QvxKlyServer::Current())
    {
        QvxKlyServer::CreateGlobal(0, 0);
        if (QvxKlyServer::Current())
            VKernel::AddShutdownHook(QvxKlyServer::ReleaseGlobal);
    }
}
