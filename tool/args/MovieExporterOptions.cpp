/*
 * Holds the converter's option table and turns the parsed options into the exporter's settings.
 * ParseArgs runs the parser, then a fixed sequence of steps that read options by their long names
 * from m_args and write m_settings. A value that a step cannot use falls back to another one, so
 * once the parser has succeeded ParseArgs returns true. Later steps rely on earlier ones: the
 * texture defaults need the resolved image format, and the write options of the image kinds are
 * derived last. File names reach AddFilePattern from the positional arguments and also from the
 * tail of the -rescale list.
 */
#include "tool/MovieExporter.h"

#include <cstring>

#include "tool/args/Banner.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/run/Console.h"
#include "tool/run/PathNames.h"
#include "tool/run/PrintableText.h"

// clang-format off
const ArgDesc g_ExporterOptions[] = {
    {"\nUsage: varareraz [file.swf] [file(s)...] [options]\n", "", 0x400, nullptr, nullptr},
    {"", "FileNames", 0x284, nullptr, "[file.swf] [file(s)...]"},
    {"help", "Help", 0x12, "", "Print command line options."},
    {"i", "ImagesFormat", 0x81, "tga", "<format>   Specifies output format for exporting image data\n              where <format> is one of the following:\n              TGA - Truevision (Targa or TGA)\n              DDS - DirectDraw Surface (DDS)\n              ORIG - Original format: JPEG data will be saved as JPG files\n              and lossless images will be saved as TGAs.\n"},
    {"s", "SoundsFormat", 0x81, "", "<extension>   Specifies extension for exporting sound file\n"},
    {"strip_images", "JustStripImages", 0x12, "", "Just strip images, do not write them in files."},
    {"d", "OutputRootDir", 0x81, "", "Destination directory for exported data. If not specified,\n                files are stored in the directory containing the SWF."},
    {"dll", "LoadPlugin", 0x84, nullptr, "<path> [options] Load the specified DLL plugin.\n              Options should not be preceded by '-' .\n"},
    {"sd", "DoCreateSubDirs", 0x12, "", "Create subdirectories for each SWF file using the SWF filename."},
    {"c", "DoCompress", 0x12, "", "Write compressed stripped .qvx file(s)."},
    {"modstamp", "ModStamp", 0x12, "", "Do not run if swf file is older then existing qvx"},
    {"o", "OutputQvxDir", 0x81, "", "Specify the directory to write resulting .qvx files.  The\n              default is to use the same directory as the generated images.\n              Note that the .qvx file cannot be used from that directory\n              without help from a custom QvxFileOpener class."},
    {"p", "Prefix", 0x81, "", "Specifies prefix to add to the name of each exported resource.\n              By default, the original SWF filename is used as prefix.\n"},
    {"lwr", "ToLowercase", 0x12, "", "Force all exported files to have lowercase names."},
    {"upr", "ToUppercase", 0x12, "", "Force all exported files to have uppercase names."},
    {"ne", "NoExportNames", 0x12, "", "Do not use export names as file names for images."},
    {"q", "Quiet", 0x12, "", "Quiet mode (suppress all output)."},
    {"x", "QuietProgress", 0x12, "", "Quiet progress mode (suppress progress output)."},
    {"list", "GenFileList", 0x12, "", "Write list of generated files into file."},
    {"info", "Info", 0x12, "", "Get information about exported images, but do not export them.\n              Information is provided for the current set of options.\n"},
    {"share_images", "ShareImages", 0x12, "", "Try to reuse images in the destination directory.\n"},
    {"replace_images", "ReplaceImages", 0x12, "", "Try to substitute embedded images with external ones.\n"},
    {"id", "ImgSubstDir", 0x81, "", "Directory with images for substitution."},
    {"rescale", "Rescale", 0x84, nullptr, "<nearest | hi | low | nextlow | mult4> \n              Rescale image to nearest, next highest or next lowest power\n              of two or multiple of 4. 'hi' is default for compressed DDS.\n              Optional filtering for rescaling\n              (after mandatory rescale mode option):\n               Box\n               Triangle\n               Quadratic\n               Cubic   (default)\n               Catrom\n               Mitchell\n               Gaussian\n               Sinc\n               Bessel\n               Hanning\n               Hamming\n               Blackman\n               Kaiser\n"},
    {"pack", "PackImages", 0x12, "", "Pack images into large textures.\n"},
    {"packsize", "PackImageSize", 0x21, "1024", "Max size of packed textures (-pack).\n"},
    {"ptresize", "PackTextureResize", 0x81, "", "Resize packed textures (-pack) <no | p2 | mult4>.\n              no     - No rescale\n              p2     - Resize to higher power of 2 (default)\n              mult4  - Resize to higher multiple of 4\n"},
    {"pad", "PadTextures", 0x12, "", "Pad textures to power of 2 or multiple of 4 (set by ptresize)\n              this is alias for -pack -packsize 2"},
    {"DDS options ('-i DDS' is specified):", "", 0x400, nullptr, nullptr},
    {"d0", "UncompressedDDS", 0x12, "", "Write uncompressed DDS"},
    {"d1", "DXT1", 0x12, "", nullptr},
    {"d1c", "DXT1Allowed", 0x12, "", "Use DXT1 for RGB data without alpha channel"},
    {"d1a", "DXT1a", 0x12, "", "Use DXT1 for RGB data with alpha channel"},
    {"d3", "DXT3", 0x12, "", "Use DXT3 (default) for RGB data with alpha channel"},
    {"d5", "DXT5", 0x12, "", "Use DXT5 for RGB data with alpha channel"},
    {"qf", "quick", 0x12, "", "Fast compression method."},
    {"qn", "quality_normal", 0x12, "", "Normal quality compression (default)."},
    {"qp", "quality_production", 0x12, "", "Production quality compression."},
    {"qh", "quality_highest", 0x12, "", "Highest quality compression (this can be very slow)."},
    {"mipmap", "MipMap", 0x12, "", "Generate mipmaps in DDS files (by default mipmaps are generated only for fonts)."},
    {"mipfilter", "MipFilter", 0x81, "Box", "Mipmap filtering options: \n               Box (default) \n               Triangle\n               Kaiser\n"},
    {"Font options:", "", 0x400, nullptr, nullptr},
    {"fc", "CompactFonts", 0x12, "", "Compact fonts."},
    {"fcl", "FontNormalizedSize", 0x21, "256", "<size> Set compact fonts normalized size (default size is 256)."},
    {"fcm", "FontMergeEdges", 0x12, "", "Merge edges for compact fonts."},
    {"fonts", "ExportFonts", 0x12, "", "Export font textures."},
    {"fnomipmap", "NoFontMipMaps", 0x12, "", "Do not generate mipmaps for fonts"},
    {"fntlst", "ExportFontList", 0x12, "", "Export font list and textfield/font map (.fnt-file)."},
    {"fns", "TextureGlyphNominalSize", 0x21, "48", "<size> Nominal size of texture glyph (in pixels)."},
    {"fpp", "TextureGlyphPadPixels", 0x21, "3", "<n> Space, in pixels, to leave around the individual glyph image."},
    {"fts", "FontTextureSize", 0x81, "1024x1024", "<WXH>  The dimensions of the textures that the glyphs get packed\n              into. Default size is 1024x1024. To specify square texture only\n              one dimension can be specified, e.g.: '-fts 128' is 128x128.\n              '-fts 512x128' specifies rectangle texture."},
    {"fs", "UseSeparateFontTextures", 0x12, "", "Force separate textures for each font.\n              By default, fonts share textures."},
    {"strip_font_shapes", "GlyphsStripped", 0x12, "", "Do not write font shapes in resulting QVX file."},
    {"fi", "FontImagesFormat", 0x81, nullptr, "<format>  Specifies output format for font textures\n              where <format> is one of the following:\n                TGA8  - 8-bit Targa TrueVision (grayscaled)\n                TGA24 - 24-bit Targa TrueVision (grayscaled)\n                TGA32 - 32-bit Targa TrueVision\n                DDS8  - 8-bit DDS A8\n              By default, if image format (-i option) is TGA then TGA8\n              is used for font textures; otherwise DDS A8."},
    {"\nGradient options:", "", 0x400, nullptr, nullptr},
    {"gradients", "ExportGradients", 0x12, "", "Export gradient images."},
    {"grs", "GradientSize", 0x21, nullptr, "<size> Sets size of radial gradient image as <size>x<size> pixels."},
    {"gi", "GradientImagesFormat", 0x81, nullptr, "<format>  Specifies output format for gradient textures\n              where <format> is one of the following:\n                TGA   - 32-bit Targa TrueVision\n                DDS32 - 32-bit uncompressed DDS\n                DDS   - Use same DDS settings as for images (see \n                        \"DDS Options\")\n              By default, if image format (-i option) is TGA then TGA\n              is used for gradient textures; if image format is \n              DDS then UNCOMPRESSED DDS is used (use -gi DDS option, if \n              compressed DDS is necessary).\n"},
    {"gsid", "SharedGradDirs", 0x84, nullptr, "<dir1 dir2...> Accepted, but has no effect: -share_images searches\n              no additional directories."},
    {"gd", "GradientsOutputDir", 0x81, "", "<path>    Accepted, but has no effect: gradient images are written\n              into the output directory of the first movie that has some."},
    {"\nDefault edit-textfield (dynamic/input) text report options:", "", 0x400, nullptr, nullptr},
    {"det", "ExportDefaultEditText", 0x12, "", "Export list of unique default dynamic/input textfields\n              (.det-file; UTF-8)."},
    {"ddt", "DefaultDynamicTextOnly", 0x12, "", "Export list of unique default dynamic textfields\n              (.ddt-file; UTF-8)."},
    {"\nFSCommand use report options:", "", 0x400, nullptr, nullptr},
    {"fstree", "FsCommandsAsTree", 0x12, "", "Export list of FSCommands as a tree (.fst-file)."},
    {"fslist", "FsCommandsAsList", 0x12, "", "Export list of FSCommands as a sorted list (.fsl-file)."},
    {"fsparams", "FsCommandsParams", 0x12, "", "Try to find parameters for FSCommands."},
    {"ndp", "NoDebugPopups", 0x12, "", "Disable Windows debug popups (accepted, no effect on Linux)"},
    {"as3", "ExportAS3code", 0x12, "", "Export the ActionScript 3 byte-code of each DoABC tag\n              (<movie file name>_<tag name>.abc)."},
    {nullptr, nullptr, 0, nullptr, nullptr},
};
// clang-format on

