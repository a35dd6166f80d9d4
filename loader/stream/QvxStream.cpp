/*
 * Reads movie data as bytes, bit fields, strings, geometry, colours and nested tags, from a file
 * or from a block in memory. Reads take bytes from a window, m_buffer with m_cursor and m_filled,
 * whose end lies at stream offset m_windowEnd; Refill and CopyOut move it on, and Seek reuses it
 * where it can. Past the end of the data, reads yield zeros and the position still advances.
 * EnterTag or OpenTag records where a tag ends and LeaveTag moves there, so these calls must pair
 * up.
 */
#include "loader/stream/QvxStream.h"

#include <cstdarg>

#include "kernel/file/VFile.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/text/VFormatString.h"
#include "loader/QvxParseOptions.h"

QvxStream::QvxStream(VFile* file, QvxLogState* log, QvxParseOptions* parseOptions)
{
    Init(file, log, parseOptions);
}

// The window is the whole block from the start, so reads inside it need no refill. The block is
// neither copied nor freed here and must outlive the stream. A null block counts as empty,
// whatever length is given.
QvxStream::QvxStream(const void* data, size_t length, QvxLogState* log, QvxParseOptions* parseOptions)
{
    m_log = log;
    m_parseOptions = parseOptions;
    m_traceFlags = parseOptions ? parseOptions->GetFlags() : 0;
    m_block = static_cast<const uint8_t*>(data);
    m_blockLength = data ? int64_t(length) : 0;
    m_buffer = m_block ? m_block : m_inline;
    m_capacity = m_blockLength;
    m_filled = m_blockLength;
    m_windowEnd = m_blockLength;
    m_streamEnd = m_blockLength;
    m_dataEnd = m_blockLength;
}

QvxStream::~QvxStream()
{
    if (m_file)
        m_file->Release();
}

void QvxStream::Init(VFile* file, QvxLogState* log, QvxParseOptions* parseOptions, int64_t offsetBase)
{
    // The new file gains its reference before the old one loses its own, so that passing the file
    // already held cannot destroy it.
    if (file)
        file->AddRef();
    if (m_file)
        m_file->Release();
    m_file = file;
    m_log = log;
    m_parseOptions = parseOptions;
    m_traceFlags = parseOptions ? parseOptions->GetFlags() : 0;
    m_bitByte = 0;
    m_bitsLeft = 0;
    const char* path = file ? file->GetPath() : nullptr;
    m_fileName = path ? path : "";
    m_depth = 0;
    m_refusedDepth = 0;
    m_block = nullptr;
    m_blockLength = 0;
    m_buffer = m_inline;
    m_capacity = kInlineSize;
    m_cursor = 0;
    m_filled = 0;
    m_offsetBase = offsetBase;
    // Stream offsets are file offsets plus the base: with base 8 and the file at position 0, the
    // stream starts at offset 8. The window is empty, so its end is also the current position.
    m_windowEnd = offsetBase;
    if (file)
    {
        int64_t position = file->GetPosition64();
        if (position > 0)
            m_windowEnd += position;
    }
    m_fileMoved = false;
    m_pastEnd = false;
    // The length of a file is not known here. Until a limit is set, outermost tags are not cut,
    // and the data end is found by the first short read.
    m_streamEnd = INT64_MAX;
    m_dataEnd = INT64_MAX;
}

void QvxStream::Close()
{
    m_fileName.Clear();
    if (m_file)
        m_file->Release();
    // Cleared so that the destructor or a later Init does not release the file a second time.
    m_file = nullptr;
    m_log = nullptr;
    m_parseOptions = nullptr;
}

// Matches the stream offset to a file that was moved from outside. Both callers make sure that the
// buffer is empty, as buffered bytes would belong to the old place. The known data end is
// forgotten, because the file may now stand before it.
void QvxStream::TakeFilePosition()
{
    int64_t position = m_file->GetPosition64();
    m_windowEnd = m_offsetBase + (position > 0 ? position : 0);
    m_fileMoved = false;
    m_dataEnd = INT64_MAX;
}

