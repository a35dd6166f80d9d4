/*
 * Gathers small writes in memory and hands them to the wrapped file as larger blocks. Two
 * positions are kept apart: m_position is where the caller stands, m_wrappedPosition where the
 * wrapped file stands, with -1 for unknown. A seek moves just the first, and PlaceWrapped brings
 * the second along before a transfer. Reads, flushes, resizes and closing run WriteWindow first,
 * because the wrapped file lacks the pending bytes until then. Once a window write fails,
 * m_writeError makes later reads and writes fail too.
 */
#include "tool/run/BufferedOutputFile.h"

#include <cstring>

#include "kernel/containers/VContainerPolicies.h"

BufferedOutputFile::BufferedOutputFile(VFile* file) : VFileWrapper(file) {}

BufferedOutputFile::~BufferedOutputFile()
{
    // Closing writes the window; the wrapped file would otherwise close without it.
    if (IsOpen())
        CloseFile();
    FreeWindow();
}

bool BufferedOutputFile::GrowWindow(uint32_t room)
{
    static constexpr VAllocInfo kInfo{2};
    // When this fails, m_window and m_room stay unchanged, since WriteBytes then still writes the
    // pending bytes out from them.
    void* grown = m_window ? VContainerMemory::Realloc(m_window, m_room, room, 1)
                           : VContainerMemory::AllocGlobal(room, 1, &kInfo);
    if (!grown)
        return false;
    m_window = static_cast<uint8_t*>(grown);
    m_room = room;
    return true;
}

void BufferedOutputFile::FreeWindow()
{
    if (m_window)
        VContainerMemory::Free(m_window);
    m_window = nullptr;
    m_room = 0;
}

int32_t BufferedOutputFile::GetLastError()
{
    if (m_writeError != kFileErrorNone)
        return m_writeError;
    return VFileWrapper::GetLastError();
}

int64_t BufferedOutputFile::GetPosition64() { return IsOpen() ? m_position : -1; }

int64_t BufferedOutputFile::GetSize64() { return IsOpen() ? m_size : -1; }

int64_t BufferedOutputFile::GetRemaining()
{
    if (!IsOpen())
        return 0;
    // A seek may leave the position beyond the end, which counts as nothing remaining, not as a
    // negative number.
    return m_size > m_position ? m_size - m_position : 0;
}

bool BufferedOutputFile::PlaceWrapped(int64_t position)
{
    if (m_wrappedPosition == position)
        return true;
    if (m_file->SetPosition64(position, kFileOriginStart) != position)
    {
        // No valid position equals -1, so the next call has to seek again.
        m_wrappedPosition = -1;
        return false;
    }
    m_wrappedPosition = position;
    return true;
}

bool BufferedOutputFile::WriteWindow()
{
    const uint32_t length = m_length;
    if (length == 0)
        return m_writeError == kFileErrorNone;
    const bool placed = m_writeError == kFileErrorNone && PlaceWrapped(m_windowStart);
    const int32_t written = placed ? m_file->WriteBytes(m_window, int32_t(length)) : -1;
    // The window is emptied even on failure: its bytes are dropped, not retried, and the kept
    // error answers for them.
    m_length = 0;
    if (m_writeError != kFileErrorNone)
        return false;
    // A short write counts as a failure too, even when the wrapped file reports no error of its
    // own.
    if (written != int32_t(length))
    {
        const int32_t error = m_file->GetLastError();
        m_writeError = error != kFileErrorNone ? error : kFileErrorIO;
        m_wrappedPosition = -1;
        return false;
    }
    m_wrappedPosition = m_windowStart + length;
    return true;
}

