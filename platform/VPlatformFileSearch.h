#pragma once

#include <cstddef>

// Lists the files that match a wildcard pattern ('*', '?', '[...]' and '{a,b}'), the
// system's shell rules. Directories are never listed. Paths come back as the pattern
// spells its directory part, so a relative pattern gives relative paths.
class VPlatformFileSearch
{
public:
    VPlatformFileSearch();
    ~VPlatformFileSearch();
    VPlatformFileSearch(const VPlatformFileSearch&) = delete;
    VPlatformFileSearch& operator=(const VPlatformFileSearch&) = delete;

    // Starts a new search, dropping the results of an earlier one. False when nothing
    // matches or the pattern cannot be read.
    bool Start(const char* pattern);
    // The next matching file, in name order; null after the last. The text stays valid
    // until the next Start or the end of the search object.
    const char* Next();
    void Close();

private:
    alignas(16) unsigned char m_storage[128];
    bool m_open = false;
    size_t m_next = 0;
};
