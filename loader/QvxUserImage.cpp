/*
 * Turns a URL into a bitmap resource, painting a substitute picture when no image comes back. The
 * caller's loader is tried first; when it is missing or fails, a warning is logged and a small
 * character map is expanded into an RGBA image. Both paths yield an image info with one reference,
 * which is given up once the resource has been constructed.
 */
#include "loader/QvxUserImage.h"

#include <cstring>

#include "kernel/heap/VMemoryHeap.h"
#include "loader/image/QvxBitmapResource.h"
#include "loader/image/QvxImage.h"
#include "loader/image/QvxImageInfo.h"
#include "loader/states/QvxLogState.h"

namespace
{
constexpr uint32_t kColumns = 19;
constexpr uint32_t kRows = 12;
constexpr uint32_t kCell = 3;

// The picture, a character a 3 x 3 block, top row first.
const char kPicture[] = "aaaaaaaaaaaaaaaaaaa"
                        "aaaaaaaaaaaaaaaaaaa"
                        "rr#rrrrrrrrrrrrrrrr"
                        "rrrrrrrrrrrrrrrr##r"
                        "g##gg##g#ggg###g##g"
                        "gg#gg#g#g#g#gg#gggg"
                        "bb#bb#b#b#b#bb#b##b"
                        "bb#bb#b#b#bb###b##b"
                        "y###y#y#y#yyyy#yyyy"
                        "yyyyyyyyyyy###yyyyy"
                        "ccccccccccccccccccc"
                        "ccccccccccccccccccc";
// 19 x 12 cells make 228 characters; the 1 taken off is the literal's terminating zero.
static_assert(sizeof kPicture - 1 == kColumns * kRows, "one character a cell");

// Colours are written as 0xAARRGGBB: letters are about half transparent, '#' is opaque black.
uint32_t ColourOf(char c)
{
    switch (c)
    {
    case 'a':
        return 0x80FF00FF;
    case 'r':
        return 0x80FF2020;
    case 'g':
        return 0x8020FF20;
    case 'b':
        return 0x802020FF;
    case 'y':
        return 0x80FFFF00;
    case 'c':
        return 0x8000FFFF;
    case '#':
        return 0xFF000000;
    default:
        return 0;
    }
}
} // namespace

QvxImageInfo* Qvx_CreatePlaceholderImage()
{
    QvxImage* image = QvxImage::Create(Image_RGBA, kColumns * kCell, kRows * kCell);
    if (!image)
        return nullptr;
    for (uint32_t y = 0; y < kRows * kCell; ++y)
    {
        uint8_t* row = image->Row(y);
        for (uint32_t x = 0; x < kColumns * kCell; ++x)
        {
            // Integer division maps each 3 x 3 block to one character: pixel x = 7, y = 8 reads
            // index 2 * 19 + 2 = 40, the first '#'.
            uint32_t colour = ColourOf(kPicture[(y / kCell) * kColumns + x / kCell]);
            row[4 * x + 0] = uint8_t(colour >> 16);
            row[4 * x + 1] = uint8_t(colour >> 8);
            row[4 * x + 2] = uint8_t(colour);
            row[4 * x + 3] = uint8_t(colour >> 24);
        }
    }
    QvxImageInfo* holder = new QvxImageHolder(image, false);
    // Drops the reference that Create gave; from here on the image lives through the holder.
    image->Release();
    return holder;
}

QvxBitmapResource* Qvx_LoadUserImageResource(const char* url, QvxImageLoader* imageLoader, QvxLogState* log,
                                             VMemoryHeap* heap)
{
    QvxImageInfo* info = imageLoader ? imageLoader->LoadImage(url) : nullptr;
    if (!info)
    {
        // A null URL is logged as an empty string, because %s must not be given a null pointer.
        QvxLogState::LogScriptWarning(
            log, "Could not load user image \"%s\" - QvxImageLoader failed or not specified\n", url ? url : "");
        info = Qvx_CreatePlaceholderImage();
        if (!info)
            return nullptr;
    }
    QvxBitmapResource* resource = heap ? new (heap) QvxBitmapResource(info, kQvxImageUseBitmap)
                                       : new QvxBitmapResource(info, kQvxImageUseBitmap);
    info->Release();
    return resource;
}
