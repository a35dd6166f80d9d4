/*
 * Implements a file over a byte vector, with one position shared by reads, writes and seeks. Calls
 * are logged before they are checked, so refused ones show up in the counters too. Closing keeps
 * the bytes and the position for the test to inspect.
 */
#include "tests/support/MemoryFile.h"

#include <cstring>

int32_t MemoryFile::WriteBytes(const void* bytes, int32_t count)
{
    writes.push_back(count);
    if (!m_open || !m_writable || count < 0)
        return -1;
    int64_t put = count;
    // The limit is a budget across writes. With 10, two writes of 6 put 6 and then 4, the second
    // setting the error; later ones put 0.
    if (writeLimit >= 0 && put > writeLimit)
    {
        put = writeLimit;
        m_error = writeFailureCode;
    }
    writeLimit = writeLimit >= 0 ? writeLimit - put : writeLimit;
    // Writing after a seek past the end fills the gap with zeros.
    if (m_position + put > int64_t(m_bytes.size()))
        m_bytes.resize(size_t(m_position + put));
    if (put > 0)
        memcpy(m_bytes.data() + m_position, bytes, size_t(put));
    m_position += put;
    return int32_t(put);
}

int32_t MemoryFile::ReadBytes(void* buffer, int32_t count)
{
    reads.push_back(count);
    if (!m_open || count < 0)
        return -1;
    int64_t available = int64_t(m_bytes.size()) - m_position;
    // The position may lie past the end after a seek or a shrink; the negative remainder then
    // reads as 0 bytes.
    int64_t got = available < count ? (available > 0 ? available : 0) : count;
    if (got > 0)
        memcpy(buffer, m_bytes.data() + m_position, size_t(got));
    m_position += got;
    return int32_t(got);
}

int64_t MemoryFile::Skip(int64_t count)
{
    int64_t before = m_position;
    // Goes through SetPosition64, so a skip also counts as a seek.
    return SetPosition64(count, kFileOriginCurrent) < 0 ? -1 : m_position - before;
}

int64_t MemoryFile::GetRemaining()
{
    int64_t left = int64_t(m_bytes.size()) - m_position;
    return left > 0 ? left : 0;
}

int64_t MemoryFile::SetPosition64(int64_t offset, int origin)
{
    ++seeks;
    if (!m_open)
        return -1;
    int64_t base = origin == kFileOriginStart ? 0 : origin == kFileOriginCurrent ? m_position : int64_t(m_bytes.size());
    if (base + offset < 0)
        return -1;
    m_position = base + offset;
    return m_position;
}

bool MemoryFile::Resize(int64_t size)
{
    if (!m_open || size < 0)
        return false;
    m_bytes.resize(size_t(size));
    return true;
}

VFileCloseResult MemoryFile::CloseFile()
{
    if (!m_open)
        return VFileCloseResult::NotOpen;
    m_open = false;
    return VFileCloseResult::Closed;
}