namespace
{
// A keyword of the command line and the enum value it selects. Codes must not be negative, because
// CodeByName returns -1 for a miss.
struct NamedCode
{
    const char* name;
    int32_t code;
};

int32_t CodeByName(const NamedCode* table, size_t count, const char* text)
{
    if (!text)
        return -1;
    for (size_t i = 0; i < count; ++i)
    {
        if (VString::CompareNoCase(table[i].name, text) == 0)
            return table[i].code;
    }
    return -1;
}

// The decimal digits at the start of the text, saturated at 2^31 (larger sides are cut
// to the texture limit anyway); *end is the first character after them.
uint32_t ReadTextureSide(const char* text, const char** end)
{
    uint64_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        // The value is at most 2^31 before this step, so the product stays far inside 64 bits.
        // Once saturated, a further digit takes it past the limit and it is cut back again; the
        // loop still runs on so that the end falls after the last digit.
        value = value * 10 + uint64_t(*p - '0');
        if (value > 0x80000000u)
            value = 0x80000000u;
    }
    *end = p;
    return uint32_t(value);
}

// The text after the last '.' is "swf", without regard to case.
bool HasSwfExtension(const char* text)
{
    // The search takes the last dot, so "a.b.swf" matches, while "x.swf.bak" and a name without a
    // dot do not.
    const char* dot = std::strrchr(text, '.');
    return dot && VString::CompareNoCase(dot, ".swf") == 0;
}
}

