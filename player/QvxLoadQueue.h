#pragma once

// The movie root's load queue. Scripts ask for movies, images and variables by URL
// (loadMovie, loadMovieNum, unloadMovie, loadVariables, MovieClipLoader.loadClip,
// LoadVars.load); the root never loads while a script runs, so each request is queued
// here. With a task manager (state 23) the file work of a request runs as a job on the
// host's threads and only its result is applied on the movie thread; without one, and
// always for "img://" and "imgps://" images and for unloads, the request waits in the
// pending list and is carried out after the next frame. Results are applied in the order
// the requests were made, never out of order, followed by the MovieClipLoader callbacks.
// A movie's URL may carry a query ("child.swf?a=1&b=2"): the file is read from the part
// before the '?', and the query's pairs, decoded as a variables file is, are set on the
// loaded movie's root before its first frame runs.

#include <atomic>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/text/VString.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoaderTask.h"
#include "script/vm/values/VASVariant.h"

class QvxCharacterPathRef;
class QvxCssLoader;
class QvxFileOpener;
class VASScriptObject;
class QvxLoadEnvironment;
class QvxLogState;
class QvxMovieDefinition;
class QvxMovieRoot;
class QvxScriptCharacter;
class QvxSprite;
class VASRunContext;
class VFile;

// One queued request.
struct QvxLoadRequest : public VHeapObject
{
    enum : uint32_t
    {
        kKindCharacter = 0,  // a movie into a character
        kKindLevel = 2,      // the target is a level
        kKindVariables = 4,  // variables instead of a movie
        kKindStyleSheet = 0x10,  // a style sheet's CSS file
    };

    ~QvxLoadRequest() override;

    QvxLoadRequest* next = nullptr;
    uint32_t kind = kKindCharacter;
    uint32_t method = 0;
    VString url;          // empty: unload
    int32_t level = -1;   // -1 when the target is a character
    bool quiet = false;   // no "Error loading URL" message
    QvxCharacterPathRef* target = nullptr;  // counted; null for level requests
    VASVariant listener;  // the MovieClipLoader of loadClip, else undefined
    VASVariant loadVars;  // the LoadVars object of LoadVars.load, else undefined
    VASVariant styleSheet;           // the StyleSheet object of StyleSheet.load, else undefined
    QvxCssLoader* cssLoader = nullptr;  // counted, for style-sheet requests
    uint32_t sequence = 0xFFFFFFFFu;
    bool cancelled = false;  // superseded: a later request for the same place came first
};

// The loader of a style sheet's CSS file (StyleSheet.load): the text classes implement
// it. Load reads the file (on a task manager's thread when there is one, touching only
// the loader itself); Apply parses what was read into the StyleSheet object and reports
// onLoad, on the movie thread. A superseded load is never applied.
class QvxCssLoader : public VRefCounted
{
public:
    virtual void Load(const char* url, QvxFileOpener* opener) = 0;
    virtual void Apply(VASRunContext& ctx, VASScriptObject* styleSheet) = 0;
};

// How the load queue reports to a MovieClipLoader: the event name ("onLoadStart",
// "onLoadProgress", "onLoadComplete", "onLoadInit", "onLoadError") and its arguments
// (the target first). The MovieClipLoader class installs it; without one nothing is
// reported.
using QvxLoadListenerNotifier = void (*)(VASRunContext& ctx, const VASVariant& listener, const char* event,
                                         const VASVariant* args, uint32_t count);

class QvxLoadJobTasks;

// The file work of one request on a task manager's thread. It touches only its own
// fields and the loader; the movie thread reads its results only after it saw the
// result flag, which the job stores after them (release) and the movie thread loads
// with acquire.
//
// A movie job publishes its definition as soon as the loader has made it and then reads
// the rest of the file on the same thread (the load's own tasks are handed to the job,
// not to the host), so the movie thread sees the bytes and frames arrive and a
// MovieClipLoader hears progress while the file loads.
class QvxLoadJob : public QvxLoaderTask
{
public:
    QvxLoadJob(QvxLoaderCore* core, QvxLoadEnvironment* environment, bool variables, const VString& url,
               const VString& alternativeUrl, uint32_t loadFlags, QvxCssLoader* cssLoader = nullptr);

    void Run() override;
    void Abandon(bool cancel) override;

    // Loads the movie through `loadEnvironment`, whose task manager is `tasks`: the job
    // runs what the loader hands it after publishing the definition. Both counted.
    void LoadOnOwnThread(QvxLoadEnvironment* loadEnvironment, QvxLoadJobTasks* tasks);