// Makes at least n bytes available at the cursor, adding zeros where the data ends. False means
// that some of those n bytes are such zeros.
bool QvxStream::Refill(int64_t n)
{
    if (!m_file)
        return RefillPastBlock(n);
    if (m_filled == 0 && m_fileMoved)
        TakeFilePosition();

    uint8_t* buffer = m_inline;
    int64_t unread = m_filled - m_cursor;
    // The unread bytes move to the front so that a value lying across two reads of the file
    // becomes contiguous. The regions may overlap, hence memmove.
    memmove(buffer, buffer + m_cursor, size_t(unread));
    m_filled = unread;
    m_cursor = 0;

    int32_t want = int32_t(m_capacity - m_filled);
    int32_t got = m_file->ReadBytes(buffer + m_filled, want);
    if (got < 0)
        got = 0;
    m_filled += got;
    m_windowEnd += got;
    if (got == want)
        return true;

    // A short read marks the end of the data. The lower value is kept, since m_windowEnd later
    // also counts zeros and would put the end too far on.
    if (m_windowEnd < m_dataEnd)
        m_dataEnd = m_windowEnd;
    memset(buffer + m_filled, 0, size_t(m_capacity - m_filled));
    if (m_filled >= n)
        return true;
    // The zeros count as read so that the position keeps advancing past the end.
    m_windowEnd += n - m_filled;
    // With 1 byte unread, n = 4 and nothing more in the file, 3 zeros are counted: m_filled
    // becomes 4 and m_windowEnd grows by 3.
    m_filled = n;
    m_pastEnd = true;
    return false;
}

void QvxStream::EnterPastBlock(int64_t position)
{
    // A buffer of zeros standing for the bytes from `position` on.
    memset(m_inline, 0, sizeof m_inline);
    m_buffer = m_inline;
    m_capacity = kInlineSize;
    m_cursor = 0;
    m_filled = kInlineSize;
    m_windowEnd = position + kInlineSize;
}

// Replaces the used-up block by a window of zeros at the same stream offset. With a block of 10
// bytes, the cursor at 9 and n = 4, the last byte is kept, zeros follow it, and the result is
// false.
bool QvxStream::RefillPastBlock(int64_t n)
{
    // The bytes still unread keep their place in front of the zeros.
    uint8_t keep[8];
    int64_t unread = m_filled - m_cursor;
    // Saved before EnterPastBlock, which clears m_inline: m_buffer may already point there.
    memcpy(keep, m_buffer + m_cursor, size_t(unread));
    EnterPastBlock(Tell());
    memcpy(m_inline, keep, size_t(unread));
    if (unread < n)
        m_pastEnd = true;
    return unread >= n;
}

// Fills the whole destination but returns only how many bytes were real data. With the data ending
// at 100, a read of 10 bytes from 96 returns 4, and the other 6 are zeros.
size_t QvxStream::ReadBytes(void* destination, size_t length)
{
    if (m_filled == 0 && m_file && m_fileMoved)
        TakeFilePosition();
    // The start is taken before the copy moves the position, and m_dataEnd is looked at after it,
    // because the copy may be what finds the end.
    int64_t start = Tell();
    CopyOut(static_cast<uint8_t*>(destination), length);
    // Zeros that stand for bytes past the end of the data do not count.
    int64_t real = m_dataEnd - start;
    return real <= 0 ? 0 : real < int64_t(length) ? size_t(real) : length;
}

