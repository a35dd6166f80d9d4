#pragma once

#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "kernel/text/VString.h"
#include "platform/VPlatformFile.h"
#include "tool/args/ArgParser.h"
#include "tool/args/ExportSettings.h"
#include "tool/run/ExportRun.h"
#include "tool/run/PluginHost.h"

class ExportFileOpener;
class ExportLog;
class ImageFileFormat;
class MovieLoadForExport;
class SoundFileFormat;

// The option table of the converter, in usage order, ending with a record of flags 0.
extern const ArgDesc g_ExporterOptions[];

// The converter: its options and settings, the file formats it writes with, and the run
// over the input files. One object lives for the whole program, on the main thread.
class MovieExporter
{
public:
    // Registers the option table. A non-zero flags value asks for a parse-options state
    // on the loader with those flags; the program passes 0.
    explicit MovieExporter(uint32_t parseOptionFlags = 0);
    ~MovieExporter();
    MovieExporter(const MovieExporter&) = delete;
    MovieExporter& operator=(const MovieExporter&) = delete;

    // Banner and usage text on standard output.
    void PrintUsage();

    // Parses the command line and turns it into the settings, printing the corrections
    // it makes. False, after the banner and the usage text, on a parse error or -help.
    bool ParseArgs(int argc, const char* const* argv);
    // Whether ParseArgs stopped for -help rather than for an error.
    bool HelpRequested() const { return m_helpRequested; }

    // Runs the export over the file list; false when the run stopped before the first
    // file (the -o directory cannot be made, the plug-in refused the run). Each file is
    // loaded, its resources are written by the installed stages, then its stripped movie
    // and its reports; a file that fails is reported and the run goes on with the next.
    bool ExportFiles();

    // The stages of the run (tool/run/ExportRun.h), owned once installed; installing another
    // destroys the previous one. Without a stage its part of the run does nothing.
    void SetImageExport(ImageExportStage* stage);
    void SetSoundExport(SoundExportStage* stage);
    void SetTextureExport(TextureExportStage* stage);
    void SetReport(ExportReportSlot slot, ExportReport* report);
    ImageExportStage* GetImageExport() const { return m_imageExport; }

    // The loading of the input movies: the loader and its states, the tags recorded.
    MovieLoadForExport& MovieLoad() { return *m_load; }

    // Where the stripped movie of an input goes: the -o directory, or the input's
    // destination directory, and the input's base name with ".qvx" (lower-cased with
    // -lwr, else upper-cased with -upr; the directory keeps its case).
    VString StrippedMoviePath(const VString& destinationDir, const VString& baseName) const;
    // -modstamp: whether the stripped movie exists and is newer than its source.
    bool IsStrippedMovieNewer(const char* strippedPath, const char* sourcePath);

    // Appends the paths a pattern names to the file list: the text itself when it holds
    // no wildcard ('*', '?', '[', '{'), whether or not the file exists; otherwise every
    // matching file, in name order (nothing, and a warning, when none matches).
    void AddFilePattern(const char* text);

    // Makes every directory of a path whose components end with a separator; a last
    // component without one is not a directory and is not made. The path may be relative
    // or absolute. The working directory is not changed. *made (when given) says whether
    // this call made the last of those directories, which is then new and empty.
    bool CreateDirectories(const char* path, bool* made = nullptr);

    // Files an image format under its code and takes ownership; a format filed under the
    // same code before is destroyed. False (and the format destroyed) when it cannot be
    // filed.
    bool AddImageFormat(uint32_t code, ImageFileFormat* format);
    // The format filed under a code, or null.
    ImageFileFormat* GetImageFormat(uint32_t code) const;
    // The code of the first filed format whose name equals the -i setting without regard
    // to case; kImageFormatUnknown when none does.
    uint32_t GetImageFormatCode() const;

    // Installs the sound file format (null: no sound export) and owns it.
    void SetSoundFormat(SoundFileFormat* format);
    SoundFileFormat* GetSoundFormat() const { return m_soundFormat; }

    // Filter codes by name without regard to case; -1 for an unknown name.
    static int32_t RescaleFilterCode(const char* text);
    static int32_t MipFilterCode(const char* text);

    uint32_t ParseOptionFlags() const { return m_parseOptionFlags; }
    const ExportSettings& Settings() const { return m_settings; }
    const ArgParser& Args() const { return m_args; }
    const VArray<VString>& FileList() const { return m_files; }
    // The plug-in named by -dll; the run makes its per-file calls through it.
    PluginHost& Plugin() { return m_plugin; }

private:
    // One input file, from its names to its clean-up (tool/run/MovieExporterRun.cpp);
    // `kind` is what its path named when the run began, `status` (when given) the status
    // of the regular file it named then.
    void ExportFile(const VString& path, const VString& rootDir, VPlatformFile::Kind kind,
                    const VPlatformFile::Status* status = nullptr);
    void CountResources(ExportFileRun& run);
    void WriteImages(ExportFileRun& run);
    void WriteSounds(ExportFileRun& run);
    void WriteStrippedMovie(ExportFileRun& run);
    void WriteReports(ExportFileRun& run);
    void EndFile(ExportFileRun& run);
    // "Error: N of M files failed" on standard error when N is not 0.
    void PrintFailedFiles(uint32_t failed) const;

    // The option interpretation after parsing, in a fixed order (tool/args/MovieExporterOptions.cpp).
    void ReadGeneralOptions();
    void ReadDdsOptions();
    // These two answer whether the option that names the textures' format was given.
    bool ReadFontTextureOptions();
    bool ReadGradientOptions();
    // -i: an unknown name falls back to TGA; the settings keep the format's code.
    void ResolveImageFormat();
    void ReadReportOptions();
    void ReadFontOptions();
    void ApplyDefaultTextureFormats(bool fontFormatGiven, bool gradientFormatGiven);
    void ReadPackOptions();
    void ApplyMipFilter();
    void LoadPlugin();
    void ApplyFontTextureSize(const VString& text);
    void ApplyFontImageFormat(const VString& text);
    void ApplyGradientSize(int32_t size);
    void ApplyGradientImageFormat(const VString& text);
    void ApplyRescale();

    ArgParser m_args;
    ExportSettings m_settings;
    PluginHost m_plugin;
    uint32_t m_parseOptionFlags;
    bool m_helpRequested = false;
    // Format code -> format, owned.
    VHashSet<uint32_t, ImageFileFormat*> m_imageFormats;
    SoundFileFormat* m_soundFormat = nullptr;
    bool m_ownsSoundFormat = false;
    VArray<VString> m_files;
    MovieLoadForExport* m_load = nullptr;
    ExportLog* m_log = nullptr; // the loader's messages, printed once per movie
    ImageExportStage* m_imageExport = nullptr;
    SoundExportStage* m_soundExport = nullptr;
    TextureExportStage* m_textureExport = nullptr;
    ExportReport* m_reports[kReportSlotCount] = {};
    // Where gradient images go: the destination directory of the first file that has
    // some, for the rest of the run.
    VString m_gradientDir;
    // The directory this run last found or made for a movie's outputs: movies converted
    // one after another into the same directory look for it once.
    VString m_outputDirectory;
};
