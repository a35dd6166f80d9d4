/*
 * Builds cache keys for movie files, bound movie definitions and external sound files. Each Make
 * function stores the parts that identify a load in a counted data object and pairs it with the
 * static operations object of that kind. QvxCacheKey sends hashing, comparison and counting
 * through that object, so it needs no knowledge of the data's layout. Nothing here changes key
 * data after construction. The data holds references on its counted parts, so while a key lives,
 * an address stored in it cannot come to mean a new object.
 */
#include "loader/resource/QvxCacheKey.h"

#include "kernel/text/VString.h"
#include "loader/resource/QvxExternalFileInfo.h"
#include "loader/resource/QvxResource.h"

QvxCacheKey& QvxCacheKey::operator=(const QvxCacheKey& other)
{
    if (this != &other)
    {
        // The new reference first, so that assigning a key sharing the data is safe.
        if (other.m_ops)
            other.m_ops->AddRef(other.m_data);
        Clear();
        m_ops = other.m_ops;
        m_data = other.m_data;
    }
    return *this;
}

// Takes over the other key's reference, so the count of the incoming data does not change. If both
// keys share the data, Clear drops one of the two references and the other one keeps the data
// alive.
QvxCacheKey& QvxCacheKey::operator=(QvxCacheKey&& other) noexcept
{
    // Without this test, moving a key onto itself would release its data and leave it empty.
    if (this != &other)
    {
        Clear();
        m_ops = other.m_ops;
        m_data = other.m_data;
        other.m_ops = nullptr;
        other.m_data = nullptr;
    }
    return *this;
}

void QvxCacheKey::Clear()
{
    // The members are emptied before Release, which may destroy the data and what it held, so code
    // reached from there finds an empty key. A second Clear finds no operations object and does
    // nothing.
    const QvxCacheKeyOps* ops = m_ops;
    void* data = m_data;
    m_ops = nullptr;
    m_data = nullptr;
    if (ops)
        ops->Release(data);
}

namespace
{
void AddRefCounted(VRefCounted* object)
{
    if (object)
        object->AddRef();
}
void ReleaseCounted(VRefCounted* object)
{
    if (object)
        object->Release();
}

// Key data of every kind made here is a counted object.
class CountedKeyOps : public QvxCacheKeyOps
{
public:
    // The data word is stored from a pointer to the derived class and read back as VRefCounted, so
    // VRefCounted must stay the first base of the key data classes.
    void AddRef(void* data) const override { static_cast<VRefCounted*>(data)->AddRef(); }
    void Release(void* data) const override { static_cast<VRefCounted*>(data)->Release(); }
};

// ---------------------------------------------------------------------------------------
// Movie files

class MovieKeyData : public VRefCounted
{
public:
    MovieKeyData(const char* url, int64_t time, VRefCounted* opener, VRefCounted* creator, VRefCounted* state26)
        : url(url), modifyTime(time), fileOpener(opener), imageCreator(creator), preTessellation(state26)
    {
        AddRefCounted(fileOpener);
        AddRefCounted(imageCreator);
        AddRefCounted(preTessellation);
    }

    VString url;
    int64_t modifyTime;
    VRefCounted* fileOpener;
    VRefCounted* imageCreator;
    VRefCounted* preTessellation;

protected:
    ~MovieKeyData() override
    {
        ReleaseCounted(preTessellation);
        ReleaseCounted(imageCreator);
        ReleaseCounted(fileOpener);
    }
};

class MovieKeyOps final : public CountedKeyOps
{
public:
    uint32_t KeyKind() const override { return kQvxKeyFile; }
    uint32_t Hash(const void* data) const override
    {
        auto key = static_cast<const MovieKeyData*>(data);
        uint32_t h = VString::HashBytes(key->url.ToCStr(), key->url.GetSize());
        uint32_t y = Qvx_FoldPointer(key->preTessellation) ^ Qvx_FoldPointer(key->imageCreator) ^
                     Qvx_FoldPointer(key->fileOpener);
        // Only the low 32 bits of the time enter the hash: times 5 and 0x100000005 hash alike, and
        // Equals tells them apart. The shift brings higher address bits down, since aligned
        // pointers have zeros at the bottom. If y is 0x4000, the pointers contribute 0x4000 ^ 0x80
        // = 0x4080.
        return (y >> 7) ^ uint32_t(uint64_t(key->modifyTime)) ^ y ^ h;
    }
    bool Equals(const void* data, const QvxCacheKey& other) const override
    {
        // Sound file keys report the same kind, kQvxKeyFile, so the kind cannot tell the two data
        // layouts apart. The address of the operations object does, and must be checked before the
        // other key's data is cast.
        if (other.Ops() != this)
            return false;
        auto a = static_cast<const MovieKeyData*>(data);
        auto b = static_cast<const MovieKeyData*>(other.Data());
        // Copies of a key share one data object, so the address test settles them without
        // comparing the URLs.
        return a == b || (a->fileOpener == b->fileOpener && a->imageCreator == b->imageCreator &&
                          a->modifyTime == b->modifyTime && a->url == b->url &&
                          a->preTessellation == b->preTessellation);
    }
    const char* FileName(const void* data) const override
    {
        return static_cast<const MovieKeyData*>(data)->url.ToCStr();
    }
};

// ---------------------------------------------------------------------------------------
// Bound movie definitions

class DefinitionKeyData : public VRefCounted
{
public:
    DefinitionKeyData(QvxResource* data, VRefCounted* const (&states)[QvxCacheKey::kBindStateCount])
        : movieData(data)
    {
        if (movieData)
            movieData->AddRef();
        // Null slots are stored as they come, because the position of a state is part of the key.
        for (int i = 0; i < QvxCacheKey::kBindStateCount; ++i)
        {
            bindStates[i] = states[i];
            AddRefCounted(bindStates[i]);
        }
    }