// Empties the window first and then reads straight into the destination, which spares large reads
// the detour through the small buffer.
void QvxStream::CopyOut(uint8_t* out, size_t length)
{
    if (length == 0)
        return;
    int64_t available = m_filled - m_cursor;
    size_t done = size_t(available) < length ? size_t(available) : length;
    memcpy(out, m_buffer + m_cursor, done);
    m_cursor += int64_t(done);
    if (done == length)
        return;

    size_t rest = length - done;
    if (!m_file)
    {
        memset(out + done, 0, rest);
        // Tell already includes the bytes just copied, so adding the rest puts the position where
        // a full read would have ended.
        EnterPastBlock(Tell() + int64_t(rest));
        m_pastEnd = true;
        return;
    }

    // The buffer is used up: the rest comes straight from the file.
    m_cursor = 0;
    m_filled = 0;
    while (rest > 0)
    {
        // The file takes a 32-bit count, so larger reads go in pieces of 1 GB.
        int32_t chunk = rest < 0x40000000 ? int32_t(rest) : 0x40000000;
        int32_t got = m_file->ReadBytes(out + done, chunk);
        if (got <= 0)
            break;
        done += size_t(got);
        rest -= size_t(got);
        m_windowEnd += got;
        if (got < chunk)
            break;
    }
    if (rest > 0)
    {
        if (m_windowEnd < m_dataEnd)
            m_dataEnd = m_windowEnd;
        memset(out + done, 0, rest);
        m_windowEnd += int64_t(rest);
        m_pastEnd = true;
    }
}

// Collects the bits most significant first. The current byte is held in m_bitByte, apart from the
// buffer, so its remaining bits survive a refill.
uint32_t QvxStream::ReadBits(int n)
{
    uint32_t value = 0;
    while (n > 0)
    {
        if (m_bitsLeft == 0)
        {
            if (m_filled - m_cursor < 1)
                Refill(1);
            m_bitByte = m_buffer[m_cursor++];
            m_bitsLeft = 8;
        }
        // With 3 bits left and n = 5, the first turn takes those 3 and the second the top 2 of the
        // next byte.
        int take = n < m_bitsLeft ? n : m_bitsLeft;
        uint32_t bits = (uint32_t(m_bitByte) >> (m_bitsLeft - take)) & ((1u << take) - 1);
        value = value << take | bits;
        m_bitsLeft = uint8_t(m_bitsLeft - take);
        n -= take;
    }
    return value;
}

int32_t QvxStream::ReadSignedBits(int n)
{
    uint32_t value = ReadBits(n);
    // Extends the sign: the 4 bits 1110 read as 14 and become -2. A 32-bit value already has its
    // sign in place, and shifting by 32 would be undefined.
    if (n > 0 && n < 32 && (value >> (n - 1)) & 1)
        value |= ~0u << n;
    return int32_t(value);
}

void QvxStream::ReadRectangle(VRectF* out)
{
    Align();
    int bits = int(ReadBits(5));
    // The data holds both x values before both y values, unlike the order of the rectangle's
    // fields. A width of 0 consumes no further bits and gives an empty rectangle at the origin.
    float xMin = float(ReadSignedBits(bits));
    float xMax = float(ReadSignedBits(bits));
    float yMin = float(ReadSignedBits(bits));
    float yMax = float(ReadSignedBits(bits));
    out->left = xMin;
    out->top = yMin;
    out->right = xMax;
    out->bottom = yMax;
}

void QvxStream::ReadAffineMatrix(VMatrix2D* out)
{
    Align();
    *out = VMatrix2D();
    // Scale and skew are optional and keep their defaults when their flag is clear. Each pair has
    // its own 5-bit width, so a field has at most 31 bits.
    if (ReadBit())
    {
        int bits = int(ReadBits(5));
        out->sx = float(ReadSignedBits(bits)) / 65536.0f;
        out->sy = float(ReadSignedBits(bits)) / 65536.0f;
    }
    if (ReadBit())
    {
        int bits = int(ReadBits(5));
        // The skew pair is stored with shy before shx, and both are 16.16 fixed point: -32768
        // gives -0.5.
        out->shy = float(ReadSignedBits(bits)) / 65536.0f;
        out->shx = float(ReadSignedBits(bits)) / 65536.0f;
    }
    int bits = int(ReadBits(5));
    if (bits)
    {
        // The translation is a whole number in the stream's own units and is not scaled, unlike
        // the fields above.
        out->tx = float(ReadSignedBits(bits));
        out->ty = float(ReadSignedBits(bits));
    }
}

