#pragma once

#include <cstdint>

class QvxRenderer;

// A node that a renderer can attach to data a mesh hands it (vertex or index data), so
// that it can keep converted copies between frames. The mesh owns the handle; the
// renderer that makes itself the owner may link the handle into lists of its own.
//
// Detach: a handle with an owner asks the owner to let it go (the owner unlinks it and
// clears it); a handle without one unlinks itself from its neighbours when both links are
// set. Either way previous, next and owner end up cleared.
class VCachedDataHandle
{
public:
    VCachedDataHandle() = default;
    VCachedDataHandle(const VCachedDataHandle&) = delete;
    VCachedDataHandle& operator=(const VCachedDataHandle&) = delete;
    ~VCachedDataHandle() { Detach(); }

    void Detach();
    // Tells the owner that the data behind the handle is gone or rebuilt (kind 1 vertex,
    // 2 index data), then detaches.
    void Release(uint32_t kind);

    QvxRenderer* Owner() const { return m_owner; }

    VCachedDataHandle* m_previous = nullptr;
    VCachedDataHandle* m_next = nullptr;
    QvxRenderer* m_owner = nullptr;
};