int32_t BufferedOutputFile::WriteBytes(const void* bytes, int32_t count)
{
    if (!IsOpen() || !CanWrite() || count < 0 || (count > 0 && !bytes) || m_writeError != kFileErrorNone)
        return -1;
    if (count == 0)
        return 0;
    // With 100 bytes held from offset 0, a write at 100 continues the window and one at 4 patches
    // it. One at 101 would leave an unset byte between, so the window goes out first.
    const int64_t windowEnd = m_windowStart + int64_t(m_length);
    // The window takes bytes that continue or overwrite it and stay within its reach.
    const bool fits = m_length == 0 || (m_position >= m_windowStart && m_position <= windowEnd &&
                                               m_position + count <= m_windowStart + int64_t(kWindow));
    if (!fits && !WriteWindow())
        return -1;
    if (m_length == 0)
        m_windowStart = m_position;

    const uint64_t offset = uint64_t(m_position - m_windowStart);
    const uint64_t needed = offset + uint64_t(count);
    bool buffered = needed <= kWindow;
    if (buffered && needed > m_room)
    {
        // Small outputs keep a small window; a large one doubles up to the limit.
        uint64_t room = m_room < 16384 ? 16384 : uint64_t(m_room) * 2;
        // With no room yet and 20000 bytes needed, 16384 doubles once to 32768.
        while (room < needed)
            room *= 2;
        if (room > kWindow)
            room = kWindow;
        buffered = GrowWindow(uint32_t(room));
    }
    if (buffered)
    {
        std::memcpy(m_window + offset, bytes, size_t(count));
        // A patch inside the window must not shorten it: 4 bytes at offset 4 of 100 leave the
        // length at 100.
        if (needed > m_length)
            m_length = uint32_t(needed);
    }
    else
    {
        // Too large for the window (or no memory for it): straight to the file.
        if (!WriteWindow() || m_writeError != kFileErrorNone || !PlaceWrapped(m_position))
            return -1;
        const int32_t written = m_file->WriteBytes(bytes, count);
        if (written < 0)
        {
            m_wrappedPosition = -1;
            return -1;
        }
        m_wrappedPosition = m_position + written;
        // The wrapped file may take fewer bytes than asked, and the position and size advance by
        // that number.
        count = written;
    }
    m_position += count;
    if (m_position > m_size)
        m_size = m_position;
    return count;
}

int32_t BufferedOutputFile::ReadBytes(void* buffer, int32_t count)
{
    if (!IsOpen() || count < 0)
        return -1;
    if (!WriteWindow() || !PlaceWrapped(m_position))
        return -1;
    const int32_t got = m_file->ReadBytes(buffer, count);
    if (got > 0)
    {
        m_position += got;
        m_wrappedPosition = m_position;
    }
    return got;
}

int64_t BufferedOutputFile::SetPosition64(int64_t offset, int origin)
{
    if (!IsOpen())
        return -1;
    int64_t base = 0;
    if (origin == kFileOriginCurrent)
        base = m_position;
    else if (origin == kFileOriginEnd)
        base = m_size;
    else if (origin != kFileOriginStart)
        return -1;
    // Refuses a target before the start of the file, and tests the upper limit by subtraction so
    // that the sum cannot overflow.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset))
        return -1;
    m_position = base + offset;
    return m_position;
}

int64_t BufferedOutputFile::Skip(int64_t count)
{
    const int64_t before = m_position;
    const int64_t after = SetPosition64(count, kFileOriginCurrent);
    return after < 0 ? -1 : after - before;
}

bool BufferedOutputFile::FlushBuffers()
{
    if (!IsOpen())
        return false;
    const bool written = WriteWindow();
    // The wrapped file is flushed first in the expression, so that this happens even when the
    // window could not be written.
    return m_file->FlushBuffers() && written;
}

bool BufferedOutputFile::Resize(int64_t size)
{
    if (!IsOpen() || size < 0 || !WriteWindow())
        return false;
    // Forgotten before the call, so that a failed resize also forces a seek before the next
    // transfer.
    m_wrappedPosition = -1;
    if (!m_file->Resize(size))
        return false;
    m_size = size;
    return true;
}

VFileCloseResult BufferedOutputFile::CloseFile()
{
    if (!IsOpen())
        return VFileCloseResult::NotOpen;
    const bool written = WriteWindow();
    // The wrapped file is closed even after a failed window write; that failure then overrides its
    // result.
    const VFileCloseResult result = m_file->CloseFile();
    m_length = 0;
    FreeWindow();
    if (!written)
        return VFileCloseResult::Failed;
    return result;
}