    // The results can be read (the definition may still be loading).
    bool HasResult() const { return m_state.load(std::memory_order_acquire) >= kPublished; }
    // The job has finished with everything it touches.
    bool IsDone() const { return m_state.load(std::memory_order_acquire) == kDone; }
    // Results, valid once HasResult.
    QvxMovieDefinition* GetDefinition() const { return m_definition; }
    bool HasText() const { return m_textRead; }
    const VString& GetText() const { return m_text; }
    uint64_t GetByteCount() const { return m_byteCount; }

protected:
    ~QvxLoadJob() override;

private:
    enum : int
    {
        kQueued = 0,
        kRunning = 1,
        kPublished = 2,
        kDone = 3,
    };

    bool m_variables;
    QvxLoadEnvironment* m_loadEnvironment = nullptr;  // counted; the movie's own load
    QvxLoadJobTasks* m_ownTasks = nullptr;            // counted
    QvxCssLoader* m_cssLoader;  // counted; set for a style sheet
    VString m_url;
    VString m_alternativeUrl;
    uint32_t m_loadFlags;
    QvxMovieDefinition* m_definition = nullptr;
    VString m_text;
    bool m_textRead = false;
    uint64_t m_byteCount = 0;
    std::atomic<int> m_state{kQueued};
};

// A request handed to the task manager: the request and its job, kept in queue order.
struct QvxLoadTask : public VHeapObject
{
    ~QvxLoadTask() override;

    QvxLoadRequest* request = nullptr;
    QvxLoadJob* job = nullptr;  // counted
    // A movie's progress while it loads: its sprite is in place, its first frame ran (or
    // is the init's to run), the init was reported, the bytes last reported.
    bool placed = false;
    bool firstFrameRan = false;
    bool initDone = false;
    uint64_t reportedBytes = 0;
};

// What the loads of one Advance may take: bytes of files read and time spent reading,
// decoding and installing them (0: no limit of that kind). The first load of an Advance
// always runs, so that every load is carried out in the end.
struct QvxLoadBudget
{
    uint64_t bytesPerAdvance = 0;
    uint64_t microsecondsPerAdvance = 0;
    uint64_t bytes = 0;
    uint64_t microseconds = 0;
    uint32_t loads = 0;

    void Renew()
    {
        bytes = 0;
        microseconds = 0;
        loads = 0;
    }
    void Spend(uint64_t byteCount, uint64_t time)
    {
        bytes += byteCount;
        microseconds += time;
        ++loads;
    }
    bool IsSpent() const
    {
        return loads > 0 && ((bytesPerAdvance > 0 && bytes >= bytesPerAdvance) ||
                             (microsecondsPerAdvance > 0 && microseconds >= microsecondsPerAdvance));
    }
};

// The root's pending list and task list. At most the root's load cap of requests wait in
// them together; each Advance carries out as many as its load budget allows, oldest
// first, and the rest wait for the next.
class QvxLoadQueue : public VHeapObject
{
public:
    // The character id of every level's root sprite.
    static constexpr uint32_t kLevelSpriteId = 0x40000;
    // Load flags of a movie the queue loads: plain image files become one-frame movies.
    static constexpr uint32_t kMovieLoadFlags = kQvxLoadRunNow | kQvxLoadImageFiles;

    explicit QvxLoadQueue(QvxMovieRoot* root) : m_root(root) {}
    ~QvxLoadQueue() override;

    static void InstallListenerNotifier(QvxLoadListenerNotifier notifier);

    // Whether one more request may wait (fewer than `limit` wait, 0: no cap); a refused
    // one is counted for ReportRefusals.
    bool Admit(uint32_t limit);
    // Logs the number of requests refused since the last report, if any, to `log`.
    void ReportRefusals(QvxLogState* log);
    uint32_t WaitingCount() const { return m_pendingCount + m_tasks.Size(); }
    // A whole budget for the next Advance.
    QvxLoadBudget& Budget() { return m_budget; }

    // An unload (empty URL) marks the movie requests of the same level or character still
    // waiting before it cancelled: they report their start and load nothing.
    void AppendPendingRequest(QvxLoadRequest* request);
    // Makes the task and hands its job to the task manager; false (the request freed)
    // when it could not.
    bool AddLoadTask(QvxLoadRequest* request, QvxLoadEnvironment* environment, const VString& url,
                     const VString& alternativeUrl, uint32_t loadFlags);
    // Carries out the pending requests and applies the finished tasks, in order, while
    // the budget lasts and the scripts may run (their callbacks would be lost otherwise).
    void ProcessPendingEntries();
    void CancelAll();
    uint32_t PendingCount() const { return m_pendingCount; }
    uint32_t TaskCount() const { return m_tasks.Size(); }