void QvxStream::ReadColorTransform(VColorTransform* out, bool withAlpha)
{
    Align();
    *out = VColorTransform();
    // The flags come as add, then multiply, but the multiply values precede the add values. One
    // width serves both groups. Reading them in another order would shift every later field.
    bool hasAdd = ReadBit();
    bool hasMultiply = ReadBit();
    int bits = int(ReadBits(4));
    if (hasMultiply)
    {
        out->redMultiply = float(ReadSignedBits(bits)) / 256.0f;
        out->greenMultiply = float(ReadSignedBits(bits)) / 256.0f;
        out->blueMultiply = float(ReadSignedBits(bits)) / 256.0f;
        // Without alpha in the data, both alpha fields keep their defaults; reading them would
        // consume bits of whatever comes next.
        if (withAlpha)
            out->alphaMultiply = float(ReadSignedBits(bits)) / 256.0f;
    }
    if (hasAdd)
    {
        out->redAdd = float(ReadSignedBits(bits));
        out->greenAdd = float(ReadSignedBits(bits));
        out->blueAdd = float(ReadSignedBits(bits));
        if (withAlpha)
            out->alphaAdd = float(ReadSignedBits(bits));
    }
}

void QvxStream::ReadColorTransformRgb(VColorTransform* out) { ReadColorTransform(out, false); }

void QvxStream::ReadColorTransformRgba(VColorTransform* out) { ReadColorTransform(out, true); }

VColor QvxStream::ReadColorRgb()
{
    // Read in separate statements because the order in which call arguments are evaluated is not
    // fixed.
    uint32_t red = ReadU8();
    uint32_t green = ReadU8();
    uint32_t blue = ReadU8();
    return VColor::FromRgba(red, green, blue, 255);
}

VColor QvxStream::ReadColorRgba()
{
    uint32_t red = ReadU8();
    uint32_t green = ReadU8();
    uint32_t blue = ReadU8();
    uint32_t alpha = ReadU8();
    return VColor::FromRgba(red, green, blue, alpha);
}

// The text has a length byte in front and no terminator. An empty text clears the output and
// returns false.
bool QvxStream::ReadCountedString(VString& out)
{
    uint8_t length = ReadU8();
    if (length == 0)
    {
        out.Clear();
        return false;
    }
    // When the buffer holds the whole text it is assigned from there, without a second copy.
    if (m_filled - m_cursor >= length)
    {
        out.Assign(reinterpret_cast<const char*>(m_buffer + m_cursor), length);
        m_cursor += length;
        return true;
    }
    // A length byte is at most 255, so this always suffices.
    char text[256];
    ReadBytes(text, length);
    out.Assign(text, length);
    return true;
}

// The block is terminated and belongs to the caller. Null stands for an empty text as well as for
// lack of memory.
char* QvxStream::ReadCountedStringAlloc(VMemoryHeap* heap)
{
    uint8_t length = ReadU8();
    if (length == 0)
        return nullptr;
    char text[256];
    // The bytes are read before the allocation, so the stream stands after the text even when no
    // memory is had.
    ReadBytes(text, length);
    char* block = static_cast<char*>(heap->Alloc(size_t(length) + 1));
    if (!block)
        return nullptr;
    memcpy(block, text, length);
    block[length] = 0;
    return block;
}

