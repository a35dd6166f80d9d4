/*
 * Recognises movie and image files by their leading bytes and reads the header of a movie into a
 * record that carries both the inputs and the results. The header reader binds the record's stream
 * to the file, checks the signature, and for a compressed movie rebinds the same stream to an
 * inflating file, so that the code after it reads both kinds alike. An exported movie must then
 * show its exporter tag with an accepted version before the read succeeds. Format detection is
 * independent of this and works on the file directly, while the movie info is derived from a
 * header that has already been filled.
 */
#include "loader/movie/QvxMovieHeader.h"

#include <cctype>
#include <cstring>

#include "kernel/file/VFile.h"
#include "loader/QvxParseOptions.h"
#include "loader/states/QvxLogState.h"
#include "loader/states/QvxZlibState.h"
#include "loader/stream/QvxStream.h"

static bool PathEndsInTga(const char* path)
{
    if (!path)
        return false;
    // The last dot counts, so "a.tga.png" is refused. A dot in a directory name, as in "a.b/c",
    // fails the comparison below.
    const char* dot = strrchr(path, '.');
    if (!dot)
        return false;
    const char* want = ".tga";
    // A shorter ending such as ".tg" stops at its terminating zero, which differs from the wanted
    // letter, so nothing behind the string is read.
    for (int i = 0; i < 4; ++i)
        if (tolower(static_cast<unsigned char>(dot[i])) != want[i])
            return false;
    return dot[4] == 0;
}

uint32_t Qvx_DetectFileFormat(VFile* file)
{
    if (!file)
        return kQvxFormatUnknown;
    int64_t position = file->GetPosition64();
    // Zero-filled, so a file of fewer than four bytes leaves zeros that match no signature letter.
    uint8_t b[4] = {};
    int32_t got = file->ReadBytes(b, 4);
    if (got <= 0)
        return kQvxFormatUnknown;
    file->SetPosition64(position, kFileOriginStart);

    // A leading 'C' occurs in both movie families; the second and third bytes decide between them.
    if ((b[0] == 'F' || b[0] == 'C') && b[1] == 'W' && b[2] == 'S')
        return kQvxFormatSWF;
    if ((b[0] == 'Q' || b[0] == 'C') && b[1] == 'V' && b[2] == 'X')
        return kQvxFormatExported;
    if (b[0] == 'G' && b[1] == 'I' && b[2] == 'F' && b[3] == '8')
        return kQvxFormatGIF;
    if (b[0] == 'D' && b[1] == 'D' && b[2] == 'S')
        return kQvxFormatDDS;
    if (b[0] == 0x89 && b[1] == 'P' && b[2] == 'N' && b[3] == 'G')
        return kQvxFormatPNG;
    if (b[0] == 0xFF && b[1] == 0xD8)
        return kQvxFormatJPEG;
    // The name is asked last, so recognised content wins over a misleading ".tga" ending.
    return PathEndsInTga(file->GetPath()) ? kQvxFormatTGA : kQvxFormatUnknown;
}

void Qvx_ReadExporterInfo(QvxStream* stream, uint32_t tagCode, VarArerazerInfo* info)
{
    info->exporterVersion = stream->ReadU16();
    // The flags field is present only above version 0x109; reading it for an older one would shift
    // every later field by four bytes.
    info->exporterFlags = info->exporterVersion > 0x109 ? stream->ReadU32() : 0;
    info->imageFormat = stream->ReadU16();
    stream->ReadCountedString(info->prefix);
    stream->ReadCountedString(info->swfName);
    // Entries from an earlier use of the record must not survive when this version carries no
    // list.
    info->offsets.Clear();
    if (info->exporterVersion > 0x36E)
    {
        uint32_t count = stream->ReadU16();
        // The list is held to what the tag holds, so a false count allocates nothing.
        int64_t fits = stream->TagBytesLeft() / 4;
        // With 10 bytes left in the tag, two entries fit, so a count of 500 becomes 2. Outside a
        // tag there is no such bound and the count stands.
        if (stream->GetTagDepth() > 0 && int64_t(count) > fits)
            count = uint32_t(fits);
        if (info->offsets.Resize(count))
            for (uint32_t i = 0; i < count; ++i)
                info->offsets[i] = stream->ReadU32();
    }
    stream->TraceParse("  ExportInfo: tagType = %u, tool ver = %d.%d, imgfmt = %d, prefix = '%s', swfname = '%s', "
                       "flags = 0x%X\n",
                       tagCode, info->exporterVersion >> 8, info->exporterVersion & 0xFF, info->imageFormat,
                       info->prefix.ToCStr(), info->swfName.ToCStr(), info->exporterFlags);
}

