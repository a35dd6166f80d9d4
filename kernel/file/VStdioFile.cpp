/*
 * Carries out file operations on a platform stream and maps its errors to file error codes.
 * m_lastOperation remembers the direction of the last transfer, because a C stream open for update
 * needs a flush or a seek between writing and reading; ReadBytes and WriteBytes insert it, and
 * moving through Skip or SetPosition64 clears the record. A null m_stream means that nothing is
 * open.
 */
#include "kernel/file/VStdioFile.h"

static int32_t ErrorCode(VPlatformFile::Error error)
{
    switch (error)
    {
    case VPlatformFile::Error::None: return kFileErrorNone;
    case VPlatformFile::Error::NotFound: return kFileErrorNotFound;
    case VPlatformFile::Error::AccessDenied: return kFileErrorAccessDenied;
    case VPlatformFile::Error::DiskFull: return kFileErrorDiskFull;
    // IoError and any value not listed end as 4099.
    case VPlatformFile::Error::IoError: break;
    }
    return kFileErrorIO;
}

const char* VStdioFile::ModeForFlags(uint32_t flags)
{
    // The order of the tests decides: truncate wins over create, and create over write. Flags 0xB
    // (read, write, create) give "a+b", where writes land at the end whatever the position; 0x2
    // alone gives "r+b", which needs an existing file and also allows reading.
    bool read = flags & kFileOpenRead;
    if (flags & kFileOpenTruncate)
        return read ? "w+b" : "wb";
    if (flags & kFileOpenCreate)
        return read ? "a+b" : "ab";
    if (flags & kFileOpenWrite)
        return "r+b";
    return "rb";
}

VStdioFile* VStdioFile::Create(const char* path, uint32_t flags, int mode)
{
    (void)mode;
    return new VStdioFile(path, flags);
}

bool VStdioFile::GetFileStat(VFileStat* out, const char* path)
{
    VPlatformFile::Status status;
    // On failure `out` is left untouched.
    if (!VPlatformFile::GetStatus(path, &status))
        return false;
    out->modifyTime = status.modifyTime;
    out->accessTime = status.accessTime;
    out->size = status.size;
    return true;
}

VStdioFile::VStdioFile(const char* path, uint32_t flags) : m_path(path), m_flags(flags)
{
    if (!path)
    {
        m_error = kFileErrorNotFound;
        return;
    }
    VPlatformFile::Error error;
    m_stream = VPlatformFile::Open(path, ModeForFlags(flags), &error);
    m_error = ErrorCode(error);
    // A stream opened for appending may start at its end; this makes reading begin at 0.
    if (m_stream)
        VPlatformFile::Seek(m_stream, 0, kFileOriginStart, &error);
}

VStdioFile* VStdioFile::Adopt(VPlatformFile::Handle* stream, const char* path, uint32_t flags)
{
    VStdioFile* file = new VStdioFile(stream, path, flags);
    // The stream is owned from the call on, so it is closed here when no file object exists to do
    // it later.
    if (!file && stream)
    {
        VPlatformFile::Error error;
        VPlatformFile::Close(stream, &error);
    }
    return file;
}

VStdioFile::VStdioFile(VPlatformFile::Handle* stream, const char* path, uint32_t flags)
    : m_path(path), m_stream(stream), m_flags(flags)
{
    if (!m_stream)
        m_error = kFileErrorNotFound;
}

VStdioFile::~VStdioFile()
{
    if (m_stream)
    {
        // The outcome is dropped; whoever needs to know about a failed close calls CloseFile
        // first.
        VPlatformFile::Error error;
        VPlatformFile::Close(m_stream, &error);
    }
}

void VStdioFile::SetError(VPlatformFile::Error error) { m_error = ErrorCode(error); }

int64_t VStdioFile::GetPosition64()
{
    if (!m_stream)
        return -1;
    VPlatformFile::Error error;
    int64_t position = VPlatformFile::Tell(m_stream, &error);
    // Only a failure is recorded, so a success leaves an earlier error standing.
    if (position < 0)
        SetError(error);
    return position;
}

int64_t VStdioFile::GetSize64()
{
    if (!m_stream)
        return -1;
    VPlatformFile::Error error;
    // The size is found by moving to the end, so the position is remembered and restored
    // afterwards.
    int64_t position = VPlatformFile::Tell(m_stream, &error);
    if (position < 0)
        return -1;
    // Pending writes must reach the stream before its end is measured.
    if (!VPlatformFile::Seek(m_stream, 0, kFileOriginEnd, &error))
        return -1;
    int64_t size = VPlatformFile::Tell(m_stream, &error);
    VPlatformFile::Seek(m_stream, position, kFileOriginStart, &error);
    // A seek lets the next operation go either way.
    m_lastOperation = kNone;
    return size;
}

