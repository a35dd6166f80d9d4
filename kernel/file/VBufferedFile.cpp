/*
 * Puts one buffer between a caller and a wrapped file, used for reading ahead or for delaying
 * writes depending on m_mode, never both at once. While reading, the buffer holds the m_valid
 * bytes that end at m_knownPosition, the wrapped file's own position, and m_place marks how far
 * the caller has got. While writing, the first m_place bytes are still owed to the file.
 * EmptyBuffer settles either state, so changes of mode and most operations on the wrapped file go
 * through it first.
 */
#include "kernel/file/VBufferedFile.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"

VBufferedFile::VBufferedFile(VFile* file) : VFileWrapper(file)
{
    m_buffer = static_cast<uint8_t*>(VMemory::GlobalHeap->AllocAligned(kBufferSize, 32));
    m_knownPosition = m_file ? m_file->GetPosition64() : 0;
}

// The base class is destroyed after this body, so m_file can still take pending bytes here.
VBufferedFile::~VBufferedFile()
{
    if (m_file)
        EmptyBuffer();
    if (m_buffer)
        VMemory::GlobalHeap->Free(m_buffer);
}

void VBufferedFile::RetakePosition() { m_knownPosition = m_file ? m_file->GetPosition64() : -1; }

// Brings the wrapped file to the caller's position: unread bytes are given back by seeking
// backwards, pending bytes are written out. The buffer ends empty even when that fails, and m_mode
// is left for the caller to change.
bool VBufferedFile::EmptyBuffer()
{
    bool ok = true;
    if (m_mode == kModeReading)
    {
        int32_t unread = m_valid - m_place;
        if (unread > 0)
        {
            m_knownPosition = m_file->SetPosition64(-int64_t(unread), kFileOriginCurrent);
            if (m_knownPosition < 0)
                RetakePosition();
        }
    }
    else if (m_mode == kModeWriting && m_place > 0)
    {
        int32_t written = m_file->WriteBytes(m_buffer, m_place);
        if (written > 0)
            m_knownPosition += written;
        if (written != m_place)
        {
            // A short write without an error code from the file is still recorded, as
            // kFileErrorIO. The error sticks, so later flushes and the close report it too.
            int32_t error = m_file->GetLastError();
            m_writeError = error != kFileErrorNone ? error : kFileErrorIO;
            ok = false;
        }
    }
    m_place = 0;
    m_valid = 0;
    return ok;
}

// Call only when every buffered byte has been consumed, because the old contents are overwritten
// without a seek back. A failed read counts as zero bytes.
void VBufferedFile::Refill()
{
    int32_t got = m_file->ReadBytes(m_buffer, kBufferSize);
    if (got < 0)
        got = 0;
    m_place = 0;
    m_valid = got;
    m_knownPosition += got;
}

// A delayed write can fail long after the WriteBytes call that accepted its bytes, so the stored
// error takes precedence over the file's current one.
int32_t VBufferedFile::GetLastError()
{
    if (m_writeError != kFileErrorNone)
        return m_writeError;
    return VFileWrapper::GetLastError();
}

