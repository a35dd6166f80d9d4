#pragma once

#include <cstdint>

#include "loader/tags/QvxTagCode.h"

#include "kernel/containers/VArray.h"
#include "kernel/math/VRectF.h"
#include "kernel/text/VString.h"

class QvxLogState;
class QvxParseOptions;
class QvxStream;
class QvxZlibState;
class VFile;

// File format codes of format detection; image resources named by exporter tags use
// the same codes.
enum QvxFileFormat : uint32_t
{
    kQvxFormatUnknown = 1,
    kQvxFormatSWF = 2,
    kQvxFormatExported = 3,
    kQvxFormatJPEG = 10,
    kQvxFormatPNG = 11,
    kQvxFormatGIF = 12,
    kQvxFormatTGA = 13,
    kQvxFormatDDS = 14,
};

// Header flags of a movie.
enum : uint32_t
{
    kQvxHeaderCompressed = 0x01, // "CWS", "CVX": zlib body from byte 8
    kQvxHeaderExported = 0x10,   // "QVX", "CVX"
};

// The fields of an exported movie's ExporterInfo tag. An image format of 0 means the
// movie has no exporter information.
struct VarArerazerInfo
{
    uint16_t imageFormat = 0;
    VString prefix;
    VString swfName;
    uint16_t exporterVersion = 0; // high byte major, low byte minor
    uint32_t exporterFlags = 0;
    VArray<uint32_t> offsets;
};

// The header values of a movie file. The defaults are what a movie's load data reads
// before a header has been copied in.
struct QvxMovieHeader
{
    uint32_t fileLength = 0;
    uint32_t swfVersion = 0xFFFFFFFFu;
    VRectF frameRect;           // twips: xmin, ymin, xmax, ymax
    float frameRate = 1.0f;     // frames per second
    uint32_t frameCount = 1;
    uint32_t headerFlags = 0;
    VarArerazerInfo exporterInfo;
};

// What a host asking only for a movie's header information gets.
struct QvxMovieInfo
{
    uint32_t swfVersion = 0;
    uint32_t headerFlags = 0;
    uint32_t width = 0;  // pixels
    uint32_t height = 0; // pixels
    float frameRate = 0.0f;
    uint32_t frameCount = 0;
    uint32_t tagCount = 0; // only when asked for
    uint32_t exporterVersion = 0;
    uint32_t exporterFlags = 0;
};

// The record the header reader works on: its inputs (stream, file, log, zlib state,
// parse options, trace switch) and its results (the header, where it started and where
// the tag stream ends, in the offsets the stream reports).
struct QvxHeaderReadRecord
{
    QvxMovieHeader header;
    QvxStream* stream = nullptr;
    VFile* file = nullptr;
    QvxLogState* log = nullptr;
    QvxZlibState* zlib = nullptr;
    QvxParseOptions* parseOptions = nullptr;
    bool trace = false;
    int64_t headerStart = 0;
    int64_t tagStreamEnd = 0;
};

// The format of a file from its first bytes; the file position is unchanged afterwards
// unless the file delivered nothing. Never fails: content that matches nothing is 1,
// or 13 (TGA) when the path ends in ".tga".
uint32_t Qvx_DetectFileFormat(VFile* file);

// Reads and checks the header of a movie at the file's position. On success the stream
// is bound to the file (or to an inflating file over a compressed body), stands at the
// first tag and knows the end of the tag stream, and the record holds the values. On
// failure the reason has gone to the log (when one is given) and nothing past the
// header has been read. LZMA-compressed movies ("ZWS") are refused.
bool Qvx_ReadMovieHeader(QvxHeaderReadRecord* record);

// Reads the body of an ExporterInfo tag at the stream's position.
void Qvx_ReadExporterInfo(QvxStream* stream, uint32_t tagCode, VarArerazerInfo* info);

// The movie info of a header (the tag count is left alone).
void Qvx_FillMovieInfo(QvxMovieInfo* info, const QvxMovieHeader& header);
