/*
 * Turns a URL into a movie definition that is shared through the resource cache.
 * LoadMovieDefinition looks up the movie data by key; the load that gets the new slot opens the
 * file, reads the header and resolves the slot, while other loads wait for its result. A second
 * lookup, keyed by movie data and bind states, shares the definition in the same way. Reading and
 * binding then run as tasks of the task manager or in the calling thread. A slot once taken must
 * end in Resolve or Fail, because waiters depend on it.
 */
#include "loader/loading/QvxLoaderCore.h"

#include <atomic>

#include "kernel/containers/VArray.h"
#include "kernel/file/VFile.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/bind/QvxBindConfig.h"
#include "loader/bind/QvxBindData.h"
#include "loader/bind/QvxBindProcess.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/loading/QvxLoaderTask.h"
#include "loader/states/QvxLogState.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/QvxParseOptions.h"
#include "loader/QvxPartMakers.h"
#include "loader/resource/QvxResourceCache.h"
#include "loader/resource/QvxResourceTable.h"
#include "loader/stream/QvxStream.h"
#include "loader/loading/QvxUrl.h"
#include "loader/image/QvxTextureState.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/image/QvxImageMaker.h"

namespace
{
// These repeat values of QvxLoaderFlags and must stay equal to them, since the callers' flag word
// arrives here unchanged.
constexpr uint32_t kFlagRunNow = 0x01;
constexpr uint32_t kFlagWaitFirstFrame = 0x02;
constexpr uint32_t kFlagBindAtEnd = 0x10;
constexpr uint32_t kFlagDefinitionFirst = 0x20;
constexpr uint32_t kFlagThreaded = 0x40;
constexpr uint32_t kFlagNoImageCreator = 0x80;
constexpr uint32_t kFlagImageFiles = 0x10000;
constexpr uint32_t kFlagExportedOnly = 0x80000;
constexpr uint32_t kFlagQuiet = 0x200000;
constexpr uint32_t kFlagSeparateAccounting = 0x10000000;

// Whether the file begins with the signature of an LZMA-compressed movie, which the
// loader recognises only to refuse it with its reason.
bool IsLzmaMovie(VFile* file)
{
    // The position is put back even after a short read, so the caller finds the file as it was. A
    // file with fewer than three bytes left does not match.
    int64_t position = file->GetPosition64();
    char signature[3] = {};
    int32_t read = file->ReadBytes(signature, 3);
    file->SetPosition64(position, kFileOriginStart);
    return read == 3 && signature[0] == 'Z' && signature[1] == 'W' && signature[2] == 'S';
}

template <class T>
void ReleaseIf(T* object)
{
    if (object)
        object->Release();
}

// The load process of a movie as a load task: it reads the movie and, with a frame
// binder, binds each frame as it is published and what is left once the load ends.
class MovieLoadTask : public QvxLoaderTask
{
public:
    // The task takes its own references because LoadMovieDefinition drops its references to both
    // processes once the task is handed over, possibly before Run has started.
    MovieLoadTask(QvxLoaderCore* core, QvxLoadEnvironment* environment, QvxLoadProcess* process,
                  QvxBindProcess* binder)
        : QvxLoaderTask(kQvxTaskMovieLoad, core, environment), m_process(process), m_binder(binder)
    {
        m_process->AddRef();
        if (m_binder)
            m_binder->AddRef();
    }

    void Run() override
    {
        // The exchange lets the first caller through: it gets false and goes on, while a second
        // Run, even from another thread, gets true and leaves. The tag stream is thus read once.
        if (m_ran.exchange(true))
            return;
        m_process->SetFrameBinder(m_binder);
        m_process->Run();
        if (m_binder)
            m_binder->BindLoadedFrames();
    }

    void Abandon(bool cancel) override { m_process->Abandon(cancel); }

protected:
    // The load process goes with the task: waiters learn that nothing more will be
    // published, also when the task never ran.
    ~MovieLoadTask() override
    {
        m_process->Release();
        ReleaseIf(m_binder);
    }

private:
    std::atomic<bool> m_ran{false};
    QvxLoadProcess* m_process;
    QvxBindProcess* m_binder;
};

// The load of a plain image file as a one-frame movie showing the image.
class ImageLoadTask : public QvxLoaderTask
{
public:
    // References are taken here because the load may drop its own while the task is still queued;
    // LoadImageFile releases a reopened file right after this constructor.
    ImageLoadTask(QvxLoaderCore* core, QvxLoadEnvironment* environment, QvxMovieData* movie,
                  QvxMovieDefinition* definition, VFile* file, uint32_t format)
        : QvxLoaderTask(kQvxTaskImageLoad, core, environment), m_movie(movie), m_definition(definition),
          m_file(file), m_format(format)
    {
        m_movie->AddRef();
        m_definition->AddRef();
        m_file->AddRef();
    }

