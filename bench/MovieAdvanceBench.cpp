// Frame advance of a playing movie in the headless host: 600 frames of 10,000 sprites
// moved by the timeline (PlaceObject2), and of 10,000 sprites whose onClipEvent(enterFrame)
// does this._x++. Prints the time per Advance, the frames per second, what each frame
// allocates (system allocations, live heap blocks and heap bytes gained per frame over
// the first and the last 100 frames: equal figures mean nothing piles up) and the
// instance heap per character. A third movie attaches and removes 1,000 clips by script
// every frame.

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/VMemoryHeap.h"
#include "kernel/VMemoryHeapImpl.h"
#include "player/QvxMovieRoot.h"
#include "player/QvxSprite.h"
#include "tests/support/ActionAssembler.h"
#include "tests/support/HeadlessHost.h"
#include "tests/support/SwfWriter.h"
#include "tests/support/TempDir.h"
#include "tool/SdkSystem.h"

namespace
{
// The bench's system allocator: the converter's, counting its allocations.
class CountingAllocator : public PeakAllocator
{
public:
    void* Alloc(size_t size, size_t alignment) override
    {
        ++calls;
        return PeakAllocator::Alloc(size, alignment);
    }
    void* Realloc(void* p, size_t oldSize, size_t newSize, size_t alignment) override
    {
        ++calls;
        return PeakAllocator::Realloc(p, oldSize, newSize, alignment);
    }
    std::atomic<uint64_t> calls{0};
};
CountingAllocator g_allocator;

constexpr int kSprites = 10000;
constexpr int kFrames = 600;

std::vector<uint8_t> PlaceBody(uint16_t depth, bool place, int32_t tx, const std::vector<uint8_t>* enterFrame)
{
    SwfWriter w;
    uint8_t flags = 0x04 | (place ? 0x02 : 0x01);
    if (enterFrame)
        flags |= 0x80;
    w.U8(flags);
    w.U16(depth);
    if (place)
        w.U16(1);
    w.Matrix(false, 0, 0, false, 0, 0, tx, depth % 200);
    if (enterFrame)
    {
        w.U16(0);
        w.U32(0x2);
        w.U32(0x2);
        w.U32(uint32_t(enterFrame->size()));
        w.Bytes(*enterFrame);
        w.U32(0);
    }
    return w.Take();
}

void EmptySprite(SwfMovie& movie)
{
    SwfTags nested;
    nested.ShowFrame();
    movie.tags.AddSprite(1, 1, nested);
}

// Two frames: frame 1 places every sprite at x 0, frame 2 moves each to x 20; at the
// wrap frame 1's placements move them back.
SwfMovie MovingMovie(int sprites)
{
    SwfMovie movie;
    movie.frameCount = 2;
    movie.frameRate = 60 << 8;
    EmptySprite(movie);
    for (int d = 1; d <= sprites; ++d)
        movie.tags.Add(26, PlaceBody(uint16_t(d), true, 0, nullptr));
    movie.tags.ShowFrame();
    for (int d = 1; d <= sprites; ++d)
        movie.tags.Add(26, PlaceBody(uint16_t(d), false, 400, nullptr));
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

// One frame placing every sprite with onClipEvent(enterFrame) { this._x++; }.
SwfMovie HandlerMovie(int sprites)
{
    ActionAssembler a;
    using Item = ActionAssembler::Item;
    a.Push({Item::String("this")});
    a.GetVariable();
    a.Push({Item::String("_x"), Item::String("this")});
    a.GetVariable();
    a.Push({Item::String("_x")});
    a.GetMember();
    a.Action(0x50); // increment
    a.SetMember();
    a.End();
    const std::vector<uint8_t> code = a.Bytes();
    SwfMovie movie;
    movie.frameCount = 1;
    movie.frameRate = 60 << 8;
    EmptySprite(movie);
    for (int d = 1; d <= sprites; ++d)
        movie.tags.Add(26, PlaceBody(uint16_t(d), true, 0, &code));
    movie.tags.ShowFrame();
    movie.tags.End();
    return movie;
}

struct Sample
{
    size_t used;
    size_t blocks;
    uint64_t systemCalls;
};

struct Result
{
    double msPerAdvance = 0;
    double heapPerCharacter = 0;
    // The same once every frame ran: what the handlers' first runs added stays.
    double heapPerCharacterAfterRun = 0;
    // Per frame over the first and the last 100 frames.
    double bytesFirst = 0, bytesLast = 0;
    double blocksFirst = 0, blocksLast = 0;
    double systemFirst = 0, systemLast = 0;
    // Where the first child stands after the run (pixels): shows the work was done.
    double firstChildX = 0;
    bool ok = false;
};

size_t UsedOf(HeadlessHost& host)
{
    return host.Root()->GetHeap()->GetUsedSpace();
}

Sample Take(HeadlessHost& host)
{
    VMemoryHeap* heap = host.Root()->GetHeap();
    return {heap->GetUsedSpace(), static_cast<VMemoryHeapImpl*>(heap)->BlockCount(), g_allocator.calls.load()};
}

double PerFrame(double later, double earlier)
{
    return (later - earlier) / 100.0;
}

Result Run(const TempDir& dir, const char* name, const SwfMovie& movie, size_t emptyUsed)
{
    Result r;
    movie.WriteFile(dir / name);
    HeadlessHost host;
    if (!host.Open(dir.Path(), name))
    {
        std::printf("%s: %s\n", name, host.Error().c_str());
        return r;
    }
    QvxMovieRoot* root = host.Root();
    const float frameTime = root->GetFrameTime();
    r.heapPerCharacter = double(UsedOf(host) - emptyUsed) / kSprites;
    std::vector<double> times;
    std::vector<Sample> samples;
    for (int f = 0; f < kFrames; ++f)
    {
        samples.push_back(Take(host));
        const auto start = std::chrono::steady_clock::now();
        root->Advance(frameTime, 0);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    samples.push_back(Take(host));
    r.heapPerCharacterAfterRun = double(UsedOf(host) - emptyUsed) / kSprites;
    r.msPerAdvance = Median(times);
    const Sample& a = samples[0];
    const Sample& b = samples[100];
    const Sample& c = samples[kFrames - 100];
    const Sample& d = samples[kFrames];
    r.bytesFirst = PerFrame(double(b.used), double(a.used));
    r.bytesLast = PerFrame(double(d.used), double(c.used));
    r.blocksFirst = PerFrame(double(b.blocks), double(a.blocks));
    r.blocksLast = PerFrame(double(d.blocks), double(c.blocks));
    r.systemFirst = PerFrame(double(b.systemCalls), double(a.systemCalls));
    r.systemLast = PerFrame(double(d.systemCalls), double(c.systemCalls));
    QvxSprite* level0 = root->GetLevel0Sprite();
    if (level0 && level0->GetChildren().Size() > 0)
        r.firstChildX = double(level0->GetChildren().At(0)->GetMatrix().tx) / 20.0;
    const std::string leaks = host.Close();
    if (!leaks.empty())
        std::printf("%s: leaks: %s\n", name, leaks.c_str());
    r.ok = true;
    return r;
}

// Two frames that each attach 1,000 clips of an exported empty sprite and remove them
// again: attachMovie and removeMovieClip through the method table, every frame.
constexpr int kAttached = 1000;

SwfMovie AttachRemoveMovie()
{
    using Item = ActionAssembler::Item;
    ActionAssembler a;
    auto loop = [&a](const std::function<void()>& body) {
        a.Push({Item::String("i"), Item::Int(0)});
        a.SetVariable();
        const ActionAssembler::Label top = a.NewLabel();
        const ActionAssembler::Label done = a.NewLabel();
        a.Mark(top);
        a.Push({Item::String("i")});
        a.GetVariable();
        a.Push({Item::Int(kAttached)});
        a.Action(0x48); // Less2
        a.Action(0x12); // Not
        a.If(done);
        body();
        a.Push({Item::String("i"), Item::String("i")});
        a.GetVariable();
        a.Action(0x50); // Increment
        a.SetVariable();
        a.Jump(top);
        a.Mark(done);
    };
    loop([&a]() {
        // this.attachMovie("c", "m" + i, i)
        a.Push({Item::String("i")});
        a.GetVariable();
        a.Push({Item::String("m"), Item::String("i")});
        a.GetVariable();
        a.Action(0x47); // Add2
        a.Push({Item::String("c"), Item::Int(3), Item::String("this")});
        a.GetVariable();
        a.Push({Item::String("attachMovie")});
        a.CallMethod();
        a.Pop();
    });
    loop([&a]() {
        // this.getInstanceAtDepth(i).removeMovieClip()
        a.Push({Item::Int(0), Item::String("i")});
        a.GetVariable();
        a.Push({Item::Int(1), Item::String("this")});
        a.GetVariable();
        a.Push({Item::String("getInstanceAtDepth")});
        a.CallMethod();
        a.Push({Item::String("removeMovieClip")});
        a.CallMethod();
        a.Pop();
    });
    a.End();
    SwfMovie movie;
    movie.frameCount = 2;
    movie.frameRate = 60 << 8;
    EmptySprite(movie);
    SwfWriter exports;
    exports.U16(1);
    exports.U16(1);
    exports.String("c");
    movie.tags.Add(56, exports.Take());
    for (int f = 0; f < 2; ++f)
    {
        movie.tags.Add(12, a.Bytes());
        movie.tags.ShowFrame();
    }
    movie.tags.End();
    return movie;
}

// Prints the frames per second and what each frame allocates; false when the movie did
// not play.
bool RunAttachRemove(const TempDir& dir, size_t emptyUsed)
{
    const Result r = Run(dir, "attach.swf", AttachRemoveMovie(), emptyUsed);
    if (!r.ok)
        return false;
    std::printf("attach_remove_ms_per_advance: %.3f ms\n", r.msPerAdvance);
    std::printf("attach_remove_frames_per_second: %.1f frames/s\n", 1000.0 / r.msPerAdvance);
    std::printf("attach_remove_system_allocations_first_100: %.2f allocations/frame\n", r.systemFirst);
    std::printf("attach_remove_system_allocations_last_100: %.2f allocations/frame\n", r.systemLast);
    std::printf("attach_remove_live_blocks_gained_first_100: %.2f blocks/frame\n", r.blocksFirst);
    std::printf("attach_remove_live_blocks_gained_last_100: %.2f blocks/frame\n", r.blocksLast);
    std::printf("attach_remove_heap_gained_first_100: %.1f bytes/frame\n", r.bytesFirst);
    std::printf("attach_remove_heap_gained_last_100: %.1f bytes/frame\n", r.bytesLast);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    // An argument names the one case to run (for profiling a case alone).
    const char* only = argc > 1 ? argv[1] : nullptr;
    if (!StartSdkSystem(&g_allocator) || !VMemory::GlobalHeap)
    {
        std::printf("kernel start-up failed\n");
        return 1;
    }
    int status = 0;
    {
        TempDir dir;
        size_t emptyUsed = 0;
        {
            SwfMovie empty = MovingMovie(0);
            empty.WriteFile(dir / "empty.swf");
            HeadlessHost host;
            if (host.Open(dir.Path(), "empty.swf"))
                emptyUsed = UsedOf(host);
        }
        struct Case
        {
            const char* name;
            SwfMovie movie;
        } cases[] = {{"moves", MovingMovie(kSprites)}, {"handlers", HandlerMovie(kSprites)}};
        for (Case& c : cases)
        {
            if (only && std::string(only) != c.name)
                continue;
            const std::string file = std::string(c.name) + ".swf";
            const Result r = Run(dir, file.c_str(), c.movie, emptyUsed);
            if (!r.ok)
            {
                status = 1;
                continue;
            }
            std::printf("%s_ms_per_advance: %.3f ms\n", c.name, r.msPerAdvance);
            std::printf("%s_frames_per_second: %.1f frames/s\n", c.name, 1000.0 / r.msPerAdvance);
            std::printf("%s_system_allocations_first_100: %.2f allocations/frame\n", c.name, r.systemFirst);
            std::printf("%s_system_allocations_last_100: %.2f allocations/frame\n", c.name, r.systemLast);
            std::printf("%s_live_blocks_gained_first_100: %.2f blocks/frame\n", c.name, r.blocksFirst);
            std::printf("%s_live_blocks_gained_last_100: %.2f blocks/frame\n", c.name, r.blocksLast);
            std::printf("%s_heap_gained_first_100: %.1f bytes/frame\n", c.name, r.bytesFirst);
            std::printf("%s_heap_gained_last_100: %.1f bytes/frame\n", c.name, r.bytesLast);
            std::printf("%s_first_child_x_after_run: %.0f px\n", c.name, r.firstChildX);
            std::printf("%s_instance_heap_per_character: %.0f bytes\n", c.name, r.heapPerCharacter);
            std::printf("%s_instance_heap_per_character_after_run: %.0f bytes\n", c.name,
                        r.heapPerCharacterAfterRun);
        }
        if (!RunAttachRemove(dir, emptyUsed))
            status = 1;
    }
    VKernel::Shutdown();
    return status;
}