int32_t VBufferedFile::ReadBytes(void* buffer, int32_t count)
{
    if (!m_file || count < 0)
        return -1;
    if (m_mode != kModeReading)
    {
        if (!m_buffer)
        {
            int32_t got = m_file->ReadBytes(buffer, count);
            if (got > 0)
                m_knownPosition += got;
            return got;
        }
        EmptyBuffer();
        m_mode = kModeReading;
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    // Right after a change of mode m_valid and m_place are both 0, so nothing is served from the
    // buffer.
    int32_t served = m_valid - m_place < count ? m_valid - m_place : count;
    memcpy(out, m_buffer + m_place, size_t(served));
    m_place += served;
    if (served == count)
        return count;

    int32_t rest = count - served;
    if (rest > kDirectThreshold)
    {
        int32_t got = m_file->ReadBytes(out + served, rest);
        if (got <= 0)
            return served;
        m_knownPosition += got;
        // Nothing is unread here, so this only resets the counters. Old m_valid bytes would
        // otherwise be taken for those just before the new m_knownPosition, and a short seek back
        // would land on wrong data.
        EmptyBuffer();
        return served + got;
    }
    // One refill at most, so the result can be less than count.
    Refill();
    int32_t more = m_valid < rest ? m_valid : rest;
    memcpy(out + served, m_buffer, size_t(more));
    m_place = more;
    return served + more;
}

int32_t VBufferedFile::WriteBytes(const void* bytes, int32_t count)
{
    if (!m_file || count < 0)
        return -1;
    if (m_mode != kModeWriting)
    {
        if (!m_buffer)
            return m_file->WriteBytes(bytes, count);
        EmptyBuffer();
        if (!m_file->CanWrite())
            return m_file->WriteBytes(bytes, count);
        m_mode = kModeWriting;
    }
    if (count <= kBufferSize - m_place)
    {
        memcpy(m_buffer + m_place, bytes, size_t(count));
        m_place += count;
        return count;
    }
    if (!EmptyBuffer())
        return -1;
    // The buffer is empty now, so this copy relies on kDirectThreshold not exceeding kBufferSize.
    if (count <= kDirectThreshold)
    {
        memcpy(m_buffer, bytes, size_t(count));
        m_place = count;
        return count;
    }
    int32_t written = m_file->WriteBytes(bytes, count);
    if (written > 0)
        m_knownPosition += written;
    return written;
}

int64_t VBufferedFile::GetPosition64()
{
    if (!m_file)
        return -1;
    if (m_mode == kModeReading)
        return m_knownPosition - (m_valid - m_place);
    int64_t position = m_file->GetPosition64();
    if (m_mode == kModeWriting && position != -1)
        position += m_place;
    return position;
}

int64_t VBufferedFile::GetSize64()
{
    if (!m_file)
        return -1;
    int64_t size = m_file->GetSize64();
    if (m_mode == kModeWriting && size != -1)
    {
        // Pending bytes may reach past the end: size 100, file position 90 and 30 pending bytes
        // give 120.
        int64_t position = m_file->GetPosition64();
        if (position != -1 && position + m_place > size)
            size = position + m_place;
    }
    return size;
}

int64_t VBufferedFile::GetRemaining()
{
    if (!m_file)
        return 0;
    int64_t remaining = m_file->GetRemaining();
    if (m_mode == kModeReading)
        remaining += m_valid - m_place;
    else if (m_mode == kModeWriting)
        remaining -= m_place;
    // Pending bytes that extend the file can make the difference negative, which counts as nothing
    // remaining.
    return remaining < 0 ? 0 : remaining;
}

int64_t VBufferedFile::Skip(int64_t count)
{
    if (!m_file)
        return -1;
    if (count < 0)
    {
        int64_t before = GetPosition64();
        int64_t after = SetPosition64(count, kFileOriginCurrent);
        return before < 0 || after < 0 ? -1 : after - before;
    }
    int64_t taken = 0;
    if (m_mode == kModeReading)
    {
        int32_t unread = m_valid - m_place;
        taken = count < unread ? count : unread;
        m_place += int32_t(taken);
    }
    else if (m_mode == kModeWriting)
    {
        EmptyBuffer();
    }
    if (taken == count)
        return taken;
    int64_t moved = m_file->Skip(count - taken);
    if (moved == -1)
        return taken > 0 ? taken : -1;
    m_knownPosition += moved;
    // Everything buffered was taken, so nothing is given back here.
    EmptyBuffer();
    return taken + moved;
}

int64_t VBufferedFile::SetPosition64(int64_t offset, int origin)
{
    if (!m_file)
        return -1;
    if (m_mode == kModeReading && origin != kFileOriginEnd)
    {
        int64_t bufferStart = m_knownPosition - m_valid;
        int64_t target = origin == kFileOriginStart ? offset : bufferStart + m_place + offset;
        // With the buffer covering 800 to 1000 and the caller at 850, an offset of -30 gives
        // target 820 and m_place 20, with no file access. A target equal to m_knownPosition is
        // also accepted: it leaves nothing unread, so the next read refills.
        if (target >= bufferStart && target <= m_knownPosition)
        {
            m_place = int32_t(target - bufferStart);
            return target;
        }
        // Outside the buffer: drop it without seeking back, then go to the absolute target.
        m_place = 0;
        m_valid = 0;
        m_knownPosition = m_file->SetPosition64(target, kFileOriginStart);
        if (m_knownPosition < 0)
        {
            RetakePosition();
            return -1;
        }
        return m_knownPosition;
    }
    EmptyBuffer();
    int64_t result = m_file->SetPosition64(offset, origin);
    if (result < 0)
        RetakePosition();
    else
        m_knownPosition = result;
    return result;
}

bool VBufferedFile::FlushBuffers()
{
    if (!m_file)
        return false;
    EmptyBuffer();
    bool flushed = m_file->FlushBuffers();
    return flushed && m_writeError == kFileErrorNone;
}

bool VBufferedFile::Resize(int64_t size)
{
    if (!m_file)
        return false;
    EmptyBuffer();
    return m_file->Resize(size);
}

VFileCloseResult VBufferedFile::CloseFile()
{
    if (!m_file)
        return VFileCloseResult::NotOpen;
    if (m_mode == kModeReading)
    {
        // Unread bytes are dropped without seeking back: the file is going away.
        m_place = 0;
        m_valid = 0;
        m_mode = kModeNone;
    }
    else if (m_mode == kModeWriting)
    {
        EmptyBuffer();
    }
    VFileCloseResult result = m_file->CloseFile();
    // A write error recorded earlier makes the close fail even if the wrapped file closed well.
    if (m_writeError != kFileErrorNone)
        return VFileCloseResult::Failed;
    return result;
}
