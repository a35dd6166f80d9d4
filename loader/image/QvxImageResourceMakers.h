#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "loader/resource/QvxResourceMaker.h"

class QvxBitmapResource;

// The region of a packed texture that an image-region tag names: the texture's id (a
// resource made while binding), the texture resource once found, and the rectangle.
class QvxImageRegionRecord : public VRefCounted
{
public:
    QvxImageRegionRecord(uint32_t textureId, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom)
        : textureId(textureId), left(left), top(top), right(right), bottom(bottom)
    {
    }

    uint32_t textureId;
    // Held with a reference once found.
    QvxBitmapResource* texture = nullptr;
    uint16_t left;
    uint16_t top;
    uint16_t right;
    uint16_t bottom;

protected:
    ~QvxImageRegionRecord() override;
};

// Makes the image resource of a file that an exporter tag names (data: QvxImageFileInfo).
// The loader's resource cache shares one resource between every load that reads the
// same file with the same file opener, image creator and heap.
class QvxImageFileMaker : public QvxResourceMaker
{
public:
    static QvxImageFileMaker& Instance();

    void AddRef(void* data) override;
    void Release(void* data) override;
    bool MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap) override;
};

// Makes the image resource of an image decoded while loading (data: QvxImage, or null
// when the decoding failed, which gives a resource with an empty image holder).
class QvxImageDataMaker : public QvxResourceMaker
{
public:
    static QvxImageDataMaker& Instance();

    void AddRef(void* data) override;
    void Release(void* data) override;
    bool MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap) override;
};

// Makes the resource of a region of a packed texture (data: QvxImageRegionRecord).
class QvxImageRegionMaker : public QvxResourceMaker
{
public:
    static QvxImageRegionMaker& Instance();

    void AddRef(void* data) override;
    void Release(void* data) override;
    bool MakeResource(void* data, QvxResourceHandle* out, QvxBindContext* context, VMemoryHeap* heap) override;
};
