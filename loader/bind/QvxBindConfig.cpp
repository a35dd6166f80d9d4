/*
 * Keeps a referenced snapshot of the states that steer binding. The id table fixes each state's
 * slot: the constructor fetches by it, lookups by id search it, and the typed getters index it
 * directly. Copies add references and the destructor releases them.
 */
#include "loader/bind/QvxBindConfig.h"

#include "loader/image/QvxImageMaker.h"
#include "loader/loading/QvxFileOpener.h"
#include "loader/states/QvxStateSet.h"

// The order is part of the contract: the getters use fixed positions, such as 0 for the file
// opener and 2 for the image maker, so moving an id means changing its getter.
const uint32_t QvxBindConfig::kStateIds[kStateCount] = {
    kQvxStateFileOpener,     kQvxStateUrlBuilder,      kQvxStateImageMaker,
    kQvxStateImportVisitor,  kQvxStateGradientParams,  kQvxStateFontPackParams,
    kQvxStatePreTessellation, kQvxStateCompactFontParams, kQvxStateImagePacking,
};

QvxBindConfig::QvxBindConfig(QvxStateSet* states)
{
    if (states)
        states->FetchStates(m_states, kStateIds, kStateCount);
}

QvxBindConfig::QvxBindConfig(const QvxBindConfig& other) : VRefCounted(other)
{
    for (uint32_t i = 0; i < kStateCount; ++i)
    {
        m_states[i] = other.m_states[i];
        if (m_states[i])
            m_states[i]->AddRef();
    }
}

QvxBindConfig::~QvxBindConfig()
{
    for (QvxState* state : m_states)
    {
        if (state)
            state->Release();
    }
}

QvxState* QvxBindConfig::GetStateById(uint32_t id) const
{
    for (uint32_t i = 0; i < kStateCount; ++i)
    {
        if (kStateIds[i] == id)
            return m_states[i];
    }
    return nullptr;
}

QvxFileOpener* QvxBindConfig::GetFileOpener() const
{
    return static_cast<QvxFileOpener*>(m_states[0]);
}

QvxImageMaker* QvxBindConfig::GetImageMaker() const
{
    return static_cast<QvxImageMaker*>(m_states[2]);
}

// Adds no references, so the pointers are good only while something else holds the states.
void QvxBindConfig::CopyStates(VRefCounted* (&out)[kStateCount]) const
{
    for (uint32_t i = 0; i < kStateCount; ++i)
        out[i] = m_states[i];
}
