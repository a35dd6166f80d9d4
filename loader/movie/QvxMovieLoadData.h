#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/containers/VArray.h"
#include "kernel/thread/VLock.h"
#include "kernel/thread/VMutex.h"
#include "kernel/VRefCounted.h"
#include "kernel/text/VString.h"
#include "kernel/thread/VWaitCondition.h"
#include "loader/movie/QvxMovieHeader.h"
#include "loader/movie/QvxMovieResourceTables.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/tags/QvxTagDataArena.h"
#include "loader/QvxPathPagePool.h"

class QvxFrameCommand;
class QvxLogState;
class QvxMovieData;
class QvxResource;
class QvxFontFace;
class VMemoryHeap;

// {pointer, count} of the frame commands of one frame, or of its init actions. The
// pointers lie in the movie's tag-data arena.
struct QvxFrameTagList
{
    QvxFrameCommand** commands = nullptr;
    uint32_t count = 0;
};

// Base of the records that a load chains per movie (imports, deferred resources, fonts).
// They live in the tag-data arena: dropping one runs its destructor without freeing it.
// A record is complete before it is linked, and the link is published atomically, so a
// reader on another thread that follows the links never sees half a record.
struct QvxLoadRecord
{
    virtual ~QvxLoadRecord() = default;
    std::atomic<QvxLoadRecord*> next{nullptr};
};

// A font of the movie's font list, in the order of the font tags.
struct QvxFontRecord : QvxLoadRecord
{
    // Takes a reference on the typeface.
    QvxFontRecord(uint32_t id, QvxFontFace* typeface, uint32_t index);
    ~QvxFontRecord() override;

    uint32_t characterId;
    QvxFontFace* font;
    uint32_t bindIndex;
};

// One entry of a movie's id table.
struct QvxIdHandle
{
    uint32_t id = 0;
    QvxResourceHandle handle;
};

// What one published frame brought: written by the load process before it is published.
struct QvxFrameRecord
{
    std::atomic<QvxFrameRecord*> next{nullptr};
    uint32_t frameIndex = 0;
    uint32_t endOffset = 0;  // from the start of the header
    uint32_t importCount = 0;
    uint32_t deferredCount = 0;
    uint32_t fontCount = 0;
    QvxLoadRecord* firstImport = nullptr;
    QvxLoadRecord* firstDeferred = nullptr;
    QvxLoadRecord* firstFont = nullptr;
};

// An atomically published chain of records: one writer appends, readers follow the links.
template <class Record>
class QvxRecordChain
{
public:
    Record* Head() const { return m_head.load(std::memory_order_acquire); }
    Record* Tail() const { return m_tail; }
    // Writer only.
    void Append(Record* record)
    {
        record->next.store(nullptr, std::memory_order_relaxed);
        if (m_tail)
            m_tail->next.store(record, std::memory_order_release);
        else
            m_head.store(record, std::memory_order_release);
        m_tail = record;
    }
    void Reset()
    {
        m_head.store(nullptr, std::memory_order_relaxed);
        m_tail = nullptr;
    }

private:
    std::atomic<Record*> m_head{nullptr};
    Record* m_tail = nullptr;
};

// The event through which a movie's loader publishes progress: frames, state changes and
// the end of publishing. Counted, because waiters may hold it beyond the movie data.
class QvxLoadUpdateEvent : public VRefCounted
{
public:
    VMutex mutex{true, false};
    VWaitCondition condition;
    // Set when the load process is gone: nobody will publish any more.
    bool publisherGone = false;

protected:
    ~QvxLoadUpdateEvent() override = default;
};

// The content of one movie file: header values, frames of frame commands and init
// actions, labels, resources by id, exports, fonts and metadata. One load process
// writes it; players and binders on other threads read what has been published.
//
// The number of frames the file really holds is authoritative: frames beyond the
// header's count are stored all the same, and a load that ends early leaves a movie of
// the frames it has.
class QvxMovieLoadData : public VRefCounted
{
public:
    enum LoadState : uint32_t
    {
        kCreated = 0,
        kLoading = 1,
        kFinished = 2,
        kCancelled = 3,
        kFailed = 4,
    };

    static constexpr uint32_t kEmptyClipId = 0x10001;
    static constexpr uint32_t kTextFieldId = 0x10002;
    static constexpr uint32_t kFirstGeneratedId = 0x50000;

    // Made in the movie's heap; enters the empty clip and the run-time text field
    // definitions under their ids. `owner` is the movie data (not counted).
    QvxMovieLoadData(QvxMovieData* owner, VMemoryHeap* heap, const char* url);

