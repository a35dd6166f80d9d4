#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

class QvxImage;
class VFile;
class VMemoryHeap;

// The PNG support of the loader (state id 33), made by the host; the default image loader
// reads files detected as PNG through it.
class QvxPNGState : public QvxState
{
public:
    QvxPNGState() : QvxState(kQvxStatePNG) {}

    // QvxImage::ReadPng: an Image_RGB or Image_RGBA image, or null; with a `sideLimit`,
    // a picture wider or taller than that comes without its pixels.
    virtual QvxImage* ReadImage(VFile* file, VMemoryHeap* heap, uint32_t sideLimit = 0);

protected:
    ~QvxPNGState() override = default;
};
