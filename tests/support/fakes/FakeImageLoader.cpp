/*
 * Records the request before any failure exit, then returns a new image wrapped in a holder.
 */
#include "tests/support/fakes/FakeImageLoader.h"

#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"

QvxImageInfo* FakeImageLoader::LoadImage(const char* url)
{
    // A null URL is kept as empty text.
    asked.push_back(url ? url : "");
    if (fail)
        return nullptr;
    QvxImage* image = QvxImage::Create(Image_RGBA, width, height);
    if (!image)
        return nullptr;
    QvxImageInfo* info = new QvxImageHolder(image, false);
    image->Release();
    return info;
}
