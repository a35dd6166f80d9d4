#pragma once

#include <cstdint>

class QvxBindContext;
class QvxResourceHandle;
class VMemoryHeap;

// The maker of a kind of resource whose creation waits until the movie is bound
// (external image files, decoded images, regions of packed textures, fonts found by
// name). One process-wide object per kind; a load records (maker, data) pairs with a
// reference on the data, and the bind pass calls MakeResource.
class QvxResourceMaker
{
public:
    virtual ~QvxResourceMaker() = default;
    // Counting of the maker's data objects; null data is accepted.
    virtual void AddRef(void* data) = 0;
    virtual void Release(void* data) = 0;
    // True with the new resource stored in `out` (its previous resource let go); false
    // when the resource cannot be made. `heap` is the heap of the movie's definition.
    virtual bool MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap) = 0;
};