bool Qvx_ReadMovieHeader(QvxHeaderReadRecord* record)
{
    QvxStream* stream = record->stream;
    QvxMovieHeader& header = record->header;
    if (!stream)
        return false;
    stream->Init(record->file, record->log, record->parseOptions);
    // The movie need not begin at offset 0: with a start of 100 and a length of 5000, the tag
    // stream ends at 5100.
    record->headerStart = stream->Tell();

    uint8_t signature[4];
    stream->ReadBytes(signature, 4);
    header.fileLength = stream->ReadU32();
    // The fourth signature byte is the version number, not a letter.
    header.swfVersion = signature[3];
    record->tagStreamEnd = record->headerStart + int64_t(header.fileLength);

    bool swf = (signature[0] == 'F' || signature[0] == 'C') && signature[1] == 'W' && signature[2] == 'S';
    bool exported = (signature[0] == 'Q' || signature[0] == 'C') && signature[1] == 'V' && signature[2] == 'X';
    if (!swf && !exported)
    {
        if (signature[0] == 'Z' && signature[1] == 'W' && signature[2] == 'S')
            stream->LogError("Error: QvxLoader read failed - LZMA-compressed SWF files (ZWS) are not supported\n");
        else
            stream->LogError("Error: QvxLoader read failed - file does not start with a SWF header\n");
        return false;
    }
    // "FWS" gives 0, "CWS" 0x01, "QVX" 0x10 and "CVX" 0x11.
    header.headerFlags = (exported ? uint32_t(kQvxHeaderExported) : 0u) | (signature[0] == 'C' ? uint32_t(kQvxHeaderCompressed) : 0u);

    bool trace = record->trace && record->log && record->parseOptions &&
                 (record->parseOptions->GetFlags() & kQvxParseTraceTags);
    if (trace)
        QvxLogState::Log(record->log, kQvxLogParse, "SWF File version = %u, File length = %u\n", header.swfVersion,
                         header.fileLength);

    if (header.headerFlags & kQvxHeaderCompressed)
    {
        if (!record->zlib)
        {
            stream->LogError("Error: QvxLoader - unable to read compressed SWF data; QvxZlibState is not set.\n");
            return false;
        }
        if (trace)
            QvxLogState::Log(record->log, kQvxLogParse, "SWF file is compressed.\n");
        // The inflating file starts where the stream's reading stopped, not where its
        // buffer has read ahead to.
        VFile* inflating = stream->SyncFilePosition() >= 0 ? record->zlib->CreateInflatingFile(record->file) : nullptr;
        if (!inflating || !inflating->IsOpen())
        {
            stream->LogError("Error: QvxLoader - unable to inflate compressed SWF data\n");
            if (inflating)
                inflating->Release();
            return false;
        }
        // Offsets stay those of the uncompressed file: the inflated body starts behind
        // the 8 header bytes.
        stream->Init(inflating, record->log, record->parseOptions, record->headerStart + 8);
        // Must come after Init, since the stream reads through this file from here on.
        inflating->Release();
    }
    else
    {
        // Some writers put a placeholder in the length field: the data ends where the
        // file does.
        int64_t size = record->file ? record->file->GetSize64() : -1;
        // An unknown size (-1) leaves the declared end alone, and so does a file longer than
        // declared. The check is confined to uncompressed movies because a compressed file's size
        // says nothing about its inflated length.
        if (size >= 0 && size < record->tagStreamEnd)
        {
            stream->LogWarning("Warning: QvxLoader - the file ends at offset %lld, before the end of its tag stream "
                               "at %lld\n",
                               (long long)size, (long long)record->tagStreamEnd);
            record->tagStreamEnd = size;
        }
    }
    stream->SetStreamEnd(record->tagStreamEnd);

    stream->ReadRectangle(&header.frameRect);
    // The rate is 8.8 fixed point: 0x1E00 is 7680, and 7680 / 256 gives 30 frames per second.
    header.frameRate = float(stream->ReadU16()) / 256.0f;
    header.frameCount = stream->ReadU16();

    // An exported movie with no tags behind its header is accepted too, and its exporter info
    // keeps the values it had.
    if (!(header.headerFlags & kQvxHeaderExported) || stream->Tell() >= record->tagStreamEnd)
        return true;

    uint32_t code = stream->OpenTag();
    if (code != kQvxTagExporterInfo)
    {
        stream->LogError("Error: QvxLoader read failed - no ExporterInfo tag in QVX file header\n");
        return false;
    }
    Qvx_ReadExporterInfo(stream, code, &header.exporterInfo);
    uint16_t version = header.exporterInfo.exporterVersion;
    // Accepts 0x300 to 0x4FF, that is major versions 3 and 4 with any minor.
    if (version < 0x300 || version >= 0x500)
    {
        stream->LogError("Error: QvxLoader read failed - incompatible QVX file, version 3-4.x expected\n");
        return false;
    }
    stream->LeaveTag();
    return true;
}

static uint32_t PixelsFromTwips(float extent)
{
    // Twenty twips make a pixel, and the half rounds to nearest: 11010 twips are 550.5 pixels and
    // become 551.
    float pixels = extent / 20.0f + 0.5f;
    // Written as a negation so that NaN also gives 0, along with negative and tiny extents.
    if (!(pixels >= 1.0f))
        return 0;
    // This is the largest float below 2^32; converting a value beyond the range of uint32_t would
    // be undefined, so large ones saturate.
    if (pixels >= 4294967040.0f)
        return 0xFFFFFFFFu;
    return uint32_t(pixels);
}

void Qvx_FillMovieInfo(QvxMovieInfo* info, const QvxMovieHeader& header)
{
    info->swfVersion = header.swfVersion;
    info->headerFlags = header.headerFlags;
    info->width = PixelsFromTwips(header.frameRect.right - header.frameRect.left);
    info->height = PixelsFromTwips(header.frameRect.bottom - header.frameRect.top);
    info->frameRate = header.frameRate;
    info->frameCount = header.frameCount;
    // The image format decides, not the version: when it is 0, version and flags are reported as 0
    // even if the tag supplied them.
    bool hasExporterInfo = header.exporterInfo.imageFormat != 0;
    info->exporterVersion = hasExporterInfo ? header.exporterInfo.exporterVersion : 0;
    info->exporterFlags = hasExporterInfo ? header.exporterInfo.exporterFlags : 0;
}