    // LoadImageFile asks this only after running the task itself. For a submitted task the outcome
    // shows in the definition's bind state.
    bool Produced() const { return m_produced; }

    void Run() override
    {
        // Abandon sets the same flag, so an abandoned task does no work if it is run later.
        if (m_ran)
            return;
        m_ran = true;
        QvxLoadEnvironment* environment = GetEnvironment();
        QvxResourceTable* table = environment->GetResourceTable();
        // The decoder, the image maker and the resource object are all given this one heap; the
        // global heap stands in when the table has no image heap.
        VMemoryHeap* heap = table && table->ImageHeap() ? table->ImageHeap() : VMemory::GlobalHeap;
        QvxBindConfig* config = environment->GetBindConfig();
        QvxImageMaker* creator = config ? config->GetImageMaker() : nullptr;

        QvxImage* image = Qvx_LoadImageDefault(m_file, m_format, kQvxImageUseBitmap, environment->GetLog(),
                                               environment->GetJpegSystem(), environment->GetPngState(), heap);
        // Stays null when decoding failed or no image maker is configured. The null then passes
        // through `resource` to the failure branch below, so a missing maker fails the load just
        // as an undecodable file does.
        QvxImageInfo* info = nullptr;
        if (image && creator)
        {
            QvxImageCreationRecord record;
            record.kind = kQvxImageCreateFromImage;
            record.use = kQvxImageUseBitmap;
            record.image = image;
            record.rendererState = environment->GetTextureState();
            record.log = environment->GetLog();
            record.jpegSystem = environment->GetJpegSystem();
            record.pngState = environment->GetPngState();
            record.heap = heap;
            record.onLoadingThread = environment->IsOnLoadingThread();
            info = creator->MakeImage(record);
        }
        ReleaseIf(image);
        // The resource is made before the local reference to the image info is dropped, so the
        // info is alive throughout the constructor.
        QvxBitmapResource* resource = info ? new (heap) QvxBitmapResource(info, kQvxImageUseBitmap) : nullptr;
        ReleaseIf(info);

        QvxMovieLoadData* data = m_movie->LoadData();
        int64_t size = m_file->GetSize64();
        // Fits the size into the 32-bit length: a negative size becomes 0, and a file of
        // 5,000,000,000 bytes is recorded as 4,294,967,295.
        uint32_t length = size < 0 ? 0 : size > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(size);
        if (resource && data && data->InitForImageFile(length, resource, nullptr, nullptr))
        {
            // Progress is set before the state, so that a thread that sees the bound state also
            // finds the final counts.
            m_definition->SetBindProgress(data->LoadedFrameCount(), length);
            m_definition->SetBindState(kQvxBindBound | kQvxBindFirstFrame | kQvxBindAllFrames);
            m_produced = true;
        }
        else
        {
            // The load state has to reach an end as well: RunMovieLoad may be waiting in
            // AwaitLoadEnd on this movie for another definition.
            if (data)
                data->EndLoading(QvxMovieLoadData::kFailed, nullptr);
            m_definition->SetBindState(kQvxBindFailed);
        }
        ReleaseIf(resource);
        // Reached on success and on failure, so the bind data is marked done either way.
        if (QvxBindData* bind = m_definition->BindData())
            bind->MarkDone();
    }

    void Abandon(bool cancel) override
    {
        (void)cancel;
        // Run sets m_ran at its start, so a task that is already running is left to set its own
        // final state; only one that never started becomes cancelled.
        if (!m_ran)
        {
            m_ran = true;
            m_definition->SetBindState(kQvxBindCancelled);
            if (QvxBindData* bind = m_definition->BindData())
                bind->MarkDone();
        }
    }

protected:
    ~ImageLoadTask() override
    {
        // A task that never ran leaves nobody waiting for it.
        Abandon(false);
        // The references go only now, because Abandon above still uses the definition.
        m_file->Release();
        m_definition->Release();
        m_movie->Release();
    }

private:
    QvxMovieData* m_movie;
    QvxMovieDefinition* m_definition;
    VFile* m_file;
    uint32_t m_format;
    bool m_ran = false;
    bool m_produced = false;
};
} // namespace

// ---------------------------------------------------------------------------------------
// Construction

