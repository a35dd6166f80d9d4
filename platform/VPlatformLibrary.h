#pragma once

// A shared object loaded at run time. It is never unloaded: objects and functions it
// handed out stay usable until the process ends, whoever still holds them.
class VPlatformLibrary
{
public:
    // A function found in the library; cast to its real type before calling.
    using Function = void (*)();

    VPlatformLibrary() = default;
    VPlatformLibrary(const VPlatformLibrary&) = delete;
    VPlatformLibrary& operator=(const VPlatformLibrary&) = delete;

    // Loads the library at `path` with every symbol resolved now, so a library that
    // misses one fails here rather than in the middle of a call. A bare name (no
    // separator) names a file in the working directory when one exists there, and is
    // otherwise looked for where the system finds its libraries. A library loaded before
    // by this object stays loaded. False with GetError() set on failure.
    bool Open(const char* path);
    bool IsOpen() const { return m_handle != nullptr; }

    // The exported function of that name, or null (with GetError() set).
    Function FindFunction(const char* name);

    // The system's text for the last failure of this object; empty when none.
    const char* GetError() const { return m_error; }

private:
    void SetError(const char* text);

    void* m_handle = nullptr;
    char m_error[512] = {};
};
