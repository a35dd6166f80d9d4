#pragma once

#include <cstdint>

#include "loader/states/QvxState.h"

class QvxBitmapResource;
class QvxImageInfo;
class QvxLogState;
class VMemoryHeap;

// Loads the images that a playing movie asks for by URL (state id 5), put in by a host
// that can fetch them.
class QvxImageLoader : public QvxState
{
public:
    QvxImageLoader() : QvxState(kQvxStateImageLoader) {}

    // The image info of the URL with one reference, or null when it cannot be loaded.
    virtual QvxImageInfo* LoadImage(const char* url) = 0;

protected:
    ~QvxImageLoader() override = default;
};

// A new image holder (one reference) with the 57 x 36 picture that stands in for an image
// that could not be loaded; null without memory.
QvxImageInfo* Qvx_CreatePlaceholderImage();

// A bitmap resource (use 1, one reference, made in `heap`) of the image that the image
// loader gives for the URL, or of the placeholder picture when there is no loader or it
// fails (then a script warning goes to the log when one is given). Null without memory.
QvxBitmapResource* Qvx_LoadUserImageResource(const char* url, QvxImageLoader* imageLoader, QvxLogState* log,
                                             VMemoryHeap* heap);
