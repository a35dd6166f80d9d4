// The load queue: requests from scripts, the pending list carried out after each frame,
// jobs on the host's task manager and the installation of their results.

#include "player/QvxLoadQueue.h"

#include <cstring>
#include <new>

#include "kernel/file/VFile.h"
#include "kernel/text/VStringBuffer.h"
#include "kernel/text/VStringBuilder.h"
#include "kernel/text/VUTF8.h"
#include "kernel/text/VWindows1252.h"
#include "loader/QvxUserImage.h"
#include "loader/bind/QvxBindData.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoaderCore.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/states/QvxLogState.h"
#include "platform/VPlatformClock.h"
#include "platform/VPlatformThread.h"
#include "player/QvxScriptCharacter.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "script/vm/QvxCharacterPathRef.h"
#include "script/vm/VASClassServices.h"
#include "script/vm/VASGlobalFunctions.h"
#include "script/vm/VASRunContext.h"
#include "script/vm/objects/VASCycleCollector.h"
#include "script/vm/objects/VASScriptObject.h"

namespace
{
// The longest variables file read (the text is decoded whole, as one script string).
constexpr int64_t kMaxVariablesFileBytes = 64 * 1024 * 1024;

QvxLoadListenerNotifier s_notifier = nullptr;

bool StartsWithNoCase(const char* text, const char* prefix)
{
    for (; *prefix; ++prefix, ++text)
    {
        char c = *text;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != *prefix)
            return false;
    }
    return true;
}

// Loads the movie of `url`, trying the exported twin `alternative` first when there is
// one; the file's length goes to `byteCount` when a movie loaded.
QvxMovieDefinition* LoadMovieTryingAlternative(QvxLoaderCore* core, QvxLoadEnvironment* environment,
                                               const VString& alternative, const VString& url, uint32_t flags,
                                               uint64_t* byteCount)
{
    const VString& base = environment->GetBaseDirectory();
    const VString* urls[2] = {&alternative, &url};
    QvxMovieDefinition* definition = nullptr;
    for (const VString* candidate : urls)
    {
        if (candidate->IsEmpty())
            continue;
        QvxFileLocation location;
        location.url = candidate->ToCStr();
        location.basePath = base.IsEmpty() ? nullptr : base.ToCStr();
        // The alternative is only a guess: its absence is not reported.
        const uint32_t tryFlags = candidate == &alternative ? (flags | kQvxLoadQuiet) : flags;
        definition = core->LoadMovieDefinition(environment, location, tryFlags, nullptr, 0);
        if (definition)
            break;
    }
    if (definition && definition->MovieData() && definition->MovieData()->LoadData())
        *byteCount = definition->MovieData()->LoadData()->Header().fileLength;
    return definition;
}

// Whether the bytes are well-formed UTF-8: the shortest form of each character, no
// surrogates, nothing above U+10FFFF.
bool IsUtf8(const uint8_t* bytes, size_t size)
{
    size_t i = 0;
    while (i < size)
    {
        const uint8_t lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        size_t trail;
        uint8_t low = 0x80, high = 0xBF;  // the bounds of the first trail byte
        if (lead >= 0xC2 && lead <= 0xDF)
            trail = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            trail = 2;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            trail = 3;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        else
            return false;
        if (size - i - 1 < trail)
            return false;
        if (bytes[i + 1] < low || bytes[i + 1] > high)
            return false;
        for (size_t k = 2; k <= trail; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xBF)
                return false;
        i += trail + 1;
    }
    return true;
}

// Windows-1252 bytes (none of them 0) to UTF-8.
VString Windows1252ToUtf8(const uint8_t* bytes, size_t size)
{
    VStringBuffer out;
    if (!out.Reserve(3 * size))
        return VString();
    for (size_t i = 0; i < size; ++i)
        out.AppendChar(VWindows1252::ToUnicode(bytes[i]));
    return VString(out);
}

// The name/value pairs of a movie URL's query become variables of the loaded movie's
// root before its first frame runs, decoded as a variables file is. An image's URL
// names no movie variables.
void SetQueryVariables(QvxSprite* sprite, const char* url)
{
    const char* query = Qvx_UrlQuery(url);
    if (!query || !*query || Qvx_IsImageUrl(url, nullptr))
        return;
    VASScriptObject* object = sprite->GetOrCreateScriptObject();
    VASRunContext* ctx = sprite->GetOwnRunContext();
    if (!object || !ctx)
        return;
    const VString decoded = Qvx_DecodeVariablesText(reinterpret_cast<const uint8_t*>(query), std::strlen(query));
    VAS_DecodeUrlEncoded(*ctx, object, decoded.ToCStr());
}

// UTF-16 units to UTF-8; `swap` reads them big-endian.
VString WideToUtf8(const uint8_t* bytes, size_t size, bool swap)
{
    VStringBuilder out;
    const size_t units = size / 2;
    size_t i = 0;
    while (i < units)
    {
        auto unit = [&](size_t k) {
            return swap ? uint32_t(bytes[2 * k] << 8 | bytes[2 * k + 1]) : uint32_t(bytes[2 * k + 1] << 8 | bytes[2 * k]);
        };
        uint32_t c = unit(i++);
        if (c == 0)
            break;
        // A lone half of a surrogate pair is no character in a file.
        if (const uint32_t pair = i < units ? VUTF8::CombineSurrogates(c, unit(i)) : 0)
        {
            c = pair;
            ++i;
        }
        else if (c >= 0xD800 && c < 0xE000)
            c = VUTF8::kReplacementChar;
        out.AppendChar(c);
    }
    return out.Take();
}
} // namespace

