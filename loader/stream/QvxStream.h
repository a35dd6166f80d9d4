#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/heap/VHeapObject.h"
#include "kernel/math/VColor.h"
#include "kernel/math/VColorTransform.h"
#include "kernel/math/VMatrix2D.h"
#include "kernel/math/VRectF.h"
#include "kernel/text/VString.h"
#include "loader/states/QvxLogState.h"

class QvxParseOptions;
class VFile;
class VMemoryHeap;

// The header of one tag as EnterTag reads it. Offsets are those of the uncompressed
// movie file, header included, whether the file is compressed or not.
struct QvxTagInfo
{
    uint32_t TagType = 0;       // the tag code
    int64_t TagOffset = 0;      // first byte of the tag header
    int64_t TagLength = 0;      // body bytes, never negative, cut to the enclosing data
    int64_t TagDataOffset = 0;  // first body byte, behind the 2- or 6-byte header
};

// The reader through which every SWF tag is parsed: aligned little-endian integers, bit
// fields most significant bit first, the SWF compound records and strings, with a stack
// of the open tags so that a tag is always left at its end.
//
// A stream reads a file through a 512-byte buffer of its own, or a memory block in
// place. Reading past the end of the data never fails: the missing bytes read as zeros,
// the position keeps advancing over them (so every loop driven by positions ends) and
// IsPastEnd reports it.
//
// Offsets: every offset the stream reports or accepts counts from the start of the
// movie file as it is uncompressed. A stream over the inflated body of a compressed movie
// is bound with an offset base of 8 (the header before the compressed body), so a
// compressed movie reports the same offsets as its uncompressed twin.
//
// Tags: a tag whose declared end passes the end of the tag that encloses it, or the end
// of the stream (SetStreamEnd), is cut to that end and a warning is logged. Two tags can
// be open (a tag inside DefineSprite); a third is refused (see EnterTag).
class QvxStream : public VHeapObject
{
public:
    static constexpr int64_t kInlineSize = 512;
    static constexpr int kMaxTagDepth = 2;

    // Over a file (may be null); the stream takes a reference.
    QvxStream(VFile* file, QvxLogState* log, QvxParseOptions* parseOptions);
    // Over a memory block, which must outlive the stream.
    QvxStream(const void* data, size_t length, QvxLogState* log, QvxParseOptions* parseOptions);
    ~QvxStream() override;

    QvxStream(const QvxStream&) = delete;
    QvxStream& operator=(const QvxStream&) = delete;

    // Binds the stream to another file from that file's position; `offsetBase` is the
    // offset that the file's first byte has in the offsets the stream reports. The tag
    // stack, the end of the stream and the past-end mark are reset.
    void Init(VFile* file, QvxLogState* log, QvxParseOptions* parseOptions, int64_t offsetBase = 0);
    // Lets go of the file, the log and the parse options.
    void Close();

    QvxLogState* GetLogger() const { return m_log; }
    VFile* GetFile() const { return m_file; }
    const VString& GetFileName() const { return m_fileName; }
    bool IsParseTraceOn() const { return (m_traceFlags & 0x01) != 0; }
    bool IsActionTraceOn() const { return (m_traceFlags & 0x02) != 0; }
    bool IsShapeTraceOn() const { return (m_traceFlags & 0x10) != 0; }

    int64_t Tell() const { return m_windowEnd - m_filled + m_cursor; }
    // The end of the innermost open tag, or 0 when none is open.
    int64_t TagEndOffset() const { return m_depth > 0 ? m_tagEnds[m_depth - 1] : 0; }
    // Bytes from the position to the end of the innermost open tag (0 when at or past it,
    // or when no tag is open). Loaders check counts read from a tag against it.
    int64_t TagBytesLeft() const
    {
        int64_t left = TagEndOffset() - Tell();
        return m_depth > 0 && left > 0 ? left : 0;
    }
    int GetTagDepth() const { return m_depth; }

    // The end of the data as far as tags go; INT64_MAX (none) for a file until it is set,
    // the block's length for a memory stream.
    void SetStreamEnd(int64_t end) { m_streamEnd = end; }
    int64_t GetStreamEnd() const { return m_streamEnd; }

    // Whether a read has gone past the end of the data (zeros were read in place of
    // bytes). The mark stays until ClearPastEnd.
    bool IsPastEnd() const { return m_pastEnd || Tell() > m_dataEnd; }
    void ClearPastEnd() { m_pastEnd = false; }

