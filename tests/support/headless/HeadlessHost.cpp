#include "tests/support/headless/HeadlessHost.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include "kernel/file/VClosedFile.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoader.h"
#include "loader/loading/QvxUrl.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/states/QvxLogState.h"
#include "player/QvxSharedObjectDirectoryStore.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "script/vm/VASPlaybackState.h"
#include "sdk/SdkSystem.h"
#include "tests/support/DisplayListDump.h"
#include "tests/support/FileLoader.h"
#include "tests/support/fakes/CapturingLog.h"
#include "tests/support/fakes/FakeSoundRenderer.h"
#include "tests/support/headless/HeadlessImeHandler.h"
#include "tests/support/recording/RecordingRenderer.h"

namespace
{
namespace fs = std::filesystem;

// The absolute, normalised form of a path; relative paths resolve against `base`.
fs::path Normalised(const std::string& path, const fs::path& base)
{
    fs::path p(path);
    if (p.is_relative())
        p = base / p;
    return p.lexically_normal();
}

bool IsInside(const fs::path& path, const fs::path& folder)
{
    auto f = folder.begin();
    auto p = path.begin();
    for (; f != folder.end(); ++f, ++p)
    {
        if (f->empty())
            continue; // the trailing separator of a folder
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

// Opens files inside the folder only; any other path reads as a file that is not there.
class ConfinedFileOpener : public QvxFileOpener
{
public:
    explicit ConfinedFileOpener(const fs::path& folder) : m_folder(folder) {}

    VFile* OpenFile(const char* path, uint32_t openFlags, int mode) override
    {
        if (!path || !IsInside(Normalised(path, m_folder), m_folder))
            return new VClosedFile;
        return QvxFileOpener::OpenFile(path, openFlags, mode);
    }
    int64_t GetFileModifyTime(const char* path) override
    {
        if (!path || !IsInside(Normalised(path, m_folder), m_folder))
            return -1;
        return QvxFileOpener::GetFileModifyTime(path);
    }

private:
    fs::path m_folder;
};

// Relative names resolve against the folder; names that leave it resolve to nothing.
class ConfinedUrlBuilder : public QvxUrlBuilder
{
public:
    explicit ConfinedUrlBuilder(const fs::path& folder) : m_folder(folder) {}

    VString BuildUrl(const QvxFileLocation& location) override
    {
        if (!location.url)
            return VString();
        fs::path base = m_folder;
        if (location.basePath && *location.basePath)
            base = Normalised(location.basePath, m_folder);
        const fs::path resolved = Normalised(location.url, base);
        if (!IsInside(resolved, m_folder))
            return VString();
        return VString(resolved.string().c_str());
    }

private:
    fs::path m_folder;
};

const char* ErrorPrefix(uint32_t type)
{
    switch (type)
    {
    case kQvxLogError:
        return "error: ";
    case kQvxLogWarning:
        return "warning: ";
    case kQvxLogScriptError:
        return "script error: ";
    case kQvxLogScriptWarning:
        return "script warning: ";
    default:
        return nullptr;
    }
}
} // namespace

// Plays back every value: the timer follows the frames played, random is fixed.
class HeadlessHost::Playback : public QvxPlaybackState
{
public:
    explicit Playback(HeadlessHost* host) : m_host(host) {}

    bool IsPlayingBack() override { return true; }
    bool ReadValue(const char* key, char* out, uint32_t size) override
    {
        if (size == 0)
            return false;
        std::string text;
        if (std::strcmp(key, "timer") == 0)
        {
            const double frameTime = m_host->m_root ? double(m_host->m_root->GetFrameTime()) : 0.0;
            text = std::to_string(uint64_t(double(m_host->m_framesPlayed) * frameTime * 1000.0));
        }
        else if (std::strcmp(key, "random") == 0)
            text = randomText;
        else
        {
            out[0] = 0;
            return false;
        }
        std::snprintf(out, size, "%s", text.c_str());
        return true;
    }
    void WriteValue(const char*, const char*) override {}

    std::string randomText = "0";

private:
    HeadlessHost* m_host;
};

class HeadlessHost::FsCommandRecorder : public QvxFSCommandHandler
{
public:
    explicit FsCommandRecorder(HeadlessHost* host) : m_host(host) {}
    void Callback(QvxMovieRoot*, const char* command, const char* argument) override
    {
        m_host->fsCommands.push_back({command ? command : "", argument ? argument : ""});
    }

private:
    HeadlessHost* m_host;
};

class HeadlessHost::ExternalRecorder : public QvxExternalInterfaceHandler
{
public:
    explicit ExternalRecorder(HeadlessHost* host) : m_host(host) {}
    void Callback(QvxMovieRoot*, const char* method, const QvxValue*, uint32_t count) override
    {
        m_host->externalCalls.push_back({method ? method : "", count});
    }

private:
    HeadlessHost* m_host;
};

HeadlessHost::HeadlessHost() = default;

HeadlessHost::~HeadlessHost()
{
    Close();
}

bool HeadlessHost::Open(const std::string& folder, const std::string& fileName)
{
    // A test fixture that started the kernel has started the parts, and may have put
    // recording doubles in place of their services since.
    if (!SdkPartsStarted())
        StartSdkParts();
    QvxMovieRoot::InstallFactory();

    Close();
    m_error.clear();
    m_logRead = 0;
    m_framesPlayed = 0;
    m_first = HeadlessStep();
    fsCommands.clear();
    externalCalls.clear();

    std::error_code error;
    fs::path base = fs::absolute(fs::path(folder), error).lexically_normal();
    if (error)
    {
        m_error = "no folder " + folder;
        return false;
    }
    m_log = new CapturingLog();
    m_renderer = RecordingRenderer::Create();
    m_playback = new Playback(this);
    m_fsRecorder = new FsCommandRecorder(this);
    m_externalRecorder = new ExternalRecorder(this);

    m_soundRenderer = new FakeSoundRenderer();
    m_soundRenderer->readFiles = true;
    // The settings of the converter's sound support; the streams keep the frames' time
    // exactly here, so they never drift.
    m_soundSupport = new QvxSoundSupportState(m_soundRenderer, 0.1f, 15, 2);

    m_loader = NewFileLoader();
    if (!sdkFileRules)
    {
        ConfinedFileOpener* opener = new ConfinedFileOpener(base);
        ConfinedUrlBuilder* urls = new ConfinedUrlBuilder(base);
        m_loader->PutState(kQvxStateFileOpener, opener);
        m_loader->PutState(kQvxStateUrlBuilder, urls);
        opener->Release();
        urls->Release();
    }
    m_loader->PutState(kQvxStateLog, m_log);
    if (sound)
        m_loader->PutState(kQvxStateSoundSupport, m_soundSupport);
    if (keepImages)
    {
        QvxImageMaker* images = new QvxImageMaker(true);
        m_loader->PutState(kQvxStateImageMaker, images);
        images->Release();
    }
    for (QvxState* state : loaderStates)
        m_loader->PutState(state->GetStateId(), state);

    const std::string path = (base / fileName).string();
    m_definition = m_loader->LoadMovie(path.c_str(), kQvxLoaderRunNow);
    if (!m_definition)
    {
        m_error = "cannot load " + path + ": " + m_log->Text();
        return false;
    }
    // The states go into the definition so the instance has them from its first frame.
    m_definition->PutState(kQvxStatePlaybackRecording, m_playback);
    m_definition->PutState(kQvxStateFSCommandHandler, m_fsRecorder);
    m_definition->PutState(kQvxStateExternalInterface, m_externalRecorder);
    m_definition->PutState(kQvxStateLog, m_log);
    if (!sharedObjectFolder.empty())
    {
        QvxSharedObjectDirectoryStore* store = QvxSharedObjectDirectoryStore::Create(sharedObjectFolder.c_str());
        if (!store)
        {
            m_error = "cannot keep shared objects in " + sharedObjectFolder;
            return false;
        }
        m_definition->PutState(kQvxStateSharedObjectStorage, store);
        store->Release();
    }
    if (ime)
    {
        m_ime = new HeadlessImeHandler();
        m_definition->PutState(QvxImeHandler::kStateId, m_ime);
    }

    // The instance is set up before its first frame, whose scripts already see the
    // viewport and run under the time limit and the memory ceiling.
    QvxInstanceMemoryDesc desc;
    m_root = m_definition->MakeInstance(desc, false);
    if (!m_root)
    {
        m_error = "cannot make an instance of " + path + ": " + m_log->Text();
        return false;
    }
    if (viewportWidth > 0 && viewportHeight > 0)
    {
        QvxViewport viewport = m_root->GetViewport();
        viewport.bufferWidth = viewport.width = viewportWidth;
        viewport.bufferHeight = viewport.height = viewportHeight;
        viewport.scale = viewportScale;
        m_root->SetViewport(viewport);
    }
    if (scriptTimeLimit > 0.0f)
        m_root->SetScriptTimeLimit(scriptTimeLimit);
    if (memoryCeiling > 0)
        m_root->SetMemoryCeiling(memoryCeiling);
    // The first frame, as the instance's own first advance plays it.
    m_root->Advance(0.0f, 0);
    m_framesPlayed = 1;
    m_first = Collect();
    return true;
}

HeadlessStep HeadlessHost::Collect()
{
    HeadlessStep step;
    for (; m_logRead < m_log->entries.size(); ++m_logRead)
    {
        const CapturingLog::Entry& entry = m_log->entries[m_logRead];
        if (entry.type == kQvxLogTrace)
        {
            // One message is one trace call; a text with line breaks gives several lines.
            std::string text = entry.text;
            if (!text.empty() && text.back() == '\n')
                text.pop_back();
            size_t start = 0;
            for (;;)
            {
                const size_t end = text.find('\n', start);
                step.traces.push_back(text.substr(start, end == std::string::npos ? end : end - start));
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
            continue;
        }
        const char* prefix = ErrorPrefix(entry.type);
        if (!prefix)
            continue;
        std::string text = entry.text;
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        step.errors.push_back(prefix + text);
    }
    if (m_root)
        step.displayList = DumpDisplayList(m_root);
    return step;
}

HeadlessStep HeadlessHost::Step()
{
    if (!m_root)
        return HeadlessStep();
    // The sounds play on while the frame time passes; a sound that ends within it has
    // ended when the frame begins.
    m_soundRenderer->Advance(FrameSeconds());
    const float start = m_root->GetAccumulatedTime();
    if (timerSlices && PassTimerSlices() > 0)
    {
        // The rest of the frame time, at least what the root's float sum still needs to
        // reach the frame time, so that this advance plays the frame.
        const float frame = m_root->GetFrameTime();
        const float accumulated = m_root->GetAccumulatedTime();
        float rest = start + frame - accumulated;
        while (accumulated + rest < frame)
            rest = std::nextafter(rest, std::numeric_limits<float>::infinity());
        m_root->Advance(rest, 0);
    }
    else
    {
        m_root->Advance(m_root->GetFrameTime(), 0);
    }
    ++m_framesPlayed;
    return Collect();
}

HeadlessStep HeadlessHost::PassTimeAfterFrame()
{
    if (!m_root)
        return HeadlessStep();
    PassTimerSlices();
    return Collect();
}

int HeadlessHost::PassTimerSlices()
{
    // A real host wakes when the root's answered wait runs out, and a timer lowers that
    // wait to its next time; a timer is due at most once per advance and never more often
    // than a tenth of a frame. So while timers run, the time before the frame passes in
    // tenths of a frame (each below the frame time, so none plays the frame).
    constexpr int kSlices = 10;
    const float slice = m_root->GetFrameTime() / float(kSlices);
    int passed = 1;
    for (; passed < kSlices && m_root->GetIntervalTimerCount() > 0; ++passed)
        m_root->Advance(slice, 0);
    return passed - 1;
}

HeadlessStep HeadlessHost::Restart()
{
    if (!m_root)
        return HeadlessStep();
    m_framesPlayed = 0;
    m_root->Restart();
    m_framesPlayed = 1;
    return Collect();
}

double HeadlessHost::FrameSeconds() const
{
    // The frame rate is an 8.8 fixed-point number: its exact reciprocal in doubles keeps
    // whole milliseconds whole where the root's single-precision frame time would not.
    double rate = m_definition ? double(m_definition->FramesPerSecond()) : 0.0;
    if (!(rate >= double(QvxMovieRoot::kMinFrameRate)))
        rate = double(QvxMovieRoot::kMinFrameRate);
    return 1.0 / rate;
}

bool HeadlessHost::QuitRequested() const
{
    for (const FsCommand& c : fsCommands)
        if (c.command == "quit" || c.command == "exit")
            return true;
    return false;
}

void HeadlessHost::SetRandomText(const std::string& text)
{
    if (m_playback)
        m_playback->randomText = text;
}

std::string HeadlessHost::Close()
{
    std::string leaks;
    if (m_root)
    {
        QvxMovieMemoryContext* context = m_root->GetMemoryContext();
        if (context)
            context->AddRef();
        const size_t logBefore = m_log ? m_log->entries.size() : 0;
        m_root->Release();
        m_root = nullptr;
        if (context)
        {
            // What is left in the instance heap beyond its memory context is a leak.
            VMemoryHeap* heap = context->Heap();
            const size_t used = heap->GetUsedSpace();
            const size_t own = heap->GetBlockSize(context);
            if (used > own)
                leaks += "instance heap: " + std::to_string(used - own) + " bytes left\n";
            context->Release();
        }
        if (m_log)
            for (size_t i = logBefore; i < m_log->entries.size(); ++i)
                if (m_log->entries[i].text.find("Memory leaks") != std::string::npos ||
                    m_log->entries[i].text.find("Leaked string") != std::string::npos)
                    leaks += "atoms: " + m_log->entries[i].text;
    }
    if (m_definition)
    {
        m_definition->Release();
        m_definition = nullptr;
    }
    if (m_loader)
    {
        delete m_loader;
        m_loader = nullptr;
    }
    if (m_externalRecorder)
        m_externalRecorder->Release();
    if (m_fsRecorder)
        m_fsRecorder->Release();
    if (m_playback)
        m_playback->Release();
    if (m_renderer)
        m_renderer->Release();
    if (m_ime)
        m_ime->Release();
    if (m_soundSupport)
        m_soundSupport->Release();
    if (m_soundRenderer)
        m_soundRenderer->Release();
    if (m_log)
        m_log->Release();
    m_externalRecorder = nullptr;
    m_fsRecorder = nullptr;
    m_playback = nullptr;
    m_renderer = nullptr;
    m_ime = nullptr;
    m_soundSupport = nullptr;
    m_soundRenderer = nullptr;
    m_log = nullptr;
    return leaks;
}