// --- Free functions ------------------------------------------------------------------------

bool Qvx_IsImageUrl(const char* url, bool* smoothing)
{
    if (!url)
        return false;
    if (StartsWithNoCase(url, "img://"))
    {
        if (smoothing)
            *smoothing = true;
        return true;
    }
    if (StartsWithNoCase(url, "imgps://"))
    {
        if (smoothing)
            *smoothing = false;
        return true;
    }
    return false;
}

VString Qvx_ExportedAlternativeUrl(const char* url)
{
    if (!url)
        return VString();
    const size_t length = std::strlen(url);
    if (length <= 4 || !StartsWithNoCase(url + length - 4, ".swf"))
        return VString();
    VString out(url, ptrdiff_t(length - 4));
    out.Append(".qvx");
    return out;
}

const char* Qvx_UrlQuery(const char* url)
{
    const char* mark = url ? std::strchr(url, '?') : nullptr;
    return mark ? mark + 1 : nullptr;
}

VString Qvx_UrlFilePart(const char* url)
{
    const char* query = Qvx_UrlQuery(url);
    if (!url)
        return VString();
    return query ? VString(url, ptrdiff_t(query - 1 - url)) : VString(url);
}

int Qvx_ParseLevelNumber(const char* text, const char** rest, bool caseSensitive)
{
    if (rest)
        *rest = text;
    if (!text)
        return -1;
    const char* p = text;
    if (*p == '_')
    {
        const bool match = caseSensitive ? std::strncmp(p + 1, "level", 5) == 0 : StartsWithNoCase(p + 1, "level");
        if (!match)
            return -1;
        p += 6;
    }
    if (*p < '0' || *p > '9')
        return -1;
    int64_t value = 0;
    while (*p >= '0' && *p <= '9')
    {
        value = value * 10 + (*p - '0');
        // Levels are stored in 32 bits: a longer number names no level.
        if (value > 0x7FFFFFFF)
            return -1;
        ++p;
    }
    if (rest)
        *rest = p;
    return int(value);
}

VString Qvx_DecodeTextBytes(const uint8_t* bytes, size_t size)
{
    if (!bytes || size == 0)
        return VString();
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        return WideToUtf8(bytes + 2, size - 2, false);
    if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        return WideToUtf8(bytes + 2, size - 2, true);
    size_t skip = 0;
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        skip = 3;
    // A NUL ends the text as it ends every script string.
    size_t end = skip;
    while (end < size && bytes[end] != 0)
        ++end;
    // Without a mark, text that is not UTF-8 was written in a system code page (the files
    // of older tools and of hosts that write theirs): Windows-1252, of which Latin-1 is
    // the part outside 0x80-0x9F.
    if (skip == 0 && !IsUtf8(bytes, end))
        return Windows1252ToUtf8(bytes, end);
    return VString(reinterpret_cast<const char*>(bytes + skip), ptrdiff_t(end - skip));
}

VString Qvx_DecodeVariablesText(const uint8_t* bytes, size_t size)
{
    const VString text = Qvx_DecodeTextBytes(bytes, size);
    VString unescaped;
    VAS_UnescapeString(text.ToCStr(), text.GetSize(), unescaped);
    return unescaped;
}

bool Qvx_ReadTextFile(VFile* file, VString* out, uint64_t* size)
{
    *out = VString();
    if (size)
        *size = 0;
    if (!file || !file->IsOpen())
        return false;
    const int64_t length = file->GetSize64();
    if (length < 0 || length > kMaxVariablesFileBytes)
        return false;
    VArray<uint8_t> bytes;
    if (!bytes.Resize(uint32_t(length)))
        return false;
    int64_t done = 0;
    while (done < length)
    {
        const int32_t got = file->ReadBytes(bytes.Data() + done, int32_t(length - done));
        if (got <= 0)
            break;
        done += got;
    }
    *out = Qvx_DecodeTextBytes(bytes.Data(), size_t(done));
    if (size)
        *size = uint64_t(done);
    return true;
}

// --- Requests, jobs, tasks -------------------------------------------------------------------

// The task manager of a movie job's own load: it keeps what the loader hands it, and the
// job runs it, in order, on its own thread once the definition is published. Running in
// submission order is the order the loader runs them itself when told to load at once.
class QvxLoadJobTasks : public QvxTaskManager
{
public:
    bool AddTask(QvxLoaderTask* task) override
    {
        VLockGuard guard(m_lock);
        if (!m_tasks.PushBack(task))
            return false;
        task->AddRef();
        return true;
    }

    void Abandon(QvxLoaderTask* task) override
    {
        bool found = false;
        {
            VLockGuard guard(m_lock);
            const int32_t index = m_tasks.IndexOf(task);
            if (index >= 0)
            {
                m_tasks.RemoveAt(uint32_t(index));
                found = true;
            }
        }
        if (found)
        {
            task->Abandon(false);
            task->Release();
        }
    }

    // Runs every task, also those that running ones add.
    void RunAll()
    {
        for (;;)
        {
            QvxLoaderTask* task = nullptr;
            {
                VLockGuard guard(m_lock);
                if (m_tasks.IsEmpty())
                    return;
                task = m_tasks[0];
                m_tasks.RemoveAt(0);
            }
            task->Run();
            task->Release();
        }
    }

protected:
    ~QvxLoadJobTasks() override
    {
        for (QvxLoaderTask* task : m_tasks)
        {
            task->Abandon(false);
            task->Release();
        }
    }

private:
    VLock m_lock;
    VArray<QvxLoaderTask*> m_tasks;
};