QvxLoaderCore::QvxLoaderCore(QvxResourceCache* cache, bool separateAccounting)
    : m_separateAccounting(separateAccounting)
{
    // m_table stays null when the cache has no table. The load environments are made with it,
    // which is why the load functions check the environment's table before using it.
    if (cache && cache->Table())
    {
        m_table = cache->Table();
        m_table->AddRef();
    }
    // The default states follow one pattern: make the state, put it into the store, drop the
    // creation reference. A state that could not be made is left out and does not stop the
    // construction.
    if (QvxLogState* log = new QvxLogState)
    {
        m_store.PutState(kQvxStateLog, log);
        log->Release();
    }
    if (QvxImageMaker* maker = new QvxImageMaker(false))
    {
        m_store.PutState(kQvxStateImageMaker, maker);
        maker->Release();
    }
    // No font-pack parameters by default: binding packs no glyphs unless a host asks.
    m_store.PutState(kQvxStateFontPackParams, nullptr);
    // The part makers are optional: when one is not set, or answers null, its state is simply not
    // put into the store.
    if (Qvx_PartMakers().fontCache)
    {
        if (QvxState* fontCache = Qvx_PartMakers().fontCache(separateAccounting))
        {
            m_store.PutState(kQvxStateFontCache, fontCache);
            fontCache->Release();
        }
    }
    // The text clipboard and the key map shared by the text editors of every movie.
    if (Qvx_PartMakers().clipboard)
    {
        if (QvxState* clipboard = Qvx_PartMakers().clipboard())
        {
            m_store.PutState(kQvxStateClipboard, clipboard);
            clipboard->Release();
        }
    }
    if (Qvx_PartMakers().editKeyBindings)
    {
        if (QvxState* keys = Qvx_PartMakers().editKeyBindings())
        {
            m_store.PutState(kQvxStateEditKeyBindings, keys);
            keys->Release();
        }
    }
}

QvxLoaderCore::~QvxLoaderCore()
{
    if (m_table)
        m_table->Release();
}