// Maps a filter word to its code, or to -1 for an unknown one. ApplyRescale uses that -1 to tell a
// filter from a file name that the -rescale list has swallowed.
int32_t MovieExporter::RescaleFilterCode(const char* text)
{
    static const NamedCode kFilters[] = {
        {"box", kFilterBox},         {"triangle", kFilterTriangle}, {"quadratic", kFilterQuadratic},
        {"cubic", kFilterCubic},     {"catrom", kFilterCatrom},     {"mitchell", kFilterMitchell},
        {"gaussian", kFilterGaussian}, {"sinc", kFilterSinc},       {"bessel", kFilterBessel},
        {"hanning", kFilterHanning}, {"hamming", kFilterHamming},   {"blackman", kFilterBlackman},
        {"kaiser", kFilterKaiser},
    };
    return CodeByName(kFilters, sizeof(kFilters) / sizeof(kFilters[0]), text);
}

// Returns -1 for an unknown word, like RescaleFilterCode, but the codes are those of MipFilter and
// must not be mixed with the others: Kaiser is 2 here and 11 there.
int32_t MovieExporter::MipFilterCode(const char* text)
{
    static const NamedCode kFilters[] = {
        {"box", kMipFilterBox},
        {"triangle", kMipFilterTriangle},
        {"kaiser", kMipFilterKaiser},
    };
    return CodeByName(kFilters, sizeof(kFilters) / sizeof(kFilters[0]), text);
}

