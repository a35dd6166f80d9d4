#include "loader/image/QvxJpegCodec.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstdio>
#include <csetjmp>
#include <cstddef>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "kernel/file/VFile.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxJpegProgressive.h"
#include "loader/image/QvxJpegYccToRgb.h"

// The library's error manager, the text of its last error and the recovery point of the
// decoder or encoder it belongs to.
struct QvxJpegErrorManager
{
    jpeg_error_mgr pub;
    char message[201];
    jmp_buf* jump;
};

// A source over a file (or, with no file, over a caller's memory block).
//
// The buffer is large because the library's Huffman decoder takes its fast path only
// while the buffer still holds a few kilobytes (512 bytes for each block of a unit, up
// to ten blocks); a small buffer sends most units of a subsampled image down the slow
// path. Reading ahead costs nothing: every file handed in ends where the JPEG data does.
struct QvxJpegFileSource
{
    static constexpr size_t kBufferSize = 64 * 1024;

    jpeg_source_mgr pub;
    VFile* file;
    bool startOfStream;
    JOCTET* buffer; // kBufferSize bytes, the decoder state's last member
};

struct QvxJpegFileDest
{
    static constexpr size_t kBufferSize = 2048;

    jpeg_destination_mgr pub;
    VFile* file;
    JOCTET buffer[kBufferSize];
};

// The colour planes of one row group of a narrow full-colour image, as the library's raw
// output gives them, and the rows of it not yet handed out.
struct QvxJpegRawRows
{
    static constexpr uint32_t kGroupRows = DCTSIZE;

    JSAMPARRAY planes[3];
    uint32_t next;      // the first row of the group not yet handed out
    uint32_t available; // rows of the group inside the image
};

// The tables of a tables-only stream (a JPEGTables tag), as the images after it must see
// them. The library keeps every table an image stream defines for the images after it, so
// a decoder that serves several images hands each a fresh library state holding these
// tables only: an image's own tables never reach the next image, just as when each image
// is read after the tables in a decoder of its own.
struct QvxJpegKeptTables
{
    bool kept;            // a tables-only stream was read
    bool imageSince;      // an image header was read after it
    bool hasQuant[NUM_QUANT_TBLS];
    bool hasDc[NUM_HUFF_TBLS];
    bool hasAc[NUM_HUFF_TBLS];
    JQUANT_TBL quant[NUM_QUANT_TBLS];
    JHUFF_TBL dc[NUM_HUFF_TBLS];
    JHUFF_TBL ac[NUM_HUFF_TBLS];
};

struct QvxJpegDecoderState
{
    jpeg_decompress_struct cinfo;
    QvxJpegErrorManager error;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    QvxJpegFileSource source;
    QvxJpegRawRows raw;
    QvxJpegKeptTables tables;
    bool imageLost;    // the last image failed; a header has not been read since
    bool alive;        // the library state exists
    bool headerReady;  // an image header was read and decompression has not started
    bool decompressing;
    bool rawRows;      // rows are made from the raw colour planes (RawRowsFit)
    bool rawAlpha;     // ... with a fourth, opaque byte
    // An image decoded without the library (QvxJpegProgressive): its rows, and the next
    // one to hand out.
    bool ownRows;
    uint8_t* ownPixels;
    size_t ownRowBytes;
    uint32_t ownNext;
    // The rest of a file's stream, read whole for that decoder; the source reads from it.
    uint8_t* wholeInput;
    // Last, so that setting the state up clears everything but these bytes.
    JOCTET inputBuffer[QvxJpegFileSource::kBufferSize];
};

struct QvxJpegEncoderState
{
    jpeg_compress_struct cinfo;
    QvxJpegErrorManager error;
    jmp_buf jump;
    QvxJpegFileDest dest;
    bool alive;
};

namespace
{
// A progressive file may hold any number of scans, each of which walks the whole image;
// past this many the file is taken for a hostile one.
constexpr int kMaxScans = 500;
// What the library may allocate for whole-image buffers (coefficients of progressive
// and multi-scan files, the transcoder's arrays).
constexpr long kMaxLibraryMemory = long(kQvxMaxImageDataSize * 3);

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void OnErrorExit(j_common_ptr cinfo)
{
    QvxJpegErrorManager* error = reinterpret_cast<QvxJpegErrorManager*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::strncpy(error->message, text, sizeof(error->message) - 1);
    error->message[sizeof(error->message) - 1] = 0;
    longjmp(*error->jump, 1);
}

// The library would print warnings on the console; the decoder keeps quiet instead.
void OnOutputMessage(j_common_ptr) {}

void SetUpErrors(QvxJpegErrorManager* error, jmp_buf* jump)
{
    jpeg_std_error(&error->pub);
    error->pub.error_exit = OnErrorExit;
    error->pub.output_message = OnOutputMessage;
    error->message[0] = 0;
    error->jump = jump;
}

void OnProgress(j_common_ptr cinfo)
{
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->is_decompressor && d->input_scan_number > kMaxScans)
        ERREXIT(cinfo, JERR_NOTIMPL);
}