// Finds the text up to its zero byte. The result points either into the buffer, where it holds
// only until the next read or seek, or to the scratch block, which the caller frees through the
// global heap. The scratch pointer must be null on entry. Unterminated data still ends the loop,
// as the zeros past the end serve as the terminator.
bool QvxStream::GatherCString(const char** text, size_t* length, char** scratch)
{
    size_t size = 0;
    size_t capacity = 0;
    bool complete = true;
    bool gathering = false;
    for (;;)
    {
        if (m_filled - m_cursor < 1)
            Refill(1);
        const uint8_t* start = m_buffer + m_cursor;
        size_t available = size_t(m_filled - m_cursor);
        const uint8_t* nul = static_cast<const uint8_t*>(memchr(start, 0, available));
        size_t take = nul ? size_t(nul - start) : available;
        if (!gathering && nul)
        {
            // The whole text is in the buffer: no copy.
            *text = reinterpret_cast<const char*>(start);
            *length = take;
            m_cursor += int64_t(take) + 1;
            return true;
        }
        gathering = true;
        if (complete && size + take + 1 > capacity)
        {
            size_t wanted = size + take + 1;
            size_t grown = capacity + capacity / 4;
            // Grows by a quarter, or to the need if that is more: from 1000 bytes, a need of 1001
            // gives 1250 and a need of 1512 gives 1512. The extra byte in the need keeps room for
            // the terminator.
            size_t newCapacity = grown > wanted ? grown : wanted;
            char* bigger = static_cast<char*>(VMemory::GlobalHeap->Realloc(*scratch, newCapacity));
            if (bigger)
            {
                *scratch = bigger;
                capacity = newCapacity;
            }
            else
            {
                // The text is cut where memory ran out; the bytes are still consumed.
                complete = false;
            }
        }
        if (complete)
        {
            memcpy(*scratch + size, start, take);
            size += take;
        }
        m_cursor += int64_t(take);
        if (nul)
        {
            ++m_cursor;
            break;
        }
    }
    if (!*scratch)
    {
        *text = "";
        *length = 0;
        return false;
    }
    (*scratch)[size] = 0;
    *text = *scratch;
    *length = size;
    return complete;
}

bool QvxStream::ReadCString(VString& out)
{
    const char* text;
    size_t length;
    char* scratch = nullptr;
    GatherCString(&text, &length, &scratch);
    // Assigned before the scratch block is freed, since the text may lie in it.
    out.Assign(text, ptrdiff_t(length));
    if (scratch)
        VMemory::GlobalHeap->Free(scratch);
    return true;
}

// Returns a terminated block that the caller owns. Unlike ReadCountedStringAlloc, an empty text
// yields a block of one zero byte, so null means only that memory ran out.
char* QvxStream::ReadCStringAlloc(VMemoryHeap* heap)
{
    const char* text;
    size_t length;
    char* scratch = nullptr;
    GatherCString(&text, &length, &scratch);
    char* block = static_cast<char*>(heap->Alloc(length + 1));
    if (block)
    {
        memcpy(block, text, length);
        block[length] = 0;
    }
    if (scratch)
        VMemory::GlobalHeap->Free(scratch);
    return block;
}

// Reads a header without entering the tag. The upper 10 bits of the first word are the code and
// the lower 6 the length: 0x0085 is code 2 with 5 bytes. A length field of 63 announces a 32-bit
// length after the word.
uint32_t QvxStream::ReadTagHeader(QvxTagInfo* info)
{
    Align();
    int64_t tagOffset = Tell();
    uint16_t word = ReadU16();
    uint32_t code = word >> 6;
    uint32_t length = word & 0x3F;
    int64_t headerSize = 2;
    if (length == 0x3F)
    {
        length = ReadU32();
        headerSize = 6;
    }
    // Computed from the tag's own offset so that a header read past the end of the data
    // still moves the stream forward.
    int64_t dataOffset = tagOffset + headerSize;
    int64_t end = dataOffset + int64_t(length);
    // A tag may not reach past the one around it, or an inner tag could move the stream beyond its
    // parent. With a parent ending at 100, a tag at 90 with a short header and length 20 is cut
    // from 112 to 100 and keeps 8 bytes.
    int64_t limit = m_depth > 0 ? m_tagEnds[m_depth - 1] : m_streamEnd;
    if (end > limit)
    {
        // When the header itself reaches the limit, the length becomes 0 rather than negative.
        int64_t cut = limit > dataOffset ? limit : dataOffset;
        LogWarning("Warning: QvxStream - tag %u at offset %lld declares %u bytes, which pass the end of %s; cut to "
                   "%lld bytes\n",
                   code, (long long)tagOffset, length, m_depth > 0 ? "its enclosing tag" : "the data",
                   (long long)(cut - dataOffset));
        end = cut;
    }
    info->TagType = code;
    info->TagOffset = tagOffset;
    info->TagDataOffset = dataOffset;
    info->TagLength = end - dataOffset;
    return code;
}

