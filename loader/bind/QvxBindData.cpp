/*
 * Holds what one binding of a movie needs while it runs and afterwards: the movie, the binding
 * table, the imported definitions and the progress made. Two locks split the shared state: one
 * guards the imports and the owner pointer, the other the bind state and the done flag, whose
 * changes wake the waiting threads. Frame and byte progress are atomics, so they can be published
 * without either lock.
 */
#include "loader/bind/QvxBindData.h"

#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieDefinition.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/resource/QvxResourceHandle.h"

// The owner is stored without a reference, while the movie gets one. For a movie that is already
// bound, progress starts at its loaded frames and full file length, since no bind pass will report
// them.
QvxBindData::QvxBindData(VMemoryHeap* heap, QvxMovieData* movie, QvxMovieDefinition* owner, uint32_t loadFlags,
                         bool alreadyBound)
    : m_heap(heap), m_loadFlags(loadFlags), m_binding(heap), m_owner(owner)
{
    m_held.movie = movie;
    movie->AddRef();
    m_binding.SetOwningDefinition(owner);
    if (alreadyBound)
    {
        m_framesBound.store(movie->LoadedFrameCount(), std::memory_order_relaxed);
        if (QvxMovieLoadData* data = movie->LoadData())
            m_bytesBound.store(data->Header().fileLength, std::memory_order_relaxed);
    }
}

QvxBindData::~QvxBindData() = default;

QvxBindData::Held::~Held()
{
    // Releases from last to first; testing before the decrement keeps the unsigned index from
    // wrapping, so size 3 visits 2, 1, 0 and size 0 visits nothing.
    for (uint32_t i = imports.Size(); i-- > 0;)
    {
        if (imports[i])
            imports[i]->Release();
    }
    imports.Clear();
    movie->Release();
}

QvxMovieLoadData* QvxBindData::LoadData() const
{
    return m_held.movie->LoadData();
}

QvxMovieDefinition* QvxBindData::AcquireOwningDefinition()
{
    VLockGuard guard(m_importsLock);
    // The pointer alone does not keep the owner alive, so a reference is tried for and may be
    // refused. Holding the lock keeps DetachOwningDefinition from clearing the pointer between the
    // test and the attempt.
    if (m_owner && m_owner->TryAddRef())
        return m_owner;
    return nullptr;
}

void QvxBindData::DetachOwningDefinition()
{
    m_binding.SetOwningDefinition(nullptr);
    VLockGuard guard(m_importsLock);
    m_owner = nullptr;
}

bool QvxBindData::AppendImport(QvxMovieDefinition* definition)
{
    VLockGuard guard(m_importsLock);
    // The reference is added only after the push succeeds, so a failure leaves nothing to undo. A
    // null definition still takes a slot, which keeps later indices in step.
    if (!m_held.imports.PushBack(definition))
        return false;
    if (definition)
        definition->AddRef();
    return true;
}

QvxMovieDefinition* QvxBindData::ImportAt(uint32_t index)
{
    VLockGuard guard(m_importsLock);
    if (index >= m_held.imports.Size() || !m_held.imports[index])
        return nullptr;
    // Taken under the lock, and the caller must release it.
    m_held.imports[index]->AddRef();
    return m_held.imports[index];
}

uint32_t QvxBindData::ImportCount()
{
    VLockGuard guard(m_importsLock);
    return m_held.imports.Size();
}

bool QvxBindData::HasImport(const QvxMovieDefinition* definition)
{
    VLockGuard guard(m_importsLock);
    for (QvxMovieDefinition* import : m_held.imports)
    {
        if (import == definition)
            return true;
    }
    return false;
}

bool QvxBindData::CopyImports(VArray<QvxMovieDefinition*>* out, const QvxMovieDefinition* skip)
{
    VLockGuard guard(m_importsLock);
    // Reserving first makes the copy all or nothing: on failure no reference has been added and
    // the output has gained no entries.
    if (!out->Reserve(out->Size() + m_held.imports.Size()))
        return false;
    for (QvxMovieDefinition* import : m_held.imports)
    {
        if (!import || import == skip)
            continue;
        import->AddRef();
        out->PushBack(import);
    }
    return true;
}

bool QvxBindData::SetImportedResource(uint32_t id, const QvxBindingEntry& entry)
{
    QvxMovieLoadData* data = LoadData();
    QvxResourceHandle handle;
    // Only ids whose handle is a bind index have a slot in the binding table; other ids are
    // refused.
    if (!data || !data->HandleById(&handle, id) || handle.GetKind() != QvxResourceHandle::kBindIndex)
        return false;
    return m_binding.SetResourceData(handle.GetBindIndex(), entry.resource, entry.binding);
}

uint32_t QvxBindData::GetBindState()
{
    m_doneMutex.Lock();
    uint32_t state = m_bindState;
    m_doneMutex.Unlock();
    return state;
}

void QvxBindData::SetBindState(uint32_t state)
{
    m_doneMutex.Lock();
    m_bindState = state;
    // Wakes every waiter, because each may be waiting for a different mask and a single wake could
    // reach one that has to go on sleeping.
    m_doneCondition.WakeAll();
    m_doneMutex.Unlock();
}

void QvxBindData::SetBindStateLow(uint32_t low)
{
    m_doneMutex.Lock();
    // Replaces the state value under the mask and keeps the flags above it; AddBindFlags does the
    // reverse and can only set flags.
    m_bindState = (m_bindState & ~uint32_t(kQvxBindStateMask)) | (low & kQvxBindStateMask);
    m_doneCondition.WakeAll();
    m_doneMutex.Unlock();
}

void QvxBindData::AddBindFlags(uint32_t flags)
{
    m_doneMutex.Lock();
    m_bindState |= flags & ~uint32_t(kQvxBindStateMask);
    m_doneCondition.WakeAll();
    m_doneMutex.Unlock();
}

// One bit of the mask is enough. The wait also ends when the low state reaches kQvxBindCancelled
// or above, so false means it ended without a requested bit being set.
bool QvxBindData::AwaitBindState(uint32_t mask)
{
    m_doneMutex.Lock();
    // A pass that has ended (done) will change nothing more: waiting on would never end.
    while ((m_bindState & kQvxBindStateMask) < kQvxBindCancelled && !(m_bindState & mask) && !m_done)
        m_doneCondition.Wait(&m_doneMutex);
    bool reached = (m_bindState & mask) != 0;
    m_doneMutex.Unlock();
    return reached;
}

void QvxBindData::MarkDone()
{
    m_doneMutex.Lock();
    m_done = true;
    m_doneCondition.WakeAll();
    m_doneMutex.Unlock();
}

bool QvxBindData::IsDone()
{
    m_doneMutex.Lock();
    bool done = m_done;
    m_doneMutex.Unlock();
    return done;
}

void QvxBindData::AwaitDone()
{
    m_doneMutex.Lock();
    while (!m_done)
        m_doneCondition.Wait(&m_doneMutex);
    m_doneMutex.Unlock();
}

void QvxBindData::SetBindProgress(uint32_t frames, uint64_t bytes)
{
    // Bytes go first: a thread that reads the new frame count with acquire order then also sees a
    // byte count at least as recent.
    m_bytesBound.store(bytes, std::memory_order_release);
    m_framesBound.exchange(frames, std::memory_order_acq_rel);
}