// Source callbacks

void OnInitSource(j_decompress_ptr cinfo)
{
    reinterpret_cast<QvxJpegFileSource*>(cinfo->src)->startOfStream = true;
}

boolean OnFillInput(j_decompress_ptr cinfo)
{
    QvxJpegFileSource* source = reinterpret_cast<QvxJpegFileSource*>(cinfo->src);
    int32_t count = source->file ? source->file->ReadBytes(source->buffer, int32_t(source->kBufferSize)) : 0;
    if (count <= 0)
    {
        if (source->startOfStream)
            ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // A stream cut short ends as if its end-of-image marker followed.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->pub.next_input_byte = kEndOfImage;
        source->pub.bytes_in_buffer = 2;
        return TRUE;
    }
    // Some movies store an end-of-image marker before the start-of-image one. Read as
    // FF D8 FF D9 it becomes an empty stream in front of the image.
    if (source->startOfStream && count >= 4 && source->buffer[0] == 0xFF && source->buffer[1] == 0xD9 &&
        source->buffer[2] == 0xFF && source->buffer[3] == 0xD8)
    {
        source->buffer[1] = 0xD8;
        source->buffer[3] = 0xD9;
    }
    source->startOfStream = false;
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = size_t(count);
    return TRUE;
}

boolean OnFillMemory(j_decompress_ptr cinfo)
{
    QvxJpegFileSource* source = reinterpret_cast<QvxJpegFileSource*>(cinfo->src);
    WARNMS(cinfo, JWRN_JPEG_EOF);
    source->pub.next_input_byte = kEndOfImage;
    source->pub.bytes_in_buffer = 2;
    return TRUE;
}

