#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/VRefCounted.h"
#include "loader/states/QvxStateSet.h"

class QvxFontLib;
class QvxFontMap;
class QvxFontProvider;
class QvxState;

// The state id of the fourth font source a host may give with the other three.
constexpr uint32_t kQvxStateFourthFontSource = 3;

// The font sources of one movie (font library, font map, font provider and a fourth
// source), shared by the font resolvers of all its levels. The movie root owns it and
// refreshes it from its states on every advance; resolvers read it on the same thread.
// Its state set answers the four ids from the record and passes every other id to the
// parent set.
class QvxFontSources : public VRefCounted
{
public:
    explicit QvxFontSources(QvxStateSet* parent);

    // Bits of the SetSources answer.
    enum Change : uint32_t
    {
        kMapChanged = 1,
        kProviderChanged = 2,
        kFourthChanged = 3,
        kLibraryChanged = 4,
    };

    // Replaces each source that differs (reference taken on the new, dropped on the old)
    // and answers the change mask; 0 when nothing changed. A swapped library answers a
    // change too: resolvers must not keep fonts of a library the host took away.
    uint32_t SetSources(QvxFontLib* library, QvxFontMap* map, QvxFontProvider* provider, QvxState* fourth);

    // The sources, no reference added (null when not installed).
    QvxFontLib* Library() const { return m_library.load(std::memory_order_acquire); }
    QvxFontMap* Map() const { return m_map.load(std::memory_order_acquire); }
    QvxFontProvider* Provider() const { return m_provider.load(std::memory_order_acquire); }
    QvxState* Fourth() const { return m_fourth.load(std::memory_order_acquire); }

    QvxStateSet* States() { return &m_states; }
    QvxStateSet* Parent() const { return m_parent; }

protected:
    ~QvxFontSources() override;

private:
    class SourceStates : public QvxStateSet
    {
    public:
        explicit SourceStates(QvxFontSources* owner) : m_owner(owner) {}
        QvxState* FetchState(uint32_t id) override;

    private:
        QvxFontSources* m_owner;
    };

    SourceStates m_states;
    std::atomic<QvxFontLib*> m_library{nullptr};
    std::atomic<QvxFontMap*> m_map{nullptr};
    std::atomic<QvxFontProvider*> m_provider{nullptr};
    std::atomic<QvxState*> m_fourth{nullptr};
    QvxStateSet* m_parent;
};