namespace
{
// The root's states, but with the job's own task manager: captured once by the load
// environment the job loads through.
class JobStates : public QvxStateSet
{
public:
    JobStates(QvxStateSet* inner, QvxState* tasks) : m_inner(inner), m_tasks(tasks) {}

    QvxState* FetchState(uint32_t id) override
    {
        if (id == kQvxStateTaskManager)
        {
            m_tasks->AddRef();
            return m_tasks;
        }
        return m_inner->FetchState(id);
    }
    void FetchStates(QvxState** states, const uint32_t* ids, uint32_t count) override
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!states[i] && ids[i] == kQvxStateTaskManager)
            {
                m_tasks->AddRef();
                states[i] = m_tasks;
            }
        }
        m_inner->FetchStates(states, ids, count);
    }

private:
    QvxStateSet* m_inner;
    QvxState* m_tasks;
};
} // namespace

QvxLoadRequest::~QvxLoadRequest()
{
    if (target)
        target->Release();
    if (cssLoader)
        cssLoader->Release();
}

QvxLoadJob::QvxLoadJob(QvxLoaderCore* core, QvxLoadEnvironment* environment, bool variables, const VString& url,
                       const VString& alternativeUrl, uint32_t loadFlags, QvxCssLoader* cssLoader)
    : QvxLoaderTask(kQvxTaskMovieLoad, core, environment), m_variables(variables), m_cssLoader(cssLoader),
      m_url(url), m_alternativeUrl(alternativeUrl), m_loadFlags(loadFlags)
{
    if (m_cssLoader)
        m_cssLoader->AddRef();
}

QvxLoadJob::~QvxLoadJob()
{
    if (m_ownTasks)
        m_ownTasks->Release();
    if (m_loadEnvironment)
        m_loadEnvironment->Release();
    if (m_definition)
        m_definition->Release();
    if (m_cssLoader)
        m_cssLoader->Release();
}

void QvxLoadJob::Run()
{
    int expected = kQueued;
    if (!m_state.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel))
        return;
    QvxLoadEnvironment* environment = GetEnvironment();
    if (m_cssLoader)
        m_cssLoader->Load(m_url.ToCStr(), environment ? environment->GetFileOpener() : nullptr);
    else if (m_variables)
    {
        // An empty URL is one the URL rule refused: nothing to open.
        VFile* file = environment && !m_url.IsEmpty() ? environment->OpenSourceFile(m_url.ToCStr(), m_loadFlags)
                                                      : nullptr;
        m_textRead = file && Qvx_ReadTextFile(file, &m_text, &m_byteCount);
        if (file)
            file->Release();
    }
    else if (QvxLoaderCore* core = GetCore())
    {
        QvxLoadEnvironment* load = m_loadEnvironment ? m_loadEnvironment : environment;
        m_definition = LoadMovieTryingAlternative(core, load, m_alternativeUrl, m_url, m_loadFlags, &m_byteCount);
        if (m_ownTasks)
        {
            // The results are written before the flag: the movie thread reads them after
            // seeing it, and places the movie while the rest of the file loads here.
            m_state.store(kPublished, std::memory_order_release);
            m_ownTasks->RunAll();
        }
    }
    m_state.store(kDone, std::memory_order_release);
}

void QvxLoadJob::LoadOnOwnThread(QvxLoadEnvironment* loadEnvironment, QvxLoadJobTasks* tasks)
{
    if (!loadEnvironment || !tasks || m_ownTasks || m_state.load(std::memory_order_acquire) != kQueued)
        return;
    loadEnvironment->AddRef();
    tasks->AddRef();
    m_loadEnvironment = loadEnvironment;
    m_ownTasks = tasks;
    // The loader hands the reading on instead of finishing it before it answers.
    m_loadFlags &= ~uint32_t(kQvxLoadRunNow);
}

void QvxLoadJob::Abandon(bool cancel)
{
    (void)cancel;
    // A job that never started is done without a result; a running one finishes itself.
    int expected = kQueued;
    m_state.compare_exchange_strong(expected, kDone, std::memory_order_acq_rel);
}

QvxLoadTask::~QvxLoadTask()
{
    delete request;
    if (job)
        job->Release();
}

// --- The queue -------------------------------------------------------------------------------

void QvxLoadQueue::InstallListenerNotifier(QvxLoadListenerNotifier notifier)
{
    s_notifier = notifier;
}

QvxLoadQueue::~QvxLoadQueue()
{
    CancelAll();
}

bool QvxLoadQueue::Admit(uint32_t limit)
{
    if (limit == 0 || WaitingCount() < limit)
        return true;
    m_refusingLimit = limit;
    if (m_refused < UINT32_MAX)
        ++m_refused;
    return false;
}

void QvxLoadQueue::ReportRefusals(QvxLogState* log)
{
    if (m_refused == 0)
        return;
    QvxLogState::LogError(log, "Error: The load queue holds at most %u loads; %u more requests were refused.\n",
                          m_refusingLimit, m_refused);
    m_refused = 0;
}

bool QvxLoadQueue::MayLoadNow() const
{
    if (m_budget.IsSpent())
        return false;
    // A load's callbacks (a MovieClipLoader's, a LoadVars's onData) must not find the
    // scripts stopped for the rest of the frame: it waits for the next budget.
    return !m_root->AreScriptsHeldBack() || m_root->AreScriptsHalted();
}