void OnSkipInput(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* source = cinfo->src;
    if (count <= 0)
        return;
    while (count > long(source->bytes_in_buffer))
    {
        count -= long(source->bytes_in_buffer);
        (*source->fill_input_buffer)(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= size_t(count);
}

void OnTermSource(j_decompress_ptr) {}

// Destination callbacks

void OnInitDest(j_compress_ptr cinfo)
{
    QvxJpegFileDest* dest = reinterpret_cast<QvxJpegFileDest*>(cinfo->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->kBufferSize;
}

boolean OnEmptyOutput(j_compress_ptr cinfo)
{
    QvxJpegFileDest* dest = reinterpret_cast<QvxJpegFileDest*>(cinfo->dest);
    if (dest->file->WriteBytes(dest->buffer, int32_t(dest->kBufferSize)) != int32_t(dest->kBufferSize))
        ERREXIT(cinfo, JERR_FILE_WRITE);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = dest->kBufferSize;
    return TRUE;
}

void OnTermDest(j_compress_ptr cinfo)
{
    QvxJpegFileDest* dest = reinterpret_cast<QvxJpegFileDest*>(cinfo->dest);
    int32_t used = int32_t(dest->kBufferSize - dest->pub.free_in_buffer);
    if (used > 0 && dest->file->WriteBytes(dest->buffer, used) != used)
        ERREXIT(cinfo, JERR_FILE_WRITE);
    if (!dest->file->FlushBuffers())
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// Narrow images are read from the library's raw colour planes and turned into RGB here:
// the library would hand out their rows one call each (a row group of a full-colour
// image is a single row), with a conversion set up per row, which costs far more than
// the few pixels of the row. Only full-colour YCbCr images qualify, which need no
// upsampling; wider ones are left to the library, whose conversion of long rows is faster.
constexpr uint32_t kRawRowsMaxWidth = 64;

bool RawRowsFit(const jpeg_decompress_struct& cinfo)
{
    if (cinfo.num_components != 3 || cinfo.jpeg_color_space != JCS_YCbCr || cinfo.image_width > kRawRowsMaxWidth ||
        cinfo.scale_num != cinfo.scale_denom || cinfo.quantize_colors)
        return false;
    for (int c = 0; c < 3; ++c)
    {
        if (cinfo.comp_info[c].h_samp_factor != 1 || cinfo.comp_info[c].v_samp_factor != 1)
            return false;
    }
    return true;
}

// Runs `step` under the recovery point `jump`; false when the library raised an error.
// Nothing here changes after setjmp, so nothing is lost by the jump back.
template <class State, class Step>
__attribute__((noinline)) bool Protected(State* state, const Step& step)
{
    if (setjmp(state->jump))
        return false;
    step(state);
    return true;
}

// Creates the library state over the decoder's source, with its memory limit and its
// watch over the number of scans. Raises a library error when no memory could be had.
void CreateLibraryState(QvxJpegDecoderState* st)
{
    jpeg_create_decompress(&st->cinfo);
    st->alive = true;
    st->cinfo.src = &st->source.pub;
    st->cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    st->progress.progress_monitor = OnProgress;
    st->cinfo.progress = &st->progress;
}

// Reads a header; with a tables-only stream keeps its tables for the images after it.
bool ReadLibraryHeader(QvxJpegDecoderState* st, bool requireImage)
{
    st->imageLost = false;
    const int result = jpeg_read_header(&st->cinfo, requireImage ? TRUE : FALSE);
    if (result == JPEG_HEADER_TABLES_ONLY)
    {
        QvxJpegKeptTables& kept = st->tables;
        kept.kept = true;
        kept.imageSince = false;
        for (int i = 0; i < NUM_QUANT_TBLS; ++i)
        {
            kept.hasQuant[i] = st->cinfo.quant_tbl_ptrs[i] != nullptr;
            if (kept.hasQuant[i])
                kept.quant[i] = *st->cinfo.quant_tbl_ptrs[i];
        }
        for (int i = 0; i < NUM_HUFF_TBLS; ++i)
        {
            kept.hasDc[i] = st->cinfo.dc_huff_tbl_ptrs[i] != nullptr;
            if (kept.hasDc[i])
                kept.dc[i] = *st->cinfo.dc_huff_tbl_ptrs[i];
            kept.hasAc[i] = st->cinfo.ac_huff_tbl_ptrs[i] != nullptr;
            if (kept.hasAc[i])
                kept.ac[i] = *st->cinfo.ac_huff_tbl_ptrs[i];
        }
    }
    return result == JPEG_HEADER_OK;
}

// Before an image header: when an image was read since the kept tables, the library
// state is made anew with the kept tables alone. The source and what it holds stay.
void ReadImageHeader(QvxJpegDecoderState* st)
{
    QvxJpegKeptTables& kept = st->tables;
    if (kept.kept && kept.imageSince)
    {
        if (st->alive)
            jpeg_destroy_decompress(&st->cinfo);
        st->alive = false;
        CreateLibraryState(st);
        j_common_ptr common = reinterpret_cast<j_common_ptr>(&st->cinfo);
        for (int i = 0; i < NUM_QUANT_TBLS; ++i)
        {
            if (!kept.hasQuant[i])
                continue;
            st->cinfo.quant_tbl_ptrs[i] = jpeg_alloc_quant_table(common);
            *st->cinfo.quant_tbl_ptrs[i] = kept.quant[i];
        }
        for (int i = 0; i < NUM_HUFF_TBLS; ++i)
        {
            if (kept.hasDc[i])
            {
                st->cinfo.dc_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(common);
                *st->cinfo.dc_huff_tbl_ptrs[i] = kept.dc[i];
            }
            if (kept.hasAc[i])
            {
                st->cinfo.ac_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(common);
                *st->cinfo.ac_huff_tbl_ptrs[i] = kept.ac[i];
            }
        }
    }
    kept.imageSince = true;
    ReadLibraryHeader(st, true);
}

// Whether an image is worth decoding without the library: a strip no higher than one row
// of units, where the library makes whole units of rows (up to eight times the rows the
// image has) and walks its coefficient buffer for every scan, or no wider than one column
// of units, where it transforms and converts whole blocks for a few samples of each row.
// Measured with ImageCodecBench: both strips of 65000 decode faster without the library,
// while a picture decodes faster with it (its transform and conversions are vector code).
bool OwnPathPays(const jpeg_decompress_struct& cinfo)
{
    return cinfo.image_height <= uint32_t(DCTSIZE * cinfo.max_v_samp_factor) ||
           cinfo.image_width <= uint32_t(DCTSIZE * cinfo.max_h_samp_factor);
}

// The rest of the stream as one block: a memory source's own block, or for a file the
// bytes the source holds and the rest of the file, read into a block the decoder keeps
// (the source then reads from it, so the library sees the very same bytes should it decode
// the image after all). False when the rest is too long or cannot be had.
bool GatherInput(QvxJpegDecoderState* st, const void* owner, const uint8_t** data, size_t* size)
{
    jpeg_source_mgr& pub = st->source.pub;
    VFile* file = st->source.file;
    const int64_t remaining = file ? file->GetRemaining() : 0;
    if (remaining < 0)
        return false;
    if (remaining == 0)
    {
        *data = pub.next_input_byte;
        *size = pub.bytes_in_buffer;
        return *data != nullptr;
    }
    const uint64_t total = uint64_t(pub.bytes_in_buffer) + uint64_t(remaining);
    if (total > kQvxMaxImageDataSize)
        return false;
    uint8_t* whole = static_cast<uint8_t*>(VAllocFromOwnerHeap(size_t(total), owner));
    if (!whole)
        return false;
    size_t filled = 0;
    if (pub.bytes_in_buffer > 0)
    {
        std::memcpy(whole, pub.next_input_byte, pub.bytes_in_buffer);
        filled = pub.bytes_in_buffer;
    }
    while (filled < total)
    {
        const uint64_t want = total - filled;
        const int32_t count = file->ReadBytes(whole + filled, int32_t(want < 0x40000000u ? want : 0x40000000u));
        if (count <= 0)
            break;
        filled += size_t(count);
    }
    if (st->wholeInput)
        VMemory::Free(st->wholeInput);
    st->wholeInput = whole;
    pub.next_input_byte = whole;
    pub.bytes_in_buffer = filled;
    *data = whole;
    *size = filled;
    return true;
}

void DropOwnRows(QvxJpegDecoderState* st)
{
    if (st->ownPixels)
        VMemory::Free(st->ownPixels);
    st->ownPixels = nullptr;
    st->ownRows = false;
}

// Decodes the image without the library when it qualifies: its rows are then ready and
// the source stands after the image's end, where the library would leave it. False
// leaves the library state as it was, to decode the image itself.
bool DecodeOwnRows(QvxJpegDecoderState* st, bool withAlpha, const void* owner)
{
    jpeg_decompress_struct& cinfo = st->cinfo;
    if (!QvxJpegProgressive::Fits(cinfo) || !OwnPathPays(cinfo))
        return false;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!GatherInput(st, owner, &data, &size))
        return false;
    const size_t rowBytes = size_t(cinfo.image_width) * (withAlpha ? 4 : 3);
    uint8_t* pixels = static_cast<uint8_t*>(VAllocFromOwnerHeap(rowBytes * cinfo.image_height, owner));
    if (!pixels)
        return false;
    size_t used = 0;
    if (!QvxJpegProgressive::Decode(cinfo, data, size, withAlpha, pixels, rowBytes, &used, owner) || used > size)
    {
        VMemory::Free(pixels);
        return false;
    }
    st->source.pub.next_input_byte += used;
    st->source.pub.bytes_in_buffer -= used;
    st->ownRows = true;
    st->ownPixels = pixels;
    st->ownRowBytes = rowBytes;
    st->ownNext = 0;
    return true;
}
}

// ---------------------------------------------------------------------------------------
// QvxJpegDecoder

bool QvxJpegDecoder::Init(VFile* file, const uint8_t* data, size_t size, bool requireImage)
{
    void* block = VAllocFromOwnerHeap(sizeof(QvxJpegDecoderState), this);
    if (!block)
        return false;
    std::memset(block, 0, offsetof(QvxJpegDecoderState, inputBuffer));
    m_state = new (block) QvxJpegDecoderState;
    QvxJpegDecoderState* s = m_state;
    SetUpErrors(&s->error, &s->jump);
    s->cinfo.err = &s->error.pub;

    QvxJpegFileSource* source = &s->source;
    source->buffer = s->inputBuffer;
    source->file = file;
    if (file)
        file->AddRef();
    source->pub.init_source = OnInitSource;
    source->pub.fill_input_buffer = file ? OnFillInput : OnFillMemory;
    source->pub.skip_input_data = OnSkipInput;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = OnTermSource;
    source->pub.next_input_byte = file ? nullptr : data;
    source->pub.bytes_in_buffer = file ? 0 : size;

    bool ok = Protected(s, CreateLibraryState);
    if (ok)
    {
        ok = Protected(s, [requireImage](QvxJpegDecoderState* st) {
            st->headerReady = ReadLibraryHeader(st, requireImage);
        });
    }
    if (!ok)
        Fail();
    return true;
}

QvxJpegDecoder::~QvxJpegDecoder()
{
    if (!m_state)
        return;
    if (m_started && !m_failed)
        FinishImage();
    if (m_state->alive)
        jpeg_destroy_decompress(&m_state->cinfo);
    if (m_state->source.file)
        m_state->source.file->Release();
    DropOwnRows(m_state);
    if (m_state->wholeInput)
        VMemory::Free(m_state->wholeInput);
    m_state->~QvxJpegDecoderState();
    VMemory::Free(m_state);
}

void QvxJpegDecoder::Fail()
{
    // A decoder serving the images after a tables stream loses only the image at hand:
    // the library state is put back to idle (the library allows that after an error),
    // which frees the image's memory, and the next image gets a new state with the kept
    // tables. Until then the lost image has no size.
    if (m_state && m_state->alive && m_state->tables.kept)
    {
        QvxJpegDecoderState* st = m_state;
        jpeg_abort_decompress(&st->cinfo);
        st->tables.imageSince = true;
        st->imageLost = true;
        st->headerReady = false;
        st->decompressing = false;
        st->rawRows = false;
        st->cinfo.raw_data_out = FALSE;
        DropOwnRows(st);
        m_started = false;
        return;
    }
    if (m_state && m_state->alive)
    {
        jpeg_destroy_decompress(&m_state->cinfo);
        m_state->alive = false;
    }
    m_started = false;
    m_failed = true;
}

const char* QvxJpegDecoder::GetErrorText() const
{
    return m_state ? m_state->error.message : "";
}

int QvxJpegDecoder::DiscardInput()
{
    if (!Usable())
        return 0;
    m_state->source.pub.bytes_in_buffer = 0;
    m_state->source.pub.next_input_byte = nullptr;
    return 1;
}

int QvxJpegDecoder::ReadHeader(bool requireImage)
{
    if (!Usable())
        return 0;
    bool ok = Protected(m_state, [requireImage](QvxJpegDecoderState* st) {
        if (requireImage && !st->headerReady)
        {
            ReadImageHeader(st);
            st->headerReady = true;
        }
        else if (!requireImage)
        {
            st->headerReady = ReadLibraryHeader(st, false);
        }
    });
    if (!ok)
    {
        Fail();
        return 0;
    }
    m_started = true;
    return 1;
}

int QvxJpegDecoder::StartImage(bool withAlpha)
{
    if (!Usable())
        return 0;
    bool ok = Protected(m_state, [withAlpha, this](QvxJpegDecoderState* st) {
        if (!st->headerReady)
            ReadImageHeader(st);
        st->headerReady = false;
        // Grey images come out as RGB too; CMYK ones are refused by the library. The
        // library's RGBA rows carry the very colours of its RGB rows.
        st->cinfo.out_color_space = withAlpha ? JCS_EXT_RGBA : JCS_RGB;
        if (uint64_t(st->cinfo.image_width) * st->cinfo.image_height * 3 > kQvxMaxImageDataSize)
            ERREXIT(&st->cinfo, JERR_IMAGE_TOO_BIG);
        DropOwnRows(st);
        if (DecodeOwnRows(st, withAlpha, this))
        {
            // The sizes the library would give once started.
            jpeg_calc_output_dimensions(&st->cinfo);
            st->decompressing = true;
            return;
        }
        st->rawRows = RawRowsFit(st->cinfo);
        st->rawAlpha = withAlpha;
        st->cinfo.raw_data_out = st->rawRows ? TRUE : FALSE;
        jpeg_start_decompress(&st->cinfo);
        st->decompressing = true;
        if (st->cinfo.output_components != (withAlpha ? 4 : 3))
            ERREXIT(&st->cinfo, JERR_CONVERSION_NOTIMPL);
        if (st->rawRows)
        {
            // A row group of each plane, as wide as the component's blocks; the library
            // frees them with the image.
            for (int c = 0; c < 3; ++c)
            {
                const JDIMENSION samples = st->cinfo.comp_info[c].width_in_blocks * DCTSIZE;
                st->raw.planes[c] = (*st->cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&st->cinfo),
                                                                   JPOOL_IMAGE, samples, QvxJpegRawRows::kGroupRows);
            }
            st->raw.next = 0;
            st->raw.available = 0;
        }
    });
    if (!ok)
    {
        Fail();
        return 0;
    }
    m_started = true;
    return 1;
}

int QvxJpegDecoder::FinishImage()
{
    if (!Usable())
        return 0;
    if (!m_started)
        return 1;
    bool ok = Protected(m_state, [](QvxJpegDecoderState* st) {
        // An image decoded without the library leaves it with a header read, which is
        // put aside; the source already stands after the image.
        if (st->decompressing && !st->ownRows)
            jpeg_finish_decompress(&st->cinfo);
        else
            jpeg_abort_decompress(&st->cinfo);
        st->decompressing = false;
        st->headerReady = false;
        st->rawRows = false;
        st->cinfo.raw_data_out = FALSE;
        DropOwnRows(st);
    });
    m_started = false;
    if (!ok)
    {
        Fail();
        return 0;
    }
    return 1;
}

uint32_t QvxJpegDecoder::GetHeight()
{
    if (!Usable() || m_state->imageLost)
        return 0;
    return m_state->decompressing ? m_state->cinfo.output_height : m_state->cinfo.image_height;
}

uint32_t QvxJpegDecoder::GetWidth()
{
    if (!Usable() || m_state->imageLost)
        return 0;
    return m_state->decompressing ? m_state->cinfo.output_width : m_state->cinfo.image_width;
}

namespace
{
// Rows from the raw planes: the next `count` rows into rows `pitch` bytes apart, a new
// row group read whenever one is used up. Past the image's end the library gives no
// group and the row is written as zeros, as a scanline the library passes over is.
void ReadRawRows(QvxJpegDecoderState* st, uint8_t* first, uint32_t pitch, uint32_t count)
{
    jpeg_decompress_struct& cinfo = st->cinfo;
    QvxJpegRawRows& raw = st->raw;
    const uint32_t width = cinfo.output_width;
    const size_t rowBytes = size_t(width) * (st->rawAlpha ? 4 : 3);
    const QvxJpegYccToRgb& conversion = QvxJpegYccToRgb::Get();
    for (uint32_t done = 0; done < count; ++done)
    {
        uint8_t* const row = first + size_t(done) * pitch;
        if (raw.next >= raw.available)
        {
            const JDIMENSION start = cinfo.output_scanline;
            const JDIMENSION got = start < cinfo.output_height
                                       ? jpeg_read_raw_data(&cinfo, raw.planes, QvxJpegRawRows::kGroupRows)
                                       : 0;
            if (got == 0)
            {
                std::memset(row, 0, rowBytes);
                continue;
            }
            // The last group may reach past the image's last row.
            const JDIMENSION inside = cinfo.output_height - start;
            raw.available = got < inside ? got : inside;
            raw.next = 0;
        }
        conversion.Row(raw.planes[0][raw.next], raw.planes[1][raw.next], raw.planes[2][raw.next], width, st->rawAlpha,
                       row);
        ++raw.next;
    }
}
} // namespace

namespace
{
// A row of 4 to 8 bytes (a strip one or two pixels wide) as two moves of four that meet
// or overlap: a tall strip has a row for every few bytes, and a call each would cost
// more than the bytes.
void CopyShortRow(uint8_t* out, const uint8_t* in, size_t bytes)
{
    uint32_t head, tail;
    std::memcpy(&head, in, 4);
    std::memcpy(&tail, in + bytes - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + bytes - 4, &tail, 4);
}
} // namespace

int QvxJpegDecoder::ReadScanline(uint8_t* row)
{
    if (!Usable() || !m_state->decompressing)
        return 0;
    bool ok = Protected(m_state, [row](QvxJpegDecoderState* st) {
        if (st->ownRows)
        {
            // Past the last row the library gives nothing and the row stays as it was.
            if (st->ownNext < st->cinfo.image_height)
                std::memcpy(row, st->ownPixels + size_t(st->ownNext++) * st->ownRowBytes, st->ownRowBytes);
            return;
        }
        if (st->rawRows)
        {
            ReadRawRows(st, row, 0, 1);
            return;
        }
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&st->cinfo, rows, 1);
    });
    if (!ok)
    {
        Fail();
        return 0;
    }
    return 1;
}

