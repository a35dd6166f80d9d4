// Display and hit testing in the headless host: one Display of 10,000 placed rectangle
// shapes through a renderer that draws nothing (the renderer's own work is excluded; the
// meshes are made once and then come from the mesh cache), and the search for the mouse
// target in a chain of clips 10 deep with 10 children at each level. Targets on one core:
// at most 2 ms per Display and 20 microseconds per query.

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "render/QvxRendererState.h"
#include "sdk/SdkSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/fakes/NullRenderer.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/SwfShapeWriter.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
constexpr int kShapes = 10000;
constexpr int kDepth = 10;
constexpr int kChildren = 10;

// Counts the meshes drawn, so the figure shows the work was done.
class CountingRenderer : public NullRenderer
{
public:
    void DrawIndexedTriangleList(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override { ++draws; }
    uint64_t draws = 0;
};

std::vector<uint8_t> Rect(uint16_t id, int32_t size)
{
    SwfWriter shape;
    shape.U16(id);
    shape.Rect(0, size, 0, size);
    shape.Bytes(SwfShapeWriter::FillArray({SwfShapeWriter::SolidFill(0xFF3366CC, 2)}, 2));
    shape.U8(0);
    SwfShapeWriter edges(shape);
    edges.Begin(1, 0);
    SwfShapeWriter::Change start;
    start.move = true;
    start.fill0 = 1;
    edges.StyleChange(start);
    edges.Line(size, 0);
    edges.Line(0, size);
    edges.Line(-size, 0);
    edges.Line(0, -size);
    edges.End();
    return shape.Take();
}

std::vector<uint8_t> Place(uint16_t depth, uint16_t id, int32_t x, int32_t y, uint32_t events = 0)
{
    SwfWriter w;
    w.U8(uint8_t(0x06 | (events ? 0x80 : 0)));
    w.U16(depth);
    w.U16(id);
    w.Matrix(false, 0, 0, false, 0, 0, x, y);
    if (events)
    {
        w.U16(0);
        w.U32(events);
        w.U32(events);
        w.U32(1);
        w.U8(0);
        w.U32(0);
    }
    return w.Take();
}

SwfMovie ShapesMovie()
{
    SwfMovie movie;
    movie.tags.Add(2, Rect(1, 200));
    for (int d = 1; d <= kShapes; ++d)
        movie.tags.Add(26, Place(uint16_t(d), 1, (d * 37) % 10800, (d * 53) % 7800));
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

// Clip k holds 9 shapes and clip k + 1 (the last clip 10 shapes), each level a little
// inside the one above; level 0 holds clip 1, which takes mouse events as a button.
SwfMovie ChainMovie()
{
    SwfMovie movie;
    movie.tags.Add(2, Rect(1, 600));
    for (int level = kDepth; level >= 1; --level)
    {
        SwfTags body;
        const int shapes = level == kDepth ? kChildren : kChildren - 1;
        for (int i = 0; i < shapes; ++i)
            body.Add(26, Place(uint16_t(i + 1), 1, (i % 5) * 700, (i / 5) * 700));
        if (level < kDepth)
            body.Add(26, Place(uint16_t(kChildren), uint16_t(100 + level + 1), 150, 150));
        body.ShowFrame();
        movie.tags.AddSprite(uint16_t(100 + level), 1, body);
    }
    movie.tags.Add(26, Place(1, 101, 500, 500, 0x800));
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

bool Open(HeadlessHost& host, const TempDir& dir, const char* name, const SwfMovie& movie, CountingRenderer* renderer)
{
    movie.WriteFile(dir / name);
    if (!host.Open(dir.Path(), name))
    {
        std::printf("%s: %s\n", name, host.Error().c_str());
        return false;
    }
    QvxRendererState* state = new QvxRendererState(0, 0, 0);
    state->SetRenderer(renderer);
    host.Root()->PutState(kQvxStateRenderer, state);
    state->Release();
    return true;
}
}  // namespace

int main()
{
    if (!StartSdkSystem() || !VMemory::GlobalHeap)
    {
        std::printf("kernel start-up failed\n");
        return 1;
    }
    TempDir dir;
    {
        CountingRenderer* renderer = new CountingRenderer;
        HeadlessHost host;
        if (Open(host, dir, "shapes.swf", ShapesMovie(), renderer))
        {
            QvxMovieRoot* root = host.Root();
            root->Display(); // meshes are made here, once
            renderer->draws = 0;
            const int runs = 50;
            const double ms = MedianMs([&] { root->Display(); }, runs);
            std::printf("display_10000_shapes: %.3f ms\n", ms);
            std::printf("display_meshes_drawn: %.0f count\n", double(renderer->draws) / runs);
            host.Close();
        }
        renderer->Release();
    }
    {
        CountingRenderer* renderer = new CountingRenderer;
        HeadlessHost host;
        if (Open(host, dir, "chain.swf", ChainMovie(), renderer))
        {
            QvxMovieRoot* root = host.Root();
            // Points over the clips, so that most queries descend the chain.
            std::mt19937 random(10);
            std::uniform_real_distribution<float> x(500.0f, 4200.0f);
            std::uniform_real_distribution<float> y(500.0f, 2200.0f);
            std::vector<VPointF> points;
            for (int i = 0; i < 1000; ++i)
                points.push_back(VPointF{x(random), y(random)});
            uint32_t hits = 0;
            const double seconds = MedianSeconds([&] {
                hits = 0;
                for (const VPointF& p : points)
                    hits += root->FindMouseTarget(p, 0, false) ? 1 : 0;
            });
            std::printf("mouse_target_query: %.3f us\n", seconds * 1e6 / double(points.size()));
            std::printf("mouse_target_hits: %u count\n", hits);
            host.Close();
        }
        renderer->Release();
    }
    return 0;
}