void QvxLoadQueue::AppendPendingRequest(QvxLoadRequest* request)
{
    const uint32_t notMovie = QvxLoadRequest::kKindVariables | QvxLoadRequest::kKindStyleSheet;
    if (request->url.IsEmpty() && !(request->kind & notMovie))
    {
        // An unload supersedes the loads of the same place still waiting before it, as it
        // does the queued tasks: they never replace the clip the script has unloaded.
        for (QvxLoadRequest* other = m_pendingHead; other; other = other->next)
        {
            if (other->kind & notMovie)
                continue;
            const bool sameLevel = (request->kind & QvxLoadRequest::kKindLevel) &&
                                   (other->kind & QvxLoadRequest::kKindLevel) && other->level == request->level;
            const bool sameCharacter =
                request->target && other->target &&
                (other->target == request->target ||
                 (other->target->character && other->target->character == request->target->character));
            if (sameLevel || sameCharacter)
                other->cancelled = true;
        }
    }
    request->sequence = ++m_counter;
    request->next = nullptr;
    ++m_pendingCount;
    if (m_pendingTail)
        m_pendingTail->next = request;
    else
        m_pendingHead = request;
    m_pendingTail = request;
}

bool QvxLoadQueue::AddLoadTask(QvxLoadRequest* request, QvxLoadEnvironment* environment, const VString& url,
                               const VString& alternativeUrl, uint32_t loadFlags)
{
    QvxMovieDefinition* level0 = m_root->GetMovieDef();
    QvxLoaderCore* core = level0 ? level0->Loader() : nullptr;
    const bool variables = (request->kind & QvxLoadRequest::kKindVariables) != 0;
    QvxLoadJob* job = new QvxLoadJob(core, environment, variables, url, alternativeUrl, loadFlags, request->cssLoader);
    QvxLoadTask* task = job ? new QvxLoadTask : nullptr;
    if (!task)
    {
        if (job)
            job->Release();
        delete request;
        return false;
    }
    task->request = request;
    task->job = job;
    if (core && !variables && !request->cssLoader)
    {
        // The movie's own load runs on the job's thread so that its progress shows; when
        // that cannot be set up the job loads the whole file before it answers.
        if (QvxLoadJobTasks* tasks = new QvxLoadJobTasks())
        {
            JobStates states(m_root, tasks);
            QvxLoadEnvironment* load = new QvxLoadEnvironment(&states, core->Table());
            if (load)
            {
                load->SetBaseDirectory(environment->GetBaseDirectory().ToCStr());
                load->SetScriptReads(environment->GetScriptReads());
                load->SetImportReads(environment->GetImportReads());
                job->LoadOnOwnThread(load, tasks);
                load->Release();
            }
            tasks->Release();
        }
    }
    if (request->kind & QvxLoadRequest::kKindStyleSheet)
    {
        // A later load of the same style sheet supersedes the queued ones.
        for (QvxLoadTask* queued : m_tasks)
            if ((queued->request->kind & QvxLoadRequest::kKindStyleSheet) &&
                queued->request->styleSheet.GetObject() == request->styleSheet.GetObject())
                queued->request->cancelled = true;
    }
    else if (!variables)
    {
        // A later movie request for the same place supersedes the queued ones.
        for (QvxLoadTask* queued : m_tasks)
        {
            const QvxLoadRequest* other = queued->request;
            if (other->kind & (QvxLoadRequest::kKindVariables | QvxLoadRequest::kKindStyleSheet))
                continue;
            const bool sameLevel = (request->kind & QvxLoadRequest::kKindLevel) &&
                                   (other->kind & QvxLoadRequest::kKindLevel) && other->level == request->level;
            const bool sameCharacter = request->target && other->target &&
                                       (other->target == request->target ||
                                        (other->target->character && other->target->character == request->target->character));
            if (sameLevel || sameCharacter)
                queued->request->cancelled = true;
        }
    }
    request->sequence = ++m_counter;
    if (!m_tasks.PushBack(task))
    {
        job->Abandon(true);
        delete task;
        return false;
    }
    if (!QvxLoaderCore::SubmitTask(environment, job))
        job->Run();
    return true;
}

void QvxLoadQueue::CancelAll()
{
    for (QvxLoadTask* task : m_tasks)
    {
        task->request->cancelled = true;
        task->job->Abandon(true);
    }
    // Jobs already running own only their own fields: wait until each reports done.
    for (QvxLoadTask* task : m_tasks)
        while (!task->job->IsDone())
            VPlatformThread::Sleep(1);
    for (QvxLoadTask* task : m_tasks)
        delete task;
    m_tasks.Clear();
    while (m_pendingHead)
    {
        QvxLoadRequest* request = m_pendingHead;
        m_pendingHead = request->next;
        delete request;
    }
    m_pendingTail = nullptr;
    m_pendingCount = 0;
}

void QvxLoadQueue::Notify(const QvxLoadRequest* request, const char* event, VASScriptTarget* target,
                          const VASVariant* extra, uint32_t extraCount)
{
    if (!s_notifier || request->listener.IsUndefined())
        return;
    QvxSprite* level0 = m_root->GetLevel0Sprite();
    if (!level0)
        return;
    VASVariant args[3];
    uint32_t count = 0;
    if (target)
        args[count].SetCharacter(target);
    ++count;
    for (uint32_t i = 0; i < extraCount && count < 3; ++i)
        args[count++] = extra[i];
    s_notifier(*level0->GetOwnRunContext(), request->listener, event, args, count);
}