int QvxJpegDecoder::ReadScanlines(uint8_t* first, uint32_t pitch, uint32_t count)
{
    if (!Usable() || !m_state->decompressing)
        return 0;
    // One recovery point for all the rows: the batches below only hand the library their
    // row addresses, and nothing they change is read after a jump back.
    bool ok = Protected(m_state, [first, pitch, count](QvxJpegDecoderState* st) {
        if (st->ownRows)
        {
            // Rows past the last are written as zeros, as the library's are below.
            const size_t rowBytes = st->ownRowBytes;
            for (uint32_t done = 0; done < count; ++done)
            {
                uint8_t* const row = first + size_t(done) * pitch;
                if (st->ownNext >= st->cinfo.image_height)
                    std::memset(row, 0, rowBytes);
                else if (rowBytes >= 4 && rowBytes <= 8)
                    CopyShortRow(row, st->ownPixels + size_t(st->ownNext++) * rowBytes, rowBytes);
                else
                    std::memcpy(row, st->ownPixels + size_t(st->ownNext++) * rowBytes, rowBytes);
            }
            return;
        }
        if (st->rawRows)
        {
            ReadRawRows(st, first, pitch, count);
            return;
        }
        constexpr uint32_t kBatch = 16;
        const size_t rowBytes = size_t(st->cinfo.output_width) * size_t(st->cinfo.output_components);
        uint32_t done = 0;
        while (done < count)
        {
            const uint32_t n = count - done < kBatch ? count - done : kBatch;
            uint8_t* const start = first + size_t(done) * pitch;
            JSAMPROW rows[kBatch];
            for (uint32_t i = 0; i < n; ++i)
                rows[i] = start + size_t(i) * pitch;
            const uint32_t got = jpeg_read_scanlines(&st->cinfo, rows, n);
            // A call that gives no row passes over one, as a call of ReadScanline does;
            // the row is not left as it was, since the image may not have been cleared.
            if (got == 0)
                std::memset(start, 0, rowBytes);
            done += got > 0 ? got : 1;
        }
    });
    if (!ok)
    {
        Fail();
        return 0;
    }
    return 1;
}

