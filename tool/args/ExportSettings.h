#pragma once

#include <cstdint>

#include "kernel/text/VString.h"
#include "tool/formats/ImageFileFormat.h"

// Rescale modes of -rescale (first item).
enum RescaleMode : int32_t
{
    kRescaleNone = 0,
    kRescaleNearest = 1,   // nearest power of two
    kRescaleHi = 2,        // next higher power of two
    kRescaleLow = 3,       // next lower power of two
    kRescaleNextLow = 4,
    kRescaleMult4 = 5,     // multiple of 4
};

// Resampling filters of -rescale (second item), by code.
enum RescaleFilter : int32_t
{
    kFilterBox = 0,
    kFilterTriangle = 1,
    kFilterQuadratic = 2,
    kFilterCatrom = 3,
    kFilterMitchell = 4,
    kFilterGaussian = 5,
    kFilterSinc = 6,
    kFilterBessel = 7,
    kFilterHanning = 8,
    kFilterHamming = 9,
    kFilterBlackman = 10,
    kFilterKaiser = 11,
    kFilterCubic = 12,
};

enum MipFilter : int32_t
{
    kMipFilterBox = 0,
    kMipFilterTriangle = 1,
    kMipFilterKaiser = 2,
};

// DDS compression quality.
enum CompressionQuality : int32_t
{
    kQualityFastest = 0,
    kQualityNormal = 1,
    kQualityProduction = 2,
    kQualityHighest = 3,
};

// How packed textures are resized (-ptresize).
enum PackResizeMode : int32_t
{
    kPackResizeNone = 0,
    kPackResizeMult4 = 1,
    kPackResizePowerOfTwo = 2,
};

// Limits of the compacted fonts' normalized size (-fcl). Outlines are stored in 16-bit
// units of that size per em with coordinates limited to -16384..16383, so a size above
// 8192 could no longer hold glyphs that reach two ems from their origin.
constexpr int32_t kMinFontNormalizedSize = 1;
constexpr int32_t kMaxFontNormalizedSize = 8192;
constexpr int32_t kDefaultFontNormalizedSize = 256;

// Largest font texture and gradient texture side.
constexpr uint32_t kMaxTextureSize = 4096;

// What the converter's command line decided. The values before any option is read are
// the ones given here; MovieExporter::ParseArgs fills the rest from the options.
struct ExportSettings
{
    ExportSettings() { ResolveImageWriteOptions(); }

    // Resolves the write options of each image kind from the settings (ParseArgs does it
    // once the options are read): the kind's rescale mode (-rescale for bitmaps, none for
    // generated images), the DDS compression, mipmaps for font textures unless
    // -fnomipmap, uncompressed gradient images unless -gi "dds".
    void ResolveImageWriteOptions();
    // The write options of one image: its kind's with its id; a gradient image one pixel
    // high is always written uncompressed.
    ImageWriteOptions WriteOptionsFor(int32_t kind, uint32_t id, uint32_t height) const;

    // General.
    VString imagesFormat{"tga"};   // -i, lower case
    // The code of the filed image format that -i names, resolved once by ParseArgs.
    uint32_t imageFormatCode = kImageFormatTga;
    VString soundsFormat;          // -s, lower case: the extension of sound files
    bool soundExport = false;      // -s given with a text
    bool justStripImages = false;  // -strip_images
    VString outputRootDir;         // -d
    bool doCreateSubDirs = false;  // -sd
    bool doCompress = false;       // -c
    bool modStamp = false;         // -modstamp
    VString outputQvxDir;          // -o
    VString prefix;                // -p
    bool toLowercase = false;      // -lwr
    bool toUppercase = false;      // -upr
    bool noExportNames = false;    // -ne
    bool quiet = false;            // -q
    bool quietProgress = false;    // -x
    bool genFileList = false;      // -list
    bool info = false;             // -info
    bool shareImages = false;      // -share_images
    bool replaceImages = false;    // -replace_images
    VString imgSubstDir;           // -id, with a trailing separator when not empty
    bool packImages = false;       // -pack, -pad
    int32_t packImageSize = 1024;  // -packsize, -pad
    int32_t packResizeMode = kPackResizePowerOfTwo;  // -ptresize
    int32_t rescaleMode = kRescaleNone;              // -rescale
    int32_t rescaleFilter = kFilterCubic;            // -rescale

    // DDS.
    bool uncompressedDds = false;      // -d0
    bool dxt1ForOpaque = false;        // -d1c, -d1, -d1a
    int32_t alphaDxtVariant = 3;       // 1 (DXT1a), 3 or 5
    int32_t quality = kQualityNormal;  // -qf, -qn, -qp, -qh
    bool mipMap = false;               // -mipmap
    int32_t mipFilter = kMipFilterBox; // -mipfilter

    // Fonts.
    bool compactFonts = false;                              // -fc
    int32_t fontNormalizedSize = kDefaultFontNormalizedSize; // -fcl
    bool fontMergeEdges = false;                            // -fcm
    bool exportFonts = false;                               // -fonts
    bool noFontMipMaps = false;                             // -fnomipmap
    bool exportFontList = false;                            // -fntlst
    int32_t textureGlyphNominalSize = 48;                   // -fns
    int32_t textureGlyphPadPixels = 3;                      // -fpp
    uint32_t fontTextureWidth = 1024;                       // -fts
    uint32_t fontTextureHeight = 1024;                      // -fts
    bool useSeparateFontTextures = false;                   // -fs
    bool glyphsStripped = false;                            // -strip_font_shapes
    uint32_t fontImageFormat = kImageFormatTga;             // -fi, else from -i
    int32_t fontImageBits = 8;

    // Gradients.
    bool exportGradients = false;                   // -gradients
    int32_t gradientSize = 0;                       // -grs; 0: the loader's own size
    uint32_t gradientImageFormat = kImageFormatTga; // -gi, else from -i
    int32_t gradientImageBits = 32;                 // 0: the DDS settings of images

    // Reports.
    bool defaultTextReport = false;       // -det, -ddt
    bool defaultDynamicTextOnly = false;  // -ddt
    bool fsCommandReport = false;         // -fstree, -fslist
    bool fsCommandTree = false;           // -fstree
    bool fsCommandList = false;           // -fslist (never together with the tree)
    bool fsCommandParams = false;         // -fsparams
    bool exportAs3Code = false;           // -as3

    // Accepted for compatibility; it changes nothing on this system.
    bool noDebugPopups = false;  // -ndp

    // By ImageKind, from ResolveImageWriteOptions.
    ImageWriteOptions imageWrite[kImageKindCount];
};

// The smallest power of two not below n: 1 for 0 and 1; values above 2^31 give 2^31.
inline uint32_t NextPowerOfTwo(uint32_t n)
{
    if (n > 0x80000000u)
        return 0x80000000u;
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}
