#pragma once

#include <cstdint>

#include "kernel/text/VString.h"
#include "loader/states/QvxState.h"

// A file a load asks for: a movie (kind 0), an import or an image, named by `url`, which
// a relative name resolves against `basePath` (may be null).
struct QvxFileLocation
{
    uint32_t kind = 0;
    const char* url = nullptr;
    const char* basePath = nullptr;
};

// Builds the URLs of the files a load opens (state id 11), put in by a host that keeps
// its files elsewhere than the file system's paths. Without one the default rule holds.
class QvxUrlBuilder : public QvxState
{
public:
    QvxUrlBuilder() : QvxState(kQvxStateUrlBuilder) {}

    virtual VString BuildUrl(const QvxFileLocation& location) = 0;

protected:
    ~QvxUrlBuilder() override = default;
};

// Whether a name is absolute: empty, starting with '/' or '\', or holding a ':' followed
// directly by '/' or '\' before any other separator ("c:\", "file://").
bool Qvx_IsAbsolutePath(const char* name);

// The default URL rule: a relative name joined to a non-empty base path, with "/" between
// them unless the base ends in '/' or '\'; any other name as it is.
VString Qvx_BuildUrlDefault(const QvxFileLocation& location);

// The directory part of a URL, up to and including its last '/' or '\'; empty without one.
VString Qvx_TrimToDirectory(const char* url);

// Whether a name begins with a drive letter ("c:x.tga", "C:\\x"): the one use of ':' that
// leaves a directory on some system. The converter refuses such names for the files it
// writes and the loader for the files it reads, so every name written can be read back;
// any other ':' is an ordinary character of a file name.
bool Qvx_HasDriveLetter(const char* name);

// Whether a file name that a movie gives stays inside the movie's directory: not empty,
// not absolute, no drive letter, and no ".." component.
bool Qvx_IsConfinedFileName(const char* name);