int QvxJpegDecoder::ReadCoefficients(jvirt_barray_control*** coefficients)
{
    if (!Usable())
        return 0;
    bool ok = Protected(m_state, [coefficients](QvxJpegDecoderState* st) {
        if (!st->headerReady)
            ReadImageHeader(st);
        st->headerReady = false;
        if (uint64_t(st->cinfo.image_width) * st->cinfo.image_height * 3 > kQvxMaxImageDataSize)
            ERREXIT(&st->cinfo, JERR_IMAGE_TOO_BIG);
        *coefficients = jpeg_read_coefficients(&st->cinfo);
        st->decompressing = true;
    });
    if (!ok)
    {
        Fail();
        return 0;
    }
    m_started = true;
    return 1;
}

jpeg_decompress_struct* QvxJpegDecoder::LibraryState()
{
    return Usable() ? &m_state->cinfo : nullptr;
}

// ---------------------------------------------------------------------------------------
// QvxJpegEncoder

bool QvxJpegEncoder::Init(VFile* file)
{
    void* block = VAllocFromOwnerHeap(sizeof(QvxJpegEncoderState), this);
    if (!block)
        return false;
    std::memset(block, 0, sizeof(QvxJpegEncoderState));
    m_state = new (block) QvxJpegEncoderState;
    QvxJpegEncoderState* s = m_state;
    SetUpErrors(&s->error, &s->jump);
    s->cinfo.err = &s->error.pub;
    s->dest.file = file;
    file->AddRef();
    s->dest.pub.init_destination = OnInitDest;
    s->dest.pub.empty_output_buffer = OnEmptyOutput;
    s->dest.pub.term_destination = OnTermDest;
    bool ok = Protected(s, [](QvxJpegEncoderState* st) {
        jpeg_create_compress(&st->cinfo);
        st->alive = true;
        st->cinfo.dest = &st->dest.pub;
        st->cinfo.mem->max_memory_to_use = kMaxLibraryMemory;
    });
    if (!ok)
        Fail();
    return ok;
}