void QvxLoadQueue::ProcessPendingEntries()
{
    while (m_pendingHead && MayLoadNow())
    {
        QvxLoadRequest* request = m_pendingHead;
        m_pendingHead = request->next;
        if (!m_pendingHead)
            m_pendingTail = nullptr;
        request->next = nullptr;
        --m_pendingCount;
        const uint64_t start = VPlatformClock::Microseconds();
        m_bytesRead = 0;
        QvxLoadEnvironment* environment = m_root->MakeLoadEnvironment();
        if (environment)
        {
            if (request->kind & QvxLoadRequest::kKindStyleSheet)
                LoadStyleSheetNow(request, environment);
            else if (request->kind & QvxLoadRequest::kKindVariables)
                LoadVariablesNow(request, environment);
            else if (request->cancelled)
                AbandonCancelledLoad(request);
            else
                ProcessLoadMovieEntry(request, environment);
            environment->Release();
        }
        delete request;
        m_budget.Spend(m_bytesRead, VPlatformClock::Microseconds() - start);
    }

    // Results are applied in queue order: nothing until every job has its result.
    for (QvxLoadTask* task : m_tasks)
        if (!task->job->HasResult())
            return;
    // Applying a result runs scripts, which may queue new tasks: those stay in the list
    // for a later round, behind the movies that are still loading and the results the
    // budget left for the next Advance.
    VArray<QvxLoadTask*> ready;
    ready.Swap(m_tasks);
    VArray<QvxLoadTask*> loading;
    for (QvxLoadTask* task : ready)
    {
        if (!MayLoadNow())
        {
            if (!loading.PushBack(task))
                delete task;
            continue;
        }
        const uint64_t start = VPlatformClock::Microseconds();
        const bool finished = UpdateTask(task);
        const bool variables = (task->request->kind & QvxLoadRequest::kKindVariables) != 0;
        m_budget.Spend(finished && variables ? task->job->GetByteCount() : 0, VPlatformClock::Microseconds() - start);
        if (finished || !loading.PushBack(task))
            delete task;
    }
    if (!loading.IsEmpty())
    {
        for (QvxLoadTask* task : m_tasks)
            if (!loading.PushBack(task))
                delete task;
        m_tasks.Swap(loading);
    }
}

void QvxLoadQueue::AbandonCancelledLoad(QvxLoadRequest* request)
{
    // The load had begun when its turn came and stops there: its listener hears the start
    // and nothing more, and nothing is read or replaced.
    VASScriptTarget* target = (request->kind & QvxLoadRequest::kKindLevel) ? m_root->FindLevelSprite(request->level)
                                                                          : m_root->ResolvePathRef(request->target);
    Notify(request, "onLoadStart", target, nullptr, 0);
}

bool QvxLoadQueue::UpdateTask(QvxLoadTask* task)
{
    QvxLoadRequest* request = task->request;
    QvxLoadJob* job = task->job;
    if (request->cancelled)
        return true;
    if (request->kind & QvxLoadRequest::kKindStyleSheet)
    {
        QvxSprite* level0 = m_root->GetLevel0Sprite();
        VASScriptObject* styleSheet = request->styleSheet.GetObject();
        if (level0 && styleSheet && request->cssLoader)
            request->cssLoader->Apply(*level0->GetOwnRunContext(), styleSheet);
        return true;
    }
    if (request->kind & QvxLoadRequest::kKindVariables)
    {
        if (!job->HasText())
        {
            ApplyLoadedVariables(request, nullptr, 0);
            return true;
        }
        VString decoded;
        {
            QvxMovieRoot::ScriptClockPause reading(m_root);
            VAS_UnescapeString(job->GetText().ToCStr(), job->GetText().GetSize(), decoded);
        }
        ApplyLoadedVariables(request, decoded.ToCStr(), job->GetByteCount());
        return true;
    }
    VASScriptTarget* target = nullptr;
    if (!(request->kind & QvxLoadRequest::kKindLevel))
    {
        target = m_root->ResolvePathRef(request->target);
        if (!target || !target->GetParent())
        {
            // The target went while the file loaded.
            LoadFailed(request, nullptr, "Error");
            return true;
        }
    }
    QvxMovieDefinition* definition = job->GetDefinition();
    if (!definition)
    {
        PlaceMovie(request, nullptr, 0);
        // The target was replaced: its path reference leads to what stands there now.
        LoadFailed(request, request->target ? m_root->ResolvePathRef(request->target) : nullptr, "URLNotFound");
        return true;
    }
    return UpdateMovieTask(task);
}

namespace
{
// What a movie being loaded has bound so far.
struct BindProgress
{
    uint64_t bytes = 0;
    uint32_t frames = 0;
    bool firstFrame = false;
    bool complete = false;
    bool ended = false; // complete, or stopped for good
};

BindProgress ReadBindProgress(QvxMovieDefinition* definition, uint64_t total)
{
    BindProgress progress;
    const uint32_t state = definition->BindState();
    const uint32_t low = state & kQvxBindStateMask;
    progress.complete = (state & kQvxBindAllFrames) != 0 || low == kQvxBindBound;
    progress.ended = progress.complete || low == kQvxBindCancelled || low == kQvxBindFailed;
    progress.firstFrame = progress.complete || (state & kQvxBindFirstFrame) != 0;
    QvxBindData* bind = definition->BindData();
    QvxMovieData* movie = definition->MovieData();
    const uint32_t published = movie && movie->LoadData() ? movie->LoadData()->LoadedFrameCount() : 0;
    progress.frames = bind ? bind->FramesBound() : 0;
    if (progress.complete || progress.frames > published)
        progress.frames = published;
    progress.bytes = progress.complete ? total : (bind ? bind->BytesBound() : 0);
    if (progress.bytes > total)
        progress.bytes = total;
    return progress;
}
} // namespace