// Returns false after a parse error and after a request for help. Both cases print the banner and
// the usage and leave m_settings as it was; m_helpRequested tells them apart.
bool MovieExporter::ParseArgs(int argc, const char* const* argv)
{
    const int parsed = m_args.Parse(argc, argv);
    m_helpRequested = parsed == ArgParser::kParsedHelp;
    if (parsed != ArgParser::kParsed)
    {
        PrintBanner();
        m_args.PrintUsage();
        return false;
    }

    // The steps print their corrections in this order.
    ReadGeneralOptions();
    ReadDdsOptions();
    const bool fontFormatGiven = ReadFontTextureOptions();
    ResolveImageFormat();
    ReadReportOptions();
    ReadFontOptions();
    const bool gradientFormatGiven = ReadGradientOptions();
    // Needs both flags from the steps above, so that -i does not override a format given by -fi or
    // -gi.
    ApplyDefaultTextureFormats(fontFormatGiven, gradientFormatGiven);
    ReadPackOptions();
    ApplyRescale();
    ApplyMipFilter();
    LoadPlugin();
    // Has to follow every step that changes settings: it copies the rescale, quality, mipmap, DXT
    // and gradient values into the options of each image kind, and a change made after it would
    // not reach them.
    m_settings.ResolveImageWriteOptions();
    return true;
}

// Copies options that need no checks. GetBool and GetString give false and empty text without a
// value, so a missing option needs no branch; the list of file names does, since GetValue then
// returns null.
void MovieExporter::ReadGeneralOptions()
{
    ExportSettings& s = m_settings;
    const ArgParser& a = m_args;

    // Windows error dialogs have no counterpart here; the option is only remembered.
    s.noDebugPopups = a.GetBool("NoDebugPopups");

    if (const ArgValue* files = a.GetValue("FileNames"))
    {
        // The string returned here is a temporary that ends with the statement, so its text may be
        // relied on only during the AddFilePattern call.
        for (uint32_t i = 0; i < files->ValueCount(); ++i)
            AddFilePattern(files->GetString(i).ToCStr());
    }

    s.replaceImages = a.GetBool("ReplaceImages");
    s.imgSubstDir = WithTrailingSeparator(a.GetString("ImgSubstDir"));
    s.outputQvxDir = a.GetString("OutputQvxDir");
    s.outputRootDir = a.GetString("OutputRootDir");
    s.prefix = a.GetString("Prefix");

    s.info = a.GetBool("Info");
    s.quiet = a.GetBool("Quiet");
    s.quietProgress = a.GetBool("QuietProgress");
    s.doCompress = a.GetBool("DoCompress");
    s.doCreateSubDirs = a.GetBool("DoCreateSubDirs");
    s.modStamp = a.GetBool("ModStamp");

    s.toUppercase = a.GetBool("ToUppercase");
    s.toLowercase = a.GetBool("ToLowercase");
    s.noExportNames = a.GetBool("NoExportNames");
    s.shareImages = a.GetBool("ShareImages");
    s.justStripImages = a.GetBool("JustStripImages");

    s.imagesFormat = a.GetString("ImagesFormat").ToLower();
    s.soundsFormat = a.GetString("SoundsFormat").ToLower();
    s.soundExport = !s.soundsFormat.IsEmpty();
    s.genFileList = a.GetBool("GenFileList");
}

