#include "tool/MovieExporter.h"

#include "tests/support/KernelFixture.h"
#include "tests/support/TempDir.h"
#include "tool/args/Banner.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/formats/SoundFileFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace
{
// Stands in for the program's image formats where only their names and codes matter.
class NamedImageFormat : public ImageFileFormat
{
public:
    // The name is kept as a pointer and not copied, so callers pass string literals. The counter
    // may be null, for tests that do not watch the format's lifetime.
    NamedImageFormat(const char* name, uint32_t code, int* destroyed = nullptr, bool holdsTextures = false)
        : m_name(name), m_code(code), m_destroyed(destroyed), m_holdsTextures(holdsTextures)
    {
    }
    // The count lets a test see when the exporter deletes the format, which it could not observe
    // through a pointer that is already gone.
    ~NamedImageFormat() override
    {
        if (m_destroyed)
            ++*m_destroyed;
    }
    VString GetExtension() override { return VString("img"); }
    const char* GetName() override { return m_name; }
    const char* GetDescription() override { return m_name; }
    uint32_t GetFormatCode() override { return m_code; }
    // Decides whether -i also chooses the format of font textures and gradients, or leaves them at
    // TGA.
    bool HoldsTextures() override { return m_holdsTextures; }
    bool RescalesBeforeWrite() override { return false; }
    bool NeedsConversion(QvxImage*, uint32_t) override { return false; }
    bool WriteImage(QvxImage*, VFile*, const ImageWriteOptions&, ImageResampler*) override { return false; }
    QvxImage* ReadImage(const char*) override { return nullptr; }

private:
    const char* m_name;
    uint32_t m_code;
    // Belongs to the test and must outlive the exporter, whose destructor still triggers the last
    // increments.
    int* m_destroyed;
    bool m_holdsTextures;
};

// Counts deletions like the image format above, but its counter is required: the destructor writes
// through it without a null check.
class CountedSoundFormat : public SoundFileFormat
{
public:
    explicit CountedSoundFormat(int* destroyed) : m_destroyed(destroyed) {}
    ~CountedSoundFormat() override { ++*m_destroyed; }
    VString GetExtension() override { return VString("wav"); }

private:
    int* m_destroyed;
};

// The exporter takes over the new objects, so nothing is deleted here. Call it before ParseWith,
// or even the default format is reported as unknown.
void AddProgramFormats(MovieExporter& exporter)
{
    // As the program's formats: TGA and DDS hold font textures and gradients.
    exporter.AddImageFormat(kImageFormatTga, new NamedImageFormat("TGA", kImageFormatTga, nullptr, true));
    exporter.AddImageFormat(kImageFormatDds, new NamedImageFormat("DDS", kImageFormatDds, nullptr, true));
    exporter.AddImageFormat(kImageFormatOrig, new NamedImageFormat("ORIG", kImageFormatOrig));
}

// What one parse gave: the parser's result and everything it printed, kept apart by stream.
struct Printed
{
    bool ok = false;
    std::string out;
    std::string err;
};

// Runs the parser as main would, with a program name in front of the arguments, and captures both
// streams around the call. No other capture of these streams may be open when it is called.
Printed ParseWith(MovieExporter& exporter, const std::vector<std::string>& args)
{
    // The pointers refer to the strings in args, which outlives the call, so no copies are needed.
    std::vector<const char*> argv{"varareraz"};
    for (const std::string& arg : args)
        argv.push_back(arg.c_str());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Printed printed;
    printed.ok = exporter.ParseArgs(int(argv.size()), argv.data());
    printed.out = testing::internal::GetCapturedStdout();
    printed.err = testing::internal::GetCapturedStderr();
    return printed;
}

// Gives the trace label of a case, so that a failure in a table names the command line it came
// from.
std::string Joined(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& arg : args)
        text += (text.empty() ? "" : " ") + arg;
    return text;
}

std::string Text(const VString& s) { return s.ToCStr(); }

// Turns the exporter's list into standard strings, in the same order, so that one comparison
// checks content, order and duplicates.
std::vector<std::string> Files(const MovieExporter& exporter)
{
    std::vector<std::string> files;
    for (const VString& file : exporter.FileList())
        files.push_back(Text(file));
    return files;
}

// Opens and closes its own capture of standard output, so it has to run before or after another
// capture, not within one.
std::string BannerText()
{
    testing::internal::CaptureStdout();
    PrintBanner();
    return testing::internal::GetCapturedStdout();
}

// The expected text lives in a data file in the source tree, so a change to an option's help must
// be made there as well.
std::string UsageText() { return ReadFileText(VARARERAZ_SOURCE_DIR "/tests/tool/data/ExporterUsage.txt"); }

using Flag = bool ExportSettings::*;

// Every on/off setting, to check that an option changes its own settings and no other.
const std::vector<std::pair<const char*, Flag>>& AllFlags()
{
    // Pairs each member pointer with its name, which labels failures. A new on/off setting must be
    // added here, or the switch test cannot notice when an option changes it by accident.
    static const std::vector<std::pair<const char*, Flag>> flags = {
        {"soundExport", &ExportSettings::soundExport},
        {"justStripImages", &ExportSettings::justStripImages},
        {"doCreateSubDirs", &ExportSettings::doCreateSubDirs},
        {"doCompress", &ExportSettings::doCompress},
        {"modStamp", &ExportSettings::modStamp},
        {"toLowercase", &ExportSettings::toLowercase},
        {"toUppercase", &ExportSettings::toUppercase},
        {"noExportNames", &ExportSettings::noExportNames},
        {"quiet", &ExportSettings::quiet},
        {"quietProgress", &ExportSettings::quietProgress},
        {"genFileList", &ExportSettings::genFileList},
        {"info", &ExportSettings::info},
        {"shareImages", &ExportSettings::shareImages},
        {"replaceImages", &ExportSettings::replaceImages},
        {"packImages", &ExportSettings::packImages},
        {"uncompressedDds", &ExportSettings::uncompressedDds},
        {"dxt1ForOpaque", &ExportSettings::dxt1ForOpaque},
        {"mipMap", &ExportSettings::mipMap},
        {"compactFonts", &ExportSettings::compactFonts},
        {"fontMergeEdges", &ExportSettings::fontMergeEdges},
        {"exportFonts", &ExportSettings::exportFonts},
        {"noFontMipMaps", &ExportSettings::noFontMipMaps},
        {"exportFontList", &ExportSettings::exportFontList},
        {"useSeparateFontTextures", &ExportSettings::useSeparateFontTextures},
        {"glyphsStripped", &ExportSettings::glyphsStripped},
        {"exportGradients", &ExportSettings::exportGradients},
        {"defaultTextReport", &ExportSettings::defaultTextReport},
        {"defaultDynamicTextOnly", &ExportSettings::defaultDynamicTextOnly},
        {"fsCommandReport", &ExportSettings::fsCommandReport},
        {"fsCommandTree", &ExportSettings::fsCommandTree},
        {"fsCommandList", &ExportSettings::fsCommandList},
        {"fsCommandParams", &ExportSettings::fsCommandParams},
        {"exportAs3Code", &ExportSettings::exportAs3Code},
        {"noDebugPopups", &ExportSettings::noDebugPopups},
    };
    return flags;
}

