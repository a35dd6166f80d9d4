#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/text/VString.h"
#include "kernel/thread/VLock.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/states/QvxStateSet.h"

class QvxBindProcess;
class QvxLoadEnvironment;
class QvxLoaderTask;
class QvxMovieData;
class QvxMovieDefinition;
class QvxResourceCache;
class QvxResourceTable;
class QvxStream;
class VFile;
struct QvxFileLocation;
struct QvxHeaderReadRecord;
struct QvxMovieInfo;
struct VarArerazerInfo;

// One entry of the chain of movies whose binding is loading an import right now, from
// the outermost to the innermost. Entries live on the stacks of the threads that bind.
struct QvxImportStack
{
    QvxMovieDefinition* definition = nullptr;
    const QvxImportStack* next = nullptr;
};

// The working part of a loader: its store of states, the table of the resource cache in
// which loaded movies and bound definitions are shared, and the list of load tasks in
// progress. It opens a movie file, recognises its format, reads and checks its header,
// makes the movie data, starts its load process, binds its definition and decides, by the
// load flags, what runs in the calling thread and what is waited for. Movie definitions
// and load tasks hold it, so it may outlive the loader that made it.
class QvxLoaderCore : public QvxStateSet
{
public:
    // Holds a reference on the cache's table; puts the default states into its store.
    QvxLoaderCore(QvxResourceCache* cache, bool separateAccounting);

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Returns the count left; 0 means the core has been destroyed.
    int32_t Release();

    QvxStateSet* StateStore() override { return &m_store; }
    // The cache's table; null when the cache could not make one.
    QvxResourceTable* Table() const { return m_table; }
    bool SeparateAccounting() const { return m_separateAccounting; }

    // --- Loading -------------------------------------------------------------------------
    // The bound definition of a movie file (one reference for the caller), or null with
    // the reason logged. Under the SDK's own URL rule and file opener its imports (and
    // theirs) are read only from its directory and below, as the scripts of a played movie
    // read (QvxReadConfinement), unless SetImportReadsConfined(false) widened that to any
    // regular file.
    QvxMovieDefinition* LoadMovie(const char* url, uint32_t flags, uint32_t arena);
    void SetImportReadsConfined(bool confined) { m_importReadsConfined = confined; }
    bool AreImportReadsConfined() const { return m_importReadsConfined; }
    // The load by file location, with the states of `environment`; `stack` lists the
    // movies whose binding asks for this one (null for a load of the host's).
    QvxMovieDefinition* LoadMovieDefinition(QvxLoadEnvironment* environment, const QvxFileLocation& location,
                                            uint32_t flags, const QvxImportStack* stack, uint32_t arena);
    // The header values of a movie file, from the cache when the movie is loaded, else
    // from the file; with `countTags` the tags are counted as well.
    bool ReadMovieInfo(const char* url, QvxMovieInfo* info, bool countTags, uint32_t flags);

    // The movie file header functions of the loader.
    static uint32_t DetectFileFormat(VFile* file);
    static bool ReadHeader(QvxHeaderReadRecord* record);
    static void ReadExporterInfo(QvxStream* stream, uint32_t tagCode, VarArerazerInfo* info);

    // --- Tasks ---------------------------------------------------------------------------
    void LinkTask(QvxLoaderTask* task);
    void UnlinkTask(QvxLoaderTask* task);
    uint32_t TaskCount();
    // The loader goes: every task still listed leaves the list and is handed to the task
    // manager's Abandon.
    void AbandonTasks();
    // Whether the task manager of the environment took the task.
    static bool SubmitTask(QvxLoadEnvironment* environment, QvxLoaderTask* task);

protected:
    ~QvxLoaderCore() override;

private:
    // The file of a movie as MakeMovieData opened it.
    struct OpenedMovie
    {
        VFile* file = nullptr;
        uint32_t kind = 0;
        uint32_t format = 0;
    };

    QvxCacheKey MakeMovieKey(QvxLoadEnvironment* environment, const char* url, uint32_t flags);
    bool MakeMovieData(const char* url, QvxLoadEnvironment* environment, uint32_t flags, OpenedMovie* out,
                       VString* error);
    QvxMovieDefinition* BindMovieDefinition(QvxLoadEnvironment* environment, QvxMovieData* movie, uint32_t flags,
                                            QvxBindProcess** bindProcess, const QvxImportStack* stack,
                                            uint32_t arena, bool* madeHere);
    QvxMovieDefinition* CheckImportRecursion(QvxMovieDefinition* definition, QvxBindProcess* bindProcess,
                                             QvxLoadEnvironment* environment, uint32_t flags,
                                             const QvxImportStack* stack);
    // The steps of LoadMovieDefinition. CreateMovieData opens and registers the movie of
    // a new cache slot (failing the slot when it cannot); RunMovieLoad reads what this
    // load has to read, false when the movie came out failed.
    struct MovieLoad;
    bool CreateMovieData(QvxLoadEnvironment* environment, const QvxCacheKey& key, const char* url, uint32_t flags,
                         const QvxImportStack* stack, uint32_t arena, MovieLoad* load);
    bool RunMovieLoad(QvxLoadEnvironment* environment, const char* url, uint32_t flags, MovieLoad* load);
    // Loads a plain image file into its one-frame movie; false when no image came of it.
    bool LoadImageFile(QvxLoadEnvironment* environment, QvxMovieData* movie, QvxMovieDefinition* definition,
                       const OpenedMovie& opened, const char* url, uint32_t flags);

    std::atomic<int32_t> m_refCount{1};
    QvxStateStore m_store;
    QvxResourceTable* m_table = nullptr;
    bool m_separateAccounting;
    bool m_importReadsConfined = true;

    VLock m_taskLock;
    QvxLoaderTask* m_firstTask = nullptr;
    uint32_t m_taskCount = 0;
};
