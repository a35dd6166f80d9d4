#include "player/QvxPlayerTagLoaders.h"

#include "loader/QvxLoadProcess.h"
#include "loader/QvxMovieLoadData.h"
#include "loader/QvxPartMakers.h"
#include "loader/QvxTagLoaderTables.h"
#include "player/QvxSpriteDefinition.h"

namespace
{
QvxCharacterDefinition* MakeEmptyClip(VMemoryHeap* heap, QvxMovieData* owner)
{
    QvxSpriteDefinition* clip = new (heap) QvxSpriteDefinition(owner);
    if (!clip)
        return nullptr;
    clip->InitAsEmptyClip();
    clip->SetResourceId(QvxMovieLoadData::kEmptyClipId);
    return clip;
}

void SkipTag(QvxLoadProcess* process, const QvxTagInfo& tag, const char* loader)
{
    process->LogParse("  %s: tag %u skipped\n", loader, tag.TagType);
}
} // namespace

#define QVX_SKIPPING_TAG_LOADER(name)                                                                               \
    void name(QvxLoadProcess* process, const QvxTagInfo& tag) { SkipTag(process, tag, #name); }

QVX_SKIPPING_TAG_LOADER(Qvx_DefineSpriteTagLoader)
QVX_SKIPPING_TAG_LOADER(Qvx_DefineButtonTagLoader)
QVX_SKIPPING_TAG_LOADER(Qvx_PlaceObjectTagLoader)
QVX_SKIPPING_TAG_LOADER(Qvx_PlaceObject2TagLoader)
QVX_SKIPPING_TAG_LOADER(Qvx_PlaceObject3TagLoader)
QVX_SKIPPING_TAG_LOADER(Qvx_RemoveObjectTagLoader)
QVX_SKIPPING_TAG_LOADER(Qvx_RemoveObject2TagLoader)
QVX_SKIPPING_TAG_LOADER(Qvx_SetBackgroundColorTagLoader)

void Qvx_RegisterPlayerTagLoaders()
{
    Qvx_RegisterTagLoader(kQvxTagDefineSprite, Qvx_DefineSpriteTagLoader);
    Qvx_RegisterTagLoader(kQvxTagDefineButton, Qvx_DefineButtonTagLoader);
    Qvx_RegisterTagLoader(kQvxTagDefineButton2, Qvx_DefineButtonTagLoader);
    Qvx_RegisterTagLoader(kQvxTagPlaceObject, Qvx_PlaceObjectTagLoader);
    Qvx_RegisterTagLoader(kQvxTagPlaceObject2, Qvx_PlaceObject2TagLoader);
    Qvx_RegisterTagLoader(kQvxTagPlaceObject3, Qvx_PlaceObject3TagLoader);
    Qvx_RegisterTagLoader(kQvxTagRemoveObject, Qvx_RemoveObjectTagLoader);
    Qvx_RegisterTagLoader(kQvxTagRemoveObject2, Qvx_RemoveObject2TagLoader);
    Qvx_RegisterTagLoader(kQvxTagSetBackgroundColor, Qvx_SetBackgroundColorTagLoader);
    Qvx_PartMakers().emptyClip = MakeEmptyClip;
}