class MovieExporterTest : public KernelTest
{
};
}

TEST_F(MovieExporterTest, OptionTableHasEveryOptionAndPrintsTheUsageText)
{
    uint32_t rows = 0;
    // A row with flags of 0 ends the table and is not counted.
    while (g_ExporterOptions[rows].flags != 0)
        ++rows;
    // Fixing the number makes adding or removing an option a deliberate change in this test too.
    EXPECT_EQ(rows, 69u);

    MovieExporter exporter;
    // BannerText captures standard output itself: it runs before this capture.
    const std::string expected = BannerText() + UsageText();
    testing::internal::CaptureStdout();
    exporter.PrintUsage();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
}

// The README's table of options names exactly the options of the table the program
// parses, so neither can gain or lose one unseen.
TEST_F(MovieExporterTest, ReadmeOptionTableNamesEveryOptionOfTheProgram)
{
    std::set<std::string> program;
    for (const ArgDesc* d = g_ExporterOptions; d->flags != 0; ++d)
    {
        // Rows with flags 0x400, rows without a short name and help itself are left out, so the
        // README table must not list them as options.
        if (d->flags != 0x400 && d->shortName && *d->shortName && std::string(d->shortName) != "help")
            program.insert(d->shortName);
    }
    const std::string readme = ReadFileText(VARARERAZ_SOURCE_DIR "/README.md");
    const size_t start = readme.find("| Group | Options |");
    ASSERT_NE(start, std::string::npos);
    // The table ends at the first blank line. If there is none, the length becomes very large and
    // substr simply takes the rest of the text.
    const size_t end = readme.find("\n\n", start);
    const std::string table = readme.substr(start, end - start);
    std::set<std::string> documented;
    // Each option is written `-name` or `-name <value>` in back quotes.
    for (size_t at = table.find("`-"); at != std::string::npos; at = table.find("`-", at + 1))
    {
        // Skips the back quote and the dash. The scan then stops at the first character that is no
        // letter, digit or underscore, so the value part of an option is cut off.
        size_t stop = at + 2;
        while (stop < table.size() && (std::isalnum(static_cast<unsigned char>(table[stop])) || table[stop] == '_'))
            ++stop;
        // The length leaves out the two skipped characters: with a match at 100 and a four-letter
        // name, stop is 106 and 106 - 100 - 2 = 4.
        documented.insert(table.substr(at + 2, stop - at - 2));
    }
    // Comparing whole sets fails in both directions, for an option missing from the README and for
    // one the program lacks.
    EXPECT_EQ(documented, program);
}

TEST_F(MovieExporterTest, BannerNamesToolAndSdkVersions)
{
    const std::string banner = BannerText();
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // What follows the comma is left open.
    EXPECT_EQ(banner.rfind("VarAreraz v0.01 for SDK 0.1.0, ", 0), 0u) << banner;
    EXPECT_NE(banner.find("\nDDS output uses NVIDIA Texture Tools 2"), std::string::npos);
    // Two newlines in all keep the banner from growing by a line unseen.
    EXPECT_EQ(std::count(banner.begin(), banner.end(), '\n'), 2);
}

