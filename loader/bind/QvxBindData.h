#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/thread/VLock.h"
#include "kernel/thread/VMutex.h"
#include "kernel/thread/VWaitCondition.h"
#include "loader/resource/QvxResourceBinding.h"

class QvxMovieData;
class QvxMovieDefinition;
class QvxMovieLoadData;
class VMemoryHeap;

// The bind state word of a movie definition: the low four bits say how far binding has
// come, the flag bits which frames are bound.
enum QvxBindState : uint32_t
{
    kQvxBindNotStarted = 0,
    kQvxBindInProgress = 1,
    kQvxBindBound = 2,
    kQvxBindCancelled = 3,
    kQvxBindFailed = 4,
    kQvxBindStateMask = 0xF,
    kQvxBindFirstFrame = 0x100,
    kQvxBindAllFrames = 0x200,
};

// What binding makes of one movie data for one set of bind states: the resource binding
// that the bind pass fills, the movies it imported, the bind state word with the event
// on which waiters wait, and the progress. It lives in the definition's heap and outlives
// the definition as long as a bind process or a movie instance holds it.
class QvxBindData : public VRefCounted
{
public:
    // Made in `heap`. Holds a reference on the movie data. With `alreadyBound` the frames
    // loaded so far count as bound (a movie made at run time).
    QvxBindData(VMemoryHeap* heap, QvxMovieData* movie, QvxMovieDefinition* owner, uint32_t loadFlags,
                bool alreadyBound);

    VMemoryHeap* Heap() const { return m_heap; }
    QvxMovieData* MovieData() const { return m_held.movie; }
    QvxMovieLoadData* LoadData() const;
    uint32_t LoadFlags() const { return m_loadFlags; }
    QvxResourceBinding& Binding() { return m_binding; }
    const QvxResourceBinding& Binding() const { return m_binding; }

    // --- The owning definition ----------------------------------------------------------
    // The definition with a reference for the caller, or null when it has gone (or is
    // going: its last reference has been dropped).
    QvxMovieDefinition* AcquireOwningDefinition();
    // The definition is going: the back pointers of the bind data and its binding end.
    void DetachOwningDefinition();

    // --- Imports ------------------------------------------------------------------------
    // Appends an imported definition (a reference is taken); null keeps an import index
    // that has no movie (a font-library import). False without memory.
    bool AppendImport(QvxMovieDefinition* definition);
    // The imported definition at an import index with a reference, or null.
    QvxMovieDefinition* ImportAt(uint32_t index);
    uint32_t ImportCount();
    bool HasImport(const QvxMovieDefinition* definition);
    // Copies the non-null imports but `skip`, each with a reference for the caller, so
    // that the caller can call into them without holding the imports lock.
    bool CopyImports(VArray<QvxMovieDefinition*>* out, const QvxMovieDefinition* skip);
    // Stores an entry of another movie's binding at the binding index of the id's handle
    // in this movie; false when the id is not in the movie's table or has no index.
    bool SetImportedResource(uint32_t id, const QvxBindingEntry& entry);

    // --- Bind state ---------------------------------------------------------------------
    uint32_t GetBindState();
    // Stores the word and wakes every waiter.
    void SetBindState(uint32_t state);
    // Replaces the low four bits, keeping the flag bits, and wakes every waiter.
    void SetBindStateLow(uint32_t low);
    // Adds flag bits and wakes every waiter.
    void AddBindFlags(uint32_t flags);
    // Waits while binding has neither ended nor reached one of the mask bits; answers
    // whether a mask bit is set.
    bool AwaitBindState(uint32_t mask);
    // The bind pass has ended for good (or its process went).
    void MarkDone();
    bool IsDone();
    void AwaitDone();

    // --- Progress and cancellation ------------------------------------------------------
    uint32_t FramesBound() const { return m_framesBound.load(std::memory_order_acquire); }
    uint64_t BytesBound() const { return m_bytesBound.load(std::memory_order_acquire); }
    void SetBindProgress(uint32_t frames, uint64_t bytes);
    void RequestCancel() { m_cancel.store(true, std::memory_order_release); }
    bool IsCancelRequested() const { return m_cancel.load(std::memory_order_acquire); }

protected:
    ~QvxBindData() override;

private:
    using DefinitionArray = VArray<QvxMovieDefinition*, VElementTraits<QvxMovieDefinition*>, VOwnerStorage<>>;

    // What the binding's entries point into: the movie and the imported movies. Declared
    // before the binding, so that they go only after the binding has let go of its entries.
    struct Held
    {
        ~Held();
        QvxMovieData* movie = nullptr;
        DefinitionArray imports;
    };

    VMemoryHeap* m_heap;
    Held m_held;
    uint32_t m_loadFlags;
    QvxResourceBinding m_binding;

    VLock m_importsLock;
    QvxMovieDefinition* m_owner;

    VMutex m_doneMutex{true, false};
    VWaitCondition m_doneCondition;
    uint32_t m_bindState = kQvxBindNotStarted;
    bool m_done = false;

    std::atomic<uint32_t> m_framesBound{0};
    std::atomic<uint64_t> m_bytesBound{0};
    std::atomic<bool> m_cancel{false};
};
