/*
 * Describes an image file named by an exporter tag and builds the cache key under which its image
 * is shared. Make bundles the file info with the opener, the maker and the heap in a counted data
 * object, and pairs that object with one static operations table. A cache works through that table
 * to count, hash and compare keys without knowing the data type. The key refers to the info itself
 * and not to a copy, so the info's name and format must not change while a key over it is in use.
 */
#include "loader/image/QvxImageFileInfo.h"

#include <cstring>

#include "kernel/VRefCounted.h"
#include "loader/image/QvxImageMaker.h"
#include "loader/loading/QvxFileOpener.h"

QvxImageFileInfo::QvxImageFileInfo(uint32_t format, const VarArerazerInfo* exporterInfo, const char* fileName,
                                   const char* exportName, uint16_t width, uint16_t height, uint32_t use,
                                   uint8_t flags)
    : QvxExternalFileInfo(format, exporterInfo, fileName), m_width(width), m_height(height), m_use(use),
      m_flags(flags), m_exportName(exportName)
{
}

namespace
{
// Opener and maker may be null, but the info must not be. The heap is a plain pointer without a
// reference, so the key does not keep it alive.
class ImageFileKeyData : public VRefCounted
{
public:
    ImageFileKeyData(QvxImageFileInfo* info, QvxFileOpener* opener, QvxImageMaker* maker, VMemoryHeap* heap)
        : fileOpener(opener), imageMaker(maker), heap(heap), info(info)
    {
        if (fileOpener)
            fileOpener->AddRef();
        if (imageMaker)
            imageMaker->AddRef();
        info->AddRef();
    }

    QvxFileOpener* fileOpener;
    QvxImageMaker* imageMaker;
    VMemoryHeap* heap;
    QvxImageFileInfo* info;

protected:
    ~ImageFileKeyData() override
    {
        info->Release();
        if (imageMaker)
            imageMaker->Release();
        if (fileOpener)
            fileOpener->Release();
    }
};

class ImageFileKeyOps : public QvxCacheKeyOps
{
public:
    void AddRef(void* data) const override { static_cast<ImageFileKeyData*>(data)->AddRef(); }
    void Release(void* data) const override { static_cast<ImageFileKeyData*>(data)->Release(); }
    uint32_t KeyKind() const override { return kQvxKeyFile; }

    uint32_t Hash(const void* data) const override
    {
        const ImageFileKeyData* key = static_cast<const ImageFileKeyData*>(data);
        // The three objects enter the hash by address, matching Equals, which compares them by
        // identity.
        uint32_t x = Qvx_FoldPointer(key->heap) ^ Qvx_FoldPointer(key->imageMaker) ^ Qvx_FoldPointer(key->fileOpener);
        return key->info->Hash() ^ x ^ (x >> 7);
    }

    // The format is compared as well as hashed: the same file read as another format is
    // another image, and equal keys must hash alike.
    bool Equals(const void* data, const QvxCacheKey& other) const override
    {
        // The operations address serves as the type tag: only when it matches may the other key's
        // data be cast to ImageFileKeyData.
        if (other.Ops() != this)
            return false;
        const ImageFileKeyData* a = static_cast<const ImageFileKeyData*>(data);
        const ImageFileKeyData* b = static_cast<const ImageFileKeyData*>(other.Data());
        if (a == b)
            return true;
        if (a->fileOpener != b->fileOpener || a->imageMaker != b->imageMaker || a->heap != b->heap)
            return false;
        if (a->info->Format() != b->info->Format())
            return false;
        const VString& urlA = a->info->FileName();
        const VString& urlB = b->info->FileName();
        // Sizes are compared first, so memcmp never reads past the shorter name. The comparison is
        // exact, including upper and lower case.
        return urlA.GetSize() == urlB.GetSize() && memcmp(urlA.ToCStr(), urlB.ToCStr(), urlA.GetSize()) == 0;
    }

    const char* FileName(const void* data) const override
    {
        // The pointer belongs to the info's string, so it must not be used after the key data has
        // gone or the name has been replaced.
        return static_cast<const ImageFileKeyData*>(data)->info->FileName().ToCStr();
    }
};

const ImageFileKeyOps s_imageFileKeyOps{};
}

const QvxCacheKeyOps& QvxImageFileKey::Ops()
{
    return s_imageFileKeyOps;
}

QvxCacheKey QvxImageFileKey::Make(QvxImageFileInfo* info, QvxFileOpener* fileOpener, QvxImageMaker* imageMaker,
                                  VMemoryHeap* heap)
{
    if (!info)
        return QvxCacheKey();
    // The info was checked above because the constructor uses it without a test.
    ImageFileKeyData* data = new ImageFileKeyData(info, fileOpener, imageMaker, heap);
    if (!data)
        return QvxCacheKey();
    return QvxCacheKey(&s_imageFileKeyOps, data);
}
