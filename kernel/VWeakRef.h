#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"

class VWeakRefTarget;

// The shared tombstone between a weakly referenced object and its weak holders: the
// target holds one reference on it and every holder one more. It lives in the heap that
// owns the target and outlives the target while any holder keeps it; the target's
// destructor clears the object pointer, so holders see the death on their next look.
// Not thread-safe: target and holders belong to one thread.
class VWeakRefProxy
{
public:
    void AddRef() { ++m_refCount; }
    // Frees the proxy through the global heap when the last reference goes.
    void Release();
    int32_t GetRefCount() const { return m_refCount; }
    VWeakRefTarget* GetObject() const { return m_object; }

    // The holder-address form of VWeakPtr::GetPtr: sets *out to the target with one
    // reference added and answers true while the target lives; otherwise drops the
    // holder's reference on the proxy, clears *holder, sets *out to null and answers false.
    static bool Resolve(VWeakRefProxy** holder, VWeakRefTarget** out);

private:
    friend class VWeakRefTarget;

    explicit VWeakRefProxy(VWeakRefTarget* object) : m_object(object) {}

    int32_t m_refCount = 1;
    VWeakRefTarget* m_object;
};

// A plain-counted object that can hand out weak references.
class VWeakRefTarget : public VRefCountedPlain
{
public:
    VWeakRefTarget() = default;
    // A copy is a different object and gets its own proxy when asked.
    VWeakRefTarget(const VWeakRefTarget& other) : VRefCountedPlain(other) {}
    VWeakRefTarget& operator=(const VWeakRefTarget&) { return *this; }

    // The object's proxy with one reference added for the caller (made on the first call
    // in the heap that owns this object); null when the proxy could not be allocated.
    VWeakRefProxy* GetWeakProxy();

protected:
    ~VWeakRefTarget() override;

private:
    VWeakRefProxy* m_proxy = nullptr;
};

// A weak holder: one pointer to the target's proxy, or null. T is the target's class.
template <class T = VWeakRefTarget>
class VWeakPtr
{
public:
    VWeakPtr() = default;
    explicit VWeakPtr(T* target) { Set(target); }
    VWeakPtr(const VWeakPtr& other) : m_proxy(other.m_proxy)
    {
        if (m_proxy)
            m_proxy->AddRef();
    }
    VWeakPtr(VWeakPtr&& other) noexcept : m_proxy(other.m_proxy) { other.m_proxy = nullptr; }
    ~VWeakPtr() { Reset(); }

    VWeakPtr& operator=(const VWeakPtr& other)
    {
        if (other.m_proxy)
            other.m_proxy->AddRef();
        Reset();
        m_proxy = other.m_proxy;
        return *this;
    }
    VWeakPtr& operator=(VWeakPtr&& other) noexcept
    {
        if (this != &other)
        {
            Reset();
            m_proxy = other.m_proxy;
            other.m_proxy = nullptr;
        }
        return *this;
    }
    VWeakPtr& operator=(T* target)
    {
        Set(target);
        return *this;
    }

    // The target with one reference added (the caller releases it), or null once the
    // target has died; a dead target's proxy is let go and the holder cleared.
    T* GetPtr()
    {
        VWeakRefTarget* object = nullptr;
        VWeakRefProxy::Resolve(&m_proxy, &object);
        return static_cast<T*>(object);
    }

    // True while a proxy is held, whether or not its target still lives.
    bool HasProxy() const { return m_proxy != nullptr; }
    VWeakRefProxy* GetProxy() const { return m_proxy; }

    void Reset()
    {
        if (m_proxy)
        {
            VWeakRefProxy* proxy = m_proxy;
            m_proxy = nullptr;
            proxy->Release();
        }
    }

private:
    void Set(T* target)
    {
        // The new proxy is taken before the old one goes, so re-pointing at the same
        // target never frees the proxy in between.
        VWeakRefProxy* proxy = target ? static_cast<VWeakRefTarget*>(target)->GetWeakProxy() : nullptr;
        Reset();
        m_proxy = proxy;
    }

    VWeakRefProxy* m_proxy = nullptr;
};
