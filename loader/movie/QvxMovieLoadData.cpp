/*
 * Gathers what one load process reads from a movie and hands it to other threads while the load
 * still runs. The writer stores the lists of the current frame first and then publishes it, which
 * raises the loaded-frame count and makes the next index current. State changes pass through one
 * counted event, whose mutex and condition the Await methods sleep on. Ids and exports sit behind
 * the data lock, frame lists and labels behind the frames lock. Commands and chained records live
 * in the arena, so teardown runs their destructors by hand before the arena goes.
 */
#include "loader/movie/QvxMovieLoadData.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/QvxFontFace.h"
#include "loader/QvxFrameCommand.h"
#include "loader/QvxPartMakers.h"
#include "loader/movie/QvxCharacterDefinition.h"
#include "loader/resource/QvxResource.h"
#include "loader/states/QvxLogState.h"

QvxFontRecord::QvxFontRecord(uint32_t id, QvxFontFace* typeface, uint32_t index)
    : characterId(id), font(typeface), bindIndex(index)
{
    // A record may stand without a typeface; otherwise it holds its reference until its destructor
    // runs.
    if (font)
        font->AddRef();
}

QvxFontRecord::~QvxFontRecord()
{
    if (font)
        font->Release();
}

// Readers take the data lock only while the movie loads: afterwards the tables no longer
// change. Writers always take it.
class QvxMovieLoadData::TablesGuard
{
public:
    // The choice is made once and kept in m_lock, so the destructor unlocks exactly what was
    // locked here, even when the load ends in between.
    TablesGuard(QvxMovieLoadData& data, VLock& lock, bool always = false)
        : m_lock(always || data.IsLoading() ? &lock : nullptr)
    {
        if (m_lock)
            m_lock->Lock();
    }
    ~TablesGuard()
    {
        if (m_lock)
            m_lock->Unlock();
    }
    // A copy would unlock the same lock a second time.
    TablesGuard(const TablesGuard&) = delete;
    TablesGuard& operator=(const TablesGuard&) = delete;

private:
    VLock* m_lock;
};

QvxMovieLoadData::QvxMovieLoadData(QvxMovieData* owner, VMemoryHeap* heap, const char* url)
    : m_arena(heap), m_heap(heap), m_url(url)
{
    m_frameCount.store(m_header.frameCount, std::memory_order_relaxed);
    // In the global heap: waiters may hold the event after the movie's heap is gone.
    m_event = new QvxLoadUpdateEvent;

    const QvxPartMakers& makers = Qvx_PartMakers();
    // A maker that is not set, or that returns null, leaves its id out of the table.
    if (QvxCharacterDefinition* clip = makers.emptyClip ? makers.emptyClip(heap, owner) : nullptr)
    {
        AddHandle(kEmptyClipId, clip);
        // The maker's reference is given up here; from now on the handle in the id table keeps the
        // definition.
        clip->Release();
    }
    if (QvxCharacterDefinition* field = makers.defaultTextField ? makers.defaultTextField(heap) : nullptr)
    {
        AddHandle(kTextFieldId, field);
        field->Release();
    }
}

QvxMovieLoadData::~QvxMovieLoadData()
{
    if (m_streamSound)
        m_streamSound->Release();
    // The handles go first, while the image heap and the arena still stand.
    m_tables.Clear();
    for (const QvxFrameTagList& list : m_frameLists)
        DestroyCommands(list);
    for (const QvxFrameTagList& list : m_initActionLists)
        DestroyCommands(list);
    m_frameLists.Clear();
    m_initActionLists.Clear();
    DestroyChain(m_imports);
    DestroyChain(m_deferred);
    DestroyChain(m_fonts);
    // Frame records hold only numbers and plain links, so unlinking them is enough and no
    // destructor is run.
    m_frames.Reset();
    if (m_metadata)
        VMemory::Free(m_metadata);
    // Only this object's reference is dropped: a waiter with its own reference can still use the
    // mutex and condition.
    if (m_event)
        m_event->Release();
    if (m_imageHeap)
        m_imageHeap->Release();
    // Must follow the destructor calls above, because the command arrays, commands and chained
    // records lie in this memory.
    m_arena.FreeAll();
}

void QvxMovieLoadData::DestroyCommands(const QvxFrameTagList& list)
{
    // Ends the life of each command but frees nothing; empty slots are skipped.
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.commands[i])
            list.commands[i]->~QvxFrameCommand();
}

template <class Record>
void QvxMovieLoadData::DestroyChain(QvxRecordChain<Record>& chain)
{
    Record* record = chain.Head();
    chain.Reset();
    while (record)
    {
        // The link is read before the destructor runs, since it is part of the record being
        // destroyed.
        Record* next = static_cast<Record*>(record->next.load(std::memory_order_relaxed));
        record->~Record();
        record = next;
    }
}

