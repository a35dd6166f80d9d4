#include "tool/MovieExporter.h"

#include "fonts/compact/QvxCompactFontParams.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "platform/VPlatformDirectory.h"
#include "platform/VPlatformFile.h"
#include "platform/VPlatformFileSearch.h"
#include "platform/VPlatformMemory.h"
#include "platform/VPlatformPath.h"
#include "tool/args/Banner.h"
#include "tool/formats/ImageFileFormat.h"
#include "tool/formats/SoundFileFormat.h"
#include "tool/run/Console.h"
#include "tool/run/ExportFileOpener.h"
#include "tool/run/ExportLog.h"
#include "tool/run/OutputFile.h"
#include "tool/run/MovieLoadForExport.h"
#include "tool/run/PathNames.h"
#include "tool/run/PrintableText.h"

MovieExporter::MovieExporter(uint32_t parseOptionFlags) : m_parseOptionFlags(parseOptionFlags)
{
    m_args.Register(g_ExporterOptions);
    m_load = new MovieLoadForExport(&m_settings, &m_plugin, parseOptionFlags);
    m_log = new ExportLog;
    m_load->PutState(kQvxStateLog, m_log);
}

MovieExporter::~MovieExporter()
{
    for (auto it = m_imageFormats.Begin(); !it.IsEnd(); ++it)
        delete it.GetValue();
    m_imageFormats.Clear();
    SetSoundFormat(nullptr);
    SetImageExport(nullptr);
    SetSoundExport(nullptr);
    SetTextureExport(nullptr);
    for (uint32_t i = 0; i < kReportSlotCount; ++i)
        SetReport(ExportReportSlot(i), nullptr);
    delete m_load;
    RunInputs::Clear();
    if (m_log)
        m_log->Release();
}

void MovieExporter::SetImageExport(ImageExportStage* stage)
{
    if (stage != m_imageExport)
        delete m_imageExport;
    m_imageExport = stage;
}

void MovieExporter::SetSoundExport(SoundExportStage* stage)
{
    if (stage != m_soundExport)
        delete m_soundExport;
    m_soundExport = stage;
}

void MovieExporter::SetTextureExport(TextureExportStage* stage)
{
    if (stage != m_textureExport)
        delete m_textureExport;
    m_textureExport = stage;
}

void MovieExporter::SetReport(ExportReportSlot slot, ExportReport* report)
{
    if (slot >= kReportSlotCount)
    {
        delete report;
        return;
    }
    if (report != m_reports[slot])
        delete m_reports[slot];
    m_reports[slot] = report;
}

void MovieExporter::PrintUsage()
{
    PrintBanner();
    m_args.PrintUsage();
    m_plugin.PrintUsage();
}

bool MovieExporter::AddImageFormat(uint32_t code, ImageFileFormat* format)
{
    if (!format)
        return false;
    if (ImageFileFormat** filed = m_imageFormats.Find(code))
    {
        if (*filed != format)
            delete *filed;
        *filed = format;
        return true;
    }
    if (!m_imageFormats.Add(code, format))
    {
        delete format;
        return false;
    }
    return true;
}

ImageFileFormat* MovieExporter::GetImageFormat(uint32_t code) const
{
    ImageFileFormat* const* filed = m_imageFormats.Find(code);
    return filed ? *filed : nullptr;
}

uint32_t MovieExporter::GetImageFormatCode() const
{
    for (auto it = m_imageFormats.Begin(); !it.IsEnd(); ++it)
    {
        ImageFileFormat* format = it.GetValue();
        if (VString::CompareNoCase(format->GetName(), m_settings.imagesFormat.ToCStr()) == 0)
            return format->GetFormatCode();
    }
    return kImageFormatUnknown;
}

void MovieExporter::SetSoundFormat(SoundFileFormat* format)
{
    if (format != m_soundFormat)
    {
        if (m_soundFormat && m_ownsSoundFormat)
        {
            m_ownsSoundFormat = false;
            delete m_soundFormat;
        }
        m_soundFormat = format;
    }
    m_ownsSoundFormat = format != nullptr;
    // The loader's sound-support state follows the format: present with one (the loader
    // then keeps the movies' sounds), absent without.
    if (!m_load)
        return;
    if (!format)
    {
        m_load->PutState(kQvxStateSoundSupport, nullptr);
        return;
    }
    if (QvxSoundSupportState* support = new QvxSoundSupportState(nullptr, 0.1f, 15, 2))
    {
        m_load->PutState(kQvxStateSoundSupport, support);
        support->Release();
    }
}

void MovieExporter::AddFilePattern(const char* text)
{
    if (!text)
        return;
    bool wildcard = false;
    for (const char* p = text; *p && !wildcard; ++p)
        wildcard = *p == '*' || *p == '?' || *p == '[' || *p == '{';
    if (!wildcard)
    {
        m_files.PushBack(VString(text));
        return;
    }
    VPlatformFileSearch search;
    bool matched = false;
    if (search.Start(text))
    {
        while (const char* path = search.Next())
        {
            m_files.PushBack(VString(path));
            matched = true;
        }
    }
    if (!matched)
        PrintWarning("no file matches '%s'", PrintableText(text).ToCStr());
}