// Resolves option groups of which several members may be given at once. The order of the tests
// sets the winner, not the order on the command line, and with no member given the value already
// in m_settings stays.
void MovieExporter::ReadDdsOptions()
{
    ExportSettings& s = m_settings;
    const ArgParser& a = m_args;

    s.uncompressedDds = a.GetBool("UncompressedDDS");
    s.dxt1ForOpaque = a.GetBool("DXT1Allowed");
    // Has the effect of -d1c plus a notice. Its table record has no help text, which keeps it out
    // of the usage.
    if (a.GetBool("DXT1"))
    {
        s.dxt1ForOpaque = true;
        PrintOut("-d1 option is deprecated, please use -d1c instead\n");
    }
    // -d1a wins over -d5, which wins over -d3, so "-d5 -d3" gives 5. Of the three, only -d1a also
    // permits DXT1 for opaque images, as -d1c does.
    if (a.GetBool("DXT1a"))
    {
        s.alphaDxtVariant = 1;
        s.dxt1ForOpaque = true;
    }
    else if (a.GetBool("DXT5"))
        s.alphaDxtVariant = 5;
    else if (a.GetBool("DXT3"))
        s.alphaDxtVariant = 3;

    s.mipMap = a.GetBool("MipMap");
    s.noFontMipMaps = a.GetBool("NoFontMipMaps");

    // The fastest method wins when several are given: "-qh -qf" selects kQualityFastest.
    if (a.GetBool("quick"))
        s.quality = kQualityFastest;
    else if (a.GetBool("quality_normal"))
        s.quality = kQualityNormal;
    else if (a.GetBool("quality_production"))
        s.quality = kQualityProduction;
    else if (a.GetBool("quality_highest"))
        s.quality = kQualityHighest;
}

// Returns whether -fi was given, even with an unknown format: ApplyFontImageFormat then falls back
// to TGA8, and that choice must also survive ApplyDefaultTextureFormats.
bool MovieExporter::ReadFontTextureOptions()
{
    m_settings.textureGlyphNominalSize = m_args.GetInt("TextureGlyphNominalSize");
    m_settings.textureGlyphPadPixels = m_args.GetInt("TextureGlyphPadPixels");
    // -fts has the default text "1024x1024", so the size goes through the same checks whether or
    // not the option is given.
    ApplyFontTextureSize(m_args.GetString("FontTextureSize"));

    // Works as a test for presence only because the table gives -fi no default text; with one,
    // HasValue would be true without the option too, and the font format would no longer follow
    // -i.
    const bool fontFormatGiven = m_args.HasValue("FontImagesFormat");
    if (fontFormatGiven)
        ApplyFontImageFormat(m_args.GetString("FontImagesFormat").ToLower());
    return fontFormatGiven;
}

void MovieExporter::ResolveImageFormat()
{
    ExportSettings& s = m_settings;
    if (GetImageFormatCode() == kImageFormatUnknown)
    {
        PrintWarning("Unknown image format: %s. Using default TGA format instead...",
                     PrintableText(s.imagesFormat).ToCStr());
        s.imagesFormat = "tga";
    }
    // Asked again because the name may just have been replaced; the code has to match the final
    // one.
    s.imageFormatCode = GetImageFormatCode();
}

// Turns the report options into flags, some of which imply others: -ddt switches the text report
// on as well, and either FSCommand form switches fsCommandReport on.
void MovieExporter::ReadReportOptions()
{
    ExportSettings& s = m_settings;
    const ArgParser& a = m_args;

    s.defaultTextReport = a.GetBool("ExportDefaultEditText");
    s.defaultDynamicTextOnly = a.GetBool("DefaultDynamicTextOnly");
    if (s.defaultDynamicTextOnly)
        s.defaultTextReport = true;

    // The tree wins when both -fstree and -fslist are given, so one call never sets both flags.
    if (a.GetBool("FsCommandsAsTree"))
        s.fsCommandReport = s.fsCommandTree = true;
    else if (a.GetBool("FsCommandsAsList"))
        s.fsCommandReport = s.fsCommandList = true;
    // Does not start a report by itself: fsCommandReport is set only by -fstree or -fslist.
    s.fsCommandParams = a.GetBool("FsCommandsParams");
    s.exportAs3Code = a.GetBool("ExportAS3code");
}