bool QvxJpegEncoder::Start(uint32_t width, uint32_t height, int quality)
{
    if (!Usable())
        return false;
    bool ok = Protected(m_state, [=](QvxJpegEncoderState* st) {
        st->cinfo.image_width = width;
        st->cinfo.image_height = height;
        st->cinfo.input_components = 3;
        st->cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&st->cinfo);
        jpeg_set_quality(&st->cinfo, quality, TRUE);
        jpeg_start_compress(&st->cinfo, TRUE);
    });
    if (!ok)
    {
        Fail();
        return false;
    }
    m_started = true;
    return true;
}

QvxJpegEncoder::~QvxJpegEncoder()
{
    if (!m_state)
        return;
    if (m_started && !m_finished && !m_failed)
        Finish();
    if (m_state->alive)
        jpeg_destroy_compress(&m_state->cinfo);
    if (m_state->dest.file)
        m_state->dest.file->Release();
    m_state->~QvxJpegEncoderState();
    VMemory::Free(m_state);
}

void QvxJpegEncoder::Fail()
{
    if (m_state && m_state->alive)
    {
        jpeg_destroy_compress(&m_state->cinfo);
        m_state->alive = false;
    }
    m_failed = true;
}

bool QvxJpegEncoder::WriteScanline(const uint8_t* row)
{
    if (!Usable() || !m_started || m_finished)
        return false;
    JDIMENSION written = 0;
    bool ok = Protected(m_state, [row, &written](QvxJpegEncoderState* st) {
        // The library reads the row only.
        JSAMPROW rows[1] = {const_cast<JSAMPLE*>(row)};
        written = jpeg_write_scanlines(&st->cinfo, rows, 1);
    });
    if (!ok)
    {
        Fail();
        return false;
    }
    return written == 1;
}