    QvxResource* movieData;
    VRefCounted* bindStates[QvxCacheKey::kBindStateCount];

protected:
    ~DefinitionKeyData() override
    {
        for (int i = QvxCacheKey::kBindStateCount; i-- > 0;)
            ReleaseCounted(bindStates[i]);
        if (movieData)
            movieData->Release();
    }
};

class DefinitionKeyOps final : public CountedKeyOps
{
public:
    uint32_t KeyKind() const override { return kQvxKeyMovieDefinition; }
    uint32_t Hash(const void* data) const override
    {
        auto key = static_cast<const DefinitionKeyData*>(data);
        uint32_t x = Qvx_FoldPointer(key->movieData);
        // XOR ignores order, so the same states in swapped slots hash alike, and Equals separates
        // them slot by slot. With folds of 0x1000 for the movie data and 0x80 for a single state,
        // x is 0x1080 and the result 0x1080 ^ 0x21 = 0x10A1.
        for (VRefCounted* state : key->bindStates)
            x ^= Qvx_FoldPointer(state);
        return x ^ (x >> 7);
    }
    bool Equals(const void* data, const QvxCacheKey& other) const override
    {
        if (other.Ops() != this)
            return false;
        auto a = static_cast<const DefinitionKeyData*>(data);
        auto b = static_cast<const DefinitionKeyData*>(other.Data());
        // Movie data counts by address, not by content, so two separate movie data objects give
        // different definition keys.
        if (a->movieData != b->movieData)
            return false;
        for (int i = 0; i < QvxCacheKey::kBindStateCount; ++i)
            if (a->bindStates[i] != b->bindStates[i])
                return false;
        return true;
    }
};

// ---------------------------------------------------------------------------------------
// External sound files

class SoundFileKeyData : public VRefCounted
{
public:
    // The description is held by reference, not copied. Its file name feeds both Hash and Equals,
    // so it must not change while a key holds it.
    SoundFileKeyData(VRefCounted* opener, QvxExternalFileInfo* fileInfo) : fileOpener(opener), info(fileInfo)
    {
        AddRefCounted(fileOpener);
        AddRefCounted(info);
    }

    VRefCounted* fileOpener;
    QvxExternalFileInfo* info;

protected:
    ~SoundFileKeyData() override
    {
        ReleaseCounted(info);
        ReleaseCounted(fileOpener);
    }
};

class SoundFileKeyOps final : public CountedKeyOps
{
public:
    uint32_t KeyKind() const override { return kQvxKeyFile; }
    // Equal keys must hash alike: two descriptions of one file may carry different format
    // words, and equality ignores the format, so the hash leaves it out as well.
    uint32_t Hash(const void* data) const override
    {
        auto key = static_cast<const SoundFileKeyData*>(data);
        uint32_t x = Qvx_FoldPointer(key->fileOpener);
        uint32_t nameHash = 0;
        // A missing description counts as name hash 0, in step with Equals, which takes two
        // missing ones as equal.
        if (key->info)
            nameHash = VString::HashBytes(key->info->FileName().ToCStr(), key->info->FileName().GetSize());
        return nameHash ^ (x >> 7) ^ x;
    }
    bool Equals(const void* data, const QvxCacheKey& other) const override
    {
        if (other.Ops() != this)
            return false;
        auto a = static_cast<const SoundFileKeyData*>(data);
        auto b = static_cast<const SoundFileKeyData*>(other.Data());
        if (a->fileOpener != b->fileOpener)
            return false;
        // With at least one null here, the pointer comparison is true only when both are null.
        if (!a->info || !b->info)
            return a->info == b->info;
        // Names are compared by content, so two description objects for one file give equal keys.
        return a->info->FileName() == b->info->FileName();
    }
    const char* FileName(const void* data) const override
    {
        auto key = static_cast<const SoundFileKeyData*>(data);
        return key->info ? key->info->FileName().ToCStr() : nullptr;
    }
};

// Equals tests the operations object by address, so keys of one kind must all use the same
// instance. A second instance would make keys with equal data differ.
const MovieKeyOps s_movieKeyOps;
const DefinitionKeyOps s_definitionKeyOps;
const SoundFileKeyOps s_soundFileKeyOps;
}

const QvxCacheKeyOps& Qvx_MovieKeyOps = s_movieKeyOps;
const QvxCacheKeyOps& Qvx_DefinitionKeyOps = s_definitionKeyOps;
const QvxCacheKeyOps& Qvx_SoundFileKeyOps = s_soundFileKeyOps;

QvxCacheKey QvxCacheKey::MakeMovieKey(const char* url, int64_t modifyTime, VRefCounted* fileOpener,
                                      VRefCounted* imageCreator, VRefCounted* state26)
{
    auto data = new MovieKeyData(url, modifyTime, fileOpener, imageCreator, state26);
    if (!data)
        return QvxCacheKey();
    // The key adopts the new object's reference, so no AddRef belongs here.
    return QvxCacheKey(&s_movieKeyOps, data);
}

QvxCacheKey QvxCacheKey::MakeDefinitionKey(QvxResource* movieData, VRefCounted* const (&bindStates)[kBindStateCount])
{
    auto data = new DefinitionKeyData(movieData, bindStates);
    if (!data)
        return QvxCacheKey();
    return QvxCacheKey(&s_definitionKeyOps, data);
}

QvxCacheKey QvxCacheKey::MakeSoundFileKey(VRefCounted* fileOpener, QvxExternalFileInfo* info)
{
    auto data = new SoundFileKeyData(fileOpener, info);
    if (!data)
        return QvxCacheKey();
    return QvxCacheKey(&s_soundFileKeyOps, data);
}
