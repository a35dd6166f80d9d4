/*
 * Turns a zlib stream into seekable plain bytes. Decompress pulls compressed blocks from the
 * wrapped file and advances outputTotal; ReadBytes and SeekTo advance position, which lags behind
 * outputTotal by at most windowFill. A seek within that span only changes position, one further
 * back rewinds through Restart, and one forward decompresses and discards. The state lives from a
 * successful construction until Finish, and a null m_state means the file is not open.
 */
#include "kernel/file/VInflatingFile.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "kernel/heap/VMemoryHeap.h"

// The window holds the last bytes produced, [outputTotal - windowFill, outputTotal). Reads
// are served from it and it is refilled a large block at a time, which keeps zlib on its
// fast path; a refill keeps at least the last kHistorySize bytes for backward seeks.
struct VInflateState
{
    VFile* file = nullptr;
    z_stream zlib{};
    int64_t streamStart = 0;
    int64_t outputTotal = 0;
    // Once set, Decompress produces nothing and SeekTo stays where it is.
    bool error = false;
    bool ended = false; // zlib reported the end of the stream
    bool zlibReady = false;
    int64_t position = 0;
    int32_t windowFill = 0;
    uint8_t window[VInflatingFile::kWindowSize];
    uint8_t input[VInflatingFile::kInputSize];
};

// zlib's allocations go to the heap that owns the state.
static voidpf InflateAlloc(voidpf owner, uInt items, uInt size)
{
    return VMemory::GlobalHeap->AllocInOwnerHeap(owner, size_t(items) * size, nullptr);
}

static void InflateFree(voidpf, voidpf address) { VMemory::GlobalHeap->Free(address); }

VInflatingFile::VInflatingFile(VFile* file)
{
    if (!file || !file->IsOpen())
        return;
    void* block = VMemory::GlobalHeap->AllocInOwnerHeap(this, sizeof(VInflateState), &VAllocInfo::General);
    if (!block)
        return;
    m_state = new (block) VInflateState;
    file->AddRef();
    m_state->file = file;
    // The compressed data may begin in the middle of the file, so Restart comes back here rather
    // than to 0.
    m_state->streamStart = file->GetPosition64();
    // The allocator must be in place before inflateInit, which may already allocate through it.
    m_state->zlib.zalloc = InflateAlloc;
    m_state->zlib.zfree = InflateFree;
    m_state->zlib.opaque = m_state;
    // After a failure the state stays: the file counts as open, but reads give 0 bytes and
    // GetLastError answers 1.
    if (inflateInit(&m_state->zlib) == Z_OK)
        m_state->zlibReady = true;
    else
        m_state->error = true;
}

VInflatingFile::~VInflatingFile()
{
    if (m_state)
        Finish(false);
}

bool VInflatingFile::Finish(bool closeUnderlying)
{
    VInflateState* s = m_state;
    // Input is read in blocks, so the file may stand past what zlib used. If 4096 bytes were read
    // and zlib consumed 1000, avail_in is 3096 and the file moves back by 3096. This has to
    // precede the close.
    if (s->zlib.avail_in > 0)
        s->file->SetPosition64(-int64_t(s->zlib.avail_in), kFileOriginCurrent);
    // zlib frees its own blocks here, so this comes before the state is freed. Z_OK means that its
    // state was consistent, not that the end of the stream was reached.
    bool ended = s->zlibReady && inflateEnd(&s->zlib) == Z_OK;
    if (closeUnderlying)
        s->file->CloseFile();
    s->file->Release();
    s->~VInflateState();
    VMemory::GlobalHeap->Free(s);
    m_state = nullptr;
    return ended;
}

const char* VInflatingFile::GetPath() { return m_state ? m_state->file->GetPath() : nullptr; }

int64_t VInflatingFile::GetPosition64() { return m_state ? m_state->position : -1; }

int32_t VInflatingFile::GetLastError() { return m_state && m_state->error ? 1 : 0; }

int32_t VInflatingFile::Decompress(uint8_t* out, int32_t count)
{
    VInflateState* s = m_state;
    if (s->error || s->ended || count <= 0)
        return 0;
    s->zlib.next_out = out;
    s->zlib.avail_out = uInt(count);
    while (s->zlib.avail_out > 0)
    {
        if (s->zlib.avail_in == 0)
        {
            // A failed read and the end of the file both become empty input; inflate then decides
            // whether anything is left to produce.
            int32_t got = s->file->ReadBytes(s->input, kInputSize);
            s->zlib.next_in = s->input;
            s->zlib.avail_in = got > 0 ? uInt(got) : 0;
        }
        // Called even when the input has run out: zlib may still hold output.
        int result = inflate(&s->zlib, Z_SYNC_FLUSH);
        // Input after the end of the stream stays counted in avail_in, from where Finish gives it
        // back.
        if (result == Z_STREAM_END)
        {
            s->ended = true;
            break;
        }
        // Neither ended nor error is set, so a later call asks the file for input again.
        if (result == Z_BUF_ERROR)
            break; // no progress possible: the compressed data has run out
        if (result != Z_OK)
        {
            s->error = true;
            break;
        }
    }
    // Bytes produced before an end or an error still count: with 16384 asked and 4384 left in
    // avail_out, 12000 are reported.
    int32_t produced = count - int32_t(s->zlib.avail_out);
    s->outputTotal += produced;
    return produced;
}

