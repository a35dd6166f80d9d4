#pragma once

#include <cstdint>

#include "kernel/containers/VContainerPolicies.h"

class QvxResource;
class QvxResourceBinding;

// How movie data refers to a resource: kind 0 holds the resource itself with a counted
// reference; any other kind is an index into the binding table that the movie's
// definition fills while it is bound.
class QvxResourceHandle
{
public:
    enum Kind : uint32_t
    {
        kResource = 0,
        kBindIndex = 1,
    };

    QvxResourceHandle() = default;
    // Kind 0 with a reference taken on `resource` (which may be null).
    explicit QvxResourceHandle(QvxResource* resource);
    QvxResourceHandle(const QvxResourceHandle& other);
    QvxResourceHandle& operator=(const QvxResourceHandle& other);
    ~QvxResourceHandle();

    static QvxResourceHandle FromBindIndex(uint32_t index);

    uint32_t GetKind() const { return m_kind; }
    bool IsEmpty() const { return m_kind == kResource && m_word == 0; }
    // The resource of kind 0 (no reference added), else null.
    QvxResource* GetResource() const;
    // The binding index of the other kinds.
    uint32_t GetBindIndex() const { return uint32_t(m_word); }
    // The second word as it is: the resource's address or the index.
    uintptr_t GetWord() const { return m_word; }

    void SetResource(QvxResource* resource);
    void SetBindIndex(uint32_t index);
    void Clear() { SetResource(nullptr); }

    // The resource without a reference: the held one, or the binding's entry at the index
    // (the binding keeps it alive). Null without a binding or when the entry is empty.
    QvxResource* Resolve(const QvxResourceBinding* binding) const;

    bool operator==(const QvxResourceHandle& other) const { return m_kind == other.m_kind && m_word == other.m_word; }

private:
    uint32_t m_kind = kResource;
    uintptr_t m_word = 0;
};

template <>
struct VIsBitwiseRelocatable<QvxResourceHandle> : std::true_type
{
};