bool QvxLoadQueue::UpdateMovieTask(QvxLoadTask* task)
{
    QvxLoadRequest* request = task->request;
    QvxMovieDefinition* definition = task->job->GetDefinition();
    const uint64_t total = task->job->GetByteCount();
    BindProgress progress = ReadBindProgress(definition, total);
    QvxSprite* sprite = nullptr;
    if (!task->placed)
    {
        sprite = PlaceMovie(request, definition, total, false);
        if (!sprite)
            return true;
        task->placed = true;
        // A clip runs its first frame as it is added when the frame was there already;
        // otherwise it waits, stopped, for the init to run it. A level's first frame and load event come from the frame loop's load pass, or
        // from the init when the frame was not there yet; a level plays as its frames come.
        const bool level = (request->kind & QvxLoadRequest::kKindLevel) != 0;
        task->firstFrameRan = level || sprite->LoadedFrameCount() > 0;
        if (!task->firstFrameRan)
            sprite->SetPlayState(false);
        sprite->SetLoadProgress(progress.bytes, progress.frames);
        VASVariant counts[2];
        counts[0].SetNumber(double(progress.bytes));
        counts[1].SetNumber(double(total));
        QvxCharacterHold hold(sprite);
        Notify(request, "onLoadStart", sprite, nullptr, 0);
        Notify(request, "onLoadProgress", sprite, counts, 2);
        task->reportedBytes = progress.bytes;
        // The listener's handlers may have changed what stands there.
        if (!FindPlacedMovie(request, definition))
            return true;
    }
    else
    {
        sprite = FindPlacedMovie(request, definition);
        if (!sprite)
            return true; // replaced or removed while it loaded
        sprite->SetLoadProgress(progress.bytes, progress.frames);
        if (progress.bytes != task->reportedBytes)
        {
            VASVariant counts[2];
            counts[0].SetNumber(double(progress.bytes));
            counts[1].SetNumber(double(total));
            QvxCharacterHold hold(sprite);
            Notify(request, "onLoadProgress", sprite, counts, 2);
            task->reportedBytes = progress.bytes;
            sprite = FindPlacedMovie(request, definition);
            if (!sprite)
                return true;
        }
    }
    if (progress.firstFrame && !task->initDone && m_root->AreExtensionsOn())
    {
        RunLoadedInit(task, sprite);
        sprite = FindPlacedMovie(request, definition);
        if (!sprite)
            return true;
    }
    if (!progress.ended)
        return false;
    QvxCharacterHold hold(sprite);
    if (!progress.complete)
    {
        // The file broke off: the frames that came stay, the listener hears of the error.
        LoadFailed(request, sprite, "Error");
        return true;
    }
    Notify(request, "onLoadComplete", sprite, nullptr, 0);
    if (!task->initDone)
    {
        if (QvxSprite* placed = FindPlacedMovie(request, definition))
            RunLoadedInit(task, placed);
    }
    return true;
}

void QvxLoadQueue::RunLoadedInit(QvxLoadTask* task, QvxSprite* sprite)
{
    task->initDone = true;
    QvxCharacterHold hold(sprite);
    if (task->request->kind & QvxLoadRequest::kKindLevel)
        sprite->QueueLoadEvent(); // once: nothing when the frame loop ran it already
    else if (!task->firstFrameRan)
    {
        task->firstFrameRan = true;
        sprite->SetPlayState(true);
        sprite->ExecuteFrame(0);
    }
    m_root->DoActions();
    Notify(task->request, "onLoadInit", sprite, nullptr, 0);
}

QvxSprite* QvxLoadQueue::FindPlacedMovie(const QvxLoadRequest* request, const QvxMovieDefinition* definition)
{
    QvxSprite* sprite = nullptr;
    if (request->kind & QvxLoadRequest::kKindLevel)
        sprite = m_root->FindLevelSprite(request->level);
    else if (VASScriptTarget* found = m_root->ResolvePathRef(request->target))
    {
        QvxScriptCharacter* character = static_cast<QvxScriptCharacter*>(found);
        QvxCharacter* base = character;
        if (base->GetCharacterType() == kQvxCharacterSprite)
            sprite = static_cast<QvxSprite*>(found);
    }
    return sprite && sprite->GetMovieDefinition() == definition ? sprite : nullptr;
}

void QvxLoadQueue::LoadFailed(QvxLoadRequest* request, VASScriptTarget* target, const char* error)
{
    if (request->listener.IsUndefined())
        return;
    VASVariant text;
    text.SetAtom(VASAtom(m_root->GetAtomTable()->InternCStr(error)));
    Notify(request, "onLoadError", target, &text, 1);
}

