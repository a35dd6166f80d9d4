#include "kernel/QvxValue.h"

QvxValue::QvxValue(const QvxValue& other) : m_interface(other.m_interface), m_type(other.m_type)
{
    m_payload.bits = other.m_payload.bits;
    if (IsManaged())
        m_interface->TakeReference(*this);
}

QvxValue& QvxValue::operator=(const QvxValue& other)
{
    if (this == &other)
        return *this;
    // The new reference first: the old value may be the last holder of what the new one
    // refers to through it.
    if (other.IsManaged())
        other.m_interface->TakeReference(other);
    Release();
    m_interface = other.m_interface;
    m_type = other.m_type;
    m_payload.bits = other.m_payload.bits;
    return *this;
}

void QvxValue::SetManaged(ObjectInterface* iface, uint32_t kind, void* payload)
{
    Release();
    m_payload.bits = 0;
    m_payload.pointer = payload;
    m_type = (kind & kKindMask) | kManaged;
    m_interface = iface;
    if (IsManaged())
        iface->TakeReference(*this);
    else
        m_type &= ~kManaged;
}

void QvxValue::Release()
{
    ObjectInterface* iface = IsManaged() ? m_interface : nullptr;
    // Cleared before the call: a release that the drop sets off elsewhere must find
    // nothing more to drop here. The interface reads only the kind and the payload.
    m_interface = nullptr;
    m_type &= ~kManaged;
    if (iface)
        iface->DropReference(*this);
}

void QvxValue::DestructRange(QvxValue* values, uint32_t count)
{
    for (uint32_t i = count; i-- > 0;)
        values[i].Release();
}

void QvxValue::ClearBinding(BindingSlot* slot, void* object)
{
    if (!slot || !slot->binding)
        return;
    Binding* binding = slot->binding;
    void* key = slot->key;
    slot->binding = nullptr;
    slot->key = nullptr;
    binding->words[0] = nullptr;
    binding->words[1] = nullptr;
    binding->flags = 0;
    binding->OnObjectDestroyed(key, object);
}