uint32_t QvxStream::EnterTag(QvxTagInfo* info)
{
    // Once the table of tag ends is full, further tags are only counted. The stream goes to the
    // end of the innermost recorded tag, and the caller sees an empty tag of type 0.
    if (m_depth >= kMaxTagDepth || m_refusedDepth > 0)
    {
        int64_t end = m_tagEnds[kMaxTagDepth - 1];
        LogError("Error: QvxStream - tag at offset %lld is nested too deep; skipped to offset %lld\n",
                 (long long)Tell(), (long long)end);
        Seek(end);
        // Counted so that the matching LeaveTag undoes this refusal and does not close a tag that
        // was really entered.
        ++m_refusedDepth;
        info->TagType = 0;
        info->TagOffset = end;
        info->TagLength = 0;
        info->TagDataOffset = end;
        return 0;
    }
    uint32_t code = ReadTagHeader(info);
    if (IsParseTraceOn())
        TraceParse("---------------Tag type = %u, Tag length = %lld, offset = %lld\n", code, (long long)info->TagLength,
                   (long long)info->TagOffset);
    m_tagEnds[m_depth++] = info->TagDataOffset + info->TagLength;
    return code;
}

uint32_t QvxStream::OpenTag()
{
    QvxTagInfo info;
    // EnterTag has the handling of tags nested too deep.
    if (m_depth >= kMaxTagDepth || m_refusedDepth > 0)
        return EnterTag(&info);
    uint32_t code = ReadTagHeader(&info);
    if (IsParseTraceOn())
        TraceParse("---------------Tag type = %u, Tag length = %lld\n", code, (long long)info.TagLength);
    m_tagEnds[m_depth++] = info.TagDataOffset + info.TagLength;
    return code;
}

void QvxStream::LeaveTag()
{
    // Refused tags are the innermost ones, so they are left first; the stream already stands at
    // the end of the tag around them.
    if (m_refusedDepth > 0)
    {
        --m_refusedDepth;
        return;
    }
    if (m_depth == 0)
        return;
    --m_depth;
    // Moves to the recorded end however much was read, forward over unread bytes or back after
    // reading too far.
    Seek(m_tagEnds[m_depth]);
    Align();
}

// Returns the new offset, or a negative value when the target cannot be reached. Bits left in the
// current byte are dropped even then.
int64_t QvxStream::Seek(int64_t offset)
{
    Align();
    int64_t windowStart = m_windowEnd - m_filled;
    // Inside the window only the cursor moves. With a window from 100 to 200, offset 150 puts the
    // cursor at 50.
    if (offset >= windowStart && offset < m_windowEnd)
    {
        m_cursor = offset - windowStart;
        return offset;
    }
    if (!m_file)
    {
        if (offset < 0)
            return -1;
        if (m_block && offset <= m_blockLength)
        {
            // The window may be the zeros past the end, so going back into the block needs its
            // buffer and extent restored. The block's very end is accepted too.
            m_buffer = m_block;
            m_capacity = m_blockLength;
            m_filled = m_blockLength;
            m_windowEnd = m_blockLength;
            m_cursor = offset;
        }
        else
        {
            EnterPastBlock(offset);
        }
        return offset;
    }
    // With an empty or used-up window the target can equal the current position, and the file need
    // not move.
    if (!m_fileMoved && offset == Tell())
        return offset;
    if (offset < m_offsetBase)
        return -1;
    int64_t reached = m_file->SetPosition64(offset - m_offsetBase, kFileOriginStart);
    if (reached < 0)
        return reached;
    // The window is dropped only after the file has accepted the move, so a refusal leaves it as
    // it was.
    m_cursor = 0;
    m_filled = 0;
    m_windowEnd = offset;
    m_fileMoved = false;
    // A file that cannot go as far (the end of an inflated body) has ended there.
    if (reached + m_offsetBase < offset && reached + m_offsetBase < m_dataEnd)
        m_dataEnd = reached + m_offsetBase;
    return offset;
}

