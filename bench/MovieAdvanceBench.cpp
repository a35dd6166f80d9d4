// Frame advance of a playing movie in the headless host: 600 frames of 10,000 sprites
// moved by the timeline (PlaceObject2), and of 10,000 sprites whose onClipEvent(enterFrame)
// does this._x++. Prints the time per Advance (wall and processor time), the frames per
// second, what each frame allocates (system allocations, live heap blocks and heap bytes
// gained per frame over the first and the last 100 frames: equal figures mean nothing
// piles up) and the instance heap per character. Every child's position is checked after
// the last two frames, so a case that skipped work (or moved only some children) fails
// instead of looking fast. A third movie attaches and removes 1,000 clips by script every
// frame.
//
// A system allocation is a request that reaches the C runtime: the kernel heaps' page and
// large-block requests (through the system allocator) and anything that bypasses the
// kernel heaps (operator new, the standard library's containers). Blocks the kernel heaps
// hand out from pages they already hold are not system allocations. The program supplies
// the C runtime's allocation functions itself, forwarding to the runtime's own, and counts
// every call made while the movie advances (frees are not counted).

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "kernel/VKernel.h"
#include "kernel/heap/VMemoryHeap.h"
#include "kernel/heap/VMemoryHeapImpl.h"
#include "player/movieroot/QvxMovieRoot.h"
#include "player/sprite/QvxSprite.h"
#include "sdk/SdkSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/headless/HeadlessHost.h"
#include "tests/support/swf/ActionAssembler.h"
#include "tests/support/swf/SwfWriter.h"

namespace
{
std::atomic<uint64_t> g_systemAllocations{0};

void CountSystemAllocation() { g_systemAllocations.fetch_add(1, std::memory_order_relaxed); }

bool IsPointerAlignment(size_t alignment)
{
    return alignment != 0 && (alignment & (alignment - 1)) == 0 && alignment % sizeof(void*) == 0;
}
} // namespace

// The C runtime's allocator under its own names (glibc exports them so that a program
// that replaces malloc can forward to it).
extern "C" void* __libc_malloc(size_t size) noexcept;
extern "C" void* __libc_calloc(size_t count, size_t size) noexcept;
extern "C" void* __libc_realloc(void* p, size_t size) noexcept;
extern "C" void* __libc_memalign(size_t alignment, size_t size) noexcept;
extern "C" void* __libc_valloc(size_t size) noexcept;
extern "C" void* __libc_pvalloc(size_t size) noexcept;
extern "C" void __libc_free(void* p) noexcept;

