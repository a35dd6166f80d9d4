// Fuzzes the whole load of one movie: the header, then every tag through the load
// process and the tag-loader tables, with the decoders of the bitmap tags, the control
// tags, the DefineSprite timelines and the frame publication. The load must end in a
// final state with every tag reported and without a sanitizer report; every place
// command of every timeline is then decoded, clip actions included.

#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "kernel/file/VFile.h"
#include "kernel/VKernel.h"
#include "kernel/heap/VMemoryHeap.h"
#include "loader/resource/QvxCacheKey.h"
#include "loader/loading/QvxLoadEnvironment.h"
#include "loader/loading/QvxLoadProcess.h"
#include "loader/states/QvxLogState.h"
#include "loader/movie/QvxMovieData.h"
#include "loader/movie/QvxMovieLoadData.h"
#include "loader/QvxParseOptions.h"
#include "loader/sound/QvxSoundSupportState.h"
#include "loader/states/QvxStateSet.h"
#include "loader/tags/QvxTagObserver.h"
#include "loader/states/QvxZlibState.h"
#include "player/QvxFrameCommands.h"
#include "player/sprite/QvxSpriteDefinition.h"
#include "loader/image/QvxJpegSystem.h"
#include "loader/image/QvxPNGState.h"

namespace
{
// Checks that tags come in file order, each behind the one before.
class OrderObserver : public QvxTagObserver
{
public:
    void OnTag(const QvxTagRecord& record, int insideSprite) override
    {
        FuzzCheck(insideSprite == 0 || insideSprite == 1);
        FuzzCheck(record.TagDataOffset >= record.TagOffset + 2 && record.TagLength >= 0);
        if (insideSprite == 0)
        {
            FuzzCheck(record.TagOffset >= nextOffset);
            nextOffset = record.TagDataOffset + record.TagLength;
            ++count;
        }
        else
        {
            // Tags inside a sprite lie inside the last top-level tag.
            FuzzCheck(record.TagDataOffset + record.TagLength <= nextOffset);
        }
    }
    int64_t nextOffset = 0;
    uint32_t count = 0;
};

QvxStateStore* g_plain = nullptr;
QvxStateStore* g_tracing = nullptr;
OrderObserver* g_observer = nullptr;

void DecodePlaces(const QvxFrameTagList& frame)
{
    for (uint32_t i = 0; i < frame.count; ++i)
    {
        QvxPlaceCommand* place = dynamic_cast<QvxPlaceCommand*>(frame.commands[i]);
        if (!place)
            continue;
        QvxPlaceCommandData data;
        place->DecodeBody(&data);
        FuzzCheck(data.params.filters.Size() <= 4);
        // Only PlaceObject3 has filter or blend bits; no command reports a name or clip actions.
        auto* second = dynamic_cast<QvxPlaceObject2Tag*>(place);
        FuzzCheck((place->GetPlaceFlags() & 0xA0) == 0 || (second && second->IsPlaceObject3()));
        const QvxClipEventList* list = place->ClipEventHandlers();
        FuzzCheck(list == data.clipEvents || !data.clipEvents);
        if (list)
            for (uint32_t h = 0; h < list->Size(); ++h)
                FuzzCheck((*list)[h].event.code != 0);
    }
}

QvxStateStore* MakeStates(bool trace)
{
    QvxStateStore* states = new QvxStateStore;
    QvxState* list[] = {new QvxZlibState, QvxJpegSystem::Create(), new QvxPNGState, new FormattingLog,
                        new QvxParseOptions(trace ? kQvxParseTraceTags | kQvxParseTraceShapes : 0)};
    for (QvxState* state : list)
    {
        states->PutState(0, state);
        state->Release();
    }
    // Sound tags are read (and traced) where sound support is installed, and only dumped
    // where it is not: one store of each.
    if (trace)
    {
        QvxSoundSupportState* sound = new QvxSoundSupportState(nullptr, 0.1f, 15, 2);
        states->PutState(0, sound);
        sound->Release();
    }
    return states;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    StartSdkSystem();
    g_plain = MakeStates(false);
    g_tracing = MakeStates(true);
    g_observer = new OrderObserver;
    g_plain->PutState(0, g_observer);
    g_tracing->PutState(0, g_observer);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Tracing on for odd sizes of small uncompressed inputs, so both paths run. The parse
    // trace prints every tag byte, so a small compressed input that inflates to megabytes
    // would spend the run printing.
    bool trace = (size & 1) && size < 65536 && data[0] == 'F';
    g_observer->nextOffset = 0;
    g_observer->count = 0;

    QvxMovieData* movie = new QvxMovieData(QvxCacheKey(), QvxMovieData::kMovieFile, "fuzz/movie.swf", nullptr, false, 0);
    QvxLoadEnvironment* environment = new QvxLoadEnvironment(trace ? g_tracing : g_plain, nullptr);
    QvxLoadProcess* process = new QvxLoadProcess(movie, environment, 0x11);
    environment->Release();
    FuzzInputFile* file = new FuzzInputFile(data, size, "fuzz/movie.swf");
    // A sprite's frame slots are bounded by the tag bytes, which a compressed movie holds
    // inflated: at most the length its header declares.
    size_t bodyBound = size;
    if (size >= 8)
    {
        const size_t declared =
            size_t(data[4]) | size_t(data[5]) << 8 | size_t(data[6]) << 16 | size_t(data[7]) << 24;
        if (declared > bodyBound)
            bodyBound = declared;
    }
    if (process->ReadHeader(file))
    {
        process->ReadFrames(nullptr);
        QvxMovieLoadData* loadData = movie->LoadData();
        FuzzCheck(!loadData->IsLoading());
        FuzzCheck(loadData->TagCount() == g_observer->count);
        for (uint32_t frame = 0; frame < loadData->LoadedFrameCount(); ++frame)
            DecodePlaces(loadData->FrameTagList(frame));
        VArray<QvxIdHandle> handles;
        if (loadData->CopyHandles(&handles))
            for (const QvxIdHandle& entry : handles)
            {
                QvxResource* resource = entry.handle.GetResource();
                if (!resource || resource->TypeCode() != kQvxResourceSprite)
                    continue;
                QvxSpriteDefinition* sprite = static_cast<QvxSpriteDefinition*>(resource);
                FuzzCheck(sprite->FrameSlotCount() <= sprite->LoadedFrameCount() + bodyBound / 2 + 1);
                for (uint32_t frame = 0; frame < sprite->LoadedFrameCount(); ++frame)
                    DecodePlaces(sprite->FrameTagList(frame));
            }
    }
    file->Release();
    process->Release();
    movie->Release();
    return 0;
}
