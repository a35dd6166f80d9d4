/*
 * Loads a shared object with the dynamic loader and looks up its functions by name. Open must
 * succeed before FindFunction can; both leave the outcome in one error buffer, emptied on success.
 */
#include "platform/VPlatformLibrary.h"

#include <dlfcn.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

void VPlatformLibrary::SetError(const char* text)
{
    if (!text)
        text = "";
    // strncpy writes no terminator when the text fills the space, hence the next line; 511
    // characters are kept at most.
    strncpy(m_error, text, sizeof(m_error) - 1);
    m_error[sizeof(m_error) - 1] = 0;
}

bool VPlatformLibrary::Open(const char* path)
{
    if (!path || !path[0])
    {
        SetError("no library path given");
        return false;
    }
    // The converter's users name plug-ins as files; the loader would look for a bare name
    // only on the library path and never in the working directory.
    std::string file = path;
    struct stat info;
    if (!strchr(path, '/') && stat(path, &info) == 0 && S_ISREG(info.st_mode))
        file = std::string("./") + path;

    dlerror();
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        SetError(dlerror());
        return false;
    }
    // Reached only on success, so a failed Open leaves an earlier library in use.
    m_handle = handle;
    SetError("");
    return true;
}

VPlatformLibrary::Function VPlatformLibrary::FindFunction(const char* name)
{
    if (!m_handle)
    {
        SetError("no library is loaded");
        return nullptr;
    }
    if (!name)
        name = "";
    // Clears any older error, so the text read after dlsym belongs to this lookup.
    dlerror();
    void* symbol = dlsym(m_handle, name);
    const char* error = dlerror();
    if (!symbol)
    {
        SetError(error ? error : "the symbol has no address");
        return nullptr;
    }
    SetError("");
    return reinterpret_cast<Function>(symbol);
}