int32_t VStdioFile::WriteBytes(const void* bytes, int32_t count)
{
    if (!m_stream || count < 0)
        return -1;
    VPlatformFile::Error error;
    // A seek by 0 leaves the position alone and only permits the change from reading to writing.
    if (m_lastOperation == kRead)
        VPlatformFile::Seek(m_stream, 0, kFileOriginCurrent, &error);
    m_lastOperation = kWrite;
    size_t put = VPlatformFile::Write(m_stream, bytes, size_t(count), &error);
    // A partial write answers the bytes accepted, not -1: 1000 of 4096 gives 1000 with the error
    // set. Callers have to compare the count, as VFile::CopyFrom does.
    if (put < size_t(count))
        SetError(error);
    return int32_t(put);
}

int32_t VStdioFile::ReadBytes(void* buffer, int32_t count)
{
    if (!m_stream || count < 0)
        return -1;
    VPlatformFile::Error error;
    if (m_lastOperation == kWrite)
        VPlatformFile::Flush(m_stream, &error);
    m_lastOperation = kRead;
    size_t got = VPlatformFile::Read(m_stream, buffer, size_t(count), &error);
    // Judged by the error and not by the count, since a short read may just be the end of the
    // file.
    if (error != VPlatformFile::Error::None)
        SetError(error);
    return int32_t(got);
}

int64_t VStdioFile::Skip(int64_t count)
{
    int64_t before = GetPosition64();
    if (before < 0)
        return -1;
    VPlatformFile::Error error;
    if (!VPlatformFile::Seek(m_stream, count, kFileOriginCurrent, &error))
        return -1;
    m_lastOperation = kNone;
    int64_t after = GetPosition64();
    // The distance comes from the two positions, so it is negative for a move backward: from 100
    // to 70 gives -30.
    return after < 0 ? -1 : after - before;
}

int64_t VStdioFile::GetRemaining()
{
    int64_t size = GetSize64();
    int64_t position = size < 0 ? -1 : GetPosition64();
    if (size < 0 || position < 0)
    {
        // GetSize64 can fail without recording an error; 4099 fills in unless one is already
        // there.
        if (m_error == kFileErrorNone)
            m_error = kFileErrorIO;
        return 0;
    }
    // Success clears any error recorded earlier.
    m_error = kFileErrorNone;
    return size > position ? size - position : 0;
}

bool VStdioFile::FlushBuffers()
{
    if (!m_stream)
        return false;
    VPlatformFile::Error error;
    if (!VPlatformFile::Flush(m_stream, &error))
    {
        SetError(error);
        return false;
    }
    return true;
}

int64_t VStdioFile::SetPosition64(int64_t offset, int origin)
{
    if (!m_stream)
        return -1;
    VPlatformFile::Error error;
    if (origin == kFileOriginStart)
    {
        // Already at the target, no seek is made and m_lastOperation stays, so the next transfer
        // still handles a change of direction itself.
        int64_t position = VPlatformFile::Tell(m_stream, &error);
        if (position == offset)
            return position;
    }
    else if (origin != kFileOriginCurrent && origin != kFileOriginEnd)
    {
        return -1;
    }
    // A refused seek answers -1 but leaves m_error as it was.
    if (!VPlatformFile::Seek(m_stream, offset, origin, &error))
        return -1;
    m_lastOperation = kNone;
    return VPlatformFile::Tell(m_stream, &error);
}

bool VStdioFile::Resize(int64_t size)
{
    (void)size;
    m_error = kFileErrorIO;
    return false;
}

VFileCloseResult VStdioFile::CloseFile()
{
    if (!m_stream)
        return VFileCloseResult::NotOpen;
    VPlatformFile::Error error;
    // Writes still buffered in the stream may reach the disk only now, so a full disk can first
    // show up here.
    bool closed = VPlatformFile::Close(m_stream, &error);
    // The runtime releases the stream even when closing reports a failure.
    m_stream = nullptr;
    m_lastOperation = kNone;
    if (!closed)
    {
        SetError(error);
        return VFileCloseResult::Failed;
    }
    m_error = kFileErrorNone;
    return VFileCloseResult::Closed;
}