    // Aligned reads: each drops the unread bits of a byte being read bit-wise first.
    uint8_t ReadU8()
    {
        m_bitsLeft = 0;
        if (m_filled - m_cursor < 1)
            Refill(1);
        return m_buffer[m_cursor++];
    }
    uint16_t ReadU16()
    {
        m_bitsLeft = 0;
        if (m_filled - m_cursor < 2)
            Refill(2);
        const uint8_t* p = m_buffer + m_cursor;
        m_cursor += 2;
        return uint16_t(p[0] | p[1] << 8);
    }
    uint32_t ReadU32()
    {
        m_bitsLeft = 0;
        if (m_filled - m_cursor < 4)
            Refill(4);
        const uint8_t* p = m_buffer + m_cursor;
        m_cursor += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int8_t ReadS8() { return int8_t(ReadU8()); }
    int16_t ReadS16() { return int16_t(ReadU16()); }
    int32_t ReadS32() { return int32_t(ReadU32()); }
    // A 32-bit IEEE float, little-endian.
    float ReadFloat()
    {
        uint32_t bits = ReadU32();
        float value;
        memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Fills all `length` bytes (leaving the bit state alone) and answers how many came
    // from the data; the rest are zeros.
    size_t ReadBytes(void* destination, size_t length);

    // Bit fields, most significant bit first; n from 0 to 32 (0 yields 0 and reads nothing).
    uint32_t ReadBits(int n);
    // The n-bit value sign-extended from its top bit.
    int32_t ReadSignedBits(int n);
    uint32_t ReadBit() { return ReadBits(1); }
    // Drops the unread bits of the byte being read bit-wise.
    void Align() { m_bitsLeft = 0; }

    // Compound records start on a byte boundary and do not align at their end.
    // Rectangle: twips, as left = xmin, top = ymin, right = xmax, bottom = ymax.
    void ReadRectangle(VRectF* out);
    void ReadAffineMatrix(VMatrix2D* out);
    void ReadColorTransformRgb(VColorTransform* out);
    void ReadColorTransformRgba(VColorTransform* out);
    VColor ReadColorRgb();
    VColor ReadColorRgba();

    // One length byte and that many bytes; a length of 0 empties the string and answers false.
    bool ReadCountedString(VString& out);
    // The same as a NUL-terminated block from `heap`; null for a length of 0.
    char* ReadCountedStringAlloc(VMemoryHeap* heap);
    // The bytes up to a NUL, which is consumed; the text may be empty. Always true.
    bool ReadCString(VString& out);
    // The same as a NUL-terminated block from `heap`; null only when no memory could be had.
    char* ReadCStringAlloc(VMemoryHeap* heap);

    // Reads a tag header, fills `info`, opens the tag and answers its code. Every EnterTag
    // must be matched by one LeaveTag. A tag entered while two are open is refused: the
    // error is logged, the stream moves to the end of the innermost open tag and EnterTag
    // answers code 0 (End) with an empty tag there; the matching LeaveTag does nothing.
    uint32_t EnterTag(QvxTagInfo* info);
    // EnterTag without the record.
    uint32_t OpenTag();
    // Closes the innermost tag and moves to its end, wherever its reader stopped.
    void LeaveTag();

    // Moves to an offset; answers it, or a negative value (the stream unchanged) when the
    // file cannot be positioned. A memory stream refuses negative offsets; offsets past
    // its block read as zeros.
    int64_t Seek(int64_t offset);
    // Moves the file itself to the logical position and empties the buffer, so that
    // another reader may use the file from there. Answers the file's position, or -1.
    int64_t SyncFilePosition();
    // After another reader has used the file: the stream continues where it left the file.
    void MarkFileMoved() { m_fileMoved = true; }

    // printf-style. TraceParse writes parse traces (type 48) when tag tracing is on;
    // LogError (16) and LogWarning (17) always reach the log when there is one.
    void TraceParse(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    void LogError(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    void LogWarning(const char* format, ...) QVX_PRINTF_FORMAT(2, 3);
    void TraceRectangle(const VRectF& rect);
    void TraceMatrix(const VMatrix2D& matrix);
    void TraceColorTransform(const VColorTransform& transform);
    void TraceColor(VColor color);
    // A hex dump of the rest of the innermost open tag, 16 bytes a row; the bytes are
    // consumed whether or not tracing is on.
    void TraceTagBytes();

private:
    // Makes n (at most 8) bytes available at the cursor; zeros stand in for bytes past
    // the end of the data. False when they had to.
    bool Refill(int64_t n);
    bool RefillPastBlock(int64_t n);
    void CopyOut(uint8_t* out, size_t length);
    void ReadColorTransform(VColorTransform* out, bool withAlpha);
    void TakeFilePosition();
    void EnterPastBlock(int64_t position);
    // Gathers a NUL-terminated text: {text, length} valid until the next read.
    bool GatherCString(const char** text, size_t* length, char** scratch);
    uint32_t ReadTagHeader(QvxTagInfo* info);

    QvxLogState* m_log = nullptr;
    QvxParseOptions* m_parseOptions = nullptr;
    uint32_t m_traceFlags = 0;
    VFile* m_file = nullptr;
    uint8_t m_bitByte = 0;
    uint8_t m_bitsLeft = 0;
    bool m_fileMoved = false;
    bool m_pastEnd = false;
    VString m_fileName;
    int64_t m_tagEnds[kMaxTagDepth] = {};
    int m_depth = 0;
    int m_refusedDepth = 0;
    int64_t m_cursor = 0;
    int64_t m_filled = 0;
    int64_t m_windowEnd = 0;
    int64_t m_offsetBase = 0;
    int64_t m_streamEnd = INT64_MAX;
    int64_t m_dataEnd = INT64_MAX; // where the data was found to end, once known
    const uint8_t* m_buffer = m_inline;
    int64_t m_capacity = kInlineSize;
    const uint8_t* m_block = nullptr; // a memory stream's data
    int64_t m_blockLength = 0;
    uint8_t m_inline[kInlineSize];
};
