#include "loader/tags/QvxTagLoaderTables.h"

#include "loader/tags/QvxBitmapTagLoaders.h"
#include "loader/tags/QvxControlTagLoaders.h"
#include "loader/tags/QvxDefinitionTagLoaders.h"
#include "loader/tags/QvxExporterTagLoaders.h"

namespace
{
// SWF tags 0 to 84. ShowFrame (1) has no loader: the frame loop handles it. Entries
// marked "registered" belong to the render, font, text, display-list and script parts, which
// install their loaders at start-up (Qvx_RegisterTagLoader).
QvxTagLoader g_swfTagLoaders[85] = {
    /*  0 End                 */ Qvx_EmptyTagLoader,
    /*  1 ShowFrame           */ nullptr,
    /*  2 DefineShape         */ nullptr, // registered
    /*  3                     */ nullptr,
    /*  4 PlaceObject         */ nullptr, // registered
    /*  5 RemoveObject        */ nullptr, // registered
    /*  6 DefineBits          */ Qvx_DefineBitsTagLoader,
    /*  7 DefineButton        */ nullptr, // registered
    /*  8 JPEGTables          */ Qvx_JpegTablesTagLoader,
    /*  9 SetBackgroundColor  */ nullptr, // registered
    /* 10 DefineFont          */ nullptr, // registered
    /* 11 DefineText          */ nullptr, // registered
    /* 12 DoAction            */ nullptr, // registered
    /* 13 DefineFontInfo      */ nullptr, // registered
    /* 14 DefineSound         */ Qvx_DefineSoundLoader,
    /* 15 StartSound          */ Qvx_StartSoundLoader,
    /* 16                     */ nullptr,
    /* 17 DefineButtonSound   */ Qvx_ButtonSoundLoader,
    /* 18 SoundStreamHead     */ Qvx_SoundStreamHeadLoader,
    /* 19 SoundStreamBlock    */ Qvx_SoundStreamBlockLoader,
    /* 20 DefineBitsLossless  */ DefBitsLossless2,
    /* 21 DefineBitsJPEG2     */ Qvx_DefineBitsJpeg2Loader,
    /* 22 DefineShape2        */ nullptr, // registered
    /* 23                     */ nullptr,
    /* 24 Protect             */ Qvx_EmptyTagLoader,
    /* 25                     */ nullptr,
    /* 26 PlaceObject2        */ nullptr, // registered
    /* 27                     */ nullptr,
    /* 28 RemoveObject2       */ nullptr, // registered
    /* 29                     */ nullptr,
    /* 30                     */ nullptr,
    /* 31                     */ nullptr,
    /* 32 DefineShape3        */ nullptr, // registered
    /* 33 DefineText2         */ nullptr, // registered
    /* 34 DefineButton2       */ nullptr, // registered
    /* 35 DefineBitsJPEG3     */ Qvx_DefineBitsJpeg3Loader,
    /* 36 DefineBitsLossless2 */ DefBitsLossless2,
    /* 37 DefineEditText      */ nullptr, // registered
    /* 38                     */ nullptr,
    /* 39 DefineSprite        */ nullptr, // registered
    /* 40                     */ nullptr,
    /* 41                     */ nullptr,
    /* 42                     */ nullptr,
    /* 43 FrameLabel          */ Qvx_FrameLabelTagLoader,
    /* 44                     */ nullptr,
    /* 45 SoundStreamHead2    */ Qvx_SoundStreamHeadLoader,
    /* 46 DefineMorphShape    */ nullptr, // registered
    /* 47                     */ nullptr,
    /* 48 DefineFont2         */ nullptr, // registered
    /* 49                     */ nullptr,
    /* 50                     */ nullptr,
    /* 51                     */ nullptr,
    /* 52                     */ nullptr,
    /* 53                     */ nullptr,
    /* 54                     */ nullptr,
    /* 55                     */ nullptr,
    /* 56 ExportAssets        */ Qvx_ExportAssetsTagLoader,
    /* 57 ImportAssets        */ Qvx_ImportAssetsTagLoader,
    /* 58                     */ nullptr,
    /* 59 DoInitAction        */ nullptr, // registered
    /* 60 DefineVideoStream   */ Qvx_DefineVideoStream,
    /* 61                     */ nullptr,
    /* 62 DefineFontInfo2     */ nullptr, // registered
    /* 63 debug id            */ Qvx_DebugIdTagLoader,
    /* 64                     */ nullptr,
    /* 65                     */ nullptr,
    /* 66 SetTabIndex         */ Qvx_SetTabIndexTagLoader,
    /* 67                     */ nullptr,
    /* 68                     */ nullptr,
    /* 69 FileAttributes      */ Qvx_FileAttributesTagLoader,
    /* 70 PlaceObject3        */ nullptr, // registered
    /* 71 ImportAssets2       */ Qvx_ImportAssetsTagLoader,
    /* 72                     */ nullptr,
    /* 73                     */ nullptr,
    /* 74 CSMTextSettings     */ nullptr, // registered
    /* 75 DefineFont3         */ nullptr, // registered
    /* 76                     */ nullptr,
    /* 77 Metadata            */ Qvx_MetadataTagLoader,
    /* 78 DefineScalingGrid   */ Scale9GridLoader,
    /* 79                     */ nullptr,
    /* 80                     */ nullptr,
    /* 81                     */ nullptr,
    /* 82                     */ nullptr,
    /* 83 DefineShape4        */ nullptr, // registered
    /* 84 DefineMorphShape2   */ nullptr, // registered
};

// Exporter tags 1000 to 1009.
QvxTagLoader g_exporterTagLoaders[10] = {
    /* 1000 ExporterInfo                */ Qvx_EmptyTagLoader,
    /* 1001 DefineExternalImage         */ DefineExternalImage,
    /* 1002 FontTextureInfo             */ nullptr, // registered
    /* 1003 DefineExternalGradientImage */ DefineExternalGradientImage,
    /* 1004 deprecated gradient map     */ DefineGradientMapLoader,
    /* 1005 DefineCompactedFont         */ nullptr, // registered
    /* 1006 DefineExternalSound         */ Qvx_DefineExternalSoundLoader,
    /* 1007 DefineExternalStreamSound   */ Qvx_DefineExternalStreamSoundLoader,
    /* 1008 image region                */ Qvx_DefineImageRegionTagLoader,
    /* 1009 DefineExternalImage2        */ DefineExternalImage2,
};
} // namespace

QvxTagLoader Qvx_FindTagLoader(uint32_t code)
{
    if (code < sizeof g_swfTagLoaders / sizeof g_swfTagLoaders[0])
        return g_swfTagLoaders[code];
    if (code >= kQvxFirstExporterTag && code <= kQvxLastExporterTag)
        return g_exporterTagLoaders[code - kQvxFirstExporterTag];
    return nullptr;
}

bool Qvx_RegisterTagLoader(uint32_t code, QvxTagLoader loader)
{
    if (code < sizeof g_swfTagLoaders / sizeof g_swfTagLoaders[0])
        g_swfTagLoaders[code] = loader;
    else if (code >= kQvxFirstExporterTag && code <= kQvxLastExporterTag)
        g_exporterTagLoaders[code - kQvxFirstExporterTag] = loader;
    else
        return false;
    return true;
}

bool Qvx_HasTagLoader(uint32_t code)
{
    return Qvx_FindTagLoader(code) != nullptr;
}

void Qvx_EmptyTagLoader(QvxLoadProcess*, const QvxTagInfo&) {}
