/*
 * Start runs the whole search at once and holds the matched paths; Next steps m_next through them,
 * and Close frees them.
 */
#include "platform/VPlatformFileSearch.h"

#include <glob.h>
#include <string.h>

static_assert(sizeof(glob_t) <= 128, "glob_t does not fit the opaque storage");

static glob_t* AsGlob(void* p) { return static_cast<glob_t*>(p); }

VPlatformFileSearch::VPlatformFileSearch() {}

VPlatformFileSearch::~VPlatformFileSearch() { Close(); }

bool VPlatformFileSearch::Start(const char* pattern)
{
    Close();
    if (!pattern)
        return false;
    glob_t* g = AsGlob(m_storage);
    memset(g, 0, sizeof(*g));
    // GLOB_MARK ends directory names with '/', which is how they are told apart without
    // a second look at the file system.
    int result = glob(pattern, GLOB_MARK | GLOB_BRACE, nullptr, g);
    if (result != 0)
    {
        // A failed glob may leave partial results, and Close would not free them because m_open is
        // still false.
        globfree(g);
        return false;
    }
    m_open = true;
    m_next = 0;
    return true;
}

const char* VPlatformFileSearch::Next()
{
    if (!m_open)
        return nullptr;
    glob_t* g = AsGlob(m_storage);
    while (m_next < g->gl_pathc)
    {
        const char* path = g->gl_pathv[m_next++];
        size_t length = strlen(path);
        // A marked "sub/" is skipped and "a.txt" returned, so Next may answer null at once after a
        // successful Start.
        if (length > 0 && path[length - 1] != '/')
            return path;
    }
    return nullptr;
}

void VPlatformFileSearch::Close()
{
    if (m_open)
    {
        globfree(AsGlob(m_storage));
        m_open = false;
    }
    m_next = 0;
}
