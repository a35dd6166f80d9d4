#pragma once

#include <cstdint>

#include "kernel/VRefCounted.h"
#include "kernel/containers/VArray.h"
#include "kernel/containers/VHashSet.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/image/QvxImagePacker.h"

class QvxImage;
class QvxResource;
class QvxResourceBinding;
class VMemoryHeap;

// Finds the image that replaces an exported bitmap in packed textures (the converter's
// substitution directory).
class QvxSubstitutionFinder
{
public:
    virtual ~QvxSubstitutionFinder() = default;
    // The image for that export name with a reference for the caller, or null.
    virtual QvxImage* FindImage(const char* exportName) = 0;
};

// What the host asks of image packing.
struct QvxPackingParams
{
    int32_t textureWidth = 1024;
    int32_t textureHeight = 1024;
    uint32_t sizeRule = kQvxTextureSizePowerOfTwo; // QvxTextureSizeRule
    // Not owned; may be null.
    QvxSubstitutionFinder* finder = nullptr;
};

// Packs the bitmaps of one movie into shared textures while the movie is bound. The
// binding maps every bitmap resource it makes from a deferred resource to that
// resource's binding index, offers each bitmap with its export name once all frames are
// bound, and then packs: each texture becomes a bitmap resource of its own, and every
// packed bitmap is replaced in the binding by a region resource of its texture.
//
// One packer serves one bind: it is created, fed, run once and released.
class QvxAtlasPacker : public VRefCounted
{
public:
    // `idCounter` is the binding's counter of generated resource ids, from which each
    // texture takes the next id. `record` is the template for the textures' image infos;
    // its heap is where everything the packer makes lives. The image creator gains a
    // reference; the record's pointers must stay valid while the packer lives.
    QvxAtlasPacker(const QvxPackingParams& params, uint32_t* idCounter, QvxImageMaker* imageMaker,
                   const QvxImageCreationRecord& record);

    // The binding that receives the region resources; packing needs one.
    virtual void SetTarget(QvxResourceBinding* binding);
    // Offers a bitmap for packing; the binding offers each once all frames are bound.
    // Nothing is collected for an export name containing "-nopack", for a resource that
    // was not mapped, for one whose image info is not an image holder with an image, or
    // for an image that is neither Image_RGBA nor Image_RGB.
    virtual void CollectImage(QvxResource* resource, const char* exportName);
    // Notes the binding index at which a bitmap resource was made (replacing an earlier
    // note of the same resource).
    virtual void MapId(uint32_t bindIndex, QvxResource* resource);
    // Packs what was collected and files the region resources in the target.
    virtual void PackAll();

    // The size rule packing uses: the parameters' rule, unless the creation record names
    // a renderer state, which asks for powers of two or, with the exact-sizes render
    // flag, exact sizes.
    uint32_t EffectiveSizeRule() const;
    uint32_t GetCollectedCount() const { return m_collected.Size(); }

protected:
    ~QvxAtlasPacker() override;

private:
    // Where the textures, their image infos and the resources are made.
    VMemoryHeap* Heap() const;

    QvxPackingParams m_params;
    uint32_t* m_idCounter;
    QvxImageMaker* m_imageMaker;
    QvxImageCreationRecord m_record;
    QvxResourceBinding* m_target = nullptr;
    // Resource address to binding index; the binding keeps the resources alive.
    VHashSet<QvxResource*, uint32_t, VHashTraits<QvxResource*>, VElementTraits<uint32_t>, VOwnerStorage<>>
        m_recordMap;
    // Binding index of every collected image, in the order the packer received them.
    VArray<uint32_t, VElementTraits<uint32_t>, VOwnerStorage<>> m_collected;
    QvxImagePacker m_images;
    bool m_packed = false;
};