TEST_F(MovieExporterTest, EachSwitchSetsItsOwnSettingsOnly)
{
    struct Case
    {
        std::vector<std::string> args;
        // Lists the flags expected to be true; every other flag of AllFlags must stay false.
        std::vector<Flag> set;
    };
    // Some rows show links between switches. With -ddt the general report flag is set as well,
    // -fstree and -fslist each turn on the common report flag, and when both are given the tree
    // flag stays and the list flag does not. With -lwr and -upr both flags remain set, and the
    // choice between them is made when a path is built.
    const Case cases[] = {
        {{}, {}},
        {{"-strip_images"}, {&ExportSettings::justStripImages}},
        {{"-sd"}, {&ExportSettings::doCreateSubDirs}},
        {{"-c"}, {&ExportSettings::doCompress}},
        {{"-modstamp"}, {&ExportSettings::modStamp}},
        {{"-lwr"}, {&ExportSettings::toLowercase}},
        {{"-upr"}, {&ExportSettings::toUppercase}},
        {{"-lwr", "-upr"}, {&ExportSettings::toLowercase, &ExportSettings::toUppercase}},
        {{"-ne"}, {&ExportSettings::noExportNames}},
        {{"-q"}, {&ExportSettings::quiet}},
        {{"-x"}, {&ExportSettings::quietProgress}},
        {{"-list"}, {&ExportSettings::genFileList}},
        {{"-info"}, {&ExportSettings::info}},
        {{"-share_images"}, {&ExportSettings::shareImages}},
        {{"-replace_images"}, {&ExportSettings::replaceImages}},
        {{"-pack"}, {&ExportSettings::packImages}},
        {{"-d0"}, {&ExportSettings::uncompressedDds}},
        {{"-d1c"}, {&ExportSettings::dxt1ForOpaque}},
        {{"-d1a"}, {&ExportSettings::dxt1ForOpaque}},
        {{"-mipmap"}, {&ExportSettings::mipMap}},
        {{"-fc"}, {&ExportSettings::compactFonts}},
        {{"-fcm"}, {&ExportSettings::fontMergeEdges}},
        {{"-fonts"}, {&ExportSettings::exportFonts}},
        {{"-fnomipmap"}, {&ExportSettings::noFontMipMaps}},
        {{"-fntlst"}, {&ExportSettings::exportFontList}},
        {{"-fs"}, {&ExportSettings::useSeparateFontTextures}},
        {{"-strip_font_shapes"}, {&ExportSettings::glyphsStripped}},
        {{"-gradients"}, {&ExportSettings::exportGradients}},
        {{"-det"}, {&ExportSettings::defaultTextReport}},
        {{"-ddt"}, {&ExportSettings::defaultTextReport, &ExportSettings::defaultDynamicTextOnly}},
        {{"-fstree"}, {&ExportSettings::fsCommandReport, &ExportSettings::fsCommandTree}},
        {{"-fslist"}, {&ExportSettings::fsCommandReport, &ExportSettings::fsCommandList}},
        {{"-fstree", "-fslist"}, {&ExportSettings::fsCommandReport, &ExportSettings::fsCommandTree}},
        {{"-fsparams"}, {&ExportSettings::fsCommandParams}},
        {{"-ndp"}, {&ExportSettings::noDebugPopups}},
        {{"-as3"}, {&ExportSettings::exportAs3Code}},
        {{"-s", "WAV"}, {&ExportSettings::soundExport}},
        // Switches that pick a value rather than a flag.
        {{"-d3", "-d5", "-qf", "-qn", "-qp", "-qh"}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        // A new exporter for each case keeps settings from one command line out of the next.
        MovieExporter exporter;
        AddProgramFormats(exporter);
        Printed printed = ParseWith(exporter, c.args);
        EXPECT_TRUE(printed.ok);
        EXPECT_EQ(printed.out, "");
        EXPECT_EQ(printed.err, "");
        // Going through all flags, and not just the expected ones, is what catches a switch that
        // touches a foreign setting.
        for (const auto& flag : AllFlags())
        {
            const bool expected = std::find(c.set.begin(), c.set.end(), flag.second) != c.set.end();
            EXPECT_EQ(exporter.Settings().*(flag.second), expected) << flag.first;
        }
    }
}

TEST_F(MovieExporterTest, DefaultsHoldWithoutOptions)
{
    MovieExporter exporter;
    AddProgramFormats(exporter);
    Printed printed = ParseWith(exporter, {"-q"});
    ASSERT_TRUE(printed.ok);
    const ExportSettings& s = exporter.Settings();
    // Format names are stored in lower case, although the formats are filed under upper-case
    // names.
    EXPECT_EQ(Text(s.imagesFormat), "tga");
    EXPECT_EQ(Text(s.soundsFormat), "");
    EXPECT_EQ(Text(s.outputRootDir), "");
    EXPECT_EQ(Text(s.outputQvxDir), "");
    EXPECT_EQ(Text(s.prefix), "");
    EXPECT_EQ(Text(s.imgSubstDir), "");
    EXPECT_EQ(s.alphaDxtVariant, 3);
    EXPECT_EQ(s.quality, kQualityNormal);
    EXPECT_EQ(s.rescaleMode, kRescaleNone);
    EXPECT_EQ(s.rescaleFilter, kFilterCubic);
    EXPECT_EQ(s.mipFilter, kMipFilterBox);
    EXPECT_EQ(s.textureGlyphNominalSize, 48);
    EXPECT_EQ(s.textureGlyphPadPixels, 3);
    EXPECT_EQ(s.fontTextureWidth, 1024u);
    EXPECT_EQ(s.fontTextureHeight, 1024u);
    EXPECT_EQ(s.fontImageFormat, kImageFormatTga);
    // Font textures default to 8 bits and gradients to 32, though both use the same file format.
    EXPECT_EQ(s.fontImageBits, 8);
    EXPECT_EQ(s.fontNormalizedSize, 256);
    EXPECT_EQ(s.gradientImageFormat, kImageFormatTga);
    EXPECT_EQ(s.gradientImageBits, 32);
    // The value 0 stands when -grs is absent; it cannot come from the option, since -grs 0 is
    // corrected to 1.
    EXPECT_EQ(s.gradientSize, 0);
    EXPECT_EQ(s.packImageSize, 1024);
    EXPECT_EQ(s.packResizeMode, kPackResizePowerOfTwo);
    EXPECT_EQ(exporter.GetImageFormatCode(), kImageFormatTga);
    EXPECT_TRUE(exporter.FileList().IsEmpty());
}

TEST_F(MovieExporterTest, ValuedOptionsGiveTheirSettingsWithCorrectionsAndMessages)
{
    // One command line with its exact standard error, a check on the settings and its standard
    // output. The output comes last and has a default, so the many cases that print nothing can
    // leave it out.
    struct Case
    {
        std::vector<std::string> args;
        std::string err;
        std::function<void(const ExportSettings&)> check;
        std::string out = std::string();
    };
    const Case cases[] = {
        // Image, sound and directory texts.
        {{"-i", "DDS"}, "",
         [](const ExportSettings& s) {
             // Without -fi and -gi, the formats of font textures and gradients follow -i, while
             // their bit depths stay at 8 and 32.
             EXPECT_EQ(Text(s.imagesFormat), "dds");
             EXPECT_EQ(s.fontImageFormat, kImageFormatDds);
             EXPECT_EQ(s.fontImageBits, 8);
             EXPECT_EQ(s.gradientImageFormat, kImageFormatDds);
             EXPECT_EQ(s.gradientImageBits, 32);
         }},
        {{"-i", "Orig"}, "",
         [](const ExportSettings& s) {
             // ORIG is filed as holding no textures, so fonts and gradients fall back to TGA
             // although the images use ORIG.
             EXPECT_EQ(Text(s.imagesFormat), "orig");
             EXPECT_EQ(s.fontImageFormat, kImageFormatTga);
             EXPECT_EQ(s.fontImageBits, 8);
             EXPECT_EQ(s.gradientImageFormat, kImageFormatTga);
             EXPECT_EQ(s.gradientImageBits, 32);
         }},
        {{"-i", "PNG"}, "Warning: Unknown image format: png. Using default TGA format instead...\n",
         [](const ExportSettings& s) { EXPECT_EQ(Text(s.imagesFormat), "tga"); }},
        {{"-s", "MP3"}, "",
         [](const ExportSettings& s) {
             // The name is lowered and accepted with no sound format filed, and giving the option
             // is itself what turns sound export on.
             EXPECT_EQ(Text(s.soundsFormat), "mp3");
             EXPECT_TRUE(s.soundExport);
         }},
        {{"-d", "Out", "-o", "Stripped/", "-p", "Pre_"}, "",
         [](const ExportSettings& s) {
             // These three texts are stored exactly as given, with their case and with no
             // separator added. The -id cases below differ: a missing final separator is appended
             // there.
             EXPECT_EQ(Text(s.outputRootDir), "Out");
             EXPECT_EQ(Text(s.outputQvxDir), "Stripped/");
             EXPECT_EQ(Text(s.prefix), "Pre_");
         }},
        {{"-id", "subst"}, "", [](const ExportSettings& s) { EXPECT_EQ(Text(s.imgSubstDir), "subst/"); }},
        {{"-id", "/abs/subst/"}, "", [](const ExportSettings& s) { EXPECT_EQ(Text(s.imgSubstDir), "/abs/subst/"); }},
        // DDS.
        {{"-d1", "-q"}, "", [](const ExportSettings& s) { EXPECT_TRUE(s.dxt1ForOpaque); },
         "-d1 option is deprecated, please use -d1c instead\n"},
        {{"-d1a", "-d5"}, "",
         [](const ExportSettings& s) {
             // The variant goes by rank and not by position: -d1a wins over the later -d5, just as
             // -d5 wins over a later -d3 below.
             EXPECT_EQ(s.alphaDxtVariant, 1);
             EXPECT_TRUE(s.dxt1ForOpaque);
         }},
        {{"-d5", "-d3"}, "", [](const ExportSettings& s) { EXPECT_EQ(s.alphaDxtVariant, 5); }},
        {{"-d3"}, "", [](const ExportSettings& s) { EXPECT_EQ(s.alphaDxtVariant, 3); }},
        {{"-qf", "-qh"}, "", [](const ExportSettings& s) { EXPECT_EQ(s.quality, kQualityFastest); }},
        {{"-qp", "-qh"}, "", [](const ExportSettings& s) { EXPECT_EQ(s.quality, kQualityProduction); }},
        {{"-qh"}, "", [](const ExportSettings& s) { EXPECT_EQ(s.quality, kQualityHighest); }},
        {{"-qn", "-qh"}, "", [](const ExportSettings& s) { EXPECT_EQ(s.quality, kQualityNormal); }},
        {{"-mipfilter", "TRIANGLE"}, "", [](const ExportSettings& s) { EXPECT_EQ(s.mipFilter, kMipFilterTriangle); }},
        {{"-mipfilter", "kaiser"}, "", [](const ExportSettings& s) { EXPECT_EQ(s.mipFilter, kMipFilterKaiser); }},
        {{"-mipfilter", "Gauss"}, "Error: Invalid mipmap filtering is specified: 'Gauss'\n",
         [](const ExportSettings& s) { EXPECT_EQ(s.mipFilter, kMipFilterBox); }},
        // Font textures.
        {{"-fns", "2", "-fpp", "7"}, "",
         [](const ExportSettings& s) {
             // Neither value is corrected, even though the padding here is larger than the glyph
             // size.
             EXPECT_EQ(s.textureGlyphNominalSize, 2);
             EXPECT_EQ(s.textureGlyphPadPixels, 7);
         }},
        {{"-fts", "512"}, "",
         [](const ExportSettings& s) {
             // A single number sets both sides, so the height does not keep its default of 1024.
             EXPECT_EQ(s.fontTextureWidth, 512u);
             EXPECT_EQ(s.fontTextureHeight, 512u);
         }},
        {{"-fts", "100x60"},
         "Warning: Texture width should be a power of 2. Setting to 128\n"
         "Warning: Texture height should be a power of 2. Setting to 64\n",
         [](const ExportSettings& s) {
             // Each side is rounded up on its own, 100 to 128 and 60 to 64, with the width's
             // message first.
             EXPECT_EQ(s.fontTextureWidth, 128u);
             EXPECT_EQ(s.fontTextureHeight, 64u);
         }},
        {{"-fts", "8192x8192"},
         "Warning: Font texture width is too big. Resetting to 4096\n"
         "Warning: Font texture height is too big. Resetting to 4096\n",
         [](const ExportSettings& s) {
             // 8192 is already a power of two, so the upper limit is the one correction reported.
             EXPECT_EQ(s.fontTextureWidth, 4096u);
             EXPECT_EQ(s.fontTextureHeight, 4096u);
         }},
        {{"-fts", "256x128abc"}, "",
         [](const ExportSettings& s) {
             // The letters after 128 spoil the height, which then takes the width of 256 without a
             // message.
             EXPECT_EQ(s.fontTextureWidth, 256u);
             EXPECT_EQ(s.fontTextureHeight, 256u);
         }},
        {{"-fts", "256:128"}, "",
         [](const ExportSettings& s) {
             // A colon gives a different result from the malformed height above: the width is read
             // and the height keeps its default of 1024.
             EXPECT_EQ(s.fontTextureWidth, 256u);
             EXPECT_EQ(s.fontTextureHeight, 1024u);
         }},
        {{"-fts", "16*8"}, "",
         [](const ExportSettings& s) {
             // Sizes below 32 are raised to 32 without a warning, unlike the corrections at the
             // upper end.
             EXPECT_EQ(s.fontTextureWidth, 32u);
             EXPECT_EQ(s.fontTextureHeight, 32u);
         }},
        {{"-fts", "256,100"}, "Warning: Texture height should be a power of 2. Setting to 128\n",
         [](const ExportSettings& s) { EXPECT_EQ(s.fontTextureHeight, 128u); }},
        {{"-fts", "5000"},
         "Warning: Texture width should be a power of 2. Setting to 8192\n"
         "Warning: Font texture width is too big. Resetting to 4096\n"
         "Warning: Font texture height is too big. Resetting to 4096\n",
         [](const ExportSettings& s) {
             // The width goes from 5000 to 8192 and then to 4096. The height has no rounding
             // message of its own but does have the limit message, so it took the width after
             // rounding and before the limit.
             EXPECT_EQ(s.fontTextureWidth, 4096u);
             EXPECT_EQ(s.fontTextureHeight, 4096u);
         }},
        {{"-fts", "99999999999999999999-64"}, "Warning: Font texture width is too big. Resetting to 4096\n",
         [](const ExportSettings& s) {
             // A number too long for 32 bits ends at the upper limit with no rounding message, and
             // the height after the dash is still read.
             EXPECT_EQ(s.fontTextureWidth, 4096u);
             EXPECT_EQ(s.fontTextureHeight, 64u);
         }},
        {{"-fts", "x"}, "",
         [](const ExportSettings& s) {
             // A text without digits is no error: both sides end at the lower bound of 32.
             EXPECT_EQ(s.fontTextureWidth, 32u);
             EXPECT_EQ(s.fontTextureHeight, 32u);
         }},
        {{"-fi", "TGA24"}, "",
         [](const ExportSettings& s) {
             // The option joins format name and bit depth in one word, read without regard to
             // case.
             EXPECT_EQ(s.fontImageFormat, kImageFormatTga);
             EXPECT_EQ(s.fontImageBits, 24);
         }},
        {{"-i", "dds", "-fi", "tga32"}, "",
         [](const ExportSettings& s) {
             // An explicit -fi takes precedence over the format that -i would have chosen for the
             // fonts.
             EXPECT_EQ(s.fontImageFormat, kImageFormatTga);
             EXPECT_EQ(s.fontImageBits, 32);
         }},
        {{"-fi", "dds8"}, "",
         [](const ExportSettings& s) {
             EXPECT_EQ(s.fontImageFormat, kImageFormatDds);
             EXPECT_EQ(s.fontImageBits, 8);
         }},
        {{"-i", "dds", "-fi", "BMP"}, "Warning: Unknown font image format: bmp. Using default TGA8 format instead...\n",
         [](const ExportSettings& s) {
             // A refused -fi still counts as given: -i does not choose for the fonts.
             EXPECT_EQ(s.fontImageFormat, kImageFormatTga);
             EXPECT_EQ(s.fontImageBits, 8);
         }},
        // Compact fonts.
        {{"-fc", "-fcl", "1024", "-fcm"}, "",
         [](const ExportSettings& s) {
             // The size is stored as given, since it lies within the accepted range of 1 to 8192.
             // Values outside it are replaced by 256, not moved to the nearest bound, as the cases
             // below show.
             EXPECT_EQ(s.fontNormalizedSize, 1024);
             EXPECT_TRUE(s.fontMergeEdges);
         }},
        {{"-fcl", "8192"}, "", [](const ExportSettings& s) { EXPECT_EQ(s.fontNormalizedSize, 8192); }},
        {{"-fc", "-fcl", "0"},
         "Error: Invalid compact fonts normalized size is specified: 0. It must be between 1 and 8192; using 256 "
         "instead.\n",
         [](const ExportSettings& s) { EXPECT_EQ(s.fontNormalizedSize, 256); }},
        {{"-fcl", "-5"},
         "Error: Invalid compact fonts normalized size is specified: -5. It must be between 1 and 8192; using 256 "
         "instead.\n",
         [](const ExportSettings& s) { EXPECT_EQ(s.fontNormalizedSize, 256); }},
        {{"-fcl", "8193"},
         "Error: Invalid compact fonts normalized size is specified: 8193. It must be between 1 and 8192; using 256 "
         "instead.\n",
         [](const ExportSettings& s) { EXPECT_EQ(s.fontNormalizedSize, 256); }},
        // Conflicts.
        {{"-fonts", "-fc"}, "Error: Compact Fonts can not be exported.\n",
         [](const ExportSettings& s) {
             // Compact fonts win the conflict: the export flag is cleared after the message, and
             // parsing still succeeds.
             EXPECT_FALSE(s.exportFonts);
             EXPECT_TRUE(s.compactFonts);
         }},
        {{"-strip_font_shapes", "-fc"}, "Error:  strip_font_shapes is not compatible with Compact Fonts \n",
         [](const ExportSettings& s) {
             // The same rule for stripped glyph shapes: the flag that clashes is cleared and
             // compact fonts stay on.
             EXPECT_FALSE(s.glyphsStripped);
             EXPECT_TRUE(s.compactFonts);
         }},
        {{"-fc", "-strip_font_shapes", "-fonts"},
         "Error: Compact Fonts can not be exported.\n"
         "Error:  strip_font_shapes is not compatible with Compact Fonts \n",
         [](const ExportSettings& s) {
             // With three options in conflict both messages appear, and in a fixed order: the one
             // on exporting comes first although -strip_font_shapes was given before -fonts.
             EXPECT_FALSE(s.exportFonts);
             EXPECT_FALSE(s.glyphsStripped);
         }},
        {{"-fonts", "-strip_font_shapes"}, "",
         [](const ExportSettings& s) {
             // The two options clash with compact fonts but not with each other.
             EXPECT_TRUE(s.exportFonts);
             EXPECT_TRUE(s.glyphsStripped);
         }},
        // Gradients.
        {{"-gradients", "-grs", "64"}, "", [](const ExportSettings& s) { EXPECT_EQ(s.gradientSize, 64); }},
        {{"-grs", "100"}, "Warning: Gradients' size should be a power of 2. Setting to 128\n",
         [](const ExportSettings& s) { EXPECT_EQ(s.gradientSize, 128); }},
        {{"-grs", "5000"},
         "Warning: Gradients' size should be a power of 2. Setting to 8192\n"
         "Warning: Gradient texture dimensions are too big. Resetting to 4096\n",
         [](const ExportSettings& s) { EXPECT_EQ(s.gradientSize, 4096); }},
        {{"-grs", "2147483647"},
         "Warning: Gradients' size should be a power of 2. Setting to 2147483648\n"
         "Warning: Gradient texture dimensions are too big. Resetting to 4096\n",
         [](const ExportSettings& s) { EXPECT_EQ(s.gradientSize, 4096); }},
        {{"-grs", "0"}, "Warning: Gradients' size should be a power of 2. Setting to 1\n",
         [](const ExportSettings& s) { EXPECT_EQ(s.gradientSize, 1); }},
        {{"-grs", "-3"}, "Warning: Gradients' size should be a power of 2. Setting to 1\n",
         [](const ExportSettings& s) { EXPECT_EQ(s.gradientSize, 1); }},
        {{"-gi", "DDS"}, "",
         [](const ExportSettings& s) {
             // A DDS name without a number gives a depth of 0, whereas DDS chosen through -i
             // leaves the gradient depth at 32.
             EXPECT_EQ(s.gradientImageFormat, kImageFormatDds);
             EXPECT_EQ(s.gradientImageBits, 0);
         }},
        {{"-gi", "dds32"}, "",
         [](const ExportSettings& s) {
             EXPECT_EQ(s.gradientImageFormat, kImageFormatDds);
             EXPECT_EQ(s.gradientImageBits, 32);
         }},
        {{"-i", "dds", "-gi", "tga32"}, "",
         [](const ExportSettings& s) {
             EXPECT_EQ(s.gradientImageFormat, kImageFormatTga);
             EXPECT_EQ(s.gradientImageBits, 32);
         }},
        {{"-i", "dds", "-gi", "png"},
         "Warning: Unknown gradient image format: png. Using default TGA format instead...\n",
         [](const ExportSettings& s) {
             // A refused -gi still counts as given, so the gradients go to TGA and do not follow
             // the dds of -i.
             EXPECT_EQ(s.gradientImageFormat, kImageFormatTga);
             EXPECT_EQ(s.gradientImageBits, 32);
         }},
        {{"-gsid", "a", "b", "-gd", "grads"}, "", [](const ExportSettings&) {}},
        // Packing.
        {{"-pack", "-packsize", "512", "-ptresize", "MULT4"}, "",
         [](const ExportSettings& s) {
             // The resize mode is matched without regard to case. An unknown word, as in a case
             // below, gives the power-of-two mode with no message.
             EXPECT_TRUE(s.packImages);
             EXPECT_EQ(s.packImageSize, 512);
             EXPECT_EQ(s.packResizeMode, kPackResizeMult4);
         }},
        {{"-ptresize", "No"}, "", [](const ExportSettings& s) { EXPECT_EQ(s.packResizeMode, kPackResizeNone); }},
        {{"-ptresize", "P2"}, "",
         [](const ExportSettings& s) { EXPECT_EQ(s.packResizeMode, kPackResizePowerOfTwo); }},
        {{"-ptresize", "anything"}, "",
         [](const ExportSettings& s) { EXPECT_EQ(s.packResizeMode, kPackResizePowerOfTwo); }},
        {{"-pad", "-packsize", "64"}, "",
         [](const ExportSettings& s) {
             // Giving -pad turns packing on by itself and sets the size to 2, which overrides the
             // explicit -packsize 64.
             EXPECT_TRUE(s.packImages);
             EXPECT_EQ(s.packImageSize, 2);
         }},
        // Rescaling.
        {{"-rescale", "NextLow", "Gaussian"}, "",
         [](const ExportSettings& s) {
             // The option takes a mode and, after it, an optional filter, both without regard to
             // case.
             EXPECT_EQ(s.rescaleMode, kRescaleNextLow);
             EXPECT_EQ(s.rescaleFilter, kFilterGaussian);
         }},
        {{"-rescale", "hi", "foo"}, "Error: Invalid rescale filtering is specified: 'foo'\n",
         [](const ExportSettings& s) {
             // A bad filter does not undo the mode: hi is kept and the filter stays at its
             // default, cubic.
             EXPECT_EQ(s.rescaleMode, kRescaleHi);
             EXPECT_EQ(s.rescaleFilter, kFilterCubic);
         }},
        {{"-rescale", "bogus"}, "Error: Invalid rescale mode is specified: 'bogus'\n",
         [](const ExportSettings& s) { EXPECT_EQ(s.rescaleMode, kRescaleNone); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        MovieExporter exporter;
        AddProgramFormats(exporter);
        Printed printed = ParseWith(exporter, c.args);
        // Warnings and errors about values do not stop the program: every case in this table must
        // parse successfully.
        EXPECT_TRUE(printed.ok);
        // Comparing the whole text also catches extra messages, which a search for the expected
        // one would miss.
        EXPECT_EQ(printed.err, c.err);
        EXPECT_EQ(printed.out, c.out);
        c.check(exporter.Settings());
    }
}

TEST_F(MovieExporterTest, RescaleListHandsSwallowedMovieNamesToTheFileList)
{
    // The rescale codes and the files that must end up in the list, in order, after one command
    // line.
    struct Case
    {
        std::vector<std::string> args;
        int32_t mode;
        int32_t filter;
        std::vector<std::string> files;
        std::string err;
    };
    // Since the filter is optional, the option can take a movie name for one. A word ending in
    // .swf, in either case, is passed on to the file list and the filter stays cubic. The last row
    // shows the limit: movie.swf.bak does not end that way, so it is reported as a bad filter and
    // not filed.
    const Case cases[] = {
        {{"-rescale", "hi", "movie.swf"}, kRescaleHi, kFilterCubic, {"movie.swf"}, ""},
        {{"-rescale", "hi", "box", "movie.swf"}, kRescaleHi, kFilterBox, {"movie.swf"}, ""},
        {{"-rescale", "mult4", "MOVIE.SWF", "b.swf"}, kRescaleMult4, kFilterCubic, {"MOVIE.SWF", "b.swf"}, ""},
        {{"a.swf", "-rescale", "low", "Catrom", "b.swf", "c.txt", "-q"},
         kRescaleLow, kFilterCatrom, {"a.swf", "b.swf", "c.txt"}, ""},
        {{"-rescale", "nearest", "movie.swf.bak"}, kRescaleNearest, kFilterCubic, {},
         "Error: Invalid rescale filtering is specified: 'movie.swf.bak'\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        MovieExporter exporter;
        AddProgramFormats(exporter);
        Printed printed = ParseWith(exporter, c.args);
        EXPECT_TRUE(printed.ok);
        EXPECT_EQ(printed.err, c.err);
        EXPECT_EQ(exporter.Settings().rescaleMode, c.mode);
        EXPECT_EQ(exporter.Settings().rescaleFilter, c.filter);
        // The order matters: a swallowed name must keep its place among the files given before and
        // after it.
        EXPECT_EQ(Files(exporter), c.files);
    }
}

TEST_F(MovieExporterTest, FilterNamesMapToCodesWithoutRegardToCase)
{
    // The codes do not follow the order of the names: cubic is 12 while catrom, listed after it,
    // is 3. A name must match as a whole, so gauss is refused although gaussian exists.
    const std::pair<const char*, int32_t> rescale[] = {
        {"box", 0},      {"TRIANGLE", 1}, {"Quadratic", 2}, {"cubic", 12},  {"catrom", 3},
        {"mitchell", 4}, {"gaussian", 5}, {"sinc", 6},      {"bessel", 7},  {"hanning", 8},
        {"hamming", 9},  {"blackman", 10}, {"KAISER", 11},  {"gauss", -1},  {"", -1},
    };
    for (const auto& entry : rescale)
        EXPECT_EQ(MovieExporter::RescaleFilterCode(entry.first), entry.second) << entry.first;
    // A null name is treated as unknown, so callers need not check for it first.
    EXPECT_EQ(MovieExporter::RescaleFilterCode(nullptr), -1);

    // Mipmap filters have a numbering of their own: kaiser is 2 here but 11 for rescaling, and
    // cubic is unknown. The two lookups cannot be swapped.
    const std::pair<const char*, int32_t> mip[] = {{"Box", 0}, {"triangle", 1}, {"KaiSer", 2}, {"cubic", -1}};
    for (const auto& entry : mip)
        EXPECT_EQ(MovieExporter::MipFilterCode(entry.first), entry.second) << entry.first;
}

TEST_F(MovieExporterTest, NextPowerOfTwoRoundsUpAndSaturates)
{
    // Powers of two map to themselves, and 0 gives 1. Above 0x80000000 the next power would need a
    // 33rd bit, so the result stays at 0x80000000 and does not wrap to 0.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 4}, {60, 64}, {1024, 1024}, {1025, 2048},
        {0x80000000u, 0x80000000u}, {0x80000001u, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextPowerOfTwo(c.first), c.second) << c.first;
}

TEST_F(MovieExporterTest, HelpAndParseErrorsPrintBannerAndUsageAndStop)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string err;
    };
    // Help stops the program just as a bad option does, but prints nothing to standard error. A
    // value that cannot be converted gives two messages, first the conversion and then the option
    // it belonged to.
    const Case cases[] = {
        {{"-help"}, ""},
        {{"-q", "-zz"}, "Error: Unknown option : zz \n"},
        {{"-packsize", "12x"},
         "Error: Cannot convert \"12x\" to integer\nError: Cannot parse parameter for \"packsize\" \n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        MovieExporter exporter;
        AddProgramFormats(exporter);
        Printed printed = ParseWith(exporter, c.args);
        // A false result tells the caller to stop, and help counts as such a case too.
        EXPECT_FALSE(printed.ok);
        EXPECT_EQ(printed.err, c.err);
        // -q does not silence the usage text.
        EXPECT_EQ(printed.out, BannerText() + UsageText());
    }
}

TEST_F(MovieExporterTest, ImageFormatCodeFollowsTheFiledFormatsByName)
{
    // Declared outside the inner block so that it can still be read after the exporter has been
    // destroyed.
    int destroyed = 0;
    {
        MovieExporter exporter;
        // The default name tga is already set, but no format is filed under it yet, so the lookup
        // finds nothing.
        EXPECT_EQ(exporter.GetImageFormatCode(), kImageFormatUnknown);
        EXPECT_TRUE(exporter.AddImageFormat(kImageFormatTga, new NamedImageFormat("TGA", kImageFormatTga, &destroyed)));
        EXPECT_EQ(exporter.GetImageFormatCode(), kImageFormatTga);
        // A null format is refused, and the DDS slot stays empty, as the lookup below confirms.
        EXPECT_FALSE(exporter.AddImageFormat(kImageFormatDds, nullptr));
        // Filing a second format under a code destroys the first.
        EXPECT_TRUE(exporter.AddImageFormat(kImageFormatTga, new NamedImageFormat("TGA", kImageFormatTga, &destroyed)));
        EXPECT_EQ(destroyed, 1);
        EXPECT_TRUE(exporter.AddImageFormat(kImageFormatOrig, new NamedImageFormat("ORIG", kImageFormatOrig, &destroyed)));
        EXPECT_NE(exporter.GetImageFormat(kImageFormatOrig), nullptr);
        EXPECT_EQ(exporter.GetImageFormat(kImageFormatDds), nullptr);

        Printed printed = ParseWith(exporter, {"-i", "oRiG"});
        EXPECT_EQ(printed.err, "");
        // The option text is matched against the name of a filed format, without regard to case,
        // to get its code.
        EXPECT_EQ(exporter.GetImageFormatCode(), kImageFormatOrig);
    }
    // Three formats were created: one went when it was replaced, the other two with the exporter.
    EXPECT_EQ(destroyed, 3);
}

TEST_F(MovieExporterTest, WithoutFiledFormatsEveryImageFormatIsUnknown)
{
    MovieExporter exporter;
    Printed printed = ParseWith(exporter, {"-q"});
    EXPECT_TRUE(printed.ok);
    // The default goes through the same check as a given name, so the warning appears although no
    // -i was passed. Parsing still succeeds, with TGA for fonts and gradients.
    EXPECT_EQ(printed.err, "Warning: Unknown image format: tga. Using default TGA format instead...\n");
    EXPECT_EQ(exporter.Settings().fontImageFormat, kImageFormatTga);
    EXPECT_EQ(exporter.Settings().gradientImageFormat, kImageFormatTga);
}

TEST_F(MovieExporterTest, SoundFormatIsOwnedAndReplaced)
{
    int destroyed = 0;
    {
        MovieExporter exporter;
        EXPECT_EQ(exporter.GetSoundFormat(), nullptr);
        CountedSoundFormat* first = new CountedSoundFormat(&destroyed);
        exporter.SetSoundFormat(first);
        // Setting the format that is already held must not delete it, or the exporter would keep a
        // dangling pointer.
        exporter.SetSoundFormat(first);
        EXPECT_EQ(destroyed, 0);
        exporter.SetSoundFormat(new CountedSoundFormat(&destroyed));
        EXPECT_EQ(destroyed, 1);
        // Null is accepted here, unlike for image formats: it destroys the current format and
        // leaves none.
        exporter.SetSoundFormat(nullptr);
        EXPECT_EQ(destroyed, 2);
        exporter.SetSoundFormat(new CountedSoundFormat(&destroyed));
    }
    // Three formats were created, and the last one is destroyed by the exporter itself.
    EXPECT_EQ(destroyed, 3);
}

TEST_F(MovieExporterTest, FilePatternsExpandToMatchingFilesAndPlainNamesStay)
{
    TempDir dir;
    // Created in reverse order, so that the expected a.swf before b.swf shows the matches are
    // sorted.
    dir.WriteFile("b.swf");
    dir.WriteFile("a.swf");
    dir.WriteFile("a.txt");
    // Makes a directory whose own name matches *.swf. It must not appear in the list, and neither
    // may the file inside it.
    dir.WriteFile("dir.swf/inner.swf");
    const std::string base = dir.Path() + "/";

    MovieExporter exporter;
    exporter.AddFilePattern((base + "*.swf").c_str());
    // A name without wildcards is filed whether or not the file exists, so that a later step can
    // report it.
    exporter.AddFilePattern((base + "missing.swf").c_str());
    // A pattern that matches nothing says so.
    testing::internal::CaptureStderr();
    exporter.AddFilePattern((base + "*.none").c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: no file matches '" + base + "*.none'\n");
    // A question mark and a bracket set work together in one pattern, which matches a.txt.
    exporter.AddFilePattern((base + "?.t[x]t").c_str());
    // Braces list alternatives. There is no c.swf, so b.swf alone is added.
    exporter.AddFilePattern((base + "{b,c}.swf").c_str());
    exporter.AddFilePattern("");
    // Entries stand in the order of the calls, sorted within each pattern. Duplicates stay: b.swf
    // appears twice because two patterns match it. The pattern without a match adds nothing, while
    // the empty one adds an empty entry.
    EXPECT_EQ(Files(exporter), (std::vector<std::string>{base + "a.swf", base + "b.swf", base + "missing.swf",
                                                          base + "a.txt", base + "b.swf", ""}));

    // Positional arguments reach the file list the same way.
    MovieExporter parsed;
    AddProgramFormats(parsed);
    Printed printed = ParseWith(parsed, {base + "*.swf", "other.swf", "-q"});
    EXPECT_TRUE(printed.ok);
    EXPECT_EQ(Files(parsed), (std::vector<std::string>{base + "a.swf", base + "b.swf", "other.swf"}));
}

TEST_F(MovieExporterTest, CreateDirectoriesMakesEveryComponentEndingInASeparator)
{
    namespace fs = std::filesystem;
    TempDir dir;
    // A plain file that later stands where a directory would be needed.
    dir.WriteFile("file");
    MovieExporter exporter;
    // Kept for the last check: creating directories must not change the process's working
    // directory, on which relative paths depend.
    const std::string cwd = fs::current_path().string();

    // The doubled separator is tolerated and does not count as an empty component.
    EXPECT_TRUE(exporter.CreateDirectories((dir / "a/b//c/").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
    // The last component is a file name, not a directory.
    EXPECT_TRUE(exporter.CreateDirectories((dir / "x/y/name.qvx").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "x/y"));
    EXPECT_FALSE(fs::exists(dir / "x/y/name.qvx"));
    // The step back through a works because the first call created that directory, and d ends up
    // beside it.
    EXPECT_TRUE(exporter.CreateDirectories((dir / "a/../d/").c_str()));
    EXPECT_TRUE(fs::is_directory(dir / "d"));
    // A file in the way fails.
    EXPECT_FALSE(exporter.CreateDirectories((dir / "file/sub/").c_str()));
    EXPECT_TRUE(exporter.CreateDirectories(""));
    // Without a final separator the last component counts as a file name, and everything before it
    // already exists, so there is nothing to create.
    EXPECT_TRUE(exporter.CreateDirectories(dir.Path().c_str()));
    EXPECT_EQ(fs::current_path().string(), cwd);
}

TEST_F(MovieExporterTest, StrippedMoviePathTakesTheQvxDirectoryAndTheCaseOptions)
{
    // Arguments, the movie's directory and base name, and the path expected for the stripped
    // movie.
    struct Case
    {
        std::vector<std::string> args;
        std::string dir;
        std::string base;
        std::string expected;
    };
    // A directory given with -o replaces the movie's own and gets a separator if it lacks one. The
    // case options act on the base name and the extension, so -upr gives MYMOVIE.QVX, and lower
    // case wins when both are given.
    const Case cases[] = {
        {{"-q"}, "In/", "a", "In/a.qvx"},
        {{"-q"}, "", "a", "a.qvx"},
        {{"-q", "-o", "Stripped"}, "Out/", "a", "Stripped/a.qvx"},
        {{"-q", "-o", "Stripped/"}, "Out/", "a", "Stripped/a.qvx"},
        // The directory keeps its case.
        {{"-q", "-lwr"}, "In/", "MyMovie", "In/mymovie.qvx"},
        {{"-q", "-upr"}, "In/", "MyMovie", "In/MYMOVIE.QVX"},
        {{"-q", "-lwr", "-upr"}, "In/", "MyMovie", "In/mymovie.qvx"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Joined(c.args));
        MovieExporter exporter;
        AddProgramFormats(exporter);
        ASSERT_TRUE(ParseWith(exporter, c.args).ok);
        EXPECT_EQ(Text(exporter.StrippedMoviePath(VString(c.dir.c_str()), VString(c.base.c_str()))), c.expected);
    }
}

TEST_F(MovieExporterTest, ModStampSkipsOnlyWhenTheStrippedMovieIsNewer)
{
    namespace fs = std::filesystem;
    TempDir dir;
    dir.WriteFile("a.swf", "x");
    dir.WriteFile("a.qvx", "y");
    // The source's own time is the reference for every stamp set below, so the result does not
    // depend on the clock or on how fast the files were written.
    const fs::file_time_type base = fs::last_write_time(dir / "a.swf");
    MovieExporter exporter;
    const std::string swf = dir / "a.swf";
    const std::string qvx = dir / "a.qvx";

    fs::last_write_time(qvx, base + std::chrono::seconds(5));
    EXPECT_TRUE(exporter.IsStrippedMovieNewer(qvx.c_str(), swf.c_str()));
    fs::last_write_time(qvx, base);
    // Equal times do not count as newer, so a movie changed within the same tick of the file clock
    // is converted again.
    EXPECT_FALSE(exporter.IsStrippedMovieNewer(qvx.c_str(), swf.c_str()));
    fs::last_write_time(qvx, base - std::chrono::seconds(5));
    EXPECT_FALSE(exporter.IsStrippedMovieNewer(qvx.c_str(), swf.c_str()));
    // With no stripped movie present there is nothing to keep, so the answer must lead to a
    // conversion.
    EXPECT_FALSE(exporter.IsStrippedMovieNewer((dir / "none.qvx").c_str(), swf.c_str()));
    // A source that is not there is left to the load, which reports it.
    EXPECT_FALSE(exporter.IsStrippedMovieNewer(qvx.c_str(), (dir / "none.swf").c_str()));
}
