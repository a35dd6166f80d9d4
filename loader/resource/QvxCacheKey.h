#pragma once

#include <cstdint>

#include "kernel/containers/VContainerPolicies.h"

class QvxCacheKey;
class QvxExternalFileInfo;
class QvxResource;
class VRefCounted;

// Key kinds of the resource cache.
enum QvxCacheKeyKind : uint32_t
{
    kQvxKeyFont = 0,
    kQvxKeyMovieDefinition = 1,
    kQvxKeyFile = 2,  // movie, external image or external sound file
    kQvxKeyGradient = 3,
};

// The operations of one kind of key: one static object per kind that lives as long as
// the process. The key data is counted; AddRef and Release work on its count.
class QvxCacheKeyOps
{
public:
    virtual ~QvxCacheKeyOps() = default;
    virtual void AddRef(void* data) const = 0;
    virtual void Release(void* data) const = 0;
    virtual uint32_t KeyKind() const = 0;
    virtual uint32_t Hash(const void* data) const = 0;
    // True only when `other` uses this very operations object and its data is equal.
    virtual bool Equals(const void* data, const QvxCacheKey& other) const = 0;
    // The UTF-8 name of the file the key names, or null.
    virtual const char* FileName(const void* data) const { (void)data; return nullptr; }
};

// Pointers enter key hashes as 32-bit values: a 64-bit address is folded by XOR of its
// halves. Equality always compares the whole pointers.
inline uint32_t Qvx_FoldPointer(const void* p)
{
    uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(p));
    return uint32_t(x ^ (x >> 32));
}

// A resource-cache key: an operations object and one data word. Copies share the data
// and hold a reference on it; the empty key has neither.
class QvxCacheKey
{
public:
    QvxCacheKey() = default;
    // Takes over one reference on `data` that the caller owns.
    QvxCacheKey(const QvxCacheKeyOps* ops, void* data) : m_ops(ops), m_data(data) {}
    QvxCacheKey(const QvxCacheKey& other) : m_ops(other.m_ops), m_data(other.m_data)
    {
        if (m_ops)
            m_ops->AddRef(m_data);
    }
    QvxCacheKey(QvxCacheKey&& other) noexcept : m_ops(other.m_ops), m_data(other.m_data)
    {
        other.m_ops = nullptr;
        other.m_data = nullptr;
    }
    ~QvxCacheKey() { Clear(); }
    QvxCacheKey& operator=(const QvxCacheKey& other);
    QvxCacheKey& operator=(QvxCacheKey&& other) noexcept;

    void Clear();
    bool IsEmpty() const { return m_ops == nullptr; }
    const QvxCacheKeyOps* Ops() const { return m_ops; }
    void* Data() const { return m_data; }

    uint32_t Hash() const { return m_ops ? m_ops->Hash(m_data) : 0; }
    // Empty keys equal only each other.
    bool Equals(const QvxCacheKey& other) const
    {
        if (!m_ops)
            return other.m_ops == nullptr;
        return m_ops->Equals(m_data, other);
    }
    uint32_t KeyKind() const { return m_ops ? m_ops->KeyKind() : 0xFFFFFFFFu; }
    const char* FileName() const { return m_ops ? m_ops->FileName(m_data) : nullptr; }

    // The key of a movie file: its URL, modification time, the file opener and image
    // creator of the load (the creator may be null) and the pre-tessellation state (id
    // 26, may be null). Each counted object is held with a reference. Empty when no
    // memory could be had.
    static QvxCacheKey MakeMovieKey(const char* url, int64_t modifyTime, VRefCounted* fileOpener,
                                    VRefCounted* imageCreator, VRefCounted* state26);
    // The key of a bound movie definition: the movie data and the nine bind states of the
    // load (in the order of the bind configuration; null where absent).
    static constexpr int kBindStateCount = 9;
    static QvxCacheKey MakeDefinitionKey(QvxResource* movieData, VRefCounted* const (&bindStates)[kBindStateCount]);
    // The key of an external sound file: the file opener and the file's description.
    static QvxCacheKey MakeSoundFileKey(VRefCounted* fileOpener, QvxExternalFileInfo* info);

private:
    const QvxCacheKeyOps* m_ops = nullptr;
    void* m_data = nullptr;
};

template <>
struct VIsBitwiseRelocatable<QvxCacheKey> : std::true_type
{
};

// The operations objects of the key kinds made here.
extern const QvxCacheKeyOps& Qvx_MovieKeyOps;
extern const QvxCacheKeyOps& Qvx_DefinitionKeyOps;
extern const QvxCacheKeyOps& Qvx_SoundFileKeyOps;