// Reads the font options and settles conflicts in favour of -fc: it cancels -fonts and
// -strip_font_shapes, each with a message, and the run goes on.
void MovieExporter::ReadFontOptions()
{
    ExportSettings& s = m_settings;
    const ArgParser& a = m_args;

    s.exportFonts = a.GetBool("ExportFonts");
    s.exportFontList = a.GetBool("ExportFontList");
    s.glyphsStripped = a.GetBool("GlyphsStripped");
    s.useSeparateFontTextures = a.GetBool("UseSeparateFontTextures");
    s.compactFonts = a.GetBool("CompactFonts");
    // The range check below applies with or without -fc. 8192 passes, while 0, -5 and 8193 are
    // replaced by 256.
    s.fontNormalizedSize = a.GetInt("FontNormalizedSize");
    // A size of 0 would divide by zero when the first font is compacted, and a size past
    // the limit would overflow the compacted font's 16-bit fields.
    if (s.fontNormalizedSize < kMinFontNormalizedSize || s.fontNormalizedSize > kMaxFontNormalizedSize)
    {
        PrintError("Invalid compact fonts normalized size is specified: %d. It must be between %d and %d; "
                   "using %d instead.",
                   int(s.fontNormalizedSize), int(kMinFontNormalizedSize), int(kMaxFontNormalizedSize),
                   int(kDefaultFontNormalizedSize));
        s.fontNormalizedSize = kDefaultFontNormalizedSize;
    }
    s.fontMergeEdges = a.GetBool("FontMergeEdges");

    if (s.exportFonts && s.compactFonts)
    {
        PrintError("Compact Fonts can not be exported.");
        s.exportFonts = false;
    }
    if (s.glyphsStripped && s.compactFonts)
    {
        PrintError(" strip_font_shapes is not compatible with Compact Fonts ");
        s.glyphsStripped = false;
    }
}

// Returns whether -gi was given, which HasValue can tell because -gi, like -fi, has no default
// text.
bool MovieExporter::ReadGradientOptions()
{
    m_settings.exportGradients = m_args.GetBool("ExportGradients");
    // -grs has no default text, so without it the size stays 0, the loader's own.
    // ApplyGradientSize itself never stores 0.
    if (m_args.HasValue("GradientSize"))
        ApplyGradientSize(m_args.GetInt("GradientSize"));
    const bool gradientFormatGiven = m_args.HasValue("GradientImagesFormat");
    if (gradientFormatGiven)
        ApplyGradientImageFormat(m_args.GetString("GradientImagesFormat").ToLower());
    return gradientFormatGiven;
}

// Lets -i decide the formats that were not given explicitly. With neither -fi nor -gi, fonts get
// the image format with 8 bits and gradients get it with 32, which ResolveImageWriteOptions turns
// into uncompressed gradient images.
void MovieExporter::ApplyDefaultTextureFormats(bool fontFormatGiven, bool gradientFormatGiven)
{
    ExportSettings& s = m_settings;
    // Font textures and gradient images follow -i when its format can hold them.
    const uint32_t imageFormat = s.imageFormatCode;
    ImageFileFormat* format = GetImageFormat(imageFormat);
    // Leaving here keeps what ExportSettings starts with, 8-bit TGA for fonts and 32-bit TGA for
    // gradients, or what -fi and -gi have set.
    if (!format || !format->HoldsTextures())
        return;
    if (!fontFormatGiven)
    {
        s.fontImageFormat = imageFormat;
        s.fontImageBits = 8;
    }
    if (!gradientFormatGiven)
    {
        s.gradientImageFormat = imageFormat;
        s.gradientImageBits = 32;
    }
}

void MovieExporter::ReadPackOptions()
{
    ExportSettings& s = m_settings;
    s.packImages = m_args.GetBool("PackImages");
    s.packImageSize = m_args.GetInt("PackImageSize");
    const VString packResize = m_args.GetString("PackTextureResize");
    // Case is ignored, and any text other than "no" and "mult4", "p2" included, selects the power
    // of two without a message.
    if (VString::CompareNoCase(packResize.ToCStr(), "no") == 0)
        s.packResizeMode = kPackResizeNone;
    else if (VString::CompareNoCase(packResize.ToCStr(), "mult4") == 0)
        s.packResizeMode = kPackResizeMult4;
    else
        s.packResizeMode = kPackResizePowerOfTwo;
    // Must come after -pack and -packsize because it overwrites both: "-pad -packsize 512" ends
    // with packing on and a size of 2. The resize mode remains the one chosen by -ptresize.
    if (m_args.GetBool("PadTextures"))
    {
        s.packImages = true;
        s.packImageSize = 2;
    }
}