    VMemoryHeap* Heap() const { return m_heap; }
    QvxTagDataArena& Arena() { return m_arena; }
    // The pages of the path data of the movie's shapes, from the movie's heap.
    QvxPathPagePool& PathPool() { return m_pathPool; }
    const VString& Url() const { return m_url; }
    // The child heap "_Images" of the movie's heap, made on first use; null without memory.
    VMemoryHeap* ImageHeap();

    // Header values. Copied in once by BeginLoading; read freely afterwards.
    const QvxMovieHeader& Header() const { return m_header; }
    uint32_t FileAttributes() const { return m_fileAttributes; }
    void SetFileAttributes(uint32_t flags) { m_fileAttributes = flags; }
    // Copies `length` bytes of metadata text into the movie's heap (with a NUL added).
    bool StoreMetadata(const char* text, uint32_t length);
    const char* Metadata() const { return m_metadata; }
    uint32_t MetadataLength() const { return m_metadataLength; }
    void* DebugIdHandle() const { return m_debugIdHandle; }
    void SetDebugIdHandle(void* handle) { m_debugIdHandle = handle; }

    // --- Load state and frame publication ------------------------------------------
    LoadState GetLoadState() const { return LoadState(m_loadState.load(std::memory_order_acquire)); }
    bool IsLoading() const { return GetLoadState() < kFinished; }
    uint32_t LoadedFrameCount() const { return m_loadedFrames.load(std::memory_order_acquire); }
    // The frame count: the header's until frames beyond it are published, and the number
    // of frames really published once the load has finished.
    uint32_t FrameCount() const { return m_frameCount.load(std::memory_order_acquire); }
    uint32_t TagCount() const { return m_tagCount; }
    void SetTagCount(uint32_t count) { m_tagCount = count; }

    // Copies the header in and moves to state 1 (loading).
    void BeginLoading(const QvxMovieHeader& header);
    // Sizes the per-frame lists to `count` frames (new entries empty). False without memory.
    bool SizeFrameLists(uint32_t count);
    // Store the lists of the frame being closed (index = loaded-frame count), growing
    // the per-frame arrays when a movie has more frames than it declared.
    virtual bool StoreFrameTags(const QvxFrameTagList& list);
    virtual bool StoreInitActionTags(const QvxFrameTagList& list);
    // Publishes the closed frame: the record joins the frame chain and the loaded-frame
    // count grows by one; with `last` the load has finished. A null record (no memory
    // for it) fails the load (state 4) and answers false.
    bool PublishFrame(QvxFrameRecord* record, bool last);
    QvxFrameRecord* FirstFrameRecord() const { return m_frames.Head(); }
    // Ends the load in a final state (2 finished, 3 cancelled, 4 failed) with the frames
    // published so far. A finished load with fewer frames than declared keeps the frames
    // it has; the log (when given) is told.
    void EndLoading(LoadState state, QvxLogState* log);
    // Wakes every waiter (enough new data has been read).
    void NotifyLoadUpdate();
    // The load process is gone: waiters stop waiting for more.
    void MarkPublisherGone();
    QvxLoadUpdateEvent* LoadUpdateEvent() const { return m_event; }

    // Sets the cancellation request while the load has not ended; a running load stops
    // at its next tag.
    void RequestCancel();
    bool IsCancelRequested() const { return m_cancelRequested.load(std::memory_order_acquire); }

    // Waits while the load runs and someone still publishes.
    void AwaitLoadEnd();
    // Waits until frame `index` is published or nothing more will be.
    void AwaitFrame(uint32_t index);

    // The commands of a frame ({null, 0} for a frame not stored).
    QvxFrameTagList FrameTagList(uint32_t index);
    // The init actions of a frame; false at or past the size of the init-action array.
    bool InitActionTagList(uint32_t index, QvxFrameTagList* out);
    uint32_t InitActionListSize();
    uint32_t InitActionFrameCount();

    // --- Labels ----------------------------------------------------------------------
    // Names the frame being loaded; an existing label (without regard to case) moves.
    virtual bool LabelCurrentFrame(const char* label, QvxLogState* log);
    bool FrameByLabel(const char* text, uint32_t* frame, bool numbersAllowed);

