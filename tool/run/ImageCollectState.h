#pragma once

#include <cstdint>

#include "kernel/containers/VHashSet.h"
#include "loader/image/QvxImagePackingState.h"

class QvxImageInfo;

// The converter's image-packing state (state 32) for loads without -pack: the loader
// still offers every bitmap for packing once the movie is bound, but the packer it gets
// only notes which images were offered and packs nothing, so the bitmaps stay images of
// their own. The exported movie marks the images that were not offered as standalone.
class ImageCollectState : public QvxImagePackingState
{
public:
    ImageCollectState();

    // A recorder that notes the images offered to it in this state.
    QvxAtlasPacker* CreatePacker(uint32_t* idCounter, QvxImageMaker* imageMaker,
                                 const QvxImageCreationRecord& record) override;

    // Whether the loader offered that image (its holder) for packing.
    bool WasOffered(const QvxImageInfo* holder) const;
    uint32_t OfferedCount() const { return m_offered.Size(); }

    // Notes an offered image (the recorder's work).
    void NoteOffered(const QvxImageInfo* holder);

protected:
    ~ImageCollectState() override = default;

private:
    VHashSet<const QvxImageInfo*> m_offered;
};