bool MovieExporter::CreateDirectories(const char* path, bool* made)
{
    if (made)
        *made = false;
    if (!path || !path[0] || VPlatformDirectory::Exists(path))
        return true;
    // Each directory is made from the path's own prefix up to its separator, so an
    // absolute path is made from the root and a relative one below the working directory.
    const char* componentStart = path;
    for (const char* p = path; *p; ++p)
    {
        if (!VPlatformPath::IsSeparator(*p))
            continue;
        if (p > componentStart)
        {
            VString prefix(path, p - path);
            bool created = false;
            if (!VPlatformDirectory::Exists(prefix.ToCStr()) &&
                !(created = VPlatformDirectory::Create(prefix.ToCStr())) && !VPlatformDirectory::Exists(prefix.ToCStr()))
                return false;
            if (made)
                *made = created;
        }
        componentStart = p + 1;
    }
    return true;
}

bool MovieExporter::ExportFiles()
{
    ExportSettings& s = m_settings;
    // Every movie decodes its images into new blocks and frees them again; kept by the
    // runtime, the next movie's blocks reuse those pages instead of faulting in new ones.
    VPlatformMemory::KeepFreedBlocks(size_t(32) << 20);
    if (s.compactFonts)
    {
        if (QvxCompactFontParams* params = new QvxCompactFontParams(uint32_t(s.fontNormalizedSize), s.fontMergeEdges))
        {
            m_load->PutState(kQvxStateCompactFontParams, params);
            params->Release();
        }
    }
    if (!s.quiet)
        PrintBanner();
    if (m_imageExport)
        m_imageExport->BeginRun(*this);

    m_outputDirectory = VString();
    const VString rootDir = WithTrailingSeparator(s.outputRootDir);
    bool qvxDirectoryMade = false;
    if (!s.outputQvxDir.IsEmpty())
    {
        s.outputQvxDir = WithTrailingSeparator(s.outputQvxDir);
        ClearSystemReason();
        if (!CreateDirectories(s.outputQvxDir.ToCStr(), &qvxDirectoryMade))
        {
            PrintError("Failed to create or open destination path '%s'%s", PrintableText(s.outputQvxDir).ToCStr(),
                       SystemReason());
            PrintFailedFiles(m_files.Size());
            return false;
        }
    }

    // A plug-in that refuses the run stops it silently.
    if (!m_plugin.Begin())
        return false;

    // Every output of the run is compared with every input, by file identity. What each
    // input is was examined then, and is not asked again when its turn comes.
    RunInputs::Begin();
    VArray<VPlatformFile::Kind> kinds;
    VArray<VPlatformFile::Status> statuses;
    const bool noted = kinds.Resize(m_files.Size()) && statuses.Resize(m_files.Size());
    for (uint32_t i = 0; i < m_files.Size(); ++i)
        RunInputs::Add(m_files[i].ToCStr(), noted ? &kinds[i] : nullptr, noted ? &statuses[i] : nullptr);
    // Made before the inputs were examined, it held none of them then.
    if (qvxDirectoryMade)
        RunOutputs::NoteMadeDirectory(s.outputQvxDir);
    // A file failed when an error was printed while it was converted.
    uint32_t failed = 0;
    for (uint32_t i = 0; i < m_files.Size(); ++i)
    {
        const uint32_t errorsBefore = ErrorsPrinted();
        const VPlatformFile::Kind kind = noted ? kinds[i] : VPlatformFile::GetKind(m_files[i].ToCStr(), true, nullptr);
        ExportFile(m_files[i], rootDir, kind, noted && kind == VPlatformFile::Kind::Regular ? &statuses[i] : nullptr);
        if (ErrorsPrinted() != errorsBefore)
            ++failed;
    }
    RunInputs::Clear();
    m_plugin.EndRun();
    PrintFailedFiles(failed);
    return true;
}

void MovieExporter::PrintFailedFiles(uint32_t failed) const
{
    // The run's last line, for a script that reads standard error: the exit code stays 0.
    if (failed > 0)
        PrintError("%u of %u files failed", unsigned(failed), unsigned(m_files.Size()));
}

VString MovieExporter::StrippedMoviePath(const VString& destinationDir, const VString& baseName) const
{
    VString name = baseName + ".qvx";
    if (m_settings.toLowercase)
        name = name.ToLower();
    else if (m_settings.toUppercase)
        name = name.ToUpper();
    return (m_settings.outputQvxDir.IsEmpty() ? destinationDir : WithTrailingSeparator(m_settings.outputQvxDir)) + name;
}

bool MovieExporter::IsStrippedMovieNewer(const char* strippedPath, const char* sourcePath)
{
    ExportFileOpener* opener = m_load->FileOpener();
    if (!opener)
        return false;
    const int64_t stripped = opener->GetFileModifyTime(strippedPath);
    const int64_t source = opener->GetFileModifyTime(sourcePath);
    // A source that cannot be examined is left to the load, which reports it.
    return stripped != -1 && source != -1 && stripped > source;
}
