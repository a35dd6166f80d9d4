#include "loader/loading/QvxReadConfinement.h"

#include <string>

#include "loader/loading/QvxUrl.h"
#include "loader/states/QvxLogState.h"
#include "platform/VPlatformFile.h"
#include "platform/VPlatformPath.h"

namespace
{
bool StartsWithSeparator(const char* name) { return name[0] == '/' || name[0] == '\\'; }

// A name the URL rule takes as absolute for its scheme ("file://", "http://"), not for a
// leading separator.
bool IsSchemeUrl(const char* name)
{
    return *name && !StartsWithSeparator(name) && Qvx_IsAbsolutePath(name);
}
} // namespace

QvxReadConfinement::QvxReadConfinement(const char* directory, bool confined)
    : m_directory(directory ? directory : ""), m_active(true), m_confined(confined)
{
}

const char* QvxReadConfinement::Refusal(const char* name, const char* url) const
{
    if (m_confined)
    {
        // The default opener reads no URL; one naming another place is refused outright,
        // whatever the working directory makes of its spelling.
        if (IsSchemeUrl(name))
            return "is a URL, not a file in the movie's directory";
        if (Qvx_HasDriveLetter(name))
            return "is an absolute path outside the movie's directory";
        std::string directory;
        std::string file;
        if (!VPlatformPath::Resolve(m_directory.IsEmpty() ? "." : m_directory.ToCStr(), &directory))
            return "cannot be placed: the movie's directory cannot be found";
        if (!VPlatformPath::Resolve(url, &file))
            return "cannot be followed to a file in the movie's directory";
        if (!VPlatformPath::IsInside(file, directory))
        {
            if (StartsWithSeparator(name))
                return "is an absolute path outside the movie's directory";
            // By its spelling alone the path stays inside: a link on the way leads out.
            const std::string spelledDirectory =
                VPlatformPath::Spelled(m_directory.IsEmpty() ? "." : m_directory.ToCStr());
            if (VPlatformPath::IsInside(VPlatformPath::Spelled(url), spelledDirectory))
                return "leads out of the movie's directory through a link";
            return "leaves the movie's directory";
        }
    }
    switch (VPlatformFile::GetKind(url, true, nullptr))
    {
    case VPlatformFile::Kind::Directory: return "is a directory";
    case VPlatformFile::Kind::Other: return "is not a regular file";
    default: return nullptr;
    }
}

bool QvxReadConfinement::Admits(const char* name, const char* url, QvxLogState* log) const
{
    if (!m_active || !url || !*url)
        return true;
    const char* reason = Refusal(name ? name : "", url);
    if (!reason)
        return true;
    QvxLogState::LogError(log, "Error: '%s' %s, not loaded\n", name ? name : "", reason);
    return false;
}