extern "C" void* malloc(size_t size) noexcept
{
    CountSystemAllocation();
    return __libc_malloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept
{
    CountSystemAllocation();
    return __libc_calloc(count, size);
}

extern "C" void* realloc(void* p, size_t size) noexcept
{
    CountSystemAllocation();
    return __libc_realloc(p, size);
}

extern "C" void free(void* p) noexcept { __libc_free(p); }

extern "C" int posix_memalign(void** out, size_t alignment, size_t size) noexcept
{
    if (!IsPointerAlignment(alignment))
        return EINVAL;
    CountSystemAllocation();
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}

extern "C" void* aligned_alloc(size_t alignment, size_t size) noexcept
{
    CountSystemAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" void* memalign(size_t alignment, size_t size) noexcept
{
    CountSystemAllocation();
    return __libc_memalign(alignment, size);
}

extern "C" void* valloc(size_t size) noexcept
{
    CountSystemAllocation();
    return __libc_valloc(size);
}

extern "C" void* pvalloc(size_t size) noexcept
{
    CountSystemAllocation();
    return __libc_pvalloc(size);
}

namespace
{
PeakAllocator g_allocator;

constexpr int kSprites = 10000;
// Frames played per movie; a second argument may lower it (to no fewer than
// kMinFrames, so the first and last 100 stay apart) for runs under a simulator.
constexpr int kMinFrames = 200;
int g_frames = 600;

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

// Where every child of level 0 stands (pixels) after `advances` calls of Advance; null
// for a movie whose children are not checked.
using ExpectedX = double (*)(int advances);

// Frame 1 places at x 0, frame 2 moves to x 20, and the loop back to frame 1 returns.
double MovingX(int advances) { return advances % 2 == 1 ? 20.0 : 0.0; }
// Every enterFrame adds one pixel, the first on the first Advance.
double HandlerX(int advances) { return double(advances); }

// What the check of the children found.
struct Placement
{
    bool ok = false;
    double firstX = 0;
    double lastX = 0;
    // How far the last child moved in the last frame (pixels).
    double lastMoved = 0;
};

struct Result
{
    double msPerAdvance = 0;
    // Processor time of the process per Advance: on a loaded machine the wall time above
    // also holds the waits for a free core.
    double cpuMsPerAdvance = 0;
    double heapPerCharacter = 0;
    // The same once every frame ran: what the handlers' first runs added stays.
    double heapPerCharacterAfterRun = 0;
    // Per frame over the first and the last 100 frames.
    double bytesFirst = 0, bytesLast = 0;
    double blocksFirst = 0, blocksLast = 0;
    double systemFirst = 0, systemLast = 0;
    Placement placement;
    bool ok = false;
};

size_t UsedOf(HeadlessHost& host)
{
    return host.Root()->GetHeap()->GetUsedSpace();
}

Sample Take(HeadlessHost& host)
{
    VMemoryHeap* heap = host.Root()->GetHeap();
    return {heap->GetUsedSpace(), static_cast<VMemoryHeapImpl*>(heap)->BlockCount(),
            g_systemAllocations.load(std::memory_order_relaxed)};
}

double PerFrame(double later, double earlier)
{
    return (later - earlier) / 100.0;
}

// The x of every child of level 0 (pixels), in depth order. Fills `xs` in place: with
// room reserved it allocates nothing while the frames are counted.
void ChildrenX(QvxMovieRoot* root, std::vector<double>* xs)
{
    xs->clear();
    QvxSprite* level0 = root->GetLevel0Sprite();
    if (!level0)
        return;
    const QvxDepthList& children = level0->GetChildren();
    for (uint32_t i = 0; i < children.Size(); ++i)
        xs->push_back(double(children.At(i)->GetMatrix().tx) / 20.0);
}

// True when all kSprites children stand where `expected` puts them after `advances`;
// otherwise prints the first that does not.
bool ChildrenWhereExpected(const char* name, const std::vector<double>& xs, int advances, ExpectedX expected)
{
    if (xs.size() != size_t(kSprites))
    {
        std::printf("%s: %zu children after %d frames, expected %d\n", name, xs.size(), advances, kSprites);
        return false;
    }
    const double want = expected(advances);
    for (size_t i = 0; i < xs.size(); ++i)
        if (xs[i] != want)
        {
            std::printf("%s: child %zu at x %.2f after %d frames, expected %.2f\n", name, i, xs[i], advances, want);
            return false;
        }
    return true;
}

Result Run(const TempDir& dir, const char* name, const SwfMovie& movie, size_t emptyUsed, ExpectedX expected)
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
    // Reserved so that the bench's own bookkeeping allocates nothing while it counts.
    std::vector<double> times;
    std::vector<double> cpuTimes;
    std::vector<Sample> samples;
    times.reserve(g_frames);
    cpuTimes.reserve(g_frames);
    samples.reserve(g_frames + 1);
    std::vector<double> beforeLast;
    beforeLast.reserve(kSprites);
    for (int f = 0; f < g_frames; ++f)
    {
        if (f == g_frames - 1 && expected)
            ChildrenX(root, &beforeLast);
        samples.push_back(Take(host));
        const std::clock_t cpuStart = std::clock();
        const auto start = std::chrono::steady_clock::now();
        root->Advance(frameTime, 0);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpuTimes.push_back(double(std::clock() - cpuStart) * 1000.0 / CLOCKS_PER_SEC);
    }
    samples.push_back(Take(host));
    r.heapPerCharacterAfterRun = double(UsedOf(host) - emptyUsed) / kSprites;
    r.msPerAdvance = Median(times);
    r.cpuMsPerAdvance = Median(cpuTimes);
    const Sample& a = samples[0];
    const Sample& b = samples[100];
    const Sample& c = samples[g_frames - 100];
    const Sample& d = samples[g_frames];
    r.bytesFirst = PerFrame(double(b.used), double(a.used));
    r.bytesLast = PerFrame(double(d.used), double(c.used));
    r.blocksFirst = PerFrame(double(b.blocks), double(a.blocks));
    r.blocksLast = PerFrame(double(d.blocks), double(c.blocks));
    r.systemFirst = PerFrame(double(b.systemCalls), double(a.systemCalls));
    r.systemLast = PerFrame(double(d.systemCalls), double(c.systemCalls));
    if (expected)
    {
        std::vector<double> after;
        ChildrenX(root, &after);
        Placement& p = r.placement;
        p.ok = ChildrenWhereExpected(name, beforeLast, g_frames - 1, expected) &&
               ChildrenWhereExpected(name, after, g_frames, expected);
        if (!after.empty() && after.size() == beforeLast.size())
        {
            p.firstX = after.front();
            p.lastX = after.back();
            p.lastMoved = after.back() - beforeLast.back();
        }
    }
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
    const Result r = Run(dir, "attach.swf", AttachRemoveMovie(), emptyUsed, nullptr);
    if (!r.ok)
        return false;
    std::printf("attach_remove_ms_per_advance: %.3f ms\n", r.msPerAdvance);
    std::printf("attach_remove_frames_per_second: %.1f frames/s\n", 1000.0 / r.msPerAdvance);
    std::printf("attach_remove_cpu_ms_per_advance: %.3f ms\n", r.cpuMsPerAdvance);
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
    // An argument names the one case to run (moves, handlers or attach_remove), for
    // profiling a case alone; a second the frames to play.
    const char* only = argc > 1 ? argv[1] : nullptr;
    if (argc > 2)
    {
        const int frames = std::atoi(argv[2]);
        g_frames = frames > kMinFrames ? frames : kMinFrames;
    }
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
            ExpectedX expected;
        } cases[] = {{"moves", MovingMovie(kSprites), MovingX}, {"handlers", HandlerMovie(kSprites), HandlerX}};
        for (Case& c : cases)
        {
            if (only && std::string(only) != c.name)
                continue;
            const std::string file = std::string(c.name) + ".swf";
            const Result r = Run(dir, file.c_str(), c.movie, emptyUsed, c.expected);
            if (!r.ok || !r.placement.ok)
                status = 1;
            if (!r.ok)
                continue;
            std::printf("%s_ms_per_advance: %.3f ms\n", c.name, r.msPerAdvance);
            std::printf("%s_frames_per_second: %.1f frames/s\n", c.name, 1000.0 / r.msPerAdvance);
            std::printf("%s_cpu_ms_per_advance: %.3f ms\n", c.name, r.cpuMsPerAdvance);
            std::printf("%s_system_allocations_first_100: %.2f allocations/frame\n", c.name, r.systemFirst);
            std::printf("%s_system_allocations_last_100: %.2f allocations/frame\n", c.name, r.systemLast);
            std::printf("%s_live_blocks_gained_first_100: %.2f blocks/frame\n", c.name, r.blocksFirst);
            std::printf("%s_live_blocks_gained_last_100: %.2f blocks/frame\n", c.name, r.blocksLast);
            std::printf("%s_heap_gained_first_100: %.1f bytes/frame\n", c.name, r.bytesFirst);
            std::printf("%s_heap_gained_last_100: %.1f bytes/frame\n", c.name, r.bytesLast);
            std::printf("%s_first_child_x_after_run: %.0f px\n", c.name, r.placement.firstX);
            std::printf("%s_last_child_x_after_run: %.0f px\n", c.name, r.placement.lastX);
            std::printf("%s_last_child_moved_in_last_frame: %.0f px\n", c.name, r.placement.lastMoved);
            std::printf("%s_children_where_expected: %s\n", c.name, r.placement.ok ? "yes" : "no");
            std::printf("%s_instance_heap_per_character: %.0f bytes\n", c.name, r.heapPerCharacter);
            std::printf("%s_instance_heap_per_character_after_run: %.0f bytes\n", c.name,
                        r.heapPerCharacterAfterRun);
        }
        if ((!only || std::string(only) == "attach_remove") && !RunAttachRemove(dir, emptyUsed))
            status = 1;
    }
    VKernel::Shutdown();
    return status;
}
