/*
 * A handle is one kind and one word that holds either a resource's address or a binding index.
 * Only kind 0 owns a reference, so each change of the word goes through GetResource, which gives
 * null for an index and so keeps an index from being released as a pointer. Resolve turns both
 * kinds into a resource.
 */
#include "loader/resource/QvxResourceHandle.h"

#include "loader/resource/QvxResource.h"
#include "loader/resource/QvxResourceBinding.h"

QvxResourceHandle::QvxResourceHandle(QvxResource* resource) : m_word(reinterpret_cast<uintptr_t>(resource))
{
    if (resource)
        resource->AddRef();
}

QvxResourceHandle::QvxResourceHandle(const QvxResourceHandle& other) : m_kind(other.m_kind), m_word(other.m_word)
{
    if (QvxResource* resource = GetResource())
        resource->AddRef();
}

QvxResourceHandle& QvxResourceHandle::operator=(const QvxResourceHandle& other)
{
    if (this == &other)
        return *this;
    // The incoming reference is taken before the old one is dropped, so two handles on the same
    // resource never let its count reach 0 in between.
    if (QvxResource* incoming = other.GetResource())
        incoming->AddRef();
    QvxResource* old = GetResource();
    m_kind = other.m_kind;
    m_word = other.m_word;
    if (old)
        old->Release();
    return *this;
}

QvxResourceHandle::~QvxResourceHandle()
{
    if (QvxResource* resource = GetResource())
        resource->Release();
}

QvxResourceHandle QvxResourceHandle::FromBindIndex(uint32_t index)
{
    // A default handle is kind 0 with a null word, so overwriting both fields loses no reference.
    QvxResourceHandle handle;
    handle.m_kind = kBindIndex;
    handle.m_word = index;
    return handle;
}

QvxResource* QvxResourceHandle::GetResource() const
{
    return m_kind == kResource ? reinterpret_cast<QvxResource*>(m_word) : nullptr;
}

void QvxResourceHandle::SetResource(QvxResource* resource)
{
    if (resource)
        resource->AddRef();
    // The old resource is released only after the fields hold the new one.
    QvxResource* old = GetResource();
    m_kind = kResource;
    m_word = reinterpret_cast<uintptr_t>(resource);
    if (old)
        old->Release();
}

void QvxResourceHandle::SetBindIndex(uint32_t index)
{
    QvxResource* old = GetResource();
    m_kind = kBindIndex;
    m_word = index;
    if (old)
        old->Release();
}

QvxResource* QvxResourceHandle::Resolve(const QvxResourceBinding* binding) const
{
    if (m_kind == kResource)
        return GetResource();
    if (!binding)
        return nullptr;
    QvxBindingEntry entry;
    binding->GetResourceData(&entry, GetBindIndex());
    // The binding holds its own reference for as long as it lives.
    return entry.resource;
}
