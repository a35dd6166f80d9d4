#pragma once

#include <cstdint>

// The system's input-method services the movie root's built-in IME handling uses: the
// IME module (loaded once per movie root), the input language of the calling thread and
// the result string of a window's composition. Linux has none of them: the module does
// not load and reports "module not found" (0x7E); real input methods there belong to the
// host's IME handler.
//
// The services are one table of functions so that tests can put a scripted IME in
// place of the system's.
struct VPlatformImeFunctions
{
    // Loads the module; false with the system's error code in `error` on failure.
    bool (*load)(void** module, uint32_t* error);
    void (*unload)(void* module);
    // The language id of the calling thread's keyboard layout (0x412 Korean).
    uint32_t (*inputLanguage)();
    // The input context of a window; null when there is none.
    void* (*getContext)(void* module, uintptr_t window);
    void (*releaseContext)(void* module, uintptr_t window, void* context);
    // The composition's result string: with a null buffer its length in bytes; else
    // copies at most `bytes` bytes and answers the bytes copied. Negative on failure
    // (-1, -2).
    int32_t (*readResult)(void* module, void* context, uint16_t* buffer, uint32_t bytes);
};

class VPlatformIme
{
public:
    static constexpr uint32_t kErrorModuleNotFound = 0x7E;
    static constexpr uint32_t kLanguageKorean = 0x412;

    // The table in use.
    static const VPlatformImeFunctions& Functions();
    // Replaces the table (copied); null restores the system's.
    static void SetFunctions(const VPlatformImeFunctions* functions);
    // The system's own table.
    static const VPlatformImeFunctions& SystemFunctions();
};