QvxSprite* QvxLoadQueue::PlaceMovie(QvxLoadRequest* request, QvxMovieDefinition* definition, uint64_t byteCount,
                                     bool report)
{
    QvxMovieRoot* root = m_root;
    QvxSprite* sprite = nullptr;
    if (request->kind & QvxLoadRequest::kKindLevel)
    {
        const int level = request->level;
        if (root->FindLevelSprite(level))
            root->UnloadLevel(level);
        if (definition)
        {
            sprite = new (root->GetHeap())
                QvxSprite(definition->MovieData(), definition, root, nullptr, kLevelSpriteId, true);
            if (sprite)
            {
                sprite->MakeLevelRoot(level);
                SetQueryVariables(sprite, request->url.ToCStr());
                if (!root->InstallLevelSprite(level, sprite))
                {
                    sprite->QvxCharacter::Release();
                    sprite = nullptr;
                }
                else
                {
                    sprite->QvxCharacter::Release();
                    root->ApplyStickyVariables(sprite);
                }
            }
        }
        if (!root->GetLevel0Sprite())
        {
            QvxLogState::LogError(root->GetCachedLog(), "_level0 unloaded - no further playback possible\n");
            return nullptr;
        }
    }
    else
    {
        VASScriptTarget* found = root->ResolvePathRef(request->target);
        if (!found || !found->GetParent())
            return nullptr;
        QvxScriptCharacter* old = static_cast<QvxScriptCharacter*>(found);
        QvxCharacter* parentCharacter = old->QvxCharacter::GetParent();
        if (!parentCharacter || parentCharacter->GetCharacterType() != kQvxCharacterSprite)
            return nullptr;
        QvxSprite* parent = static_cast<QvxSprite*>(parentCharacter->AsScriptCharacter());
        if (!parent)
            return nullptr;
        const uint32_t id = old->QvxCharacter::GetId();
        if (definition)
        {
            sprite = new (root->GetHeap()) QvxSprite(definition->MovieData(), definition, root, parent, id, true);
            if (sprite)
                SetQueryVariables(sprite, request->url.ToCStr());
        }
        else
        {
            // Unload or failure: an empty clip of the target's own movie takes its place.
            QvxMovieDefinition* own = old->GetMovieDefinition();
            QvxResource* clip = nullptr;
            QvxMovieDefinition* owner = nullptr;
            if (own && own->LookupCharacter(QvxMovieLoadData::kEmptyClipId, &clip, &owner))
            {
                sprite = new (root->GetHeap()) QvxSprite(static_cast<QvxCharacterDefinition*>(clip), owner, root,
                                                         parent, id, false);
                clip->Release();
                owner->Release();
            }
        }
        if (!sprite)
            return nullptr;
        QvxCharacterHold hold(parent);
        const VASAtom name = old->GetName();
        sprite->AssignPlacedName(name);
        sprite->LinkIntoMovieRoot();
        const int need = sprite->GetAdvanceNeed(false);
        if (need > 0)
            sprite->AddToPlayList();
        if (!parent->ReplaceChild(old, sprite))
        {
            sprite->UnlinkFromMovieRoot();
            sprite->QvxCharacter::Release();
            return nullptr;
        }
        sprite->QvxCharacter::Release();
        root->ApplyStickyVariables(sprite);
        if (!definition)
            return nullptr;
    }
    if (!sprite)
        return nullptr;
    VASScriptTarget* target = sprite;
    if (report && !request->listener.IsUndefined())
    {
        QvxCharacterHold hold(sprite);
        VASVariant progress[2];
        progress[0].SetNumber(double(byteCount));
        progress[1].SetNumber(double(byteCount));
        Notify(request, "onLoadStart", target, nullptr, 0);
        Notify(request, "onLoadProgress", target, progress, 2);
        Notify(request, "onLoadComplete", target, nullptr, 0);
        // A clip's replacement ran its first frame when it was added; a level's runs here
        // (once: the frame loop's own load pass skips it then).
        if (request->kind & QvxLoadRequest::kKindLevel)
            sprite->QueueLoadEvent();
        root->DoActions();
        Notify(request, "onLoadInit", target, nullptr, 0);
    }
    return sprite;
}

void QvxLoadQueue::ProcessLoadMovieEntry(QvxLoadRequest* request, QvxLoadEnvironment* environment)
{
    QvxMovieRoot* root = m_root;
    VASScriptTarget* target = nullptr;
    QvxMovieDefinition* replaced = root->GetMovieDef();
    if (!(request->kind & QvxLoadRequest::kKindLevel))
    {
        target = root->ResolvePathRef(request->target);
        if (!target || !target->GetParent())
            return;
        replaced = static_cast<QvxScriptCharacter*>(target)->GetMovieDefinition();
    }
    else if (QvxSprite* occupant = root->FindLevelSprite(request->level))
        replaced = occupant->GetMovieDefinition();

    QvxMovieDefinition* definition = nullptr;
    uint64_t byteCount = 0;
    if (!request->url.IsEmpty())
    {
        // Reading the file is no script time.
        QvxMovieRoot::ScriptClockPause reading(root);
        bool smoothing = true;
        if (Qvx_IsImageUrl(request->url.ToCStr(), &smoothing))
        {
            QvxImageLoader* images = root->StateStore()
                                         ? root->StateStore()->Fetch<QvxImageLoader>(kQvxStateImageLoader)
                                         : nullptr;
            QvxImageInfo* info = images ? images->LoadImage(request->url.ToCStr()) : nullptr;
            if (info)
            {
                VMemoryHeap* heap = root->GetHeap();
                QvxBitmapResource* bitmap = new (heap) QvxBitmapResource(info, kQvxImageUseBitmap);
                info->Release();
                definition = bitmap ? root->MakeImageMovie(bitmap, smoothing, request->url.ToCStr(), environment)
                                    : nullptr;
                if (bitmap)
                    bitmap->Release();
            }
            if (images)
                images->Release();
            if (!definition)
                QvxLogState::LogError(root->GetScriptLog(), "LoadMovieImageCallback failed to load image \"%s\"\n",
                                      request->url.ToCStr());
        }
        else if (QvxLoaderCore* core = root->GetMovieDef() ? root->GetMovieDef()->Loader() : nullptr)
        {
            const uint32_t flags = kMovieLoadFlags | (request->quiet ? uint32_t(kQvxLoadQuiet) : 0u);
            // The query of the URL is for the movie's variables: the file is the part before it.
            const VString file = Qvx_UrlFilePart(request->url.ToCStr());
            const VString alternative = replaced && replaced->ExporterInfoRecord()
                                            ? Qvx_ExportedAlternativeUrl(file.ToCStr())
                                            : VString();
            definition = LoadMovieTryingAlternative(core, environment, alternative, file, flags, &byteCount);
            m_bytesRead = byteCount;
            if (!definition && !request->quiet)
                QvxLogState::LogError(root->GetScriptLog(), "Error loading URL \"%s\"\n", request->url.ToCStr());
        }
    }
    else
    {
        // An unload supersedes the older queued loads of the same place.
        for (QvxLoadTask* task : m_tasks)
        {
            QvxLoadRequest* other = task->request;
            if (other->sequence >= request->sequence ||
                (other->kind & (QvxLoadRequest::kKindVariables | QvxLoadRequest::kKindStyleSheet)))
                continue;
            const bool sameLevel = (request->kind & QvxLoadRequest::kKindLevel) &&
                                   (other->kind & QvxLoadRequest::kKindLevel) && other->level == request->level;
            const bool sameCharacter = target && other->target && root->ResolvePathRef(other->target) == target;
            if (sameLevel || sameCharacter)
                other->cancelled = true;
        }
    }

    QvxSprite* sprite = PlaceMovie(request, definition, byteCount);
    if (!definition || !sprite)
    {
        // The target was replaced: its path reference leads to what stands there now.
        target = request->target ? root->ResolvePathRef(request->target) : nullptr;
        LoadFailed(request, target, request->url.IsEmpty() ? "Unknown error" : "URLNotFound");
    }
    if (definition)
        definition->Release();
    if (request->url.IsEmpty())
    {
        // What the unloaded movie held goes now rather than at some later collection.
        root->PurgeFormatPool();
        if (VASCycleCollector* collector = root->GetCycleCollector())
            collector->CollectAndShrink();
        // The heap's growth is measured from here: the memory policy must not take the
        // unloaded movie's memory for growth since the last collection.
        if (QvxMovieMemoryContext* context = root->GetMemoryContext())
            context->ResetLimit(context->CurrentLimit());
    }
}