    // Carries out a movie request now (load, or unload for an empty URL).
    void ProcessLoadMovieEntry(QvxLoadRequest* request, QvxLoadEnvironment* environment);
    void LoadVariablesNow(QvxLoadRequest* request, QvxLoadEnvironment* environment);
    void LoadStyleSheetNow(QvxLoadRequest* request, QvxLoadEnvironment* environment);
    // Applies decoded variables text (null: the read failed) of `size` bytes.
    void ApplyLoadedVariables(QvxLoadRequest* request, const char* text, uint64_t size);

    void Notify(const QvxLoadRequest* request, const char* event, VASScriptTarget* target, const VASVariant* extra,
                uint32_t extraCount);

private:
    // A pending movie request an unload after it superseded.
    void AbandonCancelledLoad(QvxLoadRequest* request);
    // True when the task is finished (applied or dropped).
    bool UpdateTask(QvxLoadTask* task);
    // A movie task's steps while its file loads; true when finished.
    bool UpdateMovieTask(QvxLoadTask* task);
    // Puts a loaded movie in the request's place; the new sprite, or null. With `report`
    // the listener hears the whole load at once (the movie is complete).
    QvxSprite* PlaceMovie(QvxLoadRequest* request, QvxMovieDefinition* definition, uint64_t byteCount,
                          bool report = true);
    // The loading movie's sprite where the request put it, or null when it went.
    QvxSprite* FindPlacedMovie(const QvxLoadRequest* request, const QvxMovieDefinition* definition);
    // Starts the loaded movie (its first frame, when not run yet) and reports onLoadInit.
    void RunLoadedInit(QvxLoadTask* task, QvxSprite* sprite);
    void LoadFailed(QvxLoadRequest* request, VASScriptTarget* target, const char* error);

    // Whether the next request may be carried out in this Advance.
    bool MayLoadNow() const;

    QvxMovieRoot* m_root;
    QvxLoadRequest* m_pendingHead = nullptr;
    QvxLoadRequest* m_pendingTail = nullptr;
    uint32_t m_pendingCount = 0;
    uint32_t m_counter = 0;
    VArray<QvxLoadTask*> m_tasks;
    QvxLoadBudget m_budget;
    // Bytes of files the request being carried out read.
    uint64_t m_bytesRead = 0;
    // Requests refused since the last report, and the cap that refused them.
    uint32_t m_refused = 0;
    uint32_t m_refusingLimit = 0;
};

// Whether the URL names a user image: "img://" (smoothed) or "imgps://" (not smoothed),
// compared without regard to case; `smoothing` tells which.
bool Qvx_IsImageUrl(const char* url, bool* smoothing);
// The URL tried first when the movie being replaced is an exported file: a URL longer
// than 4 bytes ending in ".swf" (any case) with ".qvx" in its place; empty otherwise.
VString Qvx_ExportedAlternativeUrl(const char* url);
// The query of a URL: what follows its first '?' (null without one).
const char* Qvx_UrlQuery(const char* url);
// The URL without its query: the file a movie is read from.
VString Qvx_UrlFilePart(const char* url);
// The level a path designates: a decimal number, or "_level" followed by digits ("level"
// without regard to case unless `caseSensitive`). -1 when the text is not a level
// designator; `rest` (may be null) gets what follows the digits.
int Qvx_ParseLevelNumber(const char* text, const char** rest, bool caseSensitive);
// Reads a whole variables file as UTF-8: a UTF-16 byte-order mark (either order) makes
// the rest UTF-16 (an odd last byte is dropped), a UTF-8 mark is skipped; without a mark,
// UTF-8 is taken as it is and anything else read as Windows-1252 (Latin-1 but for
// 0x80-0x9F). The text ends at the first NUL. False when the file cannot be read.
bool Qvx_ReadTextFile(VFile* file, VString* out, uint64_t* size);
// The same for bytes in memory.
VString Qvx_DecodeTextBytes(const uint8_t* bytes, size_t size);
// Variables text in memory (a file's bytes, the query string of a URL) as scripts get
// it: decoded as above, then %-decoded as a whole.
VString Qvx_DecodeVariablesText(const uint8_t* bytes, size_t size);
