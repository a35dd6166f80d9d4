/*
 * Clamps reads and skips to the bytes left before m_end, measured from the wrapped file's own
 * position.
 */
#include "loader/tags/QvxTagBodyFile.h"

int32_t QvxTagBodyFile::ReadBytes(void* buffer, int32_t count)
{
    if (!m_file || count < 0)
        return -1;
    int64_t left = GetRemaining();
    // Here left is smaller than count, so it fits an int32_t: with 10 bytes left, a request for 20
    // becomes 10.
    if (int64_t(count) > left)
        count = int32_t(left);
    if (count == 0)
        return 0;
    return m_file->ReadBytes(buffer, count);
}

int64_t QvxTagBodyFile::Skip(int64_t count)
{
    if (!m_file)
        return -1;
    int64_t left = GetRemaining();
    if (count > left)
        count = left;
    return m_file->Skip(count);
}

int64_t QvxTagBodyFile::GetRemaining()
{
    if (!m_file)
        return 0;
    int64_t position = m_file->GetPosition64();
    if (position < 0 || position >= m_end)
        return 0;
    return m_end - position;
}
