#include "loader/image/QvxPNGState.h"

#include "loader/image/QvxImage.h"

QvxImage* QvxPNGState::ReadImage(VFile* file, VMemoryHeap* heap)
{
    return QvxImage::ReadPng(file, heap);
}