void VInflatingFile::KeepInWindow(const uint8_t* bytes, int32_t count)
{
    VInflateState* s = m_state;
    // The bytes must directly follow those in the window, or its end would no longer match
    // outputTotal.
    if (count >= kWindowSize)
    {
        memcpy(s->window, bytes + count - kWindowSize, kWindowSize);
        s->windowFill = kWindowSize;
        return;
    }
    // With a full window and 15000 new bytes, the last 1384 old ones move to the front and the new
    // ones follow, which fills the window again.
    int32_t keep = s->windowFill < kWindowSize - count ? s->windowFill : kWindowSize - count;
    memmove(s->window, s->window + s->windowFill - keep, size_t(keep));
    memcpy(s->window + keep, bytes, size_t(count));
    s->windowFill = keep + count;
}

bool VInflatingFile::RefillWindow()
{
    VInflateState* s = m_state;
    // Call this only when position equals outputTotal, since unread bytes could be dropped here. A
    // full window shrinks to its last 2048 bytes, which leaves room for 14336 new ones. The
    // trimming happens even when no more data comes.
    if (s->windowFill > kHistorySize)
    {
        memmove(s->window, s->window + s->windowFill - kHistorySize, kHistorySize);
        s->windowFill = kHistorySize;
    }
    int32_t produced = Decompress(s->window + s->windowFill, kWindowSize - s->windowFill);
    s->windowFill += produced;
    return produced > 0;
}

int32_t VInflatingFile::ReadBytes(void* buffer, int32_t count)
{
    if (!m_state || count < 0)
        return -1;
    VInflateState* s = m_state;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    int32_t copied = 0;
    while (copied < count)
    {
        if (s->position < s->outputTotal)
        {
            // Bytes behind the output total are in the window (the seeks keep it so).
            int64_t behind = s->outputTotal - s->position;
            int32_t take = behind < count - copied ? int32_t(behind) : count - copied;
            // Offsets count back from the window's end: with windowFill 10000 and 1000 bytes
            // behind, the copy starts at 9000.
            memcpy(out + copied, s->window + s->windowFill - behind, size_t(take));
            s->position += take;
            copied += take;
            continue;
        }
        int32_t rest = count - copied;
        // From 14336 bytes on, the room a refill makes in a full window, going through the window
        // would only add a copy.
        if (rest >= kWindowSize - kHistorySize)
        {
            // A large read is decompressed straight into the caller's buffer.
            int32_t produced = Decompress(out + copied, rest);
            KeepInWindow(out + copied, produced);
            s->position += produced;
            copied += produced;
            if (produced < rest)
                break;
            continue;
        }
        // The end of the data and an error both give a short count, possibly 0, not -1.
        if (!RefillWindow())
            break;
    }
    return copied;
}

bool VInflatingFile::Restart()
{
    VInflateState* s = m_state;
    // Leftover input belongs to the old file position and would corrupt the restarted stream.
    s->zlib.avail_in = 0;
    s->zlib.next_in = s->input;
    s->outputTotal = 0;
    s->position = 0;
    s->windowFill = 0;
    s->ended = false;
    // inflateReset keeps zlib's allocations, so going back needs no new memory.
    if (!s->zlibReady || inflateReset(&s->zlib) != Z_OK || s->file->SetPosition64(s->streamStart, kFileOriginStart) < 0)
    {
        s->error = true;
        return false;
    }
    s->error = false;
    return true;
}

int64_t VInflatingFile::SeekTo(int64_t target)
{
    VInflateState* s = m_state;
    if (s->error)
        return s->position;
    if (target < 0)
        target = 0;
    // With outputTotal 50000 and windowFill 10000, targets from 40000 to 50000 need no
    // decompression.
    if (target <= s->outputTotal && s->outputTotal - target <= s->windowFill)
    {
        s->position = target;
        return target;
    }
    if (target < s->outputTotal && !Restart())
        return s->position;
    // Forward: decompress through the window up to the target or the end of the data.
    s->position = s->outputTotal;
    while (s->position < target)
    {
        if (!RefillWindow())
            break;
        // A refill usually runs past the target; the surplus stays in the window for the next
        // read.
        s->position = target < s->outputTotal ? target : s->outputTotal;
    }
    return s->position;
}

// Clamps instead of overflowing, which is undefined for signed integers. SeekTo treats the limits
// sensibly: INT64_MAX runs to the end, and a negative target becomes 0.
static int64_t SaturatingAdd(int64_t a, int64_t b)
{
    if (b > 0 && a > INT64_MAX - b)
        return INT64_MAX;
    if (b < 0 && a < INT64_MIN - b)
        return INT64_MIN;
    return a + b;
}

int64_t VInflatingFile::SetPosition64(int64_t offset, int origin)
{
    if (!m_state)
        return -1;
    switch (origin)
    {
    case kFileOriginStart: return SeekTo(offset);
    case kFileOriginCurrent: return SeekTo(SaturatingAdd(m_state->position, offset));
    case kFileOriginEnd:
    {
        // The end is known only after decompressing everything. The window then still holds up to
        // 2048 final bytes, so an offset of -100 is served from it, while a larger step back can
        // mean a restart.
        int64_t end = SeekTo(INT64_MAX);
        return offset == 0 ? end : SeekTo(SaturatingAdd(end, offset));
    }
    default: return -1;
    }
}

int64_t VInflatingFile::GetSize64()
{
    if (!m_state || m_state->error)
        return 0;
    int64_t position = m_state->position;
    int64_t size = SeekTo(INT64_MAX);
    // Going back can decompress the data a second time, so asking for the size is costly on long
    // streams.
    SeekTo(position);
    return m_state->error ? 0 : size;
}

int64_t VInflatingFile::GetRemaining()
{
    if (!m_state || m_state->error)
        return 0;
    int64_t size = GetSize64();
    return size > m_state->position ? size - m_state->position : 0;
}

VFileCloseResult VInflatingFile::CloseFile()
{
    if (!m_state)
        return VFileCloseResult::NotOpen;
    return Finish(true) ? VFileCloseResult::Closed : VFileCloseResult::NotOpen;
}
