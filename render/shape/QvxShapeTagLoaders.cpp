/*
 * Turns the shape and morph shape definitions of a movie into character objects kept in its load
 * data. Registration connects each shape tag code to one of two loaders. A loader reads the
 * character id, creates the object on the load data's heap, lets it read its own body from the
 * stream, adds it under the id when on the main timeline, and gives up its own reference. Plain
 * shapes may also get their meshes made between reading and registering.
 */
#include "render/shape/QvxShapeTagLoaders.h"

#include "loader/QvxPartMakers.h"
#include "loader/bind/QvxBindConfig.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/states/QvxPreTessellationState.h"
#include "loader/tags/QvxTagLoaderTables.h"
#include "render/QvxRendererState.h"
#include "render/fill/QvxGradientMaker.h"
#include "render/mesh/QvxTessellationCache.h"
#include "render/shape/QvxMorphCharacterDef.h"
#include "render/shape/QvxShapeCharacter.h"

namespace
{
// With pre-tessellation parameters in the load, the shape's meshes are made now, for a
// renderer state that has no renderer but the parameters' anti-aliasing.
void PreTessellate(QvxLoadProcess* process, QvxShapeCharacterDef* shape)
{
    QvxLoadEnvironment* environment = process->GetEnvironment();
    QvxBindConfig* config = environment ? environment->GetBindConfig() : nullptr;
    QvxState* state = config ? config->GetPreTessellation() : nullptr;
    // The id check has to come before the static_cast below, which does no run-time check of its
    // own. Without a matching state the shape is left as it was read.
    if (!state || state->GetStateId() != kQvxStatePreTessellation)
        return;
    auto params = static_cast<QvxPreTessellationState*>(state);
    QvxRendererState* renderer =
        new QvxRendererState(params->IsAntialiased() ? uint32_t(kQvxCapEdgeAntialias) : 0u, 0xFFFFFFFFu, 0xFFFFFFFFu);
    if (!renderer)
        return;
    shape->PreTessellate(params->GetCurveTolerance(), renderer);
    renderer->SetRenderer(nullptr);
    renderer->Release();
}
} // namespace

void ShapeLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    QvxStream* stream = process->GetCurrentStream();
    uint32_t id = stream->ReadU16();
    process->LogParse("  ShapeLoader: id = %d\n", int(id));
    QvxMovieLoadData* data = process->GetLoadData();
    QvxPackedShapeCharacter* shape = new (data->Heap()) QvxPackedShapeCharacter;
    if (!shape)
    {
        process->LogError("Error: QvxLoader - out of memory for shape %u\n", id);
        return;
    }
    // The id has been consumed already, so the byte count passed here covers the rest of the tag
    // only.
    shape->Read(process, tag.TagType, stream->TagBytesLeft());
    // Follows Read because the meshes are made from the outline just read.
    PreTessellate(process, shape);
    if (process->IsParseTraceOn())
    {
        process->LogParse("  bound rect:");
        stream->TraceRectangle(shape->Bounds());
    }
    // A definition inside DefineSprite is no valid SWF: it is read past, not registered.
    if (process->IsMainTimeline())
        data->AddHandle(id, shape);
    // Gives up the loader's own reference. This stays last, as the shape is used up to here.
    shape->Release();
}

void ShapeMorphLoader(QvxLoadProcess* process, const QvxTagInfo& tag)
{
    QvxStream* stream = process->GetCurrentStream();
    uint32_t id = stream->ReadU16();
    process->LogParse("  ShapeMorphLoader: id = %d\n", int(id));
    QvxMovieLoadData* data = process->GetLoadData();
    QvxMorphCharacterDef* morph = new (data->Heap()) QvxMorphCharacterDef;
    if (!morph)
    {
        process->LogError("Error: QvxLoader - out of memory for morph shape %u\n", id);
        return;
    }
    // Unlike a plain shape, a morph shape is read without a byte count and is not pre-tessellated.
    morph->Read(process, tag.TagType);
    if (process->IsMainTimeline())
        data->AddHandle(id, morph);
    morph->Release();
}

void Qvx_RegisterRenderTagLoaders()
{
    // The four versions share one loader; the tag type handed on to Read is what tells them apart.
    for (uint32_t code : {kQvxTagDefineShape, kQvxTagDefineShape2, kQvxTagDefineShape3, kQvxTagDefineShape4})
        Qvx_RegisterTagLoader(code, ShapeLoader);
    Qvx_RegisterTagLoader(kQvxTagDefineMorphShape, ShapeMorphLoader);
    Qvx_RegisterTagLoader(kQvxTagDefineMorphShape2, ShapeMorphLoader);
    Qvx_PartMakers().gradient = &QvxGradientMaker::Instance();
    Qvx_PartMakers().tessellationCache = [](bool separateAccounting) -> QvxState* {
        return new QvxTessellationCacheState(separateAccounting);
    };
}