VMemoryHeap* QvxMovieLoadData::ImageHeap()
{
    // Held over both the test and the creation, so that two first callers cannot each make a heap.
    // After a failure the pointer stays null and the next call tries again.
    VLockGuard guard(m_dataLock);
    if (!m_imageHeap && m_heap)
    {
        VHeapDesc desc;
        desc.flags = 4;
        desc.minAlignment = 32;
        desc.granularity = 4096;
        desc.reserve = 0;
        desc.threshold = 0xFFFFFFFFu;
        desc.limit = 0;
        desc.heapId = 7;
        m_imageHeap = m_heap->CreateChildHeap("_Images", desc);
    }
    return m_imageHeap;
}

bool QvxMovieLoadData::StoreMetadata(const char* text, uint32_t length)
{
    // The new copy is made before the old text is freed, so a failed allocation keeps the earlier
    // metadata.
    auto copy = static_cast<char*>(m_heap->Alloc(size_t(length) + 1, &VAllocInfo::General));
    if (!copy)
        return false;
    // With length 0 the text is not touched, so it may be null; the result is then an empty
    // string.
    if (length)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    if (m_metadata)
        VMemory::Free(m_metadata);
    m_metadata = copy;
    m_metadataLength = length;
    return true;
}

// ---------------------------------------------------------------------------------------
// Load state and frames

void QvxMovieLoadData::SetStateLocked(LoadState state)
{
    // The caller holds the event's mutex. Waiters test the state and go to sleep under that same
    // mutex, so a change cannot slip in between the two and leave them asleep.
    m_loadState.store(state, std::memory_order_release);
    m_event->condition.WakeAll();
}

void QvxMovieLoadData::BeginLoading(const QvxMovieHeader& header)
{
    // The header is written before the state is stored with release order, so a thread that sees
    // kLoading also sees the whole header.
    m_header = header;
    m_frameCount.store(header.frameCount, std::memory_order_release);
    m_event->mutex.Lock();
    SetStateLocked(kLoading);
    m_event->mutex.Unlock();
}

bool QvxMovieLoadData::SizeFrameLists(uint32_t count)
{
    VLockGuard guard(m_framesLock);
    return m_frameLists.Resize(count) && m_initActionLists.Resize(count);
}

bool QvxMovieLoadData::StoreAt(FrameListArray& lists, const QvxFrameTagList& list)
{
    // The loaded-frame count is the index of the frame still open. With 2 frames declared and 2
    // published, the third has index 2, which is not below size 2, so the list grows to 3. A
    // second store before publication replaces the first.
    uint32_t index = LoadedFrameCount();
    VLockGuard guard(m_framesLock);
    if (index >= lists.Size() && !lists.Resize(index + 1))
        return false;
    lists[index] = list;
    return true;
}

bool QvxMovieLoadData::StoreFrameTags(const QvxFrameTagList& list)
{
    return StoreAt(m_frameLists, list);
}

bool QvxMovieLoadData::StoreInitActionTags(const QvxFrameTagList& list)
{
    if (!StoreAt(m_initActionLists, list))
        return false;
    // StoreAt has already let go of this lock, so the counter takes it again.
    VLockGuard guard(m_framesLock);
    ++m_initActionFrames;
    return true;
}

bool QvxMovieLoadData::PublishFrame(QvxFrameRecord* record, bool last)
{
    VMutex& mutex = m_event->mutex;
    mutex.Lock();
    // Without a record the loaded count stays as it was, and the change to kFailed wakes the
    // waiters.
    if (!record)
    {
        SetStateLocked(kFailed);
        mutex.Unlock();
        return false;
    }
    // The record is linked before the count rises, so a reader who sees the new count finds the
    // record in the chain.
    m_frames.Append(record);
    uint32_t loaded = m_loadedFrames.load(std::memory_order_relaxed) + 1;
    m_loadedFrames.store(loaded, std::memory_order_release);
    // A header of 2 frames followed by a third published one raises the frame count to 3.
    if (loaded > FrameCount())
        m_frameCount.store(loaded, std::memory_order_release);
    // Comes after both counts, so whoever sees kFinished also sees their last values. A frame that
    // is not the last wakes nobody here; sleepers test the count at the next wake, such as
    // NotifyLoadUpdate.
    if (last)
        SetStateLocked(kFinished);
    mutex.Unlock();
    return true;
}

