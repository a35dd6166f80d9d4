/*
 * Holds the reference-counted font sources of a movie and answers state lookups from them.
 * SetSources passes each slot through Replace, which skips a pointer that did not change, so a
 * refresh with the same sources touches no reference count. SourceStates::FetchState serves the
 * four font ids from these slots and hands every other id to the parent set, if there is one.
 */
#include "fonts/QvxFontSources.h"

#include "fonts/QvxFontLib.h"
#include "fonts/QvxFontMap.h"
#include "fonts/QvxFontProvider.h"
#include "fonts/QvxFontResource.h"

void QvxFontLibResult::Release()
{
    if (font)
        font->Release();
    if (source)
        source->Release();
    font = nullptr;
    source = nullptr;
}

namespace
{
// The new source is referenced and stored before the old one is released, so the slot never points
// at an object whose reference was given up.
template <class T>
bool Replace(std::atomic<T*>& slot, T* value)
{
    T* old = slot.load(std::memory_order_acquire);
    if (old == value)
        return false;
    if (value)
        value->AddRef();
    slot.store(value, std::memory_order_release);
    if (old)
        old->Release();
    return true;
}

template <class T>
void Drop(std::atomic<T*>& slot)
{
    if (T* old = slot.exchange(nullptr))
        old->Release();
}
}  // namespace

QvxFontSources::QvxFontSources(QvxStateSet* parent) : m_states(this), m_parent(parent) {}

QvxFontSources::~QvxFontSources()
{
    Drop(m_library);
    Drop(m_map);
    Drop(m_provider);
    Drop(m_fourth);
}

uint32_t QvxFontSources::SetSources(QvxFontLib* library, QvxFontMap* map, QvxFontProvider* provider, QvxState* fourth)
{
    uint32_t change = 0;
    if (Replace(m_map, map))
        change |= kMapChanged;
    if (Replace(m_provider, provider))
        change |= kProviderChanged;
    if (Replace(m_fourth, fourth))
        change |= kFourthChanged;
    if (Replace(m_library, library))
        change |= kLibraryChanged;
    return change;
}

QvxState* QvxFontSources::SourceStates::FetchState(uint32_t id)
{
    QvxState* state = nullptr;
    switch (id)
    {
    case kQvxStateFontLib:
        state = m_owner->Library();
        break;
    case kQvxStateFontMap:
        state = m_owner->Map();
        break;
    case kQvxStateFontProvider:
        state = m_owner->Provider();
        break;
    case kQvxStateFourthFontSource:
        state = m_owner->Fourth();
        break;
    default:
        return m_owner->m_parent ? m_owner->m_parent->FetchState(id) : nullptr;
    }
    // The accessors add no reference, so the caller's is added here; an empty slot answers null
    // without asking the parent.
    if (state)
        state->AddRef();
    return state;
}
