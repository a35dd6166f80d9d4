#include "tool/formats/ImageFileFormatFactory.h"

#include "tool/formats/DdsFileFormat.h"
#include "tool/formats/OrigFileFormat.h"
#include "tool/formats/TgaFileFormat.h"

// Zero-initialised before any constructor runs, so factories of any translation unit may
// register from their static initialisers. The factories of the program's formats belong
// in this file, defined in the order TGA, DDS, ORIG: static objects of one file are
// constructed in order, and a program that iterates this registry always links them.
static ImageFileFormatFactory* g_ImageFormatFactories[kMaxImageFormatFactories];
static uint32_t g_ImageFormatFactoryCount;

bool RegisterImageFormatFactory(ImageFileFormatFactory* factory)
{
    if (!factory || g_ImageFormatFactoryCount >= kMaxImageFormatFactories)
        return false;
    g_ImageFormatFactories[g_ImageFormatFactoryCount++] = factory;
    return true;
}

uint32_t ImageFormatFactoryCount() { return g_ImageFormatFactoryCount; }

ImageFileFormatFactory* ImageFormatFactoryAt(uint32_t index)
{
    return index < g_ImageFormatFactoryCount ? g_ImageFormatFactories[index] : nullptr;
}

namespace
{
// Registers itself when constructed, so the formats are known before main runs.
template <class Format>
class RegisteredFormatFactory : public ImageFileFormatFactory
{
public:
    RegisteredFormatFactory() { RegisterImageFormatFactory(this); }
    ImageFileFormat* Create() override { return new Format(); }
};

RegisteredFormatFactory<TgaFileFormat> g_TgaFormatFactory;
RegisteredFormatFactory<DdsFileFormat> g_DdsFormatFactory;
RegisteredFormatFactory<OrigFileFormat> g_OrigFormatFactory;
}
