#pragma once

#include <atomic>
#include <cstdint>

#include "kernel/heap/VHeapObject.h"
#include "loader/resource/QvxCacheKey.h"

class QvxResourceTable;

// Type codes of resources: the high byte is the kind, the low byte a use or variant;
// bit 15 marks character definitions.
enum QvxResourceType : uint16_t
{
    kQvxResourceImage = 0x100,          // + use: 1 bitmap, 2 gradient image, 3 exporter image
    kQvxResourceFont = 0x200,
    kQvxResourceMovieDefinition = 0x300,
    kQvxResourceSound = 0x400,          // + use: 4 for the sounds a movie defines
    kQvxResourceCharacterBit = 0x8000,
    kQvxResourceMovieData = 0x8000,
    kQvxResourceButton = 0x8100,
    kQvxResourceStaticText = 0x8200,
    kQvxResourceEditText = 0x8300,
    kQvxResourceSprite = 0x8400,
    kQvxResourceShape = 0x8500,
};

// Everything a movie defines or loads. Counted atomically; a resource that a cache table
// lists is linked to that table, and its last release removes the table's entry before
// the resource is destroyed, so a lookup never hands out a dying resource.
class QvxResource : public VHeapObject
{
public:
    QvxResource() = default;
    QvxResource(const QvxResource&) = delete;
    QvxResource& operator=(const QvxResource&) = delete;

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // Raises the count only while it is not 0: the way a table entry is turned into a
    // reference without reviving a resource whose last reference is being dropped.
    bool TryAddRef();
    // Returns the count left; 0 means the resource has been destroyed.
    int32_t Release();
    int32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // The key under which the resource is shared; the base has none.
    virtual QvxCacheKey CacheKey() const { return QvxCacheKey(); }
    virtual uint16_t TypeCode() const { return 0; }
    // A further interface of the resource (the movie data's file information), or null.
    virtual void* ExtraInterface() { return nullptr; }

    bool IsCharacterDefinition() const { return (TypeCode() & kQvxResourceCharacterBit) != 0; }

    // The table that lists the resource, or null. Changed only under that table's lock.
    QvxResourceTable* OwningTable() const { return m_owningTable.load(std::memory_order_acquire); }
    // Links the resource to a table; the link holds a reference on the table, so a
    // resource can outlive the cache that made it without pointing at a dead table.
    void LinkToTable(QvxResourceTable* table);

protected:
    ~QvxResource() override;

private:
    std::atomic<int32_t> m_refCount{1};
    std::atomic<QvxResourceTable*> m_owningTable{nullptr};
};