void QvxMovieLoadData::EndLoading(LoadState state, QvxLogState* log)
{
    uint32_t loaded = LoadedFrameCount();
    // Read before the correction below, so that the warning can still give the declared number.
    // With 10 declared and 7 loaded the count becomes 7; a cancelled or failed load keeps 10.
    uint32_t declared = FrameCount();
    VMutex& mutex = m_event->mutex;
    mutex.Lock();
    // A header that overstates must not make players wait for frames that never come; a
    // movie still has one frame, empty when nothing was shown.
    if (state == kFinished && (loaded < declared || declared == 0))
        m_frameCount.store(loaded > 0 ? loaded : 1, std::memory_order_release);
    SetStateLocked(state);
    mutex.Unlock();
    // Logged after the mutex is released, so that writing the message does not hold up waiters.
    if (state == kFinished && loaded < declared)
        QvxLogState::LogWarning(log, "Warning: QvxLoader - '%s' declares %u frames but holds %u; loaded with those\n",
                                m_url.ToCStr(), declared, loaded);
}

void QvxMovieLoadData::NotifyLoadUpdate()
{
    m_event->mutex.Lock();
    // Changes no state: each waiter tests its own condition again and may go back to sleep.
    m_event->condition.WakeAll();
    m_event->mutex.Unlock();
}

void QvxMovieLoadData::MarkPublisherGone()
{
    m_event->mutex.Lock();
    // A plain bool, so it is written and read under the mutex.
    m_event->publisherGone = true;
    m_event->condition.WakeAll();
    m_event->mutex.Unlock();
}

void QvxMovieLoadData::RequestCancel()
{
    // Only raises a flag. The state stays as it is until the load process ends the load.
    if (IsLoading())
        m_cancelRequested.store(true, std::memory_order_release);
}

void QvxMovieLoadData::AwaitLoadEnd()
{
    m_event->mutex.Lock();
    // kCreated counts as loading too, so this also waits for a load that has not begun. When the
    // publisher has gone the state may still be a loading one, so a return does not prove that the
    // load finished.
    while (IsLoading() && !m_event->publisherGone)
        m_event->condition.Wait(&m_event->mutex);
    m_event->mutex.Unlock();
}

void QvxMovieLoadData::AwaitFrame(uint32_t index)
{
    // Spares the mutex when the answer is already known; otherwise the loop tests again under it.
    // A return does not promise the frame, since the load may have ended before it.
    if (!IsLoading() || index < LoadedFrameCount())
        return;
    m_event->mutex.Lock();
    // A load whose publisher has gone publishes nothing more: waiting on would never end.
    while (IsLoading() && index >= LoadedFrameCount() && !m_event->publisherGone)
        m_event->condition.Wait(&m_event->mutex);
    m_event->mutex.Unlock();
}

QvxFrameTagList QvxMovieLoadData::FrameTagList(uint32_t index)
{
    // The list is returned by value because StoreAt may move the array as it grows; the commands
    // themselves stay in the arena.
    TablesGuard guard(*this, m_framesLock);
    return index < m_frameLists.Size() ? m_frameLists[index] : QvxFrameTagList();
}

bool QvxMovieLoadData::InitActionTagList(uint32_t index, QvxFrameTagList* out)
{
    VLockGuard guard(m_framesLock);
    // A frame inside the array without init actions answers true with an empty list.
    if (index >= m_initActionLists.Size())
        return false;
    *out = m_initActionLists[index];
    return true;
}

uint32_t QvxMovieLoadData::InitActionListSize()
{
    VLockGuard guard(m_framesLock);
    return m_initActionLists.Size();
}

uint32_t QvxMovieLoadData::InitActionFrameCount()
{
    VLockGuard guard(m_framesLock);
    return m_initActionFrames;
}

void QvxMovieLoadData::FinishLoad()
{
    uint32_t count = FrameCount();
    {
        VLockGuard guard(m_framesLock);
        // With 5 frames in the header and lists for 2, entries 2 to 4 are added empty.
        m_frameLists.Resize(count);
        m_initActionLists.Resize(count);
        m_initActionFrames = 0;
    }
    m_event->mutex.Lock();
    m_loadedFrames.store(count, std::memory_order_release);
    SetStateLocked(kFinished);
    m_event->mutex.Unlock();
}

bool QvxMovieLoadData::InitForImageFile(uint32_t fileLength, QvxResource* image, QvxResource* imageShape,
                                        QvxFrameCommand* placeCommand)
{
    m_header.fileLength = fileLength;
    // Both resources are entered before any frame exists, so a failure here leaves the state
    // unchanged.
    if (!AddHandle(0, image) || !AddHandle(1, imageShape))
        return false;
    uint32_t count = FrameCount();
    QvxFrameTagList frame;
    if (placeCommand)
    {
        // The one-entry array comes from the arena like the command, so the destructor treats both
        // as it does those of a loaded movie.
        frame.commands = static_cast<QvxFrameCommand**>(m_arena.Alloc(sizeof(QvxFrameCommand*)));
        if (!frame.commands)
            return false;
        frame.commands[0] = placeCommand;
        frame.count = 1;
    }
    {
        VLockGuard guard(m_framesLock);
        // At least one entry, so that index 0 below is valid even for a frame count of 0.
        if (!m_frameLists.Resize(count ? count : 1) || !m_initActionLists.Resize(count ? count : 1))
            return false;
        m_frameLists[0] = frame;
        m_initActionFrames = 0;
    }
    m_event->mutex.Lock();
    m_loadedFrames.store(count, std::memory_order_release);
    SetStateLocked(kFinished);
    m_event->mutex.Unlock();
    return true;
}

