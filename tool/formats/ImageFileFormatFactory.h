#pragma once

#include <cstdint>

class ImageFileFormat;

// Makes one image file format. The program's factories are static objects that register
// themselves before main runs; main asks each for its format and hands it to the exporter.
class ImageFileFormatFactory
{
public:
    virtual ~ImageFileFormatFactory() = default;
    // A new format object, owned by the caller; null when memory could not be had.
    virtual ImageFileFormat* Create() = 0;
};

constexpr uint32_t kMaxImageFormatFactories = 10;

// Adds a factory at the end of the registry; false (and nothing kept) when all
// kMaxImageFormatFactories places are taken or the factory is null.
bool RegisterImageFormatFactory(ImageFileFormatFactory* factory);
uint32_t ImageFormatFactoryCount();
// The factory at a registry index, in registration order; null past the end.
ImageFileFormatFactory* ImageFormatFactoryAt(uint32_t index);
