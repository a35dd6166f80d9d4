// Fuzzes the shape, morph-shape, glyph and filter-list readers. A SWF movie (FWS or CWS)
// is walked tag by tag and every shape and morph-shape tag goes through the readers;
// any other input is one tag body whose kind the first byte chooses. Whatever the bytes,
// the readers must stay inside their data, and what they accept must read back through
// the iterators with counts that agree with the stored ones.

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "kernel/VKernel.h"
#include "loader/stream/QvxBitReader.h"
#include "loader/states/QvxLogState.h"
#include "loader/QvxParseOptions.h"
#include "loader/resource/QvxResourceHandle.h"
#include "loader/stream/QvxStream.h"
#include "render/QvxFilterDesc.h"
#include "render/mesh/QvxFlatPathSet.h"
#include "render/fill/QvxGradientDef.h"
#include "render/fill/QvxGradientImage.h"
#include "render/shape/QvxMorphCharacterDef.h"
#include "loader/QvxPathPagePool.h"
#include "render/shape/QvxShapeCharacter.h"
#include "loader/QvxShapeLoadContext.h"
#include "render/shape/QvxShapePathIterator.h"
#include "tests/support/Inflate.h"
#include "tests/support/fakes/ShapeLoadTestContext.h"

namespace
{
// The test kit's load context with answers that reach every branch of the readers:
// odd character ids are missing, generated ids run out soon, and the exported-gradients
// flag changes as they are handed out.
class FuzzLoad : public ShapeLoadTestContext
{
public:
    FuzzLoad(std::vector<uint8_t> bytes, bool trace, QvxLogState* log)
        : ShapeLoadTestContext(std::move(bytes), trace ? 0x11 : 0, log)
    {
        nextId = 0x5FFF0;
        gradientLimit = 64;
    }
    bool HandleById(QvxResourceHandle* out, uint32_t id) override
    {
        if (id & 1)
        {
            out->Clear();
            return false;
        }
        out->SetBindIndex(id);
        return true;
    }
    uint32_t ExporterFlags() override { return nextId & 0x10 ? kQvxExporterGradientsExported : 0; }
};

FormattingLog* g_log = nullptr;

// Everything a shape offers to its users, checked against its stored counts.
void Exercise(const QvxShapeBase* shape)
{
    uint32_t first, second;
    shape->GetPathSizes(&first, &second);
    QvxShapePathIterator paths(shape);
    uint32_t count = 0;
    while (paths.NextPath())
    {
        ++count;
        uint32_t edges = paths.CountEdges();
        FuzzCheck(edges > 0);
        QvxShapeEdgeIterator it(paths);
        QvxShapeEdge edge;
        uint32_t seen = 0;
        while (it.NextEdge(&edge, (seen & 1) != 0))
            ++seen;
        FuzzCheck(seen == edges);
    }
    FuzzCheck(count == second);
    uint32_t fills, lines;
    shape->FillStyles(&fills);
    shape->LineStyles(&lines);
    QvxShapePathIteratorObject* items = shape->NewPathIterator();
    if (items)
    {
        QvxPathItem item;
        uint32_t starts = 0;
        while (items->Next(&item))
        {
            if (item.kind == kQvxPathItemStart)
            {
                ++starts;
                if (shape->Flags() & kQvxShapeHasStyles)
                {
                    FuzzCheck(uint32_t(item.start.fill0) <= fills && uint32_t(item.start.fill1) <= fills);
                    FuzzCheck(uint32_t(item.start.line) <= lines);
                }
            }
        }
        FuzzCheck(starts == count);
        items->Release();
    }
    VRectF bounds;
    shape->ComputeBound(&bounds);
    shape->HitTest(VPointF{bounds.left + 1.0f, bounds.top + 1.0f}, true, nullptr);
    // Flattening a huge outline finely could take long: only small ones.
    if (count < 64 && bounds.right - bounds.left < 1e5f && bounds.bottom - bounds.top < 1e5f)
    {
        QvxFlatPathSet* set = new QvxFlatPathSet();
        shape->CollectPaths(set, 20.0f);
        delete set;
    }
    (void)shape->GeometryHash();
    (void)Qvx_GeometricHash(shape);
}

void ExerciseGradients(const FuzzLoad& load)
{
    std::vector<uint8_t> pixels;
    for (const auto& entry : load.deferredGradients)
    {
        const QvxGradientDef* g = entry.second;
        uint32_t side = Qvx_GradientImageSize(*g, 0, true);
        uint32_t w, h;
        if (!Qvx_GradientImageExtent(*g, side, &w, &h))
            continue;
        pixels.resize(size_t(4) * w * h);
        FuzzCheck(Qvx_RenderGradientPixels(*g, side, pixels.data()));
    }
}

void ReadShapeTag(FuzzLoad& load, const QvxTagInfo& info)
{
    QvxStream* stream = load.Stream();
    stream->ReadU16();
    QvxPackedShapeCharacter* def = new QvxPackedShapeCharacter();
    def->Read(&load, info.TagType, stream->TagBytesLeft());
    Exercise(&def->Shape());
    def->Release();
}

void ReadMorphTag(FuzzLoad& load, const QvxTagInfo& info)
{
    load.Stream()->ReadU16();
    QvxMorphCharacterDef* def = new QvxMorphCharacterDef();
    def->Read(&load, info.TagType);
    Exercise(def->StartShape());
    Exercise(def->EndShape());
    uint32_t fills = def->StartFills().Size();
    uint32_t lines = def->StartLines().Size();
    for (const QvxMorphRenderPath& p : def->RenderPaths())
    {
        FuzzCheck(p.fill0 >= 0 && uint32_t(p.fill0) <= fills && uint32_t(p.fill1) <= fills && uint32_t(p.line) <= lines);
    }
    VRectF r = def->ComputeBounds();
    (void)r;
    def->Release();
}

void WalkTags(FuzzLoad& load, int64_t end, int depth)
{
    QvxStream* stream = load.Stream();
    int guard = 0;
    while (stream->Tell() < end && ++guard < 100000)
    {
        QvxTagInfo info;
        uint32_t code = stream->EnterTag(&info);
        if (code == 2 || code == 22 || code == 32 || code == 83)
            ReadShapeTag(load, info);
        else if (code == 46 || code == 84)
            ReadMorphTag(load, info);
        else if (code == 39 && depth == 0)
        {
            stream->ReadU16();
            stream->ReadU16();
            WalkTags(load, info.TagDataOffset + info.TagLength, 1);
        }
        stream->LeaveTag();
        if (code == 0)
            break;
    }
}

void FuzzMovie(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> movie =
        data[0] == 'C' ? InflateMovie(data, size, 8u << 20) : std::vector<uint8_t>(data, data + size);
    if (movie.size() < 8)
        return;
    size = movie.size();
    FuzzLoad load(std::move(movie), false, g_log);
    QvxStream* stream = load.Stream();
    stream->Seek(8);
    VRectF frame;
    stream->ReadRectangle(&frame);
    stream->ReadU16();
    stream->ReadU16();
    WalkTags(load, int64_t(size), 0);
    ExerciseGradients(load);
}

// One tag of the kind the first byte picks, its body the rest of the input.
void FuzzTag(const uint8_t* data, size_t size)
{
    static const uint16_t kCodes[] = {2, 22, 32, 83, 46, 84, 10, 75};
    uint8_t selector = data[0];
    const uint8_t* body = data + 1;
    size_t bodySize = size - 1;
    if ((selector & 0x0F) == 0x0F)
    {
        QvxFilterDesc filters[4];
        size_t consumed = 0;
        uint32_t stored = Qvx_ReadFilterListBytes(body, bodySize, filters, selector >> 4, &consumed);
        FuzzCheck(stored <= 4 && stored <= uint32_t(selector >> 4));
        // The stored-record reader reads the same list.
        QvxBitReader reader(body, bodySize);
        QvxFilterDesc unpacked[4];
        FuzzCheck(Qvx_UnpackFilterList(&reader, unpacked, selector >> 4) == stored);
        for (uint32_t i = 0; i < stored; ++i)
        {
            FuzzCheck(unpacked[i].kindFlags == filters[i].kindFlags && unpacked[i].passes == filters[i].passes);
            FuzzCheck(filters[i].blurX >= 0.0f && filters[i].blurX <= kQvxFilterMaxBlur);
            FuzzCheck(filters[i].passes <= kQvxFilterMaxPasses);
            FuzzCheck(filters[i].angle > -3600 && filters[i].angle < 3600);
            (void)Qvx_FloatToFixed4(filters[i].strength);
        }
        return;
    }
    uint16_t code = kCodes[selector & 7];
    // The tag: a long header, then the body.
    std::vector<uint8_t> tag(6 + bodySize);
    uint16_t word = uint16_t(code << 6 | 0x3F);
    tag[0] = uint8_t(word);
    tag[1] = uint8_t(word >> 8);
    uint32_t length = uint32_t(bodySize);
    memcpy(&tag[2], &length, 4);
    if (bodySize)
        memcpy(&tag[6], body, bodySize);
    FuzzLoad load(std::move(tag), (selector & 0x80) != 0, g_log);
    QvxStream* stream = load.Stream();
    QvxTagInfo info;
    stream->EnterTag(&info);
    if (code == 10 || code == 75)
    {
        QvxPackedShape* glyph = new QvxPackedShape();
        // Glyph lengths come from offset tables: any value, in or out of order.
        int64_t glyphLength = int64_t(int8_t(selector)) * 37;
        if (selector & 0x10)
            glyphLength = int64_t(bodySize);
        glyph->ReadSwfGlyph(&load, code, glyphLength, false, nullptr);
        Exercise(glyph);
        glyph->Release();
    }
    else if (code == 46 || code == 84)
    {
        ReadMorphTag(load, info);
    }
    else
    {
        ReadShapeTag(load, info);
    }
    stream->LeaveTag();
    ExerciseGradients(load);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = StartSdkSystem();
    if (!started || size < 1)
        return 0;
    if (!g_log)
        g_log = new FormattingLog;
    if (size >= 8 && (data[0] == 'F' || data[0] == 'C') && data[1] == 'W' && data[2] == 'S')
        FuzzMovie(data, size);
    else
        FuzzTag(data, size);
    return 0;
}
