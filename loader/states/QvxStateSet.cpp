/*
 * Keeps shared states by id and hands them out with a reference for the caller. The base set
 * passes each call on to whatever StateStore returns. The store answers from its own table first
 * and then asks its parent, so a chain of stores is searched from the nearest outward.
 */
#include "loader/states/QvxStateSet.h"

// A subclass whose StateStore returns itself must override this and both fetches, or the call
// would recurse without end.
void QvxStateSet::PutState(uint32_t id, QvxState* state)
{
    if (QvxStateSet* store = StateStore())
        store->PutState(id, state);
}

QvxState* QvxStateSet::FetchState(uint32_t id)
{
    QvxStateSet* store = StateStore();
    return store ? store->FetchState(id) : nullptr;
}

void QvxStateSet::FetchStates(QvxState** states, const uint32_t* ids, uint32_t count)
{
    if (QvxStateSet* store = StateStore())
        store->FetchStates(states, ids, count);
}

QvxStateStore::~QvxStateStore()
{
    VLockGuard guard(m_lock);
    m_states.Clear();
}

void QvxStateStore::PutState(uint32_t id, QvxState* state)
{
    // The state that leaves the set is released after the lock is given up: its
    // destructor may reach other sets.
    QvxState* old = nullptr;
    {
        VLockGuard guard(m_lock);
        uint32_t key = state ? state->GetStateId() : id;
        if (state)
        {
            QvxState** slot = m_states.FindOrAdd(key);
            if (!slot)
                return; // no memory: the set stays as it was
            // Putting the same state again leaves its count unchanged: it gains a reference here
            // and loses one after the lock.
            old = *slot;
            state->AddRef();
            *slot = state;
        }
        else if (QvxState** slot = m_states.Find(key))
        {
            // Taken out by hand so that the release happens outside the lock.
            old = *slot;
            *slot = nullptr;
            m_states.Remove(key);
        }
    }
    if (old)
        old->Release();
}

QvxState* QvxStateStore::FetchState(uint32_t id)
{
    {
        VLockGuard guard(m_lock);
        if (QvxState** slot = m_states.Find(id))
        {
            if (QvxState* state = *slot)
            {
                // Added under the lock, since a PutState on another thread could otherwise release
                // the last reference first.
                state->AddRef();
                return state;
            }
        }
    }
    return m_parent ? m_parent->FetchState(id) : nullptr;
}

void QvxStateStore::FetchStates(QvxState** states, const uint32_t* ids, uint32_t count)
{
    bool missing = false;
    {
        VLockGuard guard(m_lock);
        for (uint32_t i = 0; i < count; ++i)
        {
            if (states[i])
                continue;
            QvxState** slot = m_states.Find(ids[i]);
            if (slot && *slot)
            {
                (*slot)->AddRef();
                states[i] = *slot;
            }
            else
            {
                missing = true;
            }
        }
    }
    // The parent gets the full arrays and skips what is set: with ids 18, 19 and 30 and only 19
    // held here, it looks up 18 and 30.
    if (missing && m_parent)
        m_parent->FetchStates(states, ids, count);
}