int32_t QvxLoaderCore::Release()
{
    // fetch_sub answers the count before the subtraction, so an old value of 1 leaves 0 and
    // deletes the core. The acquire-release order makes the writes of the other owners visible to
    // the thread that deletes. No member may be touched after the delete, so the count is returned
    // from a local.
    int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

// ---------------------------------------------------------------------------------------
// Tasks

void QvxLoaderCore::LinkTask(QvxLoaderTask* task)
{
    VLockGuard guard(m_taskLock);
    // New tasks go to the head of the list. The list takes no reference to them, which is why
    // AbandonTasks has to use TryAddRef before it keeps a task.
    task->m_previous = nullptr;
    task->m_next = m_firstTask;
    if (m_firstTask)
        m_firstTask->m_previous = task;
    m_firstTask = task;
    task->m_listed = true;
    ++m_taskCount;
}

void QvxLoaderCore::UnlinkTask(QvxLoaderTask* task)
{
    VLockGuard guard(m_taskLock);
    // A task that was already taken out is skipped. Its links are null by then, so without this
    // check a second unlink would set m_firstTask to null, lose the rest of the list and lower the
    // count twice.
    if (!task->m_listed)
        return;
    if (task->m_previous)
        task->m_previous->m_next = task->m_next;
    else
        m_firstTask = task->m_next;
    if (task->m_next)
        task->m_next->m_previous = task->m_previous;
    task->m_previous = task->m_next = nullptr;
    task->m_listed = false;
    --m_taskCount;
}

uint32_t QvxLoaderCore::TaskCount()
{
    VLockGuard guard(m_taskLock);
    return m_taskCount;
}

void QvxLoaderCore::AbandonTasks()
{
    // Works in two passes: under the lock it empties the list and collects a reference to each
    // task that can still be referenced, then it passes them to the manager after the lock is
    // released. Without a manager the list is only emptied.
    auto manager = static_cast<QvxTaskManager*>(m_store.FetchState(kQvxStateTaskManager));
    VArray<QvxLoaderTask*> tasks;
    {
        VLockGuard guard(m_taskLock);
        while (QvxLoaderTask* task = m_firstTask)
        {
            UnlinkTask(task);
            // A task whose last reference is being dropped is gone already.
            if (manager && task->TryAddRef() && !tasks.PushBack(task))
                task->Release();
        }
    }
    // The array is empty when there is no manager, so the pointer is valid inside this loop.
    for (QvxLoaderTask* task : tasks)
    {
        manager->Abandon(task);
        task->Release();
    }
    ReleaseIf(manager);
}

bool QvxLoaderCore::SubmitTask(QvxLoadEnvironment* environment, QvxLoaderTask* task)
{
    // False means that nobody took the task; the callers below then run it themselves, so a loader
    // without a task manager does its loads in the calling thread.
    auto manager = environment ? static_cast<QvxTaskManager*>(environment->GetTaskManager()) : nullptr;
    return manager && manager->AddTask(task);
}

// ---------------------------------------------------------------------------------------
// Header functions

uint32_t QvxLoaderCore::DetectFileFormat(VFile* file)
{
    return Qvx_DetectFileFormat(file);
}

bool QvxLoaderCore::ReadHeader(QvxHeaderReadRecord* record)
{
    return Qvx_ReadMovieHeader(record);
}

void QvxLoaderCore::ReadExporterInfo(QvxStream* stream, uint32_t tagCode, VarArerazerInfo* info)
{
    Qvx_ReadExporterInfo(stream, tagCode, info);
}

// ---------------------------------------------------------------------------------------
// Loading

QvxMovieDefinition* QvxLoaderCore::LoadMovie(const char* url, uint32_t flags, uint32_t arena)
{
    QvxLoadEnvironment* environment = new QvxLoadEnvironment(this, m_table);
    if (!environment)
        return nullptr;
    if (flags & kFlagThreaded)
        environment->SetThreadFlag(true);
    // Has to come before the load, because the bind process, which deals with the imports, works
    // with this same environment.
    environment->LimitImportReads(Qvx_TrimToDirectory(url).ToCStr(), m_importReadsConfined);
    QvxMovieDefinition* definition = nullptr;
    if (environment->GetResourceTable() && environment->GetBindConfig())
    {
        QvxFileLocation location;
        location.kind = 0;
        location.url = url;
        // The null stack marks a movie that the host asked for rather than an import, so
        // CheckImportRecursion has no chain to search.
        definition = LoadMovieDefinition(environment, location, flags, nullptr, arena);
    }
    environment->Release();
    return definition;
}

QvxCacheKey QvxLoaderCore::MakeMovieKey(QvxLoadEnvironment* environment, const char* url, uint32_t flags)
{
    QvxFileOpener* opener = environment->GetFileOpener();
    QvxBindConfig* config = environment->GetBindConfig();
    QvxImageMaker* creator = config ? config->GetImageMaker() : nullptr;
    // The same rule as QvxLoadProcess::ImageCreatorFor: a creator that keeps image data, or that
    // flag 0x80 turns off, makes no image holders during the load. It is left out of the key, so
    // loads that differ only in such a creator share one movie data.
    if (creator && (creator->KeepsImageData() || (flags & kFlagNoImageCreator)))
        creator = nullptr;
    // As part of the key, the modification time makes a changed file miss the old cache entry and
    // be read anew. Without an opener it is 0.
    int64_t modified = opener ? opener->GetFileModifyTime(url) : 0;
    return QvxCacheKey::MakeMovieKey(url, modified, opener, creator, config ? config->GetPreTessellation() : nullptr);
}

// Opens the file and classifies it; the QvxMovieData object itself is made by CreateMovieData. On
// success `out` holds the file reference for the caller to release. On failure no file is left
// open, `out` is unchanged and `error` has the text for the log and the cache slot.
bool QvxLoaderCore::MakeMovieData(const char* url, QvxLoadEnvironment* environment, uint32_t flags,
                                  OpenedMovie* out, VString* error)
{
    VFile* file = environment->OpenSourceFile(url, flags);
    if (!file)
    {
        *error = VString("QvxLoader failed to open \"", url, "\"\n");
        return false;
    }
    uint32_t format = DetectFileFormat(file);
    // Stays 0 for a format this load does not accept. A PNG file without flag 0x10000 therefore
    // ends in the same unknown-format error as unrecognised data.
    uint32_t kind = 0;
    switch (format)
    {
    case kQvxFormatSWF:
        if (flags & kFlagExportedOnly)
        {
            *error = VString("Error loading SWF file \"", url, "\" - QVX file format expected\n");
            file->Release();
            return false;
        }
        kind = QvxMovieData::kMovieFile;
        break;
    case kQvxFormatExported:
        kind = QvxMovieData::kMovieFile;
        break;
    case kQvxFormatJPEG:
    case kQvxFormatPNG:
    case kQvxFormatTGA:
    case kQvxFormatDDS:
        if (flags & kFlagImageFiles)
            kind = QvxMovieData::kImageFile;
        break;
    default:
        break;
    }
    if (kind == 0)
    {
        if (format == kQvxFormatUnknown && IsLzmaMovie(file))
            *error = VString("Error loading SWF file \"", url, "\" - LZMA-compressed SWF files (ZWS) are not supported\n");
        else
            *error = VString("Unknown file format at URL \"", url, "\"\n");
        file->Release();
        return false;
    }
    out->file = file;
    out->kind = kind;
    out->format = format;
    return true;
}

// What LoadMovieDefinition holds while it works on a movie.
struct QvxLoaderCore::MovieLoad
{
    QvxMovieData* movie = nullptr;
    QvxMovieDefinition* definition = nullptr;
    QvxBindProcess* bindProcess = nullptr;
    QvxLoadProcess* loadProcess = nullptr;
    // Holds a file only when this load made the movie data; for a movie from the cache it stays
    // empty.
    OpenedMovie opened;
    // The cache slot of a movie this load makes.
    QvxCacheLoadSlot* slot = nullptr;
    // Set when this load made the movie data (and so reads the file).
    bool createdData = false;
    // Set when BindMovieDefinition made the definition, as opposed to finding one in the cache
    // that another load made.
    bool definitionMadeHere = false;
};

// Gets the movie data, then the definition, and only then runs the load. The definition goes to
// the caller with one reference; the references to the movie data, the two processes and the file
// are dropped on the way out.
QvxMovieDefinition* QvxLoaderCore::LoadMovieDefinition(QvxLoadEnvironment* environment,
                                                       const QvxFileLocation& location, uint32_t flags,
                                                       const QvxImportStack* stack, uint32_t arena)
{
    QvxResourceTable* table = environment ? environment->GetResourceTable() : nullptr;
    QvxBindConfig* config = environment ? environment->GetBindConfig() : nullptr;
    if (!table || !config)
        return nullptr;
    QvxLogState* log = environment->GetLog();
    VString url = environment->MakeUrl(location);
    // A name the read rule refused has no URL; the rule said why.
    if (url.IsEmpty() && location.url && *location.url)
        return nullptr;
    // With image packing the movie is loaded completely in this thread and bound once afterwards.
    // The flags change before the key is made, so all later steps work with the same word.
    if (config->GetImagePacking())
        flags |= kFlagRunNow | kFlagBindAtEnd;

    QvxCacheKey key = MakeMovieKey(environment, url.ToCStr(), flags);
    QvxCacheLookup lookup;
    QvxCacheLookup::State state = table->BeginLookup(key, &lookup);
    // Neither state offers a slot to fill or a resource to wait for, so both end the load.
    if (state == QvxCacheLookup::kFailed || state == QvxCacheLookup::kNone)
    {
        QvxLogState::LogError(log, "Error: QvxLoader - out of memory for \"%s\"\n", url.ToCStr());
        return nullptr;
    }

    MovieLoad load;
    // Another load has this slot, or has already filled it. Only the load that got kNewSlot may
    // settle it; the wait here ends with that load's Resolve or Fail, and after a Fail its error
    // text is logged for this load too.
    if (state != QvxCacheLookup::kNewSlot)
    {
        load.movie = static_cast<QvxMovieData*>(lookup.WaitForResource());
        if (!load.movie)
        {
            VString text = lookup.ErrorText();
            QvxLogState::LogError(log, "Error: %s", text.ToCStr());
            return nullptr;
        }
    }
    else
    {
        load.slot = lookup.Slot();
        if (!CreateMovieData(environment, key, url.ToCStr(), flags, stack, arena, &load))
            return nullptr;
    }

    // CreateMovieData has already made the definition when binding comes before loading. This step
    // serves movies from the cache, image files and loads with 0x10 but without 0x20.
    if (!load.definition)
    {
        // An image file gets no bind process; its bind state is set by ImageLoadTask or by
        // RunMovieLoad.
        const bool isMovie = load.movie->GetKind() == QvxMovieData::kMovieFile;
        load.definition = BindMovieDefinition(environment, load.movie, flags, isMovie ? &load.bindProcess : nullptr,
                                              stack, arena, &load.definitionMadeHere);
        if (!load.definition)
        {
            ReleaseIf(load.loadProcess);
            load.movie->Release();
            ReleaseIf(load.opened.file);
            return nullptr;
        }
    }

    const bool failed = !RunMovieLoad(environment, url.ToCStr(), flags, &load);
    // A queued task holds references of its own, so these can go even while the load is still
    // running.
    ReleaseIf(load.loadProcess);
    ReleaseIf(load.opened.file);
    load.movie->Release();

    if (failed)
    {
        ReleaseIf(load.bindProcess);
        load.definition->Release();
        return nullptr;
    }
    QvxMovieDefinition* result = CheckImportRecursion(load.definition, load.bindProcess, environment, flags, stack);
    ReleaseIf(load.bindProcess);
    return result;
}

bool QvxLoaderCore::CreateMovieData(QvxLoadEnvironment* environment, const QvxCacheKey& key, const char* url,
                                    uint32_t flags, const QvxImportStack* stack, uint32_t arena, MovieLoad* load)
{
    QvxCacheLoadSlot* slot = load->slot;
    QvxLogState* log = environment->GetLog();
    // No flags give true, 0x10 alone gives false, and 0x30 gives true again, because 0x20
    // overrides the bind-at-end flag here.
    const bool bindBeforeLoad = (flags & kFlagDefinitionFirst) || !(flags & kFlagBindAtEnd);
    VString error;
    OpenedMovie& opened = load->opened;
    if (!MakeMovieData(url, environment, flags, &opened, &error))
    {
        // A file that cannot be opened is not reported in quiet loads.
        if (!(flags & kFlagQuiet) || opened.file)
            QvxLogState::LogError(log, "%s", error.ToCStr());
        // This and the later failure exits settle the slot before returning; otherwise loads
        // waiting for the same key would stay in WaitForResource.
        slot->Fail(error.ToCStr());
        return false;
    }
    QvxMovieData* movie = new QvxMovieData(key, opened.kind, url, nullptr, (flags & kFlagSeparateAccounting) != 0,
                                           arena);
    // Turns movie data without load data into the null case, so that one branch below reports
    // both.
    if (movie && !movie->LoadData())
    {
        movie->Release();
        movie = nullptr;
    }
    VString failure("Failed to load SWF file \"", url, "\"\n");
    if (!movie)
    {
        QvxLogState::LogError(log, "%s", failure.ToCStr());
        slot->Fail(failure.ToCStr());
        opened.file->Release();
        return false;
    }
    environment->SetBaseDirectory(url);
    if (opened.kind == QvxMovieData::kMovieFile)
    {
        QvxLoadProcess* loadProcess = new QvxLoadProcess(movie, environment, flags);
        // The header is read in the calling thread, also when the tags are read by a task later. A
        // file with a bad header thus fails at once, before the movie can be handed to other
        // loads.
        if (!loadProcess || !loadProcess->ReadHeader(opened.file))
        {
            QvxLogState::LogError(log, "%s", failure.ToCStr());
            slot->Fail(failure.ToCStr());
            ReleaseIf(loadProcess);
            movie->Release();
            opened.file->Release();
            return false;
        }
        if (bindBeforeLoad)
        {
            load->definition = BindMovieDefinition(environment, movie, flags, &load->bindProcess, stack, arena,
                                                   &load->definitionMadeHere);
            if (!load->definition)
            {
                // A movie that will never be read must not stay in the cache as if it were.
                slot->Fail(failure.ToCStr());
                loadProcess->Release();
                movie->Release();
                opened.file->Release();
                return false;
            }
        }
        load->loadProcess = loadProcess;
    }
    // Waiting loads receive the movie from here on, so the steps that can still fail the slot, the
    // header and an early definition, come before it.
    slot->Resolve(movie);
    load->movie = movie;
    load->createdData = true;
    return true;
}

// False means that the definition must not be returned. For a movie file the answer is true even
// if the load is still running or fails later; that outcome reaches the caller through the bind
// state on which CheckImportRecursion waits.
bool QvxLoaderCore::RunMovieLoad(QvxLoadEnvironment* environment, const char* url, uint32_t flags, MovieLoad* load)
{
    QvxMovieData* movie = load->movie;
    QvxMovieDefinition* definition = load->definition;
    if (movie->GetKind() == QvxMovieData::kImageFile)
    {
        if (load->createdData)
            return LoadImageFile(environment, movie, definition, load->opened, url, flags);
        // A definition found in the cache is completed by the load that made it, so nothing is
        // left to do.
        if (!load->definitionMadeHere)
            return true;
        // The image was read by the load that made the movie data; a definition for other
        // bind states only needs to know that it is complete.
        movie->LoadData()->AwaitLoadEnd();
        bool loaded = movie->LoadData()->GetLoadState() == QvxMovieLoadData::kFinished;
        definition->SetBindProgress(movie->LoadedFrameCount(), movie->LoadData()->Header().fileLength);
        definition->SetBindState(loaded ? kQvxBindBound | kQvxBindFirstFrame | kQvxBindAllFrames
                                        : uint32_t(kQvxBindFailed));
        definition->BindData()->MarkDone();
        return loaded;
    }
    // Only the load that made the movie data reads the file; a second reader would publish the
    // same frames again.
    if (!load->createdData)
        return true;
    // With 0x10 or 0x20 the task gets no binder and only reads the movie; the binding is then left
    // to the bind process that CheckImportRecursion starts.
    QvxBindProcess* binder = (flags & (kFlagBindAtEnd | kFlagDefinitionFirst)) ? nullptr : load->bindProcess;
    MovieLoadTask* task = new MovieLoadTask(this, environment, load->loadProcess, binder);
    if (task)
    {
        // SubmitTask is not even tried with 0x01. When it answers false the load runs here, so the
        // movie is read in either case.
        if ((flags & kFlagRunNow) || !SubmitTask(environment, task))
            task->Run();
        task->Release();
    }
    else
    {
        // Without a task the load still has to run.
        load->loadProcess->ReadFrames(nullptr);
    }
    return true;
}

// Finds or makes the definition for this movie under the environment's bind states, and gives the
// caller one reference either way. A null `bindProcess` asks for a definition without a bind
// process; otherwise it is filled only when this call made the definition.
QvxMovieDefinition* QvxLoaderCore::BindMovieDefinition(QvxLoadEnvironment* environment, QvxMovieData* movie,
                                                       uint32_t flags, QvxBindProcess** bindProcess,
                                                       const QvxImportStack* stack, uint32_t arena,
                                                       bool* madeHere)
{
    *madeHere = false;
    QvxLogState* log = environment->GetLog();
    QvxBindConfig* config = environment->GetBindConfig();
    VRefCounted* states[QvxCacheKey::kBindStateCount] = {};
    config->CopyStates(states);
    // The bind states are part of the key, so one movie used with two sets of states gets two
    // definitions while its movie data stays shared.
    QvxCacheKey key = QvxCacheKey::MakeDefinitionKey(movie, states);

    QvxCacheLookup lookup;
    QvxCacheLookup::State state = environment->GetResourceTable()->BeginLookup(key, &lookup);
    const char* url = movie->LoadData() ? movie->LoadData()->Url().ToCStr() : "";
    if (state == QvxCacheLookup::kNewSlot)
    {
        QvxMovieDefinition* definition =
            new QvxMovieDefinition(movie, config, this, flags, this, VMemory::GlobalHeap, false, arena);
        QvxBindProcess* process = nullptr;
        bool made = definition && definition->IsValid();
        if (made && bindProcess)
        {
            process = new QvxBindProcess(environment, definition, stack);
            made = process && process->IsValid();
        }
        // An incomplete definition does not reach the cache: the slot is failed with the text, and
        // both objects, either of which may be null, are released.
        if (!made)
        {
            VString failure("Failed to bind SWF file \"", url, "\"\n");
            QvxLogState::LogError(log, "%s", failure.ToCStr());
            lookup.Slot()->Fail(failure.ToCStr());
            ReleaseIf(process);
            ReleaseIf(definition);
            return nullptr;
        }
        // The definition is published before it is bound. A load that gets it from the cache can
        // wait on its bind state just as this one does.
        lookup.Slot()->Resolve(definition);
        if (bindProcess)
            *bindProcess = process;
        *madeHere = true;
        return definition;
    }
    if (state == QvxCacheLookup::kFailed || state == QvxCacheLookup::kNone)
    {
        QvxLogState::LogError(log, "Error: QvxLoader - out of memory for \"%s\"\n", url);
        return nullptr;
    }
    // `bindProcess` stays untouched on this path, so CheckImportRecursion does not start a second
    // binding for a definition that another load made.
    auto definition = static_cast<QvxMovieDefinition*>(lookup.WaitForResource());
    if (!definition)
    {
        VString text = lookup.ErrorText();
        QvxLogState::LogError(log, "Error: %s", text.ToCStr());
    }
    return definition;
}

// Starts the binding, looks for an import cycle and then waits as far as the flags ask. It takes
// over the caller's reference to the definition: either the definition comes back with it, or it
// is released and the answer is null.
QvxMovieDefinition* QvxLoaderCore::CheckImportRecursion(QvxMovieDefinition* definition,
                                                        QvxBindProcess* bindProcess,
                                                        QvxLoadEnvironment* environment, uint32_t flags,
                                                        const QvxImportStack* stack)
{
    // The bind process is null for image files and for definitions from the cache. With 0x01, or
    // when no manager takes it, the binding runs to its end here before the stack is searched.
    if (bindProcess && ((flags & kFlagRunNow) || !SubmitTask(environment, bindProcess)))
        bindProcess->Run();

    // A match is an error only when more entries follow it. With the stack A, B a load of A is
    // refused, while a load of B matches the last entry and returns at once. That return skips the
    // waits below, which would be waiting for a binding that is still in progress.
    for (const QvxImportStack* node = stack; node; node = node->next)
    {
        if (node->definition != definition)
            continue;
        // A movie that imports itself is the innermost entry: it is being bound already.
        if (!node->next)
            return definition;
        // Lists one URL per line in stack order and ends with the movie that closed the cycle:
        // stack A, B and definition A give A, B, A.
        VString chain;
        for (const QvxImportStack* entry = stack; entry; entry = entry->next)
        {
            chain += entry->definition ? entry->definition->SourceUrl() : "";
            chain += "\n";
        }
        chain += definition->SourceUrl();
        chain += "\n";
        QvxLogState::LogError(environment->GetLog(), "Error: Recursive import detected. Import stack:\n%s",
                              chain.ToCStr());
        definition->Release();
        return nullptr;
    }

    // 0x01 takes precedence over 0x02, so with both set the wait is for all frames. With neither,
    // the definition is returned while its binding may still be going on, and the caller has to
    // watch the bind state itself.
    if (flags & kFlagRunNow)
    {
        if (!definition->AwaitBindState(kQvxBindAllFrames))
        {
            definition->Release();
            return nullptr;
        }
    }
    else if (flags & kFlagWaitFirstFrame)
    {
        if (!definition->AwaitBindState(kQvxBindFirstFrame))
        {
            definition->Release();
            return nullptr;
        }
    }
    return definition;
}

bool QvxLoaderCore::LoadImageFile(QvxLoadEnvironment* environment, QvxMovieData* movie,
                                  QvxMovieDefinition* definition, const OpenedMovie& opened, const char* url,
                                  uint32_t flags)
{
    VFile* file = opened.file;
    uint32_t format = opened.format;
    bool reopened = false;
    // A missing or closed file is opened again. The format is then taken from the new file, and
    // the load stops if that file is no longer accepted as an image.
    if (!file || !file->IsOpen())
    {
        OpenedMovie again;
        VString error;
        if (!MakeMovieData(url, environment, flags, &again, &error) || again.kind != QvxMovieData::kImageFile)
        {
            QvxLogState::LogError(environment->GetLog(), "%s", error.ToCStr());
            ReleaseIf(again.file);
            return false;
        }
        file = again.file;
        format = again.format;
        reopened = true;
    }
    auto task = new ImageLoadTask(this, environment, movie, definition, file, format);
    // The task has its own reference by now. The file in `opened` is released by
    // LoadMovieDefinition, so only a file reopened here is released here.
    if (reopened)
        file->Release();
    if (!task)
        return false;
    // Stays true for a submitted task, whose result is not known yet. With 0x01 or 0x10, or when
    // no manager takes the task, it runs here and its real result is returned.
    bool produced = true;
    if ((flags & (kFlagRunNow | kFlagBindAtEnd)) || !SubmitTask(environment, task))
    {
        task->Run();
        produced = task->Produced();
    }
    task->Release();
    return produced;
}

// ---------------------------------------------------------------------------------------
// Header information

bool QvxLoaderCore::ReadMovieInfo(const char* url, QvxMovieInfo* info, bool countTags, uint32_t flags)
{
    if (!info)
        return false;
    *info = QvxMovieInfo();
    QvxLoadEnvironment* environment = new QvxLoadEnvironment(this, m_table);
    if (!environment)
        return false;
    bool ok = false;
    if (environment->GetResourceTable())
    {
        QvxFileLocation location;
        location.url = url;
        VString fullUrl = environment->MakeUrl(location);
        QvxCacheKey key = MakeMovieKey(environment, fullUrl.ToCStr(), flags);
        // A movie already in the cache answers from its load data without the file being opened.
        // Otherwise the file is opened just for its header, and no cache entry is made.
        auto movie = static_cast<QvxMovieData*>(environment->GetResourceTable()->FindResource(key));
        if (movie)
        {
            if (QvxMovieLoadData* data = movie->LoadData())
            {
                Qvx_FillMovieInfo(info, data->Header());
                if (countTags)
                    info->tagCount = data->TagCount();
                ok = true;
            }
            movie->Release();
        }
        else if (VFile* file = environment->OpenSourceFile(fullUrl.ToCStr(), flags & ~kFlagQuiet))
        {
            QvxStream stream(static_cast<VFile*>(nullptr), nullptr, nullptr);
            QvxHeaderReadRecord record;
            record.stream = &stream;
            record.file = file;
            record.log = environment->GetLog();
            record.zlib = environment->GetZlibState();
            record.parseOptions = environment->GetParseOptions();
            record.trace = false;
            if (ReadHeader(&record))
            {
                Qvx_FillMovieInfo(info, record.header);
                if (countTags)
                {
                    uint32_t count = 0;
                    // Walks the tags by opening and leaving each one, without handing it to a tag
                    // loader.
                    while (stream.Tell() < record.tagStreamEnd)
                    {
                        stream.ClearPastEnd();
                        int64_t before = stream.Tell();
                        stream.OpenTag();
                        // Taken before LeaveTag, so it tells whether the tag's header was cut off
                        // and not whether its body runs past the end. ClearPastEnd at the top of
                        // the round keeps an earlier tag's state out of it.
                        bool pastEnd = stream.IsPastEnd();
                        stream.LeaveTag();
                        // A header cut off by the end of the data, or a tag that does not
                        // move the stream on, ends the count.
                        if (pastEnd || stream.Tell() <= before)
                            break;
                        ++count;
                    }
                    info->tagCount = count;
                }
                ok = true;
            }
            // The stream is closed before the file it reads from loses this reference.
            stream.Close();
            file->Release();
        }
    }
    environment->Release();
    return ok;
}