    // --- Resources by id, exports, fonts ---------------------------------------------
    bool AddHandle(uint32_t id, QvxResource* resource);
    // Gives the id a handle of the next binding index and returns it.
    bool AddDeferredHandle(QvxResourceHandle* out, uint32_t id);
    bool HandleById(QvxResourceHandle* out, uint32_t id);
    // Appends every entry of the id table to `out`, in table order, taking the data lock
    // while the movie loads. False without memory.
    bool CopyHandles(VArray<QvxIdHandle>* out);
    bool AddExport(const char* name, const QvxResourceHandle& handle);
    bool FindExport(const char* name, QvxResourceHandle* out);
    // The name under which a handle's word is exported, as a copy; empty when none.
    VString ExportNameOf(uintptr_t handleWord);
    uint32_t ExportCount();
    uint32_t ReserveBindIndex() { return m_nextBindIndex.fetch_add(1, std::memory_order_relaxed); }
    uint32_t BindIndexCount() const { return m_nextBindIndex.load(std::memory_order_relaxed); }
    uint32_t NextGeneratedId() { return m_nextGeneratedId.fetch_add(1, std::memory_order_relaxed); }
    // The tables, for readers once the load has ended.
    const QvxMovieResourceTables& Tables() const { return m_tables; }

    // The typeface of the first font record with the id, or null.
    QvxFontFace* FontDataById(uint32_t id) const;
    // Chains of records made in the tag-data arena by the load process.
    void AppendFontRecord(QvxFontRecord* record) { m_fonts.Append(record); }
    void AppendImportRecord(QvxLoadRecord* record) { m_imports.Append(record); }
    void AppendDeferredRecord(QvxLoadRecord* record) { m_deferred.Append(record); }
    QvxFontRecord* FirstFontRecord() const { return static_cast<QvxFontRecord*>(m_fonts.Head()); }
    QvxLoadRecord* FirstImportRecord() const { return m_imports.Head(); }
    QvxLoadRecord* FirstDeferredRecord() const { return m_deferred.Head(); }

    // The main timeline's streaming sound head (plain count), or null.
    VRefCountedPlain* StreamSound() const { return m_streamSound; }
    void SetStreamSound(VRefCountedPlain* head);

    // For a movie built in memory: every frame of the header's count exists (empty where
    // nothing was stored) and the load has finished.
    void FinishLoad();

    // Makes the movie of a plain image file: the image under id 0, the shape that shows
    // it under id 1 and one frame whose only command places character 1 at depth 1. The
    // shape and the place command are made by the caller (the shape in the movie's heap,
    // the command in the tag-data arena); the load has finished afterwards.
    bool InitForImageFile(uint32_t fileLength, QvxResource* image, QvxResource* imageShape,
                          QvxFrameCommand* placeCommand);

protected:
    ~QvxMovieLoadData() override;

private:
    // Takes the data lock while the movie loads.
    class TablesGuard;
    using FrameListArray = VArray<QvxFrameTagList, VElementTraits<QvxFrameTagList>, VOwnerStorage<>>;

    bool StoreAt(FrameListArray& lists, const QvxFrameTagList& list);
    void SetStateLocked(LoadState state);
    static void DestroyCommands(const QvxFrameTagList& list);
    template <class Record>
    static void DestroyChain(QvxRecordChain<Record>& chain);

    QvxTagDataArena m_arena;
    QvxPathPagePool m_pathPool;
    VMemoryHeap* m_heap;
    VMemoryHeap* m_imageHeap = nullptr;
    VStringInOwnerHeap m_url;
    QvxMovieHeader m_header;
    uint32_t m_fileAttributes = 0;
    char* m_metadata = nullptr;
    uint32_t m_metadataLength = 0;

    std::atomic<uint32_t> m_loadState{kCreated};
    std::atomic<uint32_t> m_loadedFrames{0};
    std::atomic<uint32_t> m_frameCount{1};
    std::atomic<bool> m_cancelRequested{false};
    uint32_t m_tagCount = 0;
    QvxLoadUpdateEvent* m_event;

    QvxRecordChain<QvxFrameRecord> m_frames;
    QvxRecordChain<QvxLoadRecord> m_imports;
    QvxRecordChain<QvxLoadRecord> m_fonts;
    QvxRecordChain<QvxLoadRecord> m_deferred;

    VLock m_dataLock;
    QvxMovieResourceTables m_tables;

    VLock m_framesLock;
    FrameListArray m_frameLists;
    FrameListArray m_initActionLists;
    uint32_t m_initActionFrames = 0;

    std::atomic<uint32_t> m_nextBindIndex{0};
    std::atomic<uint32_t> m_nextGeneratedId{kFirstGeneratedId};
    void* m_debugIdHandle = nullptr;
    VRefCountedPlain* m_streamSound = nullptr;
};
