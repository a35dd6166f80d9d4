/*
 * Keeps the one table of IME functions that callers reach through Functions. It starts as a copy
 * of the system's stubs, and SetFunctions overwrites it in place, so a reference obtained earlier
 * sees the new entries too.
 */
#include "platform/VPlatformIme.h"

namespace
{
bool SystemLoad(void** module, uint32_t* error)
{
    *module = nullptr;
    *error = VPlatformIme::kErrorModuleNotFound;
    return false;
}

void SystemUnload(void* module)
{
    (void)module;
}

uint32_t SystemInputLanguage()
{
    return 0;
}

void* SystemGetContext(void* module, uintptr_t window)
{
    (void)module;
    (void)window;
    return nullptr;
}

void SystemReleaseContext(void* module, uintptr_t window, void* context)
{
    (void)module;
    (void)window;
    (void)context;
}

// Negative means failure; 0 would read as an empty result string.
int32_t SystemReadResult(void* module, void* context, uint16_t* buffer, uint32_t bytes)
{
    (void)module;
    (void)context;
    (void)buffer;
    (void)bytes;
    return -1;
}

const VPlatformImeFunctions kSystem = {SystemLoad,       SystemUnload,         SystemInputLanguage,
                                       SystemGetContext, SystemReleaseContext, SystemReadResult};

VPlatformImeFunctions g_functions = kSystem;
} // namespace

const VPlatformImeFunctions& VPlatformIme::Functions()
{
    return g_functions;
}

void VPlatformIme::SetFunctions(const VPlatformImeFunctions* functions)
{
    // The whole table is replaced, so a caller's table needs every entry it expects to be called.
    g_functions = functions ? *functions : kSystem;
}

const VPlatformImeFunctions& VPlatformIme::SystemFunctions()
{
    return kSystem;
}
