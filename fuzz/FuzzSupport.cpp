#include "fuzz/FuzzSupport.h"

#include <cstring>

int32_t FuzzInputFile::ReadBytes(void* buffer, int32_t count)
{
    if (count < 0)
        return -1;
    const int64_t left = m_size - m_position;
    const int32_t n = left <= 0 ? 0 : left < count ? int32_t(left) : count;
    if (n > 0)
        memcpy(buffer, m_data + m_position, size_t(n));
    m_position += n;
    return n;
}

int64_t FuzzInputFile::Skip(int64_t count)
{
    const int64_t before = m_position;
    return SetPosition64(count, kFileOriginCurrent) < 0 ? -1 : m_position - before;
}

int64_t FuzzInputFile::SetPosition64(int64_t offset, int origin)
{
    const int64_t base = origin == kFileOriginStart ? 0 : origin == kFileOriginCurrent ? m_position : m_size;
    if (offset < -base)
        return -1;
    m_position = base + offset;
    return m_position;
}

void FormattingLog::LogMessageVarg(uint32_t, const char* format, va_list args)
{
    char buffer[kMessageBufferSize];
    FormatMessage(buffer, format, args);
    FuzzCheck(strlen(buffer) < kMessageBufferSize);
}