bool QvxJpegEncoder::WriteCoefficients(jvirt_barray_control** coefficients)
{
    if (!Usable() || m_started || !coefficients)
        return false;
    bool ok = Protected(m_state,
                        [coefficients](QvxJpegEncoderState* st) { jpeg_write_coefficients(&st->cinfo, coefficients); });
    if (!ok)
    {
        Fail();
        return false;
    }
    m_started = true;
    return true;
}

bool QvxJpegEncoder::CopyParametersFrom(QvxJpegDecoder* decoder)
{
    jpeg_decompress_struct* source = decoder ? decoder->LibraryState() : nullptr;
    if (!Usable() || !source)
        return false;
    bool ok = Protected(m_state,
                        [source](QvxJpegEncoderState* st) { jpeg_copy_critical_parameters(source, &st->cinfo); });
    if (!ok)
        Fail();
    return ok;
}

bool QvxJpegEncoder::Finish()
{
    if (!Usable() || !m_started)
        return false;
    if (m_finished)
        return true;
    bool ok = Protected(m_state, [](QvxJpegEncoderState* st) { jpeg_finish_compress(&st->cinfo); });
    m_finished = true;
    if (!ok)
        Fail();
    return ok;
}

jpeg_compress_struct* QvxJpegEncoder::LibraryState()
{
    return Usable() ? &m_state->cinfo : nullptr;
}