void QvxLoadQueue::LoadVariablesNow(QvxLoadRequest* request, QvxLoadEnvironment* environment)
{
    QvxFileLocation location;
    location.kind = 4;
    location.url = request->url.ToCStr();
    const VString& base = environment->GetBaseDirectory();
    location.basePath = base.IsEmpty() ? nullptr : base.ToCStr();
    VString decoded;
    uint64_t size = 0;
    bool read = false;
    {
        // Reading and decoding the file is no script time.
        QvxMovieRoot::ScriptClockPause reading(m_root);
        const VString url = environment->MakeUrl(location);
        VFile* file = url.IsEmpty() ? nullptr : environment->OpenSourceFile(url.ToCStr(), 0);
        VString text;
        read = file && Qvx_ReadTextFile(file, &text, &size);
        if (file)
            file->Release();
        if (read)
            VAS_UnescapeString(text.ToCStr(), text.GetSize(), decoded);
    }
    m_bytesRead = size;
    if (!read)
    {
        ApplyLoadedVariables(request, nullptr, 0);
        return;
    }
    ApplyLoadedVariables(request, decoded.ToCStr(), size);
}

void QvxLoadQueue::LoadStyleSheetNow(QvxLoadRequest* request, QvxLoadEnvironment* environment)
{
    QvxSprite* level0 = m_root->GetLevel0Sprite();
    VASScriptObject* styleSheet = request->styleSheet.GetObject();
    if (!request->cssLoader || !styleSheet || !level0)
        return;
    QvxFileLocation location;
    location.kind = 6;
    location.url = request->url.ToCStr();
    const VString& base = environment->GetBaseDirectory();
    location.basePath = base.IsEmpty() ? nullptr : base.ToCStr();
    {
        QvxMovieRoot::ScriptClockPause reading(m_root);
        const VString url = environment->MakeUrl(location);
        request->cssLoader->Load(url.ToCStr(), environment->GetFileOpener());
    }
    request->cssLoader->Apply(*level0->GetOwnRunContext(), styleSheet);
}

void QvxLoadQueue::ApplyLoadedVariables(QvxLoadRequest* request, const char* text, uint64_t size)
{
    QvxMovieRoot* root = m_root;
    QvxSprite* level0 = root->GetLevel0Sprite();
    VASScriptObject* loadVars = request->loadVars.GetObject();
    if (loadVars)
    {
        if (!level0)
            return;
        VASRunContext& ctx = *level0->GetOwnRunContext();
        // A file that could not be read completes as an empty one.
        VAS_NotifyLoadVarsData(ctx, loadVars, text ? text : "", text ? size : 0);
        return;
    }
    if (!text)
        return;
    VASScriptTarget* target = nullptr;
    if (request->kind & QvxLoadRequest::kKindLevel)
    {
        target = root->FindLevelSprite(request->level);
        if (!target)
            target = root->CreateEmptyLevel(request->level);
    }
    else
        target = root->ResolvePathRef(request->target);
    level0 = root->GetLevel0Sprite();
    if (!target || !level0)
        return;
    VASScriptObject* object = static_cast<QvxScriptCharacter*>(target)->GetOrCreateScriptObject();
    if (!object)
        return;
    // Decoding the pairs into members is the load's work, not the scripts'.
    QvxMovieRoot::ScriptClockPause decoding(root);
    VAS_DecodeUrlEncoded(*level0->GetOwnRunContext(), object, text);
}