// Without -mipfilter the table's default text "Box" is looked up here, and it matches because the
// lookup ignores case. An unknown word prints an error and keeps the filter already in m_settings.
void MovieExporter::ApplyMipFilter()
{
    const VString mipFilter = m_args.GetString("MipFilter");
    const int32_t mipFilterCode = MipFilterCode(mipFilter.ToCStr());
    if (mipFilterCode < 0)
        PrintError("Invalid mipmap filtering is specified: '%s'", PrintableText(mipFilter).ToCStr());
    else
        m_settings.mipFilter = mipFilterCode;
}

void MovieExporter::LoadPlugin()
{
    // -dll: the first item is the plug-in, the others are its option texts. Neither a
    // failed load nor a refused option stops the interpretation.
    const ArgValue* plugin = m_args.GetValue("LoadPlugin");
    // An empty list would answer element 0 with an empty text; the count check keeps that from
    // reaching Load as a path.
    if (plugin && plugin->ValueCount() >= 1)
    {
        m_plugin.Load(plugin->GetString(0).ToCStr());
        for (uint32_t i = 1; i < plugin->ValueCount(); ++i)
            m_plugin.HandleOption(plugin->GetString(i).ToCStr());
    }
}

// Reads "WxH", or one side for a square. Each side is raised to at least 32, rounded up to a power
// of two and finally capped at 4096: "100x50" gives 128x64 with two warnings, "512x128" is taken
// as it is and "128" gives 128x128.
void MovieExporter::ApplyFontTextureSize(const VString& text)
{
    ExportSettings& s = m_settings;
    const char* p = text.ToCStr();
    // The same pointer is input and output: the call receives its old value and leaves it on the
    // first character after the digits, where the separator is expected.
    uint32_t width = ReadTextureSide(p, &p);
    // Raised without a message. Missing digits read as 0 and also become 32, which is already a
    // power of two, so no rounding warning follows.
    if (width < 32)
        width = 32;
    const uint32_t roundedWidth = NextPowerOfTwo(width);
    if (roundedWidth != width)
        PrintWarning("Texture width should be a power of 2. Setting to %u", unsigned(roundedWidth));
    width = roundedWidth;
    s.fontTextureWidth = width;

    const char mark = *p;
    if (mark == '*' || mark == ',' || mark == '-' || mark == 'X' || mark == 'x')
    {
        // Reading resumes behind the separator. "512x" has no digits there, so its height becomes
        // 32 and not the width.
        uint32_t height = ReadTextureSide(p + 1, &p);
        if (height < 32)
            height = 32;
        if (*p == 0)
        {
            const uint32_t roundedHeight = NextPowerOfTwo(height);
            if (roundedHeight != height)
                PrintWarning("Texture height should be a power of 2. Setting to %u",
                             unsigned(roundedHeight));
            s.fontTextureHeight = roundedHeight;
        }
        else
        {
            // Something follows the second number, as in "512x128k"; that number is dropped and
            // the texture is square, here 512x512.
            s.fontTextureHeight = width;
        }
    }
    else if (mark == 0)
    {
        s.fontTextureHeight = width;
    }
    // Any other character leaves the height as it was.

    if (s.fontTextureWidth > kMaxTextureSize)
    {
        s.fontTextureWidth = kMaxTextureSize;
        PrintWarning("Font texture width is too big. Resetting to %d", int(kMaxTextureSize));
    }
    // The cap comes last and treats each side separately: "5000" is rounded to 8192, copied to the
    // height, and both sides are then reset to 4096, each with its own warning.
    if (s.fontTextureHeight > kMaxTextureSize)
    {
        s.fontTextureHeight = kMaxTextureSize;
        PrintWarning("Font texture height is too big. Resetting to %d", int(kMaxTextureSize));
    }
}

// Sets format and depth together from one word. The comparison is exact and the table is in lower
// case, so the caller has to pass lower-case text.
void MovieExporter::ApplyFontImageFormat(const VString& text)
{
    static const struct
    {
        const char* name;
        uint32_t format;
        int32_t bits;
    } kFormats[] = {
        {"tga", kImageFormatTga, 8},  {"tga8", kImageFormatTga, 8}, {"tga24", kImageFormatTga, 24},
        {"tga32", kImageFormatTga, 32}, {"dds", kImageFormatDds, 8}, {"dds8", kImageFormatDds, 8},
    };
    for (const auto& f : kFormats)
    {
        if (text == f.name)
        {
            m_settings.fontImageFormat = f.format;
            m_settings.fontImageBits = f.bits;
            return;
        }
    }
    PrintWarning("Unknown font image format: %s. Using default TGA8 format instead...", PrintableText(text).ToCStr());
    m_settings.fontImageFormat = kImageFormatTga;
    m_settings.fontImageBits = 8;
}