// ---------------------------------------------------------------------------------------
// QvxJpegCodec

QvxJpegCodec* QvxJpegCodec::Create()
{
    return new QvxJpegCodec();
}

QvxJpegDecoder* QvxJpegCodec::CreateDecoder(VFile* file)
{
    QvxJpegDecoder* decoder = CreateHeaderDecoderFor(file, true);
    if (decoder && !decoder->HasFailed())
        decoder->StartImage();
    return decoder;
}

QvxJpegDecoder* QvxJpegCodec::CreateHeaderDecoder(VFile* file)
{
    return CreateHeaderDecoderFor(file, false);
}

QvxJpegDecoder* QvxJpegCodec::CreateHeaderDecoderFor(VFile* file, bool requireImage)
{
    if (!file || !file->IsOpen())
        return nullptr;
    QvxJpegDecoder* decoder = new (VInOwnerHeap{this}) QvxJpegDecoder();
    if (decoder && !decoder->Init(file, nullptr, 0, requireImage))
    {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

QvxJpegDecoder* QvxJpegCodec::CreateMemoryDecoder(const void* data, size_t size)
{
    if (!data || size == 0)
        return nullptr;
    QvxJpegDecoder* decoder = new (VInOwnerHeap{this}) QvxJpegDecoder();
    if (decoder && !decoder->Init(nullptr, static_cast<const uint8_t*>(data), size, false))
    {
        delete decoder;
        return nullptr;
    }
    return decoder;
}

QvxJpegEncoder* QvxJpegCodec::CreateTranscodeEncoder(VFile* file)
{
    if (!file || !file->CanWrite())
        return nullptr;
    QvxJpegEncoder* encoder = new (VInOwnerHeap{this}) QvxJpegEncoder();
    if (encoder && !encoder->Init(file))
    {
        delete encoder;
        return nullptr;
    }
    return encoder;
}

QvxJpegEncoder* QvxJpegCodec::CreateEncoder(VFile* file, uint32_t width, uint32_t height, int quality)
{
    QvxJpegEncoder* encoder = CreateTranscodeEncoder(file);
    if (encoder && !encoder->Start(width, height, quality))
    {
        delete encoder;
        return nullptr;
    }
    return encoder;
}

// ---------------------------------------------------------------------------------------
// Image entry points

QvxImage* QvxImage::ReadJpeg(VFile* file, QvxJpegCodec* codec, VMemoryHeap* heap)
{
    if (!codec)
        return nullptr;
    QvxJpegDecoder* decoder = codec->CreateDecoder(file);
    if (!decoder)
        return nullptr;
    QvxImage* image = nullptr;
    if (!decoder->HasFailed())
    {
        // Every row is written by the decoder, or the image is let go.
        image = CreateUncleared(Image_RGB, decoder->GetWidth(), decoder->GetHeight(), heap);
        if (image && !decoder->ReadScanlines(image->Row(0), image->GetPitch(), image->GetHeight()))
        {
            image->Release();
            image = nullptr;
        }
    }
    delete decoder;
    return image;
}

bool QvxImage::WriteJpeg(VFile* file, int quality, QvxJpegCodec* codec)
{
    if (!codec || !m_desc.pixels)
        return false;
    QvxImage* source = ConvertTo(Image_RGB);
    if (!source)
        return false;
    QvxJpegEncoder* encoder = codec->CreateEncoder(file, source->GetWidth(), source->GetHeight(), quality);
    bool ok = encoder != nullptr;
    for (uint32_t y = 0; ok && y < source->GetHeight(); ++y)
        ok = encoder->WriteScanline(source->Row(y));
    if (ok)
        ok = encoder->Finish();
    delete encoder;
    source->Release();
    return ok;
}
