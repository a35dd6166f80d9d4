#include "tool/run/SourceMovieBytes.h"

#include <zlib.h>

#include <cstring>

#include "kernel/containers/VContainerPolicies.h"
#include "loader/stream/QvxAdler32.h"
#include "platform/VPlatformFile.h"

namespace
{
uint32_t Little32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Grows `bytes` to hold `needed` bytes: to twice that when `doubling` (so that a long
// read in small pieces copies little), else to just that. The capacity stays above the
// size. The new bytes are left for the caller to write.
bool GrowTo(SourceByteBlock& bytes, uint64_t needed, bool doubling)
{
    if (needed > SourceMovieBytes::kMaxBytes)
        return false;
    if (needed >= bytes.Capacity())
    {
        uint64_t capacity = doubling ? needed * 2 : needed + 1;
        if (capacity > uint64_t(SourceMovieBytes::kMaxBytes) + 1)
            capacity = uint64_t(SourceMovieBytes::kMaxBytes) + 1;
        if (!bytes.SetCapacity(uint32_t(capacity)))
            return false;
    }
    bytes.SetSize(uint32_t(needed));
    return true;
}
} // namespace

SourceByteBlock::~SourceByteBlock() { VContainerMemory::Free(m_data); }

bool SourceByteBlock::SetCapacity(uint32_t n)
{
    if (n == m_capacity)
        return true;
    if (n == 0)
    {
        VContainerMemory::Free(m_data);
        m_data = nullptr;
        m_size = m_capacity = 0;
        return true;
    }
    static constexpr VAllocInfo kInfo{2};
    void* block = m_data ? VContainerMemory::Realloc(m_data, m_capacity, n, 1)
                         : VContainerMemory::AllocGlobal(n, 1, &kInfo);
    if (!block)
        return false;
    m_data = static_cast<uint8_t*>(block);
    m_capacity = n;
    if (m_size > n)
        m_size = n;
    return true;
}

SourceMovieBytes* SourceMovieBytes::Read(const char* path, const VPlatformFile::Status* examined)
{
    if (!path)
        return nullptr;
    // The size comes from the examination made when the file is opened and is only a
    // hint: the bytes read are what counts. The first read asks for a block more than
    // that and goes straight to the system, so that its short count marks the end of the
    // file and no further call is needed for an unchanged file. Only a regular file opens.
    // A status the caller has is taken as it is: a file replaced since then by anything
    // but a regular file does not open, and one that has grown since is left to the
    // caller.
    VPlatformFile::Error error = VPlatformFile::Error::None;
    VPlatformFile::Kind kind = VPlatformFile::Kind::Regular;
    VPlatformFile::Status status;
    if (examined)
        status = *examined;
    VPlatformFile::Handle* file = examined ? VPlatformFile::OpenRead(path, &error)
                                           : VPlatformFile::OpenExamined(path, "rb", &error, &kind, nullptr, &status);
    if (!file)
        return nullptr;
    if (kind != VPlatformFile::Kind::Regular || status.size < 0 || status.size > int64_t(kMaxBytes))
    {
        VPlatformFile::Close(file, &error);
        return nullptr;
    }
    SourceMovieBytes* bytes = new SourceMovieBytes;
    bool ok = bytes && bytes->m_path.Assign(path, ptrdiff_t(std::strlen(path)));
    if (bytes)
        bytes->m_modifyTime = status.modifyTime;
    uint64_t got = 0;
    uint64_t step = (uint64_t(status.size) | 4095u) + 1;
    if (step > uint64_t(kMaxBytes) + 1)
        step = uint64_t(kMaxBytes) + 1;
    // The capacity stays above the size, where resizing never reallocates.
    ok = ok && bytes->m_file.SetCapacity(uint32_t(step) + 1);
    if (ok)
        bytes->m_file.SetSize(uint32_t(step));
    while (ok)
    {
        const size_t n = VPlatformFile::ReadDirect(file, bytes->m_file.Data() + got, size_t(step), &error);
        got += n;
        if (error != VPlatformFile::Error::None)
            ok = false;
        else if (n < step)
            break; // the end of the file
        else if (examined)
            ok = false;
        else
        {
            // The file has grown since its size was taken: on in doubling steps.
            step = got;
            ok = GrowTo(bytes->m_file, got + step, true);
        }
    }
    VPlatformFile::Close(file, &error);
    ok = ok && got <= kMaxBytes && got <= bytes->m_file.Size();
    if (ok)
        bytes->m_file.SetSize(uint32_t(got));
    if (!ok)
    {
        if (bytes)
            bytes->Release();
        return nullptr;
    }
    if (got >= 8 && bytes->m_file[0] == 'C')
        bytes->m_inflated = bytes->Inflate();
    return bytes;
}

bool SourceMovieBytes::Inflate()
{
    // Movie offsets up to the declared length, the 8 header bytes included; one byte
    // more tells a stream that runs on past it.
    const uint64_t declared = Little32(m_file.Data() + 4);
    if (declared < 8 || declared - 8 >= kMaxBytes)
        return false;
    const uint64_t limit = declared - 8 + 1;

    // zlib's own check value is switched off and compared here instead, in a quarter of
    // the time: the stream counts as clean exactly when zlib would end it cleanly, and
    // anything else is left to the streaming inflater as before.
    z_stream zlib{};
    if (inflateInit(&zlib) != Z_OK)
        return false;
    if (inflateValidate(&zlib, 0) != Z_OK)
    {
        inflateEnd(&zlib);
        return false;
    }
    zlib.next_in = m_file.Data() + 8;
    zlib.avail_in = m_file.Size() - 8;
    uint64_t produced = 0;
    int result = Z_OK;
    while (result == Z_OK)
    {
        // Output grows with the data: first as much as the compressed bytes would
        // usually give, then doubling, never ahead of what came by more than that.
        uint64_t step = produced == 0 ? uint64_t(m_file.Size()) * 4 + 4096 : produced;
        if (produced + step > limit)
            step = limit - produced;
        if (step == 0 || !GrowTo(m_body, produced + step, false))
        {
            result = Z_BUF_ERROR;
            break;
        }
        zlib.next_out = m_body.Data() + produced;
        zlib.avail_out = uInt(step);
        result = inflate(&zlib, Z_NO_FLUSH);
        produced += step - zlib.avail_out;
        if (result == Z_OK && zlib.avail_out != 0)
            result = Z_BUF_ERROR; // the input ran out before the stream ended
    }
    // The stream's last four bytes, the ones zlib read just before it ended, are the
    // check value.
    const bool checked = result == Z_STREAM_END && produced <= m_body.Size() &&
                         zlib.next_in - m_file.Data() >= 8 + 2 + 4 &&
                         Qvx_StoredAdler32(zlib.next_in - 4) == Qvx_Adler32(1, m_body.Data(), size_t(produced));
    inflateEnd(&zlib);
    const bool clean = checked && produced < limit;
    if (!clean)
    {
        m_body.SetCapacity(0);
        return false;
    }
    m_body.SetSize(uint32_t(produced));
    return true;
}

bool SourceMovieBytes::IsPath(const char* path) const { return path && std::strcmp(path, m_path.ToCStr()) == 0; }

VFile* SourceMovieBytes::OpenFile() { return new SourceMovieFile(this, &m_file, false); }

VFile* SourceMovieBytes::OpenInflatedBody()
{
    return m_inflated ? new SourceMovieFile(this, &m_body, true) : nullptr;
}

SourceMovieFile::SourceMovieFile(SourceMovieBytes* owner, const SourceByteBlock* bytes, bool isInflatedBody)
    : m_owner(owner), m_bytes(bytes), m_isInflatedBody(isInflatedBody)
{
    m_owner->AddRef();
}

SourceMovieFile::~SourceMovieFile() { m_owner->Release(); }

SourceMovieBytes* SourceMovieFile::OwnerWithInflatedBody() const
{
    return !m_isInflatedBody && m_owner->HasInflatedBody() ? m_owner : nullptr;
}

const char* SourceMovieFile::GetPath() { return m_owner->Path(); }

int32_t SourceMovieFile::ReadBytes(void* buffer, int32_t count)
{
    if (!m_open || count < 0)
        return -1;
    const int64_t left = int64_t(m_bytes->Size()) - m_position;
    const int32_t n = left <= 0 ? 0 : (left < count ? int32_t(left) : count);
    if (n > 0)
        std::memcpy(buffer, m_bytes->Data() + m_position, size_t(n));
    m_position += n;
    return n;
}

int64_t SourceMovieFile::GetRemaining()
{
    if (!m_open)
        return -1;
    const int64_t left = int64_t(m_bytes->Size()) - m_position;
    return left > 0 ? left : 0;
}

int64_t SourceMovieFile::SetPosition64(int64_t offset, int origin)
{
    if (!m_open)
        return -1;
    int64_t target = offset;
    if (origin == kFileOriginCurrent)
        target = m_position + offset;
    else if (origin == kFileOriginEnd)
        target = int64_t(m_bytes->Size()) + offset;
    else if (origin != kFileOriginStart)
        return -1;
    // The inflated body stops at its end as an inflating file does; the file's bytes
    // move anywhere from 0 on as an operating-system file does.
    if (m_isInflatedBody)
    {
        if (target < 0)
            target = 0;
        if (target > int64_t(m_bytes->Size()))
            target = int64_t(m_bytes->Size());
    }
    else if (target < 0)
        return -1;
    m_position = target;
    return m_position;
}

int64_t SourceMovieFile::CopyTo(VFile* destination, int64_t count)
{
    if (!m_open || !destination || count <= 0)
        return 0;
    const int64_t left = int64_t(m_bytes->Size()) - m_position;
    int64_t total = 0;
    while (total < count && total < left)
    {
        const int64_t rest = (count < left ? count : left) - total;
        const int32_t piece = int32_t(rest < (int64_t(1) << 30) ? rest : (int64_t(1) << 30));
        const int32_t put = destination->WriteBytes(m_bytes->Data() + m_position, piece);
        m_position += piece;
        if (put != piece)
            return -1;
        total += piece;
    }
    return total;
}

VFileCloseResult SourceMovieFile::CloseFile()
{
    m_open = false;
    return VFileCloseResult::Closed;
}