// Stores a power of two from 1 to 4096. 300 becomes 512 with a warning; 5000 becomes 8192 and then
// 4096, with a warning for each change.
void MovieExporter::ApplyGradientSize(int32_t size)
{
    // Zero and negative sizes are passed on as 0, for which NextPowerOfTwo returns 1; a direct
    // cast would turn a negative size into a huge one.
    const uint32_t rounded = NextPowerOfTwo(size > 0 ? uint32_t(size) : 0);
    if (int64_t(rounded) != size)
        PrintWarning("Gradients' size should be a power of 2. Setting to %u", unsigned(rounded));
    uint32_t value = rounded;
    if (value > kMaxTextureSize)
    {
        value = kMaxTextureSize;
        PrintWarning("Gradient texture dimensions are too big. Resetting to %d",
                     int(kMaxTextureSize));
    }
    // After the cap the value fits int32_t, which 2^31, the largest rounded size, would not.
    m_settings.gradientSize = int32_t(value);
}

void MovieExporter::ApplyGradientImageFormat(const VString& text)
{
    // ResolveImageWriteOptions compares the bits with 32 to mark gradient images uncompressed, so
    // "dds32" sets the mark and "dds", with 0, does not.
    static const struct
    {
        const char* name;
        uint32_t format;
        int32_t bits;
    } kFormats[] = {
        {"tga", kImageFormatTga, 32},
        {"tga32", kImageFormatTga, 32},
        {"dds32", kImageFormatDds, 32},
        {"dds", kImageFormatDds, 0},
    };
    for (const auto& f : kFormats)
    {
        if (text == f.name)
        {
            m_settings.gradientImageFormat = f.format;
            m_settings.gradientImageBits = f.bits;
            return;
        }
    }
    PrintWarning("Unknown gradient image format: %s. Using default TGA format instead...",
                 PrintableText(text).ToCStr());
    m_settings.gradientImageFormat = kImageFormatTga;
    m_settings.gradientImageBits = 32;
}

// Reads the -rescale list by position: mode, filter, then file names. "-rescale hi triangle a.swf"
// sets kRescaleHi and kFilterTriangle and passes a.swf to AddFilePattern.
void MovieExporter::ApplyRescale()
{
    const ArgValue* rescale = m_args.GetValue("Rescale");
    if (!rescale || rescale->ValueCount() < 1)
        return;
    static const NamedCode kModes[] = {
        {"nearest", kRescaleNearest}, {"hi", kRescaleHi}, {"low", kRescaleLow},
        {"nextlow", kRescaleNextLow}, {"mult4", kRescaleMult4},
    };
    const VString mode = rescale->GetString(0);
    // An unknown mode keeps the earlier one, but the filter and the names behind it are still
    // processed.
    const int32_t modeCode = CodeByName(kModes, sizeof(kModes) / sizeof(kModes[0]), mode.ToCStr());
    if (modeCode < 0)
        PrintError("Invalid rescale mode is specified: '%s'", PrintableText(mode).ToCStr());
    else
        m_settings.rescaleMode = modeCode;

    if (rescale->ValueCount() >= 2)
    {
        // A list swallows the arguments up to the next option, so file names given after
        // -rescale arrive here.
        const VString filter = rescale->GetString(1);
        // A filter word is tried first, and in this position only a text ending in .swf is taken
        // as a file name: "-rescale hi movie.swf" adds the movie and leaves the filter alone.
        const int32_t filterCode = RescaleFilterCode(filter.ToCStr());
        if (filterCode >= 0)
            m_settings.rescaleFilter = filterCode;
        else if (HasSwfExtension(filter.ToCStr()))
            AddFilePattern(filter.ToCStr());
        else
            PrintError("Invalid rescale filtering is specified: '%s'", PrintableText(filter).ToCStr());
    }
    // From the third item on no test is made: each remaining text goes to AddFilePattern, whatever
    // its extension.
    for (uint32_t i = 2; i < rescale->ValueCount(); ++i)
        AddFilePattern(rescale->GetString(i).ToCStr());
}
