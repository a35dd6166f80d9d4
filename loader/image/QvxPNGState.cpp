/*
 * Forwards PNG reading to QvxImage, side limit included.
 */
#include "loader/image/QvxPNGState.h"

#include "loader/image/QvxImage.h"

QvxImage* QvxPNGState::ReadImage(VFile* file, VMemoryHeap* heap, uint32_t sideLimit)
{
    return QvxImage::ReadPng(file, heap, sideLimit);
}