// Puts the file where the stream stands, for code that goes on reading from the file directly.
// Refills read ahead: a file at 512 under a stream at 10 goes back to 10 when the base is 0. The
// result is the file's own offset, without the base.
int64_t QvxStream::SyncFilePosition()
{
    Align();
    if (!m_file)
        return -1;
    int64_t position = Tell();
    int64_t reached = m_file->SetPosition64(position - m_offsetBase, kFileOriginStart);
    if (reached < 0)
        return -1;
    m_cursor = 0;
    m_filled = 0;
    m_windowEnd = position;
    return reached;
}

void QvxStream::TraceParse(const char* format, ...)
{
    // Tested before the arguments are touched, so a trace that is off costs little.
    if (!IsParseTraceOn() || !m_log)
        return;
    va_list args;
    va_start(args, format);
    m_log->LogMessageVarg(kQvxLogParse, format, args);
    va_end(args);
}

void QvxStream::LogError(const char* format, ...)
{
    if (!m_log)
        return;
    va_list args;
    va_start(args, format);
    m_log->LogMessageVarg(kQvxLogError, format, args);
    va_end(args);
}

void QvxStream::LogWarning(const char* format, ...)
{
    if (!m_log)
        return;
    va_list args;
    va_start(args, format);
    m_log->LogMessageVarg(kQvxLogWarning, format, args);
    va_end(args);
}

void QvxStream::TraceRectangle(const VRectF& rect)
{
    if (!IsParseTraceOn() || !m_log)
        return;
    char text[512];
    // Coordinates are divided by 20 for the log: a left edge of 200 shows as 10.
    VSPrintF(text, sizeof text, "xmin = %g, ymin = %g, xmax = %g, ymax = %g\n", rect.left / 20.0, rect.top / 20.0,
             rect.right / 20.0, rect.bottom / 20.0);
    TraceParse("%s", text);
}

void QvxStream::TraceMatrix(const VMatrix2D& matrix)
{
    if (!IsParseTraceOn() || !m_log)
        return;
    char text[512];
    matrix.Format(text);
    // The finished text goes in as an argument, so a percent sign in it would not be taken as a
    // format.
    TraceParse("%s", text);
}

void QvxStream::TraceColorTransform(const VColorTransform& transform)
{
    if (!IsParseTraceOn() || !m_log)
        return;
    char text[512];
    transform.Format(text);
    TraceParse("%s", text);
}

void QvxStream::TraceColor(VColor color)
{
    if (!IsParseTraceOn() || !m_log)
        return;
    char text[512];
    color.Format(text);
    TraceParse("%s", text);
}

// Dumps the rest of the current tag in rows of 16 bytes, in hexadecimal and then as characters.
// With tracing on or off, the stream ends up at the tag's end unless it was already beyond it.
void QvxStream::TraceTagBytes()
{
    int64_t end = TagEndOffset();
    if (!IsParseTraceOn() || !m_log)
    {
        if (Tell() < end)
            Seek(end);
        return;
    }
    char row[17] = {};
    int inRow = 0;
    // A tag may declare up to 4 GB more than the movie holds: the dump shows the bytes
    // that are there, not billions of zeros read past the end of the data.
    while (Tell() < end)
    {
        uint8_t byte = ReadU8();
        // Tested after the read, because only reading past the end reveals where the data of a
        // file stops.
        if (Tell() > m_dataEnd)
            break;
        TraceParse("%02X", byte);
        row[inRow++] = byte < 32 || byte > 127 ? '.' : char(byte);
        if (inRow < 16)
        {
            TraceParse(" ");
            continue;
        }
        TraceParse("    ");
        for (int i = 0; i < 16; ++i)
            TraceParse("%c", row[i]);
        TraceParse("\n");
        inRow = 0;
    }
    if (inRow > 0)
        TraceParse("\n");
    // The dump may have stopped at the end of the data, short of the declared end of the tag.
    if (Tell() < end)
        Seek(end);
}
