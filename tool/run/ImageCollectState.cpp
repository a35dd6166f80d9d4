#include "tool/run/ImageCollectState.h"

#include <cstring>

#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/resource/QvxResource.h"

namespace
{
// The packer a bind gets from the collect state: offered images are noted, nothing is
// laid out, and the binding keeps its bitmaps.
class PackedImageRecorder : public QvxAtlasPacker
{
public:
    PackedImageRecorder(ImageCollectState* state, uint32_t* idCounter, QvxImageMaker* imageMaker,
                        const QvxImageCreationRecord& record)
        : QvxAtlasPacker(state->GetParams(), idCounter, imageMaker, record), m_state(state)
    {
        m_state->AddRef();
    }

    void SetTarget(QvxResourceBinding*) override {}
    void MapId(uint32_t, QvxResource*) override {}
    // Notes the images a packer would have taken: not named "-nopack", held with their
    // pixels, in a format a texture can take.
    void CollectImage(QvxResource* resource, const char* exportName) override
    {
        if (!resource || (resource->TypeCode() & 0xFF00) != kQvxResourceImage)
            return;
        if (exportName && std::strstr(exportName, "-nopack"))
            return;
        QvxImageInfo* info = static_cast<QvxBitmapResource*>(resource)->GetImageInfo();
        if (!info || info->GetKind() != kQvxImageInfoHolder || !info->GetImage())
            return;
        const uint32_t format = info->GetImage()->GetFormat();
        if (format == Image_RGBA || format == Image_RGB)
            m_state->NoteOffered(info);
    }
    void PackAll() override {}

protected:
    ~PackedImageRecorder() override { m_state->Release(); }

private:
    ImageCollectState* m_state;
};

QvxPackingParams CollectParams()
{
    QvxPackingParams params;
    params.textureWidth = 1024;
    params.textureHeight = 1024;
    params.sizeRule = kQvxTextureSizeExact;
    params.finder = nullptr;
    return params;
}
} // namespace

ImageCollectState::ImageCollectState() : QvxImagePackingState(CollectParams()) {}

QvxAtlasPacker* ImageCollectState::CreatePacker(uint32_t* idCounter, QvxImageMaker* imageMaker,
                                                const QvxImageCreationRecord& record)
{
    return new PackedImageRecorder(this, idCounter, imageMaker, record);
}

bool ImageCollectState::WasOffered(const QvxImageInfo* holder) const
{
    return holder && m_offered.Find(holder) != nullptr;
}

void ImageCollectState::NoteOffered(const QvxImageInfo* holder)
{
    if (holder)
        m_offered.Add(holder);
}
