#pragma once

#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "kernel/heap/VHeapObject.h"
#include "kernel/thread/VLock.h"
#include "loader/states/QvxState.h"

// A set of states. The base forwards every operation to the set that really stores
// (StateStore); a bare base stores nothing and fetches null.
class QvxStateSet : public VHeapObject
{
public:
    // The set that really stores, or null.
    virtual QvxStateSet* StateStore() { return nullptr; }
    ~QvxStateSet() override = default;

    // A non-null state is stored under its own state id (`id` is then not consulted),
    // replacing a state already there; null removes the entry of `id`.
    virtual void PutState(uint32_t id, QvxState* state);
    // The state with one reference added for the caller, or null.
    virtual QvxState* FetchState(uint32_t id);
    // Fills each null entry of `states` with the state of the id at the same index (one
    // reference each); entries that are already set are left alone.
    virtual void FetchStates(QvxState** states, const uint32_t* ids, uint32_t count);

    // FetchState cast to the state class that the id stands for.
    template <class T>
    T* Fetch(uint32_t id)
    {
        return static_cast<T*>(FetchState(id));
    }
};

// The storing set: one reference held per state, an optional parent asked for ids it does
// not hold, and a lock. A fetch that misses asks the parent after leaving the lock, so
// two store locks are never held together.
class QvxStateStore : public QvxStateSet
{
public:
    // The parent is fixed for the life of the store (may be null).
    explicit QvxStateStore(QvxStateSet* parent = nullptr) : m_parent(parent) {}
    ~QvxStateStore() override;

    QvxStateSet* StateStore() override { return this; }
    void PutState(uint32_t id, QvxState* state) override;
    QvxState* FetchState(uint32_t id) override;
    void FetchStates(QvxState** states, const uint32_t* ids, uint32_t count) override;

private:
    VHashSet<uint32_t, QvxState*, VIdentityHashTraits<uint32_t>, VCountedPtrTraits<QvxState>> m_states;
    QvxStateSet* m_parent;
    VLock m_lock;
};