// ---------------------------------------------------------------------------------------
// Labels, ids, exports, fonts

bool QvxMovieLoadData::LabelCurrentFrame(const char* label, QvxLogState* log)
{
    (void)log;
    TablesGuard guard(*this, m_framesLock, true);
    // After 3 published frames, 0 to 2, the label names frame 3, the one still being read.
    return m_tables.LabelFrame(label, LoadedFrameCount());
}

bool QvxMovieLoadData::FrameByLabel(const char* text, uint32_t* frame, bool numbersAllowed)
{
    TablesGuard guard(*this, m_framesLock);
    return m_tables.FrameByLabel(text, frame, numbersAllowed);
}

bool QvxMovieLoadData::AddHandle(uint32_t id, QvxResource* resource)
{
    TablesGuard guard(*this, m_dataLock, true);
    return m_tables.AddHandle(id, QvxResourceHandle(resource));
}

bool QvxMovieLoadData::AddDeferredHandle(QvxResourceHandle* out, uint32_t id)
{
    // The index is used up even when the table cannot take the handle, so indices in use may have
    // gaps.
    QvxResourceHandle handle = QvxResourceHandle::FromBindIndex(ReserveBindIndex());
    TablesGuard guard(*this, m_dataLock, true);
    if (!m_tables.AddHandle(id, handle))
        return false;
    *out = handle;
    return true;
}

bool QvxMovieLoadData::HandleById(QvxResourceHandle* out, uint32_t id)
{
    TablesGuard guard(*this, m_dataLock);
    return m_tables.HandleById(out, id);
}

bool QvxMovieLoadData::CopyHandles(VArray<QvxIdHandle>* out)
{
    TablesGuard guard(*this, m_dataLock);
    const auto& ids = m_tables.Ids();
    // Entries already in `out` are kept: 3 present and 5 ids ask for room for 8.
    if (!out->Reserve(out->Size() + ids.Size()))
        return false;
    for (auto it = ids.begin(); it != ids.end(); ++it)
    {
        QvxIdHandle entry;
        entry.id = it.GetKey();
        entry.handle = it.GetValue();
        if (!out->PushBack(entry))
            return false;
    }
    return true;
}

bool QvxMovieLoadData::AddExport(const char* name, const QvxResourceHandle& handle)
{
    TablesGuard guard(*this, m_dataLock, true);
    return m_tables.AddExport(name, handle);
}

bool QvxMovieLoadData::FindExport(const char* name, QvxResourceHandle* out)
{
    TablesGuard guard(*this, m_dataLock);
    // Points into the table, so the handle is copied out while the guard still holds.
    const QvxResourceHandle* handle = m_tables.FindExport(name);
    if (!handle)
        return false;
    *out = *handle;
    return true;
}

VString QvxMovieLoadData::ExportNameOf(uintptr_t handleWord)
{
    TablesGuard guard(*this, m_dataLock);
    const VString* name = m_tables.ExportNameOf(handleWord);
    // The copy is made before the guard unlocks, since a later export may change the table's
    // string.
    return name ? VString(*name) : VString();
}

uint32_t QvxMovieLoadData::ExportCount()
{
    TablesGuard guard(*this, m_dataLock);
    return m_tables.ExportCount();
}

QvxFontFace* QvxMovieLoadData::FontDataById(uint32_t id) const
{
    // Takes no lock: the acquire loads pair with the release stores in Append. The first match
    // decides, even if its typeface is null, and the caller gets no reference of its own.
    for (QvxLoadRecord* r = m_fonts.Head(); r; r = r->next.load(std::memory_order_acquire))
    {
        auto font = static_cast<QvxFontRecord*>(r);
        if (font->characterId == id)
            return font->font;
    }
    return nullptr;
}

void QvxMovieLoadData::SetStreamSound(VRefCountedPlain* head)
{
    // The new head is counted before the old one is released, so setting the same head again
    // cannot destroy it.
    if (head)
        head->AddRef();
    VRefCountedPlain* old = m_streamSound;
    m_streamSound = head;
    if (old)
        old->Release();
}
