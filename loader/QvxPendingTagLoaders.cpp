// Entries of the tag-loader tables whose loaders belong to parts of the system that do
// not exist yet. Each skips its tag (the frame loop leaves it at its end; the tag
// observer has seen it), so that the tables already answer for every code the system
// handles. A part that brings its loader moves the function to its own file.

#include "loader/QvxDefinitionTagLoaders.h"
#include "loader/QvxLoadProcess.h"

namespace
{
void SkipTag(QvxLoadProcess* process, const QvxTagInfo& tag, const char* loader)
{
    process->LogParse("  %s: tag %u skipped\n", loader, tag.TagType);
}
} // namespace

#define QVX_PENDING_TAG_LOADER(name)                                                                                \
    void name(QvxLoadProcess* process, const QvxTagInfo& tag) { SkipTag(process, tag, #name); }

// Sprites and buttons.
QVX_PENDING_TAG_LOADER(Qvx_DefineSpriteTagLoader)
QVX_PENDING_TAG_LOADER(Qvx_DefineButtonTagLoader)
// Place, remove and background-colour commands.
QVX_PENDING_TAG_LOADER(Qvx_PlaceObjectTagLoader)
QVX_PENDING_TAG_LOADER(Qvx_PlaceObject2TagLoader)
QVX_PENDING_TAG_LOADER(Qvx_PlaceObject3TagLoader)
QVX_PENDING_TAG_LOADER(Qvx_RemoveObjectTagLoader)
QVX_PENDING_TAG_LOADER(Qvx_RemoveObject2TagLoader)
QVX_PENDING_TAG_LOADER(Qvx_SetBackgroundColorTagLoader)
// Actions.
QVX_PENDING_TAG_LOADER(Qvx_DoActionTagLoader)
QVX_PENDING_TAG_LOADER(Qvx_DoInitActionTagLoader)
